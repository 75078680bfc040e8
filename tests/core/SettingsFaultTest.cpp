/*
 * Checks that an instance whose settings give it nothing usable falls back to the defaults and
 * keeps working with them. The settings can fail as a damaged file, a folder in the file's place,
 * a file in the settings folder's place, an unreadable file, or a file spoilt while the instance
 * runs. Each test sets up the fault before `makeProcessor` and compares the values the instance
 * reads with `expectedDefaults`. It also inserts a wide picture to see which resize limit is in
 * force. Settings edits run on the message thread, and each test that inserts a picture deletes
 * the default save folder after `destroy`, since default `localSave` writes there.
 */
#include "local/LocalPictureFiles.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
    // What an instance must fall back to whenever the settings file gives it nothing.
    std::map<juce::String, juce::String> expectedDefaults()
    {
        // The save folder is worked out from the user's documents directory on every call, so the
        // expected value follows the machine the tests run on; every other default is compared as
        // text.
        return {
            { "resize", "1" },
            { "resizeMaxDimensionLocal", "2268" },
            { "resizeMaxDimensionCloud", "1134" },
            { "localSave", "1" },
            { "localSaveFolder", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Rigshot").getFullPathName() },
            { "invertVerticalZoomScroll", "0" },
            { "invertHorizontalZoomScroll", "0" },
            { "editorZoom", "1" },
        };
    }

    // Joins each part's bytes without its terminator; `strlen` stops at the first zero, so a part
    // cannot carry a zero byte. For example, `{ "PROP", "\xff\xff\xff\x7f" }` gives 8 bytes.
    juce::MemoryBlock bytesOf (std::initializer_list<const char*> parts)
    {
        juce::MemoryBlock block;

        for (const auto* part : parts)
            block.append (part, std::strlen (part));

        return block;
    }

    // A settings file a user could have: a real token and settings that differ from the defaults.
    const char* const fullSettingsXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                        "  <VALUE name=\"resize\" val=\"0\"/>\n"
                                        "  <VALUE name=\"resizeMaxDimensionLocal\" val=\"100\"/>\n"
                                        "  <VALUE name=\"userToken\" val=\"good-token\"/>\n"
                                        "</PROPERTIES>\n";

    class SettingsFaults : public ProcessorFixture
    {
    protected:
        // Every test here writes its faulty settings at this path inside the fixture's settings
        // folder.
        juce::File settingsFile() const { return settingsFolder().getChildFile ("Rigshot.ini"); }

        // Reads only the keys of `expectedDefaults`, with "<absent>" as fallback, so a key the
        // instance never set shows up as that marker when the maps are compared.
        static std::map<juce::String, juce::String> defaultedValues (RigshotAudioProcessor& processor)
        {
            std::map<juce::String, juce::String> values;

            for (const auto& [key, value] : expectedDefaults())
                values[key] = processor.getAppProperty (key, "<absent>");

            return values;
        }

        // A wide picture, so that the display copy shows which resize limit was in force.
        static juce::Image insertWidePicture (RigshotAudioProcessor& processor, const juce::String& id)
        {
            // The 2400-pixel width is above both limits, so the display copy's width is the limit
            // itself: 2268 under the default local limit, 100 once it is set to 100. An absent id
            // gives a null image, whose width fails the comparison.
            EXPECT_TRUE (processor.insertLocalPicture (id, toDataUrl (encodeJpeg (makePatternImage (2400, 16))), nullptr));
            const auto& images = heldPictures (processor).displayImages;
            const auto found = images.find (id);
            return found != images.end() ? found->second : juce::Image();
        }
    };
} // namespace

