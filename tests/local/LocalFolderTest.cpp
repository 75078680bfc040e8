/*
 * Checks how a processor picks the folder its local pictures are saved to. The track title comes
 * from the first name the host gives. The folder name is built once from the date, that title and
 * a random part, then stored in the tree, so later title changes and an emptied save root do not
 * move it. Neither a typed title nor a stored folder name may place the folder outside the save
 * root. The file also checks which picture ids LocalPictureFiles accepts as they are, how it
 * escapes the others, and how it matches files in a folder back to the picture each was written
 * for.
 */
#include "local/LocalPictureFiles.h"
#include "support/ProcessorFixture.h"

using namespace testing_support;

namespace
{
    class LocalFolder : public ProcessorFixture
    {
    };

    // Wraps a possibly absent name in the track properties a host passes, so the tests can feed no
    // name, an empty name or a real one.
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
    // Only the first name sets the title: "Drums" arriving later leaves "Bass" in place.
    processor.updateTrackProperties (trackNamed ("Drums"));
    EXPECT_EQ (processor.getTreeProperty ("localTrackTitle").toString(), "Bass");

    // Each run needs a new processor because the title is set only once. Both a missing and an
    // empty name fall back to "Track".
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

    // With true the name is created and stored, and the path returned is the root joined with that
    // name.
    const auto folder = processor.getLocalFolderForInstance (true);
    const auto name = processor.getTreeProperty ("localFolderName").toString();
    EXPECT_EQ (folder, root + "/" + name);

    const auto today = juce::Time::getCurrentTime();
    // getMonth() counts from 0, so March, index 2, prints as "03". The day is zero-padded too, and
    // the title sits between underscores.
    const auto prefix = juce::String (today.getYear()) + "-" + juce::String::formatted ("%02d-%02d", today.getMonth() + 1, today.getDayOfMonth()) + "_Bass_";
    ASSERT_TRUE (name.startsWith (prefix)) << name;
    const auto randomPart = name.fromFirstOccurrenceOf (prefix, false, false);
    // The random part is 1 to 13 characters long and uses only digits and lowercase letters.
    EXPECT_GE (randomPart.length(), 1);
    EXPECT_LE (randomPart.length(), 13);
    EXPECT_TRUE (randomPart.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyz"));

    // A new title does not rename the folder; an empty save root is set back to the default.
    onMessageThread ([&]
                     { processor.updateLocalTrackTitle ("Keys"); });
    processor.setAppProperty ("localSaveFolder", "");
    // The stored name is reused, so the last path segment is still the name made from "Bass",
    // although the title is now "Keys".
    EXPECT_EQ (processor.getLocalFolderForInstance (true).fromLastOccurrenceOf ("/", false, false), name);
    // Asking for the folder while the root is empty writes the default back: a child of the user's
    // Documents folder.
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
    // The folder still sits directly under the root, so the part taken from the title was made
    // safe before use.
    EXPECT_EQ (folder.getParentDirectory(), root);
    // The title shown stays as typed.
    EXPECT_EQ (processor.getTreeProperty ("localTrackTitle").toString(), "../../etc/x");

    // A folder name restored from a saved project can hold anything. Each of these, set straight
    // into the tree, must still give a folder directly under the root.
    for (const auto* stored : { "..", "../outside", "a/b" })
    {
        processor.setTreeProperty ("localFolderName", stored);
        EXPECT_EQ (juce::File (processor.getLocalFolderForInstance (true)).getParentDirectory(), root) << stored;
    }
}

TEST (LocalPictureFiles, idsThatCouldEscapeOrMatchOthersAreNotUsedAsTheyAre)
{
    // Refused ids are: empty, either path separator, any "..", wildcard and bracket characters,
    // and control characters such as newline and tab.
    for (const auto* bad : { "", "a/b", "..", "x..y", "a\\b", "*", "p?", "[p]", "line\nbreak", "tab\tid" })
        EXPECT_FALSE (LocalPictureFiles::isAcceptableId (juce::String::fromUTF8 (bad))) << bad;

    for (const auto* good : { "p1", "6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61", "IMG_0001.HEIC", "photo one" })
        EXPECT_TRUE (LocalPictureFiles::isAcceptableId (good)) << good;

    // Both separators become underscores, and a lone "." or ".." becomes a single underscore.
    // Other characters, spaces included, stay as they are.
    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart ("a/b\\c"), "a_b_c");
    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart (".."), "_");
    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart ("."), "_");
    EXPECT_EQ (LocalPictureFiles::makeSafeNamePart ("My Song"), "My Song");
}

