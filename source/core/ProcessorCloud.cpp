#include "cloud/CloudSession.h"
#include "cloud/RestRequest.h"
#include "core/PluginProcessor.h"

#include "cloud/ApiUtils.h"
#include "cloud/InternetCheckJob.h"
#include "cloud/PictureDownloaderJob.h"
#include "cloud/ProjectsDocument.h"
#include "cloud/ProjectsSyncJob.h"
#include "cloud/UserSyncJob.h"
#include "local/LocalPictureStore.h"
#include "state/InstanceState.h"
#include "state/Settings.h"
#include "state/StateKeys.h"

#include <optional>

// Cloud account, projects tree, pictures and edits.
//
// Lock order (ARCHITECTURE.md): the tree's lock may be held while the documents or pictures lock is
// taken, never the other way round. So tree properties are always read before the cloud documents are, and
// no request runs under any lock.

namespace
{
    juce::String treeText (const RigshotAudioProcessor& processor, const char* name)
    {
        return processor.getTreeProperty (name, "").toString();
    }

    // How an edit ends: the user gets its toast, and the page the projects again.
    bool tell (RigshotAudioProcessor& processor, const CloudSession::Edit& edit)
    {
        if (! edit.sent)
            return false;

        processor.pushToast (edit.toast);
        processor.triggerChange (Trigger::toasts);
        processor.triggerChange (Trigger::projects);
        return edit.createdId.has_value();
    }

    void queueDownload (RigshotAudioProcessor& processor, const PictureDownloaderJob::Request& request)
    {
        auto& pool = processor.getDownloadPool();

        if (pool.getNamesOfAllJobs (false).contains (PictureDownloaderJob::nameFor (request)))
            return;

        pool.addJob (new PictureDownloaderJob (processor.getCloudReference(), request), true);
    }
} // namespace

//============================================================================== sync timer
void RigshotAudioProcessor::queueSyncJobs()
{
    syncPool.addJob (new InternetCheckJob (cloudReference, "Internet check sync"), true);
    syncPool.addJob (new UserSyncJob (cloudReference, "User sync"), true);

    if (getTreeMode (Mode::local) == Mode::cloud)
        syncPool.addJob (new ProjectsSyncJob (cloudReference, "Projects sync"), true);
}

//============================================================================== account
void RigshotAudioProcessor::loadUser()
{
    // The settings hold the new token already: a check still on its way with the old one puts
    // nothing.
    cloudSession->tokenChanged();
    syncPool.addJob (new UserSyncJob (cloudReference, "User sync"), true);
}

void RigshotAudioProcessor::loginUser (const juce::String& token)
{
    setAppProperty (settings::userToken, token);
    saveAppPropertiesIfNeeded();
    refreshFromAnotherAccount();
    triggerChange();
    loadUser();
    triggerChange();
}

void RigshotAudioProcessor::logoutUser()
{
    // The token goes first, and then requests made from now on go without it: a user check on
    // its way with the old token then puts nothing back.
    setAppProperty (settings::userToken, "");
    cloudSession->signOut();

    instanceState->with ([] (juce::ValueTree& tree)
                         { InstanceState::resetUser (tree); });

    if (getTreeMode (Mode::cloud) == Mode::cloud && treeText (*this, stateKeys::selectedTrackId).isEmpty())
    {
        // A cloud instance that shows no track has nothing worth keeping from this account.
        instanceState->with ([] (juce::ValueTree& tree)
                             { InstanceState::resetCloudPictures (tree); });
        setProjects (nlohmann::json::object());
    }

    setUser (nlohmann::json::object());
    resetUser();
    saveAppPropertiesIfNeeded();
    triggerChange();
}

void RigshotAudioProcessor::resetUser()
{
    cloudSession->clearUser (treeText (*this, stateKeys::selectedUserAccountId));
    updateSyncTimer (false);
    triggerChange();
}

void RigshotAudioProcessor::refreshFromAnotherAccount() { cloudSession->refreshFromAnotherAccount (treeText (*this, stateKeys::selectedUserAccountId)); }

