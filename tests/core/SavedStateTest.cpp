/*
 * Checks the saved state's byte layout and how the processor restores it. A state is an int tree
 * size followed by the tree (a magic value, an int text length, the XML text and a zero byte).
 * Then come an int document size and the JSON document, an int picture count, and for each picture
 * its id as a zero-terminated string, an int size and its bytes. parse reads that layout
 * independently so the tests can inspect what getStateInformation writes. The tests then restore
 * good, hand-built or damaged states into fresh or reused processors and compare what is held,
 * what is saved again and which triggers are written.
 */
#include "state/SavedStateFormat.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace
{
    // Reads a saved state the way the format is laid out, without the plug-in's own code.
    struct ParsedState
    {
        int treeSize = 0;
        juce::uint32 magic = 0;
        std::unique_ptr<juce::XmlElement> xml;
        std::string document;
        // One entry per stored picture, in the order the state lists them, so tests can check that
        // order.
        std::vector<std::pair<juce::String, juce::MemoryBlock>> pictures;
    };

    ParsedState parse (const juce::MemoryBlock& block)
    {
        ParsedState state;
        juce::MemoryInputStream in (block, false);
        state.treeSize = in.readInt();
        const auto treeStart = in.getPosition();
        state.magic = (juce::uint32) in.readInt();
        const auto xmlLength = in.readInt();
        // The length counts the XML text alone; the tree also holds the 4-byte magic, the 4-byte
        // length and the closing zero byte, so a 200-byte text gives a tree size of 209.
        EXPECT_EQ (xmlLength, state.treeSize - 9);
        juce::MemoryBlock xmlText;
        in.readIntoMemoryBlock (xmlText, xmlLength);
        EXPECT_EQ (in.readByte(), 0);
        // The tree must end exactly where its size says, with nothing between the zero byte and
        // the document size.
        EXPECT_EQ (in.getPosition(), treeStart + state.treeSize);
        state.xml = juce::parseXML (xmlText.toString());

        const auto documentSize = in.readInt();
        juce::MemoryBlock document;
        in.readIntoMemoryBlock (document, documentSize);
        state.document = document.toString().toStdString();

        const auto count = in.readInt();

        for (int i = 0; i < count; ++i)
        {
            // readString stops at the zero byte that ends each id.
            const auto id = in.readString();
            juce::MemoryBlock data;
            in.readIntoMemoryBlock (data, in.readInt());
            state.pictures.emplace_back (id, data);
        }

        // No bytes may follow the last picture.
        EXPECT_TRUE (in.isExhausted());
        return state;
    }

    class SavedState : public ProcessorFixture
    {
    protected:
        juce::MemoryBlock save (RigshotAudioProcessor& processor)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            // Drained so that anything the save posts to the message thread has run before the
            // test goes on.
            drainMessageThread();
            return block;
        }

        void restore (RigshotAudioProcessor& processor, const juce::MemoryBlock& block)
        {
            processor.setStateInformation (block.getData(), (int) block.getSize());
            drainMessageThread();
        }

        size_t pictureCount (RigshotAudioProcessor& processor)
        {
            // Counts display images, one per held picture.
            return heldPictures (processor).displayImages.size();
        }
    };
} // namespace

