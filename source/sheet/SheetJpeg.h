#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rigshot
{
    // A JPEG as the sheet may carry it: its picture data unchanged, without the segments that can
    // say where, when or with what it was taken (EXIF and XMP, maker notes, comments). Kept: the
    // JFIF header, the colour profile and Adobe's colour transform, which say how to show the
    // pixels and nothing about the photo.
    struct SheetJpeg
    {
        // Nothing when the bytes are not a whole JPEG, or its frame is one that not every PDF
        // reader or browser shows alike (arithmetic coding, four colour channels).
        static std::optional<std::vector<std::uint8_t>> withoutMetadata (const std::uint8_t* data, std::size_t size);
    };
} // namespace rigshot
