/*
 * Checks the processor's local pictures end to end. A picture posted as a data URL gets a
 * position, a display copy, a file in the instance folder and an entry in the JSON document the
 * page reads. Moves, deletes, turns, description edits and state save and restore then act on
 * these. Replaced and deleted files go to a deleted-pictures folder instead of being erased, and a
 * processor restored from another's state must leave that other's files as they were. The last
 * tests cover LocalPictureStore's full-resolution copies, held in memory or as a file, and the
 * version check that keeps a stale copy from replacing a turned one.
 */
#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

#include <set>

using namespace testing_support;

namespace
{
    class LocalPicturesTest : public ProcessorFixture
    {
    protected:
        // Each test starts with a fresh processor and a 64x48 JPEG.
        void SetUp() override
        {
            processor = &makeProcessor();
            jpeg = encodeJpeg (makePatternImage (64, 48));
        }

        bool add (const juce::String& id, const juce::MemoryBlock& bytes, const std::string& mediaType = "image/jpeg")
        {
            return addTo (*processor, id, bytes, mediaType);
        }

        // Goes through addLocalPicture on the message thread, the path the page's add takes; ok
        // carries the result out of the lambda.
        static bool addTo (RigshotAudioProcessor& target, const juce::String& id, const juce::MemoryBlock& bytes, const std::string& mediaType = "image/jpeg")
        {
            bool ok = false;
            onMessageThread ([&]
                             { ok = target.addLocalPicture (id, toDataUrl (bytes, mediaType)); });
            return ok;
        }

        // Reads each held record's position, keyed by id, so a whole ordering can be compared in
        // one check.
        std::map<juce::String, int> positions()
        {
            std::map<juce::String, int> result;

            for (const auto& [id, record] : heldPictures (*processor).records)
                result[id] = record.position;

            return result;
        }

        // With false the call reads the folder path without storing a folder name.
        juce::File folder() { return juce::File (processor->getLocalFolderForInstance (false)); }

        juce::Array<juce::File> filesOf (const juce::String& id) { return LocalPictureFiles::findFiles (folder(), id); }

        RigshotAudioProcessor* processor = nullptr;
        juce::MemoryBlock jpeg;
    };

    std::map<juce::String, int> expected (std::initializer_list<std::pair<const juce::String, int>> list) { return list; }
} // namespace

TEST_F (LocalPicturesTest, positionsStayInOrderThroughRetriesMovesAndDeletes)
{
    // A phone's retried post carries the same id with a photo taken again.
    const auto retried = encodeJpeg (makePatternImage (48, 64));
    // Delays the action until the step runs, then runs it on the message thread.
    const auto act = [] (std::function<void()> action)
    { return [action]
      { onMessageThread (action); }; };

    // Steps run in order against one processor, each listing every picture's position afterwards.
    // Re-adding an id keeps its position. Moving d to 0 shifts a, b and c down by one, and moving
    // it back restores them. A delete closes the gap.
    const struct
    {
        const char* step;
        std::function<void()> run;
        std::map<juce::String, int> positions;
    } steps[] = {
        { "insert a", [&]
          { ASSERT_TRUE (add ("a", jpeg)); },
          expected ({ { "a", 0 } }) },
        { "insert b", [&]
          { ASSERT_TRUE (add ("b", jpeg)); },
          expected ({ { "a", 0 }, { "b", 1 } }) },
        { "insert c", [&]
          { ASSERT_TRUE (add ("c", jpeg)); },
          expected ({ { "a", 0 }, { "b", 1 }, { "c", 2 } }) },
        { "re-insert b", [&]
          { ASSERT_TRUE (add ("b", retried)); },
          expected ({ { "a", 0 }, { "b", 1 }, { "c", 2 } }) },
        { "insert d", [&]
          { ASSERT_TRUE (add ("d", jpeg)); },
          expected ({ { "a", 0 }, { "b", 1 }, { "c", 2 }, { "d", 3 } }) },
        { "move d up to the top", act ([&]
                                       { processor->moveLocalPictureToPosition ("d", 0); }),
          expected ({ { "a", 1 }, { "b", 2 }, { "c", 3 }, { "d", 0 } }) },
        { "move d back down", act ([&]
                                   { processor->moveLocalPictureToPosition ("d", 3); }),
          expected ({ { "a", 0 }, { "b", 1 }, { "c", 2 }, { "d", 3 } }) },
        { "delete a", act ([&]
                           { processor->deleteLocalPicture ("a"); }),
          expected ({ { "b", 0 }, { "c", 1 }, { "d", 2 } }) },
        { "unknown ids", act ([&]
                              {
                                  // A move, delete or edit of an id never added must change
                                  // nothing.
                                  processor->moveLocalPictureToPosition ("zz", 0);
                                  processor->deleteLocalPicture ("zz");
                                  processor->editLocalDescription ("zz", "x"); }),
          expected ({ { "b", 0 }, { "c", 1 }, { "d", 2 } }) },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.step);
        step.run();
        EXPECT_EQ (positions(), step.positions);
    }

    // "Open in browser" and the full-resolution copy show the photo posted last; the first one's
    // file went to the deleted pictures.
    const juce::File opened (processor->getLocalPicturesJson()["b"]["local_path"].get<std::string>());
    juce::MemoryBlock openedBytes;
    ASSERT_TRUE (opened.loadFileAsData (openedBytes));
    // The file the document points to holds the retried photo's bytes.
    EXPECT_EQ (openedBytes, retried);
    // One file for b stays in the folder, and the first post's file is among the deleted pictures.
    EXPECT_EQ (filesOf ("b").size(), 1);
    EXPECT_EQ (LocalPictureFiles::findFiles (LocalPictureFiles::deletedFolder (folder()), "b").size(), 1);

    // Rebuilding full copies from the files gives the retried 48x64 photo, not the first 64x48
    // one.
    processor->loadLocalPicturesHDIfAny();
    const auto full = heldPictures (*processor).fullImages.at ("b");
    EXPECT_EQ (full.getWidth(), 48);
    EXPECT_EQ (full.getHeight(), 64);
}

