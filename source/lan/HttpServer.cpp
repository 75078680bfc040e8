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

            rawReply = serving::internalErrorReply;
            return false;
        }

        rawReply = serving::notFoundReply;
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