TEST_F (SavedState, localModeLayoutAndRoundTrip)
{
    auto& original = makeProcessor();
    original.setAppProperty ("localSave", "0");
    const auto jpeg = encodeJpeg (makePatternImage (30, 20));

    onMessageThread ([&]
                     {
                         // trigger and dummy are set on the live tree only to show that saving
                         // leaves them out.
                         original.setTreeProperty ("trigger", "123");
                         original.setTreeProperty ("dummy", "x");
                         ASSERT_TRUE (original.addLocalPicture ("a", toDataUrl (jpeg)));
                         ASSERT_TRUE (original.addLocalPicture ("b", toDataUrl (jpeg)));
                         ASSERT_TRUE (original.addLocalPicture ("c", toDataUrl (jpeg)));
                         original.editLocalDescription ("b", "Amp");
                         // Moving c to position 0 shifts a to 1, as checked after the restore.
                         original.moveLocalPictureToPosition ("c", 0); });

    const auto block = save (original);
    const auto parsed = parse (block);
    EXPECT_EQ (parsed.magic, 0x21324356u);
    ASSERT_NE (parsed.xml, nullptr);
    EXPECT_TRUE (parsed.xml->hasTagName ("savedParams"));
    EXPECT_EQ (parsed.xml->getStringAttribute ("pluginVersion"), "10");
    EXPECT_FALSE (parsed.xml->hasAttribute ("trigger"));
    EXPECT_FALSE (parsed.xml->hasAttribute ("dummy"));
    EXPECT_EQ (parsed.xml->getIntAttribute ("mode"), 2);

    const auto document = nlohmann::json::parse (parsed.document);
    EXPECT_EQ (document.size(), 3u);
    EXPECT_EQ (document["b"]["description"], "Amp");
    EXPECT_TRUE (document["a"]["description"].is_null());
    EXPECT_EQ (document["c"]["position"], 0);
    EXPECT_EQ (document["a"]["type"], "picture");
    // Saving was off: no file was written, and the record says so.
    EXPECT_TRUE (document["a"].contains ("file_name") && document["a"]["file_name"].is_null());

    ASSERT_EQ (parsed.pictures.size(), 3u);
    // The first stored picture is a although c comes first by position, so the stored order is not
    // the display order.
    EXPECT_EQ (parsed.pictures[0].first, "a");
    // The stored bytes decode as an image file on their own.
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (parsed.pictures[0].second.getData(), parsed.pictures[0].second.getSize()).isValid());

    // Into a new instance, before its first prepareToPlay.
    auto& restored = makeProcessor();
    TriggerRecorder recorder (restored);
    restore (restored, block);

    // Saved again at once, the bytes are the same.
    EXPECT_EQ (save (restored), block);

    EXPECT_EQ (restored.getCurrentMode(), Mode::local);
    EXPECT_EQ (pictureCount (restored), 3u);
    const auto local = restored.getLocalPicturesJson();
    EXPECT_EQ (local["b"]["description"], "Amp");
    EXPECT_EQ (local["c"]["position"], 0);
    EXPECT_EQ (local["a"]["position"], 1);
    // Restoring is announced with a pictures trigger.
    EXPECT_TRUE (recorder.withoutResets().contains ("pictures"));

    // A state saved before file names were kept is restored, and saved again, as it was.
    auto older = document;

    for (auto& record : older)
        record.erase ("file_name");

    std::vector<SavedStateFormat::PictureBytes> olderPictures;

    for (const auto& [id, bytes] : parsed.pictures)
        olderPictures.push_back ({ id, bytes.getData(), bytes.getSize() });

    auto& fromOlder = makeProcessor();
    // Rebuilds a state with SavedStateFormat::write from the parsed tree, the document without
    // file names and the same picture bytes.
    restore (fromOlder, SavedStateFormat::write (parsed.xml.get(), older.dump(), olderPictures));
    // Saving again must not add file_name back: the document comes out equal to the one written.
    EXPECT_EQ (nlohmann::json::parse (parse (save (fromOlder)).document), older);

    // The running id replaces the saved one once the instance has started.
    restored.prepareToPlay (48000, 256);
    restore (restored, block);
    // The instance has started, so restoring keeps its running id in uniqueId instead of the saved
    // one.
    EXPECT_EQ ((int) restored.getTreeProperty ("uniqueId"), restored.getInstanceId());
}

TEST_F (SavedState, cloudModeSavesTheSelectedProjectOnlyWithATrack)
{
    auto& processor = makeProcessor();
    const nlohmann::json project = { { "id", "p1" }, { "title", "Song" }, { "versions", { { "v1", { { "id", "v1" }, { "tracks", { { "t1", { { "id", "t1" }, { "items", nlohmann::json::object() } } } } } } } } } };

    // p2 sits beside p1 to show that only the selected project is saved.
    processor.setProjects ({ { "projects", { { "p1", project }, { "p2", { { "id", "p2" } } } } } });
    onMessageThread ([&]
                     {
                         processor.setTreeProperty ("mode", 1);
                         processor.setTreeProperty ("selectedProjectId", "p1");
                         processor.setTreeProperty ("selectedVersionId", "v1");
                         processor.setTreeProperty ("selectedTrackId", "t1");
                         // The picture is held as an image only, with no data URL.
                         holdPicture (processor, "i1", makePatternImage (8, 8)); });

    const auto withTrack = parse (save (processor));
    EXPECT_EQ (nlohmann::json::parse (withTrack.document), project);
    ASSERT_EQ (withTrack.pictures.size(), 1u);
    EXPECT_GT (withTrack.pictures[0].second.getSize(), 0u); // encoded from the image when there is no data URL

    // Restored into an instance that has no projects yet.
    auto& other = makeProcessor();
    // other has no projects, so p1 can only reach it through the saved document.
    restore (other, save (processor));
    EXPECT_EQ (other.getCurrentMode(), Mode::cloud);
    EXPECT_EQ (other.getProjects()["projects"]["p1"], project);

    // Without a track the selection and the live pictures go.
    onMessageThread ([&]
                     { processor.setTreeProperty ("selectedTrackId", ""); });
    const auto withoutTrack = parse (save (processor));
    // With the track cleared, the save writes an empty document and no pictures, clears the
    // project and version selection in the saved tree, and drops the held pictures from the live
    // instance too.
    EXPECT_EQ (withoutTrack.document, "");
    EXPECT_TRUE (withoutTrack.pictures.empty());
    EXPECT_EQ (withoutTrack.xml->getStringAttribute ("selectedProjectId"), "");
    EXPECT_EQ (withoutTrack.xml->getStringAttribute ("selectedVersionId"), "");
    EXPECT_EQ (pictureCount (processor), 0u);
}

