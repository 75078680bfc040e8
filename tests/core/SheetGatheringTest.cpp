// The recall sheet as an instance gathers and exports it: what it reads of its track and of the
// session's other instances, the pictures' copies it makes (upright, nothing of the original file
// kept), and the export on its thread with its progress, cancel and end.
#include "core/SheetGathering.h"
#include "core/RecallSheetExport.h"
#include "local/LocalPictureStore.h"
#include "marks/MarksDocument.h"
#include "state/LiveInstances.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace
{
    const juce::String arrowAndPin = R"([{"kind":"arrow","points":[[0.1,0.2],[0.6,0.7]],"color":"#fdd835","width":2,"text":"Bright on"},)"
                                     R"({"kind":"pin","points":[[0.25,0.1]],"color":"#e53935","width":1,"number":1}])";

    // An EXIF segment as a phone writes one: turned a quarter (orientation 6), and the place the
    // photo was taken in its GPS directory.
    juce::MemoryBlock withGpsExif (const juce::MemoryBlock& jpeg, int orientation = 6)
    {
        juce::MemoryOutputStream tiff;
        tiff.write ("II", 2);
        tiff.writeShort (42);
        tiff.writeInt (8);
        // The first directory: the orientation, and where the GPS directory is.
        tiff.writeShort (2);
        tiff.writeShort ((short) 0x0112);
        tiff.writeShort (3);
        tiff.writeInt (1);
        tiff.writeInt (orientation);
        tiff.writeShort ((short) 0x8825);
        tiff.writeShort (4);
        tiff.writeInt (1);
        tiff.writeInt (38);
        tiff.writeInt (0);
        // The GPS directory: north, in four bytes of its own.
        tiff.writeShort (1);
        tiff.writeShort (1);
        tiff.writeShort (2);
        tiff.writeInt (2);
        tiff.write ("N\0\0\0", 4);
        tiff.writeInt (0);

        juce::MemoryOutputStream out;
        out.write (jpeg.getData(), 2);
        out.writeByte ((char) 0xFF);
        out.writeByte ((char) 0xE1);
        out.writeShortBigEndian ((short) (2 + 6 + tiff.getDataSize()));
        out.write ("Exif\0\0", 6);
        out << tiff.getMemoryBlock();
        out.write (static_cast<const char*> (jpeg.getData()) + 2, jpeg.getSize() - 2);
        return out.getMemoryBlock();
    }

    bool holdsBytes (const void* data, std::size_t size, const std::string& wanted)
    {
        const std::string_view text (static_cast<const char*> (data), size);
        return text.find (wanted) != std::string_view::npos;
    }

    // Whether the JPEG's markers before its picture data include an APP1 segment (EXIF or XMP).
    bool hasApp1 (const std::vector<std::uint8_t>& jpeg)
    {
        for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;)
        {
            const auto marker = jpeg[at + 1];

            if (marker == 0xE1)
                return true;

            if (marker == 0xDA)
                return false;

            at += 2 + (std::size_t) ((jpeg[at + 2] << 8) | jpeg[at + 3]);
        }

        return false;
    }

    class SheetGatheringTest : public ProcessorFixture
    {
    protected:
        RigshotAudioProcessor& withPictures (int count, const juce::MemoryBlock& bytes)
        {
            auto& processor = makeProcessor();
            processor.setAppProperty ("localSave", "0");

            for (int i = 0; i < count; ++i)
                EXPECT_TRUE (processor.insertLocalPictureBytes ("picture-" + juce::String (i), bytes, juce::String ("Amp ") + juce::String (i + 1)));

            return processor;
        }

        static std::optional<SheetGathering::Track> readOwn (RigshotAudioProcessor& processor)
        {
            return SheetGathering::read (processor.getLiveInstance());
        }

        static juce::File scratchFile (const juce::String& name)
        {
            return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rigshot-sheet-tests").getChildFile (name);
        }

        void SetUp() override
        {
            scratchFile ("x").getParentDirectory().deleteRecursively();
            scratchFile ("x").getParentDirectory().createDirectory();
        }
    };
} // namespace

