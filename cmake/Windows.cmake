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
    # Wine links a new prefix's Desktop, Documents and the like to HOME: each
    # test that runs Wine as whoever runs the tests has a home of its own, which
    # Wine makes (with real user folders) when it is missing, so that tests at
    # the same time share no shortcut or document. (run-as-user.sh gives the
    # ordinary account one inside each prefix.) Called after the test's own
    # ENVIRONMENT is set, which it adds to.
    function(wine_test_home test)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/homes/${test}")
    endfunction()
    # Each tests folder registers its own tests, once every program and path
    # they name is defined.
    foreach(folder build e2e installer kit release sign)
        include(tests/${folder}/tests.cmake)
    endforeach()
endif()