//============================================================================== projects
void RigshotAudioProcessor::loadProjects()
{
    syncPool.addJob (new ProjectsSyncJob (cloudReference, "Projects sync"), true);
}

void RigshotAudioProcessor::updateProjects (nlohmann::json tree)
{
    cloudSession->takeProjects (std::move (tree));
    triggerChange();
    loadCloudPictures();
}

std::optional<juce::String> RigshotAudioProcessor::findMostRecentVersionIdOfProject (const juce::String& projectId) const { return cloudSession->findMostRecentVersionId (projectId); }

void RigshotAudioProcessor::setSelectedProjectId (const juce::String& projectId)
{
    if (treeText (*this, stateKeys::selectedProjectId) == projectId)
        return;

    setTreeProperty (stateKeys::selectedProjectId, projectId);
    setTreeProperty (stateKeys::selectedVersionId, findMostRecentVersionIdOfProject (projectId).value_or (juce::String()));
    setSelectedTrackId ("");
    triggerChange();
}

void RigshotAudioProcessor::setSelectedTrackId (const juce::String& trackId)
{
    if (treeText (*this, stateKeys::selectedTrackId) == trackId)
        return;

    // The track is written before the pictures are cleared: a picture load in between reads the
    // generation the clear then leaves behind, so whatever it queues puts nothing. The other way
    // round, it could pair the new generation with the old track.
    setTreeProperty (stateKeys::selectedTrackId, trackId);
    resetPictures();

    setTreeProperty (stateKeys::selectedUserAccountId, cloudSession->getUserAccountId());

    if (trackId.isNotEmpty())
        loadCloudPictures();

    triggerChange();
}

//============================================================================== pictures
ProjectsDocument::TrackPath RigshotAudioProcessor::getSelectedTrack() const
{
    // Read in one look under the tree's lock, so a change of selection is never half seen.
    return instanceState->with ([] (const juce::ValueTree& state) -> ProjectsDocument::TrackPath
                                { return { state.getProperty (stateKeys::selectedProjectId, "").toString().toStdString(),
                                           state.getProperty (stateKeys::selectedVersionId, "").toString().toStdString(),
                                           state.getProperty (stateKeys::selectedTrackId, "").toString().toStdString() }; });
}

void RigshotAudioProcessor::loadCloudPictures()
{
    if (getTreeMode (Mode::local) == Mode::local)
        return;

    // Read before the selection: a change of track after it makes the downloads put nothing.
    const auto generation = pictureStore->getGeneration();
    const auto track = getSelectedTrack();

    if (! track.isComplete())
    {
        resetPictures();
        return;
    }

    const auto kept = cloudSession->findPictureIds (track);

    if (! kept)
    {
        resetPictures();
        return;
    }

    const auto missing = pictureStore->keepOnly (*kept);

    for (const auto& id : missing)
        queueDownload (*this, { id, track, generation });

    triggerChange (Trigger::pictures);
}

void RigshotAudioProcessor::loadPicture (const juce::String& pictureId)
{
    // The generation is read first: a change of track after it makes the download put nothing.
    const auto generation = pictureStore->getGeneration();
    queueDownload (*this, { pictureId, getSelectedTrack(), generation });
}

//============================================================================== edits
bool RigshotAudioProcessor::createProject (const juce::String& title)
{
    const auto edit = cloudSession->createProject (title);

    if (edit.createdId)
        setSelectedProjectId (*edit.createdId);

    return tell (*this, edit);
}

bool RigshotAudioProcessor::createTrack (const juce::String& title)
{
    const auto edit = cloudSession->createTrack (title, getSelectedTrack());

    if (edit.createdId)
        setSelectedTrackId (*edit.createdId);

    return tell (*this, edit);
}

void RigshotAudioProcessor::updateDescription (const juce::String& pictureId, const juce::String& description) { tell (*this, cloudSession->updateDescription (pictureId, description, getSelectedTrack())); }

void RigshotAudioProcessor::createProjectAsync (const juce::String& title, std::function<void (bool)> done)
{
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
            processor.updateDescription (pictureId, description);
            return true;
        },
        std::move (done));
}
