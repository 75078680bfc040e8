#include "host/HostWindow.h"
#include "host/MessageThread.h"
#include "host/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
    bool waitUntil (std::function<bool()> condition, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return condition();

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    juce::File traceFile()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_BRIDGE_TRACE", {}));
    }

    juce::StringArray traceLines()
    {
        return juce::StringArray::fromLines (traceFile().loadFileAsString().trim());
    }

    // JUCE's VST3 hosting shares one run loop between all hosted instances and frees it with
    // the last one; freeing it while a plug-in's editor events are being dispatched crashes
    // the host. One instance kept loaded for the whole run keeps that run loop alive while
    // the tests load and unload others, as a DAW session with several tracks does.
    class KeepRunLoopAlive : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            keeper = std::make_unique<PluginHost>();
            ASSERT_TRUE (keeper->load (PluginHost::findBuiltPlugin()).isEmpty());
        }

        void TearDown() override
        {
            keeper.reset();
        }

    private:
        std::unique_ptr<PluginHost> keeper;
    };

    [[maybe_unused]] auto* const keepRunLoopAlive = ::testing::AddGlobalTestEnvironment (new KeepRunLoopAlive());

    // The built plug-in, loaded through JUCE's VST3 hosting as a DAW would load it.
    class HostedPlugin : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto bundle = PluginHost::findBuiltPlugin();
            ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
            const auto error = host.load (bundle);
            ASSERT_TRUE (error.isEmpty()) << error;
        }

        void TearDown() override
        {
            closeEditor();
            host.unload();
        }

        juce::Rectangle<int> openEditor()
        {
            return runOnMessageThread ([this]
                                    {
                                        auto* editor = host.getInstance()->createEditorIfNeeded();
                                        window = std::make_unique<HostWindow> ("Rigshot", editor, [] {});
                                        return editor->getLocalBounds();
                                    });
        }

        juce::Rectangle<int> editorBounds()
        {
            return runOnMessageThread ([this]
                                    {
                                        auto* editor = host.getInstance()->getActiveEditor();
                                        return editor != nullptr ? editor->getLocalBounds() : juce::Rectangle<int>();
                                    });
        }

        void closeEditor()
        {
            runOnMessageThread ([this]
                             {
                                 window.reset();
                                 return true;
                             });
        }

        PluginHost host;
        std::unique_ptr<HostWindow> window;
    };
} // namespace

TEST_F (HostedPlugin, describesItselfAsTheRigshotEffect)
{
    const auto& description = host.getDescription();
    EXPECT_EQ (description.name, "Rigshot");
    EXPECT_EQ (description.manufacturerName, "Moonlathe");
    EXPECT_EQ (description.version, "0.45");
    EXPECT_EQ (description.category, "Fx|Tools");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (host.getInstance()->getTotalNumInputChannels(), 2);
    EXPECT_EQ (host.getInstance()->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (host.getInstance()->acceptsMidi());
}

TEST_F (HostedPlugin, passesAudioUnchangedAtEveryRateAndBlockSize)
{
    juce::Random random (7);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto blockSize : { 32, 64, 256, 1024 })
        {
            host.prepare (rate, blockSize);

            for (int round = 0; round < 3; ++round)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

                const juce::AudioBuffer<float> original (buffer);
                host.process (buffer);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i)) << rate << " Hz, block " << blockSize;
            }
        }
    }
}

TEST_F (HostedPlugin, stateSurvivesARoundTripByteForByte)
{
    const auto first = host.saveState();
    ASSERT_GT (first.getSize(), 0u);
    host.restoreState (first);
    const auto second = host.saveState();
    EXPECT_EQ (first, second);
}

TEST_F (HostedPlugin, editorOpensAtDefaultSizeAndKeepsANewOne)
{
    const auto initial = openEditor();
    EXPECT_EQ (initial.getWidth(), 850);
    EXPECT_EQ (initial.getHeight(), 650);

    runOnMessageThread ([this]
                     {
                         host.getInstance()->getActiveEditor()->setSize (1000, 700);
                         return true;
                     });
    closeEditor();

    const auto reopened = openEditor();
    EXPECT_EQ (reopened.getWidth(), 1000);
    EXPECT_EQ (reopened.getHeight(), 700);

    // The size travels with the saved state into a new instance.
    const auto state = host.saveState();
    closeEditor();
    ASSERT_TRUE (host.load (PluginHost::findBuiltPlugin()).isEmpty());
    host.restoreState (state);
    const auto restored = openEditor();
    EXPECT_EQ (restored.getWidth(), 1000);
    EXPECT_EQ (restored.getHeight(), 700);
}

TEST_F (HostedPlugin, pageLoadsFromTheArchiveAndTalksBothWays)
{
    traceFile().deleteFile();
    openEditor();

    // The page asks for its documents once it has mounted; each call is answered with an event.
    const auto sawAll = waitUntil ([]
                                   {
                                       const auto lines = traceLines();
                                       return lines.contains ("call sendAppProperties") && lines.contains ("call sendStatus") && lines.contains ("call sendParameters")
                                              && lines.contains ("event statusUpdate") && lines.contains ("event parametersUpdate");
                                   },
                                   std::chrono::seconds (30));
    EXPECT_TRUE (sawAll) << traceLines().joinIntoString (", ");
}

TEST_F (HostedPlugin, editorOpensAndClosesRepeatedlyWhileAudioRuns)
{
    host.startAudio();

    for (int round = 0; round < 8; ++round)
    {
        openEditor();
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        closeEditor();
    }

    const auto blocks = host.getBlocksProcessed();
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_GT (host.getBlocksProcessed(), blocks);
    host.stopAudio();
}
