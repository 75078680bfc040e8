#pragma once

#include "host/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace host_testing
{
    // Polls the condition until it holds or the time is up; true when it held.
    bool waitUntil (std::function<bool()> condition, std::chrono::milliseconds timeout);

    // The plug-in's bridge trace (RIGSHOT_BRIDGE_TRACE): one line per page call, event and
    // initial entry, with payload sizes only.
    juce::File traceFile();
    juce::StringArray traceLines();

    // The size of the last traced line that starts with the prefix, or -1.
    long long lastTracedSize (const juce::String& prefix);

    // The size of the largest traced line that starts with the prefix, or -1.
    long long largestTracedSize (const juce::String& prefix);

    // How many traced lines start with the prefix.
    int tracedCount (const juce::String& prefix);

    // JUCE's VST3 hosting shares one run loop between all hosted instances, and deleting an
    // instance whose editor has been open can free parts of it that are still being dispatched
    // (seen as crashes inside the hosting code, not the plug-in). The tests therefore never
    // delete a hosted instance: they are parked, and the program ends without tearing them
    // down once the results are written.
    void park (PluginHost& pluginHost);

    // The ports in 9000–9059 where a receiver of ours listens (it answers other paths with
    // exactly a bare 404).
    std::vector<unsigned short> receiverPorts();

    // The port of a receiver that appeared since `before` was scanned (the last one found when
    // several did), or 0 when none did within 20 s.
    unsigned short newReceiverPort (const std::vector<unsigned short>& before,
                                    const std::function<std::vector<unsigned short>()>& scan = receiverPorts);

    // Whether the page of an editor just opened made its first calls in time (the bridge trace
    // shows "call sendParameters").
    bool pageAnswered (std::chrono::seconds timeout = std::chrono::seconds (30));

    // Posts a picture as the phone app does; returns the raw reply.
    juce::String postPicture (unsigned short port, const juce::String& id, const juce::MemoryBlock& jpeg, const juce::String& description);

    // The folder that holds the instance folders.
    juce::File saveRoot();

    // The plug-in's own state bytes inside a state saved through JUCE's VST3 hosting, which
    // wraps them in XML as Base64; and whether they hold a text (ids and folder names are
    // stored as UTF-8).
    juce::MemoryBlock pluginStateBytes (const juce::MemoryBlock& hostState);
    bool stateHolds (const juce::MemoryBlock& hostState, const juce::String& text);

    // The pictures of the plug-in's own state bytes (as pluginStateBytes gives them), read as
    // the layout lays them out: id to the size of the display copy the state carries.
    std::map<juce::String, long long> savedPictureSizes (const juce::MemoryBlock& pluginBytes);

    // The host's state with the plug-in's own bytes replaced, as if the plug-in had saved them.
    juce::MemoryBlock withPluginStateBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginBytes);

    // A capture of the whole Xvfb screen, kept in RIGSHOT_TEST_ARTIFACTS.
    void screenshot (const juce::String& name);
} // namespace host_testing
