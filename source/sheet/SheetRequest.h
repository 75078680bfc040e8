#pragma once

#include "sheet/SheetContent.h"
#include "sheet/SheetLayout.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace rigshot
{
    // A sheet to write, as the plug-in hands it to the program that writes it (the writers run in
    // a process of their own, so that cairo, Pango and the GLib under them never load into the
    // DAW). The stream is a line naming the format, the length of a JSON document and the document
    // (paper, form, every text and each picture's size and number of bytes), then every picture's
    // JPEG bytes in order: the pictures are never copied into one buffer on either side.
    struct SheetRequest
    {
        enum class Form
        {
            pdf,
            html
        };

        SheetContent content;
        SheetLayout::Paper paper = SheetLayout::Paper::a4;
        Form form = Form::pdf;

        // Gives the bytes to sink in pieces; false as soon as sink refuses one.
        using Sink = std::function<bool (const void* data, std::size_t size)>;
        static bool write (const SheetContent& content, SheetLayout::Paper paper, Form form, const Sink& sink);

        // Fills exactly size bytes, or returns false (the stream ended or failed).
        using Source = std::function<bool (void* data, std::size_t size)>;
        // Nothing when the stream is not a whole request in this format. The limits hold a
        // session far larger than any studio's, and stop a damaged length from asking for memory
        // it then never fills.
        static std::optional<SheetRequest> read (const Source& source);

        static constexpr std::size_t maxDocumentBytes = 64 * 1024 * 1024;
        static constexpr std::size_t maxPictureBytes = 64 * 1024 * 1024;
        static constexpr std::size_t maxPictures = 100'000;
    };
} // namespace rigshot
