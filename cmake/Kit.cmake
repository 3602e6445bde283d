# The Windows test kit: a zip that carries the end-to-end and installer tests
# to a Windows machine and runs them there in one step (run-tests.cmd), and
# its run under Wine. Included by cmake/Windows.cmake once every test program
# is defined.

set(kit_name "${LAUNCHER_KIT_NAME}")
set(kit_zip ${LAUNCHER_DIST_DIR}/${kit_name})
set(kit_source ${CMAKE_SOURCE_DIR}/tests/kit)

add_executable(kit-runner tests/kit/kit_runner.cpp)
target_include_directories(kit-runner PRIVATE tests/kit tests/common scripts/windows-launcher)
target_compile_options(kit-runner PRIVATE ${warnings})
target_link_options(kit-runner PRIVATE -municode -static -s)
target_link_libraries(kit-runner PRIVATE advapi32 version)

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
set(kit_programs kit-runner launcher-e2e recorder quiet-end-probe installer-e2e installer-holder kit-bench minimal
    noop)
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

# Under Wine: the kit built (and the stand-in its verdicts are tried with),
# unpacked into a fresh prefix and run there with Wine's cmd.
add_test(NAME kit-build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target kit kit-standin)
set_tests_properties(kit-build PROPERTIES FIXTURES_SETUP kit)
# Both build in this build folder: never at the same time.
set_tests_properties(kit-build installer-older-build PROPERTIES RESOURCE_LOCK build-folder)
add_test(NAME kit-under-wine COMMAND ${kit_source}/kit_under_wine.sh ${kit_zip} ${CMAKE_BINARY_DIR}/kit-wine)
set_tests_properties(kit-under-wine PROPERTIES FIXTURES_REQUIRED kit TIMEOUT 2400)
# Every program in the zip's bin\ carries the launcher's manifest.
add_test(NAME kit-manifests
    COMMAND ${Python3_EXECUTABLE} ${kit_source}/kit_manifests_test.py ${kit_zip}
            ${LAUNCHER_SOURCE_DIR}/launcher.manifest $<TARGET_FILE:kit-standin> ${CMAKE_BINARY_DIR}/kit-manifests)
set_tests_properties(kit-manifests PROPERTIES FIXTURES_REQUIRED kit)

# The runner's verdicts: the kit's own run-tests.cmd and kit-runner.exe, run
# under Wine's cmd with a stand-in in place of each suite's program, failing
# a case, crashing, writing no report or one of no tests, or never ending.
add_executable(kit-standin tests/kit/kit_standin.cpp)
target_include_directories(kit-standin PRIVATE tests/kit tests/common scripts/windows-launcher)
target_compile_options(kit-standin PRIVATE ${warnings})
target_link_options(kit-standin PRIVATE -municode -static -s)
add_test(NAME kit-verdicts
    COMMAND ${Python3_EXECUTABLE} ${kit_source}/kit_verdicts_test.py ${kit_zip} $<TARGET_FILE:kit-standin>
            ${CMAKE_BINARY_DIR}/kit-verdicts)
set_tests_properties(kit-verdicts PROPERTIES FIXTURES_REQUIRED kit TIMEOUT 600)

# The CI workflows, read by GitHub's own parser (from npm).
add_test(NAME workflows
    COMMAND ${kit_source}/workflows_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/workflow-parser)
