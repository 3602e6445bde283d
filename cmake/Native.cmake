# Unit tests of the pure logic, built for this machine under sanitizers.

if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(launcher_core PRIVATE ${sanitizers})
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

    add_test(NAME sources-are-formatted COMMAND ${CMAKE_SOURCE_DIR}/tests/build/format_check.sh ${CMAKE_SOURCE_DIR})
    add_test(NAME settings-are-checked COMMAND ${CMAKE_SOURCE_DIR}/tests/build/settings.sh ${CMAKE_SOURCE_DIR})
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_FOUND)
        # Checked when the drawn icon is the product's; skipped for another.
        add_test(NAME icon-is-drawn-by-its-script
            COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DSOURCE=${CMAKE_SOURCE_DIR}
                    -DICON=${LAUNCHER_ICON} -DOUTPUT=${CMAKE_BINARY_DIR}/redrawn.ico
                    -P ${CMAKE_SOURCE_DIR}/tests/build/icon.cmake)
        set_tests_properties(icon-is-drawn-by-its-script PROPERTIES
            SKIP_REGULAR_EXPRESSION "not the drawn one: nothing to check")
        # The README and docs/ against the tree: links, make targets, settings.
        add_test(NAME docs-are-consistent
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/build/docs_check.py ${CMAKE_SOURCE_DIR})
        add_test(NAME docs-check-finds-faults COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/build/docs_check_test.py)
    endif()
endif()
