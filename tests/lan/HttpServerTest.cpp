/*
 * Tests HttpServer over real loopback sockets: routing by method and path pattern, body caps,
 * malformed requests, failing handlers, timeouts, keep-alive and pipelining, chunked bodies with
 * 100-continue, bind failures, stop and restart, connection caps, descriptor use, the shared
 * serving thread, and the reuse of large body buffers. Client is a blocking socket client whose
 * reads time out and report whether the server closed, reset or said nothing. HandlerWorker is a
 * one-thread job queue standing for an instance's worker. Each HttpServerTest runs twice: once
 * with handlers on the serving thread, once handed through config.runHandler to a HandlerWorker.
 * The HttpServerLifetime and SpareBody tests build their own servers.
 */
#include "lan/HttpServer.h"
#include "lan/ServingThread.h"
#include "support/ThisProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using rigshot::HttpServer;

namespace
{
    // Exact replies the server is expected to send byte for byte. Every one except the 404 carries
    // Connection: close, so a 404 leaves the connection open for the next request.
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    const std::string badRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string payloadTooLarge = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string internalError = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string unavailable = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    // The exact reply the echo handlers build. Tests compare whole strings, so any extra header
    // from the server would fail them.
    std::string okReply (const std::string& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
    }

    // An HTTP/1.1 request with no Connection header, so it asks for keep-alive by default.
    // extraHeaders go before Content-Length.
    std::string post (const std::string& path, const std::string& body, const std::string& extraHeaders = {})
    {
        return "POST " + path + " HTTP/1.1\r\nHost: test\r\n" + extraHeaders + "Content-Length: "
               + std::to_string (body.size()) + "\r\n\r\n" + body;
    }

    // A blocking TCP client on 127.0.0.1 whose reads give up after a few seconds.
    class Client
    {
    public:
        // How a read ended. The server closing or resetting the connection is told apart from the
        // client's own read timeout.
        enum class End
        {
            closed,  // orderly close by the server
            reset,   // connection reset by the server
            timedOut // still open
        };

        explicit Client (unsigned short port, std::chrono::milliseconds readTimeout = 5000ms, bool overIPv6 = false)
        {
            fd = ::socket (overIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
            // The timeout is split into whole seconds and microseconds for SO_RCVTIMEO. For
            // example, 2500ms gives {2, 500000}.
            timeval tv{ (time_t) (readTimeout.count() / 1000), (suseconds_t) ((readTimeout.count() % 1000) * 1000) };
            ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));

            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons (port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            sockaddr_in6 address6{};
            address6.sin6_family = AF_INET6;
            address6.sin6_port = htons (port);
            address6.sin6_addr = in6addr_loopback;
            const auto connected = overIPv6 ? ::connect (fd, (sockaddr*) &address6, sizeof (address6))
                                            : ::connect (fd, (sockaddr*) &address, sizeof (address));

            // A throwing constructor runs no destructor, so the socket is closed here before
            // throwing.
            if (connected != 0)
            {
                ::close (fd);
                throw std::runtime_error ("connect failed");
            }
        }

        // Not copyable, so two Clients never close the same descriptor.
        Client (const Client&) = delete;
        Client& operator= (const Client&) = delete;

        ~Client() { ::close (fd); }

        // Loops because send may write only part of the data. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        void send (const std::string& data)
        {
            for (std::size_t sent = 0; sent < data.size();)
            {
                const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

                if (n <= 0)
                    throw std::runtime_error ("send failed");

                sent += (std::size_t) n;
            }
        }

        // Everything until the server closes or the read timeout runs out.
        std::string readToEnd (End* end = nullptr)
        {
            // Starts with bytes that readResponse received but did not return, so none are lost
            // between the two kinds of read.
            std::string received = std::move (buffered);
            buffered.clear();

            for (;;)
            {
                auto r = receive();

                // An empty chunk means the read ended. The caller learns through end whether the
                // server closed, reset or stayed silent.
                if (r.second.empty())
                {
                    if (end != nullptr)
                        *end = r.first;

                    return received;
                }

                received += r.second;
            }
        }

        // One response framed by its Content-Length; empty when none arrives in time.
        std::string readResponse()
        {
            for (;;)
            {
                // A response is returned only once its headers and its whole body are buffered.
                // Bytes past it stay buffered for the next call, which is what lets pipelined
                // answers be read one at a time.
                const auto headerEnd = buffered.find ("\r\n\r\n");

                if (headerEnd != std::string::npos)
                {
                    std::size_t length = 0;
                    const auto at = buffered.find ("Content-Length: ");

                    // Only a Content-Length found before the blank line counts, so the same text
                    // inside a body is ignored. stoul stops at the "\r" after the digits.
                    if (at != std::string::npos && at < headerEnd)
                        length = std::stoul (buffered.substr (at + 16));

                    // With no Content-Length the length is 0. For example, "HTTP/1.1 100
                    // Continue\r\n\r\n" has its blank line at 21 and so gives a 25-byte response.
                    const auto total = headerEnd + 4 + length;

                    if (buffered.size() >= total)
                    {
                        auto response = buffered.substr (0, total);
                        buffered.erase (0, total);
                        return response;
                    }
                }

                const auto r = receive();

                // The read ended first: an empty string, which the tests compare against "" to
                // mean nothing was answered.
                if (r.second.empty())
                    return {};

                buffered += r.second;
            }
        }

