# Unit tests of the pure logic, built for this machine under the sanitizers
# cmake/Native.cmake builds launcher_core with. Included by it.

find_package(GTest REQUIRED)
add_executable(unit-tests
    tests/unit/browser_test.cpp
    tests/unit/child_process_test.cpp
    tests/unit/paths_test.cpp
    tests/unit/program_lookup_test.cpp
    tests/unit/shortcut_test.cpp
    tests/unit/start_sequence_test.cpp
    tests/unit/text_test.cpp
    tests/kit/gtest_xml_test.cpp
    tests/e2e/real_browser_figures_test.cpp)
target_include_directories(unit-tests PRIVATE tests/kit)
target_link_libraries(unit-tests PRIVATE launcher_core GTest::gtest_main)
target_compile_options(unit-tests PRIVATE ${warnings} ${sanitizers})
target_link_options(unit-tests PRIVATE ${sanitizers})
include(GoogleTest)
gtest_discover_tests(unit-tests)
