#include "local/LocalPictures.h"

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
    const juce::String defaultTitle ("Track");

    // The picture encoded for its file's own format: PNG stays PNG, everything else is JPEG.
    bool encodeForFile (const juce::Image& image, const juce::File& file, juce::MemoryOutputStream& out)
    {
        if (file.getFileExtension().toLowerCase() == ".png")
        {
            juce::PNGImageFormat png;
            return png.writeImageToStream (image, out);
        }

        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        return jpeg.writeImageToStream (image, out);
    }

    LocalPictures::Outcome changedPictures()
    {
        LocalPictures::Outcome outcome;
        outcome.stateChanged = outcome.picturesChanged = true;
        return outcome;
    }
} // namespace

LocalPictures::LocalPictures (LocalPictureStore& storeToUse, InstanceState& stateToUse, SharedSettings& settingsToUse, const std::atomic<Mode>& modeToFollow)
    : store (storeToUse)
    , state (stateToUse)
    , settings (settingsToUse)
    , currentMode (modeToFollow)
{
}

//============================================================================== instance folder and title
void LocalPictures::takeHostTrackName (const std::optional<juce::String>& name)
{
    if (state.get (stateKeys::localTrackTitle, "").toString().isNotEmpty())
        return;

    const auto given = name.value_or (juce::String());
    state.set (stateKeys::localTrackTitle, given.isNotEmpty() ? given : defaultTitle);
}

juce::String LocalPictures::getTitle() const
{
    return state.get (stateKeys::localTrackTitle, defaultTitle).toString();
}

juce::String LocalPictures::makeFolderName (const juce::String& title)
{
    const auto now = juce::Time::getCurrentTime();

    return juce::String (now.getYear()) + "-" + juce::String::formatted ("%02d", now.getMonth() + 1) + "-"
           + juce::String::formatted ("%02d", now.getDayOfMonth()) + "_" + title + "_" + uuidToBase36 (juce::Uuid());
}

juce::String LocalPictures::getAndSetIfNeededFolderName (bool setIfNeeded)
{
    // Read, build and store under one lock, so that two threads saving their first pictures
    // at once agree on one folder.
    return state.with ([&] (juce::ValueTree& tree)
                       {
                           const auto stored = tree.getProperty (stateKeys::localFolderName, "").toString();

                           if (stored.isNotEmpty())
                               return stored;

                           const auto name = makeFolderName (tree.getProperty (stateKeys::localTrackTitle, defaultTitle).toString());

                           if (setIfNeeded)
                               tree.setProperty (stateKeys::localFolderName, name, nullptr);

                           return tree.getProperty (stateKeys::localFolderName, "").toString(); });
}

juce::String LocalPictures::getFolderForInstance (bool setIfNeeded)
{
    auto root = settings.getLocalSaveFolder();

    // A relative folder would be resolved against whatever folder the DAW was started in.
    if (! juce::File::isAbsolutePath (root))
        root = SharedSettings::defaultLocalSaveFolder();

    const auto name = getAndSetIfNeededFolderName (setIfNeeded);

    // A folder name from a saved project is data from outside: it names one folder inside
    // the save root, never a path.
    return root + "/" + (name.isEmpty() ? name : LocalPictureFiles::makeSafeNamePart (name));
}

bool LocalPictures::keepsFiles() const
{
    return settings.isOn (settings::localSave) && settings.get (settings::localSaveFolder).isNotEmpty();
}