TEST_F (LocalPicturesTest, aCopyOfTheStateNeverChangesAFileTheOriginalNames)
{
    // The host makes a copy by giving a new instance the original's state: a duplicated track
    // sits beside the original, a project saved under a new name is opened once the original
    // is closed.
    const struct
    {
        const char* name;
        bool originalStaysOpen;
    } cases[] = {
        { "a duplicated track beside the original", true },
        { "a copy of the project, the original closed", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& original = makeProcessor();

        // Widths 61, 62 and 63 let each picture be told apart after a reopen.
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE (addTo (original, "p" + juce::String (i), encodeJpeg (makePatternImage (60 + i, 40))));

        juce::MemoryBlock state;
        original.getStateInformation (state);
        const juce::File originalFolder (original.getLocalFolderForInstance (false));
        std::map<juce::String, juce::MemoryBlock> originalFiles;

        // A non-recursive search, so only the picture files at the top of the folder are read,
        // keyed by file name.
        for (const auto& file : originalFolder.findChildFiles (juce::File::findFiles, false))
            ASSERT_TRUE (file.loadFileAsData (originalFiles[file.getFileName()]));

        ASSERT_EQ (originalFiles.size(), 3u);

        if (! c.originalStaysOpen)
            destroy (original);

        auto& copy = makeProcessor();
        // The restored state names the original's folder and files; the delete and turn that
        // follow must not alter those files.
        copy.setStateInformation (state.getData(), (int) state.getSize());
        onMessageThread ([&]
                         {
                             copy.deleteLocalPicture ("p1");
                             copy.rotateLocalPicture ("p2", true); });

        // Every file the original names is as it was: where it was beside the open original;
        // at worst among the deleted pictures once it is closed.
        for (const auto& [name, bytes] : originalFiles)
        {
            auto file = originalFolder.getChildFile (name);

            // Once the original is closed, a file it names may have moved to the deleted pictures,
            // but it must still hold the same bytes.
            if (! c.originalStaysOpen && ! file.exists())
                file = LocalPictureFiles::deletedFolder (originalFolder).getChildFile (name);

            juce::MemoryBlock now;
            EXPECT_TRUE (file.loadFileAsData (now)) << name;
            EXPECT_EQ (now, bytes) << name;
        }

        // Both reopen with all their pictures at full resolution, the copy's turned.
        juce::MemoryBlock copyState;
        copy.getStateInformation (copyState);
        // Restores a saved state into a new processor, rebuilds the full copies and reports each
        // as width x height.
        const auto reopen = [this] (const juce::MemoryBlock& saved)
        {
            auto& reopened = makeProcessor();
            reopened.setStateInformation (saved.getData(), (int) saved.getSize());
            reopened.loadLocalPicturesHDIfAny();
            std::map<juce::String, juce::String> sizes;

            for (const auto& [id, image] : heldPictures (reopened).fullImages)
                sizes[id] = juce::String (image.getWidth()) + "x" + juce::String (image.getHeight());

            return sizes;
        };

        EXPECT_EQ (reopen (state), (std::map<juce::String, juce::String>{ { "p1", "61x40" }, { "p2", "62x40" }, { "p3", "63x40" } }));
        // The copy's state has no p1, and p2 is turned from 62x40 to 40x62.
        EXPECT_EQ (reopen (copyState), (std::map<juce::String, juce::String>{ { "p2", "40x62" }, { "p3", "63x40" } }));
    }
}

TEST_F (LocalPicturesTest, keepsTheReceivedBytesInAFileNamedAfterThePicture)
{
    onMessageThread ([&]
                     { processor->updateTrackProperties ({ juce::String ("Drums"), std::nullopt }); });
    // EXIF orientation 6 means the stored pixels need a quarter turn to show upright, so 400x300
    // stored displays as 300x400.
    const auto oriented = withExifOrientation (encodeJpeg (makePatternImage (400, 300)), 6);
    ASSERT_TRUE (add ("p1", oriented));
    ASSERT_TRUE (add ("p2", encodePng (makePatternImage (20, 10)), "image/png"));
    ASSERT_TRUE (add ("p3", tinyGif(), "image/gif"));

    const struct
    {
        const char* id;
        const char* extension;
    } cases[] = { { "p1", "jpeg" }, { "p2", "png" }, { "p3", "gif" } };

    for (const auto& c : cases)
    {
        const auto files = filesOf (c.id);
        ASSERT_EQ (files.size(), 1) << c.id;
        EXPECT_EQ (files[0].getFileExtension(), juce::String (".") + c.extension);
        // The track title set above appears in each file name between underscores.
        EXPECT_TRUE (files[0].getFileName().contains ("_Drums_"));
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (filesOf ("p1")[0].loadFileAsData (stored));
    // The file keeps the received bytes, orientation tag included, with no re-encoding.
    EXPECT_EQ (stored, oriented);

    // The display copy is upright; the document points at the file.
    {
        const auto held = heldPictures (*processor);
        EXPECT_EQ (held.displayImages.at ("p1").getWidth(), 300);
        EXPECT_EQ (held.displayImages.at ("p1").getHeight(), 400);
        EXPECT_TRUE (held.displayUrls.at ("p1").startsWith ("data:image/jpeg;base64,"));
    }

    const auto document = processor->getLocalPicturesJson();
    EXPECT_EQ (document.size(), 3u);
    EXPECT_EQ (document["p1"]["id"], "p1");
    EXPECT_EQ (document["p1"]["type"], "picture");
    EXPECT_EQ (document["p1"]["position"], 0);
    EXPECT_EQ (document["p1"]["local_path"], filesOf ("p1")[0].getFullPathName().toStdString());
    // An absent description is left out of the entry, not stored empty.
    EXPECT_FALSE (document["p1"].contains ("description"));
    // The insertion time is a fixed-width string of 20 characters.
    EXPECT_EQ (document["p1"]["inserted_at"].get<std::string>().size(), 20u);
}

TEST_F (LocalPicturesTest, settingsTurnSavingAndResizingOff)
{
    // With saving off, no folder name is made and the entry has no local_path. With resizing off,
    // the 10-pixel limit is ignored and the display keeps its 64-pixel width.
    processor->setAppProperty ("localSave", "0");
    processor->setAppProperty ("resize", "0");
    processor->setAppProperty ("resizeMaxDimensionLocal", "10");
    ASSERT_TRUE (add ("p1", encodeJpeg (makePatternImage (64, 48))));

    EXPECT_FALSE (processor->treeHasProperty ("localFolderName"));
    EXPECT_FALSE (processor->getLocalPicturesJson()["p1"].contains ("local_path"));
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("p1").getWidth(), 64);
}

TEST_F (LocalPicturesTest, resizesToTheLocalLimit)
{
    // The longer side is scaled to 32 and the aspect ratio kept, so 64x48 becomes 32x24.
    processor->setAppProperty ("resizeMaxDimensionLocal", "32");
    ASSERT_TRUE (add ("p1", jpeg));
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("p1").getWidth(), 32);
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("p1").getHeight(), 24);
}

