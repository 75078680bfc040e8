# Our own sources build with warnings as errors; JUCE's module sources and headers do not,
# because they are compiled into the same targets but are not ours to fix.
# GCC 12 reports false -Wrestrict positives inside std::string at -O3 (GCC bug 105329).
# Clang (the sanitizer and fuzz builds) has no such warning and rejects the option.
set(RIGSHOT_STRICT_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict> -Werror)

function(rigshot_strict_sources)
    set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}"
        PROPERTIES COMPILE_OPTIONS "${RIGSHOT_STRICT_FLAGS}")
endfunction()

# JUCE's headers are included as system headers, so their warnings stay theirs.
function(rigshot_juce_headers_as_system target)
    target_include_directories(${target} SYSTEM PRIVATE "${RIGSHOT_JUCE_MODULES}")
endfunction()
