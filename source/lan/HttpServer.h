#pragma once

#include "lan/HttpRequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace rigshot
{
    class ServingThread;

    /*  A small HTTP/1.1 server for the LAN receiver.

        Every server in the process is served by one thread (ServingThread): all connections of all
        servers are multiplexed on it with asynchronous I/O. A handler runs there too unless the
        server is given somewhere else to run them (Config::runHandler), which a server whose
        handlers work for long needs, or every other server waits for them. Handlers write the
        complete raw reply themselves; the server adds nothing to it.

        start() listens on IPv6 and IPv4 at once where the machine has IPv6, on IPv4 alone where not.

        The server speaks keep-alive, accepts chunked request bodies, and answers on its own only when
        no handler is reached: 404 (no route), 400 (malformed request), 413 (body over the cap), 500
        (the handler threw or wrote nothing) and 503 (too many connections, or stopping before the
        handler could run).

        Anyone on the network can connect, so what a peer can hold is bounded: the connections (all
        together and per address; one over either cap is answered 503 at once and closed), the time
        each phase of a request may take, the time a body may make no progress, and the memory the
        bodies being read take together.

        Lifetime: start() and stop() are called from one thread at a time, never from a handler. stop()
        returns once every connection is closed and no handler of the server runs or will run; the
        destructor stops. A handler that may work for long asks stopRequested() between steps and
        gives up once it is true, so that stopping never waits for it.
    */
    class HttpServer
    {
    public:
        struct Config
        {
            unsigned short port = 0;                    // 0 picks a free port
            std::chrono::seconds headerTimeout{ 5 };    // request line and headers, also the idle time between keep-alive requests
            std::chrono::seconds contentTimeout{ 300 }; // the body and the reply, all told
            std::chrono::seconds bodyIdleTimeout{ 20 }; // a body that makes no progress for this long is dropped
            bool reuseAddress = true;
            std::size_t maxBodyBytes = 128u * 1024u * 1024u;
            // Body bytes all connections together may hold in memory. A body takes its share in steps
            // as its bytes arrive, never on the length it announces: a peer holds only what it has
            // sent. A client whose next step does not fit waits, unread, until others are done. The
            // oldest body being read is never held back, so that bodies that together fill the
            // budget cannot wait for each other: at most the budget plus that one body is held.
            std::size_t maxBufferedBodyBytes = 2 * maxBodyBytes;
            // Connections held at once, all together and from one address. As many again may be
            // finishing a 503 for a moment, beyond that they are closed at once.
            std::size_t maxConnections = 32;
            std::size_t maxConnectionsPerPeer = 8;
            // Where handlers run: given a request's handling, runs it soon on any thread, or drops
            // it (it then answers 503). A connection sends its next request only after the reply,
            // so one at a time keeps each phone's order. Nothing: on the serving thread.
            std::function<void (std::function<void()>)> runHandler;
        };

        using Request = HttpRequest;

        // A handler may take the request's body (it is dropped after the reply anyway).
        using Handler = std::function<void (Request&, std::string& rawReply)>;

        HttpServer();
        ~HttpServer();

        HttpServer (const HttpServer&) = delete;
        HttpServer& operator= (const HttpServer&) = delete;

        // Read once per start(); change it only while the server is not running.
        Config config;

        // Routes are tried in the order added. The method must be equal and the pattern (ECMAScript)
        // must match the whole path. Add routes before start(). Throws std::regex_error for a bad pattern.
        void addRoute (std::string method, const std::string& pathPattern, Handler handler);

        // Answers one request through the routes exactly as a connection would, without any socket:
        // 404 without a route, 500 when the handler throws or writes nothing. Returns false when the
        // connection would have to close after this reply.
        bool handle (Request& request, std::string& rawReply) const;

        // Binds and returns the port it listens on; the serving thread serves it until stop().
        // Throws when binding fails (or when already running); the object stays usable either way.
        unsigned short start();

        // Closes the listening socket and every connection, and returns once no handler of this
        // server runs. Does nothing when the server is not running.
        void stop();

        // Lets go of a request's body early (a handler done with it), keeping its memory for the
        // next large request. The body is left empty.
        void keepBodyMemory (std::string& body);

        // Whether the running server was asked to stop: a handler that works for long checks it
        // between bounded steps and returns early, as its reply is never sent.
        bool stopRequested() const noexcept { return stopping.load(); }

    private:
        struct Route
        {
            std::string method;
            std::regex pattern;
            Handler handler;
        };

        struct Session;
        class Connection;

        static bool dispatch (const std::vector<Route>& routes, Request& request, std::string& rawReply);

        std::vector<Route> routes;

        std::mutex stateLock;
        std::condition_variable stateChanged;
        std::shared_ptr<Session> activeSession;       // guarded by stateLock
        std::shared_ptr<ServingThread> servingThread; // guarded by stateLock
        bool running = false;                         // guarded by stateLock
        std::atomic<bool> stopping{ false };
    };
} // namespace rigshot
