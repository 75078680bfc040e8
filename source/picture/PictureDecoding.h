#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// Decodes JPEG, PNG, GIF, WebP, HEIC or AVIF bytes whole; an invalid image for anything else,
// damaged bytes and pictures whose whole decode is over the bounds included (a 200-megapixel JPEG
// is shown through makeDisplayCopy). HEIF pictures come out turned as their own transform says.
juce::Image decodeImage (const void* data, std::size_t size);

// Decodes bytes and turns the result upright by its EXIF orientation.
juce::Image decodeUpright (const void* data, std::size_t size);

// The picture encoded as JPEG at quality 0.9.
juce::MemoryBlock encodeJpegBytes (const juce::Image& image);

// Picture bytes as a data URL, typed by their own header (JPEG when it cannot be read).
juce::String pictureDataUrl (const void* data, std::size_t size);
