/*
 * Wires the processor into a LAN receiver. createLanReceiver hands it callbacks that store
 * received and captured pictures, edit descriptions, report connection changes and serve capture
 * assets, with all handling run on the receiver pool. enableLocal, disableLocal and advertiseLan
 * start, stop and re-announce the receiver under a name built from the instance id and title, and
 * the async forms queue that work on the sync pool. The capture link secret lives in the instance
 * tree; it is made on first ask or on renewal, then claimed in the live instances registry, and
 * the host is told of the state change. A websocket announcement that carries a url string becomes
 * a live channel download.
 */
#include "core/PluginProcessor.h"

#include "cloud/LiveChannelDownloadJob.h"
#include "lan/LanReceiver.h"
#include "lan/LinkSecret.h"
#include "local/LocalPictureStore.h"
#include "local/LocalPictures.h"
#include "state/InstanceState.h"
#include "state/LiveInstances.h"
#include "state/Settings.h"
#include "state/StateKeys.h"
#include "utils/PageResources.h"

#include <juce_cryptography/juce_cryptography.h>

#include <system_error>

namespace
{
    juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }
} // namespace

void RigshotAudioProcessor::createLanReceiver()
{
    LanReceiver::Callbacks callbacks;

    callbacks.pictureReceived = [this] (std::optional<LanReceiver::PicturePost> post)
    {
        // With no post there is nothing to store, but the page and toasts are still told to
        // refresh.
        if (! post)
        {
            triggerChange();
            triggerChange (Trigger::toasts);
            return;
        }

        // The arrival is reported either way; it only counts as success when the post decoded and
        // the insert succeeded.
        const auto ok = post->decoded && insertLocalPictureBytes (post->id, post->bytes, post->description);
        reportPictureArrival (ok, "A new picture has been received");
    };

    callbacks.connectionChanged = [this]
    { refreshConnectionInfoAsync(); };

    callbacks.acceptsCompanionApp = [this]
    { return isSettingOn (settings::acceptCompanionApp); };

    using Capture = rigshot::CaptureRoutes;
    auto& capture = callbacks.capture;

    capture.secret = [this]
    { return getCaptureSecret(); };

    capture.title = [this]
    { return localPictures->getTitle().toStdString(); };

    capture.inCloudMode = [this]
    { return currentMode.load() != Mode::local; };

    // The picture's id is its bytes' SHA-256, so that the same file sent again is the picture
    // already held; the ids of pictures that came another way stay as they came.
    capture.storePicture = [this] (Capture::Picture& picture) -> Capture::Outcome
    {
        // Checked before any copying or hashing, so cloud mode refuses without doing that work.
        if (currentMode.load() != Mode::local)
            return { Capture::Stored::cloudMode, {}, {} };

        juce::MemoryBlock bytes (picture.bytes.data(), picture.bytes.size());
        // Swapping with an empty string frees the request's copy, so only one copy of the bytes is
        // held while hashing and storing.
        std::string().swap (picture.bytes);
        const auto id = juce::SHA256 (bytes).toHexString();

        // A file already held returns its existing id as added, with no second store and no
        // arrival toast.
        if (pictureStore->hasRecord (id))
            return { Capture::Stored::added, id.toStdString(), {} };

        std::optional<juce::String> description;

        if (picture.description)
            description = fromUtf8 (*picture.description);

        juce::String detail;
        // detail is only read below for tooLarge, where it goes back to the sender.
        const auto refusal = storeReceivedPicture (id, bytes, description, detail);
        reportPictureArrival (refusal == PictureRefusal::none, "A new picture has been received");

        switch (refusal)
        {
            case PictureRefusal::none:
                return { Capture::Stored::added, id.toStdString(), {} };
            case PictureRefusal::notLocal:
                return { Capture::Stored::cloudMode, {}, {} };
            case PictureRefusal::tooLarge:
                return { Capture::Stored::tooLarge, {}, detail.toStdString() };
            case PictureRefusal::notAPicture:
                // Falls through to the return below, which also covers any refusal value not
                // listed here.
                break;
        }

        return { Capture::Stored::notAPicture, {}, {} };
    };

    capture.describe = [this] (const std::string& id, const std::optional<std::string>& description)
    {
        const auto key = fromUtf8 (id);

        // Refused in cloud mode or for an unknown id; a missing description clears it to an empty
        // string.
        if (currentMode.load() != Mode::local || ! pictureStore->hasRecord (key))
            return false;

        editLocalDescription (key, description ? fromUtf8 (*description) : juce::String());
        return true;
    };

    capture.asset = [] (const std::string& name) -> std::optional<Capture::Asset>
    {
        // Assets are looked up in the archive under a "/capture/" prefix; no match gives no asset.
        const auto resource = findArchiveResource (getZipFile(), "/capture/" + fromUtf8 (name));

        if (! resource)
            return std::nullopt;

        return Capture::Asset{ std::string (reinterpret_cast<const char*> (resource->data.data()), resource->data.size()), {} };
    };

    // Handling runs on the receiver pool rather than on the receiver's own thread.
    callbacks.runHandler = [this] (std::function<void()> handling)
    { receiverPool.addJob (std::move (handling)); };

    lanReceiver = std::make_unique<LanReceiver> (std::move (callbacks));
}

