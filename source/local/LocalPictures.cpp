#include "local/LocalPictures.h"

#include "local/CachedImageData.h"
#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "local/PictureDescription.h"
#include "picture/DisplayCopy.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"
#include "picture/PictureOrientation.h"
#include "state/InstanceState.h"
#include "state/Settings.h"
#include "state/SharedSettings.h"
#include "state/StateKeys.h"
#include "utils/DataUtils.h"

#include <unistd.h>

#include <future>

namespace
{
    LocalPictures::Outcome changedPictures()
    {
        LocalPictures::Outcome outcome;
        outcome.stateChanged = outcome.picturesChanged = true;
        return outcome;
    }

    struct EncodedFile
    {
        juce::MemoryBlock bytes;
        const char* extension;
    };

    // A turned picture's file: a lossless one is written as PNG, every other as JPEG, under a name
    // that says so, so a file's bytes always match its name. No bytes when it could not be encoded.
    EncodedFile encodeTurnedFile (const juce::Image& image, bool lossless)
    {
        if (! lossless)
            return { encodeJpegBytes (image), "jpeg" };

        juce::MemoryOutputStream out;
        juce::PNGImageFormat format;
        return { format.writeImageToStream (image, out) ? out.getMemoryBlock() : juce::MemoryBlock(), "png" };
    }

    // Removes a folder only when it holds nothing: a photo saved into it at that moment stays.
    void removeIfEmpty (const juce::File& folder)
    {
        ::rmdir (folder.getFullPathName().toRawUTF8());
    }

    // The header of a picture file, read from its start: a phone photo's metadata comes before
    // its frame and takes far less than this. Only a file whose header lies further in (or is
    // damaged) is read whole to find out.
    std::optional<PictureHeader> readFileHeader (const juce::File& file)
    {
        constexpr int startBytes = 256 * 1024;
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return std::nullopt;

        juce::MemoryBlock start;
        in.readIntoMemoryBlock (start, startBytes);

        if (const auto header = readAcceptablePictureHeader (start.getData(), start.getSize()); header || in.isExhausted())
            return header;

        juce::MemoryBlock whole;
        return file.loadFileAsData (whole) ? readAcceptablePictureHeader (whole.getData(), whole.getSize()) : std::nullopt;
    }
} // namespace

LocalPictures::LocalPictures (LocalPictureStore& storeToUse, InstanceState& stateToUse, SharedSettings& settingsToUse, const std::atomic<Mode>& modeToFollow)
    : store (storeToUse)
    , state (stateToUse)
    , settings (settingsToUse)
    , currentMode (modeToFollow)
    , instanceFolder (storeToUse, stateToUse, settingsToUse)
{
}

LocalPictures::~LocalPictures() = default;

//============================================================================== instance folder and title
void LocalPictures::takeHostTrackName (const std::optional<juce::String>& name) { instanceFolder.takeHostTrackName (name); }
juce::String LocalPictures::getTitle() const { return instanceFolder.getTitle(); }
juce::String LocalPictures::getFolderForInstance (bool setIfNeeded) { return instanceFolder.getFolderForInstance (setIfNeeded); }
juce::String LocalPictures::getAndSetIfNeededFolderName (bool setIfNeeded) { return instanceFolder.getAndSetIfNeededFolderName (setIfNeeded); }
void LocalPictures::stateRestored() { instanceFolder.stateRestored(); }

bool LocalPictures::keepsFiles() const
{
    return settings.isOn (settings::localSave) && settings.get (settings::localSaveFolder).isNotEmpty();
}

//============================================================================== pictures
LocalPictures::Outcome LocalPictures::insert (const juce::String& id, const juce::String& dataUrl, const nlohmann::json& metadata)
{
    if (dataUrl.isEmpty())
        return {};

    const auto description = readPictureDescription (metadata);

    if (! description)
        return {};

    juce::MemoryBlock received;

    if (! decodeDataUrl (dataUrl.toStdString(), received))
        return {};

    return insertBytes (id, received, *description);
}

