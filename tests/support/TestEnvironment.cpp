#include "support/TestEnvironment.h"

#include "core/TriggerCoalescer.h"
#include "support/CrashReport.h"
#include "support/ScratchHome.h"
#include "support/TestSelection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace testing_support
{
    juce::File isolateHome()
    {
        char pattern[] = "/tmp/rigshot-test-home-XXXXXX";
        const auto* made = ::mkdtemp (pattern);
        const juce::File home (made != nullptr ? made : "/tmp/rigshot-test-home");
        useScratchHome (home);
        return home;
    }

    void onMessageThread (std::function<void()> fn)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            fn();
            return;
        }

        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&]
                                         {
                                             fn();
                                             done.signal(); });
        done.wait();
    }

    void drainMessageThread()
    {
        // Two rounds: work done in the first round may post more. Changes raised on workers may
        // also wait a moment for an instance's delivery window; those are waited for too.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        for (;;)
        {
            onMessageThread ([] {});
            onMessageThread ([] {});

            if (! TriggerCoalescer::anyWaiting() || std::chrono::steady_clock::now() > deadline)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    bool waitUntil (std::function<bool()> condition, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return condition();

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return true;
    }

    int runTestsWithMessageLoop (int argc, char** argv)
    {
        reportCrashes();
        const auto home = isolateHome();

        // SIGPIPE keeps its default action, as in most DAWs: editors built here start a web view
        // helper that cannot start without a display and exits, and writing to it must not end
        // the program.
        ::testing::InitGoogleTest (&argc, argv);

        int result = 1;

        // The framework is initialised and never shut down: shutting it down unloads the web
        // view's system libraries (loaded by the editors built here) while their worker threads
        // still run, which crashes this process after the tests have passed.
        // Held by a static so that leak checkers see it as kept, not lost.
        static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
        (void) framework;
        auto* messageManager = juce::MessageManager::getInstance();

        std::thread runner ([&]
                            {
                                result = failWhenNothingWasChecked (RUN_ALL_TESTS());
                                messageManager->stopDispatchLoop(); });

        messageManager->runDispatchLoop();
        runner.join();

        home.deleteRecursively();
        return result;
    }
} // namespace testing_support
