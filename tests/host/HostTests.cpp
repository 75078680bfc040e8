#include "ChildEndings.h"
#include "HostedPlugin.h"
#include "PageScript.h"

#include "support/FakeCloud.h"

#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace host_testing;

TEST_F (HostedPlugin, describesItselfAsTheRigshotEffect)
{
    const auto& description = host.getDescription();
    EXPECT_EQ (description.name, "Rigshot");
    EXPECT_EQ (description.manufacturerName, "Moonlathe");
    EXPECT_EQ (description.version, RIGSHOT_VERSION);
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
                         return true; });
    closeEditor();

    const auto reopened = openEditor();
    EXPECT_EQ (reopened.getWidth(), 1000);
    EXPECT_EQ (reopened.getHeight(), 700);

    // The size travels with the saved state into a new instance.
    const auto state = host.saveState();
    reload();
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
                                              && lines.joinIntoString ("\n").contains ("event statusUpdate ") && lines.joinIntoString ("\n").contains ("event parametersUpdate "); },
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

TEST_F (HostedPlugin, editorOpenedFiveTimesLeavesNoLitter)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto entries = [] (const juce::File& folder, const juce::String& pattern)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    };

    const auto helpersBefore = entries (temp, "*_juce_linux_subprocess");

    for (int round = 0; round < 5; ++round)
    {
        traceFile().deleteFile();
        openEditor();
        // Wait for the page, so that WebKit has started and written whatever it writes.
        ASSERT_TRUE (pageAnswered()) << round;
        closeEditor();
    }

    // WebKit keeps its data and cache in one folder of ours each, the same on every open.
    for (const auto* folder : { ".cache", ".local/share" })
    {
        const auto names = entries (home.getChildFile (folder), "*");
        EXPECT_FALSE (names.joinIntoString (",").contains ("juce_linux_subprocess")) << folder << ": " << names.joinIntoString (", ");
        EXPECT_TRUE (names.contains ("Rigshot-webview")) << folder << ": " << names.joinIntoString (", ");
    }

    // The helper written to the temporary folder for each open is gone once the editor closed.
    EXPECT_TRUE (waitUntil ([&]
                            { return entries (temp, "*_juce_linux_subprocess") == helpersBefore; },
                            std::chrono::seconds (10)))
        << entries (temp, "*_juce_linux_subprocess").joinIntoString (", ");
}