TEST_F (LocalPicturesTest, describesAndListsPictures)
{
    // Extra fields come as JSON; a description can be given at insert.
    ASSERT_TRUE (processor->insertLocalPicture ("p1", toDataUrl (jpeg), { { "description", "Amp" } }));
    EXPECT_EQ (processor->getLocalPicturesJson()["p1"]["description"], "Amp");

    onMessageThread ([&]
                     { processor->editLocalDescription ("p1", "Cab"); });
    EXPECT_EQ (processor->getLocalPicturesJson()["p1"]["description"], "Cab");
    onMessageThread ([&]
                     { processor->editLocalDescription ("p1", ""); });
    EXPECT_FALSE (processor->getLocalPicturesJson()["p1"].contains ("description"));

    // Cloud mode or no pictures: null.
    processor->setTreeProperty ("mode", 1);
    EXPECT_TRUE (processor->getLocalPicturesJson().is_null());
    // Back in mode 2, the document is null again once the only picture is deleted.
    processor->setTreeProperty ("mode", 2);
    onMessageThread ([&]
                     { processor->deleteLocalPicture ("p1"); });
    EXPECT_TRUE (processor->getLocalPicturesJson().is_null());
}

TEST_F (LocalPicturesTest, refusesWhatItCannotStoreSafely)
{
    const auto dataUrl = toDataUrl (jpeg);

    // Refused inputs: an empty id, an empty URL, bad base64, bytes that are not a picture, and a
    // description that is not a string. None of them may leave a position or a folder name behind.
    EXPECT_FALSE (processor->insertLocalPicture ("", dataUrl, nullptr));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", "", nullptr));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", "data:image/jpeg;base64,!!!", nullptr));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", toDataUrl (juce::MemoryBlock ("not a picture", 13)), nullptr));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", dataUrl, { { "description", 42 } }));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", dataUrl, { { "description", { { "nested", true } } } }));

    EXPECT_TRUE (positions().empty());
    EXPECT_FALSE (processor->treeHasProperty ("localFolderName"));

    // The page's add reports the failure with the error toast.
    processor->takeToasts();
    EXPECT_FALSE (add ("p1", juce::MemoryBlock ("nope", 4)));
    const auto toasts = processor->takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0]["message"], "An error occured");
}

