# `make fuzz`: libFuzzer targets over the pure logic (clang, native), each
# checking properties of the results, not only that nothing crashes.
set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
target_compile_options(launcher_core PRIVATE ${fuzz_flags})
foreach(target fuzz_paths fuzz_path_list fuzz_quoting fuzz_environment)
    add_executable(${target} tests/fuzz/${target}.cpp)
    target_link_libraries(${target} PRIVATE launcher_core)
    target_compile_options(${target} PRIVATE ${warnings} -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
