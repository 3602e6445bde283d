# The launcher exe and the tests that run under Wine.

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 WINVER=0x0601)

enable_language(RC)
set(LAUNCHER_SOURCE_DIR ${CMAKE_SOURCE_DIR}/scripts/windows-launcher)
include(cmake/Icon.cmake) # launcher_icon: the .ico made from the product's icon
configure_file(scripts/windows-launcher/launcher.rc.in ${generated}/launcher.rc @ONLY)
# windres reports no dependencies: the icon and the version texts it includes
# are named here, so a new name or icon remakes the resources.
set_source_files_properties(${generated}/launcher.rc PROPERTIES
    OBJECT_DEPENDS "${launcher_icon};${generated}/product_version.rc")
# The lean build: link-time optimisation, and neither exceptions nor run-time
# type information. Where the standard library would throw, quiet_end.cpp ends
# the process quietly instead, so the runtime's unwinder never reaches the exe.
set(lean_options -Os -ffunction-sections -fdata-sections -flto -fno-exceptions -fno-rtti)
add_library(quiet_end OBJECT scripts/windows-launcher/quiet_end.cpp)
add_executable(windows-launcher WIN32
    scripts/windows-launcher/main.cpp
    scripts/windows-launcher/win32_system.cpp
    ${generated}/launcher.rc)
target_link_libraries(windows-launcher PRIVATE launcher_core quiet_end)
target_compile_options(launcher_core PRIVATE ${lean_options})
foreach(target quiet_end windows-launcher)
    target_compile_options(${target} PRIVATE ${warnings} ${prefix_maps} ${lean_options})
endforeach()
# GUI subsystem, wide entry point, only system DLLs imported, ASLR with
# high-entropy addresses, DEP, no time stamp, symbols stripped, Windows 7
# (6.1) the oldest system it declares.
set(lean_link_options -municode -mwindows -static -s -Os -flto -Wl,--gc-sections)
target_link_options(windows-launcher PRIVATE
    ${lean_link_options}
    -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat -Wl,--no-insert-timestamp
    -Wl,--major-os-version,6 -Wl,--minor-os-version,1
    -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1
    # Which input put what into the exe: the SBOM's evidence (cmake/Release.cmake).
    -Wl,-Map=${CMAKE_BINARY_DIR}/windows-launcher.map)

include(cmake/Installer.cmake)

if(BUILD_TESTING)
    include(cmake/WineTests.cmake)
    include(cmake/Bench.cmake)
    include(cmake/Kit.cmake)
    # A host configured once stays through every make that names none.
    add_test(NAME app-host-kept-by-make COMMAND ${CMAKE_SOURCE_DIR}/tests/build/app_host_kept.sh ${CMAKE_SOURCE_DIR})
    add_test(NAME exe-checks COMMAND ${CMAKE_SOURCE_DIR}/tests/build/exe_checks.sh $<TARGET_FILE:windows-launcher>
        ${launcher_icon})
    # Names holding what each language reads specially, through the views
    # scripts/product/product.py writes and the tools that read them.
    add_test(NAME product-views
        COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/build/product_views_test.py ${CMAKE_SOURCE_DIR})
    add_test(NAME reproducible-build COMMAND ${CMAKE_SOURCE_DIR}/tests/build/reproducible.sh ${CMAKE_SOURCE_DIR})
    # A maker's product.json (another maker, host, address and icon) in a copy
    # of the tree: its release, and setup.exe installed under Wine in a prefix
    # of the copy's, carry nothing of the placeholder; nor does one built
    # after a placeholder build.
    add_test(NAME maker-fork COMMAND ${CMAKE_SOURCE_DIR}/tests/build/maker_fork.sh ${CMAKE_SOURCE_DIR})
    # Forks whose names, between them, hold every kind of character a name
    # may: each releases, installs, runs and walks its wizard with its names
    # as written (tests/build/maker_fork.sh's table), each in a copy of its own.
    foreach(identity unicode cjk punctuation dollar)
        add_test(NAME maker-fork-${identity}
            COMMAND ${CMAKE_SOURCE_DIR}/tests/build/maker_fork.sh ${CMAKE_SOURCE_DIR} ${identity}
                    $<TARGET_FILE:wizard-driver>)
    endforeach()
    add_test(NAME signing
        COMMAND ${CMAKE_SOURCE_DIR}/tests/build/sign_test.sh $<TARGET_FILE:windows-launcher> ${CMAKE_SOURCE_DIR}
                ${installer_dir}/setup.nsi ${product_facts})
    set_tests_properties(signing PROPERTIES
        ENVIRONMENT "PYTHON3=${Python3_EXECUTABLE};WINEPREFIX=${CMAKE_BINARY_DIR}/installer-sign-prefix")
    # Two ways to sign at once, or a way half set, stop the configuration.
    add_test(NAME signing-settings COMMAND ${CMAKE_SOURCE_DIR}/tests/sign/settings_test.sh ${CMAKE_SOURCE_DIR})
    # The three ways to sign on the exe, as they succeed and as they fail; then
    # a signed setup.exe through a SoftHSM token, time-stamped on the loopback
    # address. Their tokens and servers live in a folder of the build tree.
    add_test(NAME signing-ways
        COMMAND ${CMAKE_SOURCE_DIR}/tests/sign/ways_test.sh $<TARGET_FILE:windows-launcher> ${CMAKE_SOURCE_DIR}
                ${CMAKE_BINARY_DIR}/signing-tests)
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
    set_tests_properties(signing-ways PROPERTIES ENVIRONMENT "PYTHON3=${Python3_EXECUTABLE}")
    set_tests_properties(signing-token-build PROPERTIES
        ENVIRONMENT "PYTHON3=${Python3_EXECUTABLE};WINEPREFIX=${CMAKE_BINARY_DIR}/installer-token-prefix")
    # Wine links a new prefix's Desktop, Documents and the like to HOME: each
    # test that runs Wine as whoever runs the tests has a home of its own, which
    # Wine makes (with real user folders) when it is missing, so that tests at
    # the same time share no shortcut or document. (run-as-user.sh gives the
    # ordinary account one inside each prefix.)
    foreach(test end-to-end-under-wine real-browser-stand-in-under-wine installer-wizard installer-e2e-under-wine installer-screenshots release-uninstall-entry
            signing signing-token-build kit-verdicts maker-fork maker-fork-unicode maker-fork-cjk maker-fork-punctuation
            maker-fork-dollar)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/homes/${test}")
    endforeach()
endif()
