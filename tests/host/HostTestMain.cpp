#include "support/TestEnvironment.h"
#include "support/TestSelection.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The host tests run inside a JUCE application, as a DAW would host the plug-in: the message
// loop runs on the main thread, with the framework's X error handling, while the tests drive
// the plug-in from a worker thread.
class HostTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Rigshot Host Tests"; }
    const juce::String getApplicationVersion() override { return "0.45"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        auto arguments = getCommandLineParameterArray();
        arguments.insert (0, "RigshotHostTests");
        std::vector<char*> argv;

        for (auto& argument : arguments)
            storage.push_back (argument.toStdString());

        for (auto& text : storage)
            argv.push_back (text.data());

        int argc = (int) argv.size();
        argv.push_back (nullptr);
        ::testing::InitGoogleTest (&argc, argv.data());

        runner = std::thread ([]
                              {
                                  const auto result = testing_support::failWhenNothingWasSelected (RUN_ALL_TESTS());

                                  // Hosted instances are never torn down (see the tests): end here,
                                  // once the results are out, without running the framework's shutdown.
                                  std::fflush (stdout);
                                  std::fflush (stderr);
                                  std::_Exit (result);
                              });
    }

    void shutdown() override
    {
        if (runner.joinable())
            runner.join();
    }

    void systemRequestedQuit() override {}

private:
    std::vector<std::string> storage;
    std::thread runner;
};

START_JUCE_APPLICATION (HostTestApplication)
