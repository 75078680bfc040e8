/*
 * Turns a picture by its EXIF orientation code. The result is filled by asking SourceMapping, for
 * each result pixel, which source pixel it comes from. For codes 5 to 8 the result has its sides
 * swapped. Pixels of 1, 3 or 4 bytes are copied as raw bytes in 64-pixel tiles. Any other pixel
 * size goes through colour reads and writes one pixel at a time.
 */
#include "picture/PictureOrientation.h"

#include <cstring>

namespace
{
    // Where the result pixel (x, y) comes from, for one orientation code.
    struct SourceMapping
    {
        // The width and height are the source picture's, so for codes 5 to 8 the result's x runs
        // over the source's height.
        int code, width, height;

        // For a 4 x 3 source with code 6, the result is 3 x 4, and result (0, 0) maps to source {
        // 0, 3 - 1 - 0 } = (0, 2). The source's bottom-left pixel becomes the top-left, which is a
        // clockwise quarter turn.
        juce::Point<int> operator() (int x, int y) const noexcept
        {
            switch (code)
            {
                case 2:
                    return { width - 1 - x, y };
                case 3:
                    return { width - 1 - x, height - 1 - y };
                case 4:
                    return { x, height - 1 - y };
                case 5:
                    return { y, x };
                case 6:
                    return { y, height - 1 - x };
                case 7:
                    return { width - 1 - y, height - 1 - x };
                case 8:
                    return { width - 1 - y, x };
                // Code 1 and any unknown code keep pixels in place; applyExifOrientation never
                // calls this with them.
                default:
                    return { x, y };
            }
        }
    };

    // A fixed PixelBytes lets each memcpy copy a known small size.
    template <int PixelBytes>
    void copyPixels (const juce::Image::BitmapData& source, juce::Image::BitmapData& result, SourceMapping mapping)
    {
        // Walk the result in tiles so that the column-wise reads of a quarter turn stay in cache.
        constexpr int tile = 64;

        for (int ty = 0; ty < result.height; ty += tile)
        {
            const auto yEnd = juce::jmin (ty + tile, result.height);

            for (int tx = 0; tx < result.width; tx += tile)
            {
                const auto xEnd = juce::jmin (tx + tile, result.width);

                for (int y = ty; y < yEnd; ++y)
                {
                    // The output pointer starts at the tile's left edge and steps one pixelStride
                    // per x, so only the source side needs a lookup per pixel.
                    auto* out = result.getPixelPointer (tx, y);

                    for (int x = tx; x < xEnd; ++x, out += result.pixelStride)
                    {
                        const auto from = mapping (x, y);
                        std::memcpy (out, source.getPixelPointer (from.x, from.y), PixelBytes);
                    }
                }
            }
        }
    }
} // namespace

juce::Image applyExifOrientation (const juce::Image& image, int orientation)
{
    // Codes outside 2 to 8 and invalid images get the given image back, with no new picture made.
    if (orientation < 2 || orientation > 8 || ! image.isValid())
        return image;

    const auto width = image.getWidth(), height = image.getHeight();
    const bool swapSides = orientation >= 5;
    // The result is not cleared because every one of its pixels is written by the copy below.
    juce::Image result (image.getFormat(), swapSides ? height : width, swapSides ? width : height, false);

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (result, juce::Image::BitmapData::writeOnly);
    const SourceMapping mapping{ orientation, width, height };

    // Pixels are copied as stored, so colour and alpha come over exactly.
    switch (source.pixelStride)
    {
        case 1:
            copyPixels<1> (source, target, mapping);
            break;
        case 3:
            copyPixels<3> (source, target, mapping);
            break;
        case 4:
            copyPixels<4> (source, target, mapping);
            break;
        // Strides other than 1, 3 or 4 are converted through colours, which is slower and not byte
        // for byte.
        default:
            for (int y = 0; y < target.height; ++y)
                for (int x = 0; x < target.width; ++x)
                {
                    const auto from = mapping (x, y);
                    target.setPixelColour (x, y, source.getPixelColour (from.x, from.y));
                }
            break;
    }

    return result;
}
