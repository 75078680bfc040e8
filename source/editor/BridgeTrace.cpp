#include "editor/BridgeTrace.h"

BridgeTrace::BridgeTrace()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_BRIDGE_TRACE", {});

    if (juce::File::isAbsolutePath (path))
        file = juce::File (path);
}

void BridgeTrace::call (const juce::String& name) const
{
    append ("call " + name);
}

void BridgeTrace::event (const juce::String& name, size_t payloadBytes) const
{
    append ("event " + name + " " + juce::String ((juce::uint64) payloadBytes));
}

void BridgeTrace::initialData (const juce::String& key, size_t payloadBytes) const
{
    append ("init " + key + " " + juce::String ((juce::uint64) payloadBytes));
}

void BridgeTrace::append (const juce::String& line) const
{
    if (file == juce::File())
        return;

    juce::FileOutputStream stream (file);

    if (stream.openedOk())
        stream.writeText (line + "\n", false, false, nullptr);
}

void BridgeTrace::notice (const juce::String& name) const
{
    append ("notice " + name);
}
