/*
 * Gathers the tracks and pictures for a recall sheet and turns each picture into a JPEG carrying
 * its number, description, time and marks. read takes one live instance's lock, takes a snapshot
 * of its pictures in local or cloud order, and picks for each the smallest copy that still reaches
 * the sheet's size; readSession does this for every live instance. prepare then runs outside those
 * locks. It reads any full-resolution file that was left unread and passes small upright JPEGs
 * through with their metadata stripped. Every other picture is decoded and encoded again. The
 * cancel flag is checked before each picture and progress is reported after it.
 */
#include "core/SheetGathering.h"

#include "cloud/ProjectsDocument.h"
#include "core/PluginProcessor.h"
#include "picture/DisplayCopy.h"
#include "picture/JpegCodec.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"
#include "sheet/SheetJpeg.h"
#include "state/Settings.h"
#include "state/StateKeys.h"

#include <algorithm>

namespace
{
    std::uint32_t longSide (const LocalPictureStore::Bytes& bytes)
    {
        // No bytes or an unreadable header give 0, so such a copy compares as the smallest.
        const auto header = bytes != nullptr ? readPictureHeader (bytes->getData(), bytes->getSize()) : std::nullopt;
        return header ? std::max (header->width, header->height) : 0;
    }

    // The copy a sheet is made from: the display copy, upright and small, whenever it shows the
    // picture as large as the sheet does; the full-resolution copy only where it adds to that.
    LocalPictureStore::Bytes sheetSource (const LocalPictureStore::Bytes& full, const LocalPictureStore::Bytes& display)
    {
        if (display == nullptr || full == nullptr)
            return display != nullptr ? display : full;

        // Suppose maxSide is 1600: a 4000 px full copy wants 1600, so a 1600 px display copy is
        // used and a 1200 px one loses to the full copy. A 1000 px full copy wants only 1000, so a
        // 1000 px display copy is enough.
        const auto wanted = std::min (longSide (full), (std::uint32_t) SheetGathering::maxSide());
        return longSide (display) >= wanted ? display : full;
    }

    // The picture's copies as the sheet takes them. A full-resolution copy held as its file is
    // only named here, where the instance's locks are held: preparePicture reads it, on its
    // worker, and only when the display copy is smaller than the sheet shows pictures.
    void takeCopies (const LocalPictureStore::Picture& held, SheetGathering::Picture& picture)
    {
        // The full copy is in memory, or there is no file to read, so the choice can be made now.
        if (held.full != nullptr || held.fullFile == juce::File())
        {
            picture.bytes = sheetSource (held.full, held.display);
            return;
        }

        picture.bytes = held.display;

        // The file is only named, and only when the display copy falls short of maxSide; otherwise
        // it is never read.
        if (longSide (held.display) < (std::uint32_t) SheetGathering::maxSide())
            picture.fullFile = held.fullFile;
    }

    std::optional<juce::String> textMember (const nlohmann::json& item, const char* name)
    {
        const auto found = item.find (name);

        if (found == item.end() || ! found->is_string())
            return std::nullopt;

        return juce::String::fromUTF8 (found->get_ref<const std::string&>().c_str());
    }

    // Under the instance's lock, with the processor there.
    juce::String nameWhileHeld (const LiveInstance& instance)
    {
        const auto& processor = *instance.processor;
        // Mode::local is the fallback here, so a tree without a mode is read as local.
        const auto cloud = processor.getTreeMode (Mode::local) == Mode::cloud;
        const auto title = cloud ? processor.getTreeProperty (stateKeys::selectedTrackTitle).toString() : processor.getLocalTrackTitle();
        // The host's track name wins unless it is missing or empty; then the title stands.
        return instance.hostName.has_value() && instance.hostName->isNotEmpty() ? *instance.hostName : title;
    }

