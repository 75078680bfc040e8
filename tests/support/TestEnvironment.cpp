#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace testing_support
{
    juce::File isolateHome()
    {
        char pattern[] = "/tmp/rigshot-test-home-XXXXXX";
        const auto* made = ::mkdtemp (pattern);
        const juce::File home (made != nullptr ? made : "/tmp/rigshot-test-home");
        home.createDirectory();

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        for (const auto& [variable, child] : { std::pair { "XDG_CONFIG_HOME", ".config" },
                                               std::pair { "XDG_CACHE_HOME", ".cache" },
                                               std::pair { "XDG_DATA_HOME", ".local/share" },
                                               std::pair { "XDG_DOCUMENTS_DIR", "Documents" } })
        {
            const auto folder = home.getChildFile (child);
            folder.createDirectory();
            ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
        }

        // Nothing in a test may reach the real service: unless a test points the plug-in at
        // its fake, requests go to a closed loopback port and fail at once.
        ::setenv ("RIGSHOT_CLOUD_URL", "http://127.0.0.1:9", 0);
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
                                             done.signal();
                                         });
        done.wait();
    }

    void drainMessageThread()
    {
        // Two rounds: work done in the first round may post more.
        onMessageThread ([] {});
        onMessageThread ([] {});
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
        const auto home = isolateHome();

        // Editors built here start a web view helper that cannot load a test program and
        // exits; writing to it must fail with an error, not end the tests.
        ::signal (SIGPIPE, SIG_IGN);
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
                                result = RUN_ALL_TESTS();
                                messageManager->stopDispatchLoop();
                            });

        messageManager->runDispatchLoop();
        runner.join();

        home.deleteRecursively();
        return result;
    }
} // namespace testing_support