// The file is written while the display copy is made: a picture whose header promises what its
// data does not keep is refused, and the file already written goes with it.
TEST_F (LocalPicturesTest, aPictureThatCannotBeDecodedLeavesNoFileBehind)
{
    // The photo up to the end of its frame header, then no image at all.
    const auto* bytes = static_cast<const std::uint8_t*> (jpeg.getData());
    // Finds the baseline start-of-frame marker and adds its big-endian segment length, which
    // counts its own two bytes. frameEnd is then the first byte past the frame header. The loop
    // stops at the first match, and i + 3 keeps the reads inside the data.
    std::size_t frameEnd = 0;

    for (std::size_t i = 2; i + 3 < jpeg.getSize() && frameEnd == 0; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)
            frameEnd = i + 2 + (std::size_t) ((bytes[i + 2] << 8) | bytes[i + 3]);

    ASSERT_GT (frameEnd, 0u);
    juce::MemoryBlock broken (jpeg.getData(), frameEnd);
    // The end-of-image marker closes the picture, so its format and size can be read but there is
    // no image data to decode.
    broken.append ("\xFF\xD9", 2);

    EXPECT_FALSE (processor->insertLocalPicture ("broken", toDataUrl (broken), nullptr));
    EXPECT_TRUE (positions().empty());
    EXPECT_TRUE (filesOf ("broken").isEmpty());
}

