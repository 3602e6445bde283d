# Unit tests of the pure logic, built for this machine under sanitizers
# (tests/unit/tests.cmake), and the checks of the tree (tests/build/tests.cmake).

if(BUILD_TESTING)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(launcher_core PRIVATE ${sanitizers})
    include(tests/unit/tests.cmake)
    include(tests/build/tests.cmake)
endif()
