#pragma once

#include "cloud/ProjectsDocument.h"

#include <juce_core/juce_core.h>

#include <cstdint>

class CloudInstance;

// Downloads one picture of a track and fills the picture caches with it. The track and the
// pictures' generation are taken when the download is queued: a download that outlives a change of
// track or mode then puts nothing where it no longer belongs.
class PictureDownloaderJob : public juce::ThreadPoolJob
{
public:
    struct Request
    {
        juce::String pictureId;
        ProjectsDocument::TrackPath track;
        std::uint64_t generation = 0;
    };

    PictureDownloaderJob (juce::WeakReference<CloudInstance> processor, Request request);

    // The job's name, which is how the pool tells that a download is already queued: the same
    // picture asked for again after a change of track is another download.
    static juce::String nameFor (const Request& request);

    JobStatus runJob() override;

private:
    void download (CloudInstance& processor);

    juce::WeakReference<CloudInstance> owner;
    const Request request;
};
