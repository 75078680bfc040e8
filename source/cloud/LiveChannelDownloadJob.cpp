/*
 * Downloads a picture announced on the live channel on a pool thread, without holding the instance
 * during the transfer. The token is sent only to the service's own origin over an address allowed
 * to carry it. The bytes are stored with the description read from the announcement, and the
 * instance is told whether the picture arrived.
 */
#include "cloud/LiveChannelDownloadJob.h"

#include "cloud/ApiUtils.h"
#include "cloud/CloudInstance.h"
#include "cloud/RestRequest.h"
#include "local/PictureDescription.h"

LiveChannelDownloadJob::LiveChannelDownloadJob (juce::WeakReference<CloudInstance> processorToUse,
                                                juce::String pictureId,
                                                juce::String address,
                                                juce::String userToken,
                                                nlohmann::json message)
    : ThreadPoolJob ("Live picture " + pictureId)
    , processor (std::move (processorToUse))
    , id (std::move (pictureId))
    , url (std::move (address))
    , token (std::move (userToken))
    , announcement (std::move (message))
{
}

bool LiveChannelDownloadJob::isCloudOrigin (const juce::String& address)
{
    const auto origin = juce::URL (address).getOrigin();
    // An address with no origin never matches; origins are compared without regard to case.
    return origin.isNotEmpty() && origin.equalsIgnoreCase (juce::URL (juce::String (getBaseUrl())).getOrigin());
}

juce::MemoryBlock LiveChannelDownloadJob::download()
{
    // Both tests must pass: the same origin as the base, and a secure scheme or this machine.
    const auto headers = isCloudOrigin (url) && mayCarryToken (url) ? "Authorization: Bearer " + token + "\r\n" : juce::String();
    JobWebStream web (juce::URL (url), false, this);
    web.stream.withExtraHeaders (headers).withNumRedirectsToFollow (5);
    juce::MemoryBlock bytes;

    if (! web.connect())
        return bytes;

    // An error page is not a picture.
    if (const auto status = web.stream.getStatusCode(); status != 0 && (status < 200 || status > 299))
        return bytes;

    if (! web.readAll (bytes, maxDownloadBytes))
        bytes.reset();

    return bytes;
}

juce::ThreadPoolJob::JobStatus LiveChannelDownloadJob::runJob()
{
    const auto bytes = download();
    bool ok = false;

    // A stop during the download stores nothing and reports nothing.
    if (shouldExit())
        return jobHasFinished;

    if (bytes.getSize() > 0)
    {
        auto* target = processor.get();

        // If the instance is gone, there is no one to store into or report to.
        if (target == nullptr)
            return jobHasFinished;

        // Without a readable description the picture is not stored, so ok stays false and the
        // arrival is reported as failed.
        if (const auto description = readPictureDescription (announcement))
            ok = target->insertLocalPictureBytes (id, bytes, *description);
    }

    // The instance is looked up again because it may have gone while the picture was being stored.
    if (auto* target = processor.get())
        target->reportPictureArrival (ok, "A new picture has been received");

    return jobHasFinished;
}
