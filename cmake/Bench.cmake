# `make bench`: figures for the README, never pass-or-fail tests.
add_executable(noop WIN32 tests/bench/noop.cpp)
target_link_options(noop PRIVATE -municode -mwindows -static -s)

add_executable(launcher-bench tests/bench/bench.cpp scripts/windows-launcher/win32_system.cpp)
target_include_directories(launcher-bench PRIVATE tests/common)
target_link_libraries(launcher-bench PRIVATE launcher_core)
target_compile_options(launcher-bench PRIVATE ${warnings})
target_link_options(launcher-bench PRIVATE -municode -static)
add_dependencies(launcher-bench windows-launcher noop)