    private:
        // Data is tagged timedOut only as a filler, since only an empty read reports how the
        // connection ended. ECONNRESET gives reset. Any other error, including the receive
        // timeout, gives timedOut.
        std::pair<End, std::string> receive()
        {
            char chunk[4096];
            const auto n = ::recv (fd, chunk, sizeof (chunk), 0);

            if (n > 0)
                return { End::timedOut, std::string (chunk, (std::size_t) n) }; // the end is not read with data

            if (n == 0)
                return { End::closed, {} };

            return { errno == ECONNRESET ? End::reset : End::timedOut, {} };
        }

        int fd = -1;
        // Bytes received past the last response that readResponse returned.
        std::string buffered;
    };

    //==============================================================================
    // Runs handlers one at a time on a thread of its own, as an instance's worker queue does.
    class HandlerWorker
    {
    public:
        // The thread starts in the initializer list. Because it is the last member, the lock,
        // condition variable and queue already exist when work() first runs.
        HandlerWorker()
            : thread ([this]
                      { work(); })
        {
        }

        // Sets ending under the lock, wakes the thread and joins it. Jobs still queued run first,
        // because work() returns only when the queue is empty.
        ~HandlerWorker()
        {
            {
                const std::scoped_lock hold (lock);
                ending = true;
            }

            wake.notify_all();
            thread.join();
        }

        // Safe to call from any thread, including the serving thread while a job is running, since
        // the lock is not held during a job.
        void run (std::function<void()> job)
        {
            {
                const std::scoped_lock hold (lock);
                jobs.push_back (std::move (job));
            }

            wake.notify_all();
        }

    private:
        void work()
        {
            std::unique_lock hold (lock);

            for (;;)
            {
                // The wait rechecks its condition under the lock, so a wake-up that comes before
                // the wait begins is not lost.
                wake.wait (hold, [this]
                           { return ending || ! jobs.empty(); });

                // Reached empty only when ending is set, so shutdown waits for every queued job.
                if (jobs.empty())
                    return;

                auto job = std::move (jobs.front());
                jobs.pop_front();
                // The job runs without the lock so new jobs can be queued meanwhile. Resetting job
                // drops its captured state before the lock is taken again.
                hold.unlock();
                job();
                job = nullptr;
                hold.lock();
            }
        }

        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool ending = false;
        // Declared last so it starts after the other members exist and is joined in the destructor
        // body before any of them go away.
        std::thread thread;
    };

    // Every behaviour holds whether the serving thread runs the handlers or a worker does.
    enum class Handlers
    {
        onTheServingThread,
        onAWorker
    };

    // Each test gets a fresh server with a POST /echo route that counts its calls and answers with
    // the request body.
    class HttpServerTest : public ::testing::TestWithParam<Handlers>
    {
    protected:
        void SetUp() override
        {
            // On a worker, the server hands each handler call to worker.run instead of running it
            // itself.
            if (GetParam() == Handlers::onAWorker)
                server.config.runHandler = [this] (std::function<void()> job)
                { worker.run (std::move (job)); };

            server.addRoute ("POST", "^/echo$", [this] (const HttpServer::Request& request, std::string& reply)
                             {
                                 ++handlerCalls;
                                 reply = okReply (request.body); });
        }

        // Stops the server before the members are destroyed, so no handler is still running when
        // the worker is joined.
        void TearDown() override { server.stop(); }

        // Returns the port the server listens on (0 if it failed).
        unsigned short startServer()
        {
            // A failed start leaves port at 0 instead of throwing, so tests can assert on the
            // value.
            try
            {
                port = server.start();
            }
            catch (const std::exception&)
            {
                port = 0;
            }

            return port;
        }

        // Declared before server so it is destroyed after it: a job queued by the server still
        // finds the worker alive.
        HandlerWorker worker; // outlives the server, which may still hand it a request
        HttpServer server;
        // Atomic because handlers run on the serving thread or on the worker, never on the test
        // thread.
        std::atomic<int> handlerCalls{ 0 };
        unsigned short port = 0;
    };

