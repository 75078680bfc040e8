#pragma once

#include "support/FakeCloud.h"
#include "support/ProcessorFixture.h"

namespace testing_support
{
    // Processor tests against the fake cloud: a fresh service and no stored token per test.
    class CloudFixture : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            cloud = &FakeCloud::get();
            cloud->reset();
            settingsFolder().getChildFile ("Rigshot.ini").deleteFile();
        }

        // Leaves no token behind for the tests that come after.
        void TearDown() override
        {
            ProcessorFixture::TearDown();
            settingsFolder().getChildFile ("Rigshot.ini").deleteFile();
        }

        // Waits until both pools are idle and the message thread has run what they posted,
        // a few rounds, since posted work may queue more jobs.
        static void settle (RigshotAudioProcessor& processor)
        {
            for (int round = 0; round < 3; ++round)
            {
                EXPECT_TRUE (waitUntil ([&]
                                        { return processor.getSyncPool().getNumJobs() == 0
                                                 && processor.getDownloadPool().getNumJobs() == 0; }));
                drainMessageThread();
            }
        }

        static void signIn (RigshotAudioProcessor& processor, const juce::String& token = "good-token")
        {
            onMessageThread ([&]
                             { processor.loginUser (token); });
            settle (processor);
            ASSERT_TRUE (processor.getStatusFlag ("logged"));
        }

        // Cloud mode on the tree only: the mode switch itself belongs to other tests.
        static void enterCloudMode (RigshotAudioProcessor& processor)
        {
            onMessageThread ([&]
                             { processor.setTreeProperty ("mode", 1); });
        }

        static void sync (RigshotAudioProcessor& processor)
        {
            onMessageThread ([&]
                             { processor.loadProjects(); });
            settle (processor);
        }

        static void select (RigshotAudioProcessor& processor, const juce::String& projectId, const juce::String& versionId, const juce::String& trackId)
        {
            onMessageThread ([&]
                             {
                                 processor.setTreeProperty ("selectedProjectId", projectId);
                                 processor.setTreeProperty ("selectedVersionId", versionId);
                                 processor.setSelectedTrackId (trackId); });
        }

        FakeCloud* cloud = nullptr;
    };

    // A play head that reports a running transport.
    struct PlayingPlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            return info;
        }
    };
} // namespace testing_support
