#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

class CloudInstance;

// Fetches a picture announced on the live channel and stores it as a local picture.
// The download runs without the processor; it is looked up again only to store the result.
class LiveChannelDownloadJob : public juce::ThreadPoolJob
{
public:
    LiveChannelDownloadJob (juce::WeakReference<CloudInstance> processor,
                            juce::String id,
                            juce::String url,
                            juce::String token,
                            nlohmann::json announcement);

    JobStatus runJob() override;

    // Whether the address belongs to the cloud service, the only place the token may go.
    static bool isCloudOrigin (const juce::String& url);

private:
    juce::MemoryBlock download();

    juce::WeakReference<CloudInstance> processor;
    juce::String id, url, token;
    nlohmann::json announcement;
};
