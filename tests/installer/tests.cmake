# setup.exe and its uninstaller. Included by cmake/Windows.cmake, once
# setup.exe, the older one (older_dir, the older-setup target), the wizard
# driver and the pictures' setup.exe (cmake/Installer.cmake,
# cmake/Screenshots.cmake, cmake/Kit.cmake) are defined.

add_test(NAME installer-shape
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/setup_checks.sh ${setup_exe} ${launcher_icon} ${product_facts})
# An older setup.exe from these sources, for the tests that install one
# version over another. It builds in this build folder, as kit-build does:
# never at the same time.
add_test(NAME installer-older-build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target older-setup)
set_tests_properties(installer-older-build PROPERTIES FIXTURES_SETUP installer-older RESOURCE_LOCK build-folder)
# Run as an ordinary account when root, so that a read-only folder is one.
add_test(NAME installer-unwritable-folder
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/unwritable_test.sh ${setup_exe} ${packed_exe} ${product_facts})
set_tests_properties(installer-unwritable-folder PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-user-prefix")
# The interactive wizard, walked on a virtual display by the Windows-side
# driver (wizard-driver) that reads and presses its controls.
add_test(NAME installer-wizard
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/wizard_test.sh $<TARGET_FILE:wizard-driver> ${setup_exe}
            ${product_facts})
set_tests_properties(installer-wizard PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-wizard-prefix")
wine_test_home(installer-wizard)

# installer-e2e (cmake/InstallerTests.cmake) under Wine, its cases split
# into tests that run side by side, each in a prefix and home of its own
# whose user folders are real folders; the older setup.exe they install over
# is the one fixture they share, read only. Each test is a name, then the
# cases it runs (a --gtest_filter pattern), then what else it hands the
# program. The scenarios of a user or a deployment tool
# (installer_e2e.cpp), one test per suite:
set(installer_e2e_tests
    installer-e2e-install "*SilentInstall.*:Install.*" ""
    installer-e2e-upgrade "Upgrade.*" ""
    installer-e2e-uninstall "Uninstall.*" ""
    installer-e2e-shortcuts "Shortcuts.*:*ShortcutFolders.*" "")
# What real machines do to an installation (robustness_e2e.cpp), each
# scenario a test of its own; the full drive is a small one that the Wine
# driver mounts as Q:.
list(APPEND installer_e2e_tests
    installer-robust-held-upgrade "*HeldDuringUpgrade.*" ""
    installer-robust-locked-upgrade "*LockedDuringUpgrade.*" ""
    installer-robust-held-uninstall "*HeldDuringUninstall.*" ""
    installer-robust-leftovers "*Leftovers.*" ""
    installer-robust-lock-waits "OneAtATime.ASetupWaits*" ""
    installer-robust-lock-gives-up "OneAtATime.*GiveUp*" ""
    installer-robust-at-once-over-nothing "*TwoSetupsAtOnce.*/Nothing_*" ""
    installer-robust-at-once-over-older "*TwoSetupsAtOnce.*/AnOlderInstallation_*" ""
    installer-robust-moved "MovedInstallation.*" ""
    installer-robust-full-drive "FullDrive.*" --full-drive=Q:)
# installer-e2e-under-wine runs every case no test above names (the check of
# the Wine driver's address layout, and a case not yet given a test).
set(named_cases "")
while(installer_e2e_tests)
    list(POP_FRONT installer_e2e_tests test filter argument)
    list(APPEND named_cases "${filter}")
    add_test(NAME ${test}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
                ${setup_exe} ${older_dir} ${packed_exe} ${product_facts} --gtest_filter=${filter} ${argument})
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/${test}-prefix" FIXTURES_REQUIRED installer-older)
    wine_test_home(${test})
endwhile()
list(JOIN named_cases ":" named_cases)
add_test(NAME installer-e2e-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
            ${setup_exe} ${older_dir} ${packed_exe} ${product_facts} --gtest_filter=-${named_cases})
set_tests_properties(installer-e2e-under-wine PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-e2e-prefix" FIXTURES_REQUIRED installer-older)
wine_test_home(installer-e2e-under-wine)

# One language of make screenshots, walked through every page, so that the
# driver's pause and the pictures keep working between releases.
add_test(NAME installer-screenshots
    COMMAND ${screenshots_script} $<TARGET_FILE:wizard-driver> ${pictures_setup} ${pictures_hold_event}
            ${product_facts} ${CMAKE_BINARY_DIR}/screenshots-test ${CMAKE_BINARY_DIR}/screenshots-test/pictures)
set_tests_properties(installer-screenshots PROPERTIES ENVIRONMENT "SCREENSHOT_LANGUAGES=English")
wine_test_home(installer-screenshots)
# The shipped setup.exe is the pictures' one without the hold, byte for
# byte; the hold is in the pictures' one only.
add_test(NAME installer-hold-build
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/hold_build_test.sh ${MAKENSIS} ${installer_dir}/setup.nsi
            ${packed_exe} ${setup_exe} ${pictures_setup} "${SIGN_CERT}" ${makensis_flags})
set_tests_properties(installer-hold-build PROPERTIES SKIP_RETURN_CODE 77)