LocalPictures::Outcome LocalPictures::insertBytes (const juce::String& id, const juce::MemoryBlock& received, const std::optional<juce::String>& description)
{
    Outcome outcome;

    // Any other id is kept as it came; its files are named with it encoded (idInFileName).
    if (id.isEmpty())
        return outcome;

    // Read before the mode: a switch of mode clears the store and moves its generation on in one
    // step, so a picture that passes this check and is stored after a switch is refused below.
    auto generation = store.getGeneration();

    // A picture that arrives once the instance has left local mode belongs nowhere.
    if (currentMode.load() != Mode::local)
    {
        juce::Logger::writeToLog ("Local picture " + id + " dropped: the instance is no longer in local mode");
        outcome.refusal = PictureRefusal::notLocal;
        return outcome;
    }

    if (const auto tooLarge = pictureTooLargeMessage (received.getData(), received.getSize()))
    {
        outcome.errors.push_back (*tooLarge);
        outcome.refusal = PictureRefusal::tooLarge;
        return outcome;
    }

    const auto header = readAcceptablePictureHeader (received.getData(), received.getSize());

    if (! header)
    {
        outcome.refusal = PictureRefusal::notAPicture;
        return outcome;
    }

    juce::File folder, written;
    // The files of an earlier picture of this id (a phone's retried post), which this one replaces.
    juce::Array<juce::File> superseded;

    // The file is written while the display copy is made, on a thread of its own: the folder is
    // read for the picture's earlier files, which takes longer the more the track holds, and the
    // phone waits for both.
    const auto saveWanted = settings.isOn (settings::localSave);
    std::future<bool> saving;

    if (saveWanted)
    {
        saving = std::async (std::launch::async, [&]
                             {
                                 try
                                 {
                                     folder = instanceFolder.getFolderToWrite();
                                     const auto file = LocalPictureFiles::makeFreeFile (folder, juce::Time::getCurrentTime(), getTitle(), id, header->extension());

                                     folder.createDirectory();

                                     if (! LocalPictureFiles::writeWhole (file, received))
                                         return false;

                                     written = file;
                                     superseded = instanceFolder.assignFiles (folder)[id];
                                     superseded.removeAllInstancesOf (file);
                                     return true;
                                 }
                                 catch (const std::exception&)
                                 {
                                     return false;
                                 } });
    }

    const auto limit = settings.isOn (settings::resize) ? settings.get (settings::resizeMaxDimensionLocal).getIntValue() : 0;
    const auto display = makeDisplayCopy (received.getData(), received.getSize(), limit);
    const auto displayBytes = display.isValid() ? LocalPictureStore::share (encodeJpegBytes (display)) : nullptr;
    const auto saved = saveWanted && saving.get();

    if (displayBytes == nullptr)
    {
        // A header that promised a picture its data did not keep: nothing of it stays behind.
        if (saved)
            written.deleteFile();

        outcome.refusal = PictureRefusal::notAPicture;
        return outcome;
    }

    if (saveWanted && ! saved)
        outcome.errors.push_back ("An error occured while saving the picture locally");

    const CachedImageData record{ juce::String (getCurrentISODateTimeUTC()), "picture", description, 0, written.getFileName() };

    while (! store.insertLocal (id, displayBytes, record, generation))
    {
        // The pictures were replaced meanwhile: a phone's photo belongs to the instance as it is
        // now (a restored state), as long as that is still a local one. Read in the same order
        // as above. What it replaces is no longer known: nothing is moved.
        generation = store.getGeneration();
        superseded.clear();

        if (currentMode.load() != Mode::local)
        {
            juce::Logger::writeToLog ("Local picture " + id + " dropped: the instance left local mode while it was being stored");
            written.deleteFile();
            outcome.refusal = PictureRefusal::notLocal;
            return outcome;
        }
    }

    // The picture now stands for the new file alone: the old one would show beside it.
    for (const auto& file : superseded)
        LocalPictureFiles::moveToDeleted (folder, file);

    // The caller tells the page, with the arrival's own message.
    outcome.stateChanged = true;
    return outcome;
}