    //==============================================================================
    TEST_P (HttpServerTest, RouteRepliesWithTheHandlersBytesUnchanged)
    {
        HttpServer::Request seen;
        // Odd spacing and a 201 status: the server must pass the handler's reply on untouched.
        const std::string raw = "HTTP/1.1 201 Created\r\nX-Odd:   spaced  \r\nContent-Length: 3\r\n\r\nabc";

        server.addRoute ("GET", "^/items/[0-9]+$", [&] (const HttpServer::Request& request, std::string& reply)
                         {
                             seen = request;
                             reply = raw; });
        startServer();

        Client client (port);
        // The query is split off before matching, so "/items/42" matches the pattern and "a=1&b=2"
        // lands in the request's query.
        client.send ("GET /items/42?a=1&b=2 HTTP/1.1\r\nHost: test\r\nX-Custom: yes\r\nConnection: close\r\n\r\n");
        Client::End end{};
        EXPECT_EQ (client.readToEnd (&end), raw);
        // Closed because the request asked for Connection: close.
        EXPECT_EQ (end, Client::End::closed);

        EXPECT_EQ (seen.method, "GET");
        EXPECT_EQ (seen.path, "/items/42");
        EXPECT_EQ (seen.query, "a=1&b=2");
        EXPECT_EQ (seen.body, "");
        const std::pair<std::string, std::string> custom{ "X-Custom", "yes" };
        EXPECT_NE (std::find (seen.headers.begin(), seen.headers.end(), custom), seen.headers.end());
    }

