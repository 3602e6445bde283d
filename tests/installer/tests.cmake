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
# Held files, a running launcher, a full drive, setups at once, a moved
# installation; holder.exe holds what the installer must cope with.
add_executable(installer-holder tests/installer/holder.cpp)
target_include_directories(installer-holder PRIVATE scripts/windows-launcher)
target_compile_options(installer-holder PRIVATE ${warnings})
target_link_options(installer-holder PRIVATE -municode -static)
add_test(NAME installer-robustness
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/robustness_test.sh ${older_dir} ${setup_exe} ${packed_exe}
            $<TARGET_FILE:installer-holder> ${product_facts})
set_tests_properties(installer-robustness PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-robust-prefix" FIXTURES_REQUIRED installer-older)
wine_test_home(installer-robustness)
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

# installer-e2e (cmake/InstallerTests.cmake) under Wine, in a prefix of its
# own whose user folders are real folders.
add_test(NAME installer-e2e-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
            ${setup_exe} ${older_dir} ${packed_exe} ${product_facts})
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
