/*
 * Cloud side of the processor: it queues background jobs that check the connection, sync the user
 * and the projects tree, and download pictures, and it turns user edits into REST requests whose
 * answers are patched into the shared projects document. Selections live in the instance's tree,
 * while the status, user and projects documents sit behind the cloud session's lock and are
 * reached only through its with(). Each edit checks the account, sends its request outside any
 * lock, merges the created object, pushes a toast and fires change triggers so listeners refresh.
 */
#include "cloud/CloudSession.h"
#include "cloud/RestRequest.h"
#include "core/PluginProcessor.h"

#include "cloud/ApiUtils.h"
#include "cloud/InternetCheckJob.h"
#include "cloud/PictureDownloaderJob.h"
#include "cloud/ProjectsDocument.h"
#include "cloud/ProjectsSyncJob.h"
#include "cloud/UserSyncJob.h"
#include "core/InstanceState.h"
#include "core/Settings.h"
#include "core/StateKeys.h"
#include "local/LocalPictureStore.h"

#include <optional>
#include <set>
#include <stdexcept>

// Cloud account, projects tree, pictures and edits.
//
// Lock order (ARCHITECTURE.md): the tree's lock may be held while the documents or pictures lock is
// taken, never the other way round. So tree properties are always read before the cloud documents are, and
// no request runs under any lock.

namespace
{
    // Shared by every failed edit, whether the service refused it or its answer could not be
    // merged.
    const nlohmann::json errorToast = { { "type", "error" }, { "message", "An error occured" } };

    nlohmann::json successToast (const char* message)
    {
        return { { "type", "success" }, { "message", message } };
    }

    // Unset properties read as an empty string, so comparisons against ids need no separate null
    // check.
    juce::String treeText (const RigshotAudioProcessor& processor, const char* name)
    {
        return processor.getTreeProperty (name, "").toString();
    }

    // The new object's id from a creation's answer; anything else is an answer we cannot merge.
    std::string readCreatedId (const nlohmann::json& answer)
    {
        // Throwing here lets sendAndMerge handle a missing id through the same catch as a body
        // that does not parse.
        if (auto id = cloud::stringMember (answer, "id"))
            return *id;

        throw std::runtime_error ("the answer holds no string \"id\"");
    }
} // namespace

//============================================================================== sync timer
void RigshotAudioProcessor::queueSyncJobs()
{
    // The second argument makes the pool delete each job once it finishes.
    syncPool.addJob (new InternetCheckJob (selfReference, "Internet check sync"), true);
    syncPool.addJob (new UserSyncJob (selfReference, "User sync", getAppProperty (settings::userToken)), true);

    // Projects are synced only while the tree's mode is cloud; with no mode stored the instance
    // counts as local and skips it.
    if (getTreeMode (Mode::local) == Mode::cloud)
        syncPool.addJob (new ProjectsSyncJob (selfReference, "Projects sync"), true);
}

//============================================================================== account
void RigshotAudioProcessor::loadUser (const juce::String& token)
{
    syncPool.addJob (new UserSyncJob (selfReference, "User sync", token), true);
}

void RigshotAudioProcessor::loginUser (const juce::String& token)
{
    // The token is stored and saved first; refreshFromAnotherAccount then recomputes
    // fromAnotherAccount before loadUser queues the user sync with the same token.
    setAppProperty (settings::userToken, token);
    saveAppPropertiesIfNeeded();
    refreshFromAnotherAccount();
    triggerChange();
    loadUser (token);
    triggerChange();
}

void RigshotAudioProcessor::logoutUser()
{
    // The tree's user fields are reset before the shared documents, keeping the
    // tree-before-documents lock order.
    instanceState->with ([] (juce::ValueTree& tree)
                         { InstanceState::resetUser (tree); });

    // Pictures and projects are dropped only for a cloud instance with no selected track; a shown
    // track keeps its document.
    if (getTreeMode (Mode::cloud) == Mode::cloud && treeText (*this, stateKeys::selectedTrackId).isEmpty())
    {
        // A cloud instance that shows no track has nothing worth keeping from this account.
        instanceState->with ([] (juce::ValueTree& tree)
                             { InstanceState::resetCloudPictures (tree); });
        // An empty object leaves no projects to show.
        setProjects (nlohmann::json::object());
    }

    setUser (nlohmann::json::object());
    // Clears the status and user documents and stops the sync timer.
    resetUser();

    // Requests made from now on go without the old token.
    setSharedRequestHeader ("Authorization", "");
    // Saving an empty token means the next start does not sign in again.
    setAppProperty (settings::userToken, "");
    saveAppPropertiesIfNeeded();
    triggerChange();
}

