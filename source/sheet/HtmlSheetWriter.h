#pragma once

#include "sheet/SheetContent.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriteResult.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace rigshot
{
    // A sheet as one HTML file that needs nothing else: pictures as data: addresses of their JPEG
    // bytes, marks as inline SVG over them, the styles in the file (with a print stylesheet: the
    // paper's size, each track from a new page), no scripts and nothing fetched from anywhere.
    // Every text from the session is escaped.
    //
    // Runs on a worker; the cancel flag is read before each picture, and a cancelled or failed
    // export leaves no file behind.
    class HtmlSheetWriter
    {
    public:
        static SheetWriteResult write (const SheetContent& content,
                                       SheetLayout::Paper paper,
                                       const std::filesystem::path& path,
                                       std::atomic<bool>& cancel,
                                       const SheetProgress& progress);

        // Text made safe for an element's content or a quoted attribute.
        static std::string escaped (const std::string& text);
    };
} // namespace rigshot