TEST_F (LocalPicturesTest, pathLikeIdsAreKeptAndTheirFilesNamedSafely)
{
    // Ids a phone app may well use: each is kept as it came, and its file is one plain file in
    // the instance folder, whatever the id holds.
    const juce::String ids[] = { "../evil", "a/b", "albums/2024/IMG_1.HEIC", "p*", "p?", "p[1]", "ctl\x01", "..", "%2F" };

    for (const auto& id : ids)
        ASSERT_TRUE (add (id, jpeg)) << id;

    const auto document = processor->getLocalPicturesJson();
    // The save root, which must stay empty of files: anything written outside the instance folder
    // would show up here.
    const auto root = folder().getParentDirectory();
    std::set<juce::String> names;

    for (const auto& id : ids)
    {
        SCOPED_TRACE (id);
        ASSERT_TRUE (document.contains (id.toStdString()));
        EXPECT_EQ (document[id.toStdString()]["id"], id.toStdString());
        const juce::File file (document[id.toStdString()]["local_path"].get<std::string>());
        EXPECT_EQ (file.getParentDirectory(), folder());
        EXPECT_TRUE (file.existsAsFile());
        names.insert (file.getFileName());
    }

    // Every id has its own file name, so escaped and literal forms never share a file.
    EXPECT_EQ (names.size(), std::size (ids));
    EXPECT_FALSE (root.getChildFile ("evil").exists());
    EXPECT_TRUE (root.findChildFiles (juce::File::findFiles, false).isEmpty()) << "something was written beside the instance folder";

    // Saved and reopened, each id still finds its file, and deleting one removes that one only.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // The folder is kept before the processor goes, so files can be counted after the reopened
    // delete.
    const auto saved = folder();
    destroy (*processor);
    auto& reopened = makeProcessor();
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    // The reopened document matches the saved one exactly, local paths included.
    EXPECT_EQ (reopened.getLocalPicturesJson(), document);

    onMessageThread ([&]
                     { reopened.deleteLocalPicture ("a/b"); });
    EXPECT_FALSE (juce::File (document["a/b"]["local_path"].get<std::string>()).exists());
    // The deleted file moved into a subfolder, so the non-recursive count drops by exactly one.
    EXPECT_EQ (saved.findChildFiles (juce::File::findFiles, false).size(), (int) std::size (ids) - 1);
}

TEST_F (LocalPicturesTest, deletingTouchesOnlyThatPicturesFilesAndKeepsThemAmongTheDeleted)
{
    ASSERT_TRUE (add ("p1", jpeg));
    ASSERT_TRUE (add ("p10", jpeg));
    // p1 is a prefix of p10, so matching files by id must keep the two apart.
    ASSERT_TRUE (filesOf ("p1").size() == 1 && filesOf ("p10").size() == 1);
    const auto deleted = LocalPictureFiles::deletedFolder (folder());

    onMessageThread ([&]
                     { processor->deleteLocalPicture ("p1"); });
    EXPECT_TRUE (filesOf ("p1").isEmpty());
    EXPECT_EQ (filesOf ("p10").size(), 1);
    EXPECT_EQ (LocalPictureFiles::findFiles (deleted, "p1").size(), 1);

    // A photo being saved into the folder as the last picture goes is left where it is.
    const auto arriving = folder().getChildFile ("2024-03-05_10-00-00_Track_arriving.jpeg");
    ASSERT_TRUE (arriving.replaceWithData (jpeg.getData(), jpeg.getSize()));
    onMessageThread ([&]
                     { processor->deleteLocalPicture ("p10"); });
    EXPECT_TRUE (arriving.existsAsFile());
    EXPECT_EQ (LocalPictureFiles::findFiles (deleted, "p10").size(), 1);

    // Emptying the deleted pictures takes them, and the folder once nothing else is left in it.
    onMessageThread ([&]
                     { processor->emptyDeletedPictures(); });
    // Emptying removes the deleted folder but keeps the instance folder while another file is
    // still in it.
    EXPECT_FALSE (deleted.exists());
    EXPECT_TRUE (arriving.existsAsFile());
    ASSERT_TRUE (arriving.deleteFile());
    // With that file gone and the deleted folder made again, emptying also removes the now empty
    // instance folder.
    ASSERT_TRUE (deleted.createDirectory());
    onMessageThread ([&]
                     { processor->emptyDeletedPictures(); });
    EXPECT_FALSE (folder().exists());
}

