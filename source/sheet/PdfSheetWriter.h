#pragma once

#include "sheet/SheetContent.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriteResult.h"

#include <atomic>
#include <filesystem>

namespace rigshot
{
    // A sheet as a PDF, through cairo's PDF surface with Pango for the text: real text in any
    // script the machine has fonts for (a character no font has is drawn as its code in a box,
    // and the export goes on), each picture its own JPEG bytes, its marks drawn as vectors over it.
    //
    // Runs on a worker: it reads and writes files and takes seconds for many pictures. The cancel
    // flag is read before each picture; a cancelled or failed export leaves no file behind.
    class PdfSheetWriter
    {
    public:
        static SheetWriteResult write (const SheetContent& content,
                                       SheetLayout::Paper paper,
                                       const std::filesystem::path& path,
                                       std::atomic<bool>& cancel,
                                       const SheetProgress& progress);
    };
} // namespace rigshot
