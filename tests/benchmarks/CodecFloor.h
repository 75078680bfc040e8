#pragma once

// libjpeg-turbo on its own, with nothing of ours around it: the floor the benchmarks measure our
// picture handling against.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace codec_floor
{
    // The longest side of a display copy taken into the local library (the setting's default).
    int displayMaxDimension();

    // The scale, in eighths, that a display copy of the JPEG is decoded at by the product's rule:
    // the smallest at which libjpeg's output still covers the display size (8 when nothing
    // smaller does). A 4032 x 3024 photo with a 2268 px display size is decoded at 5/8.
    unsigned displayDecodeEighths (const juce::MemoryBlock& jpeg, int maxDimension);

    // Every pixel of the JPEG, decoded at scaleEighths / 8, as BGR rows (the byte order of
    // JUCE's RGB images), as stored: not turned, not resampled.
    std::vector<unsigned char> decodeWithLibjpeg (const juce::MemoryBlock& jpeg, int& width, int& height, unsigned scaleEighths = 8);

    // Encodes BGR rows at quality 90, as the display copies are written; returns the JPEG's size.
    size_t encodeWithLibjpeg (const std::vector<unsigned char>& pixels, int width, int height);
} // namespace codec_floor
