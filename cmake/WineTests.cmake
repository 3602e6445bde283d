# End-to-end tests: a GoogleTest program built for Windows drives the real
# launcher under Wine, with stand-in programs that record how they were started.
# The three programs land side by side in the build folder, where the test
# program finds the others.

set(googletest_source /usr/src/googletest/googletest)
add_library(gtest_windows STATIC ${googletest_source}/src/gtest-all.cc ${googletest_source}/src/gtest_main.cc)
target_include_directories(gtest_windows SYSTEM PUBLIC ${googletest_source}/include PRIVATE ${googletest_source})
# The Win32 thread model's GCC has no std::mutex, which GoogleTest's
# Notification uses; a Win32 one stands in.
target_compile_definitions(gtest_windows PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest_windows PUBLIC -include ${CMAKE_SOURCE_DIR}/tests/e2e/gtest_notification.hpp)

add_executable(recorder WIN32 tests/e2e/recorder.cpp)
target_include_directories(recorder PRIVATE tests/common scripts/windows-launcher)
target_compile_options(recorder PRIVATE ${warnings})
target_link_options(recorder PRIVATE -municode -mwindows -static)

# Built and linked like the launcher, with its quiet end: runs one operation
# that would throw.
add_executable(quiet-end-probe WIN32 tests/e2e/quiet_end_probe.cpp)
target_link_libraries(quiet-end-probe PRIVATE quiet_end)
target_compile_options(quiet-end-probe PRIVATE ${warnings} ${lean_options})
target_link_options(quiet-end-probe PRIVATE ${lean_link_options})

# Starts a program again and again and counts the starts Wine refuses
# (tests/wine/start_probe.sh runs it); not a test of its own.
add_executable(start-probe tests/wine/start_probe.cpp)
target_include_directories(start-probe PRIVATE tests/common scripts/windows-launcher)
target_compile_options(start-probe PRIVATE ${warnings})
target_link_options(start-probe PRIVATE -municode -static)

add_executable(launcher-e2e
    tests/e2e/e2e_support.cpp
    tests/e2e/browser_e2e.cpp
    tests/e2e/handler_chain_e2e.cpp
    tests/e2e/links_e2e.cpp
    tests/e2e/long_paths_e2e.cpp
    tests/e2e/quiet_end_e2e.cpp
    tests/e2e/quoting_e2e.cpp
    tests/e2e/real_browser_e2e.cpp
    tests/e2e/refusals_e2e.cpp
    tests/e2e/removal_e2e.cpp
    tests/e2e/shortcut_e2e.cpp
    tests/e2e/start_sequence_e2e.cpp
    tests/e2e/wine_layout_e2e.cpp
    tests/e2e/real_browser_processes.cpp)
target_include_directories(launcher-e2e PRIVATE tests/e2e tests/common)
target_link_libraries(launcher-e2e PRIVATE launcher_core gtest_windows shell32)
target_compile_options(launcher-e2e PRIVATE ${warnings})
target_link_options(launcher-e2e PRIVATE -static)
add_dependencies(launcher-e2e windows-launcher recorder quiet-end-probe)

