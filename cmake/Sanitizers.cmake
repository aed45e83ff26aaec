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
endif()

# clang 14 cannot emit coverage for coroutines ("Cannot represent a difference across
# sections"), so files that hold one are left without it. No parser lives in such a file.
function(kelvo_write_coverage_ignorelist path)
    file(GLOB_RECURSE sources "${CMAKE_SOURCE_DIR}/src/*.cpp" "${CMAKE_SOURCE_DIR}/tools/*.cpp")
    # The list follows the sources' contents, so any change to a source configures again.
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    set(list "")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" coroutine REGEX "co_await|co_return|co_yield" LIMIT_COUNT 1)
        if(coroutine)
            # ccache may pass the path relative to the build folder: match its tail.
            file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source}")
            string(APPEND list "src:*/${relative}\n")
        endif()
    endforeach()
    file(WRITE "${path}" "${list}")
endfunction()

if(KELVO_BUILD_FUZZERS)
    set(_kelvo_ignorelist "${CMAKE_BINARY_DIR}/coverage-ignorelist.txt")
    kelvo_write_coverage_ignorelist("${_kelvo_ignorelist}")
    add_compile_options(-fsanitize=fuzzer-no-link "-fsanitize-coverage-ignorelist=${_kelvo_ignorelist}")
endif()
