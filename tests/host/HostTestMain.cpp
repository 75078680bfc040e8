#include "support/FakeCloud.h"
#include "support/TestEnvironment.h"
#include "support/TestSelection.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// LeakSanitizer reports when the program ends, after the host has unloaded the plug-in's module,
// and cannot name code that is no longer mapped. Under AddressSanitizer the host therefore keeps
// unloaded modules mapped (their exit functions still run); the normal build really unloads them.
extern "C" int dlclose (void*)
{
    return 0;
}
#endif
#endif

// The host tests run inside a JUCE application, as a DAW would host the plug-in: the message
// loop runs on the main thread, with the framework's X error handling, while the tests drive
// the plug-in from a worker thread.
class HostTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Rigshot Host Tests"; }
    const juce::String getApplicationVersion() override { return RIGSHOT_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        auto arguments = getCommandLineParameterArray();
        endNormally = arguments.contains ("--end-normally");
        arguments.removeString ("--end-normally");
        arguments.insert (0, "RigshotHostTests");
        std::vector<char*> argv;

        for (auto& argument : arguments)
            storage.push_back (argument.toStdString());

        for (auto& text : storage)
            argv.push_back (text.data());

        int argc = (int) argv.size();
        argv.push_back (nullptr);
        ::testing::InitGoogleTest (&argc, argv.data());

        runner = std::thread ([this]
                              {
                                  // The fake cloud sets RIGSHOT_CLOUD_URL as it starts: before any
                                  // instance exists, since plug-in threads read the environment.
                                  testing_support::FakeCloud::get();

                                  const auto result = testing_support::failWhenNothingWasChecked (RUN_ALL_TESTS());
                                  std::fflush (stdout);
                                  std::fflush (stderr);

                                  // The teardown tests delete what they hosted, and the program then
                                  // ends as an application does, through the framework's shutdown.
                                  if (endNormally)
                                  {
                                      setApplicationReturnValue (result);
                                      juce::MessageManager::callAsync ([] { quit(); });
                                      return;
                                  }

                                  // Other suites park their instances (see the tests): end here,
                                  // once the results are out, without running the framework's shutdown.
                                  // _exit, not std::_Exit: the sanitizers' exit path sees it and
                                  // fails a run they reported on.
                                  ::_exit (result); });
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
    bool endNormally = false;
};

START_JUCE_APPLICATION (HostTestApplication)