TEST (LocalPictureFiles, eachFileGoesToThePictureItWasWrittenFor)
{
    // A delete moves, and a full-resolution load reads, what this decides.
    using Names = std::map<juce::String, std::optional<juce::String>>;
    using Assigned = std::map<juce::String, std::vector<juce::String>>;
    // notKnown means no file name was recorded for the picture. nothingWritten is a recorded empty
    // name, meaning nothing was saved, so that picture claims no file at all.
    const std::optional<juce::String> notKnown;
    const juce::String nothingWritten;

    // Each case lists the files to create in a fresh folder (a trailing slash makes a directory),
    // the recorded name per id, and the files expected per id as relative paths. Where several
    // files match one id, the newest comes first. A file matching an id with a newer recorded name
    // belongs to no one. A recorded name is also looked up in the Deleted subfolder.
    const struct
    {
        const char* name;
        std::vector<juce::String> files;
        Names names;
        Assigned assigned;
    } cases[] = {
        { "the written name decides before the id a name ends with",
          { "2024-03-05_10-00-00_Track_b.jpeg", "2024-03-05_10-00-01_Track_b.jpeg" },
          { { "a", "2024-03-05_10-00-00_Track_b.jpeg" }, { "b", notKnown } },
          { { "a", { "2024-03-05_10-00-00_Track_b.jpeg" } }, { "b", { "2024-03-05_10-00-01_Track_b.jpeg" } } } },
        { "the longest id a name ends with, and nothing for an id inside a name",
          { "2024-03-05_10-00-00_Track_x_a.jpeg", "2024-03-05_10-00-00_Track_a.jpeg", "2024-03-05_10-00-00_Track_xp1.jpeg", "2024-03-05_10-00-00_p1_Track_q.jpeg" },
          { { "a", notKnown }, { "x_a", notKnown }, { "p1", notKnown } },
          { { "a", { "2024-03-05_10-00-00_Track_a.jpeg" } }, { "x_a", { "2024-03-05_10-00-00_Track_x_a.jpeg" } } } },
        { "after a reopen of a project saved before names were kept: the last written first",
          { "2024-03-05_10-00-00_Track_p1.jpeg", "2024-03-05_10-00-05_Track_p1.png", "2024-03-05_10-00-00_Track_p10.jpeg", "sub_p1.jpeg/" },
          { { "p1", notKnown }, { "p10", notKnown } },
          { { "p1", { "2024-03-05_10-00-05_Track_p1.png", "2024-03-05_10-00-00_Track_p1.jpeg" } }, { "p10", { "2024-03-05_10-00-00_Track_p10.jpeg" } } } },
        { "after a reopen with names kept: an earlier file of the same id is nobody's",
          { "2024-03-05_10-00-00_Track_p1.jpeg", "2024-03-05_10-00-09_Track_p1.jpeg" },
          { { "p1", "2024-03-05_10-00-00_Track_p1.jpeg" } },
          { { "p1", { "2024-03-05_10-00-00_Track_p1.jpeg" } } } },
        { "after a turn renamed the file: the new one alone",
          { "2024-03-05_10-00-00_Track_p1.heic", "2024-03-05_10-01-00_Track_p1.jpeg" },
          { { "p1", "2024-03-05_10-01-00_Track_p1.jpeg" } },
          { { "p1", { "2024-03-05_10-01-00_Track_p1.jpeg" } } } },
        { "after \"localSave\" was switched off: a picture with nothing written takes no file",
          { "2024-03-05_10-00-00_Track_p1.jpeg" },
          { { "p1", nothingWritten } },
          {} },
        { "a written file another copy moved to the deleted pictures is found there; others are not",
          { "Deleted/2024-03-05_10-00-00_Track_p1.jpeg", "Deleted/2024-03-05_09-00-00_Track_p2.jpeg" },
          { { "p1", "2024-03-05_10-00-00_Track_p1.jpeg" }, { "p2", notKnown } },
          { { "p1", { "Deleted/2024-03-05_10-00-00_Track_p1.jpeg" } } } },
        { "an id that holds a path, written encoded",
          { "2024-03-05_10-00-00_Track_a%2Fb.jpeg" },
          { { "a/b", "2024-03-05_10-00-00_Track_a%2Fb.jpeg" }, { "b", notKnown } },
          { { "a/b", { "2024-03-05_10-00-00_Track_a%2Fb.jpeg" } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the unique path is used. Creating the first file's parent directory creates the
        // folder itself.
        const auto folder = juce::File::createTempFile ("files");

        for (const auto& path : c.files)
        {
            const auto file = folder.getChildFile (path);

            // A directory named like a picture file, such as "sub_p1.jpeg/", must not be assigned
            // to p1.
            if (path.endsWith ("/"))
                ASSERT_TRUE (file.createDirectory());
            else
                ASSERT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText (path));
        }

        Assigned assigned;

        // Files are compared as paths relative to the folder, so the result does not depend on
        // where the temporary folder is.
        for (const auto& [id, files] : LocalPictureFiles::assignFiles (folder, c.names))
            for (const auto& file : files)
                assigned[id].push_back (file.getRelativePathFrom (folder));

        EXPECT_EQ (assigned, c.assigned);
        folder.deleteRecursively();
    }

    // An id with nothing to escape appears in file names unchanged.
    EXPECT_EQ (LocalPictureFiles::idInFileName ("IMG_0001.HEIC"), "IMG_0001.HEIC");
    // Dots, slashes, wildcards, brackets, '%' itself and control bytes become '%' plus two
    // uppercase hex digits. An escaped id therefore cannot hold a separator or clash with a
    // literal id such as "%2F".
    EXPECT_EQ (LocalPictureFiles::idInFileName ("../a/b*?[%\x01"), "%2E%2E%2Fa%2Fb%2A%3F%5B%25%01");
}
