/*
 * Keeps a server's routes and start/stop state, and hands the serving to a Session on the shared
 * ServingThread. start() binds a Session outside the lock, publishes it with the thread under
 * stateLock, then posts accept(). stop() takes the session, posts its closing onto the serving
 * thread and waits on its ended promise before releasing the thread. running rejects a second
 * start() and lets the destructor wait for a stop() on another thread. dispatch() routes requests
 * for both handle() and connections.
 */
#include "lan/SanitizerBuildWarnings.h"

#include "lan/HttpServer.h"

#include "lan/HttpServerConnection.h"
#include "lan/HttpServerSession.h"

#include <stdexcept>
#include <utility>

namespace rigshot
{
    //==============================================================================
    HttpServer::HttpServer() = default;

    HttpServer::~HttpServer()
    {
        stop();

        // A stop() under way on another thread finishes first.
        std::unique_lock<std::mutex> lock (stateLock);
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

    // The result tells whether the connection may stay open. A matched route that threw or wrote
    // nothing gets the 500 reply and false; an unmatched path gets 404 and true.
    bool HttpServer::dispatch (const std::vector<Route>& routes, Request& request, std::string& rawReply)
    {
        rawReply.clear();

        for (auto& route : routes)
        {
            // regex_match needs the whole path to match: a pattern "/a" does not match a request
            // for "/a/b".
            if (route.method != request.method || ! std::regex_match (request.path, route.pattern))
                continue;

            try
            {
                route.handler (request, rawReply);
            }
            catch (...)
            {
                // A reply partly written before the throw is dropped, so it falls to the 500
                // below.
                rawReply.clear();
            }

            if (! rawReply.empty())
                return true;

            rawReply = serving::internalErrorReply;
            // Only the first matching route runs; later routes with the same method and pattern
            // are never tried.
            return false;
        }

        rawReply = serving::notFoundReply;
        return true;
    }

    unsigned short HttpServer::start()
    {
        {
            std::lock_guard<std::mutex> lock (stateLock);

            if (running)
                throw std::logic_error ("the server is already running");

            // Set before binding, so a concurrent start() throws instead of binding a second
            // session.
            running = true;
            stopping = false;
        }

        try
        {
            auto serving = ServingThread::acquire();
            auto session = std::make_shared<Session> (config, routes, serving->context(), serving->spareBody(), stopping);

            // Bound here, before the serving thread knows of it, so that a taken port is this
            // caller's exception.
            session->listen();
            const auto port = session->acceptor.local_endpoint().port();

            {
                std::lock_guard<std::mutex> lock (stateLock);
                activeSession = session;
                servingThread = serving;
            }

            // Accepting begins on the serving thread, after the session is published where stop()
            // finds it.
            asio::post (serving->context(), [session]
                        { session->accept(); });
            return port;
        }
        catch (...)
        {
            // Clears running and wakes a waiting destructor, so a failed start leaves the server
            // startable.
            std::lock_guard<std::mutex> lock (stateLock);
            running = false;
            stateChanged.notify_all();
            throw;
        }
    }

    void HttpServer::keepBodyMemory (std::string& body)
    {
        std::shared_ptr<ServingThread> serving;
        {
            std::lock_guard<std::mutex> lock (stateLock);
            serving = servingThread;
        }

        // Without a serving thread, swapping with an empty string frees the memory outright.
        if (serving != nullptr)
            serving->spareBody().keep (std::move (body));
        else
            std::string().swap (body);
    }

    void HttpServer::stop()
    {
        std::shared_ptr<Session> session;

        {
            std::lock_guard<std::mutex> lock (stateLock);

            if (activeSession == nullptr)
                return;

            // Set first, so handlers see stopRequested() before their connections close.
            stopping = true;
            session = std::move (activeSession);
        }

        // The session is closed and let go on the serving thread; the connections and waits that
        // still hold it let go there as their cancelled operations and handlers come back.
        auto ended = session->ended.promise.get_future();
        auto& io = session->io;
        asio::post (io, [session = std::move (session)]() mutable
                    {
                        session->closeAll();
                        session.reset(); });
        // Blocks until the session reports it has ended, which needs the serving thread to run the
        // posted close.
        ended.wait();

        std::shared_ptr<ServingThread> serving;

        {
            std::lock_guard<std::mutex> lock (stateLock);
            serving = std::move (servingThread);
            // running drops only here, so the destructor's wait covers the whole stop.
            running = false;
            stateChanged.notify_all();
        }

        // Released with no lock held: the last release joins the serving thread.
        serving.reset();
    }
} // namespace rigshot
