/*
 * Recognises GIF bytes, sizes them for the acceptance check, and decodes the first frame.
 * readHeader walks the blocks without decoding anything. It reports the larger of the logical
 * screen and the first frame's descriptor, or zero sides for an empty frame. decode feeds the
 * bytes to giflib through readGifBytes, which reads from a GifBytes cursor. It stops at the first
 * image and turns that image's palette indices into framework pixels.
 */
#include "picture/GifCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace
{
    // Low byte first: the bytes 0x40 0x01 give 320.
    std::uint32_t littleEndian16 (const unsigned char* p) { return ((std::uint32_t) p[1] << 8) | p[0]; }

    struct GifBytes
    {
        const unsigned char* data;
        std::size_t size, at;
    };

    int readGifBytes (GifFileType* gif, GifByteType* out, int wanted)
    {
        auto& bytes = *static_cast<GifBytes*> (gif->UserData);
        // Clamped to the bytes that are left, so near the end it returns fewer than wanted, and 0
        // once everything is read.
        const auto count = std::min ((std::size_t) std::max (wanted, 0), bytes.size - bytes.at);
        std::memcpy (out, bytes.data + bytes.at, count);
        bytes.at += count;
        return (int) count;
    }
} // namespace

namespace gif
{
    bool startsWithSignature (const unsigned char* data, std::size_t size)
    {
        return size >= 6 && (std::memcmp (data, "GIF87a", 6) == 0 || std::memcmp (data, "GIF89a", 6) == 0);
    }

    // The framework's reader allocates the logical screen's size and then the first image
    // descriptor's, found by the same walk over the blocks that it makes: the larger counts.
    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size)
    {
        // The signature, screen size and flags take the first 13 bytes.
        if (size < 13)
            return std::nullopt;

        PictureHeader header{ PictureHeader::Format::gif, littleEndian16 (data + 6), littleEndian16 (data + 8) };
        std::size_t p = 13;

        // When the flag's top bit is set, a global colour table of 2^(n+1) three-byte entries
        // follows: n = 7 skips 768 bytes.
        if ((data[10] & 0x80) != 0)
            p += 3u * (2u << (data[10] & 7));

        // Sub-blocks are length-prefixed and end at a zero length; gives false if the data runs
        // out first.
        const auto skipSubBlocks = [&]
        {
            while (p < size)
            {
                const auto length = data[p++];

                if (length == 0)
                    return true;

                p += length;
            }

            return false;
        };

        while (p < size)
        {
            const auto introducer = data[p++];

            if (introducer == ';')
                break;

            if (introducer == '!')
            {
                if (p >= size)
                    break;

                ++p; // the extension's label

                if (! skipSubBlocks())
                    break;

                continue;
            }

            // Any other byte is stepped over one at a time.
            if (introducer != ',')
                continue;

            // Left, top, width and height take eight bytes after the introducer, with the width at
            // offset 4.
            if (p + 9 > size)
                break;

            const auto width = littleEndian16 (data + p + 4), height = littleEndian16 (data + p + 6);

            // A frame with no pixels is refused like an oversized one: neither can be shown.
            if (width == 0 || height == 0)
                return PictureHeader{ PictureHeader::Format::gif, 0, 0 };

            // Compares areas: a 10x10 screen (100) and a 20x20 frame (400) give 20x20.
            if ((std::uint64_t) width * height > (std::uint64_t) header.width * header.height)
                header.width = width, header.height = height;

            // Only the first frame is considered.
            break;
        }

        return header;
    }

    // The first frame, as the framework's reader showed it, read with giflib: the framework's
    // reader trusts the code size and the tables in the file and corrupts memory on damaged ones.
    // Only the first frame is read, so no later frame can ask for more memory.
    juce::Image decode (const unsigned char* data, std::size_t size, const PictureHeader&)
    {
        GifBytes bytes{ data, size, 0 };
        int error = 0;
        auto* gif = DGifOpen (&bytes, readGifBytes, &error);

        if (gif == nullptr)
            return {};

        juce::Image image;
        int transparent = -1;
        GifRecordType record = UNDEFINED_RECORD_TYPE;

        // The loop stops once a frame is decoded, so later frames are never read.
        while (! image.isValid() && DGifGetRecordType (gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE)
        {
            if (record == EXTENSION_RECORD_TYPE)
            {
                int code = 0;
                GifByteType* extension = nullptr;

                if (DGifGetExtension (gif, &code, &extension) != GIF_OK)
                    break;

                if (code == GRAPHICS_EXT_FUNC_CODE && extension != nullptr)
                {
                    GraphicsControlBlock control{};

                    // A graphics control extension before the frame supplies its transparent
                    // index; a negative index is treated as none.
                    if (DGifExtensionToGCB (extension[0], extension + 1, &control) == GIF_OK)
                        transparent = control.TransparentColor;
                }

                // The remaining sub-blocks are drained so that the next record type is read from
                // the right place.
                while (extension != nullptr)
                    if (DGifGetExtensionNext (gif, &extension) != GIF_OK)
                        break;

                continue;
            }

            if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc (gif) != GIF_OK)
                break;

            const auto& frame = gif->Image;
            // A local colour table is preferred over the global one; with neither, the frame is
            // not drawn.
            const auto* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;

            // The pixel count is capped before the index buffer is allocated.
            if (colours == nullptr || frame.Width <= 0 || frame.Height <= 0 || (std::uint64_t) frame.Width * (std::uint64_t) frame.Height > maxDecodedPixels)
                break;

            std::vector<GifPixelType> indices ((std::size_t) frame.Width * (std::size_t) frame.Height);

            // Interlaced frames come in four passes of rows.
            const int starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
            bool complete = true;

            // Interlaced rows arrive as 0, 8, 16..., then 4, 12..., then 2, 6..., then the odd
            // rows; each row is stored at its own y.
            for (int pass = 0; pass < (frame.Interlace ? 4 : 1) && complete; ++pass)
                for (int y = frame.Interlace ? starts[pass] : 0; y < frame.Height && complete; y += frame.Interlace ? steps[pass] : 1)
                    complete = DGifGetLine (gif, indices.data() + (std::size_t) y * (std::size_t) frame.Width, frame.Width) == GIF_OK;

            // A short or damaged frame leaves the image invalid and ends the loop.
            if (! complete)
                break;

            const bool hasAlpha = transparent >= 0;
            // The image is cleared, so any pixel skipped below stays zero: transparent in ARGB,
            // black in RGB.
            image = juce::Image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, frame.Width, frame.Height, true);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < frame.Height; ++y)
            {
                for (int x = 0; x < frame.Width; ++x)
                {
                    const int index = indices[(std::size_t) y * (std::size_t) frame.Width + (std::size_t) x];

                    // An index beyond the table is skipped, like the transparent one.
                    if (index == transparent || index >= colours->ColorCount)
                        continue;

                    const auto& colour = colours->Colors[index];
                    auto* out = pixels.getPixelPointer (x, y);
                    // Written blue, green, red to match the framework's pixel byte order.
                    out[0] = colour.Blue, out[1] = colour.Green, out[2] = colour.Red;

                    if (hasAlpha)
                        out[3] = 0xff;
                }
            }
        }

        // Reached on every path after a successful open, so the handle is closed whether or not a
        // frame was read.
        DGifCloseFile (gif, &error);
        return image;
    }
} // namespace gif
