/*
 * Carries the processor's local-mode picture work: the track title and the instance's folder name
 * kept in the state tree, the arrival of a picture, the page's document, moving, describing,
 * deleting and turning a picture, and loading full-resolution copies from disk. Pictures live in
 * pictureStore, which holds a display copy, an optional full-resolution copy and a record for each
 * id. Files in the instance folder are matched to ids through assignLocalPictureFiles, which has
 * to run while the id is still in the store. An arrival reads the store's generation before it
 * checks the mode, so a picture stored after a mode switch is refused. The async variants only
 * queue the same calls through queueEdit.
 */
#include "core/PluginProcessor.h"

#include "core/CachedImageData.h"
#include "core/InstanceState.h"
#include "core/Settings.h"
#include "core/SharedSettings.h"
#include "core/StateKeys.h"
#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "local/PictureDescription.h"
#include "utils/DataUtils.h"
#include "utils/PictureUtils.h"

namespace
{
    // The title used when the host gives no track name and none is stored; folders and files are
    // also named after it.
    const juce::String defaultTitle ("Track");

    nlohmann::json errorToast (const char* message)
    {
        return { { "type", "error" }, { "message", message } };
    }

    // The picture encoded for its file's own format: PNG stays PNG, everything else is JPEG.
    bool encodeForFile (const juce::Image& image, const juce::File& file, juce::MemoryOutputStream& out)
    {
        // Only the extension decides: a .png target gets PNG bytes, and every other extension gets
        // JPEG at quality 0.9.
        if (file.getFileExtension().toLowerCase() == ".png")
        {
            juce::PNGImageFormat png;
            return png.writeImageToStream (image, out);
        }

        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        return jpeg.writeImageToStream (image, out);
    }
} // namespace

//============================================================================== instance folder and title
void RigshotAudioProcessor::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties)
{
    // A stored title, whether the user's or one from an earlier call, is never overwritten by the
    // host's name; an empty or missing host name falls back to Track.
    if (getTreeProperty (stateKeys::localTrackTitle, "").toString().isNotEmpty())
        return;

    const auto name = properties.name.value_or (juce::String());
    setTreeProperty (stateKeys::localTrackTitle, name.isNotEmpty() ? name : defaultTitle);
}

void RigshotAudioProcessor::updateLocalTrackTitle (const juce::String& title)
{
    setTreeProperty (stateKeys::localTrackTitle, title);

    // The tree's mode counts as cloud when it is unset. Only a local instance re-advertises on the
    // LAN, because the advertisement is named after the title.
    if (getTreeMode (Mode::cloud) == Mode::local)
    {
        queueOnSyncPool ("Local track title", [] (RigshotAudioProcessor& processor)
                         { processor.advertiseLan(); });
    }

    informHostOfStateChange();
}

juce::String RigshotAudioProcessor::makeLocalFolderName()
{
    const auto now = juce::Time::getCurrentTime();
    const auto title = getTreeProperty (stateKeys::localTrackTitle, defaultTitle).toString();

    // juce::Time gives a zero-based month, hence the +1, and month and day are padded to two
    // digits, so month index 2 becomes 03. The title and a base-36 form of a fresh Uuid follow,
    // and the Uuid keeps apart two folders made on the same day with the same title.
    return juce::String (now.getYear()) + "-" + juce::String::formatted ("%02d", now.getMonth() + 1) + "-"
           + juce::String::formatted ("%02d", now.getDayOfMonth()) + "_" + title + "_" + uuidToBase36 (juce::Uuid());
}

