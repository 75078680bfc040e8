#include "core/PluginProcessor.h"

#include "core/SavedStateFormat.h"

#include "local/LocalPictureFiles.h"
#include "utils/DataUtils.h"
#include "utils/PictureUtils.h"

#include <algorithm>
#include <limits>

namespace
{
    // The member of the projects document for the selected project, when the whole path
    // down to the selected track exists.
    std::optional<nlohmann::json> selectedProjectDocument (const nlohmann::json& projects, const std::string& projectId, const std::string& versionId, const std::string& trackId)
    {
        const auto child = [] (const nlohmann::json& parent, const char* member, const std::string& id) -> const nlohmann::json*
        {
            if (! parent.is_object())
                return nullptr;

            const auto group = parent.find (member);

            if (group == parent.end() || ! group->is_object())
                return nullptr;

            const auto found = group->find (id);
            return found != group->end() ? &*found : nullptr;
        };

        const auto* project = child (projects, "projects", projectId);

        if (project == nullptr)
            return std::nullopt;

        const auto* version = child (*project, "versions", versionId);

        if (version == nullptr || child (*version, "tracks", trackId) == nullptr)
            return std::nullopt;

        return *project;
    }

    std::optional<CachedImageData> readLocalRecord (const nlohmann::json& value)
    {
        if (! value.is_object())
            return std::nullopt;

        const auto insertedAt = value.find ("inserted_at");
        const auto type = value.find ("type");
        const auto position = value.find ("position");
        const auto description = value.find ("description");

        // A record of the wrong shape is skipped; the others are still restored.
        if (insertedAt == value.end() || ! insertedAt->is_string() || type == value.end() || ! type->is_string())
            return std::nullopt;

        if (position == value.end() || ! (position->is_number() || position->is_boolean()))
            return std::nullopt;

        if (description != value.end() && ! description->is_null() && ! description->is_string())
            return std::nullopt;

        CachedImageData record;
        record.insertedAt = juce::String::fromUTF8 (insertedAt->get<std::string>().c_str());
        record.type = juce::String::fromUTF8 (type->get<std::string>().c_str());

        if (position->is_boolean())
            record.position = position->get<bool>() ? 1 : 0;
        else if (position->is_number_float())
            // Truncated, but brought into range first: the document comes from a host project,
            // and casting a value beyond int's range is undefined.
            record.position = (int) std::clamp (position->get<double>(), (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
        else
            record.position = position->get<int>();

        if (description != value.end() && description->is_string())
            record.description = juce::String::fromUTF8 (description->get<std::string>().c_str());

        if (const auto fileName = value.find ("file_name"); fileName != value.end() && fileName->is_string())
            if (const auto name = juce::String::fromUTF8 (fileName->get<std::string>().c_str()); LocalPictureFiles::isAcceptableFileName (name))
                record.fileName = name;

        return record;
    }

    // The framework keeps every copy of an attribute that a hand-made or damaged project repeats,
    // while reads see only the first and writes change only the first. Keeping the first alone
    // makes what is restored the same as what is read, so the next save does not drift.
    juce::ValueTree withUniqueProperties (const juce::ValueTree& tree)
    {
        juce::ValueTree unique (tree.getType());

        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i); ! unique.hasProperty (name))
                unique.setProperty (name, tree.getProperty (name), nullptr);

        for (const auto& child : tree)
            unique.appendChild (withUniqueProperties (child), nullptr);

        return unique;
    }
} // namespace

void RigshotAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = copyTree();
    std::string document;
    const auto mode = getTreeMode (Mode::cloud);
    std::map<juce::String, juce::Image> images;
    std::map<juce::String, juce::String> dataUrls;
    bool picturesRead = false;

    if (mode == Mode::cloud)
    {
        const auto trackId = getTreeProperty ("selectedTrackId", "").toString();

        if (trackId.isEmpty())
        {
            resetCloudPicturesParameters (copy);
            resetPictures();
        }
        else
        {
            const auto projectId = getTreeProperty ("selectedProjectId", "").toString();
            const auto versionId = getTreeProperty ("selectedVersionId", "").toString();

            if (auto project = selectedProjectDocument (getProjects(), projectId.toStdString(), versionId.toStdString(), trackId.toStdString()))
                document = project->dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    else if (mode == Mode::local)
    {
        {
            const juce::ScopedLock lock (treeLock);
            resetCloudPicturesParameters (valueTreeState.state);
        }

        // The records and the pictures are read at one moment, so that a picture arriving
        // meanwhile is saved with its record or not at all.
        const juce::ScopedLock lock (picturesLock);
        images = pictures.cachedImages;
        dataUrls = pictures.cachedPictures;
        picturesRead = true;

        if (! images.empty())
        {
            nlohmann::json local;

            for (const auto& [id, record] : pictures.localMetadata)
            {
                local[id.toStdString()] = {
                    { "inserted_at", record.insertedAt.toStdString() },
                    { "type", record.type.toStdString() },
                    { "description", record.description ? nlohmann::json (record.description->toStdString()) : nlohmann::json() },
                    { "position", record.position },
                };

                if (record.fileName.isNotEmpty())
                    local[id.toStdString()]["file_name"] = record.fileName.toStdString();
            }

            document = local.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }

    if (! picturesRead)
    {
        const juce::ScopedLock lock (picturesLock);
        images = pictures.cachedImages;
        dataUrls = pictures.cachedPictures;
    }

    if (images.empty())
    {
        const juce::ScopedLock lock (treeLock);
        resetPicturesParameters (valueTreeState.state);
    }

    copy.setProperty ("pluginVersion", pluginVersionNumber, nullptr);
    copy.removeProperty ("dummy", nullptr);
    copy.removeProperty ("trigger", nullptr);

    std::vector<SavedStateFormat::Picture> saved;
    saved.reserve (images.size());

    for (const auto& [id, image] : images)
    {
        juce::MemoryOutputStream data;

        if (const auto found = dataUrls.find (id); found != dataUrls.end())
            if (! juce::Base64::convertFromBase64 (data, extractBase64Data (found->second.toStdString())))
                data.reset();

        if (data.getDataSize() == 0 && image.isValid())
        {
            juce::JPEGImageFormat jpeg;
            jpeg.writeImageToStream (image, data);
        }

        saved.push_back ({ id, data.getMemoryBlock() });
    }

    const auto xml = copy.createXml();
    destData = SavedStateFormat::write (xml.get(), document, saved);
}

void RigshotAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes < 0)
        return;

    auto contents = SavedStateFormat::read (data, (std::size_t) sizeInBytes);

    if (! contents)
        return;

    if (auto& xml = contents->tree; xml != nullptr && xml->hasTagName (valueTreeState.state.getType()))
    {
        {
            const juce::ScopedLock lock (treeLock);
            valueTreeState.state = withUniqueProperties (juce::ValueTree::fromXml (*xml));
        }

        if (getTreeMode (Mode::cloud) == Mode::local)
        {
            setTreeProperty ("mode", (int) Mode::local);
            currentMode = Mode::local;
            enableLocalAsync();
        }
        else
        {
            setTreeProperty ("mode", (int) Mode::cloud);
            currentMode = Mode::cloud;
            disableLocalAsync();
            refreshFromAnotherAccount();
        }

        updateSyncTimer (false);
    }

    if (contents->document)
    {
        const auto parsed = nlohmann::json::parse (*contents->document, nullptr, false);

        if (! parsed.is_discarded())
        {
            if (getTreeMode (Mode::cloud) == Mode::cloud)
            {
                const auto projectId = getTreeProperty ("selectedProjectId", "").toString();
                const auto versionId = getTreeProperty ("selectedVersionId", "").toString();
                const auto trackId = getTreeProperty ("selectedTrackId", "").toString();

                if (projectId.isNotEmpty() && versionId.isNotEmpty() && trackId.isNotEmpty())
                {
                    const juce::ScopedLock lock (documentsLock);

                    if (! projects.is_object())
                        projects = nlohmann::json::object();

                    if (! projects["projects"].is_object())
                        projects["projects"] = nlohmann::json::object();

                    projects["projects"][projectId.toStdString()] = parsed;
                }
            }
            else
            {
                std::map<juce::String, CachedImageData> restored;

                if (parsed.is_object())
                    for (const auto& [id, value] : parsed.items())
                        if (auto record = readLocalRecord (value))
                            restored[juce::String::fromUTF8 (id.c_str())] = *record;

                const juce::ScopedLock lock (picturesLock);
                pictures.localMetadata = std::move (restored);
            }
        }
    }

    std::map<juce::String, juce::Image> images;
    std::map<juce::String, juce::String> dataUrls;

    for (const auto& [id, bytes] : contents->pictures)
    {
        const auto image = decodeImage (bytes.getData(), bytes.getSize());

        if (image.isValid())
        {
            images[id] = image;
            dataUrls[id] = "data:image/jpeg;base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
        }
    }

    {
        const juce::ScopedLock lock (picturesLock);
        pictures.cachedImages = std::move (images);
        pictures.cachedPictures = std::move (dataUrls);
    }

    if (const auto id = instanceId.load(); id != 0)
        setTreeProperty ("uniqueId", id);

    triggerChange();
    triggerChange (Trigger::pictures);

    if (getTreeMode (Mode::cloud) == Mode::local)
        loadLocalPicturesHDIfAny();
}
