/*
 * Runs one process-wide thread that polls watched descriptors and calls their handlers. watch adds
 * a shared Entry to State's list under its lock and wakes the thread through an eventfd. run
 * copies the list on each turn, polls the eventfd with every entry's descriptor, and calls
 * handlers with the lock released. The ended and running flags, touched only under that lock, let
 * a Watch's destructor stop its entry and wait out a call in progress.
 */
#include "utils/ReadinessThread.h"

#include "utils/ProcessWide.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

struct ReadinessThread::Watch::Entry
{
    int fd = -1;
    std::function<bool()> onReadable;
    bool ended = false;   // guarded by the thread's lock
    bool running = false; // guarded by the thread's lock
};

struct ReadinessThread::State
{
    // Adds one to the eventfd's counter, which makes the poll in run return; a write cut short by
    // a signal is retried.
    void wake() const
    {
        const std::uint64_t one = 1;

        while (::write (wakeFd, &one, sizeof (one)) < 0 && errno == EINTR)
        {
        }
    }

    int wakeFd = -1;
    std::mutex lock;
    std::condition_variable handlerDone;
    std::vector<std::shared_ptr<Watch::Entry>> entries; // guarded by lock
    bool stopping = false;                              // guarded by lock
    std::thread thread;
    std::thread::id threadId; // set before any watch exists
};

// Returns nullptr when processWide throws, as the constructor does when no eventfd or thread can
// be had.
std::unique_ptr<ReadinessThread::Watch> ReadinessThread::watch (int fd, std::function<bool()> onReadable)
{
    std::shared_ptr<ReadinessThread> thread;

    try
    {
        thread = processWide<ReadinessThread> ([]
                                               { return new ReadinessThread(); });
    }
    catch (const std::exception&)
    {
        return nullptr;
    }

    auto entry = std::make_shared<Watch::Entry>();
    entry->fd = fd;
    entry->onReadable = std::move (onReadable);

    {
        const std::scoped_lock hold (thread->state->lock);
        thread->state->entries.push_back (entry);
    }

    // Without this wake, a poll already under way would not include fd until some other descriptor
    // woke it.
    thread->state->wake();
    return std::unique_ptr<Watch> (new Watch (std::move (thread), std::move (entry)));
}

ReadinessThread::ReadinessThread()
    : state (std::make_unique<State>())
{
    state->wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (state->wakeFd < 0)
        throw std::runtime_error ("no descriptor to wake the readiness thread");

    try
    {
        state->thread = std::thread ([this]
                                     { run(); });
        state->threadId = state->thread.get_id();
    }
    catch (...)
    {
        ::close (state->wakeFd);
        throw;
    }
}

// Runs once the last Watch lets go of its shared pointer. The wake ends run's poll, and run sees
// stopping at the top of its next turn; the eventfd is closed only after the join.
ReadinessThread::~ReadinessThread()
{
    {
        const std::scoped_lock hold (state->lock);
        state->stopping = true;
    }

    state->wake();
    state->thread.join();
    ::close (state->wakeFd);
}

void ReadinessThread::run()
{
    ::pthread_setname_np (::pthread_self(), "rigshot watch");

    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Watch::Entry>> watched;

    for (;;)
    {
        {
            const std::scoped_lock hold (state->lock);

            if (state->stopping)
                return;

            // Entries are dropped only here, on the thread, and the copy holds shared pointers, so
            // no entry in watched is freed while its handler runs.
            std::erase_if (state->entries, [] (const auto& entry)
                           { return entry->ended; });
            watched = state->entries;
        }

        // Slot 0 is always the eventfd, so fds[i + 1] pairs with watched[i].
        fds.assign (1, pollfd{ state->wakeFd, POLLIN, 0 });

        for (const auto& entry : watched)
            fds.push_back ({ entry->fd, POLLIN, 0 });

        if (::poll (fds.data(), (nfds_t) fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        if (fds[0].revents != 0)
        {
            std::uint64_t count = 0;
            // Reading an eventfd returns its counter and zeroes it, so several wakes are drained
            // at once and the next poll blocks again.
            [[maybe_unused]] const auto drained = ::read (state->wakeFd, &count, sizeof (count));
        }

        for (std::size_t i = 0; i < watched.size(); ++i)
        {
            if (fds[i + 1].revents == 0)
                continue;

            auto& entry = *watched[i];

            {
                const std::scoped_lock hold (state->lock);

                // A watch destroyed after the copy above is skipped here, so its handler is not
                // called once its destructor has set ended.
                if (entry.ended)
                    continue;

                entry.running = true;
            }

            const auto goesOn = entry.onReadable();

            {
                const std::scoped_lock hold (state->lock);
                entry.running = false;
                // An ended set by the destructor during the call stays set, and a false from the
                // handler ends the watch as well.
                entry.ended = entry.ended || ! goesOn;
            }

            state->handlerDone.notify_all();
        }
    }
}

ReadinessThread::Watch::Watch (std::shared_ptr<ReadinessThread> t, std::shared_ptr<Entry> e)
    : thread (std::move (t))
    , entry (std::move (e))
{
}

ReadinessThread::Watch::~Watch()
{
    auto& loop = *thread->state;

    {
        std::unique_lock hold (loop.lock);
        entry->ended = true;

        // No wait on the thread itself: the only handler that could be running there is the
        // caller's own, which would wait on itself.
        if (std::this_thread::get_id() != loop.threadId)
            loop.handlerDone.wait (hold, [this]
                                   { return ! entry->running; });
    }

    // The thread drops the entry on its next turn and never calls it again: the descriptor may be
    // closed once this returns.
    loop.wake();
}
