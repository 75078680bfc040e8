/*
 * Keeps each picture's encoded display and full-resolution bytes, and the records of local
 * pictures, in two maps keyed by id and guarded by one lock. Pictures and records are separate
 * maps, so a picture may exist with no record, and setMarks, move, describe and remove act only on
 * ids that have a record. A generation counter rises on clear and restore, so writes from work
 * started earlier are refused when their generation no longer matches. A version counter shared by
 * all pictures gives each change to a picture a new number, so a late full-resolution copy cannot
 * overwrite a newer turn. Records keep positions 0 to n-1, adjusted together with each insert,
 * move and remove.
 */
#include "local/LocalPictureStore.h"

#include "local/LocalPictureFiles.h"
#include "marks/MarksDocument.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"

bool LocalPictureStore::isShownAsIs (const void* data, std::size_t size)
{
    const auto header = readPictureHeader (data, size);
    // A missing or unreadable header gives false, so unknown bytes are never passed to the page as
    // they are.
    return header && pictureFormat (header->format).shownByThePage;
}

LocalPictureStore::Bytes LocalPictureStore::forThePage (juce::MemoryBlock bytes)
{
    if (isShownAsIs (bytes.getData(), bytes.getSize()))
        return share (std::move (bytes));

    // Other formats are decoded upright and re-encoded as JPEG; if decoding fails, the result is
    // nullptr rather than bytes the page cannot show.
    const auto upright = decodeUpright (bytes.getData(), bytes.getSize());
    return upright.isValid() ? share (encodeJpegBytes (upright)) : nullptr;
}

LocalPictureStore::Bytes LocalPictureStore::readFull (const Picture& picture)
{
    // Bytes held in memory win; with neither copy set, this returns the empty full, which is
    // nullptr.
    if (picture.full != nullptr || picture.fullFile == juce::File())
        return picture.full;

    return readFullFile (picture.fullFile);
}

LocalPictureStore::Bytes LocalPictureStore::readFullFile (const juce::File& file)
{
    auto held = file;

    // Falls back to a file with the same name in the deleted folder beside the original file.
    if (! held.existsAsFile())
        held = LocalPictureFiles::deletedFolder (file.getParentDirectory()).getChildFile (file.getFileName());

    juce::MemoryBlock bytes;

    // A file that loads but lacks a readable picture header gives nullptr, as a missing file does.
    if (! held.loadFileAsData (bytes) || ! readPictureHeader (bytes.getData(), bytes.getSize()))
        return nullptr;

    return share (std::move (bytes));
}

std::uint64_t LocalPictureStore::getGeneration() const
{
    const juce::ScopedLock held (lock);
    return generation;
}

void LocalPictureStore::clear (const std::function<void()>& inTheSameStep)
{
    const juce::ScopedLock held (lock);
    pictures.clear();
    records.clear();
    // lastVersion is not reset here, so versions never repeat across generations and a stale
    // version can never match by chance.
    ++generation;

    if (inTheSameStep)
        inTheSameStep();
}

void LocalPictureStore::restore (std::map<juce::String, Bytes> displayCopies, std::optional<Records> restoredRecords, const std::function<void()>& inTheSameStep)
{
    // The new map is built whole and then swapped in, so no reader under the lock sees old and
    // restored pictures mixed; each display copy gets a fresh version and no full copy.
    std::map<juce::String, Picture> restored;

    const juce::ScopedLock held (lock);

    for (auto& [id, display] : displayCopies)
        restored[id] = Picture{ std::move (display), nullptr, {}, ++lastVersion };

    pictures = std::move (restored);

    // An empty optional keeps the current records as they are.
    if (restoredRecords)
        records = std::move (*restoredRecords);

    ++generation;

    if (inTheSameStep)
        inTheSameStep();
}

bool LocalPictureStore::insertLocal (const juce::String& id, Bytes display, CachedImageData record, std::uint64_t expectedGeneration)
{
    const juce::ScopedLock held (lock);

    if (generation != expectedGeneration)
        return false;

    pictures[id] = Picture{ std::move (display), nullptr, {}, ++lastVersion };
    const auto earlier = records.find (id);
    // A new id is placed after the existing records: with positions 0, 1 and 2 held, it gets 3.
    // Pictures without records do not count.
    record.position = earlier != records.end() ? earlier->second.position : (int) records.size();

    // The same picture sent again keeps what was drawn on it.
    if (earlier != records.end())
        record.marks = earlier->second.marks;

    records[id] = std::move (record);
    return true;
}

