#pragma once

#include <functional>
#include <memory>

/*  One thread of the process that waits for descriptors to become readable and tells their
    owners: a session's instances each watch a folder and a DNS-SD registration without a
    thread each waiting on them.

    The thread is made with the first watch and ends with the last, so that an unloaded plug-in
    leaves none behind. Handlers run on it one at a time, with no lock held; one that works for
    long holds back every other watch of the process, so they only read and hand on.

    Lock order: the thread's lock is a leaf; nothing is called while it is held.
*/
class ReadinessThread
{
public:
    class Watch
    {
    public:
        // Stops the watch, and returns once its handler is not running. Never destroyed by its
        // own handler: the last watch ends the thread.
        ~Watch();

        Watch (const Watch&) = delete;
        Watch& operator= (const Watch&) = delete;

    private:
        friend class ReadinessThread;
        struct Entry;
        Watch (std::shared_ptr<ReadinessThread> thread, std::shared_ptr<Entry> entry);

        std::shared_ptr<ReadinessThread> thread;
        std::shared_ptr<Entry> entry;
    };

    // Calls onReadable on the thread whenever fd can be read (or has hung up), until it returns
    // false or the watch is destroyed. The descriptor stays the caller's and must outlive the
    // watch. Nothing when no thread could be made.
    static std::unique_ptr<Watch> watch (int fd, std::function<bool()> onReadable);

    ~ReadinessThread();

    ReadinessThread (const ReadinessThread&) = delete;
    ReadinessThread& operator= (const ReadinessThread&) = delete;

private:
    struct State;
    ReadinessThread();
    void run();

    std::unique_ptr<State> state;
};
