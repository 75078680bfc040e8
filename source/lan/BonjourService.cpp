/*
 * Publishes one DNS-SD service through the Avahi daemon. Services share one process-wide
 * Connection, a client with its threaded poll, found or made by Connection::get. Each service
 * joins the connection's list under the poll's lock, and the client's state callbacks on the poll
 * thread publish, reset or fail every service in that list. Entry-group outcomes are queued by
 * answer and signalled on an eventfd. A ReadinessThread watching that descriptor calls
 * deliverAnswers, which hands each outcome to the caller's callback away from the poll thread.
 */
#include "BonjourService.h"

#include "utils/ReadinessThread.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace rigshot
{
    namespace
    {
        std::string errorText (int code)
        {
            return "bonjour error: " + std::to_string (code) + " (" + avahi_strerror (code) + ")";
        }
    } // namespace

    //==============================================================================
    // The process's connection to the daemon: one client and the thread that runs its answers.
    // Every call into the client library from another thread holds the thread's lock; the
    // library calls back on that thread with the lock held.
    struct BonjourService::Connection
    {
        // The process's connection while it works; a new one once the daemon dropped the last.
        // Nothing, with the library's error code, when no daemon answers.
        static std::shared_ptr<Connection> get (int& error)
        {
            // Function-local statics give one connection per process, shared by every service.
            static std::mutex lock;
            // Held weakly, so the connection is deleted once its last service lets go, and a later
            // call makes a new one.
            static std::weak_ptr<Connection> current;

            {
                const std::scoped_lock hold (lock);

                // A connection marked lost after a client failure is never handed out again.
                if (auto existing = current.lock(); existing != nullptr && ! existing->lost)
                    return existing;
            }

            // Made without the lock: it waits for the daemon.
            auto made = make (error);

            // When the client could not be made, the new connection is dropped here and its
            // deleter frees the poll; error keeps the code it was given.
            if (made->client == nullptr)
                return nullptr;

            const std::scoped_lock hold (lock);

            // Another caller may have stored a connection while this one was being made. The
            // stored one wins, and this one is deleted when made goes out of scope.
            if (auto existing = current.lock(); existing != nullptr && ! existing->lost)
                return existing;

            current = made;
            return made;
        }

        // The D-Bus library takes its own locks in one order while it connects and in the other
        // while it disconnects: one connection is never made while another is taken down.
        static std::shared_ptr<Connection> make (int& error)
        {
            static std::mutex lifecycle;
            // Deletion takes the same lock as construction, so one client is never freed while
            // another is being created.
            const auto end = [] (Connection* ending)
            {
                const std::scoped_lock hold (lifecycle);
                delete ending;
            };

            const std::scoped_lock hold (lifecycle);
            return std::shared_ptr<Connection> (new Connection (error), end);
        }

        ~Connection()
        {
            // The poll thread is stopped before the client is freed, so no callback runs during or
            // after the freeing; the poll itself is freed last.
            if (poll != nullptr)
                avahi_threaded_poll_stop (poll);

            if (client != nullptr)
                avahi_client_free (client);

            if (poll != nullptr)
                avahi_threaded_poll_free (poll);
        }

        Connection (const Connection&) = delete;
        Connection& operator= (const Connection&) = delete;

        AvahiThreadedPoll* poll = nullptr;
        AvahiClient* client = nullptr;
        std::vector<BonjourService*> services; // under the lock
        bool running = false;                  // under the lock
        // Atomic because get reads it without the poll's lock, while the poll thread writes it.
        std::atomic<bool> lost{ false };

    private:
        explicit Connection (int& error)
            : poll (avahi_threaded_poll_new())
        {
            // Set so that a failure to make the poll reports no memory; the client call may set
            // its own code.
            error = AVAHI_ERR_NO_MEMORY;

            if (poll == nullptr)
                return;

            // May call back at once, on this thread, before it returns.
            client = avahi_client_new (avahi_threaded_poll_get (poll), AvahiClientFlags (0), &Connection::onState, this, &error);

            // The poll thread starts only once the client exists. If it cannot start, the client
            // is freed, and get then returns nothing.
            if (client != nullptr && avahi_threaded_poll_start (poll) < 0)
            {
                error = AVAHI_ERR_FAILURE;
                avahi_client_free (std::exchange (client, nullptr));
            }
        }

        static void onState (AvahiClient* c, AvahiClientState state, void* context)
        {
            auto& self = *static_cast<Connection*> (context);

            switch (state)
            {
                // Services already in the list publish now. Services that register later publish
                // at once in registerAsync, because running is already true.
                case AVAHI_CLIENT_S_RUNNING:
                    self.running = true;

                    for (auto* service : self.services)
                        service->onConnectionRunning();

                    break;

                // The machine's host name is being probed or was taken: every service is published
                // again once the daemon runs under its new name.
                case AVAHI_CLIENT_S_REGISTERING:
                case AVAHI_CLIENT_S_COLLISION:
                    self.running = false;

                    for (auto* service : self.services)
                        service->onConnectionResetting();

                    break;

                // Marked lost so that get makes a fresh connection for later services; the
                // services still attached are each given the client's error code.
                case AVAHI_CLIENT_FAILURE:
                {
                    self.running = false;
                    self.lost = true;
                    const auto code = avahi_client_errno (c);

                    for (auto* service : self.services)
                        service->onConnectionLost (code);

                    break;
                }

                case AVAHI_CLIENT_CONNECTING:
                    break;
            }
        }

    public:
        static void onGroupState (AvahiEntryGroup* group, AvahiEntryGroupState state, void* context)
        {
            auto& service = *static_cast<BonjourService*> (context);

            switch (state)
            {
                case AVAHI_ENTRY_GROUP_ESTABLISHED:
                    service.answer (true, {});
                    break;

                // Another machine has the name: the service takes the next free one ("Name #2").
                case AVAHI_ENTRY_GROUP_COLLISION:
                {
                    // The new name stays in publishedName, so answer records it as the registered
                    // name once the group is established.
                    auto* alternative = avahi_alternative_service_name (service.publishedName.c_str());
                    service.publishedName = alternative;
                    avahi_free (alternative);
                    avahi_entry_group_reset (group);

                    // A failure to publish again is handed over as an answer, since nothing on the
                    // poll thread can return it to the caller.
                    if (const auto result = service.publish(); result != AVAHI_OK)
                        service.answer (false, errorText (result));

                    break;
                }

                case AVAHI_ENTRY_GROUP_FAILURE:
                    service.answer (false, errorText (avahi_client_errno (avahi_entry_group_get_client (group))));
                    break;

                case AVAHI_ENTRY_GROUP_UNCOMMITED:
                case AVAHI_ENTRY_GROUP_REGISTERING:
                    break;
            }
        }
    };

    //==============================================================================
    BonjourService::BonjourService (std::string serviceType, std::string serviceName, std::string serviceDomain)
        : type (std::move (serviceType))
        , name (std::move (serviceName))
        , domain (std::move (serviceDomain))
    {
    }

    // A service whose registration never started holds no connection, descriptor or watcher to
    // release.
    BonjourService::~BonjourService()
    {
        if (connection == nullptr)
            return;

        // The group is withdrawn first so the poll thread queues nothing more. The watcher is then
        // released before the descriptor it watches is closed.
        withdraw();
        answers.reset();
        ::close (answered);
    }

    std::string BonjourService::shortenName (const std::string& name, std::size_t maxBytes)
    {
        if (name.size() <= maxBytes)
            return name;

        // Back off to the first byte of a character, so that no UTF-8 sequence is cut in two.
        auto end = maxBytes;

        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it
        // falls before a lead byte. Example: "café" is 5 bytes, with é as C3 A9; a cut at 4 lands
        // on A9 and backs off to 3, giving "caf".
        while (end > 0 && (static_cast<unsigned char> (name[end]) & 0xC0) == 0x80)
            --end;

        return name.substr (0, end);
    }

    int BonjourService::withConnection (const std::function<int()>& work)
    {
        // The poll's lock keeps the poll thread's callbacks out while work touches the client, the
        // group or the service list.
        avahi_threaded_poll_lock (connection->poll);
        const auto result = work();
        avahi_threaded_poll_unlock (connection->poll);
        return result;
    }

    bool BonjourService::registerAsync (Callback newCallback, int portNetworkOrder)
    {
        // A service registers only once; a further call while it holds a connection fails without
        // any callback.
        if (connection != nullptr)
            return false;

        auto shared = Connection::get (startError);

        if (shared == nullptr)
            return false;

        // Non-blocking, so the read in deliverAnswers returns at once even when the count was
        // already taken.
        answered = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        if (answered < 0)
        {
            startError = AVAHI_ERR_FAILURE;
            return false;
        }

        // The port comes in network byte order and is stored in host order for Avahi.
        port = ntohs ((std::uint16_t) portNetworkOrder);
        publishedName = name;
        connection = std::move (shared);

        // The daemon's answers wait in `pending` until the registration has started and is
        // watched, so that a registration refused here never calls back.
        startError = withConnection ([this]
                                     {
                                         // If the daemon is not yet running, the service waits in
                                         // the list, and onConnectionRunning publishes it later.
                                         const auto result = connection->running ? publish() : AVAHI_OK;

                                         if (result == AVAHI_OK)
                                             connection->services.push_back (this);

                                         return result; });

        if (startError == AVAHI_OK)
        {
            callback = std::move (newCallback);
            answers = ReadinessThread::watch (answered, [this]
                                              {
                                                  deliverAnswers();
                                                  return true; });

            if (answers != nullptr)
                return true;

            // Without a watcher no answer could be delivered, so the registration is undone as a
            // failure.
            startError = AVAHI_ERR_FAILURE;
            callback = nullptr;
        }

        // Undoing a refused or unwatched registration. The service leaves the list and frees its
        // group under the poll's lock, then the descriptor closes and answers queued meanwhile are
        // dropped, so none is ever delivered.
        withdraw();
        ::close (std::exchange (answered, -1));
        connection.reset();
        const std::scoped_lock hold (nameLock);
        pending.clear();
        return false;
    }

    void BonjourService::withdraw()
    {
        withConnection ([this]
                        {
                            // Removed from the list first, so the connection's state callbacks no
                            // longer reach this service.
                            std::erase (connection->services, this);

                            // The library calls nothing of the group once it is freed.
                            if (group != nullptr)
                                avahi_entry_group_free (std::exchange (group, nullptr));

                            return 0; });
    }

    int BonjourService::publish()
    {
        auto* client = connection->client;

        // The group is made once and reused. After a collision or a daemon reset it is emptied,
        // then filled again here.
        if (group == nullptr)
            group = avahi_entry_group_new (client, &Connection::onGroupState, this);

        if (group == nullptr)
            return avahi_client_errno (client);

        const auto added = avahi_entry_group_add_service (group,
                                                          AVAHI_IF_UNSPEC,
                                                          AVAHI_PROTO_UNSPEC,
                                                          AvahiPublishFlags (0),
                                                          publishedName.c_str(),
                                                          type.c_str(),
                                                          domain.empty() ? nullptr : domain.c_str(),
                                                          nullptr,
                                                          port,
                                                          nullptr);

        if (added < 0)
            return added;

        // Commit sends the entries to the daemon; the outcome comes later through onGroupState.
        return avahi_entry_group_commit (group);
    }

    void BonjourService::answer (bool ok, std::string error)
    {
        {
            // nameLock guards registeredName and pending: the poll thread writes them, while the
            // watcher thread and getRegisteredName read them.
            const std::scoped_lock hold (nameLock);

            if (ok)
                registeredName = publishedName;

            // Each answer adds one to the eventfd's count and wakes the watcher. Several answers
            // may come before one wake, so deliverAnswers takes the whole queue.
            pending.push_back ({ ok, std::move (error) });
        }

        ::eventfd_write (answered, 1);
    }

    void BonjourService::onConnectionRunning()
    {
        // A group that still holds entries is already published; only a new or emptied group is
        // filled, as after a host-name collision.
        if (group != nullptr && ! avahi_entry_group_is_empty (group))
            return;

        if (const auto result = publish(); result != AVAHI_OK)
            answer (false, errorText (result));
    }

    void BonjourService::onConnectionResetting()
    {
        // Emptying the group withdraws the service until the daemon runs again, when
        // onConnectionRunning publishes it anew.
        if (group != nullptr)
            avahi_entry_group_reset (group);
    }

    void BonjourService::onConnectionLost (int errorCode)
    {
        // The service stays in the lost connection's list and only gets a failure answer; get does
        // not hand that connection to later registrations.
        answer (false, errorText (errorCode));
    }

    void BonjourService::deliverAnswers()
    {
        // Reading clears the eventfd's count, so one wake covers every answer queued so far.
        eventfd_t count = 0;
        ::eventfd_read (answered, &count);

        std::vector<Answer> taken;
        {
            const std::scoped_lock hold (nameLock);
            // The queue is swapped out under the lock and delivered without it, so a callback can
            // take nameLock, as getRegisteredName does.
            taken.swap (pending);
        }

        for (auto& each : taken)
            if (callback)
                callback (*this, each.ok, std::move (each.error));
    }

    bool BonjourService::meansNoDaemon (int errorCode)
    {
        // No system bus is as good as no daemon: none can be reached.
        return errorCode == AVAHI_ERR_NO_DAEMON || errorCode == AVAHI_ERR_DBUS_ERROR;
    }

    std::string BonjourService::getRegisteredName() const
    {
        // Written only when a group is established, so it stays empty until the first success;
        // after a collision it holds the alternative name.
        const std::scoped_lock hold (nameLock);
        return registeredName;
    }
} // namespace rigshot
