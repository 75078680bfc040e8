#include "cloud/PictureDownloaderJob.h"

#include "cloud/ApiUtils.h"
#include "cloud/RestRequest.h"
#include "core/PluginProcessor.h"
#include "utils/PictureUtils.h"

#include <tuple>

PictureDownloaderJob::PictureDownloaderJob (juce::WeakReference<RigshotAudioProcessor> processorToUse, const juce::String& pictureIdToUse)
    : ThreadPoolJob (pictureIdToUse)
    , owner (std::move (processorToUse))
    , pictureId (pictureIdToUse)
{
}

juce::ThreadPoolJob::JobStatus PictureDownloaderJob::runJob()
{
    if (auto* processor = owner.get(); processor != nullptr && ! shouldExit())
        download (*processor);

    return jobHasFinished;
}

void PictureDownloaderJob::download (RigshotAudioProcessor& processor)
{
    // One snapshot of the selection, then one of the item: the message thread may change
    // either while the download runs.
    // Plain variables rather than a structured binding: clang 14 cannot capture bindings in
    // the lambdas below.
    std::string projectId, versionId, trackId;
    std::tie (projectId, versionId, trackId) = processor.withTree ([] (juce::ValueTree& tree)
                                                                   { return std::tuple{ cloud::toUtf8 (tree.getProperty ("selectedProjectId", "").toString()),
                                                                                        cloud::toUtf8 (tree.getProperty ("selectedVersionId", "").toString()),
                                                                                        cloud::toUtf8 (tree.getProperty ("selectedTrackId", "").toString()) }; });

    if (projectId.empty() || versionId.empty() || trackId.empty())
        return;

    const auto id = cloud::toUtf8 (pictureId);
    const auto item = processor.withDocuments ([&] (RigshotAudioProcessor::Documents documents) -> nlohmann::json
                                               {
                                                   const auto* items = cloud::findTrackItems (documents.projects, projectId, versionId, trackId);

                                                   if (items == nullptr || items->is_null())
                                                       return nullptr;

                                                   const auto* found = cloud::member (*items, id);
                                                   return found != nullptr ? *found : nlohmann::json(); });

    if (cloud::stringMember (item, "type") != "picture")
        return;

    const auto* url = cloud::member (item, "url");
    const auto fullUrl = url != nullptr ? cloud::stringMember (*url, "full") : std::nullopt;

    if (! fullUrl)
        return;

    bool needsDisplaySize = true;
    std::uint64_t generation = 0;
    {
        const juce::ScopedLock lock (processor.getPicturesLock());
        const auto& pictures = processor.getPicturesUnlocked();
        generation = pictures.generation;

        if (pictures.cachedImagesHD.count (pictureId) > 0)
            return;

        // A picture restored from the saved state already has its display size.
        needsDisplaySize = pictures.cachedImages.count (pictureId) == 0;
    }

    // The file host gets neither the common headers nor the token.
    juce::MemoryBlock bytes;
    {
        JobWebStream web (juce::URL (cloud::fromUtf8 (*fullUrl)), false, this);
        web.stream.withNumRedirectsToFollow (5);

        if (! web.connect() || ! web.readAll (bytes, maxDownloadBytes))
            return;
    }

    if (bytes.isEmpty() || shouldExit())
        return;

    const auto upright = decodeUpright (bytes.getData(), bytes.getSize());

    if (! upright.isValid() || shouldExit())
        return;

    // Kept as received: the page and the full-screen view show the service's own file.
    const auto fullDataUrl = "data:image/jpeg;base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());

    juce::Image displayImage;
    juce::String displayDataUrl;

    if (needsDisplaySize)
    {
        const auto limit = processor.getSetting (settings::resizeMaxDimensionCloud).getIntValue();
        displayImage = resizeToMax (upright, limit);

        if (displayImage.isValid())
            displayDataUrl = encodeJpegDataUrl (displayImage);
    }

    if (shouldExit())
        return;

    {
        const juce::ScopedLock lock (processor.getPicturesLock());
        auto& pictures = processor.getPicturesUnlocked();

        // The user may have left cloud mode or chosen another track while this picture was on
        // its way: both clear the pictures and move the generation on.
        if (pictures.generation != generation)
        {
            juce::Logger::writeToLog ("Cloud picture " + pictureId + " dropped: the selection changed while it downloaded");
            return;
        }

        if (displayImage.isValid())
        {
            pictures.cachedImages[pictureId] = displayImage;
            pictures.cachedPictures[pictureId] = displayDataUrl;
        }

        pictures.cachedImagesHD[pictureId] = upright;
        pictures.cachedPicturesHD[pictureId] = fullDataUrl;
    }

    if (displayImage.isValid())
        processor.triggerChange (Trigger::pictures);

    processor.triggerChange (Trigger::picturesHD);
    processor.informHostOfStateChange();
}
