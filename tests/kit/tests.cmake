# The Windows test kit (cmake/Kit.cmake) and the CI workflows. Included by
# cmake/Windows.cmake.

# Under Wine: the kit built (and the stand-in its verdicts are tried with),
# unpacked into a fresh prefix and run there with Wine's cmd.
add_test(NAME kit-build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target kit kit-standin)
# It builds in this build folder, as installer-older-build does: never at the
# same time.
set_tests_properties(kit-build PROPERTIES FIXTURES_SETUP kit RESOURCE_LOCK build-folder)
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
wine_test_home(kit-verdicts)

# The CI workflows, read by GitHub's own parser (from npm).
add_test(NAME workflows
    COMMAND ${kit_source}/workflows_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/workflow-parser)
