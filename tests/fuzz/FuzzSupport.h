#pragma once

#include "core/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

// What every fuzz program shares: a scratch home, the framework running with this thread as its
// message thread, and one processor that lives for the whole run, as in a host that keeps an
// instance while it loads one project after another.
namespace fuzzing
{
    // Call from LLVMFuzzerInitialize. Points HOME and the XDG folders at a fresh scratch folder
    // (or at RIGSHOT_FUZZ_HOME when set), so that the processor never writes to a real home, and
    // sends every cloud request to a closed loopback port.
    void initialise();

    RigshotAudioProcessor& processor();

    // Delivers what the processor and its workers posted to the message thread, so that the
    // queue does not grow from one input to the next. Bounded: a timer may keep posting.
    void dispatchPendingMessages();

    // The capture link's secret of the processor's state, so that inputs reach past the check.
    inline constexpr const char* captureSecret = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

    // Puts the processor back into a fresh local-mode state with no pictures and no projects,
    // so that each input starts from the same place and a crash replays from its input alone.
    void resetProcessor();

    // The folder where the processor keeps the instance's picture files.
    juce::File instanceFolder();

    // A saved state in the processor's own layout.
    juce::MemoryBlock makeSavedState (const juce::ValueTree& tree, const std::string& document, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& pictures);

    // A small valid JPEG, made once.
    const juce::MemoryBlock& smallJpeg();
} // namespace fuzzing
