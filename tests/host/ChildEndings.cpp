/*
 * Records how this process's children ended by standing in for waitpid. The exported override
 * forwards each call to the next waitpid in symbol order, and when a call reaps a child that
 * exited or was killed, it appends an entry to one process-wide record under a mutex. childEndings
 * and childEnding read that record under the same lock. childEndingsAreRecorded checks that the
 * default lookup resolves to the override. children scans /proc for processes whose parent is this
 * one.
 */
#include "ChildEndings.h"

#include <algorithm>
#include <mutex>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    struct Record
    {
        std::mutex lock;
        std::vector<host_testing::ChildEnding> endings;
    };

    // Never destroyed: a wait may still return while the program ends.
    Record& record()
    {
        static auto* instance = new Record();
        return *instance;
    }

    using WaitFunction = pid_t (*) (pid_t, int*, int);

    WaitFunction libraryWaitpid()
    {
        // RTLD_NEXT skips this program's own definition, so this resolves to the library's
        // waitpid; calling ::waitpid here would recurse into the override. The lookup runs once.
        static const auto function = reinterpret_cast<WaitFunction> (::dlsym (RTLD_NEXT, "waitpid"));
        return function;
    }
} // namespace

// Exported from the program (see its CMake entry), so that the plug-in's calls come here too.
extern "C" __attribute__ ((visibility ("default"))) pid_t waitpid (pid_t pid, int* status, int options)
{
    int own = 0;
    // A caller may pass a null status; a local one still lets the ending be classified.
    auto* where = status != nullptr ? status : &own;
    const auto taken = libraryWaitpid() (pid, where, options);

    // Only a reaped child counts: 0 (WNOHANG with nothing ready) and -1 (error) pass through
    // unrecorded, as do stop or continue reports.
    if (taken > 0 && (WIFEXITED (*where) || WIFSIGNALED (*where)))
    {
        auto& r = record();
        const std::scoped_lock guard (r.lock);
        // For a child killed by signal 9 this records bySignal true and code 9; for exit(3) it
        // records false and 3.
        r.endings.push_back ({ taken, WIFSIGNALED (*where), WIFSIGNALED (*where) ? WTERMSIG (*where) : WEXITSTATUS (*where) });
    }

    return taken;
}

namespace host_testing
{
    juce::String ChildEnding::describe() const
    {
        return juce::String (pid) + (bySignal ? " ended by signal " + juce::String (code) + " (" + juce::String (::strsignal (code)) + ")" : " exited with status " + juce::String (code));
    }

    std::vector<ChildEnding> childEndings()
    {
        auto& r = record();
        const std::scoped_lock guard (r.lock);
        // A copy, so the caller reads it without holding the lock while waits keep appending.
        return r.endings;
    }

    std::optional<ChildEnding> childEnding (pid_t pid)
    {
        auto& r = record();
        const std::scoped_lock guard (r.lock);
        // Pids can be reused, so the earliest recorded ending for a pid is the one returned.
        const auto found = std::find_if (r.endings.begin(), r.endings.end(), [pid] (const ChildEnding& e)
                                         { return e.pid == pid; });

        if (found == r.endings.end())
            return std::nullopt;

        return *found;
    }

    bool childEndingsAreRecorded()
    {
        // The plug-in finds waitpid where the program's own lookup does.
        return ::dlsym (RTLD_DEFAULT, "waitpid") == reinterpret_cast<void*> (&::waitpid);
    }

    std::vector<Child> children()
    {
        std::vector<Child> found;

        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            // The fields after the name, which sits in brackets and may hold spaces.
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            // Everything after the last ")" is split, so a name with spaces or brackets cannot
            // shift the fields: fields[0] is the state letter and fields[1] the parent pid. An
            // unreadable or non-process entry gives fewer than two fields and is skipped.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

            if (fields.size() < 2 || fields[1].getIntValue() != (int) ::getpid())
                continue;

            Child child;
            child.pid = (pid_t) entry.getFileName().getIntValue();
            child.name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            child.executable = entry.getChildFile ("exe").getNativeLinkedTarget();
            child.state = (char) fields[0][0];
            found.push_back (child);
        }

        return found;
    }
} // namespace host_testing