TEST_F (LocalPicturesTest, aTurnedPicturesFileMatchesItsNameAndTheOldOneIsKept)
{
    const auto image = makePatternImage (40, 20);
    const struct
    {
        const char* id;
        juce::MemoryBlock bytes;
        const char* mediaType;
        // A turned JPEG or PNG stays in its format; GIF, WebP, HEIC and AVIF are written as JPEG.
        const char* turnedFormat;
    } cases[] = {
        { "jpeg", encodeJpeg (image), "image/jpeg", "JPEG" },
        { "png", encodePng (image), "image/png", "PNG" },
        { "gif", tinyGif(), "image/gif", "JPEG" },
        { "webp", encodeWebp (image), "image/webp", "JPEG" },
        { "heic", encodeHeif (image, false), "image/heic", "JPEG" },
        { "avif", encodeHeif (image, true), "image/avif", "JPEG" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ASSERT_TRUE (add (c.id, c.bytes, c.mediaType));
        const auto before = juce::File (processor->getLocalPicturesJson()[c.id]["local_path"].get<std::string>());
        const auto display = heldPictures (*processor).displayImages.at (c.id);

        onMessageThread ([&]
                         { processor->rotateLocalPicture (c.id, true); });

        // The picture's file is a new one, whose bytes are what its name says.
        const juce::File turned (processor->getLocalPicturesJson()[c.id]["local_path"].get<std::string>());
        ASSERT_NE (turned, before);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (turned.loadFileAsData (bytes));
        const auto header = readPictureHeader (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (header.has_value());
        // The extension follows the bytes' real header, so a GIF written as a JPEG does not keep a
        // .gif name.
        EXPECT_EQ (turned.getFileExtension(), juce::String (".") + header->extension());
        juce::MemoryInputStream stream (bytes, false);
        auto* format = juce::ImageFileFormat::findImageFormatForStream (stream);
        // The format is found from the bytes. A null format gives an empty name, which fails the
        // comparison.
        EXPECT_EQ (format != nullptr ? format->getFormatName() : juce::String(), c.turnedFormat);

        const auto turnedImage = decodeImage (bytes.getData(), bytes.getSize());
        // The turned file swaps the display copy's width and height, and so does the new display
        // copy.
        EXPECT_EQ (turnedImage.getWidth(), display.getHeight());
        EXPECT_EQ (turnedImage.getHeight(), display.getWidth());
        EXPECT_EQ (heldPictures (*processor).displayImages.at (c.id).getWidth(), display.getHeight());

        // The file as it was waits among the deleted pictures, unchanged.
        juce::MemoryBlock kept;
        // The old file is found by name in the deleted folder and still holds the bytes first
        // received.
        ASSERT_TRUE (LocalPictureFiles::deletedFolder (folder()).getChildFile (before.getFileName()).loadFileAsData (kept));
        EXPECT_EQ (kept, c.bytes);
        EXPECT_EQ (filesOf (c.id).size(), 1);
    }
}

TEST_F (LocalPicturesTest, fullResolutionCopiesAreRebuiltFromTheFiles)
{
    const auto oriented = withExifOrientation (encodeJpeg (makePatternImage (80, 60)), 6);
    processor->setAppProperty ("resizeMaxDimensionLocal", "40");
    // Only the display copy is limited to 40 pixels, not the full copy.
    ASSERT_TRUE (add ("p1", oriented));

    processor->loadLocalPicturesHDIfAny();
    const auto& pictures = heldPictures (*processor);
    ASSERT_EQ (pictures.fullImages.count ("p1"), 1u);
    // The full copy is upright too: 80x60 stored becomes 60x80, while the display copy is limited
    // to 40 tall.
    EXPECT_EQ (pictures.fullImages.at ("p1").getWidth(), 60);
    EXPECT_EQ (pictures.fullImages.at ("p1").getHeight(), 80);
    EXPECT_EQ (pictures.displayImages.at ("p1").getHeight(), 40);
    EXPECT_TRUE (pictures.fullUrls.at ("p1").startsWith ("data:image/jpeg;base64,"));

    // The page is only ever given bytes its web view shows: a HEIC file's copy is a JPEG made
    // from it, upright, held in memory; every other format is its file as it is, held on disk.
    const auto image = makePatternImage (60, 40);
    // The HEIC file carries orientation 6, so its JPEG copy must come out turned, 40 wide from a
    // 60x40 image.
    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "heic", encodeHeif (image, false, 6) },
        { "avif", encodeHeif (image, true) },
        { "webp", encodeWebp (image) },
        { "png", encodePng (image) },
    };

    for (const auto& [format, bytes] : files)
        ASSERT_TRUE (add (format, bytes, std::string ("image/") + format)) << format;

    processor->loadLocalPicturesHDIfAny();

    for (const auto& [format, bytes] : files)
    {
        SCOPED_TRACE (format);
        const auto held = processor->getPictureStore().find (format);
        const auto heic = format == juce::String ("heic");
        // Exactly one of full (bytes in memory) and fullFile (a file on disk) is set for each
        // format.
        EXPECT_EQ (held->full != nullptr, heic);
        EXPECT_EQ (held->fullFile != juce::File(), ! heic);
        // readFull gives the bytes from whichever of the two is set.
        const auto full = LocalPictureStore::readFull (*held);
        ASSERT_NE (full, nullptr);
        const auto header = readPictureHeader (full->getData(), full->getSize());
        ASSERT_TRUE (header.has_value());
        EXPECT_EQ (juce::String (header->extension()), juce::String (format == juce::String ("heic") ? "jpeg" : format));

        if (format != juce::String ("heic"))
        {
            EXPECT_EQ (*full, bytes);
        }
    }

    EXPECT_EQ (heldPictures (*processor).fullImages.at ("heic").getWidth(), 40);
}