    SheetGathering::Track readLocal (const RigshotAudioProcessor& processor)
    {
        SheetGathering::Track track;
        const auto held = processor.getPictureStore().snapshot();
        std::vector<std::pair<int, juce::String>> order;

        for (const auto& [id, record] : held.records)
            order.emplace_back (record.position, id);

        // Pairs sort by position first, then by id, so records that share a position still come
        // out in a fixed order.
        std::sort (order.begin(), order.end());

        for (const auto& [position, id] : order)
        {
            const auto picture = held.pictures.find (id);

            // A record whose picture bytes are not held is left off the sheet.
            if (picture == held.pictures.end())
                continue;

            const auto& record = held.records.at (id);
            // Numbered from the count already kept, so numbers stay consecutive after skips:
            // records at positions 0, 1 and 2, with the second picture missing, give 1 and 2.
            SheetGathering::Picture entry{ (int) track.pictures.size() + 1, record.description, record.insertedAt, nullptr, {}, record.marks };
            takeCopies (picture->second, entry);

            // A picture with neither bytes nor a file to read has nothing to show and is skipped.
            if (entry.bytes == nullptr && entry.fullFile == juce::File())
                continue;

            track.pictures.push_back (std::move (entry));
        }

        return track;
    }

    SheetGathering::Track readCloud (const RigshotAudioProcessor& processor)
    {
        SheetGathering::Track track;
        track.mode = rigshot::SheetTrack::Mode::cloud;

        const auto selected = processor.getSelectedTrack();
        const auto projects = processor.getProjects();
        const auto ids = ProjectsDocument::findPictureIds (projects, selected);

        // A track the projects do not list still returns, marked cloud and with no pictures.
        if (! ids)
            return track;

        const auto& store = processor.getPictureStore();

        for (const auto& id : *ids)
        {
            const auto picture = store.find (juce::String::fromUTF8 (id.c_str()));

            if (! picture)
                continue;

            SheetGathering::Picture entry;
            takeCopies (*picture, entry);

            if (entry.bytes == nullptr && entry.fullFile == juce::File())
                continue;

            // Numbered only once it is kept, for the same consecutive numbering as in local mode.
            entry.number = (int) track.pictures.size() + 1;
            entry.marks = processor.getPictureMarks (juce::String::fromUTF8 (id.c_str()));

            // Description and time come only from an item that is an object; a missing time stays
            // empty, and formatTime returns it empty.
            if (const auto* item = ProjectsDocument::findItem (projects, selected, id); item != nullptr && item->is_object())
            {
                entry.description = textMember (*item, "description");
                entry.time = textMember (*item, "inserted_at").value_or (juce::String());
            }

            track.pictures.push_back (std::move (entry));
        }

        return track;
    }

    // A picture with transparency comes out on white paper, as the page shows it.
    juce::Image opaque (const juce::Image& image)
    {
        // Only RGB passes through untouched; any other format is drawn over white.
        if (image.getFormat() == juce::Image::RGB)
            return image;

        juce::Image flat (juce::Image::RGB, image.getWidth(), image.getHeight(), false);
        juce::Graphics g (flat);
        g.fillAll (juce::Colours::white);
        g.drawImageAt (image, 0, 0);
        return flat;
    }
} // namespace

std::optional<SheetGathering::Track> SheetGathering::read (LiveInstance& instance)
{
    // The processor pointer is checked and used under the same lock, for the whole read.
    const std::scoped_lock held (instance.lock);

    if (instance.processor == nullptr)
        return std::nullopt;

    const auto& processor = *instance.processor;
    // The same local fallback as in nameWhileHeld decides which reader runs.
    auto track = processor.getTreeMode (Mode::local) == Mode::cloud ? readCloud (processor) : readLocal (processor);
    track.name = nameWhileHeld (instance);
    track.colour = instance.hostColour;
    return track;
}

juce::String SheetGathering::nameOf (LiveInstance& instance)
{
    const std::scoped_lock held (instance.lock);
    return instance.processor != nullptr ? nameWhileHeld (instance) : juce::String();
}

std::vector<SheetGathering::Track> SheetGathering::readSession()
{
    std::vector<Track> tracks;

    // Instances are locked one at a time, never all together; an instance whose processor is gone
    // is left out.
    for (const auto& instance : LiveInstances::get().instances())
        if (auto track = read (*instance))
            tracks.push_back (std::move (*track));

    return tracks;
}

int SheetGathering::maxSide()
{
    // The setting's default value is read, not a stored choice, so every instance prepares at the
    // same size.
    return juce::String (settings::resizeMaxDimensionLocal.defaultValue).getIntValue();
}

