#pragma once

// The server's parts that live from start() to stop(); HttpServer.cpp, HttpServerSession.cpp and
// HttpServerConnection.h alone include this.

#include "lan/HttpServer.h"
#include "lan/ServingThread.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rigshot
{
    // The replies the server gives on its own, and how long a connection is given.
    namespace serving
    {
        inline const std::string notFoundReply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        inline const std::string badRequestReply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        inline const std::string payloadTooLargeReply = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        inline const std::string internalErrorReply = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        inline const std::string unavailableReply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        inline const std::string continueReply = "HTTP/1.1 100 Continue\r\n\r\n";

        // After an error reply the client may still be sending a body that will never be read. Closing a
        // socket with unread data makes the kernel answer with a reset, which can wipe out the reply before
        // the client has read it, so such sockets are drained for a moment before they are closed.
        inline constexpr std::chrono::seconds lingerTime{ 2 };

        // The most a body's share of the budget grows by at once. A share grows with what has arrived
        // (doubling), so that a body that has sent little holds little.
        inline constexpr std::size_t maxBodyStep = 1u << 20;
    } // namespace serving

    //==============================================================================
    // Everything that lives from one start() to its stop(). It lives on the serving thread: its
    // sockets and timers are touched there alone, and it is destroyed there once the last of its
    // connections and waits has let it go, which stop() waits for.
    struct HttpServer::Session : std::enable_shared_from_this<Session>
    {
        Session (const Config& c, const std::vector<Route>& r, asio::io_context& context, SpareBody& spareBody, const std::atomic<bool>& stoppingFlag)
            : ended()
            , config (c)
            , routes (r)
            , io (context)
            , spare (spareBody)
            , stopping (stoppingFlag)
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

        // Set when the session is gone, gone last: every other member is destroyed by then.
        struct EndSignal
        {
            std::promise<void> promise;
            ~EndSignal() { promise.set_value(); }
        } ended;

        const Config config;
        const std::vector<Route>& routes;
        asio::io_context& io;
        SpareBody& spare;
        const std::atomic<bool>& stopping;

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
} // namespace rigshot
