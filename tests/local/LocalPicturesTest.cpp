#include "local/LocalPictureFiles.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"
#include "utils/PictureUtils.h"

using namespace testing_support;

namespace
{
    class LocalPicturesTest : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            processor = &makeProcessor();
            jpeg = encodeJpeg (makePatternImage (64, 48));
        }

        bool add (const juce::String& id, const juce::MemoryBlock& bytes, const std::string& mediaType = "image/jpeg")
        {
            bool ok = false;
            onMessageThread ([&]
                             { ok = processor->addLocalPicture (id, toDataUrl (bytes, mediaType)); });
            return ok;
        }

        std::map<juce::String, int> positions()
        {
            std::map<juce::String, int> result;

            for (const auto& [id, record] : heldPictures (*processor).records)
                result[id] = record.position;

            return result;
        }

        juce::File folder() { return juce::File (processor->getLocalFolderForInstance (false)); }

        juce::Array<juce::File> filesOf (const juce::String& id) { return LocalPictureFiles::findFiles (folder(), id); }

        RigshotAudioProcessor* processor = nullptr;
        juce::MemoryBlock jpeg;
    };

    std::map<juce::String, int> expected (std::initializer_list<std::pair<const juce::String, int>> list) { return list; }
} // namespace

TEST_F (LocalPicturesTest, appendsMovesAndClosesGaps)
{
    ASSERT_TRUE (add ("a", jpeg));
    ASSERT_TRUE (add ("b", jpeg));
    ASSERT_TRUE (add ("c", jpeg));
    EXPECT_EQ (positions(), expected ({ { "a", 0 }, { "b", 1 }, { "c", 2 } }));

    onMessageThread ([&]
                     { processor->moveLocalPictureToPosition ("a", 2); });
    EXPECT_EQ (positions(), expected ({ { "a", 2 }, { "b", 0 }, { "c", 1 } }));
    onMessageThread ([&]
                     { processor->moveLocalPictureToPosition ("a", 0); });
    EXPECT_EQ (positions(), expected ({ { "a", 0 }, { "b", 1 }, { "c", 2 } }));

    onMessageThread ([&]
                     { processor->deleteLocalPicture ("a"); });
    EXPECT_EQ (positions(), expected ({ { "b", 0 }, { "c", 1 } }));

    // Re-inserting an id puts it one past the others and leaves its old place empty.
    ASSERT_TRUE (add ("b", jpeg));
    EXPECT_EQ (positions(), expected ({ { "b", 2 }, { "c", 1 } }));

    // Unknown ids change nothing.
    onMessageThread ([&]
                     {
                         processor->moveLocalPictureToPosition ("zz", 0);
                         processor->deleteLocalPicture ("zz");
                         processor->editLocalDescription ("zz", "x"); });
    EXPECT_EQ (positions().size(), 2u);
}

TEST_F (LocalPicturesTest, keepsTheReceivedBytesInAFileNamedAfterThePicture)
{
    onMessageThread ([&]
                     { processor->updateTrackProperties ({ juce::String ("Drums"), std::nullopt }); });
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
        EXPECT_TRUE (files[0].getFileName().contains ("_Drums_"));
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (filesOf ("p1")[0].loadFileAsData (stored));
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
    EXPECT_FALSE (document["p1"].contains ("description"));
    EXPECT_EQ (document["p1"]["inserted_at"].get<std::string>().size(), 20u);
}

TEST_F (LocalPicturesTest, settingsTurnSavingAndResizingOff)
{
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
    processor->setAppProperty ("resizeMaxDimensionLocal", "32");
    ASSERT_TRUE (add ("p1", jpeg));
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("p1").getWidth(), 32);
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("p1").getHeight(), 24);
}

TEST_F (LocalPicturesTest, describesAndListsPictures)
{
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
    processor->setTreeProperty ("mode", 2);
    onMessageThread ([&]
                     { processor->deleteLocalPicture ("p1"); });
    EXPECT_TRUE (processor->getLocalPicturesJson().is_null());
}

TEST_F (LocalPicturesTest, refusesWhatItCannotStoreSafely)
{
    const auto dataUrl = toDataUrl (jpeg);

    for (const auto* id : { "", "../evil", "a/b", "p*", "p?", "p[1]", "ctl\x01" })
        EXPECT_FALSE (processor->insertLocalPicture (id, dataUrl, nullptr)) << id;

    EXPECT_FALSE (processor->insertLocalPicture ("p1", "", nullptr));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", "data:image/jpeg;base64,!!!", nullptr));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", toDataUrl (juce::MemoryBlock ("not a picture", 13)), nullptr));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", dataUrl, { { "description", 42 } }));
    EXPECT_FALSE (processor->insertLocalPicture ("p1", dataUrl, { { "description", { { "nested", true } } } }));

    EXPECT_TRUE (positions().empty());
    EXPECT_FALSE (processor->treeHasProperty ("localFolderName"));
    EXPECT_FALSE (juce::File (processor->getAppProperty ("localSaveFolder")).getSiblingFile ("evil").exists());

    // The page's add reports the failure with the error toast.
    processor->takeToasts();
    EXPECT_FALSE (add ("p1", juce::MemoryBlock ("nope", 4)));
    const auto toasts = processor->takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0]["message"], "An error occured");
}