void RigshotAudioProcessor::resetUser()
{
    // Read before the session lock is taken, as the lock order requires.
    const auto selectedAccountId = treeText (*this, stateKeys::selectedUserAccountId);
    cloudSession->with ([&] (CloudSession::Documents documents)
                        { cloud::clearUser (documents.status, documents.user, selectedAccountId); });
    updateSyncTimer (false);
    triggerChange();
}

void RigshotAudioProcessor::refreshFromAnotherAccount()
{
    const auto selectedAccountId = treeText (*this, stateKeys::selectedUserAccountId);
    cloudSession->with ([&] (CloudSession::Documents documents)
                        { documents.status["status"]["fromAnotherAccount"] = cloud::isFromAnotherAccount (selectedAccountId, documents.status); });
}

//============================================================================== projects
void RigshotAudioProcessor::loadProjects()
{
    syncPool.addJob (new ProjectsSyncJob (selfReference, "Projects sync"), true);
}

void RigshotAudioProcessor::updateProjects (nlohmann::json tree)
{
    // The timestamp is formed outside the lock and becomes the status's lastSync.
    const auto now = juce::Time::getCurrentTime().toISO8601 (true);
    cloudSession->with ([&] (CloudSession::Documents documents)
                        {
                       documents.projects = std::move (tree);
                       documents.status["status"]["lastSync"] = cloud::toUtf8 (now); });
    triggerChange();
    // The new tree may add or drop pictures of the selected track, so the picture cache is brought
    // in line with it.
    loadCloudPictures();
}

// Ids cross between juce::String and UTF-8 on both sides; nothing comes back when the project is
// absent or none of its versions has a string date.
std::optional<juce::String> RigshotAudioProcessor::findMostRecentVersionIdOfProject (const juce::String& projectId) const
{
    const auto found = cloudSession->with ([&] (CloudSession::Documents documents)
                                           { return ProjectsDocument::findMostRecentVersionId (documents.projects, cloud::toUtf8 (projectId)); });

    if (found)
        return cloud::fromUtf8 (*found);

    return std::nullopt;
}

void RigshotAudioProcessor::setSelectedProjectId (const juce::String& projectId)
{
    // Reselecting the same project returns early, so its version and track are not reset.
    if (treeText (*this, stateKeys::selectedProjectId) == projectId)
        return;

    setTreeProperty (stateKeys::selectedProjectId, projectId);
    // The project's latest version is selected, or an empty id when it has none; clearing the
    // track then resets the pictures.
    setTreeProperty (stateKeys::selectedVersionId, findMostRecentVersionIdOfProject (projectId).value_or (juce::String()));
    setSelectedTrackId ("");
    triggerChange();
}

void RigshotAudioProcessor::setSelectedTrackId (const juce::String& trackId)
{
    if (treeText (*this, stateKeys::selectedTrackId) == trackId)
        return;

    // Pictures go before the new id is stored, so nothing of the old track stays on show.
    resetPictures();
    setTreeProperty (stateKeys::selectedTrackId, trackId);

    // The account the track is chosen under is recorded even when the id is empty; an empty string
    // is used when the status holds no string userAccountId.
    const auto accountId = cloudSession->with ([] (CloudSession::Documents documents)
                                               { return cloud::stringMember (documents.status["status"], "userAccountId").value_or (std::string()); });
    setTreeProperty (stateKeys::selectedUserAccountId, cloud::fromUtf8 (accountId));

    // An empty id only clears; there is nothing to load.
    if (trackId.isNotEmpty())
        loadCloudPictures();

    triggerChange();
}

