#pragma once

#include "utils/ReadinessThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AvahiEntryGroup;

namespace rigshot
{
    /*  One DNS-SD service registration with the machine's daemon.

        Constructing the object touches nothing; registerAsync() asks the daemon. Every
        registration of the process shares one connection to the daemon and the one thread that
        reads it (made with the first registration, gone with the last): a session of a hundred
        instances would otherwise hold a connection and a thread each. The daemon's answers are
        handed to the process's readiness thread, which calls the callback with no lock held.
        Destroying the object withdraws the service.

        The callback must not destroy the object and must return soon.

        Lock order: the connection's lock (its thread's, held while it runs the daemon's answers),
        then a registration's nameLock. Neither is held while the callback runs.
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

        // Why the last registerAsync() could not start: the client library's error code, 0 when it
        // started.
        int getStartError() const noexcept { return startError; }

        // Whether an error code means that no daemon answers on this machine.
        static bool meansNoDaemon (int errorCode);

        // The name the daemon confirmed: the service is renamed when another machine already uses the
        // name (a name taken on this machine is refused at once instead). Empty until confirmed.
        std::string getRegisteredName() const;

    private:
        struct Connection;
        struct Answer
        {
            bool ok = false;
            std::string error;
        };

        // Runs work under the connection's lock, from any thread but the connection's own.
        int withConnection (const std::function<int()>& work);
        void withdraw();

        // On the connection's thread, or under its lock: the daemon's side of the registration.
        int publish();
        void answer (bool ok, std::string error);
        void onConnectionLost (int errorCode);
        void onConnectionRunning();
        void onConnectionResetting();

        // On the readiness thread: the answers, to the callback.
        void deliverAnswers();

        const std::string type, name, domain;
        Callback callback;
        std::shared_ptr<Connection> connection;
        ::AvahiEntryGroup* group = nullptr; // under the connection's lock
        std::string publishedName;          // under the connection's lock
        std::uint16_t port = 0;
        int answered = -1; // an event descriptor the readiness thread watches
        std::unique_ptr<ReadinessThread::Watch> answers;
        int startError = 0;

        mutable std::mutex nameLock;
        std::string registeredName;  // guarded by nameLock
        std::vector<Answer> pending; // guarded by nameLock
    };
} // namespace rigshot
