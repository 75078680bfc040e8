#include "core/PluginProcessor.h"

#include "local/LocalPictureFiles.h"
#include "utils/DataUtils.h"
#include "utils/PictureUtils.h"

namespace
{
    const juce::String defaultTitle ("Track");

    nlohmann::json errorToast (const char* message)
    {
        return { { "type", "error" }, { "message", message } };
    }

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
} // namespace

//============================================================================== instance folder and title
void RigshotAudioProcessor::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties)
{
    hostTrackProperties = properties;

    if (getTreeProperty ("localTrackTitle", "").toString().isNotEmpty())
        return;

    const auto name = properties.name.value_or (juce::String());
    setTreeProperty ("localTrackTitle", name.isNotEmpty() ? name : defaultTitle);
}

void RigshotAudioProcessor::updateLocalTrackTitle (const juce::String& title)
{
    setTreeProperty ("localTrackTitle", title);

    if (getTreeMode (1) == 2)
    {
        queueOnSyncPool ("Local track title", [] (RigshotAudioProcessor& processor)
                         {
                             if (const auto port = processor.getLanPort(); port != 0)
                                 processor.enableBonjour (port);
                             else
                                 processor.enableLocal();
                         });
    }

    informHostOfStateChange();
}

juce::String RigshotAudioProcessor::makeLocalFolderName()
{
    const auto now = juce::Time::getCurrentTime();
    const auto title = getTreeProperty ("localTrackTitle", defaultTitle).toString();

    return juce::String (now.getYear()) + "-" + juce::String::formatted ("%02d", now.getMonth() + 1) + "-"
         + juce::String::formatted ("%02d", now.getDayOfMonth()) + "_" + title + "_" + uuidToBase36 (juce::Uuid());
}

juce::String RigshotAudioProcessor::getAndSetIfNeededLocalFolderName (bool setIfNeeded)
{
    // Read, build and store under one lock, so that two threads saving their first pictures
    // at once agree on one folder.
    return withTree ([&] (juce::ValueTree& tree)
                     {
                         const auto stored = tree.getProperty ("localFolderName", "").toString();

                         if (stored.isNotEmpty())
                             return stored;

                         const auto name = makeLocalFolderName();

                         if (setIfNeeded)
                             tree.setProperty ("localFolderName", name, nullptr);

                         return tree.getProperty ("localFolderName", "").toString();
                     });
}