std::optional<rigshot::SheetPicture> SheetGathering::preparePicture (const Picture& picture)
{
    auto source = picture.bytes;

    // The deferred file is read here, on the export's worker. If it gives no bytes, sheetSource
    // falls back to the display copy.
    if (picture.fullFile != juce::File())
        source = sheetSource (LocalPictureStore::readFullFile (picture.fullFile), source);

    if (source == nullptr)
        return std::nullopt;

    const auto* data = static_cast<const std::uint8_t*> (source->getData());
    const auto size = source->getSize();
    rigshot::SheetPicture result;

    // Upright and small enough already: its picture data goes on as it is.
    if (const auto header = readPictureHeader (data, size);
        header && header->format == PictureHeader::Format::jpeg && std::max (header->width, header->height) <= (std::uint32_t) maxSide()
        && readJpegOrientation (data, size) == 1)
    {
        // If stripping fails, result.jpeg stays empty and the picture is encoded again below.
        if (auto stripped = rigshot::SheetJpeg::withoutMetadata (data, size))
        {
            result.jpeg = std::move (*stripped);
            result.width = (int) header->width;
            result.height = (int) header->height;
        }
    }

    if (result.jpeg.empty())
    {
        // Anything that is not a small, upright JPEG is decoded and scaled to maxSide.
        const auto image = makeDisplayCopy (data, size, maxSide());

        // A picture that cannot be decoded is dropped, although prepare still counts it as done.
        if (! image.isValid())
            return std::nullopt;

        const auto bytes = encodeJpegBytes (opaque (image));
        const auto* begin = static_cast<const std::uint8_t*> (bytes.getData());
        result.jpeg.assign (begin, begin + bytes.getSize());
        result.width = image.getWidth();
        result.height = image.getHeight();
    }

    // The number comes from gathering, so a picture dropped here leaves a gap in the numbers.
    result.number = picture.number;

    if (picture.description)
        result.description = picture.description->toStdString();

    result.time = formatTime (picture.time).toStdString();

    if (picture.marks != nullptr)
        result.marks = *picture.marks;

    return result;
}

std::optional<rigshot::SheetContent> SheetGathering::prepare (const std::vector<Track>& tracks,
                                                              const std::atomic<bool>& cancel,
                                                              const std::function<void (std::size_t, std::size_t)>& progress)
{
    rigshot::SheetContent content;
    // The sheet's date is the local date at the time of preparation.
    content.date = juce::Time::getCurrentTime().formatted ("%Y-%m-%d").toStdString();

    const auto total = countPictures (tracks);
    std::size_t done = 0;

    // Cancel is checked before the first report and before each picture, but not after the last
    // one; run checks the flag again.
    if (cancel.load())
        return std::nullopt;

    if (progress)
        progress (done, total);

    for (const auto& track : tracks)
    {
        rigshot::SheetTrack sheetTrack;
        sheetTrack.name = track.name.toStdString();
        sheetTrack.colour = track.colour;
        sheetTrack.mode = track.mode;

        for (const auto& picture : track.pictures)
        {
            if (cancel.load())
                return std::nullopt;

            // A picture that cannot be prepared is skipped, yet progress still advances by one.
            if (auto prepared = preparePicture (picture))
                sheetTrack.pictures.push_back (std::move (*prepared));

            if (progress)
                progress (++done, total);
        }

        // A track is added even when none of its pictures could be prepared.
        content.tracks.push_back (std::move (sheetTrack));
    }

    return content;
}

juce::String SheetGathering::formatTime (const juce::String& iso)
{
    if (iso.isEmpty())
        return {};

    // The text is read as ISO 8601; when it cannot be read, the text is returned unchanged below.
    const auto time = juce::Time::fromISO8601 (iso);

    // fromISO8601 gives the epoch for text it cannot read.
    if (time.toMilliseconds() == 0)
        return iso;

    return time.formatted ("%Y-%m-%d %H:%M");
}

std::size_t SheetGathering::countPictures (const std::vector<Track>& tracks)
{
    std::size_t count = 0;

    // Counts the gathered pictures, including any that preparation may later drop.
    for (const auto& track : tracks)
        count += track.pictures.size();

    return count;
}
