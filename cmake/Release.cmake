# What the release says about what ships: the third-party notices (built
# before setup.exe, which installs them), and the settings the release script
# (scripts/release/release_files.py) reads to write the SBOM and the winget
# manifests. Included by Installer.cmake.

find_program(SEVEN_ZIP 7zz REQUIRED) # lists the files packed in setup.exe
# makensis is /usr/bin/makensis; its stubs and plug-ins are in /usr/share/nsis.
get_filename_component(nsis_bin_dir "${MAKENSIS}" DIRECTORY)
get_filename_component(nsis_data_dir "${nsis_bin_dir}/../share/nsis" ABSOLUTE)

set(notices_name ${LAUNCHER_NOTICES_NAME})
set(notices_file ${installer_dir}/${notices_name})
set(sbom_name ${LAUNCHER_SBOM_NAME})
set(release_script ${CMAKE_SOURCE_DIR}/scripts/release/release_files.py)
# The linker writes it beside the exe (cmake/Windows.cmake).
set(launcher_map ${CMAKE_BINARY_DIR}/windows-launcher.map)

# The build's paths; every name comes from product-facts.json, which "facts" names.
set(release_facts "${product_facts}")
set(release_source_dir "${CMAKE_SOURCE_DIR}")
set(release_map_file "${launcher_map}")
set(release_packed_exe "${packed_exe}")
set(release_setup_exe "${setup_exe}")
set(release_notices "${notices_file}")
set(release_nsis_stubs "${nsis_data_dir}/Stubs")
set(release_nsis_plugins "${nsis_data_dir}/Plugins")
set(json "{}")
foreach(key facts source_dir map_file packed_exe setup_exe notices nsis_stubs nsis_plugins)
    string(REPLACE "\\" "\\\\" value "${release_${key}}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(JSON json SET "${json}" "${key}" "\"${value}\"")
endforeach()
set(release_settings ${CMAKE_BINARY_DIR}/release-settings.json)
# Rewritten only when it changes, so the notices are not remade for nothing.
file(WRITE ${release_settings}.new "${json}\n")
configure_file(${release_settings}.new ${release_settings} COPYONLY)

# Which NSIS stub and plug-ins setup.exe carries is found by a trial build of
# its script (Installer.cmake writes it), so that script and all it packs
# come first.
add_custom_command(OUTPUT ${notices_file}
    COMMAND ${Python3_EXECUTABLE} ${release_script} notices ${release_settings} ${notices_file}
            ${installer_dir}/setup.nsi $<TARGET_FILE:windows-launcher>
    DEPENDS windows-launcher ${release_script} ${CMAKE_SOURCE_DIR}/scripts/release/notices.py
            ${CMAKE_SOURCE_DIR}/LICENSE
            ${CMAKE_SOURCE_DIR}/scripts/release/components.json ${release_settings} ${product_facts}
            ${installer_dir}/setup.nsi ${launcher_icon} ${wizard_bitmap}
            ${installer_script_files} ${installer_language_files}
    COMMENT "Writing ${notices_name}"
    VERBATIM)