//============================================================================== pictures
ProjectsDocument::TrackPath RigshotAudioProcessor::getSelectedTrack() const
{
    return instanceState->getSelectedTrack();
}

void RigshotAudioProcessor::loadCloudPictures()
{
    // A local instance has no cloud pictures, and its cache is left untouched.
    if (getTreeMode (Mode::local) == Mode::local)
        return;

    const auto track = getSelectedTrack();

    // Without a project, version and track all set there is nothing to look up, so the cache is
    // emptied.
    if (! track.isComplete())
    {
        resetPictures();
        return;
    }

    const auto pictureIds = cloudSession->with ([&] (CloudSession::Documents documents)
                                                { return ProjectsDocument::findPictureIds (documents.projects, track); });

    // A track that is not in the document, or has no usable items, empties the cache too.
    if (! pictureIds)
    {
        resetPictures();
        return;
    }

    std::set<juce::String> kept;

    for (const auto& id : *pictureIds)
        kept.insert (cloud::fromUtf8 (id));

    // The cache keeps only the track's picture ids; each id keepOnly returns gets a download.
    // Example: cache holds a and b, track lists b and c, so a is dropped and c is fetched, if it
    // is the one returned.
    const auto missing = pictureStore->keepOnly (kept);

    for (const auto& id : missing)
        loadPicture (id);

    triggerChange (Trigger::pictures);
}

void RigshotAudioProcessor::loadPicture (const juce::String& pictureId)
{
    // Passing false lists queued jobs as well as running ones, so a picture waiting in the pool is
    // not queued twice.
    if (downloadPool.getNamesOfAllJobs (false).contains (pictureId))
        return;

    downloadPool.addJob (new PictureDownloaderJob (selfReference, pictureId), true);
}

//============================================================================== edits
namespace
{
    // Sends the request and merges the created object at `pathFor (id)`; returns the new id,
    // or nothing after a refusal or an answer that cannot be merged.
    template <typename PathFor>
    std::optional<juce::String> sendAndMerge (RigshotAudioProcessor& processor, RestRequest request, const char* logPrefix, const char* successMessage, PathFor pathFor)
    {
        const auto response = request.execute();

        // Only 201 counts as success; any other status, 200 included, gets the error toast and
        // merges nothing.
        if (response.status != 201)
        {
            processor.pushToast (errorToast);
            return std::nullopt;
        }

        // Decoding, reading the id, building the patch and applying it can all throw; each is
        // logged with the caller's prefix and reported as a failure.
        try
        {
            const auto bodyText = cloud::toUtf8 (response.bodyAsString);
            const auto id = readCreatedId (nlohmann::json::parse (bodyText));
            // The patch adds the whole answer at pathFor(id) and is built before the lock, so the
            // lock covers only applying it.
            const auto patch = cloud::makeAddPatch (pathFor (id), bodyText);

            processor.getCloudSession().with ([&] (CloudSession::Documents documents)
                                              { cloud::applyPatch (documents.projects, patch); });
            processor.pushToast (successToast (successMessage));
            return cloud::fromUtf8 (id);
        }
        catch (const std::exception& error)
        {
            juce::Logger::writeToLog (juce::String (logPrefix) + cloud::fromUtf8 (error.what()));
            processor.pushToast (errorToast);
            return std::nullopt;
        }
    }

    // Edits need a signed-in user whose account is the one the selection was made under.
    bool mayEdit (const RigshotAudioProcessor& processor)
    {
        return processor.getStatusFlag ("logged") && ! processor.getStatusFlag ("fromAnotherAccount");
    }

    // Builds a one-member object such as {"title": title} for a nested request field; the var
    // holds the DynamicObject by reference count.
    juce::var object (const char* name, const juce::String& value)
    {
        auto* created = new juce::DynamicObject();
        created->setProperty (name, value);
        return juce::var (created);
    }
} // namespace

