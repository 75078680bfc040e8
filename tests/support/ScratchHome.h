#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
    // Points HOME and the XDG folders into the given folder (created as needed), so that no
    // test or fuzz run reads or writes the real user's settings, documents or caches, and
    // points the cloud address at a closed loopback port unless a test has chosen one.
    void useScratchHome (const juce::File& home);
} // namespace testing_support
