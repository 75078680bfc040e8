/*
 * Forwards each local-picture edit to LocalPictures and passes the Outcome it returns through
 * tell, which turns it into error toasts, a notice to the host that its state changed, and
 * triggers for the page. The track name and colour the host reports are kept in the live instance,
 * under its lock, for the recall sheet, and the name is also handed to LocalPictures. The Async
 * variants queue the same calls on the edit worker and answer through done. Delete, rotate and
 * emptying always answer true; adding answers whether the state changed.
 */
#include "core/PluginProcessor.h"

#include "local/LocalPictures.h"
#include "state/LiveInstances.h"
#include "state/StateKeys.h"

namespace
{
    // What a local picture operation changed, told to the host and the page.
    bool tell (RigshotAudioProcessor& processor, const LocalPictures::Outcome& outcome)
    {
        // Each error gets its own toast, but the toasts trigger below fires once for all of them.
        for (const auto& error : outcome.errors)
            processor.pushToast (Notifier::errorToast (error.toStdString()));

        if (! outcome.errors.empty())
            processor.triggerChange (Trigger::toasts);

        if (outcome.stateChanged)
            processor.informHostOfStateChange();

        if (outcome.picturesChanged)
            processor.triggerChange (Trigger::pictures);

        if (outcome.fullResolutionChanged)
            processor.triggerChange (Trigger::picturesHD);

        // Only a change to the stored state counts as success, so an outcome with errors can still
        // return true after its toasts are shown.
        return outcome.stateChanged;
    }
} // namespace

//============================================================================== instance folder and title
void RigshotAudioProcessor::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties)
{
    {
        // What the recall sheet names and colours the track with; the title stays the user's.
        const std::scoped_lock held (liveInstance->lock);
        liveInstance->hostName = properties.name;
        // A host that reports no colour clears any colour kept from an earlier call.
        liveInstance->hostColour = properties.colour ? std::optional<juce::uint32> (properties.colour->getARGB()) : std::nullopt;
    }

    // Called after the lock's scope has closed, so LocalPictures runs without the live instance's
    // lock held.
    localPictures->takeHostTrackName (properties.name);
}
juce::String RigshotAudioProcessor::getAndSetIfNeededLocalFolderName (bool setIfNeeded) { return localPictures->getAndSetIfNeededFolderName (setIfNeeded); }
juce::String RigshotAudioProcessor::getLocalFolderForInstance (bool setIfNeeded) { return localPictures->getFolderForInstance (setIfNeeded); }

void RigshotAudioProcessor::updateLocalTrackTitle (const juce::String& title)
{
    setTreeProperty (stateKeys::localTrackTitle, title);

    // The mode is read with cloud as its fallback, so the title is advertised on the LAN only when
    // the tree says local, and the advertising runs on the sync pool.
    if (getTreeMode (Mode::cloud) == Mode::local)
    {
        queueOnSyncPool ("Local track title", [] (RigshotAudioProcessor& processor)
                         { processor.advertiseLan(); });
    }

    // The host is told in every mode, because the title is written to the tree whatever the mode.
    informHostOfStateChange();
}

//============================================================================== pictures
bool RigshotAudioProcessor::insertLocalPicture (const juce::String& id, const juce::String& dataUrl, const nlohmann::json& metadata) { return tell (*this, localPictures->insert (id, dataUrl, metadata)); }
bool RigshotAudioProcessor::insertLocalPictureBytes (const juce::String& id, const juce::MemoryBlock& bytes, const std::optional<juce::String>& description) { return tell (*this, localPictures->insertBytes (id, bytes, description)); }

// A refusal of none means stored; detail is written only for tooLarge, and otherwise keeps what
// the caller passed.
PictureRefusal RigshotAudioProcessor::storeReceivedPicture (const juce::String& id, const juce::MemoryBlock& bytes, const std::optional<juce::String>& description, juce::String& detail)
{
    const auto outcome = localPictures->insertBytes (id, bytes, description);

    if (tell (*this, outcome))
        return PictureRefusal::none;

    if (outcome.refusal == PictureRefusal::tooLarge && ! outcome.errors.empty())
        detail = outcome.errors.front();

    // A picture that was not stored but carries no refusal is reported as notAPicture, so a caller
    // never reads none for a picture that was dropped.
    return outcome.refusal == PictureRefusal::none ? PictureRefusal::notAPicture : outcome.refusal;
}
juce::String RigshotAudioProcessor::getLocalTrackTitle() const { return localPictures->getTitle(); }
nlohmann::json RigshotAudioProcessor::getLocalPicturesJson() { return localPictures->getDocument(); }
void RigshotAudioProcessor::moveLocalPictureToPosition (const juce::String& id, int newPosition) { tell (*this, localPictures->move (id, newPosition)); }
void RigshotAudioProcessor::editLocalDescription (const juce::String& id, const juce::String& text) { tell (*this, localPictures->describe (id, text)); }
void RigshotAudioProcessor::deleteLocalPicture (const juce::String& id) { tell (*this, localPictures->remove (id)); }
void RigshotAudioProcessor::rotateLocalPicture (const juce::String& id, bool clockwise) { tell (*this, localPictures->rotate (id, clockwise)); }
void RigshotAudioProcessor::loadLocalPicturesHDIfAny() { tell (*this, localPictures->loadFullResolutionFiles()); }

void RigshotAudioProcessor::emptyDeletedPictures()
{
    // The success toast follows whatever the outcome; any errors it carried were already toasted
    // by tell.
    tell (*this, localPictures->emptyDeletedPictures());
    pushToast (Notifier::successToast ("The deleted pictures have been removed"));
    // Triggered here because tell fires the toasts trigger only when there are errors.
    triggerChange (Trigger::toasts);
}

bool RigshotAudioProcessor::addLocalPicture (const juce::String& id, const juce::String& dataUrl)
{
    const auto ok = insertLocalPicture (id, dataUrl, nullptr);

    // The arrival is reported whether or not the picture was stored, with ok telling which.
    reportPictureArrival (ok, "A new picture has been added");
    return ok;
}

//============================================================================== the page's calls, on the edit worker
void RigshotAudioProcessor::addLocalPictureAsync (const juce::String& id, const juce::String& dataUrl, std::function<void (bool)> done)
{
    // The id and data are captured by value because the job runs later, on the edit worker.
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
            processor.deleteLocalPicture (id);
            // The job reports true whatever deleteLocalPicture did; errors reach the user only as
            // toasts.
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

void RigshotAudioProcessor::emptyDeletedPicturesAsync (std::function<void (bool)> done)
{
    queueEdit (
        "Empty deleted pictures",
        [] (RigshotAudioProcessor& processor)
        {
            processor.emptyDeletedPictures();
            return true;
        },
        std::move (done));
}