nlohmann::json LocalPictures::getDocument()
{
    nlohmann::json result;

    if (state.getMode (Mode::cloud) == Mode::cloud)
        return result;

    // One look at the store: the ids and their records belong together.
    const auto held = store.snapshot();

    if (held.pictures.empty())
        return result;

    // The folder is read with no lock held: a picture arriving meanwhile never waits for the disk.
    const auto files = instanceFolder.assignFiles (juce::File (getFolderForInstance (true)));
    std::map<juce::String, juce::String> paths;

    for (const auto& [id, owned] : files)
        if (! owned.isEmpty())
            paths[id] = owned.getFirst().getFullPathName();

    for (const auto& [id, picture] : held.pictures)
    {
        const auto found = held.records.find (id);
        const auto record = found != held.records.end() ? found->second : CachedImageData{};
        auto& entry = result[id.toStdString()];
        entry = { { "id", id.toStdString() },
                  { "inserted_at", record.insertedAt.toStdString() },
                  { "type", record.type.toStdString() },
                  { "position", record.position } };

        if (record.description)
            entry["description"] = record.description->toStdString();

        if (const auto path = paths.find (id); path != paths.end())
            entry["local_path"] = path->second.toStdString();
    }

    return result;
}

LocalPictures::Outcome LocalPictures::move (const juce::String& id, int newPosition)
{
    return store.move (id, newPosition) ? changedPictures() : Outcome{};
}

LocalPictures::Outcome LocalPictures::describe (const juce::String& id, const juce::String& text)
{
    return store.describe (id, text.isNotEmpty() ? std::optional<juce::String> (text) : std::nullopt) ? changedPictures() : Outcome{};
}

LocalPictures::Outcome LocalPictures::remove (const juce::String& id)
{
    const auto removesFiles = keepsFiles();
    juce::File folder;
    juce::Array<juce::File> files;

    // The files are told apart while the picture is still known: its written name and the
    // other pictures' ids decide which files are its own.
    if (removesFiles)
    {
        folder = instanceFolder.getFolderToWrite();
        files = instanceFolder.assignFiles (folder)[id];
    }

    if (! store.remove (id))
        return {};

    if (removesFiles)
    {
        for (const auto& file : files)
            if (! LocalPictureFiles::moveToDeleted (folder, file))
                juce::Logger::writeToLog ("Could not move " + file.getFullPathName() + " to the deleted pictures");

        if (store.isEmpty())
            removeIfEmpty (folder);
    }

    return changedPictures();
}

LocalPictures::Outcome LocalPictures::rotate (const juce::String& id, bool clockwise)
{
    const auto held = store.find (id);

    if (! held || ! store.hasRecord (id))
        return {};

    auto outcome = changedPictures();
    outcome.fullResolutionChanged = true;

    const auto code = clockwise ? 6 : 8;

    // The turned file is what a later load of the full-resolution copy would take.
    juce::File turnedFile;

    if (keepsFiles())
    {
        const auto folder = instanceFolder.getFolderToWrite();
        const auto names = store.getWrittenFileNames();
        const auto files = LocalPictureFiles::assignFiles (folder, names)[id];
        juce::MemoryBlock bytes;

        if (! files.isEmpty() && files.getFirst().loadFileAsData (bytes))
        {
            if (const auto upright = decodeUpright (bytes.getData(), bytes.getSize()); upright.isValid())
            {
                // The turn goes to a new file: copies of the project that name the old one still
                // find it as it was.
                const auto header = readPictureHeader (bytes.getData(), bytes.getSize());
                const auto encoded = encodeTurnedFile (applyExifOrientation (upright, code), header && pictureFormat (header->format).turnsLosslessly);
                const auto target = LocalPictureFiles::makeFreeFile (folder, juce::Time::getCurrentTime(), getTitle(), id, encoded.extension);

                if (! encoded.bytes.isEmpty() && LocalPictureFiles::writeWhole (target, encoded.bytes))
                {
                    turnedFile = target;
                    const auto was = names.find (id);
                    store.renameFile (id, was != names.end() ? was->second : std::nullopt, target.getFileName());

                    for (const auto& file : files)
                        LocalPictureFiles::moveToDeleted (folder, file);
                }
                else
                {
                    outcome.errors.push_back ("An error occured while rotating the local picture file");
                }
            }
        }
    }

    // Decoded, turned and encoded outside the store's lock; only the replacement holds it.
    const auto turned = [code] (const LocalPictureStore::Bytes& bytes, bool fromFile) -> LocalPictureStore::Bytes
    {
        if (bytes == nullptr)
            return nullptr;

        // A full-resolution copy is a file's bytes, which may still carry its own turn.
        const auto image = fromFile ? decodeUpright (bytes->getData(), bytes->getSize()) : decodeImage (bytes->getData(), bytes->getSize());

        if (! image.isValid())
            return nullptr;

        return LocalPictureStore::share (encodeJpegBytes (applyExifOrientation (image, code)));
    };

    // A full-resolution copy already loaded stays loaded: as the turned file where one was
    // written (a PNG or a JPEG, which the page shows as they are), otherwise turned here.
    const auto turnedDisplay = turned (held->display, false);

    if (! held->hasFull())
        store.turn (id, turnedDisplay, nullptr, clockwise);
    else if (turnedFile != juce::File())
        store.turn (id, turnedDisplay, nullptr, clockwise, turnedFile);
    else
        store.turn (id, turnedDisplay, turned (LocalPictureStore::readFull (*held), true), clockwise);

    return outcome;
}

