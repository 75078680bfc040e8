# Every test configuration compiles JUCE again; ccache keeps repeated and fresh-clone builds
# short. Paths are hashed relative to the source folder so another clone of the project hits.
option(RIGSHOT_USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(RIGSHOT_CCACHE ccache)

if(RIGSHOT_USE_CCACHE AND RIGSHOT_CCACHE)
    # A single program rather than a command list: JUCE hands the launcher on to the configure
    # of its juceaide tool, which splits a list into separate arguments and fails.
    set(launcher "${CMAKE_BINARY_DIR}/ccache-launcher")
    file(WRITE "${launcher}"
        "#!/bin/sh\nCCACHE_BASEDIR='${CMAKE_SOURCE_DIR}' CCACHE_NOHASHDIR=1 exec '${RIGSHOT_CCACHE}' \"$@\"\n")
    file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
