# JUCE 8 comes from Debian trixie's source package, unpacked by scripts/setup and linked at .juce.
set(RIGSHOT_JUCE_DIR "${CMAKE_SOURCE_DIR}/.juce" CACHE PATH "JUCE 8 source tree")
if(NOT EXISTS "${RIGSHOT_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found at ${RIGSHOT_JUCE_DIR}: run scripts/setup first")
endif()
# The framework configures its build tool once, in a build of its own that remembers the tree it
# came from; scripts/setup makes a tree for each set of our patches, so that build starts again
# when the tree changes.
set(juce_tools_cache "${CMAKE_BINARY_DIR}/juce/tools/CMakeCache.txt")
if(EXISTS "${juce_tools_cache}")
    file(REAL_PATH "${RIGSHOT_JUCE_DIR}" juce_tree)
    file(STRINGS "${juce_tools_cache}" juce_tools_tree REGEX "^CMAKE_HOME_DIRECTORY:INTERNAL=")
    if(NOT juce_tools_tree STREQUAL "CMAKE_HOME_DIRECTORY:INTERNAL=${juce_tree}")
        file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/juce/tools")
    endif()
endif()
add_subdirectory("${RIGSHOT_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
set(RIGSHOT_JUCE_MODULES "${RIGSHOT_JUCE_DIR}/modules")

find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
find_package(GIF REQUIRED)

find_path(HTTP_PARSER_INCLUDE_DIR http_parser.h REQUIRED)
find_library(HTTP_PARSER_LIBRARY http_parser REQUIRED)
add_library(rigshot_http_parser INTERFACE)
target_include_directories(rigshot_http_parser SYSTEM INTERFACE "${HTTP_PARSER_INCLUDE_DIR}")
target_link_libraries(rigshot_http_parser INTERFACE "${HTTP_PARSER_LIBRARY}")

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(rigshot_asio INTERFACE)
target_include_directories(rigshot_asio SYSTEM INTERFACE "${ASIO_INCLUDE_DIR}")
target_compile_definitions(rigshot_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(rigshot_asio INTERFACE Threads::Threads)
