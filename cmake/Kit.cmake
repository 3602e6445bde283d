# The Windows test kit: a zip that carries the end-to-end and installer tests
# to a Windows machine and runs them there in one step (run-tests.cmd); its
# run under Wine is tests/kit/tests.cmake's. Included by cmake/Windows.cmake
# once every test program is defined.

set(kit_name "${LAUNCHER_KIT_NAME}")
# A folder of its own: the kit is no release file, and beside them it would
# be one more file a release might publish.
set(LAUNCHER_KIT_DIR "${CMAKE_SOURCE_DIR}/build/kit" CACHE PATH "Where make kit writes the test kit")
set(kit_zip ${LAUNCHER_KIT_DIR}/${kit_name})
set(kit_source ${CMAKE_SOURCE_DIR}/tests/kit)

add_executable(kit-runner tests/kit/kit_runner.cpp)
target_include_directories(kit-runner PRIVATE tests/kit tests/common scripts/windows-launcher)
target_compile_options(kit-runner PRIVATE ${warnings})
target_link_options(kit-runner PRIVATE -municode -static -s)
target_link_libraries(kit-runner PRIVATE advapi32 version bcrypt wintrust crypt32)
# /setup: takes the release's exe from beside setup.exe, by its release name
# (A-Z a-z 0-9 . _ -: a plain string literal).
target_compile_definitions(kit-runner PRIVATE "KIT_RELEASE_EXE_NAME=L\"${LAUNCHER_DIST_EXE_NAME}\"")

# setup.exe of version 0.0.1 from these sources, for the upgrade cases; the
# installer tests' fixture builds it through this target too.
set(older_setup ${older_dir}/dist/${LAUNCHER_OLDER_SETUP_NAME})
add_custom_command(OUTPUT ${older_setup}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/build_older.sh ${CMAKE_SOURCE_DIR} ${older_dir} ${product_facts}
    DEPENDS ${setup_exe} ${CMAKE_SOURCE_DIR}/tests/installer/build_older.sh
    COMMENT "Building the older setup.exe"
    VERBATIM)
add_custom_target(older-setup DEPENDS ${older_setup})

# What the kit's bin\ holds: name in the zip, then the file.
set(kit_programs kit-runner launcher-e2e recorder stand-in-browser quiet-end-probe installer-e2e installer-holder
    kit-bench minimal noop)
# Built the same in any folder and at any time, like the exe they test, and
# with its manifest: long-path aware (Windows holds a program without it to
# MAX_PATH, whatever LongPathsEnabled says), run as the invoker.
configure_file(tests/kit/program_manifest.rc.in ${generated}/program_manifest.rc @ONLY)
foreach(program IN LISTS kit_programs)
    target_sources(${program} PRIVATE ${generated}/program_manifest.rc)
    target_compile_options(${program} PRIVATE ${prefix_maps})
    target_link_options(${program} PRIVATE -Wl,--no-insert-timestamp)
endforeach()
target_compile_options(gtest_windows PRIVATE ${prefix_maps})
set(kit_entries
    run-tests.cmd=${kit_source}/run-tests.cmd
    README.txt=${kit_source}/README.txt
    bin/windows-launcher.exe=${packed_exe}
    bin/setup.exe=${setup_exe}
    bin/older-setup.exe=${older_setup})
foreach(program IN LISTS kit_programs)
    list(APPEND kit_entries bin/${program}.exe=$<TARGET_FILE:${program}>)
endforeach()

add_custom_command(OUTPUT ${kit_zip}
    COMMAND ${Python3_EXECUTABLE} ${kit_source}/make_kit.py ${CMAKE_SOURCE_DIR} ${kit_zip}
            ${product_facts} ${kit_entries}
    DEPENDS ${kit_programs} ${packed_exe} ${setup_exe} ${older_setup} ${kit_source}/make_kit.py
            ${kit_source}/run-tests.cmd ${kit_source}/README.txt
    COMMENT "Writing ${kit_name}"
    VERBATIM)
add_custom_target(kit DEPENDS ${kit_zip})