TEST_F (SettingsFaults, unusableFilesFallBackToTheDefaults)
{
    juce::MemoryBlock noise;

    // The fixed seed makes the 4096 bytes of noise the same on every run.
    for (juce::Random random (5); noise.getSize() < 4096;)
    {
        const auto byte = (char) random.nextInt (256);
        noise.append (&byte, 1);
    }

    const juce::String full (fullSettingsXml);

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        bool becomesAFile; // construction replaces it by a readable settings file
    };

    // "XML cut short" ends four characters into "good-tok", inside an open attribute value.
    // "compressed header over garbage" puts 512 bytes of noise after the four-byte tag.
    const Case cases[] = {
        { "random bytes", [&] (const juce::File& f)
          { f.replaceWithData (noise.getData(), noise.getSize()); },
          true },
        { "XML cut short", [&] (const juce::File& f)
          { f.replaceWithText (full.substring (0, full.indexOf ("good-tok") + 4)); },
          true },
        { "empty", [] (const juce::File& f)
          { f.replaceWithText (""); },
          true },
        { "another document", [] (const juce::File& f)
          { f.replaceWithText ("<settings><VALUE name=\"resize\" val=\"0\"/></settings>"); },
          true },
        { "binary header announcing 2^31 values", [] (const juce::File& f)
          {
              const auto block = bytesOf ({ "PROP", "\xff\xff\xff\x7f" });
              f.replaceWithData (block.getData(), block.getSize()); },
          true },
        { "compressed header over garbage", [&] (const juce::File& f)
          {
              auto block = bytesOf ({ "CPRP" });
              block.append (noise.getData(), 512);
              f.replaceWithData (block.getData(), block.getSize()); },
          true },
        { "a folder in its place", [] (const juce::File& f)
          {
              // The child file keeps the folder non-empty; afterwards the case expects a directory
              // still to stand at the path.
              f.createDirectory();
              f.getChildFile ("inside").replaceWithText ("x"); },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a freshly made, empty settings folder, so no file from the case
        // before is read.
        settingsFolder().deleteRecursively();
        settingsFolder().createDirectory();
        c.make (settingsFile());

        auto& processor = makeProcessor();
        EXPECT_EQ (defaultedValues (processor), expectedDefaults());
        EXPECT_EQ (processor.getAppProperty ("userToken"), "");
        EXPECT_EQ (processor.getAppProperty ("platform"), "unknown");
        EXPECT_FALSE (processor.getStatusFlag ("logged"));
        EXPECT_EQ (processor.getSyncPool().getNumJobs(), 0) << "no user sync without a token";

        // The instance works with what it fell back to: default limit, default save root.
        EXPECT_EQ (insertWidePicture (processor, "p1").getWidth(), 2268);
        // With default `localSave` the picture is written once under the instance's folder, and
        // that folder lies inside the default save root.
        EXPECT_EQ (LocalPictureFiles::findFiles (juce::File (processor.getLocalFolderForInstance (false)), "p1").size(), 1);
        EXPECT_TRUE (juce::File (processor.getLocalFolderForInstance (false)).isAChildOf (juce::File (expectedDefaults()["localSaveFolder"])));

        if (c.becomesAFile)
        {
            // For every case but the folder, construction leaves a file with a PROPERTIES root
            // that holds the default local limit. The file's text is printed if it does not parse.
            const auto xml = juce::parseXMLIfTagMatches (settingsFile(), "PROPERTIES");
            ASSERT_NE (xml, nullptr) << settingsFile().loadFileAsString();
            EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"resizeMaxDimensionLocal\" val=\"2268\""));
        }
        else
        {
            EXPECT_TRUE (settingsFile().isDirectory());
        }

        destroy (processor);
        // Pictures went to the default save root under the user's documents, so it is removed
        // before the next case.
        juce::File (expectedDefaults()["localSaveFolder"]).deleteRecursively();
    }
}

TEST_F (SettingsFaults, aFileWhereTheSettingsFolderShouldBe)
{
    // With a file at the folder's path, no settings file can be created there.
    settingsFolder().replaceWithText ("not a folder");

    auto& processor = makeProcessor();
    EXPECT_EQ (defaultedValues (processor), expectedDefaults());
    EXPECT_EQ (insertWidePicture (processor, "p1").getWidth(), 2268);

    // Changes live on in memory although they cannot be written.
    onMessageThread ([&]
                     {
                         processor.editAppProperty ("resize", "0");
                         processor.saveAppPropertiesIfNeeded(); });
    EXPECT_EQ (processor.getAppProperty ("resize"), "0");
    // Saving did not replace the file with a folder, yet the edited value is still read from
    // memory.
    EXPECT_TRUE (settingsFolder().existsAsFile());
    destroy (processor);
    juce::File (expectedDefaults()["localSaveFolder"]).deleteRecursively();
}

TEST_F (SettingsFaults, anUnreadableFileCountsAsMissing)
{
    // The unit-unprivileged run makes the case as another user and must never skip it.
    if (::geteuid() == 0)
    {
        if (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_UNPRIVILEGED_RUN", {}) == "1")
            FAIL() << "meant to run as an unprivileged user, but runs as root";

        GTEST_SKIP() << "root reads a file of mode 000, so the case cannot be made here";
    }

    settingsFolder().createDirectory();
    settingsFile().replaceWithText (fullSettingsXml);
    // Mode 000 makes the file unreadable to a non-root user; the assert stops the test if the mode
    // could not be set.
    ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0), 0);

    auto& processor = makeProcessor();
    EXPECT_EQ (defaultedValues (processor), expectedDefaults());
    EXPECT_EQ (processor.getAppProperty ("userToken"), "");
    destroy (processor);
}

TEST_F (SettingsFaults, aFileSpoiltWhileRunningLeavesTheReadersOnTheirDefaults)
{
    auto& processor = makeProcessor();
    onMessageThread ([&]
                     {
                         processor.editAppProperty ("resizeMaxDimensionLocal", "100");
                         processor.saveAppPropertiesIfNeeded(); });
    // Let the save's own change report pass, so that the next one is the spoilt file.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // Runs the message thread's pending work, so the edited limit is in force before the first
    // insert.
    drainMessageThread();
    ASSERT_EQ (insertWidePicture (processor, "before").getWidth(), 100);

    // Another program (or a crash half-way through someone's write) leaves garbage behind.
    settingsFile().replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"resi");
    // The instance rereads the file when it changes; the cut-off XML gives it no value, so the
    // property reads empty.
    ASSERT_TRUE (waitUntil ([&]
                            { return processor.getAppProperty ("resizeMaxDimensionLocal").isEmpty(); }));
    // Lets the work queued after the reload finish before the next picture is inserted.
    drainMessageThread();

    // With no stored limit, the default of 2268 applies again, and the picture is still saved
    // under the default root.
    EXPECT_EQ (insertWidePicture (processor, "after").getWidth(), 2268);
    EXPECT_EQ (LocalPictureFiles::findFiles (juce::File (processor.getLocalFolderForInstance (false)), "after").size(), 1);
    EXPECT_EQ (processor.getAppProperty ("localSaveFolder"), expectedDefaults()["localSaveFolder"]);
    destroy (processor);
    juce::File (expectedDefaults()["localSaveFolder"]).deleteRecursively();
}
