#pragma once

#include <juce_core/juce_core.h>

class RigshotAudioProcessor;

// Tests the access token against the service and records who is signed in.
class UserSyncJob : public juce::ThreadPoolJob
{
public:
    UserSyncJob (juce::WeakReference<RigshotAudioProcessor> processor, const juce::String& name, const juce::String& token);

    JobStatus runJob() override;

private:
    void checkToken (RigshotAudioProcessor& processor);
    void forgetUserIfSignedIn (RigshotAudioProcessor& processor);

    juce::WeakReference<RigshotAudioProcessor> owner;
    const juce::String token;
};
