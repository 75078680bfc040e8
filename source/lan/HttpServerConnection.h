#pragma once

#include "lan/HttpRequestParser.h"
#include "lan/HttpServerSession.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace rigshot
{
    //==============================================================================
    class HttpServer::Connection : public std::enable_shared_from_this<Connection>
    {
    public:
        using Clock = std::chrono::steady_clock;

        Connection (std::shared_ptr<Session> s, asio::ip::tcp::socket sock, asio::ip::address peerAddress, bool isCounted)
            : session (*s)
            , owner (std::move (s))
            , socket (std::move (sock))
            , peer (std::move (peerAddress))
            , counted (isCounted)
            , deadline (session.io)
            , parser (session.config.maxBodyBytes)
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
                {
                    bodyNumber = session.beginBody();

                    if (auto spare = session.spare.take (parser.bodyBytesToExpect()); spare.capacity() > 0)
                        parser.request().body.swap (spare);

                    if (parser.bodyBytesToExpect() >= SpareBody::smallestKept)
                        largeReadBuffer = std::make_unique_for_overwrite<char[]> (largeReadBytes);
                }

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
            phaseEnds = Clock::now() + serving::lingerTime;
            arm();
            fail (serving::unavailableReply);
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
            handling, // a handler elsewhere has the request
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

        asio::mutable_buffer readSpace()
        {
            if (largeReadBuffer != nullptr)
                return asio::buffer (largeReadBuffer.get(), largeReadBytes);

            return asio::buffer (readBuffer);
        }

        void readMore()
        {
            const auto space = readSpace();
            socket.async_read_some (space,
                                    [self = shared_from_this(), into = static_cast<const char*> (space.data())] (std::error_code ec, std::size_t size)
                                    {
                                        if (self->closed)
                                            return;

                                        if (ec)
                                            return self->close();

                                        self->lastProgress = Clock::now();
                                        self->feed (into, size);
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
                    return fail (serving::payloadTooLargeReply);

                case HttpRequestParser::Result::complete:
                    unparsed.assign (data + parsed, size - parsed);
                    return respond();

                case HttpRequestParser::Result::malformed:
                    return fail (serving::badRequestReply);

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

            const auto nextRead = readSpace().size();

            if (reservedBodyBytes >= expected || reservedBodyBytes - have >= nextRead)
                return true;

            const auto step = std::min (expected - reservedBodyBytes, std::clamp (have, nextRead, serving::maxBodyStep));

            if (session.reserveBody (bodyNumber, step))
            {
                reservedBodyBytes += step;
                return true;
            }

            phase = Phase::waitingForBudget;
            session.waitForBody (shared_from_this(), bodyNumber, step);
            return false;
        }

        // The body's memory is kept for the next large request.
        void letGoOfBody() { session.spare.keep (std::move (parser.request().body)); }

        void respond()
        {
            // The bytes read with the body's end were copied out before this: nothing reads it now.
            largeReadBuffer.reset();
            endBody();
            auto after = parser.keepsConnection() ? AfterReply::serveNext : AfterReply::close;
            parser.request().peer = peer.to_string();

            if (session.config.runHandler)
                return handOver (after);

            reply.clear();

            if (! HttpServer::dispatch (session.routes, parser.request(), reply))
                after = AfterReply::close;

            letGoOfBody();
            send (after);
        }

        // The request goes to a handler elsewhere and its reply comes back here. The connection
        // reads nothing meanwhile and touches neither the parser nor the request, which the
        // handler has; only its deadline runs.
        void handOver (AfterReply after)
        {
            phase = Phase::handling;
            auto handling = std::make_shared<Handling> (shared_from_this(), after);

            try
            {
                session.config.runHandler ([handling]
                                           { handling->run(); });
            }
            catch (...)
            {
            }
        }

        // Comes back to the serving thread when it is let go, whether the handler ran or the
        // runner dropped it: the connection is never left waiting, and is let go there alone.
        struct Handling
        {
            Handling (std::shared_ptr<Connection> c, AfterReply a)
                : connection (std::move (c))
                , after (a)
            {
            }

            ~Handling()
            {
                auto& io = connection->session.io;

                try
                {
                    asio::post (io, [c = std::move (connection), r = std::move (reply), a = after, k = keepsConnection]() mutable
                                { c->handled (std::move (r), k ? a : AfterReply::close); });
                }
                catch (...)
                {
                }
            }

            void run()
            {
                if (connection->session.stopping.load())
                    return;

                keepsConnection = HttpServer::dispatch (connection->session.routes, connection->parser.request(), reply);
                connection->letGoOfBody();
            }

            std::shared_ptr<Connection> connection;
            const AfterReply after;
            std::string reply;
            bool keepsConnection = false;
        };

        void handled (std::string handlerReply, AfterReply after)
        {
            if (closed)
                return;

            if (handlerReply.empty())
                return fail (serving::unavailableReply);

            phase = Phase::body;
            reply = std::move (handlerReply);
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
                               asio::buffer (serving::continueReply),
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
                    phaseEnds = Clock::now() + serving::lingerTime;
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
        const std::shared_ptr<Session> owner;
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

        // A large body is read through a larger buffer, held while it arrives: a phone's photo
        // then comes in a few dozen reads, each handed to the parser, rather than in a thousand.
        static constexpr std::size_t largeReadBytes = 256 * 1024;
        std::unique_ptr<char[]> largeReadBuffer;
        std::string unparsed;

        std::string reply;
        bool interimInFlight = false;
        bool pendingReply = false;
        AfterReply afterPendingReply = AfterReply::close;
    };
} // namespace rigshot