void RigshotAudioProcessor::enableLocalAsync()
{
    queueOnSyncPool ("Local receiver start", [] (RigshotAudioProcessor& processor)
                     { processor.enableLocal(); });
}

void RigshotAudioProcessor::disableLocalAsync()
{
    queueOnSyncPool ("Local receiver stop", [] (RigshotAudioProcessor& processor)
                     { processor.disableLocal(); });
}

void RigshotAudioProcessor::enableLocal()
{
    // With a zero instance id, or outside local mode, the receiver is not started.
    if (instanceId.load() == 0 || currentMode.load() != Mode::local)
        return;

    // Stopping first means a restart rebinds and announces under the current name.
    disableLocal();
    // The returned port is zero when the receiver could not listen.
    const auto listening = lanReceiver->start (advertisedName());
    setStatusField ("localLanConnected", listening != 0);

    if (listening == 0)
        triggerChange();
}

void RigshotAudioProcessor::disableLocal()
{
    // Status and change only follow when stop reports it was actually running.
    if (lanReceiver->stop())
    {
        setStatusField ("localLanConnected", false);
        triggerChange();
    }
}

void RigshotAudioProcessor::advertiseLan()
{
    // A nonzero port means the receiver is listening, so it is only re-announced; otherwise it is
    // started.
    if (lanReceiver->getPort() != 0)
        lanReceiver->advertise (advertisedName());
    else
        enableLocal();
}

std::string RigshotAudioProcessor::advertisedName() const
{
    // For example, instance id 7 and title "Studio" give "7-Studio".
    return (juce::String (instanceId.load()) + "-" + localPictures->getTitle()).toStdString();
}

void RigshotAudioProcessor::addLanRoutes (rigshot::HttpServer& server)
{
    lanReceiver->addRoutes (server);
}

unsigned short RigshotAudioProcessor::getLanPort() const noexcept
{
    return lanReceiver->getPort();
}

void RigshotAudioProcessor::refreshConnectionInfoAsync()
{
    // No new job is queued once shutdown has begun.
    if (shuttingDown)
        return;

    queueOnDownloadPool ("Connection info", [] (RigshotAudioProcessor& processor)
                         {
                             // Listeners hear of it only when the refresh reports something
                             // changed.
                             if (processor.lanReceiver->refreshConnectionInfo())
                                 processor.triggerChange (Trigger::connection); });
}

nlohmann::json RigshotAudioProcessor::getConnectionInfo() const
{
    return lanReceiver->getConnectionInfo();
}

//============================================================================== capture link
std::string RigshotAudioProcessor::getCaptureSecret()
{
    // Set inside the lambda so the registry claim and host notification happen after the tree's
    // lock is released, and only by the call that made the secret.
    bool made = false;
    const auto secret = instanceState->with ([&made] (juce::ValueTree& tree)
                                             {
                                                 auto held = tree.getProperty (stateKeys::captureSecret).toString().toStdString();

                                                 if (held.empty())
                                                 {
                                                     try
                                                     {
                                                         held = rigshot::makeLinkSecret();
                                                     }
                                                     catch (const std::system_error&)
                                                     {
                                                         // If no secret can be made, the empty string is
                                                         // returned and nothing is stored, so a later call
                                                         // tries again.
                                                         return held;
                                                     }

                                                     tree.setProperty (stateKeys::captureSecret, juce::String (held), nullptr);
                                                     made = true;
                                                 }

                                                 return held; });

    if (made)
    {
        LiveInstances::get().claimLinkSecret (this, secret);
        informHostOfStateChange();
    }

    return secret;
}

void RigshotAudioProcessor::renewCaptureLink()
{
    std::string secret;

    try
    {
        secret = rigshot::makeLinkSecret();
    }
    catch (const std::system_error&)
    {
        // A failed renewal keeps the old secret in place.
        return;
    }

    // The tree is written before the registry claim and the host notification, so both see the new
    // secret.
    setTreeProperty (stateKeys::captureSecret, juce::String (secret));
    LiveInstances::get().claimLinkSecret (this, secret);
    informHostOfStateChange();
}

void RigshotAudioProcessor::addLocalPictureFromWebsocket (const juce::var& announcement)
{
    // With no callback and exceptions turned off, malformed text becomes a discarded value instead
    // of throwing.
    const auto message = nlohmann::json::parse (juce::JSON::toString (announcement, true).toStdString(), nullptr, false);

    if (message.is_discarded() || ! message.is_object())
        return;

    const auto url = message.find ("url");

    if (url == message.end() || ! url->is_string())
        return;

    // Each job gets a fresh Uuid as its name, so repeated announcements are each downloaded; the
    // user token and full message go with it.
    downloadPool.addJob (new LiveChannelDownloadJob (cloudReference,
                                                     juce::Uuid().toString(),
                                                     juce::String::fromUTF8 (url->get<std::string>().c_str()),
                                                     getAppProperty (settings::userToken),
                                                     message),
                         true);
}
