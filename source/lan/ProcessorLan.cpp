#include "core/PluginProcessor.h"

#include "core/Settings.h"
#include "core/StateKeys.h"
#include "lan/LanReceiver.h"
#include "lan/LiveChannelDownloadJob.h"
#include "local/LocalPictures.h"

void RigshotAudioProcessor::createLanReceiver()
{
    LanReceiver::Callbacks callbacks;

    callbacks.pictureReceived = [this] (std::optional<LanReceiver::PicturePost> post)
    {
        if (! post)
        {
            triggerChange();
            triggerChange (Trigger::toasts);
            return;
        }

        const auto ok = post->decoded && insertLocalPictureBytes (post->id, post->bytes, post->description);
        reportPictureArrival (ok, "A new picture has been received");
    };

    callbacks.connectionChanged = [this]
    { refreshConnectionInfoAsync(); };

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
    if (instanceId.load() == 0 || currentMode.load() != Mode::local)
        return;

    disableLocal();
    const auto listening = lanReceiver->start (advertisedName());
    setStatusField ("localLanConnected", listening != 0);

    if (listening == 0)
        triggerChange();
}

void RigshotAudioProcessor::disableLocal()
{
    if (lanReceiver->stop())
    {
        setStatusField ("localLanConnected", false);
        triggerChange();
    }
}

void RigshotAudioProcessor::advertiseLan()
{
    if (lanReceiver->getPort() != 0)
        lanReceiver->advertise (advertisedName());
    else
        enableLocal();
}

std::string RigshotAudioProcessor::advertisedName() const
{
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
    if (shuttingDown)
        return;

    queueOnDownloadPool ("Connection info", [] (RigshotAudioProcessor& processor)
                         {
                             if (processor.lanReceiver->refreshConnectionInfo())
                                 processor.triggerChange (Trigger::connection); });
}

nlohmann::json RigshotAudioProcessor::getConnectionInfo() const
{
    return lanReceiver->getConnectionInfo();
}

void RigshotAudioProcessor::addLocalPictureFromWebsocket (const juce::var& announcement)
{
    const auto message = nlohmann::json::parse (juce::JSON::toString (announcement, true).toStdString(), nullptr, false);

    if (message.is_discarded() || ! message.is_object())
        return;

    const auto url = message.find ("url");

    if (url == message.end() || ! url->is_string())
        return;

    downloadPool.addJob (new LiveChannelDownloadJob (selfReference,
                                                     juce::Uuid().toString(),
                                                     juce::String::fromUTF8 (url->get<std::string>().c_str()),
                                                     getAppProperty (settings::userToken),
                                                     message),
                         true);
}