// A reopened project's full-resolution copies stay in their files; a turn of one writes the
// turned file, which becomes the copy, under a new address.
TEST_F (LocalPicturesTest, aTurnOfAPictureHeldAsItsFileTakesTheTurnedFile)
{
    ASSERT_TRUE (add ("p1", encodePng (makePatternImage (40, 20)), "image/png"));
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    destroy (*processor);

    // The restore's own pass finds the copy; a second pass started here could still be running
    // when the turn is made, and put the file it found before the turn back in its place.
    auto& reopened = makeProcessor();
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    // The wait polls until the restore's own pass has found p1's copy, instead of starting a
    // second pass.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                const auto held = reopened.getPictureStore().find ("p1");
                                return held && held->hasFull(); }));
    const auto before = reopened.getPictureStore().find ("p1");
    ASSERT_TRUE (before.has_value());
    // After a reopen, the full copy is held as the file, not in memory.
    ASSERT_EQ (before->full, nullptr);
    ASSERT_TRUE (before->fullFile.existsAsFile());

    onMessageThread ([&]
                     { reopened.rotateLocalPicture ("p1", true); });

    const auto after = reopened.getPictureStore().find ("p1");
    const juce::File turned (reopened.getLocalPicturesJson()["p1"]["local_path"].get<std::string>());
    EXPECT_EQ (after->full, nullptr);
    EXPECT_EQ (after->fullFile, turned);
    // A new version is what lets the store refuse a copy found before this turn.
    EXPECT_NE (after->version, before->version);
    const auto full = heldPictures (reopened).fullImages.at ("p1");
    // The 40x20 PNG, turned once, reads back as 20x40.
    EXPECT_EQ (full.getWidth(), 20);
    EXPECT_EQ (full.getHeight(), 40);

    // With saving off there is no file to write: the turned copy is made from the file's bytes
    // and held in memory.
    reopened.setAppProperty ("localSave", "0");
    onMessageThread ([&]
                     { reopened.rotateLocalPicture ("p1", true); });
    const auto inMemory = reopened.getPictureStore().find ("p1");
    ASSERT_NE (inMemory->full, nullptr);
    EXPECT_EQ (inMemory->fullFile, juce::File());
    // A second turn of the 20x40 file's bytes gives 40x20, held in memory.
    EXPECT_EQ (heldPictures (reopened).fullImages.at ("p1").getWidth(), 40);
}

