/*
 * Checks what a freshly built processor does on its own: the settings it writes on construction,
 * the mode and status it starts with, and the common request headers. It also covers the one-time
 * start in prepareToPlay, how trigger values reach listeners from any thread, the toast queue, the
 * static reset helpers, the accepted bus layouts and the untouched audio path. Settings are read
 * and written through a separate PropertiesFile opened on the same file, so the tests see what is
 * on disk rather than what the processor holds in memory.
 */
#include "cloud/RestRequest.h"
#include "support/ProcessorFixture.h"

#include <sys/stat.h>

using namespace testing_support;

namespace
{
    class ProcessorCore : public ProcessorFixture
    {
    };

    // Stores XML and uses a negative save delay, so nothing reaches the disk until saveIfNeeded is
    // called explicitly.
    juce::PropertiesFile openSettings (const juce::File& file)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        return juce::PropertiesFile (file, options);
    }
} // namespace

TEST_F (ProcessorCore, writesDefaultsAndKeepsUserChoices)
{
    const auto settingsFile = settingsFolder().getChildFile ("Rigshot.ini");
    // Starts from an empty folder so the only settings present are the three written below.
    settingsFolder().deleteRecursively();
    settingsFolder().createDirectory();
    {
        // Scoped so this writer has saved and gone before the processor opens the same file.
        auto settings = openSettings (settingsFile);
        settings.setValue ("resize", "0");
        settings.setValue ("baseUrl", "https://elsewhere.example");
        settings.setValue ("versionNumber", "3");
        settings.saveIfNeeded();
    }

    auto& processor = makeProcessor();
    EXPECT_EQ (processor.getSettingsFile(), settingsFile);

    // Rewritten on every construction.
    EXPECT_EQ (processor.getAppProperty ("platform"), "unknown");
    // The stored 3 is replaced by the build's own version number, and the other baseUrl by the
    // built-in one.
    EXPECT_EQ (processor.getAppProperty ("versionNumber"), "10");
    EXPECT_EQ (processor.getAppProperty ("versionText"), "v" RIGSHOT_VERSION);
    EXPECT_NE (processor.getAppProperty ("baseUrl"), "https://elsewhere.example");
    EXPECT_TRUE (processor.getAppProperty ("wsUrl").endsWith ("/socket"));

    // Written only when absent.
    EXPECT_EQ (processor.getAppProperty ("resize"), "0");
    EXPECT_EQ (processor.getAppProperty ("resizeMaxDimensionLocal"), "2268");
    EXPECT_EQ (processor.getAppProperty ("resizeMaxDimensionCloud"), "1134");
    EXPECT_EQ (processor.getAppProperty ("localSave"), "1");
    EXPECT_EQ (processor.getAppProperty ("invertVerticalZoomScroll"), "0");
    EXPECT_EQ (processor.getAppProperty ("invertHorizontalZoomScroll"), "0");
    EXPECT_EQ (processor.getAppProperty ("localSaveFolder"),
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Rigshot").getFullPathName());

    // Saved at once, and only the owner may read what holds the token.
    EXPECT_EQ (openSettings (settingsFile).getValue ("platform"), "unknown");
    struct stat folderStat
    {
    };
    ASSERT_EQ (::stat (settingsFolder().getFullPathName().toRawUTF8(), &folderStat), 0);
    // Only the permission bits are compared: 0700 gives the owner read, write and search, and
    // gives nobody else anything.
    EXPECT_EQ (folderStat.st_mode & 0777, 0700u);
}

TEST_F (ProcessorCore, startsInLocalModeWithTheDefaultStatus)
{
    auto& processor = makeProcessor();
    EXPECT_EQ ((int) processor.getTreeProperty ("mode"), 2);
    EXPECT_EQ (processor.getCurrentMode(), Mode::local);
    // The instance id stays 0 until prepareToPlay assigns one.
    EXPECT_EQ (processor.getInstanceId(), 0);

    const auto status = processor.getStatus();
    // The whole status is one object under the key status, and that object holds eleven fields.
    EXPECT_EQ (status.size(), 1u);
    EXPECT_EQ (status["status"]["internet"], true);
    EXPECT_EQ (status["status"]["logged"], false);
    EXPECT_TRUE (status["status"]["userAccountId"].is_null());
    EXPECT_EQ (status["status"]["localLanConnected"], false);
    EXPECT_EQ (status["status"].size(), 11u);

    // No token stored: the common request still carries an empty Authorization header.
    const auto request = processor.makeRequest();
    EXPECT_EQ (request.getHeaders()["Content-Type"], "application/json");
    EXPECT_TRUE (request.getHeaders().containsKey ("Authorization"));
    EXPECT_EQ (request.getHeaders()["Authorization"], "");
}

TEST_F (ProcessorCore, prepareToPlayStartsOnce)
{
    auto& processor = makeProcessor();
    TriggerRecorder recorder (processor);

    processor.prepareToPlay (48000.0, 512);
    const auto id = processor.getInstanceId();
    // The second call, with another rate and block size, must not start the instance again; the id
    // from the first call survives.
    processor.prepareToPlay (44100.0, 256);
    drainMessageThread();

    // Ids fall between 10000 and 49999 and are mirrored into the tree's uniqueId.
    EXPECT_GE (id, 10000);
    EXPECT_LT (id, 50000);
    EXPECT_EQ (processor.getInstanceId(), id);
    EXPECT_EQ ((int) processor.getTreeProperty ("uniqueId"), id);

    // The receiver, started on a worker, reports its connection details on its own time.
    auto triggers = recorder.withoutResets();
    // removeString drops every connection entry, so the count does not depend on whether, or how
    // often, the receiver reported before the drain.
    triggers.removeString ("connection");
    ASSERT_EQ (triggers.size(), 3);
    EXPECT_TRUE (triggers[0].containsOnly ("-0123456789"));
    EXPECT_EQ (triggers[1], "toasts");
    EXPECT_EQ (triggers[2], "pictures");
}

TEST_F (ProcessorCore, triggersAreWrittenTwiceAndMovedToTheMessageThread)
{
    auto& processor = makeProcessor();
    TriggerRecorder recorder (processor);

    // On the message thread the listeners have run when the call returns.
    onMessageThread ([&]
                     {
                         processor.triggerChange (Trigger::pictures);
                         processor.triggerChange (Trigger::pictures);
                         // Each call writes null and then its value, so two identical calls give
                         // four writes, and the second pictures still differs from the value
                         // before it; a tree property set to the value it already holds does not
                         // notify listeners.
                         EXPECT_EQ (recorder.values.joinIntoString (","), juce::StringArray ({ "null", "pictures", "null", "pictures" }).joinIntoString (",")); });

    // From a worker thread nothing is written until the message loop runs the posted call.
    recorder.values.clear();
    std::thread worker ([&]
                        {
                            processor.triggerChange();
                            processor.triggerChange (Trigger::toasts); });
    // Joined before draining, so the checks below show that the worker posted its writes rather
    // than making them itself.
    worker.join();
    drainMessageThread();

    ASSERT_EQ (recorder.values.size(), 4);
    EXPECT_EQ (recorder.values[0], "null");
    // A call without a trigger writes a value made only of digits and minus signs.
    EXPECT_TRUE (recorder.values[1].containsOnly ("-0123456789"));
    EXPECT_EQ (recorder.values[2], "null");
    EXPECT_EQ (recorder.values[3], "toasts");
}

TEST_F (ProcessorCore, toastsQueueInOrderUntilTaken)
{
    auto& processor = makeProcessor();

    // Toasts pushed from another thread and then from this one come out in push order, and taking
    // them empties the queue.
    std::thread worker ([&]
                        {
                            processor.pushToast ({ { "type", "success" }, { "message", "first" } });
                            processor.pushToast ({ { "type", "error" }, { "message", "second" } }); });
    worker.join();
    processor.pushToast ({ { "type", "success" }, { "message", "third" } });

    const auto taken = processor.takeToasts();
    ASSERT_EQ (taken.size(), 3u);
    EXPECT_EQ (taken[0]["message"], "first");
    EXPECT_EQ (taken[1]["type"], "error");
    EXPECT_EQ (taken[2]["message"], "third");
    EXPECT_TRUE (processor.takeToasts().empty());
}

TEST_F (ProcessorCore, resetOperationsWorkOnACopy)
{
    auto& processor = makeProcessor();
    const juce::StringArray selection{ "selectedUserAccountId", "selectedProjectId", "selectedProjectTitle", "selectedVersionId", "selectedVersionTitle", "selectedTrackId", "selectedTrackTitle" };

    onMessageThread ([&]
                     {
                         for (const auto& name : selection)
                             processor.setTreeProperty (name, "x");

                         processor.setTreeProperty ("userEmail", "a@b.c");
                         processor.setTreeProperty ("pictures", "old");
                         processor.setTreeProperty ("positions", "old"); });

    // The helpers are static and act on whatever tree they are given; the processor's tree still
    // reads x and old afterwards, so copyTree returns an independent copy.
    auto copy = processor.copyTree();
    RigshotAudioProcessor::resetCloudPicturesParameters (copy);
    RigshotAudioProcessor::resetUserParameters (copy);
    RigshotAudioProcessor::resetPicturesParameters (copy);

    for (const auto& name : selection)
    {
        EXPECT_EQ (copy.getProperty (name).toString(), "") << name;
        EXPECT_EQ (processor.getTreeProperty (name).toString(), "x") << name;
    }

    EXPECT_EQ (copy.getProperty ("userEmail").toString(), "");
    EXPECT_EQ (copy.getProperty ("userId").toString(), "");
    // resetPicturesParameters removes pictures and positions and sets imageIndex to 0.
    EXPECT_EQ ((int) copy.getProperty ("imageIndex"), 0);
    EXPECT_FALSE (copy.hasProperty ("pictures"));
    EXPECT_FALSE (copy.hasProperty ("positions"));
    EXPECT_EQ (processor.getTreeProperty ("pictures").toString(), "old");

    // Without the removed properties only the index is written.
    juce::ValueTree bare ("savedParams");
    RigshotAudioProcessor::resetPicturesParameters (bare);
    // On a tree without those properties it writes only imageIndex, so exactly one property
    // results.
    EXPECT_EQ (bare.getNumProperties(), 1);
}

TEST_F (ProcessorCore, acceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto& processor = makeProcessor();
    using Set = juce::AudioChannelSet;

    const struct
    {
        Set input, output;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    // Only equal input and output layouts of mono or stereo pass; a mismatch or any wider set,
    // such as 5.1 or quad, is refused.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST_F (ProcessorCore, passesAudioThroughSampleForSample)
{
    auto& processor = makeProcessor();
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    // A fixed seed gives the same noise, between -1 and 1, on every run.
    juce::Random random (42);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    // The block is compared exactly with the copy taken before, and the single MIDI event stays in
    // the buffer even though the processor reports that it takes no MIDI.
    processor.processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i));

    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (processor.getName(), "Rigshot");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
}

TEST_F (ProcessorCore, editAppPropertyStoresTextAndNotifies)
{
    auto& processor = makeProcessor();
    TriggerRecorder recorder (processor);

    onMessageThread ([&]
                     { processor.editAppProperty ("resize", "0"); });

    EXPECT_EQ (processor.getAppProperty ("resize"), "0");
    // A single edit produces exactly one trigger besides the resets.
    EXPECT_EQ (recorder.withoutResets().size(), 1);
}
