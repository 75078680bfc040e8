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
#include <deque>
#include <fcntl.h>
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
        const std::string continueReply = "HTTP/1.1 100 Continue\r\n\r\n";

        // After an error reply the client may still be sending a body that will never be read. Closing a
        // socket with unread data makes the kernel answer with a reset, which can wipe out the reply before
        // the client has read it, so such sockets are drained for a moment before they are closed.
        constexpr std::chrono::seconds lingerTime{ 2 };

        // The plug-in's web view starts helper processes; a listening socket inherited by one of them would
        // keep the port taken after the server stops.
        void setCloseOnExec (int fd)
        {
            const auto flags = ::fcntl (fd, F_GETFD);

            if (flags >= 0)
                ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);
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

        // The body budget: a connection holds its share while its body arrives.
        bool fitsBudget (std::size_t bytes) const;
        bool reserveBody (std::size_t bytes);
        void waitForBody (const std::shared_ptr<Connection>& connection, std::size_t bytes);
        void releaseBody (std::size_t bytes);

        const Config config;
        const std::vector<Route>& routes;

        asio::io_context io{ 1 };
        asio::ip::tcp::acceptor acceptor{ io };
        asio::steady_timer acceptRetry{ io };
        std::set<std::shared_ptr<Connection>> connections;
        std::size_t bodyBytesReserved = 0;
        std::deque<std::pair<std::weak_ptr<Connection>, std::size_t>> waitingForBody;
    };

    //==============================================================================
    class HttpServer::Connection : public std::enable_shared_from_this<Connection>
    {
    public:
        Connection (Session& s, asio::ip::tcp::socket sock)
            : session (s)
            , socket (std::move (sock))
            , deadline (s.io)
            , parser (s.config.maxBodyBytes)
        {
            parser.onHeadersComplete = [this] (bool expectsContinue)
            {
                if (expectsContinue)
                    sendContinue();

                arm (session.config.contentTimeout);
            };
        }

        void start()
        {
            beginRequest();
            readMore();
        }

        void close()
        {
            if (closed)
                return;

            closed = true;
            releaseReservedBody();
            std::error_code ignored;
            socket.shutdown (asio::ip::tcp::socket::shutdown_both, ignored);
            socket.close (ignored);
            deadline.cancel();
            session.connections.erase (shared_from_this());
        }

    private:
        enum class AfterReply
        {
            serveNext,
            close,
            drainAndClose
        };

        void beginRequest()
        {
            parser.start();
            arm (session.config.headerTimeout);
        }

        void arm (std::chrono::steady_clock::duration timeout)
        {
            deadline.expires_after (timeout);
            deadline.async_wait ([self = shared_from_this()] (std::error_code ec)
                                 {
                                     // A wait that completes after the deadline was moved sees a later expiry.
                                     if (! ec && ! self->closed && self->deadline.expiry() <= std::chrono::steady_clock::now())
                                         self->close(); });
        }

    public:
        // Called by the session once the body's share of the budget was set aside for it.
        void resumeWithBody (std::size_t bytes)
        {
            if (closed)
                return session.releaseBody (bytes);

            reservedBodyBytes = bytes;
            readMore();
        }

    private:
        void releaseReservedBody()
        {
            if (reservedBodyBytes > 0)
                session.releaseBody (std::exchange (reservedBodyBytes, 0));
        }

        void readMore()
        {
            socket.async_read_some (asio::buffer (readBuffer),
                                    [self = shared_from_this()] (std::error_code ec, std::size_t size)
                                    {
                                        if (self->closed)
                                            return;

                                        if (ec)
                                            self->close();
                                        else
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

            if (parser.readingBody() && reservedBodyBytes == 0 && parser.bodyBytesToExpect() > 0)
            {
                const auto bytes = parser.bodyBytesToExpect();

                if (! session.reserveBody (bytes))
                    return session.waitForBody (shared_from_this(), bytes);

                reservedBodyBytes = bytes;
            }

            readMore();
        }

        void respond()
        {
            releaseReservedBody();
            auto after = parser.keepsConnection() ? AfterReply::serveNext : AfterReply::close;
            reply.clear();

            if (! HttpServer::dispatch (session.routes, parser.request(), reply))
                after = AfterReply::close;

            std::string().swap (parser.request().body);
            send (after);
        }

        void fail (const std::string& errorReply)
        {
            releaseReservedBody();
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
                    arm (lingerTime);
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
        asio::steady_timer deadline;
        bool closed = false;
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

    bool HttpServer::Session::fitsBudget (std::size_t bytes) const
    {
        // A body larger than the whole budget may still be read when nothing else is.
        return bodyBytesReserved == 0 || bytes <= config.maxBufferedBodyBytes - std::min (bodyBytesReserved, config.maxBufferedBodyBytes);
    }

    bool HttpServer::Session::reserveBody (std::size_t bytes)
    {
        // First come, first served: a large body is not passed over for ever by small ones.
        if (! waitingForBody.empty() || ! fitsBudget (bytes))
            return false;

        bodyBytesReserved += bytes;
        return true;
    }

    void HttpServer::Session::waitForBody (const std::shared_ptr<Connection>& connection, std::size_t bytes)
    {
        waitingForBody.emplace_back (connection, bytes);
    }

    void HttpServer::Session::releaseBody (std::size_t bytes)
    {
        bodyBytesReserved -= std::min (bytes, bodyBytesReserved);

        // Hand the budget on to the longest-waiting connections that are still open, in order.
        while (! waitingForBody.empty())
        {
            const auto [waiting, wanted] = waitingForBody.front();
            auto next = waiting.lock();
            if (next != nullptr && ! fitsBudget (wanted))
                return;

            waitingForBody.pop_front();

            if (next != nullptr)
            {
                bodyBytesReserved += wanted;
                asio::post (io, [next, wanted = wanted]
                            { next->resumeWithBody (wanted); });
            }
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

                                   auto connection = std::make_shared<Connection> (*this, std::move (socket));
                                   connections.insert (connection);
                                   connection->start();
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
            activeSession->io.stop();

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
            activeSession->io.stop();
    }
} // namespace rigshot
