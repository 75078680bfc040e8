#pragma once

#include <juce_core/juce_core.h>

class RigshotAudioProcessor;

// Tests the access token against the service and records who is signed in.
class UserSyncJob : public juce::ThreadPoolJob
{
public:
    UserSyncJob (RigshotAudioProcessor& processor, const juce::String& name, const juce::String& token);

    JobStatus runJob() override;

private:
    void checkToken();
    void forgetUserIfSignedIn();

    RigshotAudioProcessor& processor;
    const juce::String token;
};
