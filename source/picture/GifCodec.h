#pragma once

#include "picture/PictureHeader.h"

#include <juce_graphics/juce_graphics.h>

// GIF through giflib: the first frame only.
namespace gif
{
    bool startsWithSignature (const unsigned char* data, std::size_t size);
    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size);
    juce::Image decode (const unsigned char* data, std::size_t size, const PictureHeader& header);
} // namespace gif
