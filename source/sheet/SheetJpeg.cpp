#include "sheet/SheetJpeg.h"

namespace rigshot
{
    namespace
    {
        constexpr std::uint8_t startOfScan = 0xDA, endOfImage = 0xD9, comment = 0xFE;
        constexpr std::uint8_t jfif = 0xE0, colourProfile = 0xE2, adobe = 0xEE;

        bool kept (std::uint8_t marker)
        {
            const auto application = marker >= 0xE0 && marker <= 0xEF;
            return (! application || marker == jfif || marker == colourProfile || marker == adobe) && marker != comment;
        }

        // Baseline, extended and progressive Huffman frames of grey or colour pixels: what every
        // PDF reader and browser shows. Arithmetic coding and four channels (CMYK, whose Adobe
        // inversion PDF readers take differently) are encoded anew instead.
        bool plainFrame (std::uint8_t marker, const std::uint8_t* segment, std::size_t length)
        {
            if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
                return true;

            const auto components = length >= 8 ? segment[9] : 0;
            return marker <= 0xC2 && (components == 1 || components == 3);
        }

        // Within a scan's data, 0xFF is followed by 0 (a stuffed byte) or a restart marker.
        bool partOfScan (std::uint8_t next)
        {
            return next == 0x00 || (next >= 0xD0 && next <= 0xD7);
        }
    } // namespace

    std::optional<std::vector<std::uint8_t>> SheetJpeg::withoutMetadata (const std::uint8_t* data, std::size_t size)
    {
        if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
            return std::nullopt;

        std::vector<std::uint8_t> out (data, data + 2);
        out.reserve (size);
        std::size_t at = 2;
        auto inScan = false;

        while (at < size)
        {
            if (inScan)
            {
                // The scan's data runs to the next marker that is not part of it.
                const auto start = at;

                while (at + 1 < size && ! (data[at] == 0xFF && ! partOfScan (data[at + 1]) && data[at + 1] != 0xFF))
                    ++at;

                out.insert (out.end(), data + start, data + at);
                inScan = false;
                continue;
            }

            if (at + 2 > size || data[at] != 0xFF)
                return std::nullopt;

            const auto marker = data[at + 1];

            // Fill bytes before a marker.
            if (marker == 0xFF)
            {
                ++at;
                continue;
            }

            // Whatever a file carries after its end (a phone's appended video, a thumbnail) stays out.
            if (marker == endOfImage)
            {
                out.insert (out.end(), data + at, data + at + 2);
                return out;
            }

            if (at + 4 > size)
                return std::nullopt;

            const auto length = (std::size_t) ((data[at + 2] << 8) | data[at + 3]);

            if (length < 2 || at + 2 + length > size)
                return std::nullopt;

            if (! plainFrame (marker, data + at, length))
                return std::nullopt;

            if (kept (marker))
                out.insert (out.end(), data + at, data + at + 2 + length);

            at += 2 + length;
            inScan = marker == startOfScan;
        }

        return std::nullopt;
    }
} // namespace rigshot