bool RigshotAudioProcessor::createProject (const juce::String& title)
{
    // An empty title is refused before any request is made.
    if (! mayEdit (*this) || title.isEmpty())
        return false;

    auto request = makeRequest();
    request.method ("POST").endpoint (getApiPath ("/projects/")).field ("project", object ("title", title));

    // For id 42 the answer is added at "/projects/42".
    const auto created = sendAndMerge (*this, std::move (request), "Error creating project: ", "A new project has been created", [] (const std::string& id)
                                       { return ProjectsDocument::projectPointer (id); });

    // Selecting the new project picks its latest version, none yet so an empty id, and clears the
    // track.
    if (created)
        setSelectedProjectId (*created);

    // Both triggers fire even after a failure, so the error toast is shown.
    triggerChange (Trigger::toasts);
    triggerChange (Trigger::projects);
    return created.has_value();
}

bool RigshotAudioProcessor::createTrack (const juce::String& title)
{
    const auto selected = getSelectedTrack();

    // A track is created under the selected project and version; the selected track itself may be
    // empty.
    if (! mayEdit (*this) || title.isEmpty() || selected.projectId.empty() || selected.versionId.empty())
        return false;

    auto request = makeRequest();
    request.method ("POST")
        .endpoint (getApiPath ("/tracks/"))
        .field ("version_id", cloud::fromUtf8 (selected.versionId))
        .field ("track", object ("title", title));

    // For project p, version v and id t the answer lands at "/projects/p/versions/v/tracks/t".
    const auto created = sendAndMerge (*this, std::move (request), "Error creating track: ", "A new track has been created.", [&] (const std::string& id)
                                       { return ProjectsDocument::trackPointer (selected.projectId, selected.versionId, id); });

    if (created)
        setSelectedTrackId (*created);

    triggerChange (Trigger::toasts);
    triggerChange (Trigger::projects);
    return created.has_value();
}

void RigshotAudioProcessor::createProjectAsync (const juce::String& title, std::function<void (bool)> done)
{
    // The lambda copies the title, since it runs after this call returns; done gets
    // createProject's result.
    queueEdit (
        "Create project",
        [title] (RigshotAudioProcessor& processor)
        { return processor.createProject (title); },
        std::move (done));
}

void RigshotAudioProcessor::createTrackAsync (const juce::String& title, std::function<void (bool)> done)
{
    queueEdit (
        "Create track",
        [title] (RigshotAudioProcessor& processor)
        { return processor.createTrack (title); },
        std::move (done));
}

void RigshotAudioProcessor::updateDescriptionAsync (const juce::String& pictureId, const juce::String& description, std::function<void (bool)> done)
{
    queueEdit (
        "Update description",
        [pictureId, description] (RigshotAudioProcessor& processor)
        {
            // True is reported whatever the request did, refusals included.
            processor.updateDescription (pictureId, description);
            return true;
        },
        std::move (done));
}

void RigshotAudioProcessor::updateDescription (const juce::String& pictureId, const juce::String& description)
{
    auto track = getSelectedTrack();

    // Empty descriptions are never sent.
    if (! mayEdit (*this) || description.isEmpty() || ! track.isComplete())
        return;

    // A description is saved a second after the last keystroke, when the user may already have
    // chosen another track: the text still belongs to the picture's own track.
    const auto picture = cloud::toUtf8 (pictureId);

    // When the picture is not in the selected track, the first track holding it is used; when no
    // track holds it, the selected track is kept.
    cloudSession->with ([&] (CloudSession::Documents documents)
                        {
                       if (ProjectsDocument::findItem (documents.projects, track, picture) == nullptr)
                           if (const auto holder = ProjectsDocument::findTrackHolding (documents.projects, picture))
                               track = *holder; });

    auto request = makeRequest();
    request.method ("PUT")
        .endpoint (getApiPath ("/pictures/" + picture))
        .field ("project_id", cloud::fromUtf8 (track.projectId))
        .field ("track_id", cloud::fromUtf8 (track.trackId))
        .field ("picture", object ("description", description));

    // The answer replaces the picture's item under the track chosen above.
    sendAndMerge (*this, std::move (request), "Error updating description: ", "Picture description has been updated", [&] (const std::string& id)
                  { return ProjectsDocument::itemPointer (track, id); });

    triggerChange (Trigger::toasts);
    triggerChange (Trigger::projects);
}
