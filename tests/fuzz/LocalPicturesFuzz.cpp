// The local pictures document of a saved state (the pictures' metadata, read back from a host
// project) restored into a local-mode instance, then used as the local store uses it: the
// document for the page, the full-resolution pictures from the instance folder, reordering,
// editing, saving and restoring (the marks kept as they were) and deleting. The input is the
// document's JSON text; pictures "a" and "b" come with
// it, and "a" also has a file in the instance folder.
#include "FuzzSupport.h"
#include "local/LocalPictureStore.h"

#include <climits>
#include <cstdlib>

namespace
{
    void prepareFolder()
    {
        const auto folder = fuzzing::instanceFolder();
        folder.createDirectory();
        const auto& jpeg = fuzzing::smallJpeg();
        folder.getChildFile ("2026-01-01_00-00-00_Track_a.jpg").replaceWithData (jpeg.getData(), jpeg.getSize());
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialise();
    fuzzing::resetProcessor();
    prepareFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzing::resetProcessor();
    auto& processor = fuzzing::processor();

    juce::ValueTree tree ("savedParams");
    tree.setProperty ("mode", 2, nullptr);
    tree.setProperty ("localFolderName", "fuzz", nullptr);
    const auto state = fuzzing::makeSavedState (tree,
                                                std::string (reinterpret_cast<const char*> (data), size),
                                                { { "a", fuzzing::smallJpeg() }, { "b", fuzzing::smallJpeg() } });
    processor.setStateInformation (state.getData(), (int) state.getSize());

    const auto document = processor.getLocalPicturesJson();
    std::vector<std::pair<juce::String, int>> records;
    for (const auto& [id, record] : processor.getPictureStore().snapshot().records)
        if (records.size() < 4)
            records.emplace_back (id, record.position);

    for (const auto& [id, position] : records)
    {
        processor.moveLocalPictureToPosition (id, position < INT_MAX ? position + 1 : 0);
        processor.moveLocalPictureToPosition (id, 0);
        processor.editLocalDescription (id, "seen");
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // The pictures' marks come back from the saved state as they were, to the byte.
    const auto marks = processor.getMarksDocument().dump();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    if (processor.getMarksDocument().dump() != marks)
        std::abort();

    // Deleting "b" removes no file (it has none) but renumbers the others.
    processor.deleteLocalPicture ("b");
    processor.getLocalPicturesJson();

    fuzzing::dispatchPendingMessages();
    return 0;
}
