// Marks as an instance keeps them: in local pictures' records, in the cloud pictures' marks by id,
// through the saved state, turns and deletions, and what the page may send.
#include "local/LocalPictureStore.h"
#include "marks/MarksDocument.h"
#include "state/SavedStateFormat.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace
{
    const juce::String arrowAndPin = R"([{"kind":"arrow","points":[[0.1,0.2],[0.6,0.7]],"color":"#fdd835","width":2,"text":"Bright on"},)"
                                     R"({"kind":"pin","points":[[0.25,0.1]],"color":"#e53935","width":1,"number":1}])";
    const auto knob = juce::String::fromUTF8 (R"([{"kind":"knob","points":[[0.5,0.5]],"color":"#43a047","width":2,"value":"2:30","text":"Gain ✓"}])");

    class PictureMarks : public ProcessorFixture
    {
    protected:
        juce::MemoryBlock save (RigshotAudioProcessor& processor)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            drainMessageThread();
            return block;
        }

        RigshotAudioProcessor& reopened (const juce::MemoryBlock& state)
        {
            auto& processor = makeProcessor();
            processor.setStateInformation (state.getData(), (int) state.getSize());
            drainMessageThread();
            return processor;
        }

        RigshotAudioProcessor& withLocalPictures()
        {
            auto& processor = makeProcessor();
            processor.setAppProperty ("localSave", "0");
            const auto jpeg = encodeJpeg (makePatternImage (40, 30));
            EXPECT_TRUE (processor.insertLocalPictureBytes ("p1", jpeg, std::nullopt));
            EXPECT_TRUE (processor.insertLocalPictureBytes ("p2", jpeg, juce::String ("Amp")));
            return processor;
        }

        static nlohmann::json marksOf (const RigshotAudioProcessor& processor, const char* id)
        {
            return processor.getMarksDocument().value (id, nlohmann::json());
        }

        static nlohmann::json listOf (const juce::String& text)
        {
            return rigshot::MarksDocument::toJson (*rigshot::MarksDocument::read (text.toStdString()));
        }
    };
} // namespace

// What the page drew comes back after save and reopen as the same text, and is saved again the same.
TEST_F (PictureMarks, localMarksSurviveSaveAndReopenByteForByte)
{
    auto& processor = withLocalPictures();
    ASSERT_TRUE (processor.setPictureMarks ("p1", arrowAndPin));
    ASSERT_TRUE (processor.setPictureMarks ("p2", knob));
    const auto document = processor.getMarksDocument().dump();
    EXPECT_EQ (marksOf (processor, "p1"), listOf (arrowAndPin));

    const auto state = save (processor);
    auto& restored = reopened (state);
    EXPECT_EQ (restored.getMarksDocument().dump(), document);
    EXPECT_EQ (save (restored), state);

    // The pictures themselves are as they were: marks are never drawn into them.
    EXPECT_EQ (heldPictures (restored).displayUrls, heldPictures (processor).displayUrls);
}

// A project saved before marks, or by a build that kept none, opens with its pictures unmarked;
// one whose marks are damaged opens with its pictures, the damaged list left out.
TEST_F (PictureMarks, statesWithoutMarksOrWithDamagedOnesOpenWithTheirPictures)
{
    auto& processor = withLocalPictures();
    ASSERT_TRUE (processor.setPictureMarks ("p1", arrowAndPin));
    ASSERT_TRUE (processor.setPictureMarks ("p2", knob));
    const auto state = save (processor);
    auto contents = SavedStateFormat::read (state.getData(), state.getSize());
    ASSERT_TRUE (contents.has_value() && contents->document.has_value());

    std::vector<SavedStateFormat::Picture> pictures;

    for (auto& picture : contents->pictures)
        pictures.push_back ({ picture.id, picture.bytes });

    const auto withRecords = [&] (const nlohmann::json& records)
    { return SavedStateFormat::write (contents->tree.get(), records.dump(), pictures); };

    auto records = nlohmann::json::parse (*contents->document);
    auto without = records;
    without["p1"].erase ("marks");
    without["p2"].erase ("marks");
    auto& unmarked = reopened (withRecords (without));
    EXPECT_EQ (unmarked.getMarksDocument(), nlohmann::json::object());
    EXPECT_EQ (unmarked.getLocalPicturesJson().size(), 2u);

    records["p1"]["marks"][0]["kind"] = "circle";
    // A member this build does not know is passed over, as builds before marks pass "marks" over.
    records["p2"]["later"] = { { "anything", 1 } };
    auto& damaged = reopened (withRecords (records));
    EXPECT_EQ (damaged.getLocalPicturesJson().size(), 2u);
    EXPECT_EQ (heldPictures (damaged).displayUrls.size(), 2u);
    EXPECT_EQ (marksOf (damaged, "p1"), nlohmann::json());
    EXPECT_EQ (marksOf (damaged, "p2"), listOf (knob));
}

// What the page sends is checked like any outside input: a damaged list is refused and the
// picture keeps its picture and its earlier marks.
TEST_F (PictureMarks, aDamagedListIsRefusedAndTheEarlierMarksStay)
{
    auto& processor = withLocalPictures();
    ASSERT_TRUE (processor.setPictureMarks ("p1", arrowAndPin));
    const auto before = processor.getMarksDocument();

    const juce::String refused[] = {
        R"([{"kind":"arrow","points":[[0.1,0.2],[1.5,0.7]],"color":"#fdd835","width":2}])",
        R"([{"kind":"pin","points":[[0.1,0.2]],"color":"#fdd835","width":2}])",
        "{}",
        "[" + juce::String::repeatedString ("[", 100000) + "]",
        juce::String::repeatedString (" ", (int) rigshot::MarksDocument::maxTextBytes) + "[]",
    };

    for (const auto& text : refused)
        EXPECT_FALSE (processor.setPictureMarks ("p1", text)) << text.substring (0, 100);

    // Marks for a picture the instance does not hold are refused too.
    EXPECT_FALSE (processor.setPictureMarks ("elsewhere", knob));
    EXPECT_FALSE (processor.setPictureMarks ("", knob));

    EXPECT_EQ (processor.getMarksDocument(), before);
    EXPECT_EQ (heldPictures (processor).displayUrls.size(), 2u);

    // An empty list removes them.
    EXPECT_TRUE (processor.setPictureMarks ("p1", "[]"));
    EXPECT_EQ (processor.getMarksDocument(), nlohmann::json::object());
}

