/*
 * Holds the request every cloud call is copied from, under one lock, and the status, user and
 * projects documents under another. Getters hand out copies, and with() runs a read and write as
 * one step. A token is put in the shared header only if the change count read before the token
 * still stands, which a sign-out bumps before clearing the header. Each edit copies the request,
 * sends it outside both locks, and on a 201 adds the service's answer to the projects as a JSON
 * Patch at the created id's pointer.
 */
#include "cloud/CloudSession.h"

#include "cloud/ApiUtils.h"
#include "state/Notifier.h"

#include <stdexcept>

namespace
{
    // The starting status presumes the internet is reachable and that no one is signed in;
    // lastSync stays null until takeProjects stamps it.
    const char* const defaultStatusDocument = R"({"status":{
        "internet": true, "logged": false, "userAccountId": null, "userId": null, "userEmail": null,
        "fromAnotherAccount": false, "selectedProjectNotFound": false, "selectedVersionNotFound": false,
        "selectedTrackNotFound": false, "lastSync": null, "localLanConnected": false }})";

    // The new object's id from a creation's answer; anything else is an answer we cannot merge.
    std::string readCreatedId (const nlohmann::json& answer)
    {
        if (auto id = cloud::stringMember (answer, "id"))
            return *id;

        // The throw reaches the catch in sendAndMerge, which logs it and keeps the error toast.
        throw std::runtime_error ("the answer holds no string \"id\"");
    }

    juce::var object (const char* name, const juce::String& value)
    {
        auto* created = new juce::DynamicObject();
        created->setProperty (name, value);
        // The var takes a reference to the new object, so nothing here deletes it.
        return juce::var (created);
    }
} // namespace

CloudSession::CloudSession()
    : status (nlohmann::json::parse (defaultStatusDocument))
{
    // Every request copied from sharedRequest starts with this header.
    sharedRequest.header ("Content-Type", "application/json");
}

RestRequest CloudSession::makeRequest() const
{
    const juce::ScopedLock hold (requestLock);
    // A copy is returned, so the caller can set the method and endpoint and run the request
    // without holding the lock.
    return sharedRequest;
}

void CloudSession::setSharedRequestHeader (const juce::String& name, const juce::String& value)
{
    const juce::ScopedLock hold (requestLock);
    sharedRequest.header (name, value);
}

void CloudSession::signOut()
{
    // Counting before clearing means a job that read the old count fails adoptToken from then on
    // and cannot put its token back in the header.
    tokenChanged();
    setSharedRequestHeader ("Authorization", "");
}

bool CloudSession::adoptToken (const juce::String& token, std::uint64_t changesSeen)
{
    // Checked under the request lock: a sign-out counts first and then clears the header under
    // it, so the header it clears is never written again by a job from before.
    const juce::ScopedLock hold (requestLock);

    // A job that read count 4 before a sign-out moved it to 5 gets false from adoptToken (token,
    // 4), and the header stays cleared.
    if (tokenChanges.load() != changesSeen)
        return false;

    sharedRequest.header ("Authorization", "Bearer " + token);
    return true;
}

nlohmann::json CloudSession::getStatus() const
{
    const juce::ScopedLock hold (documentsLock);
    return status;
}

bool CloudSession::getStatusFlag (const char* field) const
{
    const juce::ScopedLock hold (documentsLock);
    const auto& fields = status["status"];
    const auto found = fields.find (field);
    // A missing or non-boolean field reads as false.
    return found != fields.end() && found->is_boolean() && found->get<bool>();
}

void CloudSession::setStatusField (const char* field, nlohmann::json value)
{
    const juce::ScopedLock hold (documentsLock);
    // operator[] creates the field if it is absent.
    status["status"][field] = std::move (value);
}

nlohmann::json CloudSession::getProjects() const
{
    const juce::ScopedLock hold (documentsLock);
    return projects;
}

void CloudSession::setProjects (nlohmann::json newProjects)
{
    const juce::ScopedLock hold (documentsLock);
    projects = std::move (newProjects);
}

nlohmann::json CloudSession::getUser() const
{
    const juce::ScopedLock hold (documentsLock);
    return user;
}

void CloudSession::setUser (nlohmann::json newUser)
{
    const juce::ScopedLock hold (documentsLock);
    user = std::move (newUser);
}

juce::String CloudSession::getUserAccountId() const
{
    const juce::ScopedLock hold (documentsLock);
    // A missing or non-string id reads as an empty string.
    return cloud::fromUtf8 (cloud::stringMember (status["status"], "userAccountId").value_or (std::string()));
}

void CloudSession::refreshFromAnotherAccount (const juce::String& selectedAccountId)
{
    const juce::ScopedLock hold (documentsLock);
    // Read and written under one hold, so no other change can come between the check and the
    // store.
    status["status"]["fromAnotherAccount"] = cloud::isFromAnotherAccount (selectedAccountId, status);
}

void CloudSession::clearUser (const juce::String& selectedAccountId)
{
    const juce::ScopedLock hold (documentsLock);
    cloud::clearUser (status, user, selectedAccountId);
}

void CloudSession::takeProjects (nlohmann::json newProjects)
{
    // The time is formatted before the lock is taken, so the lock covers only the two writes.
    const auto now = cloud::toUtf8 (juce::Time::getCurrentTime().toISO8601 (true));
    const juce::ScopedLock hold (documentsLock);
    projects = std::move (newProjects);
    status["status"]["lastSync"] = now;
}

