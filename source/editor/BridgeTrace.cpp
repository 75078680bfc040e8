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

void BridgeTrace::event (const juce::String& name) const
{
    append ("event " + name);
}

void BridgeTrace::append (const juce::String& line) const
{
    if (file == juce::File())
        return;

    juce::FileOutputStream stream (file);

    if (stream.openedOk())
        stream.writeText (line + "\n", false, false, nullptr);
}