// Turning a picture turns its marks in the same step; deleting it drops them.
TEST_F (PictureMarks, turningTurnsTheMarksAndDeletingDropsThem)
{
    auto& processor = withLocalPictures();
    ASSERT_TRUE (processor.setPictureMarks ("p1", arrowAndPin));
    ASSERT_TRUE (processor.setPictureMarks ("p2", knob));
    const auto upright = *rigshot::MarksDocument::read (arrowAndPin.toStdString());

    processor.rotateLocalPicture ("p1", true);
    EXPECT_EQ (marksOf (processor, "p1"), rigshot::MarksDocument::toJson (rigshot::MarksDocument::turned (upright, true)));
    EXPECT_EQ (marksOf (processor, "p1")[1]["points"], nlohmann::json::parse ("[[0.9,0.25]]"));
    EXPECT_EQ (heldPictures (processor).displayImages["p1"].getWidth(), 30);

    processor.rotateLocalPicture ("p1", false);
    processor.rotateLocalPicture ("p1", false);
    EXPECT_EQ (marksOf (processor, "p1"), rigshot::MarksDocument::toJson (rigshot::MarksDocument::turned (upright, false)));

    // The turned marks are what is saved.
    auto& restored = reopened (save (processor));
    EXPECT_EQ (restored.getMarksDocument(), processor.getMarksDocument());

    processor.deleteLocalPicture ("p1");
    EXPECT_EQ (processor.getMarksDocument().size(), 1u);
    EXPECT_EQ (marksOf (processor, "p2"), listOf (knob));

    // A phone sending the same picture again leaves its marks on it.
    ASSERT_TRUE (processor.insertLocalPictureBytes ("p2", encodeJpeg (makePatternImage (40, 30)), std::nullopt));
    EXPECT_EQ (marksOf (processor, "p2"), listOf (knob));
}

// Cloud pictures have no record: their marks are the instance's, by picture id, saved with the
// tree and kept through a change of mode.
TEST_F (PictureMarks, cloudMarksAreKeptByPictureId)
{
    auto& processor = makeProcessor();
    onMessageThread ([&]
                     {
                         processor.toggleMode (Mode::cloud);
                         processor.setTreeProperty ("selectedProjectId", "p1");
                         processor.setTreeProperty ("selectedVersionId", "v1");
                         processor.setTreeProperty ("selectedTrackId", "t1"); });
    ASSERT_EQ (processor.getCurrentMode(), Mode::cloud);
    holdPicture (processor, "c1", makePatternImage (40, 30));
    holdPicture (processor, "c2", makePatternImage (40, 30));

    ASSERT_TRUE (processor.setPictureMarks ("c1", arrowAndPin));
    ASSERT_TRUE (processor.setPictureMarks ("c2", knob));
    EXPECT_FALSE (processor.setPictureMarks ("not-held", knob));
    ASSERT_TRUE (processor.setPictureMarks ("c2", "[]"));
    const auto document = processor.getMarksDocument();
    EXPECT_EQ (document, nlohmann::json ({ { "c1", listOf (arrowAndPin) } }));

    // Saved in the tree, never in the live one the page is sent.
    EXPECT_FALSE (processor.copyTree().hasProperty ("cloudMarks"));
    const auto state = save (processor);
    auto& restored = reopened (state);
    EXPECT_EQ (restored.getCurrentMode(), Mode::cloud);
    EXPECT_EQ (restored.getMarksDocument().dump(), document.dump());
    EXPECT_FALSE (restored.copyTree().hasProperty ("cloudMarks"));
    EXPECT_EQ (save (restored), state);

    // Pictures cleared for another track leave the marks; local mode shows the local pictures'
    // marks, and back in cloud mode the cloud ones are there.
    onMessageThread ([&]
                     {
                         restored.resetPictures();
                         restored.toggleMode (Mode::local); });
    ASSERT_EQ (restored.getCurrentMode(), Mode::local);
    EXPECT_EQ (restored.getMarksDocument(), nlohmann::json::object());
    onMessageThread ([&]
                     { restored.toggleMode (Mode::cloud); });
    EXPECT_EQ (restored.getMarksDocument(), document);

    // A damaged document in a saved tree is left out list by list.
    auto contents = SavedStateFormat::read (state.getData(), state.getSize());
    ASSERT_TRUE (contents.has_value() && contents->tree != nullptr);
    contents->tree->setAttribute ("cloudMarks", R"({"c1":[{"kind":"pin"}],"c3":)" + knob + "}");
    std::vector<SavedStateFormat::Picture> pictures;

    for (auto& picture : contents->pictures)
        pictures.push_back ({ picture.id, picture.bytes });

    auto& damaged = reopened (SavedStateFormat::write (contents->tree.get(), contents->document.value_or (""), pictures));
    EXPECT_EQ (damaged.getMarksDocument(), nlohmann::json ({ { "c3", listOf (knob) } }));
}
