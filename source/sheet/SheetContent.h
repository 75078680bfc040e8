#pragma once

#include "marks/Mark.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rigshot
{
    // One picture as the sheet shows it. The caller prepares everything: the bytes are a copy
    // re-encoded upright as JPEG with no metadata (never the original file, which may carry the
    // place it was taken), and the texts are already formatted for the reader.
    struct SheetPicture
    {
        // The number the page shows beside it, from 1.
        int number = 1;
        std::optional<std::string> description;
        // When it was taken or received.
        std::string time;
        // The upright pixels' size, which is also the JPEG's.
        int width = 0, height = 0;
        std::vector<std::uint8_t> jpeg;
        // Drawn over it, in its own 0-1 coordinates.
        Marks marks;
    };

    struct SheetTrack
    {
        enum class Mode
        {
            local,
            cloud
        };

        std::string name;
        // As the host reports it, 0xAARRGGBB; nothing when the host gives the track none.
        std::optional<std::uint32_t> colour;
        Mode mode = Mode::local;
        std::vector<SheetPicture> pictures;
    };

    // What a sheet holds: the session's tracks in their order, each with its pictures in order.
    struct SheetContent
    {
        // The day of the export, formatted.
        std::string date;
        std::vector<SheetTrack> tracks;

        std::size_t pictureCount() const
        {
            std::size_t count = 0;

            for (const auto& track : tracks)
                count += track.pictures.size();

            return count;
        }
    };
} // namespace rigshot
