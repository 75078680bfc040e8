#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace host_testing
{
    // How this program's children ended, as the code that waited for them was told: the host
    // tests' program puts its own waitpid in front of the C library's, for itself and for the
    // plug-in it loads (the framework reaps the web view's helper with waitpid), and records every
    // child a call took. Nothing is taken from under the framework, and nothing it takes is missed,
    // however slow the machine: the record is written before the framework's call returns.
    struct ChildEnding
    {
        pid_t pid = 0;
        bool bySignal = false;
        // The exit status, or the signal that ended it.
        int code = 0;

        juce::String describe() const;
    };

    // Every ending recorded since the program started, in the order the waits returned.
    std::vector<ChildEnding> childEndings();

    // The recorded ending of one child, if a wait has taken it.
    std::optional<ChildEnding> childEnding (pid_t pid);

    // False when the program was linked without its waitpid exported (the plug-in's waits would
    // then pass by unrecorded): a test that relies on the record says so instead of failing
    // for the wrong reason.
    bool childEndingsAreRecorded();

    // This program's children that are still there (running, or ended and not yet waited for).
    struct Child
    {
        pid_t pid = 0;
        juce::String name;
        // The file it runs, as the kernel names it.
        juce::String executable;
        // The state letter from /proc: R, S, D, Z (ended, not yet waited for), …
        char state = '?';
    };

    std::vector<Child> children();
} // namespace host_testing
