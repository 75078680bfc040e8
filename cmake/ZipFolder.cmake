# cmake -DSOURCE_DIR=<folder> -DARCHIVE=<file.zip> -P ZipFolder.cmake
# Zips the folder's files under their relative paths (no "./" prefix, no folder entries),
# deflate-compressed, so that the plug-in finds "index.html" and "assets/…" by name.
file(GLOB_RECURSE entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(SORT entries)
if(NOT entries)
    message(FATAL_ERROR "nothing to zip in ${SOURCE_DIR}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${ARCHIVE}" --format=zip ${entries}
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "zipping ${SOURCE_DIR} failed")
endif()
