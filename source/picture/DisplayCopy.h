#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// A copy shrunk so that its longer side is at most maxDimension; never enlarges.
juce::Image resizeToMax (const juce::Image& image, const int& maxDimension);

// The display copy of a picture's bytes: upright, and shrunk as resizeToMax would shrink it (not at
// all for a limit below one pixel). JPEG is decoded at the smallest scale that still covers that
// size, so a phone photo costs a fraction of a full decode; when that scale would make more than
// maxDecodedPixels, at the largest scale that does not, and the copy is that size. Invalid for
// bytes readAcceptablePictureHeader refuses or that do not decode.
juce::Image makeDisplayCopy (const void* data, std::size_t size, int maxDimension);
