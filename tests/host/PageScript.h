#pragma once

#include "support/FakeCloud.h"

#include <juce_core/juce_core.h>

#include <chrono>

// The host tests drive the real page with a script the editor runs once its page has loaded
// (RIGSHOT_PAGE_TEST_SCRIPT). The script reports each step it reaches as a request to the fake
// cloud service, so the test sees the page's progress in the same log as the plug-in's requests.
namespace host_testing
{
    // Writes the shared helpers (byId, report, until, run, pictureShown, choose, type, native) and the
    // body into the script file RIGSHOT_PAGE_TEST_SCRIPT names, and returns it.
    juce::File writeScript (const juce::String& body, const juce::String& cloudUrl);

    // The steps the page has reported so far, in order.
    juce::StringArray pageSteps (testing_support::FakeCloud& cloud);

    bool pageReached (testing_support::FakeCloud& cloud, const juce::String& prefix, std::chrono::seconds timeout);

    // Makes every editor opened while it lives run the script (RIGSHOT_PAGE_TEST_SCRIPT).
    class ScopedPageScript
    {
    public:
        ScopedPageScript (const juce::String& body, testing_support::FakeCloud& cloud);
        ~ScopedPageScript();

        // Another script for the editors opened from now on.
        void replace (const juce::String& body);

        // No script for the editors opened from now on.
        void stop();

        ScopedPageScript (const ScopedPageScript&) = delete;
        ScopedPageScript& operator= (const ScopedPageScript&) = delete;

    private:
        testing_support::FakeCloud& cloud;
        juce::File script;
    };
} // namespace host_testing
