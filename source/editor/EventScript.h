#pragma once

#include <juce_core/juce_core.h>

// The script that hands a native event to the page's frontend library: the same text the
// framework's own event sending builds, made in one pass. The framework escapes the payload
// with String::replace, which copies the whole text once per match, so a pictures document of
// tens of megabytes took seconds on the message thread for every event.
juce::String makeEventScript (const juce::Identifier& event, const juce::String& payload);
