# Instrumented builds: KELVO_SANITIZERS instruments every target (scripts/test-sanitizers.sh uses
# "address,undefined"); KELVO_BUILD_FUZZERS adds coverage for libFuzzer and the targets in
# tests/fuzz (scripts/fuzz.sh). Both use clang's own runtimes (libclang-rt-14-dev).
set(KELVO_SANITIZERS "" CACHE STRING "Sanitizers for every target, as -fsanitize takes them (empty: none)")
option(KELVO_BUILD_FUZZERS "Build the libFuzzer targets in tests/fuzz" OFF)

if(KELVO_BUILD_FUZZERS AND NOT KELVO_SANITIZERS)
    set(KELVO_SANITIZERS "address,undefined" CACHE STRING "" FORCE)
endif()

if(KELVO_SANITIZERS)
    # Every finding is fatal: a report that lets the test go on would be read by no one.
    add_compile_options(-fsanitize=${KELVO_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KELVO_SANITIZERS})
    # UBSan's check of calls through function pointers of the wrong type: clang 14 cannot
    # emit its data for coroutines ("Cannot represent a difference across sections").
    if(KELVO_SANITIZERS MATCHES "undefined|function")
        add_compile_options(-fno-sanitize=function)
    endif()
endif()

if(KELVO_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
