#include "lan/LanReceiver.h"

#include "lan/JsonStringLifter.h"
#include "lan/NetworkInterfaces.h"
#include "local/PictureDescription.h"
#include "utils/DataUtils.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>

namespace
{
    // Strings of a body longer than this (a photo's data URL) are read without the JSON parser.
    constexpr std::size_t liftedStringBytes = 64 * 1024;

    // What the parser reads of a post: a phone's fields besides its photo take a few hundred
    // bytes, and a parser holds many times its text in memory for text made of small values.
    constexpr std::size_t maxParsedBytes = 64 * 1024;

    // The picture's Base64 text is decoded this much at a time, between questions whether the
    // receiver is stopping.
    constexpr std::size_t decodeStepBytes = 4 * 1024 * 1024;

    // Thrown where a post's handling notices that the receiver is stopping: nobody waits for the answer.
    struct Stopping : std::runtime_error
    {
        Stopping()
            : std::runtime_error ("The receiver is stopping")
        {
        }
    };

    // decodeDataUrl in steps, with the same result: Base64 is read up to its first NUL in groups
    // of four, which a step never splits.
    bool decodeDataUrlInSteps (std::string_view dataUrl, juce::MemoryBlock& out, const std::function<bool()>& stopping)
    {
        const auto comma = dataUrl.find (',');

        if (comma == std::string_view::npos)
            return false;

        auto text = dataUrl.substr (comma + 1);

        if (const auto* nul = static_cast<const char*> (std::memchr (text.data(), 0, text.size())); nul != nullptr)
            text = text.substr (0, (std::size_t) (nul - text.data()));

        if (text.size() <= decodeStepBytes)
            return decodeBase64 (text.data(), text.size(), out);

        // Two halves at once, each straight into its place in out: the phone waits for this. The
        // second half starts at a group of four; should the first hold padding (and so write
        // less), the second is moved up to meet it, as one pass would have written it.
        enum class End
        {
            decoded,
            notBase64,
            stopped
        };

        const auto decodeSteps = [&stopping] (std::string_view part, std::uint8_t* into, std::size_t& written)
        {
            written = 0;

            for (std::size_t p = 0; p < part.size(); p += decodeStepBytes)
            {
                if (stopping())
                    return End::stopped;

                const auto step = part.substr (p, decodeStepBytes);
                const auto size = decodeBase64Into (step.data(), step.size(), into + written);

                if (! size)
                    return End::notBase64;

                written += *size;
            }

            return End::decoded;
        };

        out.setSize (text.size() / 4 * 3, false);
        auto* const bytes = static_cast<std::uint8_t*> (out.getData());
        const auto half = text.size() / 2 / 4 * 4;
        std::size_t upperWritten = 0, lowerWritten = 0;
        auto lower = std::async (std::launch::async, [&]
                                 { return decodeSteps (text.substr (half), bytes + half / 4 * 3, lowerWritten); });
        const auto upperEnd = decodeSteps (text.substr (0, half), bytes, upperWritten);
        const auto lowerEnd = lower.get();

        if (upperEnd == End::stopped || lowerEnd == End::stopped)
            throw Stopping();

        if (upperEnd != End::decoded || lowerEnd != End::decoded)
            return false;

        if (upperWritten < half / 4 * 3)
            std::memmove (bytes + upperWritten, bytes + half / 4 * 3, lowerWritten);

        out.setSize (upperWritten + lowerWritten, false);
        return true;
    }

    struct PortRange
    {
        int first = 9000, last = 9998;
    };

