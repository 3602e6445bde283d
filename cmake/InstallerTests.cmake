# installer-e2e: setup.exe and its uninstaller driven from the Windows side,
# in the current user's profile, as a user or a deployment tool runs them
# (tests/installer/tests.cmake runs it under Wine).
# The same program runs under Wine here and natively from the test kit; it
# finds windows-launcher.exe (the bytes setup.exe carries) and recorder.exe
# (the browser stand-in) beside itself.
add_executable(installer-e2e tests/installer/installer_fixture.cpp tests/installer/installer_e2e.cpp
    tests/installer/robustness_e2e.cpp tests/e2e/e2e_support.cpp tests/e2e/wine_layout_e2e.cpp)
target_include_directories(installer-e2e PRIVATE tests/e2e tests/common ${generated})
target_link_libraries(installer-e2e PRIVATE launcher_core gtest_windows shell32 ole32 uuid version advapi32)
target_compile_options(installer-e2e PRIVATE ${warnings})
target_link_options(installer-e2e PRIVATE -municode -static)
add_dependencies(installer-e2e windows-launcher recorder installer-holder)

# Holds a file or the lock as other programs do, for installer-e2e's
# robustness cases; beside installer-e2e.exe here and in the kit.
add_executable(installer-holder tests/installer/holder.cpp)
target_include_directories(installer-holder PRIVATE scripts/windows-launcher)
target_compile_options(installer-holder PRIVATE ${warnings})
target_link_options(installer-holder PRIVATE -municode -static)
