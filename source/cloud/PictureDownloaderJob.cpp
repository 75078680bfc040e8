#include "cloud/PictureDownloaderJob.h"

#include "cloud/ApiUtils.h"
#include "cloud/CloudInstance.h"
#include "cloud/CloudSession.h"
#include "cloud/ProjectsDocument.h"
#include "cloud/RestRequest.h"
#include "local/LocalPictureStore.h"
#include "picture/DisplayCopy.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"
#include "state/Settings.h"

#include <mutex>
#include <set>

namespace
{
    // The service's files refused for their size. The sync asks for every picture the instance
    // does not hold, and the page for every one it shows without its full resolution, so such a
    // file would be downloaded again each time. They are kept by address, for every instance,
    // while the plug-in is loaded. Its lock is a leaf.
    class RefusedFiles
    {
    public:
        static RefusedFiles& get()
        {
            static RefusedFiles files;
            return files;
        }

        bool contains (const std::string& url)
        {
            const std::scoped_lock held (lock);
            return urls.count (url) > 0;
        }

        // False when it was refused already.
        bool add (const std::string& url)
        {
            const std::scoped_lock held (lock);
            return urls.insert (url).second;
        }

    private:
        std::mutex lock;
        std::set<std::string> urls;
    };
} // namespace

PictureDownloaderJob::PictureDownloaderJob (juce::WeakReference<CloudInstance> processorToUse, Request requestToUse)
    : ThreadPoolJob (nameFor (requestToUse))
    , owner (std::move (processorToUse))
    , request (std::move (requestToUse))
{
}

juce::String PictureDownloaderJob::nameFor (const Request& request)
{
    return request.pictureId + " " + juce::String (request.generation);
}

juce::ThreadPoolJob::JobStatus PictureDownloaderJob::runJob()
{
    if (auto* processor = owner.get(); processor != nullptr && ! shouldExit())
        download (*processor);

    return jobHasFinished;
}

void PictureDownloaderJob::download (CloudInstance& processor)
{
    const auto& track = request.track;
    const auto& pictureId = request.pictureId;
    auto& store = processor.getPictureStore();

    // The pictures were cleared for another track or mode since this was queued.
    if (! track.isComplete() || store.getGeneration() != request.generation)
        return;

    // One snapshot of the item: the message thread may change the projects while the download runs.
    const auto id = cloud::toUtf8 (pictureId);
    const auto item = processor.getCloudSession().with ([&] (CloudSession::Documents documents)
                                                        {
                                                   const auto* found = ProjectsDocument::findItem (documents.projects, track, id);
                                                   return found != nullptr ? *found : nlohmann::json(); });

    if (cloud::stringMember (item, "type") != "picture")
        return;

    const auto* url = cloud::member (item, "url");
    const auto fullUrl = url != nullptr ? cloud::stringMember (*url, "full") : std::nullopt;

    if (! fullUrl || RefusedFiles::get().contains (*fullUrl))
        return;

    const auto held = store.find (pictureId);

    if (held && held->hasFull())
        return;

    // A picture restored from the saved state already has its display size.
    const auto needsDisplaySize = ! held || held->display == nullptr;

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

    if (const auto tooLarge = pictureTooLargeMessage (bytes.getData(), bytes.getSize()))
    {
        if (RefusedFiles::get().add (*fullUrl))
        {
            processor.pushToast (Notifier::errorToast (tooLarge->toStdString()));
            processor.triggerChange (Trigger::toasts);
        }

        return;
    }

    LocalPictureStore::Bytes display;

    if (needsDisplaySize)
    {
        const auto limit = processor.getSetting (settings::resizeMaxDimensionCloud).getIntValue();
        const auto displayImage = makeDisplayCopy (bytes.getData(), bytes.getSize(), limit);

        if (! displayImage.isValid())
            return;

        display = LocalPictureStore::share (encodeJpegBytes (displayImage));
    }
    else if (! readAcceptablePictureHeader (bytes.getData(), bytes.getSize()))
    {
        return;
    }

    if (shouldExit())
        return;

    // Kept as received, the page and the full-screen view showing the service's own file, unless
    // the page cannot show its format. The user may have left cloud mode or chosen another track
    // while it was on its way: both clear the pictures and move the generation on.
    const auto full = LocalPictureStore::forThePage (std::move (bytes));

    if (full == nullptr || shouldExit())
        return;

    if (! store.putDownloaded (pictureId, display, full, request.generation))
    {
        juce::Logger::writeToLog ("Cloud picture " + pictureId + " dropped: the selection changed while it downloaded");
        return;
    }

    if (display != nullptr)
        processor.triggerChange (Trigger::pictures);

    processor.triggerChange (Trigger::picturesHD);
    processor.informHostOfStateChange();
}
