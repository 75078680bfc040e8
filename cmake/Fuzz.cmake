# RIGSHOT_FUZZ=ON builds the libFuzzer targets in tests/fuzz (clang only). Every object gets
# libFuzzer's coverage instrumentation so that the targets see inside the plug-in's code; only
# the fuzz programs link libFuzzer's main. Meant for the address-sanitized build folder, whose
# unit and host tests are built from the same objects.
option(RIGSHOT_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(RIGSHOT_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "RIGSHOT_FUZZ needs clang (configure with CC=clang-14 CXX=clang++-14)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# rigshot_fuzz_target(<name> <sources…>): a libFuzzer program linked with the plug-in's code.
function(rigshot_fuzz_target name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE Rigshot)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:Rigshot,INCLUDE_DIRECTORIES>)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:Rigshot,COMPILE_DEFINITIONS>)
    # libFuzzer comes first in the program's libraries, so a shared sanitizer runtime would not;
    # the fuzz programs load no plug-in and link the runtime statically.
    target_link_options(${name} PRIVATE -fsanitize=fuzzer -static-libsan)
    rigshot_strict_sources(${ARGN})
endfunction()
