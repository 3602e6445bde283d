# installer-e2e: setup.exe and its uninstaller driven from the Windows side,
# in the current user's profile, as a user or a deployment tool runs them.
# The same program runs under Wine here and natively from the test kit; it
# finds windows-launcher.exe (the bytes setup.exe carries) and recorder.exe
# (the browser stand-in) beside itself.
add_executable(installer-e2e tests/installer/installer_fixture.cpp tests/installer/installer_e2e.cpp
    tests/e2e/e2e_support.cpp tests/e2e/wine_layout_e2e.cpp)
target_include_directories(installer-e2e PRIVATE tests/e2e tests/common ${generated})
target_link_libraries(installer-e2e PRIVATE launcher_core gtest_windows shell32 ole32 uuid version advapi32)
target_compile_options(installer-e2e PRIVATE ${warnings})
target_link_options(installer-e2e PRIVATE -municode -static)
add_dependencies(installer-e2e windows-launcher recorder)

# Under Wine, in a prefix of its own whose user folders are real folders.
add_test(NAME installer-e2e-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
            ${setup_exe} ${older_dir} ${packed_exe} ${product_facts})
set_tests_properties(installer-e2e-under-wine PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-e2e-prefix" FIXTURES_REQUIRED installer-older)
