// Sanitizer builds only: GCC 12 then reports false positives in code that is not ours, inside std::regex
// (maybe-uninitialized) and at Asio's memory fences, which ThreadSanitizer cannot model (tsan).
#if defined(__GNUC__) && ! defined(__clang__)
#if defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#endif

#include "HttpServer.h"

#include "lan/HttpRequestParser.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace rigshot
{
    namespace
    {
        const std::string notFoundReply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        const std::string badRequestReply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string payloadTooLargeReply = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string internalErrorReply = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string unavailableReply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string continueReply = "HTTP/1.1 100 Continue\r\n\r\n";

        // After an error reply the client may still be sending a body that will never be read. Closing a
        // socket with unread data makes the kernel answer with a reset, which can wipe out the reply before
        // the client has read it, so such sockets are drained for a moment before they are closed.
        constexpr std::chrono::seconds lingerTime{ 2 };

        // The most a body's share of the budget grows by at once. A share grows with what has arrived
        // (doubling), so that a body that has sent little holds little.
        constexpr std::size_t maxBodyStep = 1u << 20;

        // The plug-in's web view starts helper processes; a listening socket inherited by one of them would
        // keep the port taken after the server stops.
        void setCloseOnExec (int fd)
        {
            const auto flags = ::fcntl (fd, F_GETFD);

            if (flags >= 0)
                ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);
        }

        // One peer reaches a dual-stack socket as an IPv4-mapped address; it counts as itself.
        asio::ip::address peerOf (const asio::ip::address& address)
        {
            if (address.is_v6() && address.to_v6().is_v4_mapped())
                return asio::ip::make_address_v4 (asio::ip::v4_mapped, address.to_v6());

            return address;
        }
    } // namespace

    //==============================================================================
    // Everything that lives for one run of start(): destroyed before start() returns.
    struct HttpServer::Session
    {
        Session (const Config& c, const std::vector<Route>& r)
            : config (c)
            , routes (r)
        {
        }

        void listen();
        void accept();
        void closeAll();

        // The connections a peer holds; a refused one is answered and closed without being counted.
        bool admits (const asio::ip::address& peer) const;
        void forget (const std::shared_ptr<Connection>& connection, const asio::ip::address& peer, bool counted);

        // The body budget. A body is registered in the order its headers arrived; the oldest is
        // never held back. Its share grows in steps; one that does not fit waits its turn.
        std::uint64_t beginBody();
        void endBody (std::uint64_t number);
        bool reserveBody (std::uint64_t number, std::size_t bytes);
        void holdBody (std::size_t bytes);
        void waitForBody (const std::shared_ptr<Connection>& connection, std::uint64_t number, std::size_t bytes);
        void releaseBody (std::size_t bytes);
        void grantWaiting();

        const Config config;
        const std::vector<Route>& routes;

        asio::io_context io{ 1 };
        asio::ip::tcp::acceptor acceptor{ io };
        asio::steady_timer acceptRetry{ io };
        std::set<std::shared_ptr<Connection>> connections;
        std::size_t counted = 0, refusing = 0;
        std::map<asio::ip::address, std::size_t> perPeer;

        std::size_t bodyBytesReserved = 0;
        std::uint64_t nextBodyNumber = 1;
        std::set<std::uint64_t> bodies; // being read, oldest first

        struct Waiting
        {
            std::weak_ptr<Connection> connection;
            std::uint64_t number;
            std::size_t bytes;
        };

        std::deque<Waiting> waitingForBody;
    };

    //==============================================================================
    class HttpServer::Connection : public std::enable_shared_from_this<Connection>
    {
    public:
        using Clock = std::chrono::steady_clock;

        Connection (Session& s, asio::ip::tcp::socket sock, asio::ip::address peerAddress, bool isCounted)
            : session (s)
            , socket (std::move (sock))
            , peer (std::move (peerAddress))
            , counted (isCounted)
            , deadline (s.io)
            , parser (s.config.maxBodyBytes)
        {
            parser.onHeadersComplete = [this] (bool expectsContinue)
            {
                if (expectsContinue)
                    sendContinue();

                const auto now = Clock::now();
                phase = Phase::body;
                phaseEnds = now + session.config.contentTimeout;
                lastProgress = now;

                if (parser.bodyBytesToExpect() > 0)
                    bodyNumber = session.beginBody();

                arm();
            };
        }

        void start()
        {
            beginRequest();
            readMore();
        }

        // Over a cap: the peer is told so at once, and the socket closes soon.
        void refuse()
        {
            phase = Phase::draining;
            phaseEnds = Clock::now() + lingerTime;
            arm();
            fail (unavailableReply);
        }

        void close()
        {
            if (closed)
                return;

            closed = true;
            endBody();
            std::error_code ignored;
            socket.shutdown (asio::ip::tcp::socket::shutdown_both, ignored);
            socket.close (ignored);
            deadline.cancel();
            session.forget (shared_from_this(), peer, counted);
        }

        // Called by the session once the body's next share of the budget was set aside for it.
        void resumeWithBody (std::size_t bytes)
        {
            if (closed || bodyNumber == 0)
                return session.releaseBody (bytes);

            reservedBodyBytes += bytes;
            phase = Phase::body;
            lastProgress = Clock::now(); // the wait was not the client's doing
            readMore();
        }

    private:
        enum class AfterReply
        {
            serveNext,
            close,
            drainAndClose
        };

        enum class Phase
        {
            headers,
            body, // and the reply that follows it
            waitingForBudget,
            draining
        };

        void beginRequest()
        {
            parser.start();
            phase = Phase::headers;
            phaseEnds = Clock::now() + session.config.headerTimeout;
            arm();
        }

        // When the connection is dropped unless something happens first.
        Clock::time_point dueTime() const
        {
            if (phase == Phase::body && parser.readingBody())
                return std::min (phaseEnds, lastProgress + session.config.bodyIdleTimeout);

            return phaseEnds;
        }

        // Progress moves the due time on without touching the timer: a timer that fires early
        // sets itself again.
        void arm()
        {
            deadline.expires_at (dueTime());
            deadline.async_wait ([self = shared_from_this()] (std::error_code ec)
                                 {
                                     // A wait that completes after the deadline was moved sees a later expiry.
                                     if (ec || self->closed || self->deadline.expiry() > Clock::now())
                                         return;

                                     if (self->dueTime() > Clock::now())
                                         return self->arm();

                                     self->close(); });
        }

        void endBody()
        {
            if (reservedBodyBytes > 0)
                session.releaseBody (std::exchange (reservedBodyBytes, 0));

            if (bodyNumber != 0)
                session.endBody (std::exchange (bodyNumber, 0));
        }

        void readMore()
        {
            socket.async_read_some (asio::buffer (readBuffer),
                                    [self = shared_from_this()] (std::error_code ec, std::size_t size)
                                    {
                                        if (self->closed)
                                            return;

                                        if (ec)
                                            return self->close();

                                        self->lastProgress = Clock::now();
                                        self->feed (self->readBuffer.data(), size);
                                    });
        }

        // Bytes of a pipelined request that arrived with the previous one come first.
        void continueParsing()
        {
            if (unparsed.empty())
                return readMore();

            const auto pending = std::move (unparsed);
            unparsed.clear();
            feed (pending.data(), pending.size());
        }

        void feed (const char* data, std::size_t size)
        {
            std::size_t parsed = 0;

            switch (parser.feed (data, size, parsed))
            {
                case HttpRequestParser::Result::tooLarge:
                    return fail (payloadTooLargeReply);

                case HttpRequestParser::Result::complete:
                    unparsed.assign (data + parsed, size - parsed);
                    return respond();

                case HttpRequestParser::Result::malformed:
                    return fail (badRequestReply);

                case HttpRequestParser::Result::needMore:
                    break;
            }

            if (parser.readingBody() && bodyNumber != 0 && ! makeRoomForBody())
                return;

            readMore();
        }

        // Whether the next read's body bytes are covered by the body's share of the budget; when
        // not and the share cannot grow now, the connection waits, unread, for its turn.
        bool makeRoomForBody()
        {
            const auto have = parser.request().body.size();
            const auto expected = parser.bodyBytesToExpect();

            // What came in one read with the headers is in memory already.
            if (have > reservedBodyBytes)
            {
                session.holdBody (have - reservedBodyBytes);
                reservedBodyBytes = have;
            }

            if (reservedBodyBytes >= expected || reservedBodyBytes - have >= readBuffer.size())
                return true;

            const auto step = std::min (expected - reservedBodyBytes, std::clamp (have, readBuffer.size(), maxBodyStep));

            if (session.reserveBody (bodyNumber, step))
            {
                reservedBodyBytes += step;
                return true;
            }

            phase = Phase::waitingForBudget;
            session.waitForBody (shared_from_this(), bodyNumber, step);
            return false;
        }

        void respond()
        {
            endBody();
            auto after = parser.keepsConnection() ? AfterReply::serveNext : AfterReply::close;
            reply.clear();
            parser.request().peer = peer.to_string();

            if (! HttpServer::dispatch (session.routes, parser.request(), reply))
                after = AfterReply::close;

            std::string().swap (parser.request().body);
            send (after);
        }

        void fail (const std::string& errorReply)
        {
            endBody();
            reply = errorReply;
            send (AfterReply::drainAndClose);
        }
        void send (AfterReply after)
        {
            // Only one write may be outstanding: a reply waits for a "100 Continue" still being sent.
            if (interimInFlight)
            {
                pendingReply = true;
                afterPendingReply = after;
                return;
            }

            asio::async_write (socket,
                               asio::buffer (reply),
                               [self = shared_from_this(), after] (std::error_code ec, std::size_t)
                               {
                                   if (self->closed)
                                       return;

                                   if (ec)
                                       return self->close();

                                   self->finishReply (after);
                               });
        }

        void sendContinue()
        {
            interimInFlight = true;
            asio::async_write (socket,
                               asio::buffer (continueReply),
                               [self = shared_from_this()] (std::error_code ec, std::size_t)
                               {
                                   self->interimInFlight = false;

                                   if (self->closed)
                                       return;

                                   if (ec)
                                       return self->close();

                                   if (self->pendingReply)
                                   {
                                       self->pendingReply = false;
                                       self->send (self->afterPendingReply);
                                   }
                               });
        }

        void finishReply (AfterReply after)
        {
            switch (after)
            {
                case AfterReply::serveNext:
                    beginRequest();
                    continueParsing();
                    break;

                case AfterReply::close:
                    close();
                    break;

                case AfterReply::drainAndClose:
                {
                    std::error_code ignored;
                    socket.shutdown (asio::ip::tcp::socket::shutdown_send, ignored);
                    phase = Phase::draining;
                    phaseEnds = Clock::now() + lingerTime;
                    arm();
                    drain();
                    break;
                }
            }
        }

        void drain()
        {
            socket.async_read_some (asio::buffer (readBuffer),
                                    [self = shared_from_this()] (std::error_code ec, std::size_t)
                                    {
                                        if (self->closed)
                                            return;

                                        if (ec)
                                            self->close();
                                        else
                                            self->drain();
                                    });
        }

        //==============================================================================
        Session& session;
        asio::ip::tcp::socket socket;
        const asio::ip::address peer;
        const bool counted;
        asio::steady_timer deadline;
        bool closed = false;

        Phase phase = Phase::headers;
        Clock::time_point phaseEnds, lastProgress;

        std::uint64_t bodyNumber = 0; // while a body is read: its place in the budget's order
        std::size_t reservedBodyBytes = 0;

        HttpRequestParser parser;
        std::array<char, 16 * 1024> readBuffer{};
        std::string unparsed;

        std::string reply;
        bool interimInFlight = false;
        bool pendingReply = false;
        AfterReply afterPendingReply = AfterReply::close;
    };

    //==============================================================================
    void HttpServer::Session::listen()
    {
        // Phones on an IPv6 network reach the machine at the addresses its advertisement names,
        // so one dual-stack socket takes both families; IPv4 alone where IPv6 is switched off.
        auto protocol = asio::ip::tcp::v6();
        std::error_code error;
        acceptor.open (protocol, error);

        if (! error)
            acceptor.set_option (asio::ip::v6_only (false), error);

        if (error)
        {
            std::error_code ignored;
            acceptor.close (ignored);
            protocol = asio::ip::tcp::v4();
            acceptor.open (protocol);
        }

        setCloseOnExec (acceptor.native_handle());
        acceptor.set_option (asio::socket_base::reuse_address (config.reuseAddress));
        acceptor.bind (asio::ip::tcp::endpoint (protocol, config.port));
        acceptor.listen (asio::socket_base::max_listen_connections);
    }

    bool HttpServer::Session::admits (const asio::ip::address& peer) const
    {
        const auto found = perPeer.find (peer);
        return counted < config.maxConnections && (found == perPeer.end() || found->second < config.maxConnectionsPerPeer);
    }

    void HttpServer::Session::forget (const std::shared_ptr<Connection>& connection, const asio::ip::address& peer, bool wasCounted)
    {
        if (connections.erase (connection) == 0)
            return;

        if (! wasCounted)
        {
            --refusing;
            return;
        }

        --counted;

        if (auto found = perPeer.find (peer); found != perPeer.end() && --found->second == 0)
            perPeer.erase (found);
    }

    std::uint64_t HttpServer::Session::beginBody()
    {
        const auto number = nextBodyNumber++;
        bodies.insert (number);
        return number;
    }

    void HttpServer::Session::endBody (std::uint64_t number)
    {
        bodies.erase (number);
        grantWaiting(); // the oldest may have changed
    }

    bool HttpServer::Session::reserveBody (std::uint64_t number, std::size_t bytes)
    {
        const auto oldest = ! bodies.empty() && *bodies.begin() == number;

        // First come, first served: a body is not passed over for ever by others' small steps.
        if (! oldest && (! waitingForBody.empty() || bytes > config.maxBufferedBodyBytes - std::min (bodyBytesReserved, config.maxBufferedBodyBytes)))
            return false;

        bodyBytesReserved += bytes;
        return true;
    }

    void HttpServer::Session::holdBody (std::size_t bytes)
    {
        bodyBytesReserved += bytes;
    }

    void HttpServer::Session::waitForBody (const std::shared_ptr<Connection>& connection, std::uint64_t number, std::size_t bytes)
    {
        waitingForBody.push_back ({ connection, number, bytes });
    }

    void HttpServer::Session::releaseBody (std::size_t bytes)
    {
        bodyBytesReserved -= std::min (bytes, bodyBytesReserved);
        grantWaiting();
    }

    void HttpServer::Session::grantWaiting()
    {
        const auto grant = [this] (const Waiting& waiting)
        {
            if (auto next = waiting.connection.lock())
            {
                bodyBytesReserved += waiting.bytes;
                asio::post (io, [next, bytes = waiting.bytes]
                            { next->resumeWithBody (bytes); });
            }
        };

        // The oldest body goes on whatever the budget says; it may have become the oldest while it waited.
        if (! bodies.empty())
        {
            const auto oldest = std::find_if (waitingForBody.begin(), waitingForBody.end(), [&] (const Waiting& waiting)
                                              { return waiting.number == *bodies.begin(); });

            if (oldest != waitingForBody.end())
            {
                const auto waiting = *oldest;
                waitingForBody.erase (oldest);
                grant (waiting);
            }
        }

        // Then the others in the order they asked, as long as they fit.
        while (! waitingForBody.empty())
        {
            const auto waiting = waitingForBody.front();

            if (! waiting.connection.expired() && waiting.bytes > config.maxBufferedBodyBytes - std::min (bodyBytesReserved, config.maxBufferedBodyBytes))
                return;

            waitingForBody.pop_front();
            grant (waiting);
        }
    }

    void HttpServer::Session::accept()
    {
        acceptor.async_accept ([this] (std::error_code ec, asio::ip::tcp::socket socket)
                               {
                                   if (ec == asio::error::operation_aborted || ! acceptor.is_open())
                                       return;

                                   if (ec)
                                   {
                                       // Typically out of file descriptors: wait a little instead of spinning.
                                       acceptRetry.expires_after (std::chrono::milliseconds (100));
                                       acceptRetry.async_wait ([this] (std::error_code waitError)
                                                               {
                                                                   if (! waitError)
                                                                       accept();
                                                               });
                                       return;
                                   }

                                   setCloseOnExec (socket.native_handle());
                                   std::error_code ignored;
                                   socket.set_option (asio::ip::tcp::no_delay (true), ignored);
                                   const auto remote = socket.remote_endpoint (ec);

                                   const auto peer = peerOf (remote.address());
                                   const auto admitted = admits (peer);

                                   // Gone already, or one connection too many with nowhere to keep it while its
                                   // answer goes out: the answer is written once, as far as it goes without waiting.
                                   if (ec || (! admitted && refusing >= config.maxConnections))
                                   {
                                       socket.non_blocking (true, ignored);
                                       socket.write_some (asio::buffer (unavailableReply), ignored);
                                       socket.close (ignored);
                                       return accept();
                                   }

                                   auto connection = std::make_shared<Connection> (*this, std::move (socket), peer, admitted);
                                   connections.insert (connection);

                                   if (admitted)
                                   {
                                       ++counted;
                                       ++perPeer[peer];
                                       connection->start();
                                   }
                                   else
                                   {
                                       ++refusing;
                                       connection->refuse();
                                   }

                                   accept(); });
    }

    void HttpServer::Session::closeAll()
    {
        std::error_code ignored;
        acceptor.close (ignored);
        acceptRetry.cancel();

        const auto open = connections;

        for (auto& connection : open)
            connection->close();
    }

    //==============================================================================
    HttpServer::HttpServer() = default;

    HttpServer::~HttpServer()
    {
        std::unique_lock<std::mutex> lock (stateLock);

        if (activeSession != nullptr)
        {
            stopping = true;
            activeSession->io.stop();
        }

        stateChanged.wait (lock, [this]
                           { return ! running; });
    }

    void HttpServer::addRoute (std::string method, const std::string& pathPattern, Handler handler)
    {
        routes.push_back ({ std::move (method), std::regex (pathPattern, std::regex::ECMAScript), std::move (handler) });
    }

    bool HttpServer::handle (Request& request, std::string& rawReply) const
    {
        return dispatch (routes, request, rawReply);
    }

    bool HttpServer::dispatch (const std::vector<Route>& routes, Request& request, std::string& rawReply)
    {
        rawReply.clear();

        for (auto& route : routes)
        {
            if (route.method != request.method || ! std::regex_match (request.path, route.pattern))
                continue;

            try
            {
                route.handler (request, rawReply);
            }
            catch (...)
            {
                rawReply.clear();
            }

            if (! rawReply.empty())
                return true;

            rawReply = internalErrorReply;
            return false;
        }

        rawReply = notFoundReply;
        return true;
    }

    void HttpServer::start (std::function<void (unsigned short)> onListening)
    {
        auto session = std::make_unique<Session> (config, routes);

        {
            std::lock_guard<std::mutex> lock (stateLock);

            if (running)
                throw std::logic_error ("the server is already running");

            running = true;
            stopping = false;
            activeSession = session.get();
        }

        auto finish = [&]
        {
            {
                std::lock_guard<std::mutex> lock (stateLock);
                activeSession = nullptr;
            }

            // Handlers still queued hold the last references to their connections; destroying the
            // context releases them.
            session->closeAll();
            session.reset();

            std::lock_guard<std::mutex> lock (stateLock);
            running = false;
            stateChanged.notify_all();
        };

        try
        {
            session->listen();

            if (onListening)
                onListening (session->acceptor.local_endpoint().port());

            session->accept();
            session->io.run(); // a stop() that came before this point makes it return at once
        }
        catch (...)
        {
            finish();
            throw;
        }

        finish();
    }

    void HttpServer::stop()
    {
        std::lock_guard<std::mutex> lock (stateLock);

        if (activeSession != nullptr)
        {
            stopping = true;
            activeSession->io.stop();
        }
    }
} // namespace rigshot
