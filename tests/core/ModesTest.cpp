/*
 * Checks when the processor may move between local mode (tree value 2) and cloud mode (tree value
 * 1), and how the sync timer and the sync pool's jobs follow the mode, the sign-in and the host's
 * transport. Each test sets mode, status and held pictures directly through setState. It then
 * drives toggleMode, updateSyncTimer or timerCallback, mostly on the message thread, and reads
 * back the mode, tree, app properties, timer and queued job names. Queued jobs are kept visible by
 * parking a job on the pool's worker until the names have been read.
 */
#include "local/LocalPictureStore.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace
{
    class Modes : public ProcessorFixture
    {
    protected:
        // Clears the store before adding, so each call leaves exactly pictureCount pictures, named
        // p0, p1 and so on, even when one processor is reused across rows; the status fields are
        // written directly, with no sign-in taking place.
        void setState (RigshotAudioProcessor& processor, int mode, bool logged, bool fromAnotherAccount, int pictureCount)
        {
            processor.setTreeProperty ("mode", mode);
            processor.setStatusField ("logged", logged);
            processor.setStatusField ("fromAnotherAccount", fromAnotherAccount);
            processor.getPictureStore().clear();

            for (int i = 0; i < pictureCount; ++i)
                holdPicture (processor, "p" + juce::String (i), juce::Image (juce::Image::RGB, 2, 2, true));
        }
    };

    // A play head whose transport state the test sets.
    struct TestPlayHead : public juce::AudioPlayHead
    {
        // Reports only the two transport flags and leaves every other position field at its
        // default; the flags are read on each call, so a change is seen at the next processed
        // block.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setIsRecording (recording);
            return info;
        }

        bool playing = false, recording = false;
    };
} // namespace

TEST_F (Modes, switchingRuleTable)
{
    auto& processor = makeProcessor();

    // Read across the rows: another account's track blocks a switch in both modes shown; in local
    // mode any held picture blocks it whatever the sign-in; in cloud mode held pictures block it
    // only while signed out, so three pictures with logged true is allowed and with logged false
    // is not.
    const struct
    {
        int mode;
        bool logged, fromAnotherAccount;
        int pictures;
        bool allowed;
    } cases[] = {
        { 1, false, false, 0, true },  // signed out, cloud, no pictures
        { 2, false, false, 1, false }, // local pictures hold the instance in local mode
        { 2, true, false, 1, false },
        { 2, true, false, 0, true },
        { 1, true, false, 3, true }, // signed in: cloud pictures do not block
        { 1, false, false, 3, false },
        { 1, true, true, 0, false }, // another account's track: never
        { 2, false, true, 0, false },
    };

    for (const auto& c : cases)
    {
        setState (processor, c.mode, c.logged, c.fromAnotherAccount, c.pictures);
        EXPECT_EQ (processor.canChangeMode(), c.allowed) << c.mode << " logged " << c.logged << " other " << c.fromAnotherAccount << " pictures " << c.pictures;
    }
}

TEST_F (Modes, aRefusedSwitchChangesNothing)
{
    auto& processor = makeProcessor();
    setState (processor, 2, false, false, 1);
    TriggerRecorder recorder (processor);

    onMessageThread ([&]
                     { processor.toggleMode (Mode::cloud); });

    EXPECT_EQ (processor.getCurrentMode(), Mode::local);
    EXPECT_EQ ((int) processor.getTreeProperty ("mode"), 2);
    // An empty recorder means the refused call wrote no trigger at all, not even a reset.
    EXPECT_TRUE (recorder.values.isEmpty());
}

TEST_F (Modes, switchingClearsPicturesAndRecordsTheMode)
{
    auto& processor = makeProcessor();
    setState (processor, 1, false, false, 0);
    onMessageThread ([&]
                     {
                         processor.setTreeProperty ("selectedProjectId", "p");
                         processor.toggleMode (Mode::local); });

    EXPECT_EQ (processor.getCurrentMode(), Mode::local);
    // The mode lands in two places, the saved tree as an int and the app properties as the text
    // "2", and the switch also clears the cloud selection and sets the picture index back to 0.
    EXPECT_EQ ((int) processor.getTreeProperty ("mode"), 2);
    EXPECT_EQ (processor.getAppProperty ("mode"), "2");
    EXPECT_EQ (processor.getTreeProperty ("selectedProjectId").toString(), "");
    EXPECT_EQ ((int) processor.getTreeProperty ("imageIndex"), 0);

    onMessageThread ([&]
                     { processor.toggleMode (Mode::cloud); });
    EXPECT_EQ (processor.getCurrentMode(), Mode::cloud);
    EXPECT_EQ (processor.getAppProperty ("mode"), "1");
}