juce::String RigshotAudioProcessor::getAndSetIfNeededLocalFolderName (bool setIfNeeded)
{
    // Read, build and store under one lock, so that two threads saving their first pictures
    // at once agree on one folder.
    return instanceState->with ([&] (juce::ValueTree& tree)
                                {
                         // A name already in the tree wins, so every later call, with or without
                         // setIfNeeded, returns the same folder.
                         const auto stored = tree.getProperty (stateKeys::localFolderName, "").toString();

                         if (stored.isNotEmpty())
                             return stored;

                         const auto name = makeLocalFolderName();

                         if (setIfNeeded)
                             tree.setProperty (stateKeys::localFolderName, name, nullptr);

                         // The name is read back instead of returned directly: when setIfNeeded is
                         // false nothing was stored, so the result is an empty string and no name
                         // that was never kept is handed out.
                         return tree.getProperty (stateKeys::localFolderName, "").toString(); });
}

juce::String RigshotAudioProcessor::getLocalFolderForInstance (bool setIfNeeded)
{
    auto root = sharedSettings->getLocalSaveFolder();

    // A relative folder would be resolved against whatever folder the DAW was started in.
    if (! juce::File::isAbsolutePath (root))
        root = SharedSettings::defaultLocalSaveFolder();

    // setIfNeeded is passed straight through, so a caller asking for true may write a new folder
    // name into the tree.
    const auto name = getAndSetIfNeededLocalFolderName (setIfNeeded);

    // A folder name from a saved project is data from outside: it names one folder inside
    // the save root, never a path.
    return root + "/" + (name.isEmpty() ? name : LocalPictureFiles::makeSafeNamePart (name));
}

//============================================================================== pictures
bool RigshotAudioProcessor::insertLocalPicture (const juce::String& id, const juce::String& dataUrl, const nlohmann::json& metadata)
{
    // Each refusal in this function comes before anything is touched: an empty data URL, a
    // description that is not text, or bytes that do not decode.
    if (dataUrl.isEmpty())
        return false;

    const auto description = readPictureDescription (metadata);

    if (! description)
        return false;

    juce::MemoryBlock received;

    if (! decodeDataUrl (dataUrl.toStdString(), received))
        return false;

    // *description is itself optional: an absent or null description arrives as no description.
    return insertLocalPictureBytes (id, received, *description);
}

bool RigshotAudioProcessor::insertLocalPictureBytes (const juce::String& id, const juce::MemoryBlock& received, const std::optional<juce::String>& description)
{
    // The id goes into the file name and the saved records, so an id that LocalPictureFiles
    // rejects is refused before any work is done.
    if (! LocalPictureFiles::isAcceptableId (id))
        return false;

    // Read before the mode: a switch of mode clears the store and moves its generation on in one
    // step, so a picture that passes this check and is stored after a switch is refused below.
    const auto generation = pictureStore->getGeneration();

    // A picture that arrives once the instance has left local mode belongs nowhere.
    if (currentMode.load() != Mode::local)
    {
        juce::Logger::writeToLog ("Local picture " + id + " dropped: the instance is no longer in local mode");
        return false;
    }

    // The header decides whether the bytes are decoded at all and gives the saved file's
    // extension. Without a header, display stays invalid and the arrival is refused.
    const auto header = readAcceptablePictureHeader (received.getData(), received.getSize());
    // A limit of 0 is passed when resizing is off.
    const auto limit = isSettingOn (settings::resize) ? getSetting (settings::resizeMaxDimensionLocal).getIntValue() : 0;
    const auto display = header ? makeDisplayCopy (received.getData(), received.getSize(), limit) : juce::Image();

    if (! display.isValid())
        return false;

    juce::File written;

    // Saving the original bytes is optional. If saving fails, the user only gets a toast and the
    // picture is still stored, with no file.
    if (isSettingOn (settings::localSave))
    {
        bool saved = false;

        try
        {
            // true: the first saved picture fixes the instance's folder name in the tree.
            const juce::File folder (getLocalFolderForInstance (true));
            const auto title = getTreeProperty (stateKeys::localTrackTitle, defaultTitle).toString();
            // The name is built from the time, the title, the id and the header's extension, so it
            // follows the bytes' detected format rather than any name they arrived with.
            const auto file = folder.getChildFile (LocalPictureFiles::makeFileName (juce::Time::getCurrentTime(), title, id, header->extension()));

            folder.createDirectory();
            // The received bytes are written unchanged, not the display copy, so the file keeps
            // the full resolution.
            saved = file.replaceWithData (received.getData(), received.getSize());

            if (saved)
                written = file;
        }
        catch (const std::exception&)
        {
            saved = false;
        }

        if (! saved)
        {
            pushToast (errorToast ("An error occured while saving the picture locally"));
            triggerChange (Trigger::toasts);
        }
    }

    // written stays a default File when nothing was saved, so its file name is empty and the
    // record reads as no file written. A new picture starts at position 0.
    const CachedImageData record{ juce::String (getCurrentISODateTimeUTC()), "picture", description, 0, written.getFileName() };

    // The store keeps a JPEG of the display copy, and the full-resolution copy is loaded from the
    // file later. The generation read before the mode check is what lets insertLocal refuse after
    // a mode switch.
    if (! pictureStore->insertLocal (id, LocalPictureStore::share (encodeJpegBytes (display)), record, generation))
    {
        juce::Logger::writeToLog ("Local picture " + id + " dropped: the instance left local mode while it was being stored");
        // The file written for a refused picture is taken back, so the folder does not keep a file
        // for a picture the store never took.
        written.deleteFile();
        return false;
    }

    informHostOfStateChange();
    return true;
}