std::map<juce::String, juce::Array<juce::File>> LocalPictures::assignFiles (const juce::File& folder) const
{
    return LocalPictureFiles::assignFiles (folder, store.getWrittenFileNames());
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

    if (! LocalPictureFiles::isAcceptableId (id))
        return outcome;

    // Read before the mode: a switch of mode clears the store and moves its generation on in one
    // step, so a picture that passes this check and is stored after a switch is refused below.
    const auto generation = store.getGeneration();

    // A picture that arrives once the instance has left local mode belongs nowhere.
    if (currentMode.load() != Mode::local)
    {
        juce::Logger::writeToLog ("Local picture " + id + " dropped: the instance is no longer in local mode");
        return outcome;
    }

    if (const auto tooLarge = pictureTooLargeMessage (received.getData(), received.getSize()))
    {
        outcome.errors.push_back (*tooLarge);
        return outcome;
    }

    const auto header = readAcceptablePictureHeader (received.getData(), received.getSize());
    const auto limit = settings.isOn (settings::resize) ? settings.get (settings::resizeMaxDimensionLocal).getIntValue() : 0;
    const auto display = header ? makeDisplayCopy (received.getData(), received.getSize(), limit) : juce::Image();

    if (! display.isValid())
        return outcome;

    juce::File written;

    if (settings.isOn (settings::localSave))
    {
        bool saved = false;

        try
        {
            const juce::File folder (getFolderForInstance (true));
            const auto file = folder.getChildFile (LocalPictureFiles::makeFileName (juce::Time::getCurrentTime(), getTitle(), id, header->extension()));

            folder.createDirectory();
            saved = file.replaceWithData (received.getData(), received.getSize());

            if (saved)
                written = file;
        }
        catch (const std::exception&)
        {
            saved = false;
        }

        if (! saved)
            outcome.errors.push_back ("An error occured while saving the picture locally");
    }

    const CachedImageData record{ juce::String (getCurrentISODateTimeUTC()), "picture", description, 0, written.getFileName() };

    if (! store.insertLocal (id, LocalPictureStore::share (encodeJpegBytes (display)), record, generation))
    {
        juce::Logger::writeToLog ("Local picture " + id + " dropped: the instance left local mode while it was being stored");
        written.deleteFile();
        return outcome;
    }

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
    const auto files = assignFiles (juce::File (getFolderForInstance (true)));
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
        folder = juce::File (getFolderForInstance (true));
        files = assignFiles (folder)[id];
    }

    if (! store.remove (id))
        return {};

    if (removesFiles)
    {
        try
        {
            if (folder.isDirectory())
            {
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
    const auto reportFailure = [&outcome]
    { outcome.errors.push_back ("An error occured while rotating the local picture file"); };

    // The turned file's bytes are what a later load of the full-resolution copy would read.
    LocalPictureStore::Bytes turnedFile;

    if (keepsFiles())
    {
        try
        {
            const juce::File folder (getFolderForInstance (true));
            auto assigned = assignFiles (folder);

            for (const auto& file : assigned[id])
            {
                juce::MemoryBlock bytes;

                if (! file.loadFileAsData (bytes))
                    continue;

                const auto upright = decodeUpright (bytes.getData(), bytes.getSize());

                if (! upright.isValid())
                    continue;

                juce::MemoryOutputStream encoded;

                // A format written here keeps its file; any other (a phone's HEIC or WebP) is
                // written as JPEG under a name that says so, so a file's bytes always match its name.
                const auto extension = file.getFileExtension().toLowerCase();
                const auto keepsFormat = extension == ".png" || extension == ".jpeg" || extension == ".jpg" || extension == ".gif";
                const auto target = keepsFormat ? file : file.withFileExtension ("jpeg");

                if (! encodeForFile (applyExifOrientation (upright, code), target, encoded)
                    || ! target.replaceWithData (encoded.getData(), encoded.getDataSize()))
                {
                    reportFailure();
                    continue;
                }

                if (turnedFile == nullptr)
                    turnedFile = LocalPictureStore::share (encoded.getMemoryBlock());

                if (target != file)
                {
                    file.deleteFile();
                    store.renameFile (id, file.getFileName(), target.getFileName());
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

    const auto full = held->full == nullptr ? nullptr : (turnedFile != nullptr ? turnedFile : turned (held->full, true));
    store.replace (id, turned (held->display, false), full);
    return outcome;
}

LocalPictures::Outcome LocalPictures::loadFullResolutionFiles()
{
    Outcome outcome;

    if (settings.get (settings::localSaveFolder).isEmpty())
        return outcome;

    const auto generation = store.getGeneration();
    const juce::File folder (getFolderForInstance (false));

    if (! folder.isDirectory())
        return outcome;

    const auto ids = store.getIds();
    auto assigned = assignFiles (folder);

    // The files' own bytes are kept: they are decoded only where the picture is shown.
    for (const auto& id : ids)
    {
        const auto& files = assigned[id];
        juce::MemoryBlock bytes;

        if (files.isEmpty() || ! files.getFirst().loadFileAsData (bytes))
            continue;

        if (! readAcceptablePictureHeader (bytes.getData(), bytes.getSize()))
            continue;

        store.putFull (id, LocalPictureStore::share (std::move (bytes)), generation);
    }

    outcome.fullResolutionChanged = true;
    return outcome;
}
