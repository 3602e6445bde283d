# make screenshots: a picture of every page of setup.exe's wizard and of its
# uninstaller, in every language setup.exe speaks, taken under Wine on a
# virtual display with the driver the wizard test uses
# (scripts/installer/screenshots.sh), and the README's picture from them.

set(LAUNCHER_SCREENSHOT_DIR "${CMAKE_SOURCE_DIR}/build/screenshots" CACHE PATH
    "Where make screenshots puts <Language>/<nn>-<page>.png")
set(screenshots_script ${CMAKE_SOURCE_DIR}/scripts/installer/screenshots.sh)
# The English welcome and finish pages side by side, shown by README.md.
set(readme_picture ${CMAKE_SOURCE_DIR}/docs/installer.png)

if(TARGET wizard-driver)
    add_custom_target(screenshots
        COMMAND ${screenshots_script} $<TARGET_FILE:wizard-driver> ${setup_exe} ${LAUNCHER_PRODUCT}
                ${CMAKE_BINARY_DIR}/screenshots ${LAUNCHER_SCREENSHOT_DIR} ${readme_picture}
        DEPENDS installer wizard-driver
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

if(BUILD_TESTING)
    # Debian's Python, the one Debian's python3-pil (Pillow) serves.
    set(pillow_python /usr/bin/python3)
    add_test(NAME screenshots-pictures
        COMMAND ${pillow_python} ${CMAKE_SOURCE_DIR}/tests/build/screenshots_pictures.py ${CMAKE_SOURCE_DIR})
    # One language of make screenshots, walked through every page, so that the
    # driver's pause and the pictures keep working between releases.
    add_test(NAME installer-screenshots
        COMMAND ${screenshots_script} $<TARGET_FILE:wizard-driver> ${setup_exe} ${LAUNCHER_PRODUCT}
                ${CMAKE_BINARY_DIR}/screenshots-test ${CMAKE_BINARY_DIR}/screenshots-test/pictures)
    set_tests_properties(installer-screenshots PROPERTIES ENVIRONMENT "SCREENSHOT_LANGUAGES=English")
endif()
