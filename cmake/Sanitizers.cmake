# RIGSHOT_SANITIZE=address builds everything with AddressSanitizer and UBSan,
# RIGSHOT_SANITIZE=thread with ThreadSanitizer. Use a separate build folder for each
# (make test-sanitize configures build-asan and build-tsan with clang-14).
set(RIGSHOT_SANITIZE "" CACHE STRING "address, thread or empty")

# Reports need file and line numbers; full debug information would only slow the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(rigshot_sanitize_debug_info -gline-tables-only)
else()
    set(rigshot_sanitize_debug_info -g1)
endif()

# Instrumented programs are large: the default linker takes minutes over each, lld seconds.
if(NOT RIGSHOT_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    find_program(RIGSHOT_LLD NAMES ld.lld-14 ld.lld)
    if(RIGSHOT_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

if(RIGSHOT_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
        ${rigshot_sanitize_debug_info})
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # The plug-in is linked with no undefined symbols allowed, so it needs the runtime as a
        # shared library; then every program of the process must use that one copy (the host, the
        # web view's helper that loads the plug-in, the tests), found through the run path.
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libclang_rt.asan-x86_64.so
            OUTPUT_VARIABLE rigshot_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(rigshot_asan_runtime_dir "${rigshot_asan_runtime}" DIRECTORY)
        add_link_options(-shared-libasan "-Wl,-rpath,${rigshot_asan_runtime_dir}")
    endif()
elseif(RIGSHOT_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer ${rigshot_sanitize_debug_info})
    add_link_options(-fsanitize=thread)
elseif(NOT RIGSHOT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "RIGSHOT_SANITIZE must be address, thread or empty")
endif()

# RIGSHOT_ASSERTIONS=ON evaluates every assertion, the framework's (jassert, the message thread
# checks) and ours, in an otherwise optimised build: the framework logs them without its debug
# build, and tests/sanitizers/AssertionReport.h, put in front of every C++ file, prints each failed
# one with its stack. scripts/sanitize-build turns it on for build-asan, and leaves NDEBUG out there
# so that the standard library's and the JSON library's assert() run too.
option(RIGSHOT_ASSERTIONS "Evaluate and report every assertion" OFF)

if(RIGSHOT_ASSERTIONS)
    add_compile_definitions(JUCE_LOG_ASSERTIONS=1)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/tests/sanitizers/AssertionReport.h>")
endif()

include(Fuzz)