TEST_F (LocalPicturesTest, deletingTouchesOnlyThatPicturesFilesAndTheEmptyFolder)
{
    ASSERT_TRUE (add ("p1", jpeg));
    ASSERT_TRUE (add ("p10", jpeg));
    ASSERT_TRUE (filesOf ("p1").size() == 1 && filesOf ("p10").size() == 1);

    onMessageThread ([&]
                     { processor->deleteLocalPicture ("p1"); });
    EXPECT_TRUE (filesOf ("p1").isEmpty());
    EXPECT_EQ (filesOf ("p10").size(), 1);

    onMessageThread ([&]
                     { processor->deleteLocalPicture ("p10"); });
    EXPECT_FALSE (folder().exists());
}

TEST_F (LocalPicturesTest, rotatingRewritesFilesInTheirFormatAndTurnsMemory)
{
    ASSERT_TRUE (add ("png", encodePng (makePatternImage (20, 10)), "image/png"));
    ASSERT_TRUE (add ("gif", tinyGif(), "image/gif"));
    ASSERT_TRUE (add ("jpg", encodeJpeg (makePatternImage (40, 20))));

    onMessageThread ([&]
                     {
                         processor->rotateLocalPicture ("png", true);
                         processor->rotateLocalPicture ("gif", false);
                         processor->rotateLocalPicture ("jpg", true); });

    const auto formatOf = [&] (const juce::String& id)
    {
        juce::FileInputStream stream (filesOf (id)[0]);
        auto* format = juce::ImageFileFormat::findImageFormatForStream (stream);
        return format != nullptr ? format->getFormatName() : juce::String();
    };

    EXPECT_EQ (formatOf ("png"), "PNG");
    EXPECT_EQ (formatOf ("gif"), "JPEG");
    EXPECT_EQ (filesOf ("gif")[0].getFileExtension(), ".gif");

    const auto rotatedFile = juce::ImageFileFormat::loadFrom (filesOf ("png")[0]);
    EXPECT_EQ (rotatedFile.getWidth(), 10);
    EXPECT_EQ (rotatedFile.getHeight(), 20);

    EXPECT_EQ (heldPictures (*processor).displayImages.at ("jpg").getWidth(), 20);
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("jpg").getHeight(), 40);
}

TEST_F (LocalPicturesTest, fullResolutionCopiesAreRebuiltFromTheFiles)
{
    const auto oriented = withExifOrientation (encodeJpeg (makePatternImage (80, 60)), 6);
    processor->setAppProperty ("resizeMaxDimensionLocal", "40");
    ASSERT_TRUE (add ("p1", oriented));

    processor->loadLocalPicturesHDIfAny();
    const auto& pictures = heldPictures (*processor);
    ASSERT_EQ (pictures.fullImages.count ("p1"), 1u);
    EXPECT_EQ (pictures.fullImages.at ("p1").getWidth(), 60);
    EXPECT_EQ (pictures.fullImages.at ("p1").getHeight(), 80);
    EXPECT_EQ (pictures.displayImages.at ("p1").getHeight(), 40);
    EXPECT_TRUE (pictures.fullUrls.at ("p1").startsWith ("data:image/jpeg;base64,"));
}

TEST_F (LocalPicturesTest, aPictureIsStillAddedWhenItsFileCannotBeWritten)
{
    const auto blocked = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("not-a-folder");
    blocked.replaceWithText ("a file where the save root should be");
    processor->setAppProperty ("localSaveFolder", blocked.getFullPathName());
    processor->takeToasts();

    EXPECT_TRUE (add ("p1", jpeg));
    const auto toasts = processor->takeToasts();
    ASSERT_EQ (toasts.size(), 2u);
    EXPECT_EQ (toasts[0]["message"], "An error occured while saving the picture locally");
    EXPECT_EQ (toasts[1]["message"], "A new picture has been added");
    EXPECT_EQ (positions().size(), 1u);
}

TEST_F (LocalPicturesTest, anIdThatEndsAnotherNeverTouchesTheOthersFile)
{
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
    processor->setAppProperty ("localSaveFolder", "relative/pictures");
    ASSERT_TRUE (add ("a", jpeg));
    EXPECT_TRUE (folder().getFullPathName().startsWith (RigshotAudioProcessor::defaultLocalSaveFolder() + "/"));
    EXPECT_EQ (filesOf ("a").size(), 1);
}