TEST_F (SavedState, damagedBlocksNeverCrashAndBadHeadersChangeNothing)
{
    auto& processor = makeProcessor();
    processor.setAppProperty ("localSave", "0");
    onMessageThread ([&]
                     { ASSERT_TRUE (processor.addLocalPicture ("keep", toDataUrl (encodeJpeg (makePatternImage (8, 8))))); });
    const auto good = save (processor);

    TriggerRecorder recorder (processor);

    // Four bad headers: three bytes, too few for a tree size and a tree; only the first four bytes
    // of a good state; sixteen zero bytes, a tree size of 0; and a good state whose tree size is
    // set to the whole block's size, more than remains after it.
    for (const auto& bytes : { juce::MemoryBlock ("abc", 3), juce::MemoryBlock (good.getData(), 4), []
                               { juce::MemoryBlock b (16, true); return b; }(),
                               [&]
                               { auto b = good; *static_cast<int*> (b.getData()) = (int) b.getSize(); return b; }() })
    {
        restore (processor, bytes);
        // The picture held before survives each of them.
        EXPECT_EQ (pictureCount (processor), 1u);
    }

    // No trigger is written for any of the four.
    EXPECT_TRUE (recorder.values.isEmpty());

    // Every cut-off point and random damage is survived.
    for (size_t length = 5; length < good.getSize(); length += 97)
        restore (processor, juce::MemoryBlock (good.getData(), length));

    // A fixed seed makes the 200 rounds of eight overwritten bytes the same on every run.
    juce::Random random (1234);

    for (int round = 0; round < 200; ++round)
    {
        auto damaged = good;

        for (int flips = 0; flips < 8; ++flips)
            static_cast<char*> (damaged.getData())[random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);

        restore (processor, damaged);
    }

    // A good state still restores after all of that.
    restore (processor, good);
    EXPECT_EQ (pictureCount (processor), 1u);
}

// Found by fuzzing: tree text that ends inside a broken UTF-8 sequence, or that gives a lead byte
// something other than a continuation byte, made the framework's XML parser read past the end of
// the text. Such text is refused whole and the rest of the state is still restored.
TEST_F (SavedState, treeTextThatIsNotUtf8IsRefusedAndTheRestStillRestored)
{
    auto& processor = makeProcessor();
    processor.setAppProperty ("localSave", "0");
    onMessageThread ([&]
                     { ASSERT_TRUE (processor.addLocalPicture ("keep", toDataUrl (encodeJpeg (makePatternImage (8, 8))))); });
    const auto good = save (processor);
    // The good tree's size, needed to find where its document starts: 4 bytes in, plus that size.
    const auto goodTreeSize = *static_cast<const int*> (good.getData());

    for (const std::string title : { "\xff\xff\xff", "Mo\xd1\x06re\"/>", "\xd2\xd2\xd2\xd2\"/>", "\xc0\xaf\"/>", "\xed\xa0\x80\"/>", "\xf4\x90\x80\x80\"/>", "x\"/><!-- \xe2\x82" })
    {
        SCOPED_TRACE (juce::String::toHexString (title.data(), (int) title.size()).toStdString());
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams mode=\"2\" localTrackTitle=\"" + title;
        juce::MemoryOutputStream damaged;
        // This hand-built tree has no closing zero byte, so its size is 8 plus the text length,
        // and the length field counts the text alone.
        damaged.writeInt (8 + (int) text.size());
        damaged.writeInt (0x21324356);
        damaged.writeInt ((int) text.size());
        damaged.write (text.data(), text.size());
        // After the damaged tree, the good state's document and pictures are copied unchanged.
        damaged.write (static_cast<const char*> (good.getData()) + 4 + goodTreeSize, good.getSize() - 4 - (size_t) goodTreeSize);

        onMessageThread ([&]
                         {
            // Set before each restore so that the title can only read Kept if the damaged tree was
            // refused; the pictures are reset so that the one held afterwards must come from the
            // rest of the state.
            processor.setTreeProperty ("localTrackTitle", "Kept");
            processor.resetPictures(); });
        restore (processor, damaged.getMemoryBlock());

        EXPECT_EQ (processor.getTreeProperty ("localTrackTitle").toString(), "Kept");
        EXPECT_EQ (pictureCount (processor), 1u);
    }
}

