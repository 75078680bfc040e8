#pragma once

#include "support/ProcessorFixture.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

namespace testing_support
{
    // The fake cloud service (tests/cloud/fake-cloud.mjs) in a node child process on
    // 127.0.0.1. One instance serves the whole test program; RIGSHOT_CLOUD_URL points at it
    // from the first call of get() on, so create processors after that call. The child reads
    // a pipe on its stdin and exits when the pipe closes, so it never outlives the tests.
    class FakeCloud
    {
    public:
        static FakeCloud& get();

        ~FakeCloud();

        int getPort() const noexcept { return port; }
        juce::String getUrl() const;

        // Back to the default tree, tokens and answers; scripts, files and the log cleared.
        void reset();

        // The next `times` requests of that method and path get this answer (see the README).
        void script (nlohmann::json script);

        // Every request received since the last reset or clear, oldest first.
        nlohmann::json getRequests();
        void clearRequests();

        // The recorded requests of one method and path.
        std::vector<nlohmann::json> requestsTo (const juce::String& method, const juce::String& path);

        nlohmann::json getProjects();
        void setProjects (const nlohmann::json& projects);
        void setTokens (const nlohmann::json& tokens);
        void putFile (const juce::String& name, const juce::MemoryBlock& bytes);

    private:
        FakeCloud();
        void stop();
        nlohmann::json control (const juce::String& method, const juce::String& path, const juce::MemoryBlock& body, const juce::String& contentType);
        nlohmann::json controlJson (const juce::String& method, const juce::String& path, const nlohmann::json& body);

        pid_t child = -1;
        int stdinPipe = -1;
        int stdoutPipe = -1;
        int port = 0;
    };
} // namespace testing_support

//==============================================================================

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
            onMessageThread ([&] { processor.loginUser (token); });
            settle (processor);
            ASSERT_TRUE (processor.getStatusFlag ("logged"));
        }

        // Cloud mode on the tree only: the mode switch itself belongs to other tests.
        static void enterCloudMode (RigshotAudioProcessor& processor)
        {
            onMessageThread ([&] { processor.setTreeProperty ("mode", 1); });
        }

        static void sync (RigshotAudioProcessor& processor)
        {
            onMessageThread ([&] { processor.loadProjects(); });
            settle (processor);
        }

        static void select (RigshotAudioProcessor& processor, const juce::String& projectId, const juce::String& versionId, const juce::String& trackId)
        {
            onMessageThread ([&]
                             {
                                 processor.setTreeProperty ("selectedProjectId", projectId);
                                 processor.setTreeProperty ("selectedVersionId", versionId);
                                 processor.setSelectedTrackId (trackId);
                             });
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
