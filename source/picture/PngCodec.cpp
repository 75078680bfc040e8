#include "picture/PngCodec.h"

#include <cstring>

#include <png.h>

namespace
{
    std::uint32_t bigEndian32 (const unsigned char* p)
    {
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
    }

} // namespace

namespace png
{
    bool startsWithSignature (const unsigned char* data, std::size_t size)
    {
        return size >= 8 && std::memcmp (data, "\x89PNG\r\n\x1a\n", 8) == 0;
    }

    // The size in IHDR, which a valid file has as its first chunk.
    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size)
    {
        if (size < 24 || std::memcmp (data + 12, "IHDR", 4) != 0)
            return std::nullopt;

        return PictureHeader{ PictureHeader::Format::png, bigEndian32 (data + 16), bigEndian32 (data + 20) };
    }

    // The framework's PNG reader, built against the system's libpng, crashes in libpng's warning
    // path on some damaged files. libpng's own simplified reader stops cleanly on any error.
    juce::Image decode (const unsigned char* data, std::size_t size, const PictureHeader&)
    {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&png, data, size) == 0)
            return {};

        if (png.width == 0 || png.height == 0 || (std::uint64_t) png.width * png.height > maxDecodedPixels)
        {
            png_image_free (&png);
            return {};
        }

        // The framework's pixels are stored blue first; with alpha, premultiplied.
        const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        png.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) png.width, (int) png.height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        if (pixels.pixelStride != (hasAlpha ? 4 : 3)
            || png_image_finish_read (&png, nullptr, pixels.getLinePointer (0), (png_int_32) pixels.lineStride, nullptr) == 0)
        {
            png_image_free (&png);
            return {};
        }

        if (hasAlpha)
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();

        return image;
    }
} // namespace png