std::optional<juce::String> CloudSession::findMostRecentVersionId (const juce::String& projectId) const
{
    const juce::ScopedLock hold (documentsLock);

    if (const auto found = ProjectsDocument::findMostRecentVersionId (projects, cloud::toUtf8 (projectId)))
        return cloud::fromUtf8 (*found);

    return std::nullopt;
}

std::optional<std::set<juce::String>> CloudSession::findPictureIds (const ProjectsDocument::TrackPath& track) const
{
    // The lambda's scope releases the lock as soon as the lookup returns, before the ids are
    // converted.
    const auto found = [&]
    {
        const juce::ScopedLock hold (documentsLock);
        return ProjectsDocument::findPictureIds (projects, track);
    }();

    if (! found)
        return std::nullopt;

    std::set<juce::String> ids;

    for (const auto& id : *found)
        ids.insert (cloud::fromUtf8 (id));

    return ids;
}

//============================================================================== edits
bool CloudSession::mayEdit() const
{
    // The two flags are read under separate holds of the lock.
    return getStatusFlag ("logged") && ! getStatusFlag ("fromAnotherAccount");
}

template <typename PathFor>
CloudSession::Edit CloudSession::sendAndMerge (RestRequest request, const char* logPrefix, const char* successMessage, PathFor pathFor)
{
    Edit edit;
    edit.sent = true;
    // From here on the edit counts as sent and defaults to an error toast, so every early return
    // tells the user it failed; only a 201 counts as created.
    edit.toast = Notifier::errorToast();

    const auto response = request.execute();

    if (response.status != 201)
        return edit;

    try
    {
        const auto bodyText = cloud::toUtf8 (response.bodyAsString);
        // The body is parsed once to find the id, and the same text then becomes the patch's value
        // unchanged.
        const auto id = readCreatedId (nlohmann::json::parse (bodyText));
        // For a created project with id "p1", the pointer comes from projectPointer ("p1") and the
        // whole answer is added there.
        const auto patch = cloud::makeAddPatch (pathFor (id), bodyText);

        // The patch is applied under the documents lock; a failing patch throws into the catch
        // below and leaves the projects as they were.
        with ([&] (Documents documents)
              { cloud::applyPatch (documents.projects, patch); });
        edit.toast = Notifier::successToast (successMessage);
        edit.createdId = cloud::fromUtf8 (id);
    }
    catch (const std::exception& error)
    {
        // Parse errors, a missing id and patch failures all end here: createdId stays empty and
        // the error toast stands.
        juce::Logger::writeToLog (juce::String (logPrefix) + cloud::fromUtf8 (error.what()));
    }

    return edit;
}

CloudSession::Edit CloudSession::createProject (const juce::String& title)
{
    // A default Edit has sent false and no toast, so the caller can tell that nothing was tried.
    if (! mayEdit() || title.isEmpty())
        return {};

    auto request = makeRequest();
    request.method ("POST").endpoint (getApiPath ("/projects/")).field ("project", object ("title", title));

    return sendAndMerge (std::move (request), "Error creating project: ", "A new project has been created", [] (const std::string& id)
                         { return ProjectsDocument::projectPointer (id); });
}

CloudSession::Edit CloudSession::createTrack (const juce::String& title, const ProjectsDocument::TrackPath& selected)
{
    if (! mayEdit() || title.isEmpty() || selected.projectId.empty() || selected.versionId.empty())
        return {};

    auto request = makeRequest();
    request.method ("POST")
        .endpoint (getApiPath ("/tracks/"))
        .field ("version_id", cloud::fromUtf8 (selected.versionId))
        .field ("track", object ("title", title));

    // selected is captured by reference, and that is sound because sendAndMerge calls the lambda
    // before this function returns.
    return sendAndMerge (std::move (request), "Error creating track: ", "A new track has been created.", [&] (const std::string& id)
                         { return ProjectsDocument::trackPointer (selected.projectId, selected.versionId, id); });
}

CloudSession::Edit CloudSession::updateDescription (const juce::String& pictureId, const juce::String& description, ProjectsDocument::TrackPath track)
{
    if (! mayEdit() || description.isEmpty() || ! track.isComplete())
        return {};

    // A description is saved a second after the last keystroke, when the user may already have
    // chosen another track: the text still belongs to the picture's own track.
    const auto picture = cloud::toUtf8 (pictureId);

    with ([&] (Documents documents)
          {
              // If the picture is not in the given track, the projects are searched for the track
              // that holds it. If no track holds it, the given track is kept.
              if (ProjectsDocument::findItem (documents.projects, track, picture) == nullptr)
                  if (const auto holder = ProjectsDocument::findTrackHolding (documents.projects, picture))
                      track = *holder; });

    auto request = makeRequest();
    request.method ("PUT")
        .endpoint (getApiPath ("/pictures/" + picture))
        .field ("project_id", cloud::fromUtf8 (track.projectId))
        .field ("track_id", cloud::fromUtf8 (track.trackId))
        .field ("picture", object ("description", description));

    // The pointer uses the possibly redirected track; under JSON Patch, an add at a member that
    // already exists replaces it.
    return sendAndMerge (std::move (request), "Error updating description: ", "Picture description has been updated", [&] (const std::string& id)
                         { return ProjectsDocument::itemPointer (track, id); });
}
