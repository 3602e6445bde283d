# The real-browser suite's own workings, tried under Wine with a stand-in
# browser (RealBrowserStandIn): stand-in-browser.exe, beside the test program,
# which the cases copy to Edge's and Chrome's places. The stand-in's window
# needs an X display: these cases run on a virtual one, in a prefix of their
# own; the end-to-end run without a display skips them.
target_sources(launcher-e2e PRIVATE tests/e2e/real_browser_processes.cpp)
add_executable(stand-in-browser WIN32 tests/e2e/stand_in_browser.cpp tests/e2e/real_browser_processes.cpp)
target_include_directories(stand-in-browser PRIVATE tests/e2e tests/common scripts/windows-launcher)
target_compile_options(stand-in-browser PRIVATE ${warnings})
target_link_options(stand-in-browser PRIVATE -municode -mwindows -static)
add_dependencies(launcher-e2e stand-in-browser)
add_test(NAME real-browser-stand-in-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-with-display.sh $<TARGET_FILE:launcher-e2e>
        --gtest_filter=RealBrowserStandIn.*)
set_tests_properties(real-browser-stand-in-under-wine PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix-display")
