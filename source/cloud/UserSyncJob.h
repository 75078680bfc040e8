#pragma once

#include <juce_core/juce_core.h>

class CloudInstance;

// Tests the access token against the service and records who is signed in. The token is the one
// the settings hold when the job runs, never one from when it was queued: a sign-out in between
// would otherwise be undone.
class UserSyncJob : public juce::ThreadPoolJob
{
public:
    UserSyncJob (juce::WeakReference<CloudInstance> processor, const juce::String& name);

    JobStatus runJob() override;

private:
    void checkToken (CloudInstance& processor, const juce::String& token, std::uint64_t tokenChanges);
    void forgetUserIfSignedIn (CloudInstance& processor);

    juce::WeakReference<CloudInstance> owner;
};
