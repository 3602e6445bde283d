# End-to-end tests: launcher-e2e (cmake/WineTests.cmake) drives the real
# launcher under Wine, with stand-in programs that record how they were
# started. Included by cmake/Windows.cmake.

# The suites named Refused* need refusals that Linux makes only to an ordinary
# account: they run as one (as wine-tester when the tests run as root), in a
# prefix of its own; the rest run as whoever runs the tests.
add_test(NAME end-to-end-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-wine.sh $<TARGET_FILE:launcher-e2e>
        --gtest_filter=-*Refused*)
set_tests_properties(end-to-end-under-wine PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix")
wine_test_home(end-to-end-under-wine)
add_test(NAME end-to-end-refusals-as-ordinary-account
    COMMAND ${CMAKE_SOURCE_DIR}/tests/common/run-as-user.sh ${CMAKE_BINARY_DIR}/wine-prefix-account
        $<TARGET_FILE:launcher-e2e> --gtest_filter=*Refused*)

# The real-browser suite's own workings, tried under Wine with a stand-in
# browser (RealBrowserStandIn). The stand-in's window needs an X display: these
# cases run on a virtual one, in a prefix of their own; the end-to-end run
# without a display skips them.
add_test(NAME real-browser-stand-in-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-with-display.sh $<TARGET_FILE:launcher-e2e>
        --gtest_filter=RealBrowserStandIn.*)
set_tests_properties(real-browser-stand-in-under-wine PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix-display")
wine_test_home(real-browser-stand-in-under-wine)
