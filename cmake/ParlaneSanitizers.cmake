# The sanitizer build: a second build folder (build-san, made by
# scripts/test.sh) compiles the project with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with libFuzzer's coverage hooks in every object.
# It builds only the target parlane_sanitized: the fuzz targets and every
# test but those marked UNSANITIZED (parlane_add_test), labelled asan.
option(PARLANE_SANITIZE "Build with ASan + UBSan (clang) and build the fuzz targets" OFF)

set(PARLANE_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs under ctest at the most")

if(PARLANE_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "PARLANE_SANITIZE needs clang (CXX=clang++): libFuzzer is clang's")
    endif()
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer -fsanitize=fuzzer-no-link)
    # Line tables are all a sanitizer report needs. Without optimization the
    # instrumented code builds in a third of the time, and its stacks are
    # exact; only the recognizer, which computes, keeps -O1 (recognizer/),
    # so that its tests and fuzz targets run at a useful speed.
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O0 -gline-tables-only -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O0 -gline-tables-only -DNDEBUG")
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(parlane_sanitized)
endif()

# Options the sanitizers read in every test of the sanitizer build.
# LSan leaves out only the leaks of Qt's and the system's own libraries that
# tests/support/lsan.supp lists, each with its reason. (Qt is built without
# frame pointers, so the stacks of its allocations stop after a frame or
# two; the slow unwinder would see further but makes the web-view tests
# several times slower.)
set(PARLANE_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# parlane_add_fuzz_target(NAME <name> SOURCES <files...> LIBS <targets...>
#                         [CORPUS <seed folder>] [SECONDS <n>] [MAX_LEN <bytes>])
#
# A libFuzzer target (the sources define LLVMFuzzerTestOneInput), built only
# in the sanitizer build. Its ctest case (label fuzz) first runs every seed of
# CORPUS once, then mutates for SECONDS; new inputs go to a scratch folder in
# the build tree, never into the source tree.
function(parlane_add_fuzz_target)
    cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
    if(NOT PARLANE_SANITIZE)
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(parlane_sanitized ${F_NAME})
    if(NOT F_SECONDS OR F_SECONDS GREATER PARLANE_FUZZ_SECONDS)
        set(F_SECONDS ${PARLANE_FUZZ_SECONDS})
    endif()
    if(NOT F_MAX_LEN)
        set(F_MAX_LEN 65536)
    endif()
    set(_scratch ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.corpus)
    file(MAKE_DIRECTORY ${_scratch})
    set(_dirs ${_scratch})
    if(F_CORPUS)
        list(APPEND _dirs ${F_CORPUS})
    endif()
    add_test(NAME ${F_NAME}
        COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -max_len=${F_MAX_LEN}
            -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -print_final_stats=1 ${_dirs}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    math(EXPR _timeout "${F_SECONDS} * 3 + 60")
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${_timeout}
        ENVIRONMENT "${PARLANE_SANITIZER_ENV};TMPDIR=${PARLANE_TEST_TMPDIR}")
endfunction()
