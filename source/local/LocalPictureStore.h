#pragma once

#include "local/CachedImageData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The instance's pictures, held as their encoded bytes: a display copy for each, and the
// full-resolution copy once one is loaded. A local picture's full-resolution copy is its file in
// the instance's folder, named here and read where it is used, whenever the page shows that file
// as it is; only one the page cannot show (HEIC: a JPEG made from it) and a cloud download are
// held in memory. A reopened session of hundreds of photos then costs about what its display
// copies cost; pixels are decoded only where a picture is shown or turned, by the caller.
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
        // The full-resolution copy where it is held in memory: nothing until it is loaded, and
        // nothing where fullFile holds it.
        Bytes full;
        // The file that holds the full-resolution copy instead, as it is (readFull reads it).
        juce::File fullFile;
        // Moves on whenever either copy changes (a turn, a download, a load), so that an address
        // made from it names these bytes only.
        std::uint64_t version = 0;

        bool hasFull() const { return full != nullptr || fullFile != juce::File(); }
    };

    // The records of local pictures (cloud pictures have none).
    using Records = std::map<juce::String, CachedImageData>;

    struct Snapshot
    {
        std::map<juce::String, Picture> pictures;
        Records records;
    };

    static Bytes share (juce::MemoryBlock bytes) { return std::make_shared<const juce::MemoryBlock> (std::move (bytes)); }

    // Whether the page's web view shows picture bytes as they are (it shows no HEIC).
    static bool isShownAsIs (const void* data, std::size_t size);
    // A full-resolution copy as it is held, so that the page is only ever given what it can
    // show: the bytes themselves, or a JPEG made from them (upright) for a format the web view
    // cannot show. Nothing when they cannot be decoded. Image work: never on the message thread.
    static Bytes forThePage (juce::MemoryBlock bytes);

    // A picture's full-resolution copy: the bytes held, or its file's bytes read whole. Nothing
    // when it has none, or its file is gone or no longer starts as a picture. A file is read in
    // one read; disk work, so never on the message thread but where the framework waits there.
    static Bytes readFull (const Picture& picture);
    // The bytes of a file that holds a full-resolution copy. Files are never changed once
    // written, only moved to the deleted pictures, where another copy of the project may have
    // moved this one: it is read there when it is gone from where it was named.
    static Bytes readFullFile (const juce::File& file);

    // Moves on whenever the pictures are cleared for a change of mode or track, so that work
    // started before can tell that its picture no longer belongs.
    std::uint64_t getGeneration() const;

    // Clears everything and moves the generation on; inTheSameStep runs under the lock, so that
    // nothing stored meanwhile can see the pictures cleared but the step not yet taken.
    void clear (const std::function<void()>& inTheSameStep = {});

    // Replaces everything with pictures and records read from a saved state, and moves the
    // generation on as clear does (work started before belongs to what was replaced);
    // inTheSameStep runs under the lock.
    void restore (std::map<juce::String, Bytes> displayCopies, std::optional<Records> records, const std::function<void()>& inTheSameStep = {});

    // Stores a received local picture, unless the pictures were cleared since generation was
    // read: a new id at the end of the order, an id already held (a phone's retried post) in its
    // own place, so that the positions stay 0 to n-1.
    bool insertLocal (const juce::String& id, Bytes display, CachedImageData record, std::uint64_t generation);

    // Stores what a download brought (a display copy only when one was made), unless the pictures
    // were cleared since generation was read.
    bool putDownloaded (const juce::String& id, Bytes display, Bytes full, std::uint64_t generation);

    // The full-resolution copy of a picture still held, as found when the picture stood at
    // version: its bytes, or the file that holds them as the page shows them. Refused when the
    // pictures were cleared since, or the picture changed since (a turn made meanwhile has its
    // own copy, which the one found before it must not replace).
    bool putFull (const juce::String& id, Bytes full, std::uint64_t generation, std::uint64_t version);
    bool putFullFile (const juce::String& id, const juce::File& file, std::uint64_t generation, std::uint64_t version);

    // A picture's new bytes; either may be nothing, which keeps that copy as it is.
    bool replace (const juce::String& id, Bytes display, Bytes full);
    // The same for a turned picture, whose full-resolution copy may be given as the file that
    // holds it instead. When the display copy is given, the picture's marks turn with it in the
    // same step, so that no reader sees the one turned without the other.
    bool turn (const juce::String& id, Bytes display, Bytes full, bool clockwise, const juce::File& fullFile = {});

    // The marks of a picture with a record (nothing or an empty list removes them); false when
    // it has none.
    bool setMarks (const juce::String& id, rigshot::SharedMarks marks);
    // Every picture's marks that has any.
    std::map<juce::String, rigshot::SharedMarks> getMarks() const;

    // False when the picture has no record, or already stands there.
    bool move (const juce::String& id, int newPosition);
    bool describe (const juce::String& id, std::optional<juce::String> description);
    // The picture's file is now the one named to, if its record still names from.
    void renameFile (const juce::String& id, const std::optional<juce::String>& from, const juce::String& to);
    // Removes the picture and closes the gap in the order; false when it has no record.
    bool remove (const juce::String& id);
    // Drops every picture not in ids (a sync found them gone), and says which of ids still
    // lack their full-resolution copy.
    std::vector<juce::String> keepOnly (const std::set<juce::String>& ids);

    std::optional<Picture> find (const juce::String& id) const;
    bool hasRecord (const juce::String& id) const;
    bool isEmpty() const;
    std::vector<juce::String> getIds() const;
    // Each picture's written file name, as its record has it (CachedImageData::fileName); not
    // known where it has no record.
    std::map<juce::String, std::optional<juce::String>> getWrittenFileNames() const;
    Snapshot snapshot() const;

private:
    bool replaceWhileLocked (const juce::String& id, Bytes display, Bytes full, const juce::File& fullFile);

    mutable juce::CriticalSection lock;
    std::map<juce::String, Picture> pictures;
    Records records;
    std::uint64_t generation = 0;
    std::uint64_t lastVersion = 0;
};
