#pragma once

#include <juce_core/juce_core.h>

class RigshotAudioProcessor;

// Tests the access token against the service and records who is signed in. The token is the one
// the settings hold when the job runs, never one from when it was queued: a sign-out in between
// would otherwise be undone.
class UserSyncJob : public juce::ThreadPoolJob
{
public:
    UserSyncJob (juce::WeakReference<RigshotAudioProcessor> processor, const juce::String& name);

    JobStatus runJob() override;

private:
    void checkToken (RigshotAudioProcessor& processor, const juce::String& token, std::uint64_t tokenChanges);
    void forgetUserIfSignedIn (RigshotAudioProcessor& processor);

    juce::WeakReference<RigshotAudioProcessor> owner;
};
