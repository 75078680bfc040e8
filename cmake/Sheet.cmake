# The recall sheet's writers (source/sheet): no JUCE, cairo's PDF surface and Pango for the PDF.
# The plug-in must not link them: cairo and Pango bring GLib into the host's process, and a DAW
# shipped with GLib of its own on its library path then cannot load the plug-in at all (the
# host-daw-library-path test). They run in a program of their own in the bundle, beside the
# plug-in's library, which hands it the sheet (sheet/SheetRequest) and waits for it.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo-pdf)

set(RIGSHOT_SHEET_SOURCES
    source/sheet/CairoHandles.cpp
    source/sheet/HtmlSheetWriter.cpp
    source/sheet/MarkShape.cpp
    source/sheet/PdfMarkPainter.cpp
    source/sheet/PdfSheetWriter.cpp
    source/sheet/SheetFile.cpp
    source/sheet/SheetJpeg.cpp
    source/sheet/SheetLayout.cpp
    source/sheet/SheetRequest.cpp
    source/sheet/SheetText.cpp)
list(TRANSFORM RIGSHOT_SHEET_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")

add_library(rigshot_sheet STATIC ${RIGSHOT_SHEET_SOURCES} "${CMAKE_SOURCE_DIR}/source/marks/MarksDocument.cpp"
    "${CMAKE_SOURCE_DIR}/source/utils/NestingDepth.cpp")
rigshot_strict_sources(${RIGSHOT_SHEET_SOURCES})
target_include_directories(rigshot_sheet PUBLIC "${CMAKE_SOURCE_DIR}/source")
target_link_libraries(rigshot_sheet PUBLIC PkgConfig::PANGOCAIRO nlohmann_json::nlohmann_json)
set_target_properties(rigshot_sheet PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(RIGSHOT_SHEET_WRITER_NAME rigshot-sheet-writer)
add_executable(rigshot_sheet_writer "${CMAKE_SOURCE_DIR}/source/sheet/SheetWriterProgram.cpp")
rigshot_strict_sources("${CMAKE_SOURCE_DIR}/source/sheet/SheetWriterProgram.cpp")
target_link_libraries(rigshot_sheet_writer PRIVATE rigshot_sheet)
set_target_properties(rigshot_sheet_writer PROPERTIES
    OUTPUT_NAME ${RIGSHOT_SHEET_WRITER_NAME}
    RUNTIME_OUTPUT_DIRECTORY "${RIGSHOT_VST3_BUNDLE}/Contents/x86_64-linux")
add_dependencies(Rigshot_VST3 rigshot_sheet_writer)
target_compile_definitions(Rigshot PRIVATE RIGSHOT_SHEET_WRITER_NAME="${RIGSHOT_SHEET_WRITER_NAME}")
