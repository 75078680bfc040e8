#include "core/WorkQueue.h"

#include "utils/ProcessWide.h"

#include <algorithm>
#include <mutex>

namespace
{
    std::shared_ptr<juce::ThreadPool> sharedWorkers (WorkQueue::Workers kind)
    {
        // Syncs and downloads mostly wait on the network, so a few more than the cores keep one
        // stalled service from holding every instance's work; edits are short and few.
        const auto make = [kind]
        {
            const auto cores = juce::SystemStats::getNumCpus();
            const auto size = kind == WorkQueue::Workers::edits ? 2 : std::max (4, cores + 2);
            const auto name = kind == WorkQueue::Workers::edits ? "Rigshot edits" : "Rigshot work";
            return new juce::ThreadPool (juce::ThreadPoolOptions{}.withNumberOfThreads (size).withThreadName (name));
        };

        if (kind == WorkQueue::Workers::edits)
            return processWide<juce::ThreadPool, 1> (make);

        return processWide<juce::ThreadPool, 0> (make);
    }

    class LambdaJob final : public juce::ThreadPoolJob
    {
    public:
        explicit LambdaJob (std::function<void()> fn)
            : juce::ThreadPoolJob ("lambda")
            , work (std::move (fn))
        {
        }

        JobStatus runJob() override
        {
            work();
            return jobHasFinished;
        }

    private:
        std::function<void()> work;
    };
} // namespace

// What the shared pool runs for one job of a queue: the job itself, then the queue's next. It
// bears the job's name. A stop the pool signals to it reaches the job it carries, and anything
// listening to either (a request under way is cancelled).
//
// Its lock guards only which job it carries: a stop can be signalled while the job ends, and must
// not reach a job already gone. It is held while the stop is passed on (the job's listeners cancel
// a request, which takes no lock of ours), the way the framework's pool holds its own.
class WorkQueue::Carrier final : public juce::ThreadPoolJob, private juce::Thread::Listener
{
public:
    Carrier (WorkQueue& owner, Entry carried)
        : juce::ThreadPoolJob (carried.job->getJobName())
        , queue (owner)
        , job (carried.job)
        , deleteWhenFinished (carried.deleteWhenFinished)
    {
        addListener (this);
    }

    ~Carrier() override
    {
        removeListener (this);

        // Removed from the pool before it ran: the job it carried goes as a pool's own would.
        if (job != nullptr && deleteWhenFinished)
            delete job;
    }

    bool belongsTo (const WorkQueue& owner) const { return &queue == &owner; }

    JobStatus runJob() override
    {
        if (! shouldExit())
            while (job->runJob() == jobNeedsRunningAgain && ! shouldExit())
                juce::Thread::sleep (1);

        juce::ThreadPoolJob* ended = nullptr;

        {
            const std::scoped_lock held (carriedLock);
            std::swap (ended, job);
        }

        if (deleteWhenFinished)
            delete ended;

        queue.finished (*this);
        return jobHasFinished;
    }

private:
    void exitSignalSent() override
    {
        const std::scoped_lock held (carriedLock);

        if (job != nullptr)
            job->signalJobShouldExit();
    }

    WorkQueue& queue;
    std::mutex carriedLock;
    juce::ThreadPoolJob* job;
    const bool deleteWhenFinished;
};

WorkQueue::WorkQueue (Workers kind, int maxRunningAtOnce)
    : workers (sharedWorkers (kind))
    , maxRunning (std::max (1, maxRunningAtOnce))
{
}

WorkQueue::~WorkQueue() { removeAllJobs(); }

void WorkQueue::addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished)
{
    jassert (job != nullptr);

    {
        const juce::ScopedLock held (lock);

        if (! closed)
        {
            waiting.push_back ({ job, deleteJobWhenFinished });
            job = nullptr;
        }
    }

    // A queue that has closed runs nothing more: the job is dropped as a pool drops one removed.
    if (job != nullptr)
    {
        if (deleteJobWhenFinished)
            delete job;

        return;
    }

    startWhatMayRun();
}

void WorkQueue::addJob (std::function<void()> job) { addJob (new LambdaJob (std::move (job)), true); }

int WorkQueue::getNumJobs() const
{
    const juce::ScopedLock held (lock);
    return (int) (waiting.size() + running.size());
}

juce::StringArray WorkQueue::getNamesOfAllJobs (bool onlyReturnActiveJobs) const
{
    const juce::ScopedLock held (lock);
    juce::StringArray names;

    for (const auto* carrier : running)
        names.add (carrier->getJobName());

    if (! onlyReturnActiveJobs)
        for (const auto& entry : waiting)
            names.add (entry.job->getJobName());

    return names;
}

void WorkQueue::removeAllJobs()
{
    std::vector<Entry> dropped;

    {
        const juce::ScopedLock held (lock);
        closed = true;
        dropped.swap (waiting);
    }

    for (const auto& entry : dropped)
        if (entry.deleteWhenFinished)
            delete entry.job;

    // The pool's own wait, for this queue's carriers only, each told to stop on the way. The pool
    // asks about each job while it holds it, so looking at the carrier is safe.
    struct OfThisQueue final : juce::ThreadPool::JobSelector
    {
        explicit OfThisQueue (const WorkQueue& q)
            : queue (q)
        {
        }

        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            const auto* carrier = dynamic_cast<const Carrier*> (job);
            return carrier != nullptr && carrier->belongsTo (queue);
        }

        const WorkQueue& queue;
    } ofThisQueue (*this);

    workers->removeAllJobs (true, -1, &ofThisQueue);

    // Carriers the pool dropped before they ran never said they had finished.
    const juce::ScopedLock held (lock);
    running.clear();
}

void WorkQueue::startWhatMayRun()
{
    std::vector<Carrier*> started;

    {
        const juce::ScopedLock held (lock);

        while (! closed && ! waiting.empty() && (int) running.size() < maxRunning)
        {
            auto* carrier = new Carrier (*this, waiting.front());
            waiting.erase (waiting.begin());
            running.push_back (carrier);
            started.push_back (carrier);
        }
    }

    for (auto* carrier : started)
        workers->addJob (carrier, true);
}

void WorkQueue::finished (Carrier& carrier)
{
    {
        const juce::ScopedLock held (lock);
        running.erase (std::remove (running.begin(), running.end(), &carrier), running.end());
    }

    startWhatMayRun();
}
