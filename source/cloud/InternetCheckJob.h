#pragma once

#include <juce_core/juce_core.h>

class RigshotAudioProcessor;

// Probes whether the cloud service answers at all and records it in the status "internet".
class InternetCheckJob : public juce::ThreadPoolJob
{
public:
    InternetCheckJob (juce::WeakReference<RigshotAudioProcessor> processor, const juce::String& name);

    JobStatus runJob() override;

private:
    juce::WeakReference<RigshotAudioProcessor> owner;
};