LocalPictures::Outcome LocalPictures::loadFullResolutionFiles()
{
    Outcome outcome;

    if (settings.get (settings::localSaveFolder).isEmpty())
        return outcome;

    const auto generation = store.getGeneration();
    const auto name = instanceFolder.getAndSetIfNeededFolderName (false);
    const auto folder = instanceFolder.folderNamed (name);

    if (name.isEmpty() || ! folder.isDirectory())
        return outcome;

    // Each picture as it stands now: one turned while the files are read keeps its turned copy.
    const auto held = store.snapshot();
    auto assigned = instanceFolder.assignFiles (folder);

    for (const auto& [id, picture] : held.pictures)
    {
        // A file another copy of the project deleted is read where it went.
        const auto file = assigned[id].getFirst();
        const auto header = file != juce::File() ? readFileHeader (file) : std::nullopt;

        if (! header)
            continue;

        // A file the page shows as it is stays on disk, named as the copy and read where it is
        // shown: a reopened session holds its display copies, not its photos. A format the page
        // cannot show is held as a JPEG made from it, in memory.
        if (pictureFormat (header->format).shownByThePage)
        {
            store.putFullFile (id, file, generation, picture.version);
            continue;
        }

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes) || ! readAcceptablePictureHeader (bytes.getData(), bytes.getSize()))
            continue;

        if (const auto full = LocalPictureStore::forThePage (std::move (bytes)))
            store.putFull (id, full, generation, picture.version);
    }

    outcome.fullResolutionChanged = true;
    return outcome;
}

LocalPictures::Outcome LocalPictures::emptyDeletedPictures()
{
    Outcome outcome;
    const auto root = instanceFolder.getSaveRoot();

    // Only what this plug-in put there: the save folder may be one the user keeps other things in.
    const auto isInstanceFolder = [] (const juce::String& name)
    { return name.length() > 11 && name.substring (0, 10).containsOnly ("0123456789-") && name[10] == '_'; };
    const auto isPictureFile = [] (const juce::String& name)
    { return name.length() > 20 && name.substring (0, 19).containsOnly ("0123456789-_"); };

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        const auto deleted = LocalPictureFiles::deletedFolder (folder);

        if (! isInstanceFolder (folder.getFileName()) || ! deleted.isDirectory())
            continue;

        for (const auto& file : deleted.findChildFiles (juce::File::findFiles, false))
            if (isPictureFile (file.getFileName()) && ! file.deleteFile())
                juce::Logger::writeToLog ("Could not remove " + file.getFullPathName());

        removeIfEmpty (deleted);
        removeIfEmpty (folder);
    }

    return outcome;
}
