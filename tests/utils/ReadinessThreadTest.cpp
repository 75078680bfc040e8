/*
 * Checks ReadinessThread through pipes: all watches share one thread, counted through the
 * process's task list, that starts with the first watch and ends with the last. A handler runs
 * when its descriptor is readable and is called again only while it returns true; destroying a
 * watch waits for a handler that is running and stops any later call. Pipe gives each case a
 * nonblocking pipe, and eventually polls a condition for about five seconds.
 */
#include "utils/ReadinessThread.h"

#include "support/ThisProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testing_support::threadsOfThisProcess;

namespace
{
    struct Pipe
    {
        // Nonblocking, so a handler can drain the pipe in a loop that stops when read finds
        // nothing.
        Pipe() { EXPECT_EQ (::pipe2 (fds.data(), O_CLOEXEC | O_NONBLOCK), 0); }
        ~Pipe()
        {
            ::close (fds[0]);
            ::close (fds[1]);
        }

        void write() const { EXPECT_EQ (::write (fds[1], "x", 1), 1); }
        // True only when a byte came; on an empty nonblocking pipe, read fails instead of waiting.
        bool read() const
        {
            char byte = 0;
            return ::read (fds[0], &byte, 1) == 1;
        }

        std::array<int, 2> fds{ -1, -1 };
    };

    template <typename Condition>
    bool eventually (Condition condition)
    {
        // Up to 500 checks 10 ms apart, about five seconds in all; the final check decides the
        // result.
        for (int i = 0; i < 500 && ! condition(); ++i)
            std::this_thread::sleep_for (10ms);

        return condition();
    }
} // namespace

// A session's instances each watch descriptors; one thread reads them all, and ends with the last watch.
TEST (ReadinessThread, ManyWatchesShareOneThreadThatEndsWithTheLast)
{
    // The thread sanitizer starts a thread of its own with the process's second thread: not ours to count.
    std::thread ([] {}).join();
    const auto before = threadsOfThisProcess();
    std::vector<Pipe> pipes (50);
    std::vector<std::atomic<int>> reads (pipes.size());
    std::vector<std::unique_ptr<ReadinessThread::Watch>> watches;

    for (std::size_t i = 0; i < pipes.size(); ++i)
        watches.push_back (ReadinessThread::watch (pipes[i].fds[0], [&, i]
                                                   {
                                                       // Reads until the pipe is empty, so each single
                                                       // write counts once, then keeps the watch by
                                                       // returning true.
                                                       while (pipes[i].read())
                                                           ++reads[i];

                                                       return true; }));

    // Fifty watches add exactly one thread.
    EXPECT_EQ (threadsOfThisProcess(), before + 1);

    for (auto& pipe : pipes)
        pipe.write();

    EXPECT_TRUE (eventually ([&]
                             { return std::all_of (reads.begin(), reads.end(), [] (auto& n)
                                                   { return n.load() == 1; }); }));

    watches.clear();
    // The shared thread is gone by the time clear returns, since the count is checked at once.
    EXPECT_EQ (threadsOfThisProcess(), before);
}

// Destroying a watch waits for its handler under way, and the handler is never called after;
// a handler that returns false is not called again.
TEST (ReadinessThread, AWatchGoneOrEndedIsNeverCalledAgain)
{
    Pipe busy, once, other;
    std::promise<void> entered, release;
    auto released = release.get_future();
    std::atomic<int> busyCalls{ 0 }, onceCalls{ 0 };
    std::atomic<bool> handlerRunning{ false };

    // Stays alive for the whole test, so the thread keeps running while the other watches come and
    // go.
    auto keepsTheThread = ReadinessThread::watch (other.fds[0], []
                                                  { return true; });
    auto ending = ReadinessThread::watch (once.fds[0], [&]
                                          {
                                              ++onceCalls;
                                              return false; });
    once.write();
    ASSERT_TRUE (eventually ([&]
                             { return onceCalls.load() == 1; }));
    once.write(); // still readable, never read again
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (onceCalls.load(), 1);

    auto watch = ReadinessThread::watch (busy.fds[0], [&]
                                         {
                                             handlerRunning = true;

                                             // Only the first call blocks: it signals that it has
                                             // entered, then waits for the test's release.
                                             if (busyCalls++ == 0)
                                             {
                                                 entered.set_value();
                                                 released.wait();
                                             }

                                             busy.read();
                                             handlerRunning = false;
                                             return true; });
    busy.write();
    entered.get_future().wait();

    // Destroyed from another thread, because reset must block while the handler waits; the 100 ms
    // timeout shows that it did.
    auto destroyed = std::async (std::launch::async, [&]
                                 { watch.reset(); });
    EXPECT_EQ (destroyed.wait_for (100ms), std::future_status::timeout) << "the watch went while its handler ran";
    release.set_value();
    destroyed.wait();
    // The handler had finished by the time reset returned.
    EXPECT_FALSE (handlerRunning.load());

    // The pipe is readable again, but the watch is gone, so the count stays at one.
    busy.write();
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (busyCalls.load(), 1);
}
