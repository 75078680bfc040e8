#include "local/LocalPictureFiles.h"
#include "support/ProcessorFixture.h"

using namespace testing_support;

namespace
{
    class LocalFolder : public ProcessorFixture
    {
    };

    juce::AudioProcessor::TrackProperties trackNamed (std::optional<juce::String> name)
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = std::move (name);
        return properties;
    }
} // namespace

TEST_F (LocalFolder, titleComesFromTheHostOnce)
{
    auto& processor = makeProcessor();
    processor.updateTrackProperties (trackNamed ("Bass"));
    EXPECT_EQ (processor.getTreeProperty ("localTrackTitle").toString(), "Bass");
    processor.updateTrackProperties (trackNamed ("Drums"));
    EXPECT_EQ (processor.getTreeProperty ("localTrackTitle").toString(), "Bass");

    for (const auto& name : { std::optional<juce::String>{}, std::optional<juce::String> ("") })
    {
        auto& fresh = makeProcessor();
        fresh.updateTrackProperties (trackNamed (name));
        EXPECT_EQ (fresh.getTreeProperty ("localTrackTitle").toString(), "Track");
    }
}

TEST_F (LocalFolder, folderNameIsMadeOnceFromDateTitleAndRandomPart)
{
    auto& processor = makeProcessor();
    processor.updateTrackProperties (trackNamed ("Bass"));
    const auto root = processor.getAppProperty ("localSaveFolder");

    // Asking without storing leaves no name behind.
    EXPECT_EQ (processor.getLocalFolderForInstance (false), root + "/");
    EXPECT_FALSE (processor.treeHasProperty ("localFolderName"));

    const auto folder = processor.getLocalFolderForInstance (true);
    const auto name = processor.getTreeProperty ("localFolderName").toString();
    EXPECT_EQ (folder, root + "/" + name);

    const auto today = juce::Time::getCurrentTime();
    const auto prefix = juce::String (today.getYear()) + "-" + juce::String::formatted ("%02d-%02d", today.getMonth() + 1, today.getDayOfMonth()) + "_Bass_";
    ASSERT_TRUE (name.startsWith (prefix)) << name;
    const auto randomPart = name.fromFirstOccurrenceOf (prefix, false, false);
    EXPECT_GE (randomPart.length(), 1);
    EXPECT_LE (randomPart.length(), 13);
    EXPECT_TRUE (randomPart.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyz"));

    // A new title does not rename the folder; an empty save root is set back to the default.
    onMessageThread ([&]
                     { processor.updateLocalTrackTitle ("Keys"); });
    processor.setAppProperty ("localSaveFolder", "");
    EXPECT_EQ (processor.getLocalFolderForInstance (true).fromLastOccurrenceOf ("/", false, false), name);
    EXPECT_EQ (processor.getAppProperty ("localSaveFolder"),
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Rigshot").getFullPathName());
}

TEST_F (LocalFolder, namesFromTitlesAndSavedProjectsStayInsideTheSaveRoot)
{
    auto& processor = makeProcessor();
    onMessageThread ([&]
                     { processor.updateLocalTrackTitle ("../../etc/x"); });
    const juce::File root (processor.getAppProperty ("localSaveFolder"));

    const juce::File folder (processor.getLocalFolderForInstance (true));
    EXPECT_EQ (folder.getParentDirectory(), root);
    // The title shown stays as typed.
    EXPECT_EQ (processor.getTreeProperty ("localTrackTitle").toString(), "../../etc/x");

    for (const auto* stored : { "..", "../outside", "a/b" })
    {
        processor.setTreeProperty ("localFolderName", stored);
        EXPECT_EQ (juce::File (processor.getLocalFolderForInstance (true)).getParentDirectory(), root) << stored;
    }
}

TEST (LocalPictureFiles, idsThatCouldEscapeOrMatchOthersAreRefused)
{
    for (const auto* bad : { "", "a/b", "..", "x..y", "a\\b", "*", "p?", "[p]", "line\nbreak", "tab\tid" })
        EXPECT_FALSE (LocalPictureFiles::isAcceptableId (juce::String::fromUTF8 (bad))) << bad;

    for (const auto* good : { "p1", "6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61", "IMG_0001.HEIC", "photo one" })
        EXPECT_TRUE (LocalPictureFiles::isAcceptableId (good)) << good;

    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart ("a/b\\c"), "a_b_c");
    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart (".."), "_");
    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart ("."), "_");
    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart ("My Song"), "My Song");
}

TEST (LocalPictureFiles, filesAreMatchedByTheirExactIdSuffix)
{
    const auto folder = juce::File::createTempFile ("files");
    folder.createDirectory();

    for (const auto* name : { "2024-03-05_10-00-00_Track_p1.jpeg", "2024-03-05_10-00-01_Track_p1.png", "2024-03-05_10-00-00_Track_p10.jpeg", "2024-03-05_10-00-00_Track_xp1.jpeg", "2024-03-05_10-00-00_p1_Track_q.jpeg" })
        folder.getChildFile (name).replaceWithText ("x");

    folder.getChildFile ("sub_p1.jpeg").createDirectory();

    juce::StringArray names;

    for (const auto& file : LocalPictureFiles::findFiles (folder, "p1"))
        names.add (file.getFileName());

    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "2024-03-05_10-00-00_Track_p1.jpeg,2024-03-05_10-00-01_Track_p1.png");
    folder.deleteRecursively();
}
