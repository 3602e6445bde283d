# setup.exe and its uninstaller. Included by cmake/Windows.cmake, once
# setup.exe, the older one (older_dir, the older-setup target), the wizard
# driver and the pictures' setup.exe (cmake/Installer.cmake,
# cmake/Screenshots.cmake, cmake/Kit.cmake) are defined.

add_test(NAME installer-shape
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/setup_checks.sh ${setup_exe} ${launcher_icon} ${product_facts})
# Under Wine, in prefixes of their own whose user folders are real folders.
add_test(NAME installer-install-uninstall
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/install_test.sh ${setup_exe} ${packed_exe} ${notices_file}
            ${product_facts})
set_tests_properties(installer-install-uninstall PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-prefix")
wine_test_home(installer-install-uninstall)
# An older setup.exe from these sources, for the tests that install one
# version over another. It builds in this build folder, as kit-build does:
# never at the same time.
add_test(NAME installer-older-build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target older-setup)
set_tests_properties(installer-older-build PROPERTIES FIXTURES_SETUP installer-older RESOURCE_LOCK build-folder)
add_test(NAME installer-upgrade
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/upgrade_test.sh
            ${older_dir} ${setup_exe} ${packed_exe} ${product_facts})
set_tests_properties(installer-upgrade PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-upgrade-prefix"
    FIXTURES_REQUIRED installer-older)
wine_test_home(installer-upgrade)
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

# installer-e2e (cmake/InstallerTests.cmake) under Wine. Its robustness
# cases (tests/installer/robustness_e2e.cpp), what real machines do to an
# installation, are each scenario a test of its own, side by side: the name
# after installer-robust-, then the cases it runs (a --gtest_filter pattern).
# installer-e2e-under-wine runs every other case.
set(installer_robust_tests
    held-upgrade "*HeldDuringUpgrade.*"
    locked-upgrade "*LockedDuringUpgrade.*"
    held-uninstall "*HeldDuringUninstall.*"
    leftovers "*Leftovers.*"
    lock-waits "OneAtATime.ASetupWaits*"
    lock-setup-gives-up "*CannotWait.*/Setup"
    lock-uninstaller-gives-up "*CannotWait.*/Uninstaller"
    at-once-over-nothing "*TwoSetupsAtOnce.*/Nothing_*"
    at-once-over-older "*TwoSetupsAtOnce.*/AnOlderInstallation_*"
    moved "MovedInstallation.*"
    full-drive "FullDrive.*")
# Each in a prefix of its own whose user folders are real folders.
set(robust_filters "")
while(installer_robust_tests)
    list(POP_FRONT installer_robust_tests name filter)
    list(APPEND robust_filters "${filter}")
    set(test installer-robust-${name})
    # The full drive: a small one that the Wine driver mounts as Q:.
    set(drive_argument "")
    if(name STREQUAL "full-drive")
        set(drive_argument --full-drive=Q:)
    endif()
    add_test(NAME ${test}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
                ${setup_exe} ${older_dir} ${packed_exe} ${product_facts} --gtest_filter=${filter} ${drive_argument})
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/${test}-prefix" FIXTURES_REQUIRED installer-older)
    wine_test_home(${test})
endwhile()
list(JOIN robust_filters ":" robust_filters)
add_test(NAME installer-e2e-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
            ${setup_exe} ${older_dir} ${packed_exe} ${product_facts} --gtest_filter=-${robust_filters})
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
