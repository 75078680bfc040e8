#pragma once

#include "picture/PictureHeader.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// EXIF orientation (1..8) of JPEG bytes; 1 whenever it cannot be read.
int readJpegOrientation (const unsigned char* data, std::size_t size);

// JPEG through the system's libjpeg-turbo: what a file's markers say, decoding at a reduced scale
// within bounds of memory and work, and encoding.
namespace jpeg
{
    // libjpeg-turbo refuses longer sides.
    constexpr std::uint32_t maxSide = 65500;

    // A file whose scans each carry part of the picture (progressive, or one colour per scan) is
    // decoded scan by scan into a buffer of every coefficient of the whole picture, two bytes
    // each, however small the picture comes out. At most as many as a 100-megapixel colour
    // picture has, which holds a 200-megapixel phone photo's with its colours at half resolution.
    constexpr std::uint64_t maxHeldCoefficients = 300ull * 1000 * 1000;

    // Each scan passes over every held coefficient again, so scans are counted against the
    // work: a picture gets as many as 16 passes over the largest buffer allowed (a 200-megapixel
    // photo 16 scans, where libjpeg's own progression writes 10; tens of thousands of scans over a
    // large frame took many minutes), and a small one no more than maxScans.
    constexpr std::uint64_t maxCoefficientVisits = 16 * maxHeldCoefficients;
    constexpr int maxScans = 1000;

    int scanLimit (std::uint64_t heldCoefficients);

    // What the markers before the first scan say.
    struct Frame
    {
        std::uint32_t width = 0, height = 0;
        // The coefficients the decoder holds for the whole picture, 0 for a file decoded in one pass.
        std::uint64_t heldCoefficients = 0;
    };

    // The first frame's size (the one libjpeg decodes); nothing when the bytes end before it.
    std::optional<Frame> readFrame (const unsigned char* data, std::size_t size);

    // A side at scaleEighths / 8, rounded up as libjpeg-turbo rounds it.
    std::uint32_t scaledSide (std::uint32_t side, unsigned scaleEighths);

    // RGB pixels at scaleEighths / 8 (libjpeg-turbo scales in its IDCT, at a fraction of a full
    // decode's cost). Invalid for damaged bytes, more than three colour channels, more than
    // maxPixels out, more held coefficients than maxHeldCoefficients or more scans than scanLimit.
    juce::Image decode (const unsigned char* data, std::size_t size, unsigned scaleEighths, std::uint64_t maxPixels);

    // Encodes an opaque (RGB) picture; false for any other.
    bool encodeOpaque (const juce::Image& image, int quality, juce::MemoryOutputStream& out);

    // The row in the table of formats.
    bool startsWithSignature (const unsigned char* data, std::size_t size);
    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size);
    juce::Image decodeWhole (const unsigned char* data, std::size_t size, const PictureHeader& header);
} // namespace jpeg