// A reopen's full-resolution pass reads the files while the user may already turn a picture: the
// copy it found before the turn must not replace the turned one (the turn would show undone in
// the page and the viewer).
TEST (LocalPictureStore, aCopyFoundBeforeATurnNeverReplacesTheTurnedOne)
{
    LocalPictureStore store;
    // The generation and version read before the turn act as a full-resolution pass that began
    // earlier.
    const auto generation = store.getGeneration();
    ASSERT_TRUE (store.insertLocal ("p1", LocalPictureStore::share (juce::MemoryBlock ("display", 7)), CachedImageData{}, generation));
    const auto found = store.find ("p1")->version;
    const juce::File before ("/photos/p1.jpg"), turned ("/photos/p1-turned.jpg");

    // The turn makes the turned file the full copy and moves the version on.
    ASSERT_TRUE (store.turn ("p1", LocalPictureStore::share (juce::MemoryBlock ("turned", 6)), nullptr, true, turned));
    // Both puts carry the version found before the turn, so both are refused and the turned file
    // stays the full copy.
    EXPECT_FALSE (store.putFullFile ("p1", before, generation, found));
    EXPECT_FALSE (store.putFull ("p1", LocalPictureStore::share (juce::MemoryBlock ("before", 6)), generation, found));
    EXPECT_EQ (store.find ("p1")->fullFile, turned);

    // Found as the picture stands now, it is taken.
    EXPECT_TRUE (store.putFullFile ("p1", turned, generation, store.find ("p1")->version));
}

TEST_F (LocalPicturesTest, aPictureIsStillAddedWhenItsFileCannotBeWritten)
{
    // A plain file where the save root should be, so no folder can be made there.
    const auto blocked = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("not-a-folder");
    blocked.replaceWithText ("a file where the save root should be");
    processor->setAppProperty ("localSaveFolder", blocked.getFullPathName());
    processor->takeToasts();

    EXPECT_TRUE (add ("p1", jpeg));
    const auto toasts = processor->takeToasts();
    // The save-error toast comes first, then the added toast, and the picture still gets a
    // position.
    ASSERT_EQ (toasts.size(), 2u);
    EXPECT_EQ (toasts[0]["message"], "An error occured while saving the picture locally");
    EXPECT_EQ (toasts[1]["message"], "A new picture has been added");
    EXPECT_EQ (positions().size(), 1u);
}

TEST_F (LocalPicturesTest, anIdThatEndsAnotherNeverTouchesTheOthersFile)
{
    // "a" ends "x_a", so matching files by the id a name ends with could reach x_a's file.
    ASSERT_TRUE (add ("x_a", jpeg));
    ASSERT_TRUE (add ("a", jpeg));
    const auto other = folder().getChildFile (processor->getLocalPicturesJson()["x_a"]["local_path"].get<std::string>()).getFileName();
    const auto own = processor->getLocalPicturesJson()["a"]["local_path"].get<std::string>();
    ASSERT_NE (juce::File (own).getFileName(), other);

    juce::MemoryBlock before;
    ASSERT_TRUE (folder().getChildFile (other).loadFileAsData (before));

    onMessageThread ([&]
                     { processor->rotateLocalPicture ("a", true); });
    juce::MemoryBlock after;
    ASSERT_TRUE (folder().getChildFile (other).loadFileAsData (after));
    EXPECT_EQ (after, before) << "rotating a turned the file of x_a";

    onMessageThread ([&]
                     { processor->deleteLocalPicture ("a"); });
    EXPECT_FALSE (juce::File (own).exists());
    EXPECT_TRUE (folder().getChildFile (other).existsAsFile()) << "deleting a deleted the file of x_a";
    EXPECT_EQ (positions(), expected ({ { "x_a", 0 } }));
}

TEST_F (LocalPicturesTest, aRelativeSaveFolderIsNotTakenFromTheDawsWorkingFolder)
{
    // A relative save folder must resolve under the default save folder, not under the host's
    // current working directory.
    processor->setAppProperty ("localSaveFolder", "relative/pictures");
    ASSERT_TRUE (add ("a", jpeg));
    EXPECT_TRUE (folder().getFullPathName().startsWith (RigshotAudioProcessor::defaultLocalSaveFolder() + "/"));
    EXPECT_EQ (filesOf ("a").size(), 1);
}
