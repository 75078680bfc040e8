#pragma once

// The server's own: HttpServer.cpp, HttpServerSession.cpp and ServingThread.cpp alone include this.

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif

#include <asio.hpp>

#include "lan/SpareBody.h"

#include <memory>
#include <thread>

namespace rigshot
{
    /*  The one thread that serves the sockets of every HttpServer in the process: a session of a
        hundred instances listens on a hundred ports without a hundred threads waiting on them.

        Made by the first server that starts and ended with the last that stops, so that an unloaded
        plug-in leaves no thread behind. Whoever holds it must not let it go on its own thread: the
        last release joins the thread.
    */
    class ServingThread
    {
    public:
        static std::shared_ptr<ServingThread> acquire();

        ~ServingThread();

        ServingThread (const ServingThread&) = delete;
        ServingThread& operator= (const ServingThread&) = delete;

        asio::io_context& context() noexcept { return io; }

        // One large body's memory, kept for the next large request of any server.
        SpareBody& spareBody() noexcept { return spare; }

    private:
        ServingThread();

        asio::io_context io{ 1 };
        SpareBody spare{ io, std::chrono::seconds (30) };
        asio::executor_work_guard<asio::io_context::executor_type> keepRunning;
        std::thread thread;
    };
} // namespace rigshot
