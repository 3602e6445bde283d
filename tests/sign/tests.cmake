# The ways to sign. Included by cmake/Windows.cmake.

# Two ways to sign at once, or a way half set, stop the configuration.
add_test(NAME signing-settings COMMAND ${CMAKE_SOURCE_DIR}/tests/sign/settings_test.sh ${CMAKE_SOURCE_DIR})
# The three ways to sign on the exe, as they succeed and as they fail; then
# a signed setup.exe through a SoftHSM token, time-stamped on the loopback
# address. Their tokens and servers live in a folder of the build tree.
add_test(NAME signing-ways
    COMMAND ${CMAKE_SOURCE_DIR}/tests/sign/ways_test.sh $<TARGET_FILE:windows-launcher> ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/signing-tests)
set_tests_properties(signing-ways PROPERTIES ENVIRONMENT "PYTHON3=${Python3_EXECUTABLE}")
# Crafted files, each made from a good signature, each refused by the
# signature check for its own reason.
add_test(NAME signing-crafted
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/sign/crafted_test.py $<TARGET_FILE:windows-launcher>
            ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/signing-tests)
# The product's name as one argument: a ";" in it stands for itself (a name
# holds no "<", so no "$<" of its own).
string(REPLACE ";" "$<SEMICOLON>" sign_test_product "${LAUNCHER_PRODUCT}")
add_test(NAME signing-token-build
    COMMAND ${CMAKE_SOURCE_DIR}/tests/sign/token_build_test.sh $<TARGET_FILE:windows-launcher> ${CMAKE_SOURCE_DIR}
            ${installer_dir}/setup.nsi "${sign_test_product}" ${CMAKE_BINARY_DIR}/signing-tests ${CMAKE_BINARY_DIR})
set_tests_properties(signing-token-build PROPERTIES
    ENVIRONMENT "PYTHON3=${Python3_EXECUTABLE};WINEPREFIX=${CMAKE_BINARY_DIR}/installer-token-prefix")
wine_test_home(signing-token-build)