    TEST_P (HttpServerTest, UnmatchedMethodsAndPathsGet404WithoutAHandlerCall)
    {
        startServer();
        Client client (port); // a 404 keeps the connection, so one client asks everything

        // A GET where only POST is routed, a longer path, a path with a prefix, different case,
        // and a PUT with a body. The PUT's one body byte must still be consumed, or the next
        // request on this connection would not parse.
        for (auto* request : { "GET /echo HTTP/1.1\r\n\r\n",
                               "POST /echo/more HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                               "POST /x/echo HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                               "POST /ECHO HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                               "PUT /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\nx" })
        {
            client.send (request);
            EXPECT_EQ (client.readResponse(), notFound) << request;
        }

        // The query does not stop "/echo" matching ^/echo$, so the handler is called exactly once
        // in the whole test.
        client.send (post ("/echo?the=query", "still served"));
        EXPECT_EQ (client.readResponse(), okReply ("still served"));
        EXPECT_EQ (handlerCalls, 1);
    }

    TEST_P (HttpServerTest, BodyOverTheCapGets413AndNeverReachesTheHandler)
    {
        server.config.maxBodyBytes = 16;
        startServer();

        struct Case
        {
            const char* name;
            std::string request;
        };

        // 17 bytes against a cap of 16. A huge length with no body sent at all. Two 10-byte chunks
        // adding up to 20. A route that does not exist still gets 413, so size is checked before
        // routing. Each case gets a new client because a 413 closes the connection.
        const Case tooLarge[] = {
            { "content length over the cap", post ("/echo", std::string (17, 'x')) },
            { "huge length, no body sent", "POST /echo HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n" },
            { "chunks adding up over the cap", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                               "a\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n" },
            { "no route, still too large", post ("/nowhere", std::string (17, 'x')) },
        };

        for (auto& c : tooLarge)
        {
            Client client (port);
            client.send (c.request);
            Client::End end{};
            EXPECT_EQ (client.readToEnd (&end), payloadTooLarge) << c.name;
            EXPECT_NE (end, Client::End::timedOut) << c.name;
        }

        EXPECT_EQ (handlerCalls, 0);

        // Exactly at the cap is fine, both ways of sending it.
        Client client (port);
        client.send (post ("/echo", std::string (16, 'y')));
        EXPECT_EQ (client.readResponse(), okReply (std::string (16, 'y')));
        client.send ("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n8\r\n89abcdef\r\n0\r\n\r\n");
        EXPECT_EQ (client.readResponse(), okReply ("0123456789abcdef"));
    }

    TEST_P (HttpServerTest, MalformedRequestsGet400AndAreClosed)
    {
        startServer();

        // A method with odd characters, a header line without a colon, a non-numeric length, and a
        // chunk size that is not hex. Each is answered 400 and closed without reaching a handler.
        for (auto* request : { "BR@KEN /echo HTTP/1.1\r\n\r\n",
                               "POST /echo HTTP/1.1\r\nNoColonHere\r\n\r\n",
                               "POST /echo HTTP/1.1\r\nContent-Length: nope\r\n\r\n",
                               "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" })
        {
            Client client (port);
            client.send (request);
            Client::End end{};
            EXPECT_EQ (client.readToEnd (&end), badRequest) << request;
            EXPECT_NE (end, Client::End::timedOut) << request;
        }

        EXPECT_EQ (handlerCalls, 0);
    }

    TEST_P (HttpServerTest, HandlerExceptionGives500AndTheServerGoesOn)
    {
        // A handler that writes half a reply and then throws still gives a plain 500, not its
        // partial reply. A thrown int and a handler that leaves the reply empty give the same 500.
        server.addRoute ("GET", "^/std$", [] (const HttpServer::Request&, std::string& reply)
                         {
                             reply = "half a reply";
                             throw std::runtime_error ("boom"); });
        server.addRoute ("GET", "^/other$", [] (const HttpServer::Request&, std::string&)
                         { throw 42; });
        server.addRoute ("GET", "^/silent$", [] (const HttpServer::Request&, std::string&) {});
        startServer();

        for (auto* path : { "/std", "/other", "/silent" })
        {
            Client client (port);
            client.send (std::string ("GET ") + path + " HTTP/1.1\r\n\r\n");
            Client::End end{};
            EXPECT_EQ (client.readToEnd (&end), internalError) << path;
            EXPECT_EQ (end, Client::End::closed) << path;
        }

        // After three failed handlers, a new connection is still served normally.
        Client client (port);
        client.send (post ("/echo", "alive"));
        EXPECT_EQ (client.readResponse(), okReply ("alive"));
    }

    TEST_P (HttpServerTest, SlowClientsAreDroppedWhileOthersAreServed)
    {
        server.config.headerTimeout = 1s;
        server.config.contentTimeout = 2s;
        startServer();

        const auto began = std::chrono::steady_clock::now();
        Client stalledHeader (port);
        // The header is cut off mid-name. With a 1s header timeout it must be closed after at
        // least 900ms, leaving slack for clock reads, and well before the client's 5s read gives
        // up.
        stalledHeader.send ("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Le");
        Client stalledBody (port);
        // Five of ten body bytes: dropped under the 2s content timeout without ever reaching the
        // handler.
        stalledBody.send ("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234");

        Client prompt (port);
        prompt.send (post ("/echo", "meanwhile"));
        EXPECT_EQ (prompt.readResponse(), okReply ("meanwhile"));

        Client::End end{};
        EXPECT_EQ (stalledHeader.readToEnd (&end), "");
        EXPECT_NE (end, Client::End::timedOut);
        EXPECT_GE (std::chrono::steady_clock::now() - began, 900ms) << "dropped before its time limit";

        EXPECT_EQ (stalledBody.readToEnd (&end), "");
        EXPECT_NE (end, Client::End::timedOut);
        // Only the prompt request reached a handler; the two stalled ones never did.
        EXPECT_EQ (handlerCalls, 1);

        // A keep-alive connection that stays idle is let go as well.
        Client idle (port);
        // After a full answer the connection stays open under keep-alive. The server must still
        // close it by itself before the client's 5s read timeout.
        idle.send (post ("/echo", "then nothing"));
        EXPECT_EQ (idle.readResponse(), okReply ("then nothing"));
        EXPECT_EQ (idle.readToEnd (&end), "");
        EXPECT_NE (end, Client::End::timedOut);
    }

    TEST_P (HttpServerTest, InterleavedConnectionsAreServedByTheOneWorker)
    {
        startServer();

        // Every client sends half a request, then they finish in reverse order. A server that
        // stays with one connection until its request is complete would never answer the last one.
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<std::string> requests;

        for (int i = 0; i < 8; ++i)
        {
            clients.push_back (std::make_unique<Client> (port));
            requests.push_back (post ("/echo", "body of client " + std::to_string (i)));
            // All but the last 5 bytes, so every body is incomplete until its client sends the
            // rest.
            clients.back()->send (requests.back().substr (0, requests.back().size() - 5));
        }

        for (int i = 7; i >= 0; --i)
        {
            clients[(size_t) i]->send (requests[(size_t) i].substr (requests[(size_t) i].size() - 5));
            EXPECT_EQ (clients[(size_t) i]->readResponse(), okReply ("body of client " + std::to_string (i)));
        }
    }

    TEST_P (HttpServerTest, ManyClientsPostingAtOnce)
    {
        startServer();

        // Six threads of ten requests each. Bodies are 1000 + 997*t copies of a letter per thread,
        // for example 5985 for t=5, plus the request number, so a reply mixed up between
        // connections would not match.
        constexpr int threads = 6, requestsEach = 10;
        std::atomic<int> correct{ 0 };
        std::vector<std::thread> posters;

        for (int t = 0; t < threads; ++t)
            posters.emplace_back ([&, t]
                                  {
                                      Client client (port);

                                      for (int r = 0; r < requestsEach; ++r)
                                      {
                                          const auto body = std::string (1000 + 997 * (size_t) t, char ('a' + t)) + std::to_string (r);
                                          client.send (post ("/echo", body));

                                          if (client.readResponse() == okReply (body))
                                              ++correct;
                                      } });

        for (auto& p : posters)
            p.join();

        EXPECT_EQ (correct, threads * requestsEach);
        EXPECT_EQ (handlerCalls, threads * requestsEach);
    }

    TEST_P (HttpServerTest, KeepAliveFollowsTheRequest)
    {
        startServer();

        struct Case
        {
            const char* firstRequest;
            bool staysOpen;
        };

        // HTTP/1.1 stays open by default and closes when asked. HTTP/1.0 closes by default and
        // stays open when it asks for keep-alive.
        const Case cases[] = {
            { "POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\none", true },
            { "POST /echo HTTP/1.1\r\nConnection: close\r\nContent-Length: 3\r\n\r\none", false },
            { "POST /echo HTTP/1.0\r\nContent-Length: 3\r\n\r\none", false },
            { "POST /echo HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\none", true },
        };

        for (auto& c : cases)
        {
            // A 2s read timeout keeps a wrongly kept-open connection from stalling the test long.
            // readToEnd then reports timedOut instead of closed.
            Client client (port, 2000ms);
            client.send (c.firstRequest);
            EXPECT_EQ (client.readResponse(), okReply ("one")) << c.firstRequest;

            if (c.staysOpen)
            {
                client.send (post ("/echo", "two"));
                EXPECT_EQ (client.readResponse(), okReply ("two")) << c.firstRequest;
            }
            else
            {
                Client::End end{};
                EXPECT_EQ (client.readToEnd (&end), "") << c.firstRequest;
                EXPECT_EQ (end, Client::End::closed) << c.firstRequest;
            }
        }

        // Pipelined: both requests in one write, answered in order.
        Client client (port);
        // Both requests in one write; readResponse keeps the second in its buffer until asked for
        // it.
        client.send (post ("/echo", "first") + post ("/echo", "second"));
        EXPECT_EQ (client.readResponse(), okReply ("first"));
        EXPECT_EQ (client.readResponse(), okReply ("second"));
    }

    TEST_P (HttpServerTest, ChunkedBodyIsReassembled)
    {
        startServer();

        Client client (port);
        // The chunk extension ";note=x" is ignored and a trailer header follows the last chunk.
        // The sleep makes the body arrive in two reads.
        client.send ("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;note=x\r\nhello\r\n");
        std::this_thread::sleep_for (50ms); // the rest arrives in a later read
        client.send ("6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n");
        EXPECT_EQ (client.readResponse(), okReply ("hello world"));

        // A client that waits for "100 Continue" before sending its body gets it first.
        client.send ("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
        EXPECT_EQ (client.readResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
        client.send ("body");
        EXPECT_EQ (client.readResponse(), okReply ("body"));
    }

    TEST_P (HttpServerTest, BindFailureThrowsAndTheSameServerStartsOnAnotherPort)
    {
        // Another program holds a port.
        const int blocker = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        ASSERT_EQ (::bind (blocker, (sockaddr*) &address, sizeof (address)), 0);
        ASSERT_EQ (::listen (blocker, 1), 0);
        socklen_t length = sizeof (address);
        ::getsockname (blocker, (sockaddr*) &address, &length);
        const auto takenPort = ntohs (address.sin_port);

        // The same server object is used after the failed start. Port 0 then succeeds on a
        // different port.
        server.config.port = takenPort;
        EXPECT_ANY_THROW (server.start());
        ::close (blocker);

        server.config.port = 0;
        ASSERT_NE (startServer(), 0);
        EXPECT_NE (port, takenPort);

        Client client (port);
        client.send (post ("/echo", "after a failed bind"));
        EXPECT_EQ (client.readResponse(), okReply ("after a failed bind"));
    }

    TEST_P (HttpServerTest, StopFromAnotherThreadEndsStartAndAllowsARestart)
    {
        // stop() before any start must not leave the server reading as stopped when it next
        // starts.
        server.stop(); // before any start: harmless, and does not hold back the next start
        ASSERT_NE (startServer(), 0);

        Client open (port);
        open.send (post ("/echo", "x"));
        EXPECT_EQ (open.readResponse(), okReply ("x"));

        // A second stop() in a row does nothing more.
        server.stop();
        server.stop();

        Client::End end{};
        // stop() also closes connections kept alive between requests.
        EXPECT_EQ (open.readToEnd (&end), "");
        EXPECT_NE (end, Client::End::timedOut) << "stop() left a keep-alive connection open";

        ASSERT_NE (startServer(), 0);
        Client again (port);
        again.send (post ("/echo", "restarted"));
        EXPECT_EQ (again.readResponse(), okReply ("restarted"));
    }

    TEST (HttpServerLifetime, DestructorClosesTheConnectionsOfARunningServer)
    {
        // Held by a unique_ptr so reset() destroys the running server without calling stop()
        // first.
        auto server = std::make_unique<HttpServer>();
        server->addRoute ("POST", "^/echo$", [] (const HttpServer::Request& request, std::string& reply)
                          { reply = okReply (request.body); });
        // start() returns the port it listens on.
        Client client (server->start());
        client.send (post ("/echo", "kept alive"));
        ASSERT_EQ (client.readResponse(), okReply ("kept alive"));

        server.reset();
        Client::End end{};
        EXPECT_EQ (client.readToEnd (&end), "");
        EXPECT_NE (end, Client::End::timedOut) << "a destroyed server left its connection open";
    }

    // A session's instances each listen on a port of their own; one thread serves them all, and a
    // handler at work on a worker holds back no other server's requests.
    TEST (HttpServerLifetime, ServersShareOneThreadThatAHandlerElsewhereNeverHolds)
    {
        // One server's handlers wait behind its slow one; another's go on, as separate
        // instances' queues do.
        HandlerWorker worker, otherWorker;
        std::promise<void> release;
        // Shared so each server's slow handler can hold a copy and wait on the same release.
        const auto released = release.get_future().share();
        // Taken after both workers' threads exist, so the only new thread the servers can add is
        // the serving thread.
        const auto before = testing_support::threadsOfThisProcess();

        std::vector<std::unique_ptr<HttpServer>> servers;
        std::vector<unsigned short> ports;

        for (int i = 0; i < 20; ++i)
        {
            auto& server = *servers.emplace_back (std::make_unique<HttpServer>());
            // Server 0 uses worker and the other nineteen share otherWorker, so the blocked slow
            // handler holds up only server 0's queue.
            auto& runner = i == 0 ? worker : otherWorker;
            server.config.runHandler = [&runner] (std::function<void()> job)
            { runner.run (std::move (job)); };
            server.addRoute ("POST", "^/echo$", [] (const HttpServer::Request& request, std::string& reply)
                             { reply = okReply (request.body); });
            server.addRoute ("POST", "^/slow$", [released] (const HttpServer::Request&, std::string& reply)
                             {
                                 released.wait();
                                 reply = okReply ("slow"); });
            ports.push_back (server.start());
        }

        // One more thread for all twenty servers: they share a single serving thread.
        EXPECT_EQ (testing_support::threadsOfThisProcess(), before + 1) << "twenty servers";

        Client slow (ports[0]);
        slow.send (post ("/slow", ""));

        // Server 7 answers while server 0's handler is still blocked: the serving thread is not
        // tied up by a handler on a worker.
        Client other (ports[7]);
        other.send (post ("/echo", "not held"));
        EXPECT_EQ (other.readResponse(), okReply ("not held"));

        release.set_value();
        EXPECT_EQ (slow.readResponse(), okReply ("slow"));

        // Destroying the last server also ends the shared serving thread.
        servers.clear();
        EXPECT_EQ (testing_support::threadsOfThisProcess(), before) << "the serving thread outlived the last server";
    }

    // A request whose handling the runner drops (its queue is closing) is answered, not left waiting.
    TEST (HttpServerLifetime, AHandlingTheRunnerDropsIsAnswered503)
    {
        HttpServer server;
        // A runner that drops every job it is given. The request must still be answered 503
        // instead of hanging.
        server.config.runHandler = [] (std::function<void()>) {};
        server.addRoute ("POST", "^/echo$", [] (const HttpServer::Request& request, std::string& reply)
                         { reply = okReply (request.body); });
        Client client (server.start());
        client.send (post ("/echo", "dropped"));
        EXPECT_EQ (client.readResponse(), unavailable);
    }
} // namespace

TEST_P (HttpServerTest, BodiesOverTheBudgetWaitUnreadAndAreServedInTurn)
{
    // 3000 bytes of body may be buffered across all connections together.
    server.config.maxBufferedBodyBytes = 3000;
    startServer();

    const auto first = post ("/echo", std::string (2000, 'a'));
    const auto second = post ("/echo", std::string (2000, 'b'));
    const auto headerEnd = [] (const std::string& request)
    { return request.find ("\r\n\r\n") + 4; };

    // The first body takes 2000 of the 3000 bytes; the second does not fit beside it.
    Client a (port), b (port, 400ms);
    // Each client sends its headers and 10 bytes of body. The sleeps make a's body claim the
    // budget first. b reads with a 400ms timeout.
    a.send (first.substr (0, headerEnd (first) + 10));
    std::this_thread::sleep_for (100ms);
    b.send (second.substr (0, headerEnd (second) + 10));
    std::this_thread::sleep_for (100ms);
    b.send (second.substr (headerEnd (second) + 10));

    // Empty means b's read timed out: its body was left unread while a's held the budget.
    EXPECT_EQ (b.readResponse(), "") << "the second body was read while the first held the budget";

    a.send (first.substr (headerEnd (first) + 10));
    EXPECT_EQ (a.readResponse(), okReply (std::string (2000, 'a')));

    // Nothing is refused: once the first is done, the second is read and answered.
    std::string answer;

    // Up to ten reads of 400ms each, about 4s in all, for b's answer to come once a is finished.
    for (int tries = 0; tries < 10 && answer.empty(); ++tries)
        answer = b.readResponse();

    EXPECT_EQ (answer, okReply (std::string (2000, 'b')));
    EXPECT_EQ (handlerCalls.load(), 2);
}

// A peer holds only the budget for what it has sent: bodies that announce the cap and then send
// nothing hold back no phone.
TEST_P (HttpServerTest, BodiesThatAnnounceTheCapAndSendNothingHoldBackNoOne)
{
    // Each body may be up to 64KiB and all bodies together up to 128KiB. The announced body claims
    // the full 65536 and the chunked one sends no chunk at all.
    server.config.maxBodyBytes = 64 * 1024;
    server.config.maxBufferedBodyBytes = 128 * 1024;
    startServer();

    Client announced (port), chunked (port);
    announced.send ("POST /echo HTTP/1.1\r\nContent-Length: 65536\r\n\r\n");
    chunked.send ("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::this_thread::sleep_for (200ms); // both are read before the phone connects

    const auto photo = std::string (40 * 1024, 'p'); // more than one read
    Client phone (port, 2000ms);
    phone.send (post ("/echo", photo));
    const auto answer = phone.readResponse();
    // The phone's 40KiB is answered even though the announced sizes alone would fill the budget,
    // because only bytes already received are counted.
    EXPECT_TRUE (answer == okReply (photo)) << "the phone got \"" << answer.substr (0, 40) << "\"";
}

// A body that stops arriving is dropped long before the request's own time runs out, and its
// share of the budget goes to the next.
TEST_P (HttpServerTest, ABodyThatStallsIsDroppedAndItsShareGoesOn)
{
    // The request as a whole may take 60s, but a body that goes 1s without new bytes is dropped.
    server.config.contentTimeout = 60s;
    server.config.bodyIdleTimeout = 1s;
    server.config.maxBodyBytes = 60000;
    server.config.maxBufferedBodyBytes = 64 * 1024;
    startServer();

    const auto began = std::chrono::steady_clock::now();
    const auto stalledRequest = post ("/echo", std::string (60000, 's'));
    Client stalled (port, 10000ms);
    // About half of its 60000-byte body, roughly 30000 bytes. Together with the next 60000-byte
    // body that is about 90000, more than the 65536-byte budget, so the next body waits until this
    // one is dropped.
    stalled.send (stalledRequest.substr (0, stalledRequest.size() / 2));
    std::this_thread::sleep_for (200ms);

    const auto next = std::string (60000, 'n');
    Client waiting (port);
    waiting.send (post ("/echo", next));
    const auto answer = waiting.readResponse();
    EXPECT_TRUE (answer == okReply (next)) << "the next body got \"" << answer.substr (0, 40) << "\"";

    Client::End end{};
    EXPECT_EQ (stalled.readToEnd (&end), "");
    EXPECT_NE (end, Client::End::timedOut);
    // Well under 10s, the stalled client's own read timeout and a sixth of the 60s request limit.
    EXPECT_LT (std::chrono::steady_clock::now() - began, 10s) << "the stalled body was kept until the request's time ran out";
}

// Connections over the caps, all together or from one address, are answered at once and closed;
// a place that frees up is taken again.
TEST_P (HttpServerTest, ConnectionsOverTheCapsAreAnswered503AtOnce)
{
    // Six connections in all, and four from any one address.
    server.config.maxConnections = 6;
    server.config.maxConnectionsPerPeer = 4;
    startServer();

    // Announces one body byte and never sends it, so each held connection stays open waiting.
    const auto idleRequest = "POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\n";
    std::vector<std::unique_ptr<Client>> held;

    for (int i = 0; i < 4; ++i)
    {
        held.push_back (std::make_unique<Client> (port));
        held.back()->send (idleRequest);
    }

    const auto refused = [&] (bool overIPv6)
    {
        Client client (port, 2000ms, overIPv6);
        client.send (post ("/echo", "over the cap"));
        Client::End end{};
        const auto answer = client.readToEnd (&end);
        return answer == unavailable && end != Client::End::timedOut;
    };

    // A fifth connection from IPv4 loopback is answered 503 and closed straight away, not left
    // waiting.
    EXPECT_TRUE (refused (false)) << "a fifth connection from one address";

    // Another address has places of its own, up to the cap of all together.
    for (int i = 0; i < 2; ++i)
    {
        // Two from IPv6 loopback bring the total to six. A third from there is under its own
        // per-address cap of four but over the total.
        held.push_back (std::make_unique<Client> (port, 5000ms, true));
        held.back()->send (idleRequest);
    }

    EXPECT_TRUE (refused (true)) << "a seventh connection in all";
    EXPECT_EQ (handlerCalls, 0);

    // Once one goes, its place is free again (the server sees it go a moment later).
    held.front().reset();
    std::string answer;

    for (int tries = 0; tries < 50 && answer != okReply ("in"); ++tries)
    {
        std::this_thread::sleep_for (20ms);
        Client client (port);
        client.send (post ("/echo", "in"));
        answer = client.readResponse();
    }

    EXPECT_EQ (answer, okReply ("in"));
}

// A burst of connections that send nothing takes no more descriptors than the caps allow,
// however many come.
TEST_P (HttpServerTest, ABurstOfIdleConnectionsHoldsFewDescriptors)
{
    // At most 8 connections, against a burst of 300 clients that each stay open.
    server.config.maxConnections = 8;
    startServer();

    const auto before = testing_support::openFilesOfThisProcess();
    constexpr std::size_t burst = 300;
    std::vector<std::unique_ptr<Client>> clients;

    for (std::size_t i = 0; i < burst; ++i)
    {
        clients.push_back (std::make_unique<Client> (port));
        clients.back()->send ("POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\n");
    }

    // Connections are taken in order: once the last is answered, the server has seen them all.
    Client last (port);
    last.send (post ("/echo", "last"));
    // Answered 503 at once, as the caps require.
    EXPECT_EQ (last.readToEnd(), unavailable);

    // Ours, plus the server's: those it serves and those finishing their answer.
    const auto serverSide = testing_support::openFilesOfThisProcess() - before - burst - 1;
    std::cout << "[ figures  ] after " << burst << " idle connections the server holds " << serverSide << " descriptors" << std::endl;
    EXPECT_LE (serverSide, 2 * server.config.maxConnections + 2) << "the server holds " << serverSide << " descriptors";
}

// A handler that works for long asks whether to stop, and stopping does not wait for it.
TEST_P (HttpServerTest, AHandlerAtWorkSeesTheStop)
{
    std::atomic<bool> working{ false };
    // The handler spins until stopRequested() becomes true. It sets working first so the test
    // knows the handler has started.
    server.addRoute ("POST", "^/work$", [&] (const HttpServer::Request&, std::string& reply)
                     {
                         working = true;

                         while (! server.stopRequested())
                             std::this_thread::sleep_for (1ms);

                         reply = okReply ("stopped"); });
    startServer();
    EXPECT_FALSE (server.stopRequested());

    Client client (port);
    client.send (post ("/work", ""));

    // Waits up to about 5s for the handler to start before stopping.
    for (int i = 0; i < 500 && ! working; ++i)
        std::this_thread::sleep_for (10ms);

    ASSERT_TRUE (working.load());
    // Returns even though the handler is still in its loop, which ends only once it sees the stop.
    server.stop();

    ASSERT_NE (startServer(), 0);
    // A restart clears the stop, so stopRequested() reads false again.
    EXPECT_FALSE (server.stopRequested()) << "a restarted server still reads as stopping";
}

// Names each run after where the handlers run, so failures say which mode failed.
INSTANTIATE_TEST_SUITE_P (Handlers, HttpServerTest, ::testing::Values (Handlers::onTheServingThread, Handlers::onAWorker), [] (const ::testing::TestParamInfo<Handlers>& test)
                          { return test.param == Handlers::onAWorker ? std::string ("onAWorker") : std::string ("onTheServingThread"); });

// A phone's photos come one after another: the next large body is written into the memory of the
// one before, which the process has already faulted in, and holds only its own bytes.
TEST_P (HttpServerTest, ALargeBodyIsWrittenIntoTheMemoryOfTheOneBefore)
{
    std::mutex lock;
    std::vector<const char*> where;
    std::vector<std::string> bodies;
    // Records where each body's bytes start, and a copy of them, under a lock because handlers may
    // run on the worker.
    server.addRoute ("POST", "^/photo$", [&] (const HttpServer::Request& request, std::string& reply)
                     {
                         const std::scoped_lock hold (lock);
                         where.push_back (request.body.data());
                         bodies.push_back (request.body);
                         reply = okReply ("ok"); });
    ASSERT_NE (startServer(), 0);

    // The first body is 3MiB of 'a' and the second 1000 bytes shorter. Each is sent from a new
    // client once the one before has been answered.
    const std::string first (3u << 20, 'a'), second ((3u << 20) - 1000, 'b');

    for (const auto* body : { &first, &second })
    {
        Client client (port);
        client.send (post ("/photo", *body));
        EXPECT_EQ (client.readResponse(), okReply ("ok"));
    }

    const std::scoped_lock hold (lock);
    ASSERT_EQ (bodies.size(), 2u);
    // The second body equals its own bytes exactly, with no leftover 'a' from the first, though
    // both start at the same address.
    EXPECT_EQ (bodies[1], second);
    EXPECT_EQ (where[0], where[1]);
}

// What is kept goes back to the system once no request has used it for a while, and is never
// handed to a body larger than it.
TEST (SpareBody, KeepsTheLargestBodyUntilItHasNotBeenUsedForItsLifetime)
{
    asio::io_context io;
    // The work guard keeps io.run() from returning while idle, so the spare body's timer can still
    // fire on that thread.
    auto running = asio::make_work_guard (io);
    std::thread thread ([&io]
                        { io.run(); });
    {
        // A kept body goes back after 300ms without use.
        rigshot::SpareBody spare (io, std::chrono::milliseconds (300));

        std::string small (1000, 'x'), large (2u << 20, 'y');
        // 1000 bytes is not kept, so keptBytes stays at 0. The 2MiB body is kept.
        spare.keep (std::move (small));
        EXPECT_EQ (spare.keptBytes(), 0u) << "small bodies are the allocator's";
        spare.keep (std::move (large));
        EXPECT_GE (spare.keptBytes(), 2u << 20);

        // Asking for 3MiB, more than the kept 2MiB, yields a new small string. The kept body stays
        // where it is.
        EXPECT_LT (spare.take (3u << 20).capacity(), rigshot::SpareBody::smallestKept) << "a larger body than what is kept";
        // 1MiB fits, so the kept 2MiB buffer is handed over, emptied of the earlier bytes.
        auto taken = spare.take (1u << 20);
        EXPECT_GE (taken.capacity(), 2u << 20);
        EXPECT_TRUE (taken.empty()) << "the bytes of the body before are not handed on";
        // Kept again, then polled every 20ms for up to about 2s until the 300ms lifetime has let
        // it go.
        spare.keep (std::move (taken));

        for (int i = 0; i < 100 && spare.keptBytes() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));

        EXPECT_EQ (spare.keptBytes(), 0u) << "still kept after its lifetime";
    }
    // The spare body is already destroyed at the closing brace above. The guard is then dropped
    // and the loop stopped, so the thread can be joined.
    running.reset();
    io.stop();
    thread.join();
}