// A photo whose file says where it was taken comes out upright, with its marks, its description
// and number, and without a byte of its metadata: the copy is encoded anew from its pixels.
TEST_F (SheetGatheringTest, aPictureComesOutUprightWithItsMarksAndWithoutItsPlace)
{
    const auto original = withGpsExif (encodeJpeg (makePatternImage (40, 30)));
    ASSERT_TRUE (holdsBytes (original.getData(), original.getSize(), "Exif"));

    auto& processor = withPictures (2, original);
    // The full-resolution copy is the file as it came, metadata and all: that is what is read.
    auto& store = processor.getPictureStore();
    ASSERT_TRUE (store.putFull ("picture-1", LocalPictureStore::share (original), store.getGeneration(), store.find ("picture-1")->version));
    ASSERT_TRUE (processor.setPictureMarks ("picture-1", arrowAndPin));
    processor.moveLocalPictureToPosition ("picture-1", 0);

    const auto track = readOwn (processor);
    ASSERT_TRUE (track.has_value());
    ASSERT_EQ (track->pictures.size(), 2u);
    EXPECT_EQ (track->pictures[0].description, juce::String ("Amp 2"));
    // Its display copy shows it as large as the sheet would: that is the copy the sheet is made from.
    EXPECT_EQ (track->pictures[0].bytes, store.find ("picture-1")->display);

    std::atomic<bool> cancel{ false };
    const auto content = SheetGathering::prepare ({ *track }, cancel);
    ASSERT_TRUE (content.has_value());
    ASSERT_EQ (content->tracks.size(), 1u);
    const auto& pictures = content->tracks[0].pictures;
    ASSERT_EQ (pictures.size(), 2u);

    for (const auto& picture : pictures)
    {
        // Turned a quarter as its orientation says: 30 wide, 40 high.
        EXPECT_EQ (picture.width, 30);
        EXPECT_EQ (picture.height, 40);
        EXPECT_FALSE (hasApp1 (picture.jpeg));
        EXPECT_FALSE (holdsBytes (picture.jpeg.data(), picture.jpeg.size(), "Exif"));
        EXPECT_FALSE (picture.time.empty());
        const auto decoded = juce::ImageFileFormat::loadFrom (picture.jpeg.data(), picture.jpeg.size());
        EXPECT_EQ (decoded.getWidth(), 30);
        EXPECT_EQ (decoded.getHeight(), 40);
    }

    EXPECT_EQ (pictures[0].number, 1);
    EXPECT_EQ (pictures[0].description, std::optional<std::string> ("Amp 2"));
    EXPECT_EQ (rigshot::MarksDocument::toJson (pictures[0].marks), rigshot::MarksDocument::toJson (*rigshot::MarksDocument::read (arrowAndPin.toStdString())));
    EXPECT_EQ (pictures[1].number, 2);
    EXPECT_TRUE (pictures[1].marks.empty());

    // A picture larger than the sheet needs is shrunk to its longest side.
    SheetGathering::Picture large;
    large.bytes = LocalPictureStore::share (phonePhoto());
    const auto shrunk = SheetGathering::preparePicture (large);
    ASSERT_TRUE (shrunk.has_value());
    EXPECT_EQ (std::max (shrunk->width, shrunk->height), SheetGathering::maxSide());
    EXPECT_GT (shrunk->height, shrunk->width);

    // An upright JPEG within the sheet's size goes on as its own picture data, encoded once only,
    // and still without a byte of its metadata.
    SheetGathering::Picture upright;
    const auto source = withGpsExif (encodeJpeg (makePatternImage (40, 30)), 1);
    upright.bytes = LocalPictureStore::share (source);
    const auto kept = SheetGathering::preparePicture (upright);
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ (kept->width, 40);
    EXPECT_EQ (kept->height, 30);
    EXPECT_FALSE (hasApp1 (kept->jpeg));
    EXPECT_FALSE (holdsBytes (kept->jpeg.data(), kept->jpeg.size(), "Exif"));
    const auto* sourceEnd = static_cast<const std::uint8_t*> (source.getData()) + source.getSize();
    ASSERT_GT (kept->jpeg.size(), 200u);
    EXPECT_TRUE (std::equal (sourceEnd - 200, sourceEnd, kept->jpeg.end() - 200));
}

// A full-resolution copy held as its file is only named while the instance is read, under its
// locks; preparing the sheet reads it, and takes it where the display copy is smaller than the
// sheet shows pictures.
TEST_F (SheetGatheringTest, aFullCopyHeldAsItsFileIsReadWhenTheSheetIsPrepared)
{
    auto& processor = makeProcessor();
    processor.setAppProperty ("resizeMaxDimensionLocal", "100");
    ASSERT_TRUE (processor.insertLocalPictureBytes ("p", encodePng (makePatternImage (400, 300)), std::nullopt));
    processor.loadLocalPicturesHDIfAny();
    const auto held = processor.getPictureStore().find ("p");
    ASSERT_TRUE (held.has_value());
    ASSERT_EQ (held->full, nullptr);
    ASSERT_TRUE (held->fullFile.existsAsFile());

    const auto track = readOwn (processor);
    ASSERT_TRUE (track.has_value());
    ASSERT_EQ (track->pictures.size(), 1u);
    EXPECT_EQ (track->pictures[0].bytes, held->display);
    EXPECT_EQ (track->pictures[0].fullFile, held->fullFile);

    const auto fromFile = SheetGathering::preparePicture (track->pictures[0]);
    ASSERT_TRUE (fromFile.has_value());
    EXPECT_EQ (fromFile->width, 400);
    EXPECT_EQ (fromFile->height, 300);

    // Gone by the time the sheet is made: the display copy stands in.
    ASSERT_TRUE (held->fullFile.deleteFile());
    const auto fromDisplay = SheetGathering::preparePicture (track->pictures[0]);
    ASSERT_TRUE (fromDisplay.has_value());
    EXPECT_EQ (fromDisplay->width, 100);
}

