#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What we remember about one local picture besides its pixels.
struct CachedImageData
{
    juce::String insertedAt;
    juce::String type;
    std::optional<juce::String> description;
    int position = 0;
    // The name of the file written for it in the instance folder; empty for pictures saved
    // before names were kept, and when nothing was written.
    juce::String fileName;
};
