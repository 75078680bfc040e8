#pragma once

#include <juce_core/juce_core.h>

// Diagnostics for people and test hosts: when RIGSHOT_BRIDGE_TRACE names a file, every call
// the page makes and every event sent to it is appended there by name, events with their
// size in bytes. Payloads are never written, since they can hold the user's token.
class BridgeTrace
{
public:
    BridgeTrace();

    void call (const juce::String& name) const;
    void event (const juce::String& name, size_t payloadBytes) const;
    void initialData (const juce::String& key, size_t payloadBytes) const;
    void notice (const juce::String& name) const;

private:
    void append (const juce::String& line) const;

    juce::File file;
};
