#pragma once

// libjpeg-turbo on its own, with nothing of ours around it: the floor the benchmarks measure our
// picture handling against.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace codec_floor
{
    // Every pixel of the JPEG as BGR rows (the byte order of JUCE's RGB images), as stored:
    // not turned, not scaled.
    std::vector<unsigned char> decodeWithLibjpeg (const juce::MemoryBlock& jpeg, int& width, int& height);

    // Encodes BGR rows at quality 90, as the display copies are written; returns the JPEG's size.
    size_t encodeWithLibjpeg (const std::vector<unsigned char>& pixels, int width, int height);
} // namespace codec_floor
