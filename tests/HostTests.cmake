# A JUCE application that loads the built Rigshot.vst3 through the framework's VST3 hosting (with
# or without curl for its own requests): the host tests and the session benchmark.
function(rigshot_vst3_hosting_program target use_curl)
    rigshot_juce_headers_as_system(${target})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/source" "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=${use_curl}
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)
    target_link_libraries(${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
        nlohmann_json::nlohmann_json
        PkgConfig::LIBHEIF
        PkgConfig::LIBWEBP)
    add_dependencies(${target} Rigshot_VST3)
endfunction()

# Host tests: the built Rigshot.vst3 loaded through JUCE's VST3 hosting inside a JUCE
# application, under Xvfb, with the real page in WebKitGTK.
juce_add_gui_app(RigshotHostTests PRODUCT_NAME "Rigshot Host Tests" VERSION ${PROJECT_VERSION} NEEDS_CURL TRUE)

set(RIGSHOT_HOST_TEST_SOURCES
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostTestMain.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostTestSupport.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/ChildEndings.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/PageScript.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostStartupTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostCloudTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/TwoInstancesTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostReliabilityTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostTeardownTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostProgramsTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostCopiesTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostMarksTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostSheetTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostScreensTests.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostCaptureTests.cpp")
target_sources(RigshotHostTests PRIVATE ${RIGSHOT_HOST_TEST_SOURCES}
    "${CMAKE_SOURCE_DIR}/source/host/PluginHost.cpp"
    "${CMAKE_SOURCE_DIR}/source/host/HostWindow.cpp"
    "${CMAKE_SOURCE_DIR}/source/state/SavedStateFormat.cpp"
    "${CMAKE_SOURCE_DIR}/source/utils/NestingDepth.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/support/RawHttp.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/support/FakeCloud.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/support/DnsSdBrowse.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/support/TestPictures.cpp")
rigshot_strict_sources(${RIGSHOT_HOST_TEST_SOURCES})
# Only the files that name the version get it, so the framework's sources keep their cache.
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/host/HostTestMain.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/host/HostTests.cpp"
    PROPERTIES COMPILE_DEFINITIONS "RIGSHOT_VERSION=\"${PROJECT_VERSION}\"")
rigshot_vst3_hosting_program(RigshotHostTests 1)
target_link_libraries(RigshotHostTests PRIVATE GTest::gtest ${CMAKE_DL_LIBS})
# The program's waitpid (host/ChildEndings.cpp) is exported, so that the plug-in it loads calls it
# too and the tests see how the web view's helper ended, however fast the framework reaps it.
target_link_options(RigshotHostTests PRIVATE "LINKER:--export-dynamic-symbol=waitpid")

add_test(NAME host
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostedPlugin.*)
set_tests_properties(host PROPERTIES LABELS "sanitize-address" COST 80)
set_tests_properties(host PROPERTIES
    TIMEOUT 900
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE}")

# Two instances side by side, each advertised beside a private avahi-daemon.
add_test(NAME host-two-instances
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/with-avahi" "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests> --gtest_filter=TwoInstances.*)
set_tests_properties(host-two-instances PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-two-instances PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE}")

# A phone's browser (Chromium at a phone's size) sending pictures through the capture page, with a
# LAN address of the test's own for the panel to offer.
add_test(NAME host-capture
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" "${CMAKE_SOURCE_DIR}/scripts/with-lan-address" $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostCapture.*)
set_tests_properties(host-capture PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-capture PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_PAGE_DIR=${CMAKE_SOURCE_DIR}/page;RIGSHOT_PHONE_SCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/host/phone-capture.mjs")

# Marks drawn in the page, turned, saved and reopened, with screenshots of the drawing mode.
add_test(NAME host-marks
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostMarks.*)
set_tests_properties(host-marks PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-marks PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE}")

# A session's recall sheet exported from the page of one of three instances, read back with
# poppler's tools. Alone in its program: every instance in the process is on the sheet.
add_test(NAME host-sheet
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostSheet.*)
set_tests_properties(host-sheet PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-sheet PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_PAGE_DIR=${CMAKE_SOURCE_DIR}/page;RIGSHOT_SHEET_SCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/host/sheet-page.mjs;RIGSHOT_SHEET_REFERENCE=${CMAKE_CURRENT_SOURCE_DIR}/host/references/sheet-page1.png;RIGSHOT_SHEET_HTML_REFERENCE=${CMAKE_CURRENT_SOURCE_DIR}/host/references/sheet-html.png")

# The editor on a display at 96 and at 192 DPI (GTK programs there told GDK_SCALE=2, as desktops
# scaled so do), and beside a DAW's keyboard; screenshots at both scales.
add_test(NAME host-screens
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostScreens.*)
add_test(NAME host-screens-192-dpi
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" --dpi 192 $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostScreens.windowAndPageFollowTheScale)
set_tests_properties(host-screens host-screens-192-dpi PROPERTIES LABELS "sanitize-address" TIMEOUT 600)
# A screen of 3840 x 2160, as 2x desktops have, holds the editor at twice its size.
set_tests_properties(host-screens PROPERTIES ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_GUI_TEST_SCREEN=3840x2160")
set_tests_properties(host-screens-192-dpi PROPERTIES
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_GUI_TEST_SCREEN=3840x2160;GDK_SCALE=2;RIGSHOT_TEST_DESKTOP_SCALE=2")

# Copies of an instance made from its saved state (a duplicated track, a copied project) and
# pictures of every phone format reopened from a project.
add_test(NAME host-copies
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostCopies.*)
set_tests_properties(host-copies PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-copies PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE}")

# Load and memory against one instance while phones post pictures. Its figures mean nothing
# under AddressSanitizer, which leaves it out.
add_test(NAME host-reliability
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests>
        --gtest_filter=HostReliability*:-HostReliability.editorOpenedAndClosedFiftyTimesWhilePicturesArrive)
set_tests_properties(host-reliability PROPERTIES
    TIMEOUT 900
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_LAN_PORTS=9400-9439")

# The editor coming and going fifty times while pictures arrive: under AddressSanitizer too.
add_test(NAME host-editor-churn
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests>
        --gtest_filter=HostReliability.editorOpenedAndClosedFiftyTimesWhilePicturesArrive)
set_tests_properties(host-editor-churn PROPERTIES LABELS "sanitize-address" COST 140)
set_tests_properties(host-editor-churn PROPERTIES
    TIMEOUT 900
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_LAN_PORTS=9400-9439")

# A DAW closing tracks: instances deleted with the editor open and after it closed, the module
# unloaded, and a normal exit (where LeakSanitizer reports, in the AddressSanitizer build).
add_test(NAME host-teardown
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" $<TARGET_FILE:RigshotHostTests>
        --gtest_filter=HostTeardown.* --end-normally)
set_tests_properties(host-teardown PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-teardown PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE}")

# A machine with the runtime packages only: the plain library names that -dev packages install
# are hidden, and the page still loads.
add_test(NAME host-runtime-libraries
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/without-dev-libraries" "${CMAKE_SOURCE_DIR}/scripts/run-gui-test"
        $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostedPlugin.pageLoadsFromTheArchiveAndTalksBothWays)
set_tests_properties(host-runtime-libraries PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-runtime-libraries PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE}")

# A machine without WebKitGTK: the editor draws a notice of what to install, pictures still arrive.
add_test(NAME host-without-webkit
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/without-dev-libraries" --without-webkit "${CMAKE_SOURCE_DIR}/scripts/run-gui-test"
        $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostedPlugin.withoutWebKit*)
set_tests_properties(host-without-webkit PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-without-webkit PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_TEST_WITHOUT_WEBKIT=1")

# A DAW whose LD_LIBRARY_PATH puts GLib and GTK of its own first: the web view's helper starts
# without that path, and the host process never loads WebKit itself, so the page still loads.
add_test(NAME host-daw-library-path
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/with-daw-library-path" "${CMAKE_SOURCE_DIR}/scripts/run-gui-test"
        $<TARGET_FILE:RigshotHostTests> --gtest_filter=HostedPlugin.pageLoadsFromTheArchiveAndTalksBothWays)
set_tests_properties(host-daw-library-path PROPERTIES LABELS "sanitize-address")
set_tests_properties(host-daw-library-path PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE}")

# The built plug-in in a real DAW: Ardour 7 from Debian, headless through its Lua session tool on
# its dummy backend. A track "Drums" with the plug-in receives a picture, is saved and closed, and
# is reopened in a new process; the pictures must be in the saved states and the track's folder.
# Not under the sanitizers: Ardour is not built with them.
add_test(NAME daw-ardour
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/run-gui-test" "${CMAKE_CURRENT_SOURCE_DIR}/daw/check-ardour-session")
set_tests_properties(daw-ardour PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "RIGSHOT_VST3=${RIGSHOT_VST3_BUNDLE};RIGSHOT_GUI_TEST_TIMEOUT=540")

# Under AddressSanitizer the host is several times slower, and two GUI tests at once on two cores
# stretched a web view helper's exit past what the tests allow (one of four runs). There the GUI
# tests take turns; the unit program still runs beside them.
if(RIGSHOT_SANITIZE STREQUAL "address")
    set_tests_properties(host host-two-instances host-editor-churn host-teardown host-runtime-libraries
        host-without-webkit host-daw-library-path host-copies host-screens host-screens-192-dpi PROPERTIES RESOURCE_LOCK gui-under-address-sanitizer)
endif()

# A whole session with the built plug-in in our host (photos from a phone, save, reopen, the
# editor open), each figure beside its floor from the same run. `make bench` builds and runs it;
# it is no test, so neither the default build nor ctest builds it.
juce_add_gui_app(rigshot_session_benchmark PRODUCT_NAME "rigshot_session_benchmark" VERSION ${PROJECT_VERSION})
set_target_properties(rigshot_session_benchmark PROPERTIES EXCLUDE_FROM_ALL TRUE)
set(RIGSHOT_SESSION_BENCHMARK_SOURCES
    "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/SessionBenchmark.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/CodecFloor.cpp")
target_sources(rigshot_session_benchmark PRIVATE ${RIGSHOT_SESSION_BENCHMARK_SOURCES}
    "${CMAKE_CURRENT_SOURCE_DIR}/host/HostTestSupport.cpp"
    "${CMAKE_SOURCE_DIR}/source/host/PluginHost.cpp"
    "${CMAKE_SOURCE_DIR}/source/host/HostWindow.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/support/RawHttp.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/support/ScratchHome.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/support/TestPictures.cpp")
rigshot_strict_sources(${RIGSHOT_SESSION_BENCHMARK_SOURCES})
rigshot_vst3_hosting_program(rigshot_session_benchmark 0)
target_link_libraries(rigshot_session_benchmark PRIVATE PkgConfig::LIBJPEG)
