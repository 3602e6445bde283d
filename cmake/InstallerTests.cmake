# installer-e2e: setup.exe and its uninstaller driven from the Windows side,
# in the current user's profile, as a user or a deployment tool runs them.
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

# What real machines do to an installation (tests/installer/robustness_e2e.cpp),
# each scenario a test of its own, side by side: its name after
# installer-robust-, then the cases it runs (a --gtest_filter pattern).
set(installer_robust_tests
    held-upgrade "*HeldDuringUpgrade.*"
    locked-upgrade "*LockedDuringUpgrade.*"
    held-uninstall "*HeldDuringUninstall.*"
    leftovers "*Leftovers.*"
    lock-waits "OneAtATime.ASetupWaits*"
    lock-setup-gives-up "OneAtATime.ASetupThatCannotWait*"
    lock-uninstaller-gives-up "OneAtATime.AnUninstallerThatCannotWait*"
    at-once-over-nothing "*TwoSetupsAtOnce.*/Nothing_*"
    at-once-over-older "*TwoSetupsAtOnce.*/AnOlderInstallation_*"
    moved "MovedInstallation.*"
    full-drive "FullDrive.*")

# Under Wine, each test in a prefix of its own whose user folders are real
# folders: installer-e2e-under-wine runs every case the tests above do not.
set(robust_filters "")
while(installer_robust_tests)
    list(POP_FRONT installer_robust_tests name filter)
    list(APPEND robust_filters "${filter}")
    set(test installer-robust-${name})
    # The full drive: a small one the Wine driver mounts as Q:.
    set(drive_argument "")
    if(name STREQUAL "full-drive")
        set(drive_argument --full-drive=Q:)
    endif()
    add_test(NAME ${test}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
                ${setup_exe} ${older_dir} ${packed_exe} ${product_facts} --gtest_filter=${filter} ${drive_argument})
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/${test}-prefix;HOME=${CMAKE_BINARY_DIR}/homes/${test}"
        FIXTURES_REQUIRED installer-older)
endwhile()
list(JOIN robust_filters ":" robust_filters)
add_test(NAME installer-e2e-under-wine
    COMMAND ${CMAKE_SOURCE_DIR}/tests/installer/installer_e2e_wine.sh $<TARGET_FILE:installer-e2e>
            ${setup_exe} ${older_dir} ${packed_exe} ${product_facts} --gtest_filter=-${robust_filters})
set_tests_properties(installer-e2e-under-wine PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/installer-e2e-prefix" FIXTURES_REQUIRED installer-older)