std::map<juce::String, juce::Array<juce::File>> RigshotAudioProcessor::assignLocalPictureFiles (const juce::File& folder) const
{
    // The written names are fetched from the store in one call, and assignFiles then matches the
    // folder's files to ids using them.
    const auto writtenNames = pictureStore->getWrittenFileNames();
    return LocalPictureFiles::assignFiles (folder, writtenNames);
}

bool RigshotAudioProcessor::addLocalPicture (const juce::String& id, const juce::String& dataUrl)
{
    // nullptr metadata is not an object, so the picture gets no description.
    const auto ok = insertLocalPicture (id, dataUrl, nullptr);

    reportPictureArrival (ok, "A new picture has been added");
    return ok;
}

nlohmann::json RigshotAudioProcessor::getLocalPicturesJson()
{
    nlohmann::json result;

    // Nothing is shown in cloud mode. Both then and for an empty store, the result is a null
    // document, not an empty object.
    if (getTreeMode (Mode::cloud) == Mode::cloud)
        return result;

    // One look at the store: the ids and their records belong together.
    const auto held = pictureStore->snapshot();

    if (held.pictures.empty())
        return result;

    // The folder is read with no lock held: a picture arriving meanwhile never waits for the disk.
    const auto files = assignLocalPictureFiles (juce::File (getLocalFolderForInstance (true)));
    std::map<juce::String, juce::String> paths;

    // An id with several matching files shows only the first one's path, and an id with none gets
    // no local_path.
    for (const auto& [id, owned] : files)
        if (! owned.isEmpty())
            paths[id] = owned.getFirst().getFullPathName();

    for (const auto& [id, picture] : held.pictures)
    {
        const auto found = held.records.find (id);
        // A picture without a record still appears, built from a default record.
        const auto record = found != held.records.end() ? found->second : CachedImageData{};
        auto& entry = result[id.toStdString()];
        entry = { { "id", id.toStdString() },
                  { "inserted_at", record.insertedAt.toStdString() },
                  { "type", record.type.toStdString() },
                  { "position", record.position } };

        // The description is left out, rather than written as null, when there is none.
        if (record.description)
            entry["description"] = record.description->toStdString();

        if (const auto path = paths.find (id); path != paths.end())
            entry["local_path"] = path->second.toStdString();
    }

    return result;
}

void RigshotAudioProcessor::moveLocalPictureToPosition (const juce::String& id, int newPosition)
{
    // When the store returns false, for example for an unknown id, neither the host nor the page
    // is told.
    if (! pictureStore->move (id, newPosition))
        return;

    informHostOfStateChange();
    triggerChange (Trigger::pictures);
}

