# `make bench`: figures for the README, never pass-or-fail tests. The kit
# carries the first figure as its bench suite (kit-bench).
add_executable(noop WIN32 tests/bench/noop.cpp)
target_link_options(noop PRIVATE -municode -mwindows -static -s)

# The floor: no C runtime at all, only kernel32, its own entry point.
enable_language(C)
add_executable(minimal WIN32 tests/bench/minimal.c)
target_compile_options(minimal PRIVATE ${warnings} -ffreestanding -fno-stack-protector -mno-stack-arg-probe)
target_link_options(minimal PRIVATE -nostdlib -nostartfiles -Wl,--entry,minimalStart -s)
target_link_libraries(minimal PRIVATE kernel32)

add_executable(launcher-bench tests/bench/bench.cpp scripts/windows-launcher/win32_system.cpp)
target_include_directories(launcher-bench PRIVATE tests/common)
target_link_libraries(launcher-bench PRIVATE launcher_core)
target_compile_options(launcher-bench PRIVATE ${warnings})
target_link_options(launcher-bench PRIVATE -municode -static)
add_dependencies(launcher-bench windows-launcher noop minimal)

add_executable(kit-bench tests/bench/bench_suite.cpp)
target_include_directories(kit-bench PRIVATE tests/common)
target_link_libraries(kit-bench PRIVATE launcher_core gtest_windows)
target_compile_options(kit-bench PRIVATE ${warnings})
target_link_options(kit-bench PRIVATE -static)
add_dependencies(kit-bench windows-launcher noop minimal)
