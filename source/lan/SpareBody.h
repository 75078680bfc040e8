#pragma once

// The server's own: included after ServingThread.h (asio).

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace rigshot
{
    /*  The memory of one large request body, kept from one request to the next.

        A phone sends its photos one after another, each a body of many megabytes. Written into
        memory the process has just been given, a body costs a page fault for every 4 KiB: more
        than receiving it (about 55 ms for an 18 MB body on a virtual machine, against 6 ms on the
        wire). The largest body let go is kept for the next one and given back to the system once no
        request has used it for `lifetime`, so that an idle host holds nothing for it.

        take and keep may be called on any thread; the expiry runs on the given io_context's thread.
        Lock order: `lock` is a leaf, and no memory is freed while it is held.
    */
    class SpareBody
    {
    public:
        // Bodies smaller than this come and go with the allocator's own reuse.
        static constexpr std::size_t smallestKept = 1u << 20;

        SpareBody (asio::io_context& io, std::chrono::milliseconds lifetime);

        // The kept memory, emptied, when it holds at least `bytes`; otherwise an empty string.
        std::string take (std::size_t bytes);

        // Takes the body, leaving it empty, and keeps its memory (not its bytes) when it is larger
        // than what is kept already; otherwise the memory is freed.
        void keep (std::string&& body);

        std::size_t keptBytes() const;

    private:
        void expireLater(); // on the io_context's thread

        using Clock = std::chrono::steady_clock;

        asio::io_context& io;
        const std::chrono::milliseconds lifetime;
        asio::steady_timer expiry{ io };
        bool expiryArmed = false; // on the io_context's thread

        mutable std::mutex lock;
        std::string kept;           // guarded by lock
        Clock::time_point lastUsed; // guarded by lock
    };
} // namespace rigshot
