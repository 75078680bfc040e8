#include "state/SavedStateFormat.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

#include <thread>

using namespace testing_support;

namespace
{
    std::string repeated (const std::string& text, std::size_t times)
    {
        std::string result;
        result.reserve (text.size() * times);

        for (std::size_t i = 0; i < times; ++i)
            result += text;

        return result;
    }

    // The tree block exactly as the framework writes one (magic, length, text, NUL), so that a
    // tree too deep to build as XML in the test can still be handed over.
    juce::MemoryBlock treeBlock (const std::string& xmlText)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.size() + 1);
        out.write (xmlText.data(), xmlText.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock savedState (const std::string& xmlText, const std::string& document, const juce::MemoryBlock& picture)
    {
        const auto tree = treeBlock (xmlText);
        juce::MemoryOutputStream out;
        out.writeInt ((int) tree.getSize());
        out.write (tree.getData(), tree.getSize());
        out.writeInt ((int) document.size());
        out.write (document.data(), document.size());
        out.writeInt (1);
        out.writeString ("kept");
        out.writeInt ((int) picture.getSize());
        out.write (picture.getData(), picture.getSize());
        return out.getMemoryBlock();
    }

    const std::string localTree = R"(<savedParams mode="2" localTrackTitle="Deep"/>)";
    const std::string cloudTree = R"(<savedParams mode="1" selectedProjectId="p" selectedVersionId="v" selectedTrackId="t"/>)";

    using DeepState = ProcessorFixture;
} // namespace

// A project a stranger hands over, or a service's answer kept in one, may nest its text as deep
// as it likes; the host restores it on a thread of its own, whose stack is the usual size.
TEST_F (DeepState, isRefusedBeforeAnyParserRecursesAndTheRestStillLoads)
{
    const auto picture = encodeJpeg (makePatternImage (32, 24));

    struct Case
    {
        const char* what;
        std::string tree;
        std::string document;
        bool treeKept;
    };

    const Case cases[] = {
        { "a tree nested 200,000 elements deep", "<savedParams mode=\"2\">" + repeated ("<a>", 200'000) + repeated ("</a>", 200'000) + "</savedParams>", "", false },
        { "a cloud project nested 100,000 arrays deep", cloudTree, "{\"versions\":" + std::string (100'000, '[') + std::string (100'000, ']') + "}", true },
        { "local records nested 100,000 objects deep", localTree, "{\"kept\":" + repeated ("{\"a\":", 100'000) + "1" + std::string (100'000, '}') + "}", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& processor = makeProcessor();
        const auto state = savedState (c.tree, c.document, picture);

        std::thread host ([&]
                          { processor.setStateInformation (state.getData(), (int) state.getSize()); });
        host.join();
        drainMessageThread();

        // The damaged part is passed over; the picture and whatever tree was whole are kept.
        EXPECT_EQ (heldPictures (processor).displayImages.size(), 1u);

        if (c.treeKept)
        {
            EXPECT_NE (processor.getTreeProperty ("mode", 0).toString(), "0");
        }

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), picture.getSize());
        destroy (processor);
    }
}