void RigshotAudioProcessor::editLocalDescription (const juce::String& id, const juce::String& text)
{
    // An empty text clears the description rather than storing an empty one.
    if (! pictureStore->describe (id, text.isNotEmpty() ? std::optional<juce::String> (text) : std::nullopt))
        return;

    triggerChange (Trigger::pictures);
    informHostOfStateChange();
}

void RigshotAudioProcessor::deleteLocalPicture (const juce::String& id)
{
    // Files are removed only when saving is on and a save folder is set; otherwise deleting
    // touches only the store.
    const auto removesFiles = isSettingOn (settings::localSave) && getAppProperty (settings::localSaveFolder).isNotEmpty();
    juce::File folder;
    juce::Array<juce::File> files;

    // The files are told apart while the picture is still known: its written name and the
    // other pictures' ids decide which files are its own.
    if (removesFiles)
    {
        folder = juce::File (getLocalFolderForInstance (true));
        files = assignLocalPictureFiles (folder)[id];
    }

    // An id the store does not hold stops here, before any file is deleted.
    if (! pictureStore->remove (id))
        return;

    if (removesFiles)
    {
        try
        {
            if (folder.isDirectory())
            {
                // Only the files assigned to this picture are deleted. The folder itself is
                // removed only when nothing at all, file or subfolder, is left in it.
                for (const auto& file : files)
                    file.deleteFile();

                if (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty())
                    folder.deleteRecursively (false);
            }
        }
        catch (const std::exception& error)
        {
            juce::Logger::writeToLog ("Error deleting local picture file: " + juce::String (error.what()));
        }
    }

    informHostOfStateChange();
    triggerChange (Trigger::pictures);
}