bool LocalPictureStore::putDownloaded (const juce::String& id, Bytes display, Bytes full, std::uint64_t expectedGeneration)
{
    const juce::ScopedLock held (lock);

    if (generation != expectedGeneration)
        return false;

    // operator[] creates the entry when the id is new, so a download can add a picture that has no
    // record.
    auto& picture = pictures[id];

    if (display != nullptr)
        picture.display = std::move (display);

    picture.full = std::move (full);
    // A download replaces any file-held copy, keeping the rule that only one of full and fullFile
    // is set.
    picture.fullFile = juce::File();
    picture.version = ++lastVersion;
    return true;
}

bool LocalPictureStore::putFull (const juce::String& id, Bytes full, std::uint64_t expectedGeneration, std::uint64_t expectedVersion)
{
    const juce::ScopedLock held (lock);
    const auto found = pictures.find (id);

    // Example: a load reads version 7, then a turn moves the picture to 9; putFull with 7 is
    // refused, so the turned copy stays.
    if (generation != expectedGeneration || found == pictures.end() || found->second.version != expectedVersion)
        return false;

    found->second.full = std::move (full);
    found->second.fullFile = juce::File();
    found->second.version = ++lastVersion;
    return true;
}

bool LocalPictureStore::putFullFile (const juce::String& id, const juce::File& file, std::uint64_t expectedGeneration, std::uint64_t expectedVersion)
{
    const juce::ScopedLock held (lock);
    const auto found = pictures.find (id);

    if (generation != expectedGeneration || found == pictures.end() || found->second.version != expectedVersion)
        return false;

    found->second.full = nullptr;
    found->second.fullFile = file;
    found->second.version = ++lastVersion;
    return true;
}

bool LocalPictureStore::replace (const juce::String& id, Bytes display, Bytes full)
{
    const juce::ScopedLock held (lock);
    return replaceWhileLocked (id, std::move (display), std::move (full), {});
}

bool LocalPictureStore::turn (const juce::String& id, Bytes display, Bytes full, bool clockwise, const juce::File& fullFile)
{
    // Read before the move below empties display, which would otherwise always look null here.
    const auto turnsMarks = display != nullptr;
    const juce::ScopedLock held (lock);

    if (! replaceWhileLocked (id, std::move (display), std::move (full), fullFile))
        return false;

    // A hundred thousand points at most, a few milliseconds: turned here, in the bytes' step.
    if (auto record = records.find (id); turnsMarks && record != records.end() && record->second.marks != nullptr)
        record->second.marks = std::make_shared<const rigshot::Marks> (rigshot::MarksDocument::turned (*record->second.marks, clockwise));

    return true;
}

bool LocalPictureStore::replaceWhileLocked (const juce::String& id, Bytes display, Bytes full, const juce::File& fullFile)
{
    const auto found = pictures.find (id);

    if (found == pictures.end())
        return false;

    if (display != nullptr)
        found->second.display = std::move (display);

    // One of the two holds the full-resolution copy, never both.
    if (full != nullptr)
    {
        found->second.full = std::move (full);
        found->second.fullFile = juce::File();
    }
    else if (fullFile != juce::File())
    {
        found->second.full = nullptr;
        found->second.fullFile = fullFile;
    }

    // Bumped even when both copies are null and no file is given, so any address made from the old
    // version stops matching.
    found->second.version = ++lastVersion;
    return true;
}

bool LocalPictureStore::setMarks (const juce::String& id, rigshot::SharedMarks marks)
{
    const juce::ScopedLock held (lock);
    const auto found = records.find (id);

    if (found == records.end())
        return false;

    // Empty marks are stored as nullptr, so getMarks leaves that id out.
    found->second.marks = marks != nullptr && ! marks->empty() ? std::move (marks) : nullptr;
    return true;
}

std::map<juce::String, rigshot::SharedMarks> LocalPictureStore::getMarks() const
{
    std::map<juce::String, rigshot::SharedMarks> marks;
    const juce::ScopedLock held (lock);

    for (const auto& [id, record] : records)
        if (record.marks != nullptr)
            marks[id] = record.marks;

    return marks;
}

