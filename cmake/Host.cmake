# A small VST3 host of our own: loads the built Rigshot.vst3, opens its editor and keeps its
# state in a file. It needs no DAW and no audio device.
set(RIGSHOT_HOST_LIBRARY_SOURCES "${CMAKE_SOURCE_DIR}/source/host/PluginHost.cpp")

juce_add_gui_app(RigshotHost
    PRODUCT_NAME "Rigshot Host"
    COMPANY_NAME "Moonlathe"
    VERSION ${PROJECT_VERSION})
# Built for `make run` only: the tests have a host of their own, and each host compiles JUCE.
set_target_properties(RigshotHost PROPERTIES EXCLUDE_FROM_ALL TRUE)

set(RIGSHOT_HOST_SOURCES
    "${CMAKE_SOURCE_DIR}/source/host/HostApplication.cpp"
    "${CMAKE_SOURCE_DIR}/source/host/HostWindow.cpp"
    ${RIGSHOT_HOST_LIBRARY_SOURCES})
target_sources(RigshotHost PRIVATE ${RIGSHOT_HOST_SOURCES})
rigshot_strict_sources(${RIGSHOT_HOST_SOURCES})
set_source_files_properties("${CMAKE_SOURCE_DIR}/source/host/HostApplication.cpp"
    PROPERTIES COMPILE_DEFINITIONS "RIGSHOT_VERSION=\"${PROJECT_VERSION}\"")
rigshot_juce_headers_as_system(RigshotHost)
target_include_directories(RigshotHost PRIVATE "${CMAKE_SOURCE_DIR}/source")
target_compile_definitions(RigshotHost PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_APPLICATION_NAME_STRING="$<TARGET_PROPERTY:RigshotHost,JUCE_PRODUCT_NAME>"
    JUCE_APPLICATION_VERSION_STRING="$<TARGET_PROPERTY:RigshotHost,JUCE_VERSION>")
target_link_libraries(RigshotHost PRIVATE
    juce::juce_audio_processors
    juce::juce_gui_extra
    juce::juce_recommended_config_flags)
add_dependencies(RigshotHost Rigshot_VST3)
