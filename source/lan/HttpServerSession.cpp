#include "lan/SanitizerBuildWarnings.h"

#include "lan/HttpServerSession.h"

#include "lan/HttpServerConnection.h"

#include <fcntl.h>

namespace rigshot
{
    namespace
    {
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
        acceptor.async_accept ([this, self = shared_from_this()] (std::error_code ec, asio::ip::tcp::socket socket)
                               {
                                   if (ec == asio::error::operation_aborted || ! acceptor.is_open())
                                       return;

                                   if (ec)
                                   {
                                       // Typically out of file descriptors: wait a little instead of spinning.
                                       acceptRetry.expires_after (std::chrono::milliseconds (100));
                                       acceptRetry.async_wait ([this, self] (std::error_code waitError)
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
                                       socket.write_some (asio::buffer (serving::unavailableReply), ignored);
                                       socket.close (ignored);
                                       return accept();
                                   }

                                   auto connection = std::make_shared<Connection> (shared_from_this(), std::move (socket), peer, admitted);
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
} // namespace rigshot