void RigshotAudioProcessor::rotateLocalPicture (const juce::String& id, bool clockwise)
{
    // Both the held copies and a record are needed; without either, nothing changes.
    const auto held = pictureStore->find (id);

    if (! held || ! pictureStore->hasRecord (id))
        return;

    // These are EXIF orientation values: 6 turns the picture a quarter clockwise and 8 a quarter
    // counter-clockwise.
    const auto code = clockwise ? 6 : 8;
    const auto reportFailure = [this]
    {
        pushToast (errorToast ("An error occured while rotating the local picture file"));
        triggerChange (Trigger::toasts);
    };

    // The turned file's bytes are what a later load of the full-resolution copy would read.
    LocalPictureStore::Bytes turnedFile;

    if (isSettingOn (settings::localSave) && getAppProperty (settings::localSaveFolder).isNotEmpty())
    {
        try
        {
            const juce::File folder (getLocalFolderForInstance (true));
            auto assigned = assignLocalPictureFiles (folder);

            // Each file assigned to the id is turned on its own. A file that cannot be read or
            // decoded is skipped silently, while a failed encode or write shows a toast and the
            // loop goes on.
            for (const auto& file : assigned[id])
            {
                juce::MemoryBlock bytes;

                if (! file.loadFileAsData (bytes))
                    continue;

                // decodeUpright first applies any orientation the file carries, so the quarter
                // turn is added to what the user sees.
                const auto upright = decodeUpright (bytes.getData(), bytes.getSize());

                if (! upright.isValid())
                    continue;

                juce::MemoryOutputStream encoded;

                // A format written here keeps its file; any other (a phone's HEIC or WebP) is
                // written as JPEG under a name that says so, so a file's bytes always match its name.
                const auto extension = file.getFileExtension().toLowerCase();
                const auto keepsFormat = extension == ".png" || extension == ".jpeg" || extension == ".jpg" || extension == ".gif";
                // For example, IMG.heic is written as IMG.jpeg, while photo.jpg is rewritten in
                // place.
                const auto target = keepsFormat ? file : file.withFileExtension ("jpeg");

                if (! encodeForFile (applyExifOrientation (upright, code), target, encoded)
                    || ! target.replaceWithData (encoded.getData(), encoded.getDataSize()))
                {
                    reportFailure();
                    continue;
                }

                // Only the first turned file's bytes are kept for the full-resolution copy.
                if (turnedFile == nullptr)
                    turnedFile = LocalPictureStore::share (encoded.getMemoryBlock());

                // After a format change the original file is deleted and the store's written name
                // is changed to the new one, so later assignments find the .jpeg.
                if (target != file)
                {
                    file.deleteFile();
                    pictureStore->renameFile (id, file.getFileName(), target.getFileName());
                }
            }
        }
        catch (const std::exception& error)
        {
            juce::Logger::writeToLog ("Error rotating local picture file: " + juce::String (error.what()));
            reportFailure();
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

    // A picture with no full-resolution copy keeps none. Otherwise the turned file's bytes are
    // used, and the held copy is turned only when no file was rewritten.
    const auto full = held->full == nullptr ? nullptr : (turnedFile != nullptr ? turnedFile : turned (held->full, true));
    // turned returns null for missing bytes or bytes that fail to decode, and replace receives
    // that null as it is.
    pictureStore->replace (id, turned (held->display, false), full);

    informHostOfStateChange();
    triggerChange (Trigger::pictures);
    // Both the picture list and the full-resolution view are told, since both copies changed.
    triggerChange (Trigger::picturesHD);
}

void RigshotAudioProcessor::addLocalPictureAsync (const juce::String& id, const juce::String& dataUrl, std::function<void (bool)> done)
{
    // Runs addLocalPicture through queueEdit and hands its result to done.
    queueEdit (
        "Add picture",
        [id, dataUrl] (RigshotAudioProcessor& processor)
        { return processor.addLocalPicture (id, dataUrl); },
        std::move (done));
}

void RigshotAudioProcessor::deleteLocalPictureAsync (const juce::String& id, std::function<void (bool)> done)
{
    queueEdit (
        "Delete picture",
        [id] (RigshotAudioProcessor& processor)
        {
            // done always receives true here, even when the store did not hold the id.
            processor.deleteLocalPicture (id);
            return true;
        },
        std::move (done));
}

void RigshotAudioProcessor::rotateLocalPictureAsync (const juce::String& id, bool clockwise, std::function<void (bool)> done)
{
    queueEdit (
        "Rotate picture",
        [id, clockwise] (RigshotAudioProcessor& processor)
        {
            processor.rotateLocalPicture (id, clockwise);
            return true;
        },
        std::move (done));
}

void RigshotAudioProcessor::loadLocalPicturesHDIfAny()
{
    // With no save folder set there are no files to load.
    if (getAppProperty (settings::localSaveFolder).isEmpty())
        return;

    // Read before the folder is scanned, as in insertLocalPictureBytes, and passed to putFull with
    // each copy.
    const auto generation = pictureStore->getGeneration();
    // false: loading never creates a folder name, so an instance that has none gets an empty name
    // here.
    const juce::File folder (getLocalFolderForInstance (false));

    if (! folder.isDirectory())
        return;

    const auto ids = pictureStore->getIds();
    auto assigned = assignLocalPictureFiles (folder);

    // The files' own bytes are kept: they are decoded only where the picture is shown.
    for (const auto& id : ids)
    {
        const auto& files = assigned[id];
        juce::MemoryBlock bytes;

        // Only the first assigned file is tried; an id with no file, or with an unreadable one,
        // gets no full-resolution copy.
        if (files.isEmpty() || ! files.getFirst().loadFileAsData (bytes))
            continue;

        if (! readAcceptablePictureHeader (bytes.getData(), bytes.getSize()))
            continue;

        // Once the header check passes, the file's bytes are stored undecoded.
        pictureStore->putFull (id, LocalPictureStore::share (std::move (bytes)), generation);
    }

    // The page is told even when no copy was loaded.
    triggerChange (Trigger::picturesHD);
}
