/*
 * Recognises WebP by its RIFF container signature and reads its size with libwebp's WebPGetInfo.
 * It decodes straight into a new RGB image's pixel buffer with WebPDecodeBGRInto, so no alpha
 * channel is kept.
 */
#include "picture/WebpCodec.h"

#include <cstring>

#include <webp/decode.h>

namespace webp
{
    // Bytes 4 to 7 hold the RIFF chunk size and are not checked.
    bool startsWithSignature (const unsigned char* data, std::size_t size)
    {
        return size >= 12 && std::memcmp (data, "RIFF", 4) == 0 && std::memcmp (data + 8, "WEBP", 4) == 0;
    }

    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size)
    {
        int width = 0, height = 0;

        // A zero return from WebPGetInfo means libwebp could not read a size, so no header is
        // given.
        if (WebPGetInfo (data, size, &width, &height) == 0)
            return std::nullopt;

        return PictureHeader{ PictureHeader::Format::webp, (std::uint32_t) width, (std::uint32_t) height };
    }

    juce::Image decode (const unsigned char* data, std::size_t size, const PictureHeader& header)
    {
        juce::Image image (juce::Image::RGB, (int) header.width, (int) header.height, false);
        // libwebp writes lineStride bytes per row, with lineStride times height bytes in all. This
        // matches only when pixels are 3 bytes, so any other stride gives an invalid image.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        // The framework's RGB pixels are stored blue first, one byte a channel.
        if (pixels.pixelStride != 3 || WebPDecodeBGRInto (data, size, pixels.getLinePointer (0), (std::size_t) pixels.lineStride * (std::size_t) pixels.height, pixels.lineStride) == nullptr)
            return {};

        return image;
    }
} // namespace webp
