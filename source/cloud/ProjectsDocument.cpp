/*
 * Null-tolerant readers and writers for the projects document. Lookups chain through child, which
 * passes a null parent on as null, so a walk ends in null at the first link cloud::member does not
 * find. Writers either build the containers they need (putProject) or patch a copy and keep it
 * only once the patch has applied (mergeProject). The pointer builders give the JSON Pointer paths
 * that edits patch into.
 */
#include "cloud/ProjectsDocument.h"

#include "cloud/ApiUtils.h"

namespace ProjectsDocument
{
    namespace
    {
        const nlohmann::json* child (const nlohmann::json* parent, const std::string& name)
        {
            return parent != nullptr ? cloud::member (*parent, name) : nullptr;
        }

        const nlohmann::json* findProject (const nlohmann::json& document, const std::string& projectId)
        {
            // Walks "projects" then the project id; either link missing gives null.
            return child (child (&document, "projects"), projectId);
        }

        const nlohmann::json* findTrack (const nlohmann::json& document, const TrackPath& track)
        {
            // The version is reached through project, "versions" and version id before the track
            // is looked up in its "tracks".
            const auto* version = child (child (findProject (document, track.projectId), "versions"), track.versionId);
            return child (child (version, "tracks"), track.trackId);
        }
    } // namespace

    bool isUsable (const nlohmann::json& document)
    {
        const auto* projects = cloud::member (document, "projects");
        // An absent or null "projects" is accepted, as an empty list; any other non-object type is
        // not.
        return projects == nullptr || projects->is_object() || projects->is_null();
    }

    bool holdsProject (const nlohmann::json& document, const std::string& projectId)
    {
        const auto* project = findProject (document, projectId);
        // A project stored as null counts as absent.
        return project != nullptr && ! project->is_null();
    }

    std::optional<nlohmann::json> findProjectHoldingTrack (const nlohmann::json& document, const TrackPath& track)
    {
        // The whole path is checked first, so findProject below cannot return null; the project
        // comes back as a copy.
        if (findTrack (document, track) == nullptr)
            return std::nullopt;

        return *findProject (document, track.projectId);
    }

    const nlohmann::json* findTrackItems (const nlohmann::json& document, const TrackPath& track)
    {
        return child (findTrack (document, track), "items");
    }

    const nlohmann::json* findItem (const nlohmann::json& document, const TrackPath& track, const std::string& itemId)
    {
        return child (findTrackItems (document, track), itemId);
    }

    std::optional<std::vector<std::string>> findPictureIds (const nlohmann::json& document, const TrackPath& track)
    {
        const auto* items = findTrackItems (document, track);

        // Iterating an object gives its values, so items keyed by id and a plain array are read
        // the same way.
        if (items == nullptr || ! (items->is_object() || items->is_array()))
            return std::nullopt;

        std::vector<std::string> ids;

        // Items whose "type" is not the string "picture", or that lack a string "id", are skipped;
        // a track with items but no pictures gives an empty list, not nothing.
        for (const auto& item : *items)
            if (cloud::stringMember (item, "type") == "picture")
                if (auto id = cloud::stringMember (item, "id"))
                    ids.push_back (std::move (*id));

        return ids;
    }

    std::optional<TrackPath> findTrackHolding (const nlohmann::json& document, const std::string& pictureId)
    {
        const auto* projects = cloud::member (document, "projects");

        if (projects == nullptr || ! projects->is_object())
            return std::nullopt;

        // nlohmann::json objects iterate in key order, so the first match is the one under the
        // smallest project, then version, then track id.
        for (const auto& [projectId, project] : projects->items())
            if (const auto* versions = cloud::member (project, "versions"); versions != nullptr && versions->is_object())
                for (const auto& [versionId, version] : versions->items())
                    if (const auto* tracks = cloud::member (version, "tracks"); tracks != nullptr && tracks->is_object())
                        for (const auto& [trackId, track] : tracks->items())
                            if (child (child (&track, "items"), pictureId) != nullptr)
                                return TrackPath{ projectId, versionId, trackId };

        return std::nullopt;
    }

    std::optional<std::string> findMostRecentVersionId (const nlohmann::json& document, const std::string& projectId)
    {
        const auto* versions = child (findProject (document, projectId), "versions");

        // An empty or non-container "versions" gives nothing.
        if (versions == nullptr || ! (versions->is_object() || versions->is_array()) || versions->empty())
            return std::nullopt;

        std::optional<std::string> bestKey;
        std::string bestDate;
        std::size_t index = 0;

        // index runs alongside the iterator so an array's version can be named by its position.
        for (auto it = versions->begin(); it != versions->end(); ++it, ++index)
        {
            // ISO-8601 times of one form sort as plain text; a date of any other type is skipped.
            const auto date = cloud::stringMember (*it, "inserted_at");

            if (! date)
                continue;

            // The comparison is strict, so of two equal dates the first one found stays.
            if (bestDate.empty() || *date > bestDate)
            {
                // In an array the third version is named "2".
                bestKey = versions->is_object() ? it.key() : std::to_string (index);
                bestDate = *date;
            }
        }

        return bestKey;
    }

    void putProject (nlohmann::json& document, const std::string& projectId, nlohmann::json project)
    {
        // A document of any other type is replaced and its contents lost.
        if (! document.is_object())
            document = nlohmann::json::object();

        if (! document["projects"].is_object())
            document["projects"] = nlohmann::json::object();

        // An existing project under the same id is overwritten.
        document["projects"][projectId] = std::move (project);
    }

    void mergeProject (nlohmann::json& document, const std::string& projectId, const std::string& projectText)
    {
        // Working on a copy means a throw from applyPatch leaves the document as it was.
        auto merged = document;

        // The add patch needs its parent "/projects" to exist, so an absent or null one is created
        // in the copy.
        if (const auto* projects = cloud::member (merged, "projects"); projects == nullptr || projects->is_null())
            merged["projects"] = nlohmann::json::object();

        cloud::applyPatch (merged, cloud::makeAddPatch (projectPointer (projectId), projectText));
        document = std::move (merged);
    }

    std::string projectPointer (const std::string& projectId)
    {
        // The id goes through escapePointerToken before it becomes one token of the pointer.
        return "/projects/" + cloud::escapePointerToken (projectId);
    }

    std::string trackPointer (const std::string& projectId, const std::string& versionId, const std::string& trackId)
    {
        return projectPointer (projectId) + "/versions/" + cloud::escapePointerToken (versionId) + "/tracks/" + cloud::escapePointerToken (trackId);
    }

    std::string itemPointer (const TrackPath& track, const std::string& itemId)
    {
        return trackPointer (track.projectId, track.versionId, track.trackId) + "/items/" + cloud::escapePointerToken (itemId);
    }
} // namespace ProjectsDocument
