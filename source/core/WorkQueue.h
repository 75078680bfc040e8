#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

// One instance's jobs of one kind (its syncs, its downloads, its edits), run in the order they
// were added, at most a given number at a time, on workers the whole process shares: an instance
// that has nothing to do holds no thread, however many instances a session has.
//
// Lock order: a queue's lock is never held while a job runs or while the shared pool is called.
class WorkQueue
{
public:
    // Which of the process's worker pools runs the jobs. Edits the user makes have their own, so
    // that they never wait behind the syncs and downloads of a session's hundred instances.
    enum class Workers
    {
        background,
        edits
    };

    WorkQueue (Workers workers, int maxRunningAtOnce);

    // Stops and waits for every job of this queue (see removeAllJobs).
    ~WorkQueue();

    // Takes the job; deletes it when it has run if asked to.
    void addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished);
    void addJob (std::function<void()> job);

    int getNumJobs() const;
    int getMaxRunningAtOnce() const noexcept { return maxRunning; }
    juce::StringArray getNamesOfAllJobs (bool onlyReturnActiveJobs) const;

    // Drops the jobs not yet started, tells the running ones to stop and, unlike the framework's
    // pool, always waits for them: a job given up on would go on using what its owner frees next.
    // No job is accepted afterwards.
    void removeAllJobs();

private:
    class Carrier;
    struct Entry
    {
        juce::ThreadPoolJob* job = nullptr;
        bool deleteWhenFinished = false;
    };

    void startWhatMayRun();
    void finished (Carrier& carrier);

    // Made by the first queue that needs it, and gone with the last: a plug-in unloaded leaves no
    // worker behind.
    std::shared_ptr<juce::ThreadPool> workers;
    const int maxRunning;

    mutable juce::CriticalSection lock;
    std::vector<Entry> waiting;
    std::vector<Carrier*> running;
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE (WorkQueue)
};
