#include "core/PluginProcessor.h"

#include "lan/JsonStringLifter.h"
#include "lan/LiveChannelDownloadJob.h"
#include "lan/NetworkInterfaces.h"
#include "utils/DataUtils.h"

#include <arpa/inet.h>

#include <future>

namespace
{
    // Strings of a body longer than this (a photo's data URL) are read without the JSON parser.
    constexpr std::size_t liftedStringBytes = 64 * 1024;

    struct PortRange
    {
        int first = 9000, last = 9998;
    };

    // Tests narrow the search with RIGSHOT_LAN_PORTS=first-last; users never need to.
    PortRange lanPortRange()
    {
        PortRange range;
        const auto text = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_LAN_PORTS", {});

        if (text.containsChar ('-'))
        {
            const auto first = text.upToFirstOccurrenceOf ("-", false, false).getIntValue();
            const auto last = text.fromFirstOccurrenceOf ("-", false, false).getIntValue();

            if (first > 0 && last >= first && last < 65536)
                range = { first, last };
        }

        return range;
    }

    std::string reply (const std::string& statusLine, const std::string& body)
    {
        return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
    }

    // POST /picture from the phone: {"id": "...", "picture": {"dataUrl": "data:..."}, "description": "..."}.
    // A phone photo arrives as a data URL of several megabytes: each text is let go as soon as
    // the next form of the picture exists, so that one post holds as few copies as it can.
    std::string handlePicturePost (RigshotAudioProcessor& processor, rigshot::HttpServer::Request& request)
    {
        try
        {
            // The photo's text is read where it arrived; the parser sees only the rest.
            const rigshot::JsonStringLifter lifted (request.body, liftedStringBytes);
            auto body = nlohmann::json::parse (lifted.rest());

            if (body.is_object() && body.contains ("id") && ! body["id"].is_null())
            {
                const auto id = std::string (lifted.valueOf (body["id"].get_ref<const std::string&>()));
                const auto dataUrl = lifted.valueOf (body["picture"]["dataUrl"].get_ref<const std::string&>());

                if (auto found = body.find ("description"); found != body.end() && found->is_string())
                    *found = std::string (lifted.valueOf (found->get_ref<const std::string&>()));

                // Checked before anything is stored, so that a refused picture leaves nothing behind.
                const auto description = RigshotAudioProcessor::readPictureDescription (body);

                if (! description)
                    throw std::invalid_argument ("\"description\" must be a string or null");

                juce::MemoryBlock bytes;
                const auto decoded = ! dataUrl.empty() && decodeDataUrl (dataUrl, bytes);
                body = nullptr;
                std::string().swap (request.body);

                const auto ok = decoded && processor.insertLocalPictureBytes (juce::String::fromUTF8 (id.c_str()), bytes, *description);
                processor.reportPictureArrival (ok, "A new picture has been received");
            }
            else
            {
                processor.triggerChange();
                processor.triggerChange (Trigger::toasts);
            }

            return reply ("200 OK", "OK");
        }
        catch (const std::exception& error)
        {
            return reply ("400 Bad Request", error.what());
        }
    }
} // namespace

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

    auto& server = lanServer.emplace();
    server.config.headerTimeout = std::chrono::seconds (5);
    server.config.contentTimeout = std::chrono::seconds (300);
    server.config.reuseAddress = true;
    addLanRoutes (server);

    const auto range = lanPortRange();

    for (int port = range.first; port <= range.last; ++port)
    {
        server.config.port = (unsigned short) port;
        auto promise = std::make_shared<std::promise<unsigned short>>();
        auto bound = promise->get_future();
        auto finishedPromise = std::make_shared<std::promise<void>>();
        auto finished = finishedPromise->get_future();

        lanServerThread.emplace ([&server, promise, finishedPromise]
                                 {
                                     try
                                     {
                                         server.start ([promise] (unsigned short listening)
                                                       {
                                                           try
                                                           {
                                                               promise->set_value (listening);
                                                           }
                                                           catch (const std::future_error&)
                                                           {
                                                           }
                                                       });
                                     }
                                     catch (const std::exception&)
                                     {
                                     }

                                     try
                                     {
                                         promise->set_value (0);
                                     }
                                     catch (const std::future_error&)
                                     {
                                     }

                                     finishedPromise->set_value(); });

        const auto ready = bound.wait_for (std::chrono::seconds (2)) == std::future_status::ready;
        const auto listening = ready ? bound.get() : (unsigned short) 0;

        if (listening != 0)
        {
            lanPort = listening;
            setStatusField ("localLanConnected", true);
            enableBonjour (listening);
            return;
        }

        // A thread that had not yet begun to serve when the wait ran out would start after a
        // single stop and serve for ever, and the join below would never return: stop it until
        // it has ended.
        do
            server.stop();
        while (finished.wait_for (std::chrono::milliseconds (20)) != std::future_status::ready);

        lanServerThread->join();
        lanServerThread.reset();

        if (! ready)
        {
            setStatusField ("localLanConnected", false);
            triggerChange();
            return;
        }
    }

    setStatusField ("localLanConnected", false);
    triggerChange();
}

