# The per-user installer and the release bundle. makensis (Debian's nsis)
# packs the exe; every name, the version and the icon come from the settings
# the exe is built from.

find_program(MAKENSIS makensis REQUIRED)
find_package(Python3 COMPONENTS Interpreter REQUIRED) # the release files; the icon takes ICON_PYTHON

# With a way to sign set (cmake/Settings.cmake), the exe, the uninstaller and
# setup.exe are signed; the password comes from SIGN_PASSWORD in the
# environment, never from here.
set(signing_environment "")
foreach(setting IN LISTS signing_settings)
    # A pkcs11: URI has semicolons; they must not split the command's arguments.
    string(REPLACE ";" "$<SEMICOLON>" value "${${setting}}")
    list(APPEND signing_environment "${setting}=${value}")
endforeach()
set(LAUNCHER_DIST_DIR "${CMAKE_SOURCE_DIR}/build/dist" CACHE PATH
    "Where make release writes the release files (and make installer setup.exe, beside no release)")

# The release files are named by "fileName" (A-Z a-z 0-9 . _ -), so no CMake
# list, OUTPUT or shell rule ever meets a character of the product's name.
set(installer_name "${LAUNCHER_SETUP_NAME}")
set(installer_dir ${CMAKE_BINARY_DIR}/installer)
set(packed_exe ${installer_dir}/${LAUNCHER_DIST_EXE_NAME})
# Built in the build folder: what make release and make installer put in
# LAUNCHER_DIST_DIR is a copy (Release.cmake), and no build replaces it.
set(setup_exe ${installer_dir}/${installer_name})
# Every name setup.exe uses, escaped for NSIS (scripts/product/product.py).
set(product_nsh ${generated}/product.nsh)
set(product_facts ${generated}/product-facts.json)

# NSIS reads "$" as the start of a variable; written twice it stands for itself.
# The build folders' paths, the only texts configured into setup.nsi here.
function(nsis_text out value)
    string(REPLACE "$" "$$" escaped "${value}")
    set(${out} "${escaped}" PARENT_SCOPE)
endfunction()
nsis_text(nsis_product_nsh "${product_nsh}")
# setup.exe and its uninstaller carry the .ico made from the product's icon
# (cmake/Icon.cmake), as the exe does.
nsis_text(nsis_icon "${launcher_icon}")
set(wizard_bitmap ${installer_dir}/wizard.bmp)
nsis_text(nsis_wizard_bitmap "${wizard_bitmap}")
# The installer's languages and messages, included from the source folder.
nsis_text(nsis_languages "${CMAKE_SOURCE_DIR}/scripts/installer/languages.nsh")
file(GLOB installer_language_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/installer/lang/*.nsh)
# Each of the script's concerns (the log, the lock, the entry, ...) is a plain
# file there too, languages.nsh among them.
nsis_text(nsis_installer_source "${CMAKE_SOURCE_DIR}/scripts/installer")
file(GLOB installer_script_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/installer/*.nsh)

add_custom_command(OUTPUT ${wizard_bitmap}
    COMMAND ${ICON_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/installer/wizard_bitmap.py ${launcher_icon} ${wizard_bitmap}
    DEPENDS ${launcher_icon} ${CMAKE_SOURCE_DIR}/scripts/installer/wizard_bitmap.py ${icon_maker}
    VERBATIM)
include(cmake/Release.cmake) # the notices that setup.exe installs beside the exe
nsis_text(nsis_notices_file "${notices_file}")
configure_file(scripts/installer/setup.nsi.in ${installer_dir}/setup.nsi @ONLY)
add_custom_command(OUTPUT ${setup_exe} ${packed_exe}
    COMMAND ${CMAKE_COMMAND} -E env ${signing_environment} PYTHON3=${Python3_EXECUTABLE}
            ${CMAKE_SOURCE_DIR}/scripts/installer/build-setup.sh
            ${installer_dir}/setup.nsi ${product_facts} $<TARGET_FILE:windows-launcher> ${packed_exe} ${setup_exe}
    DEPENDS windows-launcher ${installer_dir}/setup.nsi ${product_nsh} ${launcher_icon} ${wizard_bitmap} ${notices_file}
            ${installer_script_files} ${installer_language_files}
            ${CMAKE_SOURCE_DIR}/scripts/installer/build-setup.sh ${CMAKE_SOURCE_DIR}/scripts/sign.sh
            ${CMAKE_SOURCE_DIR}/scripts/check_signature.py
    COMMENT "Packing ${installer_name}"
    VERBATIM)
add_custom_target(setup-exe ALL DEPENDS ${setup_exe})

if(BUILD_TESTING)
    # An older setup.exe from these sources, for the tests that install one
    # version over another (the older-setup target, cmake/Kit.cmake).
    set(older_dir ${CMAKE_BINARY_DIR}/installer-older)
    # The interactive wizard's Windows-side driver, which reads and presses its
    # controls: for installer-wizard and make screenshots.
    add_executable(wizard-driver tests/installer/wizard_driver.cpp)
    target_include_directories(wizard-driver PRIVATE scripts/windows-launcher tests/common)
    target_compile_options(wizard-driver PRIVATE ${warnings})
    target_link_options(wizard-driver PRIVATE -static)
    target_link_libraries(wizard-driver PRIVATE shell32)
    include(cmake/InstallerTests.cmake)
endif()
include(cmake/Screenshots.cmake) # make screenshots: the wizard driver above walks setup.exe for its pictures
