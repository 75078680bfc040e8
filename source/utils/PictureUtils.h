#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// EXIF orientation (1..8) of JPEG bytes; 1 whenever it cannot be read.
int readJpegOrientation (const unsigned char* data, std::size_t size);

// A new picture turned upright for the given EXIF orientation code.
juce::Image applyExifOrientation (const juce::Image& image, int orientation);

// A copy shrunk so that its longer side is at most maxDimension; never enlarges.
juce::Image resizeToMax (const juce::Image& image, const int& maxDimension);

// "data:image/jpeg;base64," + the picture encoded as JPEG at quality 0.9.
juce::String encodeJpegDataUrl (const juce::Image& image);

// Decodes JPEG, PNG or GIF bytes; an invalid image for anything else, damaged bytes included.
juce::Image decodeImage (const void* data, std::size_t size);

// Decodes bytes and turns the result upright by its EXIF orientation.
juce::Image decodeUpright (const void* data, std::size_t size);