TEST_F (Modes, syncIntervalFollowsSignInAndMode)
{
    auto& processor = makeProcessor();

    const struct
    {
        bool logged;
        int mode, interval;
    } cases[] = { { false, 2, 300000 }, { false, 1, 300000 }, { true, 1, 30000 }, { true, 2, 120000 } };

    for (const auto& c : cases)
    {
        processor.setStatusField ("logged", c.logged);
        onMessageThread ([&]
                         {
                             setState (processor, c.mode, c.logged, false, 0);
                             processor.toggleMode (static_cast<Mode> (c.mode));
                             EXPECT_EQ (processor.getSyncInterval(), c.interval) << c.logged << " " << c.mode;
                             EXPECT_TRUE (processor.isTimerRunning());
                             // The running timer need not match the interval exactly: anything
                             // within 5000 ms on either side is accepted.
                             EXPECT_GE (processor.getTimerInterval(), c.interval - 5000);
                             EXPECT_LE (processor.getTimerInterval(), c.interval + 5000); });
    }
}

// Sync jobs and restores ask for a new interval from their own threads; the timer belongs to the
// message thread (ThreadSanitizer saw a sync job's start race with the message thread's reads), so
// a worker's request waits until the message thread is free.
TEST_F (Modes, aWorkerAsksForTheTimerAndTheMessageThreadStartsIt)
{
    auto& processor = makeProcessor();
    onMessageThread ([&]
                     {
                         // Starts from signed-out cloud mode with the timer stopped, so a running
                         // timer at the end can only come from the worker's request.
                         setState (processor, 1, false, false, 0);
                         processor.toggleMode (Mode::cloud);
                         processor.stopTimer(); });
    ASSERT_EQ (processor.getSyncInterval(), 300000);
    processor.setStatusField ("logged", true);

    juce::WaitableEvent busy, release;
    // Parks the message thread: busy reports that it has started, and it stays blocked until
    // release is signalled.
    juce::MessageManager::callAsync ([&]
                                     { busy.signal(); release.wait(); });
    busy.wait();
    processor.updateSyncTimer (false); // from this test's thread, a worker
    // The interval still reads 300000 while the message thread is held, and the call has already
    // returned; had it waited for the message thread, release would never be signalled and the
    // test would hang.
    EXPECT_EQ (processor.getSyncInterval(), 300000);
    release.signal();

    drainMessageThread();
    // Once the posted request has run, the signed-in cloud interval of 30000 is in force and the
    // timer runs again.
    onMessageThread ([&]
                     {
                         EXPECT_EQ (processor.getSyncInterval(), 30000);
                         EXPECT_TRUE (processor.isTimerRunning()); });
}

TEST_F (Modes, noJobsWhileTheHostPlays)
{
    auto& processor = makeProcessor();
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);

    // Playing and recording each count as busy; only the row with both off expects jobs.
    for (const auto& [playing, recording, expectJobs] : { std::tuple{ true, false, false }, std::tuple{ false, true, false }, std::tuple{ false, false, true } })
    {
        playHead.playing = playing;
        playHead.recording = recording;
        runOneBlock (processor);
        EXPECT_EQ (processor.isPlayingOrRecording(), ! expectJobs);

        // Hold the pool's one worker so that the queued jobs stay visible.
        juce::WaitableEvent release;
        processor.getSyncPool().addJob ([&]
                                        { release.wait (10000); });
        onMessageThread ([&]
                         { processor.timerCallback(); });
        // Names are read while the holder still occupies the worker, before release lets the queue
        // run.
        auto names = processor.getSyncPool().getNamesOfAllJobs (false);
        release.signal();
        names.removeString ("lambda");

        if (expectJobs)
            EXPECT_TRUE (names.contains ("Internet check sync") && names.contains ("User sync")) << names.joinIntoString (",");
        else
            EXPECT_TRUE (names.isEmpty()) << names.joinIntoString (",");

        // The timer keeps running either way.
        EXPECT_TRUE (processor.isTimerRunning());
        // Waits for the pool to empty so jobs from this row cannot appear among the next row's
        // names.
        waitUntil ([&]
                   { return processor.getSyncPool().getNumJobs() == 0; });
    }

    processor.setPlayHead (nullptr);
    runOneBlock (processor);
    EXPECT_FALSE (processor.isPlayingOrRecording());
}

TEST_F (Modes, switchingToCloudWhileSignedInSyncsProjectsAtOnce)
{
    auto& processor = makeProcessor();
    processor.setStatusField ("logged", true);

    // Hold the pool's one worker so that the queued jobs stay visible.
    juce::WaitableEvent release;
    processor.getSyncPool().addJob ([&]
                                    { release.wait (10000); });
    onMessageThread ([&]
                     { processor.toggleMode (Mode::cloud); });
    const auto names = processor.getSyncPool().getNamesOfAllJobs (false);
    release.signal();

    // The projects sync is queued by the switch itself, not left for the next timer tick.
    EXPECT_TRUE (names.contains ("Projects sync")) << names.joinIntoString (",");
    waitUntil ([&]
               { return processor.getSyncPool().getNumJobs() == 0; });
}