juce::String RigshotAudioProcessor::getLocalFolderForInstance (bool setIfNeeded)
{
    {
        const juce::ScopedLock lock (settingsLock);
        auto* settings = appProperties.getUserSettings();

        if (settings->getValue ("localSaveFolder").isEmpty())
            settings->setValue ("localSaveFolder", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Rigshot").getFullPathName());
    }

    const auto name = getAndSetIfNeededLocalFolderName (setIfNeeded);

    // A folder name from a saved project is data from outside: it names one folder inside
    // the save root, never a path.
    return getAppProperty ("localSaveFolder") + "/" + (name.isEmpty() ? name : LocalPictureFiles::makeSafeNamePart (name));
}

//============================================================================== pictures
bool RigshotAudioProcessor::insertLocalPicture (const juce::String& id, const juce::String& dataUrl, nlohmann::json metadata)
{
    if (dataUrl.isEmpty() || ! LocalPictureFiles::isAcceptableId (id))
        return false;

    if (metadata.is_null())
        metadata = nlohmann::json::object();

    std::optional<juce::String> description;

    if (metadata.is_object())
    {
        if (const auto found = metadata.find ("description"); found != metadata.end() && ! found->is_null())
        {
            // Anything but text is refused before anything changes.
            if (! found->is_string())
                return false;

            description = juce::String::fromUTF8 (found->get<std::string>().c_str());
        }
    }

    juce::MemoryOutputStream received (256);

    if (! juce::Base64::convertFromBase64 (received, extractBase64Data (dataUrl.toStdString())))
        return false;

    auto image = decodeUpright (received.getData(), received.getDataSize());

    if (! image.isValid())
        return false;

    if (getAppProperty ("localSave", "1") == "1")
    {
        bool saved = false;

        try
        {
            const juce::File folder (getLocalFolderForInstance (true));
            juce::MemoryInputStream bytes (received.getData(), received.getDataSize(), false);
            auto* format = juce::ImageFileFormat::findImageFormatForStream (bytes);
            auto extension = format != nullptr ? format->getFormatName().toLowerCase() : juce::String();

            if (extension.isEmpty())
                extension = "jpg";

            const auto title = LocalPictureFiles::makeSafeNamePart (getTreeProperty ("localTrackTitle", defaultTitle).toString());
            const auto fileName = juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S") + "_" + title + "_" + id + "." + extension;

            folder.createDirectory();
            saved = folder.getChildFile (fileName).replaceWithData (received.getData(), received.getDataSize());
        }
        catch (const std::exception&)
        {
            saved = false;
        }

        if (! saved)
        {
            pushToast (errorToast ("An error occured while saving the picture locally"));
            triggerChange ("toasts");
        }
    }

    if (getAppProperty ("resize", "1") == "1")
        image = resizeToMax (image, getAppProperty ("resizeMaxDimensionLocal", "2268").getIntValue());

    const auto encoded = encodeJpegDataUrl (image);

    {
        const juce::ScopedLock lock (picturesLock);
        pictures.cachedPictures[id] = encoded;
        pictures.cachedImages[id] = image;
        const auto position = (int) pictures.localMetadata.size();
        pictures.localMetadata[id] = CachedImageData { juce::String (getCurrentISODateTimeUTC()), "picture", description, position };
    }

    informHostOfStateChange();
    return true;
}

bool RigshotAudioProcessor::addLocalPicture (const juce::String& id, const juce::String& dataUrl)
{
    const auto ok = insertLocalPicture (id, dataUrl, nullptr);

    if (ok)
    {
        pushToast ({ { "type", "success" }, { "message", "A new picture has been added" } });
        informHostOfStateChange();
    }
    else
    {
        pushToast (errorToast ("An error occured"));
    }

    triggerChange();
    triggerChange ("toasts");
    return ok;
}

nlohmann::json RigshotAudioProcessor::getLocalPicturesJson()
{
    nlohmann::json result;

    if (getTreeMode (1) == 1)
        return result;

    std::vector<juce::String> ids;
    {
        const juce::ScopedLock lock (picturesLock);

        for (const auto& entry : pictures.cachedPictures)
            ids.push_back (entry.first);
    }

    if (ids.empty())
        return result;

    // The folder is read before the lock is taken: a picture arriving meanwhile only waits
    // for the document to be assembled, never for the disk.
    const juce::File folder (getLocalFolderForInstance (true));
    std::map<juce::String, juce::String> paths;

    for (const auto& id : ids)
        if (const auto files = LocalPictureFiles::findFiles (folder, id); ! files.isEmpty())
            paths[id] = files.getFirst().getFullPathName();

    const juce::ScopedLock lock (picturesLock);

    for (const auto& id : ids)
    {
        auto& record = pictures.localMetadata[id];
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

void RigshotAudioProcessor::moveLocalPictureToPosition (const juce::String& id, int newPosition)
{
    {
        const juce::ScopedLock lock (picturesLock);
        const auto found = pictures.localMetadata.find (id);

        if (found == pictures.localMetadata.end() || found->second.position == newPosition)
            return;

        const auto oldPosition = found->second.position;

        for (auto& [otherId, record] : pictures.localMetadata)
        {
            if (otherId == id)
                continue;

            if (oldPosition < newPosition && record.position > oldPosition && record.position <= newPosition)
                --record.position;
            else if (oldPosition > newPosition && record.position >= newPosition && record.position < oldPosition)
                ++record.position;
        }

        found->second.position = newPosition;
    }

    informHostOfStateChange();
    triggerChange ("pictures");
}

void RigshotAudioProcessor::editLocalDescription (const juce::String& id, const juce::String& text)
{
    {
        const juce::ScopedLock lock (picturesLock);
        const auto found = pictures.localMetadata.find (id);

        if (found == pictures.localMetadata.end())
            return;

        found->second.description = text.isNotEmpty() ? std::optional<juce::String> (text) : std::nullopt;
    }

    triggerChange ("pictures");
    informHostOfStateChange();
}

void RigshotAudioProcessor::deleteLocalPicture (const juce::String& id)
{
    int removedPosition = 0;
    {
        const juce::ScopedLock lock (picturesLock);
        const auto found = pictures.localMetadata.find (id);

        if (found == pictures.localMetadata.end())
            return;

        removedPosition = found->second.position;
        pictures.localMetadata.erase (found);
        pictures.cachedPictures.erase (id);
        pictures.cachedImages.erase (id);
        pictures.cachedImagesHD.erase (id);
        pictures.cachedPicturesHD.erase (id);
    }

    if (getAppProperty ("localSave", "1") == "1" && getAppProperty ("localSaveFolder").isNotEmpty())
    {
        try
        {
            const juce::File folder (getLocalFolderForInstance (true));

            if (folder.isDirectory())
            {
                for (const auto& file : LocalPictureFiles::findFiles (folder, id))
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

    {
        const juce::ScopedLock lock (picturesLock);

        for (auto& entry : pictures.localMetadata)
            if (entry.second.position > removedPosition)
                --entry.second.position;
    }

    informHostOfStateChange();
    triggerChange ("pictures");
}

void RigshotAudioProcessor::rotateLocalPicture (const juce::String& id, bool clockwise)
{
    juce::Image display, full;
    {
        const juce::ScopedLock lock (picturesLock);

        if (pictures.localMetadata.find (id) == pictures.localMetadata.end())
            return;

        if (const auto found = pictures.cachedImages.find (id); found != pictures.cachedImages.end())
            display = found->second;

        if (const auto found = pictures.cachedImagesHD.find (id); found != pictures.cachedImagesHD.end())
            full = found->second;
    }

    const auto code = clockwise ? 6 : 8;
    const auto reportFailure = [this]
    {
        pushToast (errorToast ("An error occured while rotating the local picture file"));
        triggerChange ("toasts");
    };

    if (getAppProperty ("localSave", "1") == "1" && getAppProperty ("localSaveFolder").isNotEmpty())
    {
        try
        {
            const juce::File folder (getLocalFolderForInstance (true));

            for (const auto& file : LocalPictureFiles::findFiles (folder, id))
            {
                juce::MemoryBlock bytes;

                if (! file.loadFileAsData (bytes))
                    continue;

                const auto upright = decodeUpright (bytes.getData(), bytes.getSize());

                if (! upright.isValid())
                    continue;

                juce::MemoryOutputStream encoded;

                if (! encodeForFile (applyExifOrientation (upright, code), file, encoded)
                    || ! file.replaceWithData (encoded.getData(), encoded.getDataSize()))
                    reportFailure();
            }
        }
        catch (const std::exception& error)
        {
            juce::Logger::writeToLog ("Error rotating local picture file: " + juce::String (error.what()));
            reportFailure();
        }
    }

    // Turned and encoded outside the lock; only the installation holds it.
    const auto install = [&] (const juce::Image& image, auto& images, auto& dataUrls)
    {
        if (! image.isValid())
            return;

        const auto rotated = applyExifOrientation (image, code);
        const auto encoded = encodeJpegDataUrl (rotated);
        const juce::ScopedLock lock (picturesLock);
        images[id] = rotated;
        dataUrls[id] = encoded;
    };

    install (display, pictures.cachedImages, pictures.cachedPictures);
    install (full, pictures.cachedImagesHD, pictures.cachedPicturesHD);

    informHostOfStateChange();
    triggerChange ("pictures");
    triggerChange ("picturesHD");
}

void RigshotAudioProcessor::loadLocalPicturesHDIfAny()
{
    if (getAppProperty ("localSaveFolder").isEmpty())
        return;

    const juce::File folder (getLocalFolderForInstance (false));

    if (! folder.isDirectory())
        return;

    std::vector<juce::String> ids;
    {
        const juce::ScopedLock lock (picturesLock);

        for (const auto& entry : pictures.cachedImages)
            ids.push_back (entry.first);
    }

    for (const auto& id : ids)
    {
        const auto files = LocalPictureFiles::findFiles (folder, id);
        juce::MemoryBlock bytes;

        if (files.isEmpty() || ! files.getFirst().loadFileAsData (bytes))
            continue;

        const auto image = decodeUpright (bytes.getData(), bytes.getSize());

        if (! image.isValid())
            continue;

        const auto encoded = encodeJpegDataUrl (image);
        const juce::ScopedLock lock (picturesLock);
        pictures.cachedImagesHD[id] = image;
        pictures.cachedPicturesHD[id] = encoded;
    }

    triggerChange ("picturesHD");
}
