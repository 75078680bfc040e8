# The plug-in: a VST3 effect whose shared code (the "Rigshot" static library) is also
# linked by the unit tests.
set(RIGSHOT_SOURCES
    source/cloud/ApiUtils.cpp
    source/cloud/CloudSession.cpp
    source/cloud/InternetCheckJob.cpp
    source/cloud/JobWebStream.cpp
    source/cloud/LiveChannelDownloadJob.cpp
    source/cloud/PictureDownloaderJob.cpp
    source/cloud/ProjectsDocument.cpp
    source/cloud/ProjectsSyncJob.cpp
    source/cloud/RestRequest.cpp
    source/cloud/UserSyncJob.cpp
    source/core/PluginProcessor.cpp
    source/core/ProcessorCloud.cpp
    source/core/ProcessorJob.cpp
    source/core/ProcessorLan.cpp
    source/core/ProcessorLocal.cpp
    source/core/ProcessorMarks.cpp
    source/core/ProcessorModes.cpp
    source/core/ProcessorState.cpp
    source/core/RecallSheetExport.cpp
    source/core/SheetGathering.cpp
    source/core/SheetWriterProcess.cpp
    source/core/TriggerCoalescer.cpp
    source/core/WorkQueue.cpp
    source/editor/BridgeContract.cpp
    source/editor/BridgeTrace.cpp
    source/editor/DisplayScale.cpp
    source/editor/EditorFactory.cpp
    source/editor/EventScript.cpp
    source/editor/FullScreenImageWindow.cpp
    source/editor/MarksPainter.cpp
    source/editor/PictureAddress.cpp
    source/editor/PluginEditor.cpp
    source/editor/PluginEditorFullScreen.cpp
    source/editor/PluginEditorNativeFunctions.cpp
    source/editor/PluginEditorRecallSheet.cpp
    source/editor/SinglePageBrowser.cpp
    source/editor/WebViewNotice.cpp
    source/editor/ZoomedImageComponent.cpp
    source/lan/BonjourService.cpp
    source/lan/CaptureGate.cpp
    source/lan/CaptureRoutes.cpp
    source/lan/HttpRequestParser.cpp
    source/lan/HttpServer.cpp
    source/lan/HttpServerSession.cpp
    source/lan/JsonStringLifter.cpp
    source/lan/LanReceiver.cpp
    source/lan/LinkSecret.cpp
    source/lan/NetworkInterfaces.cpp
    source/lan/ServingThread.cpp
    source/lan/SpareBody.cpp
    source/local/InstanceFolder.cpp
    source/local/LocalPictureFiles.cpp
    source/local/LocalPictureStore.cpp
    source/local/LocalPictures.cpp
    source/local/LocalRecordsDocument.cpp
    source/local/PictureDescription.cpp
    source/marks/MarksBook.cpp
    source/marks/MarksDocument.cpp
    source/picture/DisplayCopy.cpp
    source/picture/GifCodec.cpp
    source/picture/HeifCodec.cpp
    source/picture/JpegCodec.cpp
    source/picture/PictureDecoding.cpp
    source/picture/PictureFormats.cpp
    source/picture/PictureOrientation.cpp
    source/picture/PngCodec.cpp
    source/picture/WebpCodec.cpp
    source/state/InstanceState.cpp
    source/state/LiveInstances.cpp
    source/state/Notifier.cpp
    source/state/SavedStateFormat.cpp
    source/sheet/SheetJpeg.cpp
    source/sheet/SheetRequest.cpp
    source/state/SharedSettings.cpp
    source/utils/DataUtils.cpp
    source/utils/ExternalLauncher.cpp
    source/utils/FolderWatcher.cpp
    source/utils/JsonUtils.cpp
    source/utils/NestingDepth.cpp
    source/utils/PageResources.cpp
    source/utils/ReadinessThread.cpp)
list(TRANSFORM RIGSHOT_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")

juce_add_plugin(Rigshot
    PRODUCT_NAME "Rigshot"
    COMPANY_NAME "Moonlathe"
    COMPANY_WEBSITE "https://moonlathe.example"
    COMPANY_EMAIL "support@moonlathe.example"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE MNLT
    PLUGIN_CODE Rgst
    FORMATS VST3
    VST3_CATEGORIES Fx Tools
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_WEB_BROWSER TRUE
    NEEDS_CURL TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(Rigshot PRIVATE ${RIGSHOT_SOURCES})
rigshot_strict_sources(${RIGSHOT_SOURCES})
rigshot_juce_headers_as_system(Rigshot)

target_include_directories(Rigshot PUBLIC "${CMAKE_SOURCE_DIR}/source")
target_compile_definitions(Rigshot PUBLIC
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0)

target_link_libraries(Rigshot
    PRIVATE
        RigshotPage
        juce::juce_audio_processors
        juce::juce_cryptography
        juce::juce_gui_extra
    PUBLIC
        nlohmann_json::nlohmann_json
        rigshot_asio
        rigshot_http_parser
        PkgConfig::AVAHI
        PkgConfig::LIBJPEG
        PkgConfig::LIBWEBP
        PkgConfig::LIBHEIF
        GIF::GIF
        Threads::Threads
        juce::juce_recommended_config_flags)

set(RIGSHOT_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Rigshot_artefacts/$<CONFIG>/VST3/Rigshot.vst3")

# The names the page and the plug-in share (native functions, events, initial data, modes) live in
# one JSON file that the page's tests read too; the plug-in gets its text in a generated header.
set(RIGSHOT_BRIDGE_CONTRACT_FILE "${CMAKE_SOURCE_DIR}/source/editor/BridgeContract.json")
file(READ "${RIGSHOT_BRIDGE_CONTRACT_FILE}" RIGSHOT_BRIDGE_CONTRACT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${RIGSHOT_BRIDGE_CONTRACT_FILE}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/BridgeContractText.h.in" "${CMAKE_BINARY_DIR}/generated/editor/BridgeContractText.h" @ONLY)
target_include_directories(Rigshot PUBLIC "${CMAKE_BINARY_DIR}/generated")
