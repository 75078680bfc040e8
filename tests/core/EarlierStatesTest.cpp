// Saved states written by earlier builds, kept as they were written (tests/core/earlier-states;
// the fuzz seeds beside them are rewritten whenever the format changes, these never are): a
// project saved then must open now with the same pictures, descriptions and order.
#include "cloud/ProjectsDocument.h"
#include "local/LocalPictureStore.h"
#include "picture/PictureDecoding.h"
#include "support/ProcessorFixture.h"

#include <map>
#include <optional>

using namespace testing_support;

namespace
{
    juce::MemoryBlock earlierState (const char* name)
    {
        juce::MemoryBlock bytes;
        const auto file = juce::File (RIGSHOT_EARLIER_STATES).getChildFile (name);
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    // What a state carries after its tree, read as the layout lays it out (the document, then
    // each picture's id and bytes), without the plug-in's own reader; empty where it breaks.
    struct Carried
    {
        std::string document;
        std::map<std::string, juce::MemoryBlock> pictures;
    };

    Carried carried (const juce::MemoryBlock& state)
    {
        Carried result;
        juce::MemoryInputStream in (state, false);
        const auto treeSize = in.readInt();

        if (treeSize < 0 || treeSize > in.getNumBytesRemaining())
            return {};

        in.skipNextBytes (treeSize);
        const auto documentSize = in.readInt();

        if (documentSize < 0 || documentSize > in.getNumBytesRemaining())
            return {};

        juce::MemoryBlock document;
        in.readIntoMemoryBlock (document, documentSize);
        result.document = document.toString().toStdString();

        for (auto count = in.readInt(); count > 0 && ! in.isExhausted(); --count)
        {
            const auto id = in.readString().toStdString();
            const auto size = in.readInt();

            if (size <= 0 || size > in.getNumBytesRemaining())
                return {};

            in.readIntoMemoryBlock (result.pictures[id], size);
        }

        return result;
    }

    struct Shown
    {
        std::string id;
        std::optional<std::string> description;
        int width = 0, height = 0;

        bool operator== (const Shown&) const = default;
    };

    std::ostream& operator<< (std::ostream& out, const Shown& shown)
    {
        return out << shown.id << " \"" << shown.description.value_or ("(none)") << "\" " << shown.width << "x" << shown.height;
    }

    struct Case
    {
        const char* file;
        Mode mode;
        ProjectsDocument::TrackPath selected;
        // In the order the page lists them.
        std::vector<Shown> pictures;
    };

    class EarlierStates : public ProcessorFixture
    {
    protected:
        // What the instance shows of its pictures: local ones in their places, cloud ones in the
        // selected track's order, each with its description and the size of its display copy.
        std::vector<Shown> shownPictures (RigshotAudioProcessor& processor)
        {
            const auto held = processor.getPictureStore().snapshot();
            const auto size = [&held] (const std::string& id)
            {
                const auto found = held.pictures.find (juce::String (id));

                if (found == held.pictures.end() || found->second.display == nullptr)
                    return juce::Rectangle<int>();

                const auto& bytes = *found->second.display;
                return decodeImage (bytes.getData(), bytes.getSize()).getBounds();
            };
            const auto text = [] (const nlohmann::json& value)
            { return value.is_string() ? std::optional<std::string> (value.get<std::string>()) : std::nullopt; };

            std::vector<Shown> shown;

            if (processor.getCurrentMode() == Mode::local)
            {
                std::vector<std::pair<int, Shown>> placed;
                const auto records = processor.getLocalPicturesJson();

                for (const auto& [id, record] : records.items())
                    placed.push_back ({ record.value ("position", -1), { id, text (record.value ("description", nlohmann::json())), size (id).getWidth(), size (id).getHeight() } });

                std::sort (placed.begin(), placed.end(), [] (const auto& a, const auto& b)
                           { return a.first < b.first; });

                for (const auto& [position, picture] : placed)
                    shown.push_back (picture);

                return shown;
            }

            const auto projects = processor.getProjects();
            const auto track = processor.getSelectedTrack();

            for (const auto& id : ProjectsDocument::findPictureIds (projects, track).value_or (std::vector<std::string>()))
            {
                const auto* item = ProjectsDocument::findItem (projects, track, id);
                shown.push_back ({ id, item != nullptr ? text (item->value ("description", nlohmann::json())) : std::nullopt, size (id).getWidth(), size (id).getHeight() });
            }

            return shown;
        }
    };
} // namespace

TEST_F (EarlierStates, openWithTheirPicturesDescriptionsAndOrder)
{
    const Case cases[] = {
        // Local mode: two phone pictures, the first sent sideways (its display copy stands
        // upright), one described.
        { "local-two-pictures.state", Mode::local, {}, { { "phone-1", "Amp settings", 12, 16 }, { "phone-2", std::nullopt, 16, 12 } } },
        // Cloud mode: the selected track of a project with one downloaded picture.
        { "cloud-selected-track.state", Mode::cloud, { "p1", "v1", "t1" }, {} },
        // Damaged ones a fuzzer made of the two, and no picture from their broken rest. A tree
        // cut off after the version, whose attributes come twice: the first of each counts.
        { "repeated-attributes.state", Mode::cloud, { "p1", "v1", "" }, {} },
        // A tree whose text is not UTF-8 is refused whole: the instance stays as it started.
        { "lead-byte-without-continuation.state", Mode::local, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto state = earlierState (c.file);
        auto& processor = makeProcessor();
        processor.setStateInformation (state.getData(), (int) state.getSize());
        drainMessageThread();

        EXPECT_EQ (processor.getCurrentMode(), c.mode);
        const auto selected = processor.getSelectedTrack();
        EXPECT_EQ (selected.projectId, c.selected.projectId);
        EXPECT_EQ (selected.versionId, c.selected.versionId);
        EXPECT_EQ (selected.trackId, c.selected.trackId);
        EXPECT_EQ (shownPictures (processor), c.pictures);
        // Saved before marks: their pictures open unmarked.
        EXPECT_EQ (processor.getMarksDocument(), nlohmann::json::object());

        // Each picture is held as it was saved, byte for byte, and nothing else is.
        const auto saved = carried (state);
        const auto held = processor.getPictureStore().snapshot();
        EXPECT_EQ (held.pictures.size(), saved.pictures.size());

        for (const auto& [id, bytes] : saved.pictures)
        {
            const auto found = held.pictures.find (juce::String (id));
            ASSERT_NE (found, held.pictures.end()) << id;
            ASSERT_NE (found->second.display, nullptr) << id;
            EXPECT_TRUE (*found->second.display == bytes) << id;
        }

        // In cloud mode the selected track's project is the saved one, as it was saved: its
        // pictures' descriptions and order live there.
        if (c.mode == Mode::cloud && c.selected.isComplete() && ! saved.document.empty())
        {
            const auto project = ProjectsDocument::findProjectHoldingTrack (processor.getProjects(), selected);
            ASSERT_TRUE (project.has_value());
            EXPECT_EQ (*project, nlohmann::json::parse (saved.document, nullptr, false));
        }
    }
}
