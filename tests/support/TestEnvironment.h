#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace testing_support
{
    // Points HOME and the XDG folders at a fresh scratch folder, so that no test reads or
    // writes the real user's settings, documents or caches. Call before anything else.
    juce::File isolateHome();

    // Runs fn on the message thread (which the test main keeps running) and waits for it.
    void onMessageThread (std::function<void()> fn);

    // Lets the message thread work off everything posted so far.
    void drainMessageThread();

    // Polls until the condition holds or the time is up; returns the final value.
    bool waitUntil (std::function<bool()> condition, std::chrono::milliseconds timeout = std::chrono::seconds (10));

    // The gtest main used by every test program: runs the tests on a worker thread while
    // the main thread runs the JUCE message loop, as in a host.
    int runTestsWithMessageLoop (int argc, char** argv);
} // namespace testing_support
