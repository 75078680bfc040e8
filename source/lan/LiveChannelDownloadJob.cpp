/*
 * A pool job that downloads one announced picture, wraps its bytes in a Base64 data URL and stores
 * it through the processor's insertLocalPicture. It then posts a success or error toast and
 * triggers change notifications. The processor is held weakly and looked up only after the
 * download, so a processor that has gone in the meantime is not touched.
 */
#include "lan/LiveChannelDownloadJob.h"

#include "cloud/ApiUtils.h"
#include "cloud/RestRequest.h"
#include "core/PluginProcessor.h"

LiveChannelDownloadJob::LiveChannelDownloadJob (juce::WeakReference<RigshotAudioProcessor> processorToUse,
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

// Gives jpeg when the message has no string format, or when the format is empty or holds any
// character outside lowercase letters, digits, '+', '-' and '.'; for example "png" is kept, while
// "PNG" or "png;x" gives jpeg.
juce::String LiveChannelDownloadJob::formatFor (const nlohmann::json& message)
{
    const auto found = message.find ("format");

    if (found == message.end() || ! found->is_string())
        return "jpeg";

    const auto format = juce::String::fromUTF8 (found->get<std::string>().c_str());

    // It becomes part of a media type: nothing but a plain lower-case token may pass.
    if (format.isEmpty() || ! format.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789+-."))
        return "jpeg";

    return format;
}

bool LiveChannelDownloadJob::isCloudOrigin (const juce::String& address)
{
    const auto origin = juce::URL (address).getOrigin();
    return origin.isNotEmpty() && origin.equalsIgnoreCase (juce::URL (juce::String (getBaseUrl())).getOrigin());
}

juce::MemoryBlock LiveChannelDownloadJob::download()
{
    // The user's bearer token is sent only when the URL's origin equals the cloud API's origin. An
    // empty origin never matches, so any other host gets no Authorization header.
    const auto headers = isCloudOrigin (url) ? "Authorization: Bearer " + token + "\r\n" : juce::String();
    JobWebStream web (juce::URL (url), false, this);
    web.stream.withExtraHeaders (headers).withConnectionTimeout (10000).withNumRedirectsToFollow (5);
    juce::MemoryBlock bytes;

    // A failed connection returns an empty block, which runJob reports with the error toast.
    if (! web.connect())
        return bytes;

    // An error page is not a picture.
    if (const auto status = web.stream.getStatusCode(); status != 0 && (status < 200 || status > 299))
        return bytes;

    juce::MemoryOutputStream out (bytes, false);
    char buffer[65536];

    // Reads 64 KiB at a time until the stream is exhausted, a read gives nothing, or the pool asks
    // the job to exit.
    while (! web.stream.isExhausted() && ! shouldExit())
    {
        const auto read = web.stream.read (buffer, sizeof (buffer));

        if (read <= 0)
            break;

        out.write (buffer, (size_t) read);
    }

    out.flush();
    // A job asked to exit drops what it has read, so a truncated picture is never inserted.
    return shouldExit() ? juce::MemoryBlock() : bytes;
}

juce::ThreadPoolJob::JobStatus LiveChannelDownloadJob::runJob()
{
    const auto bytes = download();
    bool ok = false;

    if (bytes.getSize() > 0)
    {
        auto* target = processor.get();

        // The processor went away during the download: there is nothing to store into and nobody
        // to show a toast to.
        if (target == nullptr)
            return jobHasFinished;

        const auto dataUrl = "data:image/" + formatFor (announcement) + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
        ok = target->insertLocalPicture (id, dataUrl, announcement);
    }

    if (auto* target = processor.get())
    {
        if (ok)
        {
            target->pushToast ({ { "type", "success" }, { "message", "A new picture has been received" } });
            target->informHostOfStateChange();
        }
        else
        {
            target->pushToast ({ { "type", "error" }, { "message", "An error occured" } });
        }

        target->triggerChange();
        target->triggerChange ("toasts");
    }

    return jobHasFinished;
}
