#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

/*  The projects document: what the service answers to GET /projects, and what the instance keeps
    of it. {"projects": {<project id>: {"versions": {<version id>: {"tracks": {<track id>:
    {"items": {<item id>: {"type": "picture", "url": {...}, ...}}}}}, "inserted_at": ...}}}}

    This is the only code that walks it. The document comes from the service and is untrusted:
    nothing here throws on a member of the wrong type; it counts as missing.
*/
namespace ProjectsDocument
{
    struct TrackPath
    {
        std::string projectId, versionId, trackId;

        bool isComplete() const { return ! projectId.empty() && ! versionId.empty() && ! trackId.empty(); }
    };

    // Whether the service's answer can be kept: a "projects" member, when present and not null,
    // must be an object.
    bool isUsable (const nlohmann::json& document);

    // Whether the document holds the project (not null).
    bool holdsProject (const nlohmann::json& document, const std::string& projectId);

    // The project, when the whole path down to the track exists: what a save keeps of the document.
    std::optional<nlohmann::json> findProjectHoldingTrack (const nlohmann::json& document, const TrackPath& track);

    // The "items" of one track, when every link down to it exists.
    const nlohmann::json* findTrackItems (const nlohmann::json& document, const TrackPath& track);

    // The item of the track with this id.
    const nlohmann::json* findItem (const nlohmann::json& document, const TrackPath& track, const std::string& itemId);

    // The ids of the track's pictures, in the document's order; nothing when the track or its
    // items cannot be found.
    std::optional<std::vector<std::string>> findPictureIds (const nlohmann::json& document, const TrackPath& track);

    // The track whose items hold the picture, the first in the document's order.
    std::optional<TrackPath> findTrackHolding (const nlohmann::json& document, const std::string& pictureId);

    // The project's version with the latest "inserted_at" (versions may be an object or an
    // array; an array's version is named by its index).
    std::optional<std::string> findMostRecentVersionId (const nlohmann::json& document, const std::string& projectId);

    // Puts a project in place (a restored save), making the document an object as needed.
    void putProject (nlohmann::json& document, const std::string& projectId, nlohmann::json project);

    // Adds the service's answer for one project (JSON text), only when it applies whole.
    // Throws when it does not, leaving the document as it was.
    void mergeProject (nlohmann::json& document, const std::string& projectId, const std::string& projectText);

    // Where a created object goes in the document, as a JSON Pointer.
    std::string projectPointer (const std::string& projectId);
    std::string trackPointer (const std::string& projectId, const std::string& versionId, const std::string& trackId);
    std::string itemPointer (const TrackPath& track, const std::string& itemId);
} // namespace ProjectsDocument