// Found while fuzzing the local pictures document: a floating-point position beyond int's range
// was cast to int, which is undefined. Such positions are brought into range; others truncate.
TEST_F (SavedState, localDocumentPositionsOutOfRangeAreClamped)
{
    auto& processor = makeProcessor();

    juce::XmlElement tree ("savedParams");
    tree.setAttribute ("mode", 2);
    juce::MemoryBlock treeBlock;
    // Writes the tree in the framework's own binary XML layout.
    juce::AudioProcessor::copyXmlToBinary (tree, treeBlock);

    const std::string document = R"({"huge":{"inserted_at":"x","type":"picture","position":1e300},)"
                                 R"("tiny":{"inserted_at":"x","type":"picture","position":-1e300},)"
                                 R"("fraction":{"inserted_at":"x","type":"picture","position":2.7},)"
                                 R"("flag":{"inserted_at":"x","type":"picture","position":true}})";
    juce::MemoryOutputStream state;
    state.writeInt ((int) treeBlock.getSize());
    state.write (treeBlock.getData(), treeBlock.getSize());
    state.writeInt ((int) document.size());
    state.write (document.data(), document.size());
    // A picture count of 0, so the four records come from the document alone.
    state.writeInt (0);
    restore (processor, state.getMemoryBlock());

    const auto& metadata = heldPictures (processor).records;
    ASSERT_EQ (metadata.size(), 4u);
    // 1e300 and -1e300 clamp to int's limits, 2.7 truncates to 2 and true reads as 1.
    EXPECT_EQ (metadata.at ("huge").position, std::numeric_limits<int>::max());
    EXPECT_EQ (metadata.at ("tiny").position, std::numeric_limits<int>::min());
    EXPECT_EQ (metadata.at ("fraction").position, 2);
    EXPECT_EQ (metadata.at ("flag").position, 1);
}

// Found by fuzzing: a tree that names the cloud selection twice restored with both copies; the
// first save cleared one copy and kept the other, so saving again after a reopen gave other bytes.
TEST_F (SavedState, anAttributeGivenTwiceKeepsTheFirstAndSavesTheSameAfterAReopen)
{
    auto& processor = makeProcessor();

    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?> <savedParams mode="1" )"
                             R"(selectedUserAccountId="acc-1" selectedProjectId="p1" selectedVersionId="v1" )"
                             R"(selectedUserAccountId="acc-2" selectedProjectId="p2"/>)";
    juce::MemoryOutputStream state;
    // Here the length field counts the text plus the zero byte written after it, so the tree size
    // is 9 plus the text length.
    state.writeInt (9 + (int) text.size());
    state.writeInt (0x21324356);
    state.writeInt ((int) text.size() + 1);
    state.write (text.data(), text.size());
    state.writeByte (0);
    // An empty document and no pictures follow the tree.
    state.writeInt (0);
    state.writeInt (0);
    restore (processor, state.getMemoryBlock());

    // The first of each repeated attribute wins: p1, not p2.
    EXPECT_EQ (processor.getTreeProperty ("selectedProjectId").toString(), "p1");

    const auto saved = save (processor);
    restore (processor, saved);
    // A save, a restore and another save must give identical bytes.
    EXPECT_EQ (save (processor), saved);

    const auto xml = parse (saved).xml;
    ASSERT_NE (xml, nullptr);
    int namings = 0;

    // Counts how often selectedProjectId is named in the saved tree; a count of one means the
    // duplicate was not written back.
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        namings += xml->getAttributeName (i) == "selectedProjectId" ? 1 : 0;

    EXPECT_EQ (namings, 1);
}