// The session's sheet covers every live instance in the order they came, each named and coloured
// as its host reports it; an instance gone is no longer read.
TEST_F (SheetGatheringTest, theSessionCoversEveryLiveInstanceAsTheHostNamesIt)
{
    auto& first = withPictures (1, encodeJpeg (makePatternImage (20, 10)));
    auto& second = makeProcessor();
    auto& third = makeProcessor();

    onMessageThread ([&]
                     {
                         juce::AudioProcessor::TrackProperties properties;
                         properties.name = juce::String::fromUTF8 ("Бас 低音");
                         properties.colour = juce::Colour (0xff3366ccu);
                         first.updateTrackProperties (properties);
                         third.updateTrackProperties ({}); });

    const auto tracks = SheetGathering::readSession();
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0].name, juce::String::fromUTF8 ("Бас 低音"));
    EXPECT_EQ (tracks[0].colour, std::optional<juce::uint32> (0xff3366ccu));
    EXPECT_EQ (tracks[0].pictures.size(), 1u);
    // Without a name from the host, the title the instance shows; without a colour, none.
    EXPECT_EQ (tracks[1].name, second.getLocalTrackTitle());
    EXPECT_FALSE (tracks[1].name.isEmpty());
    EXPECT_FALSE (tracks[1].colour.has_value());
    EXPECT_TRUE (tracks[1].pictures.empty());
    EXPECT_EQ (first.getRecallSheet().getProgress()["instances"], 3);

    destroy (second);
    EXPECT_EQ (SheetGathering::readSession().size(), 2u);
    EXPECT_EQ (first.getRecallSheet().getProgress()["instances"], 2);
    // Before any export the page hears only how many instances there are.
    EXPECT_FALSE (first.getRecallSheet().getProgress().contains ("state"));
}

// An export runs on its own thread, tells the page where it stands and ends with the file named;
// the sheet is whole on disk, as PDF or HTML.
TEST_F (SheetGatheringTest, anExportWritesTheSheetAndSaysSo)
{
    auto& processor = withPictures (2, withGpsExif (encodeJpeg (makePatternImage (40, 30))));
    TriggerRecorder triggers (processor);
    auto& sheet = processor.getRecallSheet();

    for (const auto form : { RecallSheetExport::Form::pdf, RecallSheetExport::Form::html })
    {
        const auto file = scratchFile (juce::String ("sheet") + RecallSheetExport::extensionOf (form));
        ASSERT_TRUE (sheet.start (RecallSheetExport::Scope::track, rigshot::SheetLayout::Paper::a4, form, file));
        ASSERT_TRUE (waitUntil ([&]
                                { return ! sheet.isRunning(); },
                                std::chrono::seconds (60)));

        const auto progress = sheet.getProgress();
        EXPECT_EQ (progress["state"], "done") << progress.dump();
        EXPECT_EQ (progress["done"], 2);
        EXPECT_EQ (progress["total"], 2);
        EXPECT_EQ (progress["file"], file.getFileName().toStdString());
        EXPECT_EQ (sheet.getLastWritten(), std::optional<juce::File> (file));

        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_TRUE (holdsBytes (written.getData(), written.getSize(), form == RecallSheetExport::Form::pdf ? "%PDF" : "<html"));
        EXPECT_FALSE (holdsBytes (written.getData(), written.getSize(), "Exif"));
    }

    EXPECT_TRUE (waitUntil ([&]
                            { return triggers.withoutResets().contains ("recallSheet"); }));
}

// A cancelled export ends as cancelled and leaves no file; an instance destroyed while its export
// runs waits for the export's thread, which leaves no file either.
TEST_F (SheetGatheringTest, aCancelledOrAbandonedExportLeavesNoFile)
{
    auto& processor = withPictures (12, phonePhoto());
    auto& sheet = processor.getRecallSheet();
    const auto file = scratchFile ("cancelled.pdf");

    ASSERT_TRUE (sheet.start (RecallSheetExport::Scope::session, rigshot::SheetLayout::Paper::letter, RecallSheetExport::Form::pdf, file));
    // One at a time.
    EXPECT_FALSE (sheet.start (RecallSheetExport::Scope::track, rigshot::SheetLayout::Paper::letter, RecallSheetExport::Form::html, scratchFile ("second.html")));
    sheet.cancel();
    ASSERT_TRUE (waitUntil ([&]
                            { return ! sheet.isRunning(); },
                            std::chrono::seconds (60)));
    EXPECT_EQ (sheet.getProgress()["state"], "cancelled");
    EXPECT_FALSE (sheet.getLastWritten().has_value());

    ASSERT_TRUE (sheet.start (RecallSheetExport::Scope::track, rigshot::SheetLayout::Paper::letter, RecallSheetExport::Form::pdf, file));
    destroy (processor);

    EXPECT_TRUE (scratchFile ("x").getParentDirectory().findChildFiles (juce::File::findFiles, false).isEmpty());
}
