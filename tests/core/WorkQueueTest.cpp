#include "core/WorkQueue.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

using namespace testing_support;

namespace
{
    int threadsOfThisProcess()
    {
        const std::filesystem::directory_iterator tasks ("/proc/self/task");
        return (int) std::distance (begin (tasks), end (tasks));
    }

    // A job that records when it runs and waits to be let go (or told to stop).
    class HeldJob final : public juce::ThreadPoolJob
    {
    public:
        HeldJob (juce::String name, std::vector<juce::String>& startedLog, std::mutex& logLock, std::atomic<int>& runningNow, std::atomic<int>& mostAtOnce)
            : juce::ThreadPoolJob (std::move (name))
            , log (startedLog)
            , lock (logLock)
            , running (runningNow)
            , most (mostAtOnce)
        {
        }

        ~HeldJob() override { ++deleted; }

        JobStatus runJob() override
        {
            // As a request under way does: it listens to the job the worker runs.
            auto* current = juce::ThreadPoolJob::getCurrentThreadPoolJob();

            if (listener != nullptr)
                current->addListener (listener);

            {
                const std::scoped_lock held (lock);
                log.push_back (getJobName());
            }

            most = std::max (most.load(), ++running);

            while (! release.wait (5))
                if (shouldExit())
                {
                    stoppedBySignal = true;
                    break;
                }

            if (listener != nullptr)
                current->removeListener (listener);

            --running;
            return jobHasFinished;
        }

        juce::Thread::Listener* listener = nullptr;
        juce::WaitableEvent release{ true };
        std::atomic<bool> stoppedBySignal{ false };
        inline static std::atomic<int> deleted{ 0 };

    private:
        std::vector<juce::String>& log;
        std::mutex& lock;
        std::atomic<int>& running;
        std::atomic<int>& most;
    };
} // namespace

// Jobs start in the order they came and never more at once than the queue allows, on workers the
// queues share.
TEST (WorkQueue, keepsItsOrderAndItsLimitOnSharedWorkers)
{
    for (const int limit : { 1, 2 })
    {
        WorkQueue queue (WorkQueue::Workers::background, limit);
        std::vector<juce::String> started;
        std::mutex lock;
        std::atomic<int> running{ 0 }, most{ 0 };
        std::vector<HeldJob*> jobs;

        for (const auto* name : { "a", "b", "c", "d", "e" })
        {
            jobs.push_back (new HeldJob (name, started, lock, running, most));
            queue.addJob (jobs.back(), false);
        }

        EXPECT_EQ (queue.getNumJobs(), 5);
        ASSERT_TRUE (waitUntil ([&]
                                { return running == limit; }));
        EXPECT_EQ (queue.getNamesOfAllJobs (true).size(), limit);

        for (std::size_t i = 0; i < jobs.size(); ++i)
        {
            jobs[i]->release.signal();
            waitUntil ([&]
                       { return queue.getNamesOfAllJobs (false).indexOf (jobs[i]->getJobName()) < 0; });
            // The next job has started (and said so) before another is let go, so that two never
            // race to say it.
            waitUntil ([&]
                       { return running == std::min (limit, (int) (jobs.size() - i - 1)); });
        }

        ASSERT_TRUE (waitUntil ([&]
                                { return queue.getNumJobs() == 0; }));
        const std::scoped_lock held (lock);
        // The first jobs of a queue that runs several at once start together, on workers of their own:
        // which of them says so first is the workers' affair.
        std::sort (started.begin(), started.begin() + std::min ((int) started.size(), limit));
        EXPECT_EQ (started, (std::vector<juce::String>{ "a", "b", "c", "d", "e" })) << "limit " << limit;
        EXPECT_EQ (most.load(), limit);

        for (auto* job : jobs)
            delete job;
    }
}

// Removing a queue's jobs stops the running one (and whatever listens to it, as a request under
// way does), waits for it, drops the waiting ones unrun, and takes nothing more; another queue's
// jobs run on untouched.
TEST (WorkQueue, removingStopsWaitsAndDropsOnlyItsOwnJobs)
{
    std::vector<juce::String> started;
    std::mutex lock;
    std::atomic<int> running{ 0 }, most{ 0 };
    WorkQueue other (WorkQueue::Workers::background, 1);
    auto* othersJob = new HeldJob ("other", started, lock, running, most);
    other.addJob (othersJob, false);
    // Started before the removed queue's jobs are added: the two queues' first jobs would
    // otherwise race to start on the shared workers.
    ASSERT_TRUE (waitUntil ([&]
                            { return running == 1; }));

    struct Cancelled final : juce::Thread::Listener
    {
        void exitSignalSent() override { heard = true; }
        std::atomic<bool> heard{ false };
    } cancelled;

    HeldJob::deleted = 0;
    auto queue = std::make_unique<WorkQueue> (WorkQueue::Workers::background, 1);
    auto* runningJob = new HeldJob ("first", started, lock, running, most);
    runningJob->listener = &cancelled;
    queue->addJob (runningJob, false);
    queue->addJob (new HeldJob ("never", started, lock, running, most), true);
    ASSERT_TRUE (waitUntil ([&]
                            { return running == 2; }));

    queue->removeAllJobs();
    EXPECT_TRUE (cancelled.heard);
    EXPECT_EQ (queue->getNumJobs(), 0);
    EXPECT_EQ (HeldJob::deleted.load(), 1) << "the waiting job is dropped";
    queue->addJob (new HeldJob ("late", started, lock, running, most), true);
    EXPECT_EQ (HeldJob::deleted.load(), 2) << "a job added after the removal is dropped";
    queue.reset();

    {
        const std::scoped_lock held (lock);
        EXPECT_EQ (started, (std::vector<juce::String>{ "other", "first" }));
    }

    EXPECT_TRUE (runningJob->stoppedBySignal);
    EXPECT_FALSE (othersJob->stoppedBySignal);
    EXPECT_EQ (other.getNumJobs(), 1);
    othersJob->release.signal();
    EXPECT_TRUE (waitUntil ([&]
                            { return other.getNumJobs() == 0; }));
    delete runningJob;
    delete othersJob;
}

// A session's instances that have nothing to do cost no thread each.
TEST (WorkQueue, idleQueuesHoldNoThreads)
{
    WorkQueue first (WorkQueue::Workers::background, 1), firstEdits (WorkQueue::Workers::edits, 1);
    const auto before = threadsOfThisProcess();
    std::vector<std::unique_ptr<WorkQueue>> queues;

    for (int i = 0; i < 100; ++i)
    {
        queues.push_back (std::make_unique<WorkQueue> (WorkQueue::Workers::background, 2));
        queues.push_back (std::make_unique<WorkQueue> (WorkQueue::Workers::edits, 1));
    }

    EXPECT_EQ (threadsOfThisProcess(), before);
}
