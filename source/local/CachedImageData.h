#pragma once

#include "marks/Mark.h"

#include <juce_core/juce_core.h>

#include <optional>

// What we remember about one local picture besides its pixels.
struct CachedImageData
{
    juce::String insertedAt;
    juce::String type;
    std::optional<juce::String> description;
    int position = 0;
    // The name of the file written for it in the instance folder. Nothing when it is not known
    // (projects saved before names were kept: the file is the one whose name ends with the id);
    // empty when no file was written (saving was off, or the write failed), so that no other
    // file is ever taken for it.
    std::optional<juce::String> fileName;
    // What the user drew on it; nothing when nothing was. Shared by the store's snapshots.
    rigshot::SharedMarks marks;
};
