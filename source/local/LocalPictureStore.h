#pragma once

#include "core/CachedImageData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The instance's pictures, held as their encoded bytes: a display copy for each, and the
// full-resolution copy once one is loaded. A session of hundreds of photos then costs about what
// their files cost; pixels are decoded only where a picture is shown or turned, by the caller.
//
// One lock guards everything here, and it is a leaf: nothing else is locked, and nothing is
// called out to, while it is held (the one exception is clear's step, which may only set plain
// values). Bytes are shared, never copied, by snapshots.
class LocalPictureStore
{
public:
    using Bytes = std::shared_ptr<const juce::MemoryBlock>;

    struct Picture
    {
        Bytes display;
        // Nothing until the full-resolution copy is loaded.
        Bytes full;
        // Moves on whenever either copy's bytes change (a turn, a download), so that an address
        // made from it names these bytes only.
        std::uint64_t version = 0;
    };

    // The records of local pictures (cloud pictures have none).
    using Records = std::map<juce::String, CachedImageData>;

    struct Snapshot
    {
        std::map<juce::String, Picture> pictures;
        Records records;
    };

    static Bytes share (juce::MemoryBlock bytes) { return std::make_shared<const juce::MemoryBlock> (std::move (bytes)); }

    // Moves on whenever the pictures are cleared for a change of mode or track, so that work
    // started before can tell that its picture no longer belongs.
    std::uint64_t getGeneration() const;

    // Clears everything and moves the generation on; inTheSameStep runs under the lock, so that
    // nothing stored meanwhile can see the pictures cleared but the step not yet taken.
    void clear (const std::function<void()>& inTheSameStep = {});

    // Replaces everything with pictures and records read from a saved state.
    void restore (std::map<juce::String, Bytes> displayCopies, std::optional<Records> records);

    // Stores a newly received local picture at the end of the order, unless the pictures were
    // cleared since generation was read.
    bool insertLocal (const juce::String& id, Bytes display, CachedImageData record, std::uint64_t generation);

    // Stores what a download brought (a display copy only when one was made), unless the pictures
    // were cleared since generation was read.
    bool putDownloaded (const juce::String& id, Bytes display, Bytes full, std::uint64_t generation);

    // The full-resolution copy of a picture still held, unless the pictures were cleared since.
    bool putFull (const juce::String& id, Bytes full, std::uint64_t generation);

    // A turned picture's new bytes; either may be nothing, which keeps that copy as it is.
    bool replace (const juce::String& id, Bytes display, Bytes full);

    // False when the picture has no record, or already stands there.
    bool move (const juce::String& id, int newPosition);
    bool describe (const juce::String& id, std::optional<juce::String> description);
    void renameFile (const juce::String& id, const juce::String& from, const juce::String& to);
    // Removes the picture and closes the gap in the order; false when it has no record.
    bool remove (const juce::String& id);
    // Drops every picture not in ids (a sync found them gone), and says which of ids still
    // lack their full-resolution copy.
    std::vector<juce::String> keepOnly (const std::set<juce::String>& ids);

    std::optional<Picture> find (const juce::String& id) const;
    bool hasRecord (const juce::String& id) const;
    bool isEmpty() const;
    std::vector<juce::String> getIds() const;
    // Each picture's written file name: its record's, or empty where it has none.
    std::map<juce::String, juce::String> getWrittenFileNames() const;
    Snapshot snapshot() const;

private:
    mutable juce::CriticalSection lock;
    std::map<juce::String, Picture> pictures;
    Records records;
    std::uint64_t generation = 0;
    std::uint64_t lastVersion = 0;
};
