/*
 * Builds the sheet's wording as plain strings from its content. Every count passes through
 * counted, so the summary and the track details choose singular or plural the same way.
 */
#include "sheet/SheetText.h"

#include <cstdio>

namespace rigshot
{
    std::string SheetText::title()
    {
        return "Recall sheet";
    }

    std::string SheetText::counted (std::size_t count, const char* one, const char* many)
    {
        // Only a count of exactly one takes the singular: 1 gives "1 track", while 0 and 2 give "0
        // tracks" and "2 tracks".
        return std::to_string (count) + " " + (count == 1 ? one : many);
    }

    std::string SheetText::summary (const SheetContent& content)
    {
        return counted (content.tracks.size(), "track", "tracks") + ", " + counted (content.pictureCount(), "picture", "pictures");
    }

    std::string SheetText::mode (SheetTrack::Mode mode)
    {
        return mode == SheetTrack::Mode::cloud ? "Cloud" : "Local";
    }

    std::string SheetText::trackDetails (const SheetTrack& track)
    {
        return mode (track.mode) + ", " + counted (track.pictures.size(), "picture", "pictures");
    }

    std::string SheetText::noPictures()
    {
        return "No pictures";
    }

    std::string SheetText::captionHeading (const SheetPicture& picture)
    {
        auto heading = "Picture " + std::to_string (picture.number);
        // With no time the heading stops at the number, for example "Picture 3", and carries no
        // separator.
        return picture.time.empty() ? heading : heading + " \xc2\xb7 " + picture.time;
    }

    std::string SheetText::colourCode (std::uint32_t argb)
    {
        char code[8];
        // The mask drops the alpha byte, so 0x80112233 gives "#112233". Eight bytes hold the '#',
        // six hex digits and the terminator.
        std::snprintf (code, sizeof (code), "#%06x", (unsigned) (argb & 0xffffffu));
        return code;
    }
} // namespace rigshot
