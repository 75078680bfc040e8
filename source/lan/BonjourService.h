#pragma once

#include "utils/ReadinessThread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace rigshot
{
    /*  One DNS-SD service registration with the machine's daemon.

        Constructing the object touches nothing; registerAsync() contacts the daemon, whose replies are
        read on the thread that watches every registration of the process (ReadinessThread). That
        thread only stores the confirmed name and calls the callback. Destroying the object stops
        reading and withdraws the service.

        The callback runs on that thread, must not destroy the object and must return soon.
    */
    class BonjourService
    {
    public:
        // DNS-SD names are at most 63 bytes; a longer one makes the registration fail. Cut on a
        // character boundary.
        static constexpr std::size_t maxNameBytes = 63;
        static std::string shortenName (const std::string& name, std::size_t maxBytes = maxNameBytes);

        using Callback = std::function<void (BonjourService&, bool ok, std::string error)>;

        BonjourService (std::string type, std::string name, std::string domain);
        ~BonjourService();

        BonjourService (const BonjourService&) = delete;
        BonjourService& operator= (const BonjourService&) = delete;

        // portNetworkOrder is handed to the daemon unchanged, so it must already be in network byte
        // order. Advertises on all interfaces under the machine's host name with an empty TXT record.
        // Returns false when the registration cannot start (no daemon, or already registered); the
        // callback is then never called. Otherwise the callback reports the daemon's answer later.
        bool registerAsync (Callback callback, int portNetworkOrder);

        // Why the last registerAsync() could not start: the daemon's error code, 0 when it started.
        int getStartError() const noexcept { return startError; }

        // Whether an error code means that no daemon answers on this machine.
        static bool meansNoDaemon (int errorCode);

        // The name the daemon confirmed: it renames the service when another machine already uses the
        // name (a name taken on this machine is refused at once instead). Empty until confirmed.
        std::string getRegisteredName() const;

    private:
        struct Registration;

        void handleReply (int errorCode, const char* confirmedName);
        // Reads one reply; false once the registration is over.
        bool processReply (const Registration& r);

        const std::string type, name, domain;
        Callback callback;
        std::unique_ptr<Registration> registration;
        std::unique_ptr<ReadinessThread::Watch> replies;
        int startError = 0;

        mutable std::mutex nameLock;
        std::string registeredName; // guarded by nameLock
    };
} // namespace rigshot
