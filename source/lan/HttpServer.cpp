// Sanitizer builds only: GCC 12 then reports false positives in code that is not ours, inside std::regex
// (maybe-uninitialized) and at Asio's memory fences, which ThreadSanitizer cannot model (tsan).
#if defined(__GNUC__) && !defined(__clang__)
#if defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#endif

#include "HttpServer.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif

#include <asio.hpp>
#include <http_parser.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <fcntl.h>
#include <set>
#include <stdexcept>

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

    // A body is read into memory; this much is reserved up front from Content-Length, the rest grows
    // as it arrives, so a client cannot make us allocate the cap by only announcing it.
    constexpr std::size_t maxBodyReserve = 1u << 20;

    // The plug-in's web view starts helper processes; a listening socket inherited by one of them would
    // keep the port taken after the server stops.
    void setCloseOnExec (int fd)
    {
        const auto flags = ::fcntl (fd, F_GETFD);

        if (flags >= 0)
            ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);
    }

    bool equalsIgnoringCase (const std::string& a, const char* b)
    {
        const std::string other (b);
        return a.size() == other.size()
               && std::equal (a.begin(), a.end(), other.begin(), [] (char x, char y)
                              { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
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

    const Config config;
    const std::vector<Route>& routes;

    asio::io_context io{ 1 };
    asio::ip::tcp::acceptor acceptor{ io };
    asio::steady_timer acceptRetry{ io };
    std::set<std::shared_ptr<Connection>> connections;
};

//==============================================================================
class HttpServer::Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection (Session& s, asio::ip::tcp::socket sock)
        : session (s)
        , socket (std::move (sock))
        , deadline (s.io)
    {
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
        http_parser_init (&parser, HTTP_REQUEST);
        parser.data = this;
        request = Request();
        url.clear();
        inHeaderValue = false;
        keepAlive = false;
        bodyTooLarge = false;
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
        const auto parsed = http_parser_execute (&parser, &settings, data, size);
        const auto error = HTTP_PARSER_ERRNO (&parser);

        if (bodyTooLarge)
            return fail (payloadTooLargeReply);

        if (error == HPE_PAUSED) // a whole request has arrived
        {
            unparsed.assign (data + parsed, size - parsed);
            return respond();
        }

        if (error != HPE_OK)
            return fail (badRequestReply);

        readMore();
    }

    const Route* findRoute() const
    {
        for (auto& route : session.routes)
            if (route.method == request.method && std::regex_match (request.path, route.pattern))
                return &route;

        return nullptr;
    }

    void respond()
    {
        auto after = (keepAlive && !parser.upgrade) ? AfterReply::serveNext : AfterReply::close;
        reply.clear();

        if (auto* route = findRoute())
        {
            try
            {
                route->handler (request, reply);
            }
            catch (...)
            {
                reply.clear();
            }

            if (reply.empty())
            {
                reply = internalErrorReply;
                after = AfterReply::close;
            }
        }
        else
        {
            reply = notFoundReply;
        }

        std::string().swap (request.body);
        send (after);
    }

    void fail (const std::string& errorReply)
    {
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
    static Connection& of (http_parser* p) { return *static_cast<Connection*> (p->data); }

    static int onUrl (http_parser* p, const char* at, std::size_t length)
    {
        of (p).url.append (at, length);
        return 0;
    }

    static int onHeaderField (http_parser* p, const char* at, std::size_t length)
    {
        auto& c = of (p);

        // Each callback may carry only part of a name or value when it spans two reads.
        if (c.inHeaderValue || c.request.headers.empty())
        {
            c.request.headers.emplace_back();
            c.inHeaderValue = false;
        }

        c.request.headers.back().first.append (at, length);
        return 0;
    }

    static int onHeaderValue (http_parser* p, const char* at, std::size_t length)
    {
        auto& c = of (p);
        c.inHeaderValue = true;
        c.request.headers.back().second.append (at, length);
        return 0;
    }

    static int onHeadersComplete (http_parser* p)
    {
        auto& c = of (p);
        auto& request = c.request;

        http_parser_url parts;
        http_parser_url_init (&parts);

        if (http_parser_parse_url (c.url.data(), c.url.size(), p->method == HTTP_CONNECT, &parts) != 0)
            return -1;

        auto field = [&] (http_parser_url_fields f)
        {
            if ((parts.field_set & (1u << f)) == 0)
                return std::string();

            return c.url.substr (parts.field_data[f].off, parts.field_data[f].len);
        };

        request.method = http_method_str (static_cast<http_method> (p->method));
        request.path = field (UF_PATH);
        request.query = field (UF_QUERY);
        c.keepAlive = http_should_keep_alive (p) != 0;

        const auto maxBody = c.session.config.maxBodyBytes;
        const bool lengthKnown = p->content_length != ULLONG_MAX;

        if (lengthKnown && p->content_length > maxBody)
        {
            c.bodyTooLarge = true;
            return -1;
        }

        if (lengthKnown)
            request.body.reserve (std::min<std::size_t> ((std::size_t) p->content_length, maxBodyReserve));

        const bool bodyFollows = (p->flags & F_CHUNKED) != 0 || (lengthKnown && p->content_length > 0);

        if (bodyFollows && p->http_major == 1 && p->http_minor >= 1)
            for (auto& header : request.headers)
                if (equalsIgnoringCase (header.first, "Expect") && equalsIgnoringCase (header.second, "100-continue"))
                    c.sendContinue();

        c.arm (c.session.config.contentTimeout);
        return 0;
    }

    static int onBody (http_parser* p, const char* at, std::size_t length)
    {
        auto& c = of (p);

        if (length > c.session.config.maxBodyBytes - c.request.body.size())
        {
            c.bodyTooLarge = true;
            return -1;
        }

        c.request.body.append (at, length);
        return 0;
    }

    static int onMessageComplete (http_parser* p)
    {
        // Stop here so that a pipelined request behind this one waits until the reply has gone out.
        http_parser_pause (p, 1);
        return 0;
    }

    static http_parser_settings makeSettings()
    {
        http_parser_settings s;
        http_parser_settings_init (&s);
        s.on_url = onUrl;
        s.on_header_field = onHeaderField;
        s.on_header_value = onHeaderValue;
        s.on_headers_complete = onHeadersComplete;
        s.on_body = onBody;
        s.on_message_complete = onMessageComplete;
        return s;
    }

    static const http_parser_settings settings;

    //==============================================================================
    Session& session;
    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    bool closed = false;

    http_parser parser{};
    std::array<char, 16 * 1024> readBuffer{};
    std::string unparsed;

    Request request;
    std::string url;
    bool inHeaderValue = false;
    bool keepAlive = false;
    bool bodyTooLarge = false;

    std::string reply;
    bool interimInFlight = false;
    bool pendingReply = false;
    AfterReply afterPendingReply = AfterReply::close;
};

const http_parser_settings HttpServer::Connection::settings = HttpServer::Connection::makeSettings();

//==============================================================================
void HttpServer::Session::listen()
{
    const asio::ip::tcp::endpoint endpoint (asio::ip::tcp::v4(), config.port);
    acceptor.open (endpoint.protocol());
    setCloseOnExec (acceptor.native_handle());
    acceptor.set_option (asio::socket_base::reuse_address (config.reuseAddress));
    acceptor.bind (endpoint);
    acceptor.listen (asio::socket_base::max_listen_connections);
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
                       { return !running; });
}

void HttpServer::addRoute (std::string method, const std::string& pathPattern, Handler handler)
{
    routes.push_back ({ std::move (method), std::regex (pathPattern, std::regex::ECMAScript), std::move (handler) });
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
