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
    /*  A small HTTP/1.1 server for the LAN receiver.

        start() binds to every local address and then serves on the calling thread, which is the
        only worker: all connections are multiplexed on it with asynchronous I/O, and every handler runs
        on it. Handlers write the complete raw reply themselves; the server adds nothing to it.

        start() listens on IPv6 and IPv4 at once where the machine has IPv6, on IPv4 alone where not.

        The server speaks keep-alive, accepts chunked request bodies, and answers on its own only when
        no handler is reached: 404 (no route), 400 (malformed request), 413 (body over the cap), 500
        (the handler threw or wrote nothing) and 503 (too many connections).

        Anyone on the network can connect, so what a peer can hold is bounded: the connections (all
        together and per address; one over either cap is answered 503 at once and closed), the time
        each phase of a request may take, the time a body may make no progress, and the memory the
        bodies being read take together.

        Lifetime: stop() may be called from any thread at any time. The destructor stops a running
        server and waits for start() to return, but the owner of the thread that runs start() must still
        join it. Never destroy the server from inside one of its handlers. A handler that may work for
        long asks stopRequested() between steps and gives up once it is true, so that stopping never
        waits for it.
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

        // Binds, calls onListening with the bound port once it listens, then serves until stop().
        // Throws when binding fails (or when already running); the object stays usable either way.
        void start (std::function<void (unsigned short)> onListening);

        // Makes a running start() close the listening socket and every connection and return soon.
        // Does nothing when the server is not running.
        void stop();

        // Whether the running server was asked to stop: a handler working on the server's thread
        // checks it between bounded steps and returns early, as its reply is never sent.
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
        Session* activeSession = nullptr; // guarded by stateLock
        bool running = false;             // guarded by stateLock
        std::atomic<bool> stopping{ false };
    };
} // namespace rigshot
