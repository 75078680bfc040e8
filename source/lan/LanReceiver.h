#pragma once

#include "lan/BonjourService.h"
#include "lan/CaptureRoutes.h"
#include "lan/HttpServer.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

/*  The phone's way in for one instance: a port of its own, served by the thread every
    instance's receiver shares, and the DNS-SD advertisement that lets the phone find it.

    It knows nothing of the instance it serves: a picture post is parsed here and handed to
    pictureReceived, and a change the connection panel should show is announced through
    connectionChanged. Requests are handled where runHandler runs them (one at a time is what a
    phone needs), connection changes on the process's readiness thread (the advertisement's
    answers) or on the thread that calls start and stop.

    start, advertise and stop are called from one thread at a time (the instance's sync worker,
    or its destructor). The advertisement and the connection document sit under the receiver's
    own lock, a leaf: nothing is called while it is held.
*/
class LanReceiver
{
public:
    // A POST /picture that carried an id. bytes holds the decoded picture; decoded is false when
    // the data URL was missing or not Base64.
    struct PicturePost
    {
        juce::String id;
        juce::MemoryBlock bytes;
        bool decoded = false;
        std::optional<juce::String> description;
    };

    struct Callbacks
    {
        // Where the request is handled. Nothing when a post carried no id (the phone's way of asking
        // the instance to show itself again). The phone gets 200 once it returns. Stopping the
        // receiver waits for a call already under way, and for nothing else of a post.
        std::function<void (std::optional<PicturePost>)> pictureReceived;
        // The advertisement moved on: the connection document needs to be gathered again.
        std::function<void()> connectionChanged;
        // Whether the companion app's POST /picture may store pictures; it is answered 403 when not.
        // Nothing means yes.
        std::function<bool()> acceptsCompanionApp;
        // The capture page and its requests; served when capture.secret is given.
        rigshot::CaptureRoutes::Instance capture;
        // Where requests are handled, a post's decode among them: given a request's handling, runs
        // it soon on a worker, or drops it (the phone is then answered 503). Nothing: on the
        // serving thread, which every instance's receiver shares and would wait for it.
        std::function<void (std::function<void()>)> runHandler;
    };

    explicit LanReceiver (Callbacks callbacks);
    ~LanReceiver();

    // Serves on the first free port of the range (RIGSHOT_LAN_PORTS=first-last narrows it for
    // tests) and advertises under advertisedName. Returns the port, or 0 when none could be had.
    // A receiver already running is stopped first.
    unsigned short start (const std::string& advertisedName);

    // Advertises the running receiver again, under a new name.
    void advertise (const std::string& advertisedName);

    // Returns whether it was serving. Returns at once whatever a phone is sending, and whatever
    // a post's handling is doing but a pictureReceived call under way: the handling asks between
    // steps whether to stop, and gives up.
    bool stop();

    unsigned short getPort() const noexcept { return port.load(); }

    // Adds the receiver's routes to a server; start uses it, and so can anything that feeds
    // requests to a server without a socket.
    void addRoutes (rigshot::HttpServer& server);

    // Gathers what the connection panel shows: the receiver, the addresses a phone could use, the
    // advertisement and any VPN. It lists the machine's interfaces, so call it on a worker.
    // Returns whether the document changed.
    bool refreshConnectionInfo();
    // The document gathered last, with each address's capture link for the secret the link has
    // now and whether the companion app is let in, both read as it is asked for.
    nlohmann::json getConnectionInfo() const;

private:
    struct AdvertisementStatus
    {
        std::string state{ "off" }, name, error;
    };

    std::string handlePicturePost (rigshot::HttpServer::Request& request, rigshot::HttpServer& receivedBy);
    void setAdvertisementStatus (std::string state, std::string name, std::string error);

    Callbacks callbacks;
    std::unique_ptr<rigshot::CaptureRoutes> captureRoutes;

    std::optional<rigshot::BonjourService> advertisement;
    std::optional<rigshot::HttpServer> server;
    std::atomic<unsigned short> port{ 0 };

    mutable std::mutex lock;
    AdvertisementStatus advertised;                           // guarded by lock
    nlohmann::json connectionInfo = nlohmann::json::object(); // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (LanReceiver)
};
