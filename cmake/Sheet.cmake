# The recall sheet's writers (source/sheet): no JUCE, cairo's PDF surface and Pango for the PDF.
# A library of their own, so that their test program builds without the plug-in. The plug-in must
# not link it: cairo and Pango bring GLib into the host's process, and a DAW shipped with GLib of
# its own on its library path then cannot load the plug-in at all (the host-daw-library-path test).
# The export must run them in a program of its own, as the web view runs WebKit in its helper.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo-pdf)

set(RIGSHOT_SHEET_SOURCES
    source/sheet/HtmlSheetWriter.cpp
    source/sheet/MarkShape.cpp
    source/sheet/PdfSheetWriter.cpp
    source/sheet/SheetFile.cpp
    source/sheet/SheetLayout.cpp
    source/sheet/SheetText.cpp)
list(TRANSFORM RIGSHOT_SHEET_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")

add_library(rigshot_sheet STATIC ${RIGSHOT_SHEET_SOURCES})
rigshot_strict_sources(${RIGSHOT_SHEET_SOURCES})
target_include_directories(rigshot_sheet PUBLIC "${CMAKE_SOURCE_DIR}/source")
target_link_libraries(rigshot_sheet PUBLIC PkgConfig::PANGOCAIRO)
set_target_properties(rigshot_sheet PROPERTIES POSITION_INDEPENDENT_CODE ON)