    // Tests narrow the search with RIGSHOT_LAN_PORTS=first-last; users never need to.
    PortRange lanPortRange()
    {
        PortRange range;
        const auto* variable = std::getenv ("RIGSHOT_LAN_PORTS");
        const auto text = juce::String (variable != nullptr ? variable : "");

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
} // namespace

LanReceiver::LanReceiver (Callbacks callbacksToUse)
    : callbacks (std::move (callbacksToUse))
{
    if (callbacks.capture.secret)
        captureRoutes = std::make_unique<rigshot::CaptureRoutes> (callbacks.capture);
}

LanReceiver::~LanReceiver()
{
    stop();
}

unsigned short LanReceiver::start (const std::string& advertisedName)
{
    stop();

    auto& running = server.emplace();
    running.config.headerTimeout = std::chrono::seconds (5);
    running.config.contentTimeout = std::chrono::seconds (300);
    running.config.reuseAddress = true;
    running.config.runHandler = callbacks.runHandler;
    addRoutes (running);

    const auto range = lanPortRange();

    for (int candidate = range.first; candidate <= range.last; ++candidate)
    {
        running.config.port = (unsigned short) candidate;

        try
        {
            port = running.start();
        }
        catch (const std::exception&)
        {
            continue; // taken: the next one
        }

        advertise (advertisedName);
        return port;
    }

    server.reset();
    return 0;
}

void LanReceiver::advertise (const std::string& advertisedName)
{
    const auto listening = port.load();

    if (listening == 0)
        return;

    const auto name = rigshot::BonjourService::shortenName (advertisedName);
    advertisement.reset();
    advertisement.emplace ("_rigshot._udp", name, "local");
    setAdvertisementStatus ("registering", name, {});

    // The advertisement stops calling back before it goes, so the receiver outlives the callback.
    const auto started = advertisement->registerAsync ([this] (rigshot::BonjourService& service, bool ok, std::string error)
                                                       { setAdvertisementStatus (ok ? "registered" : "failed", ok ? service.getRegisteredName() : std::string(), error); },
                                                       (int) htons (listening));

    if (! started)
    {
        const auto code = advertisement->getStartError();
        setAdvertisementStatus (rigshot::BonjourService::meansNoDaemon (code) ? "daemon-missing" : "failed", name, "error " + std::to_string (code));
    }
}

bool LanReceiver::stop()
{
    const auto wasServing = server.has_value();
    advertisement.reset();
    setAdvertisementStatus ("off", {}, {});

    server.reset(); // returns once no post of it is being handled
    port = 0;
    return wasServing;
}

void LanReceiver::addRoutes (rigshot::HttpServer& target)
{
    target.addRoute ("POST", "^/picture$", [this, &target] (rigshot::HttpServer::Request& request, std::string& rawReply)
                     {
                         if (callbacks.acceptsCompanionApp && ! callbacks.acceptsCompanionApp())
                             rawReply = reply ("403 Forbidden", "The plug-in's settings accept pictures from linked phones only");
                         else
                             rawReply = handlePicturePost (request, target); });

    if (captureRoutes != nullptr)
        captureRoutes->addTo (target);
}

// POST /picture from the phone: {"id": "...", "picture": {"dataUrl": "data:..."}, "description": "..."}.
// A phone photo arrives as a data URL of several megabytes: each text is let go as soon as the
// next form of the picture exists, so that one post holds as few copies as it can.
// Every step here takes time in proportion to the post and asks between steps whether the
// receiver is stopping, so that stopping it (closing the instance) never waits for a post.
std::string LanReceiver::handlePicturePost (rigshot::HttpServer::Request& request, rigshot::HttpServer& receivedBy)
{
    // The server the post came to, which need not be this receiver's own (tests and the fuzzer
    // route posts through servers of their own).
    const std::function<bool()> stopping = [&receivedBy]
    { return receivedBy.stopRequested(); };

    try
    {
        // The photo's text is read where it arrived; the parser sees only the rest.
        rigshot::JsonStringLifter::Limits limits;
        limits.maxRestBytes = maxParsedBytes;
        limits.shouldStop = stopping;
        const rigshot::JsonStringLifter lifted (request.body, liftedStringBytes, limits);

        if (lifted.stopped())
            throw Stopping();

        if (lifted.restTooLarge())
            return reply ("400 Bad Request", "Besides its picture, the post holds more than " + std::to_string (maxParsedBytes / 1024) + " KiB of JSON");

        auto body = nlohmann::json::parse (lifted.rest());

        if (body.is_object() && body.contains ("id") && ! body["id"].is_null())
        {
            const auto id = std::string (lifted.valueOf (body["id"].get_ref<const std::string&>()));
            const auto dataUrl = lifted.valueOf (body["picture"]["dataUrl"].get_ref<const std::string&>());

            if (auto found = body.find ("description"); found != body.end() && found->is_string())
                *found = std::string (lifted.valueOf (found->get_ref<const std::string&>()));

            // Checked before anything is stored, so that a refused picture leaves nothing behind.
            auto description = readPictureDescription (body);

            if (! description)
                throw std::invalid_argument ("\"description\" must be a string or null");

            PicturePost post;
            post.id = juce::String::fromUTF8 (id.c_str());
            post.description = std::move (*description);
            post.decoded = ! dataUrl.empty() && decodeDataUrlInSteps (dataUrl, post.bytes, stopping);
            body = nullptr;
            receivedBy.keepBodyMemory (request.body);

            if (stopping())
                throw Stopping();

            callbacks.pictureReceived (std::move (post));
        }
        else
        {
            callbacks.pictureReceived (std::nullopt);
        }

        return reply ("200 OK", "OK");
    }
    catch (const Stopping& stop)
    {
        return reply ("503 Service Unavailable", stop.what());
    }
    catch (const std::exception& error)
    {
        return reply ("400 Bad Request", error.what());
    }
}

//============================================================================== connection panel
void LanReceiver::setAdvertisementStatus (std::string state, std::string name, std::string error)
{
    {
        const std::scoped_lock hold (lock);
        advertised = { std::move (state), std::move (name), std::move (error) };
    }

    callbacks.connectionChanged();
}

bool LanReceiver::refreshConnectionInfo()
{
    const auto listening = port.load();
    auto info = nlohmann::json::object();
    info["receiver"] = { { "listening", listening != 0 }, { "port", listening } };
    auto& addresses = info["addresses"] = nlohmann::json::array();
    const auto all = rigshot::NetworkInterfaces::list();
    info["vpn"] = rigshot::NetworkInterfaces::vpnInterfaces (all);

    for (const auto& address : all)
    {
        if (listening != 0 && rigshot::NetworkInterfaces::isReachableFromLan (address))
            addresses.push_back ({ { "interface", address.interface },
                                   { "family", address.ipv6 ? "IPv6" : "IPv4" },
                                   { "address", address.address },
                                   { "url", rigshot::NetworkInterfaces::urlFor (address, listening) } });
    }

    const std::scoped_lock hold (lock);
    info["advertisement"] = { { "state", listening == 0 ? std::string ("off") : advertised.state },
                              { "name", advertised.name },
                              { "error", advertised.error.empty() ? nlohmann::json() : nlohmann::json (advertised.error) } };
    const auto changed = info != connectionInfo;
    connectionInfo = std::move (info);
    return changed;
}

nlohmann::json LanReceiver::getConnectionInfo() const
{
    auto info = [this]
    {
        const std::scoped_lock hold (lock);
        return connectionInfo;
    }();

    // Read with the lock released: the secret is made on first use, in the instance's state.
    if (captureRoutes != nullptr && info.contains ("addresses"))
    {
        const auto secret = callbacks.capture.secret();

        for (auto& address : info["addresses"])
            if (! secret.empty())
                address["captureUrl"] = address["url"].get<std::string>() + "/#" + secret;
    }

    info["capture"] = { { "companionApp", ! callbacks.acceptsCompanionApp || callbacks.acceptsCompanionApp() } };

    return info;
}
