#pragma once

#include "sheet/SheetContent.h"

#include <cstdint>
#include <string>

namespace rigshot
{
    // The words of a sheet, the same in its PDF and its HTML.
    class SheetText
    {
    public:
        static std::string title();
        // "3 tracks, 12 pictures".
        static std::string summary (const SheetContent& content);
        static std::string mode (SheetTrack::Mode mode);
        // A track's line on the first page and its heading's second part: "Local, 2 pictures".
        static std::string trackDetails (const SheetTrack& track);
        static std::string noPictures();
        // The caption's first line: "Picture 3 · 14 Dec 2026 18:02".
        static std::string captionHeading (const SheetPicture& picture);
        // "#rrggbb" of a host's 0xAARRGGBB colour.
        static std::string colourCode (std::uint32_t argb);

    private:
        static std::string counted (std::size_t count, const char* one, const char* many);
    };
} // namespace rigshot
