#pragma once

#include "core/PluginProcessor.h"
#include "local/LocalPictureStore.h"

#include <map>

namespace testing_support
{
    // What an instance holds, as the page and the viewer get it: each copy decoded (the
    // full-resolution one turned upright, as the viewer shows it) and as the data URL the page
    // receives.
    struct HeldPictures
    {
        std::map<juce::String, juce::Image> displayImages, fullImages;
        std::map<juce::String, juce::String> displayUrls, fullUrls;
        LocalPictureStore::Records records;
    };

    HeldPictures heldPictures (const RigshotAudioProcessor& processor);

    // Puts a picture into an instance as a download would (no record): its display copy and, when
    // given, its full-resolution copy, both encoded as JPEG.
    void holdPicture (RigshotAudioProcessor& processor, const juce::String& id, const juce::Image& display, const juce::Image& full = {});
} // namespace testing_support
