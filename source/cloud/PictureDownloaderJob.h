#pragma once

#include <juce_core/juce_core.h>

class RigshotAudioProcessor;

// Downloads one picture of the selected track and fills the picture caches with it. The job
// is named by the picture id, which is how the pool tells that a download is already queued.
class PictureDownloaderJob : public juce::ThreadPoolJob
{
public:
    PictureDownloaderJob (juce::WeakReference<RigshotAudioProcessor> processor, const juce::String& pictureId);

    JobStatus runJob() override;

private:
    void download (RigshotAudioProcessor& processor);

    juce::WeakReference<RigshotAudioProcessor> owner;
    const juce::String pictureId;
};