// Each close ends the web view's helper process; it must exit normally, not crash on the way out
// (a crash is a core dump and a crash dialog on a desktop with a crash reporter), also when it
// is closed while pictures arrive and the page is busy with them.
TEST_F (HostedPlugin, everyHelperExitsNormallyWhenTheEditorCloses)
{
    ASSERT_TRUE (childEndingsAreRecorded()) << "the program's waitpid is not the one the plug-in calls: the endings would pass by unseen";
    const auto port = ownReceiverPort();
    ASSERT_NE (port, 0);
    const auto jpeg = testing_support::encodeJpeg (testing_support::makePatternImage (320, 240));
    const auto describe = [] (const std::vector<Child>& list)
    {
        juce::StringArray names;

        for (const auto& child : list)
            names.add (child.name + " " + juce::String (child.pid) + " " + juce::String::charToString (child.state));

        return names.joinIntoString (", ");
    };

    for (int round = 0; round < 10; ++round)
    {
        const auto before = children();
        traceFile().deleteFile();
        openEditor();
        ASSERT_TRUE (pageAnswered()) << round;

        // The page answered, so this round's helper runs: the framework waits for it only when
        // the editor closes. It is the child started since the round began from the helper
        // program the framework writes for each editor.
        std::vector<Child> started;

        for (const auto& child : children())
            if (child.executable.contains ("_juce_linux_subprocess")
                && std::none_of (before.begin(), before.end(), [&] (const Child& old)
                                 { return old.pid == child.pid; }))
                started.push_back (child);

        ASSERT_EQ (started.size(), 1u) << "round " << round << " started " << started.size() << " helpers; children now: " << describe (children());
        const auto helper = started.front();

        if (round % 2 == 1)
        {
            EXPECT_EQ (postPicture (port, "closing-" + juce::String (round), jpeg, {}), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
        }

        closeEditor();

        // The close returns once the framework's wait has taken the helper, so its ending is
        // recorded now, or the helper did not end in the way the framework waits for.
        const auto ending = childEnding (helper.pid);

        if (! ending)
        {
            const auto now = children();
            const auto still = std::find_if (now.begin(), now.end(), [&] (const Child& child)
                                             { return child.pid == helper.pid; });
            ADD_FAILURE() << "round " << round << ": helper " << helper.pid << " "
                          << (still == now.end()    ? juce::String ("is gone, taken by a wait that is not the framework's")
                              : still->state == 'Z' ? juce::String ("ended, and nothing waited for it")
                                                    : "never ended (state " + juce::String::charToString (still->state) + ")")
                          << "; children now: " << describe (now);
            continue;
        }

        EXPECT_FALSE (ending->bySignal) << "round " << round << ": helper " << ending->describe();
        EXPECT_EQ (ending->code, 0) << "round " << round << ": helper " << ending->describe();
    }
}

// On a machine without WebKitGTK (its ctest entry hides it in a mount namespace) the editor says
// what to install instead of staying blank, and the plug-in goes on receiving and keeping pictures.
TEST_F (HostedPlugin, withoutWebKitTheEditorSaysWhatToInstallAndPicturesStillArrive)
{
    if (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_TEST_WITHOUT_WEBKIT", {}) != "1")
        GTEST_SKIP() << "runs as host-without-webkit, where WebKitGTK is hidden";

    const auto port = ownReceiverPort();
    ASSERT_NE (port, 0);
    traceFile().deleteFile();
    openEditor();
    EXPECT_TRUE (waitUntil ([]
                            { return traceLines().contains ("notice webViewUnavailable"); },
                            std::chrono::seconds (10)))
        << traceLines().joinIntoString (", ");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    screenshot ("host-without-webkit.png");

    const auto jpeg = testing_support::encodeJpeg (testing_support::makePatternImage (320, 240));
    EXPECT_EQ (postPicture (port, "without-webkit", jpeg, {}), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    EXPECT_EQ (saveRoot().findChildFiles (juce::File::findFiles, true, "*_without-webkit.jpeg").size(), 1);
}

//==============================================================================
// The whole system in a host: a phone posts a photo, the page shows it, the project is saved
// and reopened.
namespace
{
    // An upright picture that says which way is up, stored turned a quarter to the left with
    // EXIF orientation 6, as a phone held sideways stores it.
    juce::MemoryBlock sidewaysPhoneJpeg()
    {
        juce::Image upright (juce::Image::RGB, 600, 800, true);
        {
            juce::Graphics g (upright);
            g.fillAll (juce::Colour (0xff20304a));
            g.setColour (juce::Colours::orange);
            juce::Path arrow;
            arrow.addArrow ({ 300.0f, 700.0f, 300.0f, 120.0f }, 60.0f, 200.0f, 160.0f);
            g.fillPath (arrow);
            g.setColour (juce::Colours::white);
            g.setFont (juce::FontOptions (120.0f, juce::Font::bold));
            g.drawText ("UP", 0, 20, 600, 140, juce::Justification::centred);
        }

        // Orientation 8 is the inverse of 6: the stored pixels are what a sideways camera writes.
        juce::Image stored (juce::Image::RGB, 800, 600, false);

        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                stored.setPixelAt (x, y, upright.getPixelAt (600 - 1 - y, x));

        return testing_support::withExifOrientation (testing_support::encodeJpeg (stored), 6);
    }

} // namespace

TEST_F (HostedPlugin, phonePictureReachesThePageAndSurvivesReopening)
{
    // The page reports the size of the picture it shows, so the test sees that it is upright.
    auto& cloud = testing_support::FakeCloud::get();
    cloud.reset();
    ScopedPageScript pageScript (R"js(
run(async () => {
  await until('picture', () => loads(shownPictureUrl('local-pictures')), 60000)
  const image = new Image()
  await new Promise((resolve) => { image.onload = resolve; image.src = shownPictureUrl('local-pictures') })
  await report('shown-' + image.naturalWidth + 'x' + image.naturalHeight)
})
)js",
                                 cloud);

    // Parked instances listen too: this test's instance is the one loaded in their place.
    const auto port = reloadAndFindNewReceiver();
    ASSERT_NE (port, 0);
    traceFile().deleteFile();
    openEditor();
    ASSERT_TRUE (pageAnswered());

    const auto photo = sidewaysPhoneJpeg();
    const auto id = "phone-" + juce::String (port);
    EXPECT_EQ (postPicture (port, id, photo, "Sideways"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    // As long as the page is given to show it below: under sanitizers on a loaded machine the
    // editor's message thread can be that far behind, while a lost update never comes.
    ASSERT_TRUE (waitUntil ([]
                            { return lastTracedSize ("event localPicturesUpdate") > 50; },
                            std::chrono::seconds (30)))
        << traceLines().joinIntoString (", ");

    // The received bytes are in the instance folder, unchanged.
    const auto files = saveRoot().findChildFiles (juce::File::findFiles, true, "*_" + id + ".jpeg");
    ASSERT_EQ (files.size(), 1);
    juce::MemoryBlock stored;
    ASSERT_TRUE (files[0].loadFileAsData (stored));
    EXPECT_EQ (stored, photo);

    // The page hears of it.
    EXPECT_TRUE (waitUntil ([]
                            { return lastTracedSize ("event localPicturesUpdate") > 50 && lastTracedSize ("event cachedPicturesUpdate") > 2 && lastTracedSize ("event displayToast") > 0; },
                            std::chrono::seconds (30)))
        << traceLines().joinIntoString (", ");

    // Shown upright in the page: taller than wide, as the phone held it.
    ASSERT_TRUE (pageReached (cloud, "shown-", std::chrono::seconds (30))) << pageSteps (cloud).joinIntoString (", ");
    const auto shown = pageSteps (cloud)[pageSteps (cloud).size() - 1].fromFirstOccurrenceOf ("shown-", false, false);
    EXPECT_GT (shown.fromFirstOccurrenceOf ("x", false, false).getIntValue(), shown.upToFirstOccurrenceOf ("x", false, false).getIntValue()) << shown;
    pageScript.stop();

    std::this_thread::sleep_for (std::chrono::seconds (2));
    screenshot ("host-local-picture.png");

    // Saved with the project and reopened in a new instance, in a user's order: the project
    // opens, then the window. Shown at once, and the full-resolution copy, rebuilt from the file,
    // reaches the page.
    const auto state = host.saveState();
    reload();
    host.restoreState (state);

    traceFile().deleteFile();
    openEditor();
    EXPECT_GT (lastTracedSize ("init cachedPictures"), 2);
    EXPECT_GT (lastTracedSize ("init localPictures"), 50);
    ASSERT_TRUE (pageAnswered());
    EXPECT_TRUE (waitUntil ([]
                            { return lastTracedSize ("event cachedPicturesHDUpdate") > 2; },
                            std::chrono::seconds (10)))
        << "reopened, then the window: " << traceLines().joinIntoString (", ");

    std::this_thread::sleep_for (std::chrono::seconds (2));
    screenshot ("host-reopened.png");

    // The host restores the same state again while the window is open (an undo, a preset): the
    // page is sent the full-resolution copy again.
    traceFile().deleteFile();
    host.restoreState (state);
    EXPECT_TRUE (waitUntil ([]
                            { return lastTracedSize ("event cachedPicturesHDUpdate") > 2; },
                            std::chrono::seconds (10)))
        << "restored again with the window open: " << traceLines().joinIntoString (", ");
}
