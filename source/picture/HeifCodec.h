#pragma once

#include "picture/PictureHeader.h"

#include <juce_graphics/juce_graphics.h>

// HEIC and AVIF through libheif; pictures come out turned as their own transform says.
namespace heif
{
    bool startsWithHeicSignature (const unsigned char* data, std::size_t size);
    bool startsWithAvifSignature (const unsigned char* data, std::size_t size);

    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size);
    juce::Image decode (const unsigned char* data, std::size_t size, const PictureHeader& header);
} // namespace heif
