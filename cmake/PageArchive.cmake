# Builds the page with Vite and zips it into Archive.zip, which the plug-in embeds as
# BinaryData::Archive_zip. The build reruns whenever a page source changes.
set(RIGSHOT_PAGE_DIR "${CMAKE_SOURCE_DIR}/page")
set(RIGSHOT_PAGE_DIST "${CMAKE_BINARY_DIR}/page-dist")
set(RIGSHOT_PAGE_ARCHIVE "${CMAKE_BINARY_DIR}/resources/Archive.zip")

find_program(NPM_EXECUTABLE npm REQUIRED)

file(GLOB_RECURSE RIGSHOT_PAGE_SOURCES CONFIGURE_DEPENDS
    "${RIGSHOT_PAGE_DIR}/src/*"
    "${RIGSHOT_PAGE_DIR}/public/*")
list(APPEND RIGSHOT_PAGE_SOURCES
    "${RIGSHOT_PAGE_DIR}/index.html"
    "${RIGSHOT_PAGE_DIR}/capture/index.html"
    "${RIGSHOT_PAGE_DIR}/vite.config.js"
    "${RIGSHOT_PAGE_DIR}/package.json"
    "${RIGSHOT_PAGE_DIR}/package-lock.json"
    "${CMAKE_SOURCE_DIR}/source/editor/BridgeContract.json")

add_custom_command(
    OUTPUT "${RIGSHOT_PAGE_ARCHIVE}"
    COMMAND "${NPM_EXECUTABLE}" run --silent build -- --outDir "${RIGSHOT_PAGE_DIST}" --emptyOutDir --logLevel warn
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/resources"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${RIGSHOT_PAGE_ARCHIVE}"
    COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${RIGSHOT_PAGE_DIST} -DARCHIVE=${RIGSHOT_PAGE_ARCHIVE}
            -P "${CMAKE_SOURCE_DIR}/cmake/ZipFolder.cmake"
    WORKING_DIRECTORY "${RIGSHOT_PAGE_DIR}"
    DEPENDS ${RIGSHOT_PAGE_SOURCES}
    COMMENT "Building the page archive"
    VERBATIM)

juce_add_binary_data(RigshotPage
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES "${RIGSHOT_PAGE_ARCHIVE}")
set_target_properties(RigshotPage PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden)
