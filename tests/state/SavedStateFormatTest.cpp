#include "state/SavedStateFormat.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace
{
    std::vector<SavedStateFormat::Picture> twoPictures()
    {
        return { { "first", juce::MemoryBlock ("\xff\xd8 one", 6) }, { "second", juce::MemoryBlock ("\xff\xd8 two!", 7) } };
    }

    juce::MemoryBlock sample()
    {
        juce::XmlElement tree ("savedParams");
        tree.setAttribute ("mode", 2);
        tree.setAttribute ("localTrackTitle", juce::String::fromUTF8 ("Gtr \xc3\xa9"));
        return SavedStateFormat::write (&tree, R"({"first":{"position":0}})", twoPictures());
    }

    juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, std::size_t count)
    {
        return { block.getData(), count };
    }
} // namespace

TEST (SavedStateFormat, readsWhatItWrote)
{
    const auto bytes = sample();
    const auto contents = SavedStateFormat::read (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (contents.has_value());
    ASSERT_NE (contents->tree, nullptr);
    EXPECT_EQ (contents->tree->getStringAttribute ("localTrackTitle"), juce::String::fromUTF8 ("Gtr \xc3\xa9"));
    EXPECT_EQ (contents->document, std::optional<std::string> (R"({"first":{"position":0}})"));
    ASSERT_EQ (contents->pictures.size(), 2u);

    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (contents->pictures[i].id, twoPictures()[i].id);
        EXPECT_EQ (contents->pictures[i].bytes, twoPictures()[i].bytes);
    }

    // Written again, the same bytes: a project reopened and saved does not change.
    EXPECT_EQ (SavedStateFormat::write (contents->tree.get(), *contents->document, contents->pictures), bytes);
}

// The state is written in place, into one block sized first; its bytes are still those the
// framework's streams write, which every earlier version wrote and every version reads.
TEST (SavedStateFormat, laysTheBytesOutAsTheFrameworksStreamsDo)
{
    const auto streamed = [] (const juce::XmlElement* tree, const std::string& document, const std::vector<SavedStateFormat::Picture>& pictures)
    {
        juce::MemoryBlock treeBlock;

        if (tree != nullptr)
            juce::AudioProcessor::copyXmlToBinary (*tree, treeBlock);

        juce::MemoryOutputStream out;
        out.writeInt ((int) treeBlock.getSize());
        out.write (treeBlock.getData(), treeBlock.getSize());
        out.writeInt ((int) document.size());
        out.write (document.data(), document.size());
        out.writeInt ((int) pictures.size());

        for (const auto& picture : pictures)
        {
            out.writeString (picture.id);
            out.writeInt ((int) picture.bytes.getSize());
            out.write (picture.bytes.getData(), picture.bytes.getSize());
        }

        return out.getMemoryBlock();
    };

    juce::XmlElement tree ("savedParams");
    tree.setAttribute ("mode", 2);
    tree.setAttribute ("localTrackTitle", juce::String::fromUTF8 ("Gr\xc3\xb6\xc3\x9f"
                                                                  "e & <Amp>"));
    auto pictures = twoPictures();
    pictures.push_back ({ juce::String::fromUTF8 ("\xc3\x9cn\xc3\xaf/c\xc3\xb8"
                                                  "d\xc3\xa9 id"),
                          juce::MemoryBlock ("\xff\xd8 three", 8) });
    pictures.push_back ({ "empty", {} });

    const struct
    {
        const char* name;
        const juce::XmlElement* tree;
        std::string document;
        std::vector<SavedStateFormat::Picture> pictures;
    } cases[] = {
        { "a local project", &tree, R"({"first":{"position":0}})", pictures },
        { "no document", &tree, "", twoPictures() },
        { "nothing at all", nullptr, "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SavedStateFormat::write (c.tree, c.document, c.pictures), streamed (c.tree, c.document, c.pictures));
    }
}

// A host hands back what it kept, which may be cut off or damaged: what is whole is read, the rest
// is left, and bytes that cannot be a state are refused as a whole.
TEST (SavedStateFormat, readsWhatIsWholeOfDamagedBytes)
{
    const auto bytes = sample();
    const auto size = bytes.getSize();
    const auto treeSize = (std::size_t) juce::ByteOrder::littleEndianInt (bytes.getData());

    EXPECT_FALSE (SavedStateFormat::read (nullptr, 10).has_value());
    EXPECT_FALSE (SavedStateFormat::read (bytes.getData(), 3).has_value());

    // Bytes that end inside the tree are no state at all.
    const auto cutTree = firstBytes (bytes, 4 + treeSize / 2);
    EXPECT_FALSE (SavedStateFormat::read (cutTree.getData(), cutTree.getSize()).has_value());

    // A tree whose text is not UTF-8 is refused; what follows it is still read.
    auto badText = bytes;
    static_cast<unsigned char*> (badText.getData())[4 + 8 + 2] = 0xd1;
    const auto withoutTree = SavedStateFormat::read (badText.getData(), badText.getSize());
    ASSERT_TRUE (withoutTree.has_value());
    EXPECT_EQ (withoutTree->tree, nullptr);
    EXPECT_EQ (withoutTree->pictures.size(), 2u);

    // The last picture cut short: the first one stays.
    const auto cutPicture = firstBytes (bytes, size - 3);
    const auto onePicture = SavedStateFormat::read (cutPicture.getData(), cutPicture.getSize());
    ASSERT_TRUE (onePicture.has_value());
    EXPECT_NE (onePicture->tree, nullptr);
    ASSERT_EQ (onePicture->pictures.size(), 1u);
    EXPECT_EQ (onePicture->pictures[0].id, "first");

    // A tree size beyond the bytes is no state at all.
    auto wrongSize = bytes;
    static_cast<char*> (wrongSize.getData())[3] = 0x7f;
    EXPECT_FALSE (SavedStateFormat::read (wrongSize.getData(), wrongSize.getSize()).has_value());

    // An empty picture is skipped, the ones after it are read.
    juce::XmlElement tree ("savedParams");
    const auto withEmpty = SavedStateFormat::write (&tree, "", { { "empty", {} }, twoPictures()[1] });
    const auto skipped = SavedStateFormat::read (withEmpty.getData(), withEmpty.getSize());
    ASSERT_TRUE (skipped.has_value());
    EXPECT_FALSE (skipped->document.has_value());
    ASSERT_EQ (skipped->pictures.size(), 1u);
    EXPECT_EQ (skipped->pictures[0].id, "second");

    // An id that is not text (a lead byte, then a quote) is passed over with its picture, so that
    // what is read is what would be written again; the pictures after it are read.
    auto badId = bytes;
    auto* raw = static_cast<unsigned char*> (badId.getData());
    const char idText[] = "first"; // with its NUL, as ids are stored
    const auto firstId = (std::size_t) (std::search (raw, raw + badId.getSize(), idText, idText + sizeof (idText)) - raw);
    ASSERT_LT (firstId, badId.getSize());
    raw[firstId] = 0xe0;
    raw[firstId + 1] = '"';
    const auto withoutBadId = SavedStateFormat::read (badId.getData(), badId.getSize());
    ASSERT_TRUE (withoutBadId.has_value());
    ASSERT_EQ (withoutBadId->pictures.size(), 1u);
    EXPECT_EQ (withoutBadId->pictures[0].id, "second");
}
