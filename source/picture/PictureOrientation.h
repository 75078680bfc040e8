#pragma once

#include <juce_graphics/juce_graphics.h>

// A new picture turned upright for the given EXIF orientation code.
juce::Image applyExifOrientation (const juce::Image& image, int orientation);