void RigshotAudioProcessor::addLanRoutes (rigshot::HttpServer& server)
{
    server.addRoute ("POST", "^/picture$", [this] (rigshot::HttpServer::Request& request, std::string& rawReply)
                     { rawReply = handlePicturePost (*this, request); });
}

void RigshotAudioProcessor::disableLocal()
{
    lanAdvertisement.reset();
    setAdvertisementStatus ("off", {}, {});

    if (lanServer.has_value())
    {
        lanServer->stop();
        setStatusField ("localLanConnected", false);
        triggerChange();
    }

    if (lanServerThread.has_value())
    {
        lanServerThread->join();
        lanServerThread.reset();
    }

    lanServer.reset();
    lanPort = 0;
}

void RigshotAudioProcessor::enableBonjour (unsigned short port)
{
    const auto name = rigshot::BonjourService::shortenName ((juce::String (instanceId.load()) + "-" + getTreeProperty ("localTrackTitle", "Track").toString()).toStdString());
    lanAdvertisement.reset();
    lanAdvertisement.emplace ("_rigshot._udp", name, "local");
    setAdvertisementStatus ("registering", name, {});

    // The reply thread ends before the advertisement goes, so the processor outlives the callback.
    const auto started = lanAdvertisement->registerAsync ([this] (rigshot::BonjourService& service, bool ok, std::string error)
                                                          { setAdvertisementStatus (ok ? "registered" : "failed", ok ? service.getRegisteredName() : std::string(), error); },
                                                          (int) htons (port));

    if (! started)
    {
        const auto code = lanAdvertisement->getStartError();
        setAdvertisementStatus (rigshot::BonjourService::meansNoDaemon (code) ? "daemon-missing" : "failed", name, "error " + std::to_string (code));
    }
}

//============================================================================== connection panel
void RigshotAudioProcessor::setAdvertisementStatus (std::string state, std::string name, std::string error)
{
    {
        const juce::ScopedLock lock (connectionLock);
        advertisement = { std::move (state), std::move (name), std::move (error) };
    }

    refreshConnectionInfoAsync();
}

void RigshotAudioProcessor::refreshConnectionInfoAsync()
{
    if (shuttingDown)
        return;

    queueOnDownloadPool ("Connection info", [] (RigshotAudioProcessor& processor)
                         {
                             const auto port = processor.getLanPort();
                             auto info = nlohmann::json::object();
                             info["receiver"] = { { "listening", port != 0 }, { "port", port } };
                             auto& addresses = info["addresses"] = nlohmann::json::array();
                             auto& vpn = info["vpn"] = nlohmann::json::array();

                             for (const auto& address : rigshot::NetworkInterfaces::list())
                             {
                                 if (rigshot::NetworkInterfaces::isVpnInterface (address.interface) && ! vpn.contains (address.interface))
                                     vpn.push_back (address.interface);

                                 if (port != 0 && rigshot::NetworkInterfaces::isReachableFromLan (address))
                                     addresses.push_back ({ { "interface", address.interface },
                                                            { "family", address.ipv6 ? "IPv6" : "IPv4" },
                                                            { "address", address.address },
                                                            { "url", rigshot::NetworkInterfaces::urlFor (address, port) } });
                             }

                             bool changed = false;
                             {
                                 const juce::ScopedLock lock (processor.connectionLock);
                                 const auto& advertised = processor.advertisement;
                                 info["advertisement"] = { { "state", port == 0 ? std::string ("off") : advertised.state },
                                                           { "name", advertised.name },
                                                           { "error", advertised.error.empty() ? nlohmann::json() : nlohmann::json (advertised.error) } };
                                 changed = info != processor.connectionInfo;
                                 processor.connectionInfo = info;
                             }

                             if (changed)
                                 processor.triggerChange (Trigger::connection); });
}

nlohmann::json RigshotAudioProcessor::getConnectionInfo() const
{
    const juce::ScopedLock lock (connectionLock);
    return connectionInfo;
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
