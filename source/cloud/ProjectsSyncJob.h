#pragma once

#include <juce_core/juce_core.h>

class CloudInstance;

// Fetches the user's projects tree and hands it to the processor, fetching the selected
// project on its own when the list leaves it out.
class ProjectsSyncJob : public juce::ThreadPoolJob
{
public:
    ProjectsSyncJob (juce::WeakReference<CloudInstance> processor, const juce::String& name);

    JobStatus runJob() override;

private:
    void sync (CloudInstance& processor);

    juce::WeakReference<CloudInstance> owner;
};
