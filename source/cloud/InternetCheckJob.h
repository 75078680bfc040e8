#pragma once

#include <juce_core/juce_core.h>

class CloudInstance;

// Probes whether the cloud service answers at all and records it in the status "internet".
class InternetCheckJob : public juce::ThreadPoolJob
{
public:
    InternetCheckJob (juce::WeakReference<CloudInstance> processor, const juce::String& name);

    JobStatus runJob() override;

private:
    juce::WeakReference<CloudInstance> owner;
};