bool LocalPictureStore::move (const juce::String& id, int newPosition)
{
    const juce::ScopedLock held (lock);
    const auto found = records.find (id);

    if (found == records.end() || found->second.position == newPosition)
        return false;

    const auto oldPosition = found->second.position;

    for (auto& [otherId, record] : records)
    {
        if (otherId == id)
            continue;

        // Moving from 1 to 3 shifts the records at 2 and 3 down to 1 and 2. Moving from 3 to 1
        // shifts those at 1 and 2 up to 2 and 3. The positions stay 0 to n-1.
        if (oldPosition < newPosition && record.position > oldPosition && record.position <= newPosition)
            --record.position;
        else if (oldPosition > newPosition && record.position >= newPosition && record.position < oldPosition)
            ++record.position;
    }

    found->second.position = newPosition;
    return true;
}

bool LocalPictureStore::describe (const juce::String& id, std::optional<juce::String> description)
{
    const juce::ScopedLock held (lock);
    const auto found = records.find (id);

    if (found == records.end())
        return false;

    found->second.description = std::move (description);
    return true;
}

void LocalPictureStore::renameFile (const juce::String& id, const std::optional<juce::String>& from, const juce::String& to)
{
    const juce::ScopedLock held (lock);

    if (auto found = records.find (id); found != records.end() && found->second.fileName == from)
        found->second.fileName = to;
}

bool LocalPictureStore::remove (const juce::String& id)
{
    // Removed and the gap closed in one step, so that a picture arriving meanwhile never takes
    // a position that is still in use.
    const juce::ScopedLock held (lock);
    const auto found = records.find (id);

    if (found == records.end())
        return false;

    // Removing position 1 from 0 to 3 turns 2 and 3 into 1 and 2.
    const auto removedPosition = found->second.position;
    records.erase (found);
    // The picture entry is removed too, though an id with only a picture and no record returns
    // false above and keeps its picture.
    pictures.erase (id);

    for (auto& entry : records)
        if (entry.second.position > removedPosition)
            --entry.second.position;

    return true;
}

std::vector<juce::String> LocalPictureStore::keepOnly (const std::set<juce::String>& ids)
{
    std::vector<juce::String> withoutFull;
    const juce::ScopedLock held (lock);

    // Only pictures are dropped here; records are left as they are.
    for (auto it = pictures.begin(); it != pictures.end();)
        it = ids.count (it->first) > 0 ? std::next (it) : pictures.erase (it);

    // An id in the set with no picture at all is also listed as lacking its full-resolution copy.
    for (const auto& id : ids)
        if (const auto found = pictures.find (id); found == pictures.end() || ! found->second.hasFull())
            withoutFull.push_back (id);

    return withoutFull;
}

std::optional<LocalPictureStore::Picture> LocalPictureStore::find (const juce::String& id) const
{
    const juce::ScopedLock held (lock);

    if (const auto found = pictures.find (id); found != pictures.end())
        return found->second;

    return std::nullopt;
}

bool LocalPictureStore::hasRecord (const juce::String& id) const
{
    const juce::ScopedLock held (lock);
    return records.count (id) > 0;
}

bool LocalPictureStore::isEmpty() const
{
    const juce::ScopedLock held (lock);
    return pictures.empty();
}

std::vector<juce::String> LocalPictureStore::getIds() const
{
    std::vector<juce::String> ids;
    const juce::ScopedLock held (lock);

    for (const auto& entry : pictures)
        ids.push_back (entry.first);

    return ids;
}

std::map<juce::String, std::optional<juce::String>> LocalPictureStore::getWrittenFileNames() const
{
    std::map<juce::String, std::optional<juce::String>> names;
    const juce::ScopedLock held (lock);

    for (const auto& [id, record] : records)
        names[id] = record.fileName;

    // emplace does not overwrite, so a record's name wins; pictures with no record get nullopt.
    for (const auto& entry : pictures)
        names.emplace (entry.first, std::nullopt);

    return names;
}

LocalPictureStore::Snapshot LocalPictureStore::snapshot() const
{
    const juce::ScopedLock held (lock);
    // Both maps are copied under the lock as one consistent view; copying a Picture copies its
    // shared pointers, not the bytes.
    return { pictures, records };
}
