# make screenshots: a picture of every page of setup.exe's wizard and of its
# uninstaller, in every language setup.exe speaks, taken under Wine on a
# virtual display with the driver the wizard test uses
# (scripts/installer/screenshots.sh), and the README's picture from them.

set(LAUNCHER_SCREENSHOT_DIR "${CMAKE_SOURCE_DIR}/build/screenshots" CACHE PATH
    "Where make screenshots puts <Language>/<nn>-<page>.png")
set(screenshots_script ${CMAKE_SOURCE_DIR}/scripts/installer/screenshots.sh)
# The English welcome and finish pages side by side, shown by README.md.
set(readme_picture ${CMAKE_SOURCE_DIR}/docs/installer.png)

# The pictures' own setup.exe: the shipped script and exe, with HOLD_EVENT
# set, so that each progress page waits for the driver's set-event
# (scripts/installer/hold.nsh). makensis takes the flags build-setup.sh gives
# it; without HOLD_EVENT it writes the shipped setup.exe's very bytes, which
# installer-hold-build checks.
set(makensis_flags -NOCONFIG -WX -V2 -INPUTCHARSET UTF8)
set(pictures_hold_event "Local\\WizardPictures")
set(pictures_setup ${CMAKE_BINARY_DIR}/screenshots-setup/${installer_name})
add_custom_command(OUTPUT ${pictures_setup}
    COMMAND ${MAKENSIS} ${makensis_flags} -DLAUNCHER_EXE=${packed_exe} -DOUTFILE=${pictures_setup}
            -DHOLD_EVENT=${pictures_hold_event} ${installer_dir}/setup.nsi
    DEPENDS ${setup_exe} ${packed_exe} ${installer_dir}/setup.nsi ${wizard_bitmap} ${notices_file}
            ${installer_script_files} ${installer_language_files}
    COMMENT "Packing the pictures' ${installer_name}, its progress pages held"
    VERBATIM)
# Built with the tests, whose walk installer-screenshots uses it.
if(BUILD_TESTING)
    add_custom_target(pictures-setup ALL DEPENDS ${pictures_setup})
else()
    add_custom_target(pictures-setup DEPENDS ${pictures_setup})
endif()

if(TARGET wizard-driver)
    add_custom_target(screenshots
        COMMAND ${screenshots_script} $<TARGET_FILE:wizard-driver> ${pictures_setup} ${pictures_hold_event}
                ${product_facts} ${CMAKE_BINARY_DIR}/screenshots ${LAUNCHER_SCREENSHOT_DIR} ${readme_picture}
        DEPENDS pictures-setup wizard-driver
        COMMENT "Pictures of the wizard in ${LAUNCHER_SCREENSHOT_DIR} and ${readme_picture}"
        USES_TERMINAL
        VERBATIM)
else()
    # The driver is built with the tests.
    add_custom_target(screenshots
        COMMAND ${CMAKE_COMMAND} -E echo "make screenshots needs the wizard driver: configure with BUILD_TESTING=ON"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()

