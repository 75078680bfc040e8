#pragma once

#include "cloud/CloudInstance.h"
#include "core/WorkQueue.h"
#include "marks/Mark.h"
#include "state/Mode.h"
#include "state/Notifier.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>

class CloudSession;
class InstanceState;
class RestRequest;
class LanReceiver;
class LocalPictures;
class RecallSheetExport;
struct LiveInstance;
class LocalPictureStore;
class SharedSettings;
class TriggerCoalescer;
struct Setting;
enum class PictureRefusal;

namespace rigshot
{
    class HttpServer;
    class MarksBook;
} // namespace rigshot

namespace ProjectsDocument
{
    struct TrackPath;
}

class RigshotAudioProcessor : public juce::AudioProcessor, public juce::Timer, public CloudInstance
{
public:
    RigshotAudioProcessor();
    ~RigshotAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void timerCallback() override;

    //============================================================================== settings
    void editAppProperty (const juce::String& key, const juce::String& value);
    juce::String getAppProperty (const juce::String& key, const juce::String& defaultValue = {}) const override;
    juce::String getSetting (const Setting& setting) const override;
    bool isSettingOn (const Setting& setting) const;
    void setAppProperty (const juce::String& key, const juce::var& value);
    juce::StringPairArray getAllAppProperties() const;
    void saveAppPropertiesIfNeeded();
    juce::File getSettingsFile() const;
    static juce::String defaultLocalSaveFolder();
    SharedSettings& getSettings() noexcept { return *sharedSettings; }

    //============================================================================== state tree
    juce::var getTreeProperty (const juce::Identifier& name, const juce::var& defaultValue = {}) const override;
    void setTreeProperty (const juce::Identifier& name, const juce::var& value);
    bool treeHasProperty (const juce::Identifier& name) const;
    juce::ValueTree copyTree() const;
    Mode getTreeMode (Mode fallback) const;
    void addTreeListener (juce::ValueTree::Listener* listener);
    void removeTreeListener (juce::ValueTree::Listener* listener);
    InstanceState& getState() noexcept { return *instanceState; }

    //============================================================================== notification
    // From any thread; listeners hear it on the message thread, with no lock held.
    void triggerChange (Trigger trigger = Trigger::everything) override;
    void addTriggerListener (Notifier::Listener* listener) { notifier.addListener (listener); }
    void removeTriggerListener (Notifier::Listener* listener) { notifier.removeListener (listener); }
    void pushToast (nlohmann::json toast) override { notifier.pushToast (std::move (toast)); }
    std::vector<nlohmann::json> takeToasts() { return notifier.takeToasts(); }
    void informHostOfStateChange() override;
    // How every way a picture arrives ends: on success the host learns the state changed; the page
    // gets a toast (successMessage or the error) and every document again.
    void reportPictureArrival (bool stored, const char* successMessage) override;

    static void resetUserParameters (juce::ValueTree& tree);
    static void resetCloudPicturesParameters (juce::ValueTree& tree);
    static void resetPicturesParameters (juce::ValueTree& tree);
    // Clears the pictures; a new mode given here takes effect in the same locked step, so that
    // no picture arriving meanwhile can be stored into the mode being left.
    void resetPictures (std::optional<Mode> newMode = std::nullopt);

    //============================================================================== documents
    // The status, user and projects documents (getCloudSession().with for a change that must
    // read and write them in one step).
    CloudSession& getCloudSession() noexcept override { return *cloudSession; }
    nlohmann::json getStatus() const;
    bool getStatusFlag (const char* field) const override;
    void setStatusField (const char* field, nlohmann::json value) override;
    nlohmann::json getProjects() const;
    void setProjects (nlohmann::json projects);
    nlohmann::json getUser() const;
    void setUser (nlohmann::json user);

    //============================================================================== modes and sync timer
    bool canChangeMode() const;
    void toggleMode (Mode newMode);
    void updateSyncTimer (bool forceRestart) override;
    bool isPlayingOrRecording() const override;
    void queueSyncJobs();
    Mode getCurrentMode() const noexcept { return currentMode.load(); }
    int getSyncInterval() const noexcept { return syncInterval.load(); }
    int getInstanceId() const noexcept { return instanceId.load(); }

    //============================================================================== local folder and pictures
    juce::String getLocalFolderForInstance (bool setIfNeeded);
    juce::String getAndSetIfNeededLocalFolderName (bool setIfNeeded);
    void updateLocalTrackTitle (const juce::String& title);
    juce::String getLocalTrackTitle() const;
    bool insertLocalPicture (const juce::String& id, const juce::String& dataUrl, const nlohmann::json& metadata);
    // Stores a received picture file: false when it cannot be used (refused id or bytes, or
    // the instance is no longer in local mode by the time it is stored).
    bool insertLocalPictureBytes (const juce::String& id, const juce::MemoryBlock& bytes, const std::optional<juce::String>& description) override;
    // The same, saying why a picture was not stored (PictureRefusal::none when it was); detail
    // tells the size of one refused for it.
    PictureRefusal storeReceivedPicture (const juce::String& id, const juce::MemoryBlock& bytes, const std::optional<juce::String>& description, juce::String& detail);
    bool addLocalPicture (const juce::String& id, const juce::String& dataUrl);
    nlohmann::json getLocalPicturesJson();
    void moveLocalPictureToPosition (const juce::String& id, int newPosition);
    void editLocalDescription (const juce::String& id, const juce::String& text);
    void deleteLocalPicture (const juce::String& id);
    void rotateLocalPicture (const juce::String& id, bool clockwise);
    // The same on the edit worker, for the page's calls: a phone photo is decoded, turned and
    // encoded, which would hold up the message thread. done is called there afterwards.
    void addLocalPictureAsync (const juce::String& id, const juce::String& dataUrl, std::function<void (bool)> done);
    void rotateLocalPictureAsync (const juce::String& id, bool clockwise, std::function<void (bool)> done);
    // Its files are found and removed on the edit worker too, behind any add or turn before it.
    void deleteLocalPictureAsync (const juce::String& id, std::function<void (bool)> done);
    void loadLocalPicturesHDIfAny();
    // Removes the files deleted and turned pictures left in the instance folders (the settings'
    // button), on the edit worker.
    void emptyDeletedPictures();
    void emptyDeletedPicturesAsync (std::function<void (bool)> done);

    //============================================================================== marks
    // Replaces the marks of a picture of the mode in force with a list as the page sends it
    // (MarksDocument): a local picture keeps them in its record, a cloud picture held for the
    // selected track in the instance's marks by id. False, and nothing changed, when the list is
    // damaged or the picture is not held.
    bool setPictureMarks (const juce::String& id, const juce::String& marksText);
    // The marks document of the mode in force: id to list, for every picture with marks.
    nlohmann::json getMarksDocument() const;
    rigshot::SharedMarks getPictureMarks (const juce::String& id) const;

    //============================================================================== LAN receiver
    void enableLocalAsync();
    void disableLocalAsync();
    void enableLocal();
    void disableLocal();
    // Advertises the receiver under the track's current title, starting it if it is not running.
    void advertiseLan();
    // Adds the receiver's routes to a server; enableLocal uses it, and so can anything that
    // feeds requests to a server without a socket.
    void addLanRoutes (rigshot::HttpServer& server);
    void addLocalPictureFromWebsocket (const juce::var& announcement);
    unsigned short getLanPort() const noexcept;

    // What the connection panel shows: the receiver, the addresses a phone could use, the
    // advertisement and any VPN. Gathered on a worker; "connection" triggers when it changed.
    nlohmann::json getConnectionInfo() const;
    void refreshConnectionInfoAsync();

    // The secret of the capture link (the page a phone opens from the connection panel), made on
    // first use and kept in the saved state; empty when the system gave no random bits.
    std::string getCaptureSecret();
    // A new secret: the old link is refused from now on.
    void renewCaptureLink();

    //============================================================================== cloud
    // Checks the token the settings now hold (written there first).
    void loadUser();
    void loginUser (const juce::String& token);
    void logoutUser() override;
    void resetUser() override;
    void refreshFromAnotherAccount();
    void loadProjects();
    void updateProjects (nlohmann::json tree) override;
    std::optional<juce::String> findMostRecentVersionIdOfProject (const juce::String& projectId) const;
    // The selected project, version and track, read in one look at the tree.
    ProjectsDocument::TrackPath getSelectedTrack() const;
    void setSelectedProjectId (const juce::String& projectId);
    void setSelectedTrackId (const juce::String& trackId);
    void loadCloudPictures();
    void loadPicture (const juce::String& pictureId);
    bool createProject (const juce::String& title);
    bool createTrack (const juce::String& title);
    void updateDescription (const juce::String& pictureId, const juce::String& description);
    // The same edits on the edit worker, for callers on the message thread: done is called
    // there with the result once the service has answered (or the request gave up).
    void createProjectAsync (const juce::String& title, std::function<void (bool)> done);
    void createTrackAsync (const juce::String& title, std::function<void (bool)> done);
    void updateDescriptionAsync (const juce::String& pictureId, const juce::String& description, std::function<void (bool)> done);
    RestRequest makeRequest() const override;
    void setSharedRequestHeader (const juce::String& name, const juce::String& value) override;

    //============================================================================== recall sheet
    // The export of this instance's sheet (its track's or the session's), and this instance as
    // the others in the process reach it.
    RecallSheetExport& getRecallSheet() noexcept { return *recallSheet; }
    LiveInstance& getLiveInstance() noexcept { return *liveInstance; }

    //============================================================================== pictures
    LocalPictureStore& getPictureStore() noexcept override { return *pictureStore; }
    const LocalPictureStore& getPictureStore() const noexcept { return *pictureStore; }

    juce::WeakReference<RigshotAudioProcessor> getWeakReference() const { return selfReference; }
    juce::WeakReference<CloudInstance> getCloudReference() const { return cloudReference; }
    WorkQueue& getSyncPool() noexcept { return syncPool; }
    WorkQueue& getDownloadPool() noexcept { return downloadPool; }
    WorkQueue& getEditPool() noexcept { return editPool; }

    static constexpr int pluginVersionNumber = 10;

private:
    friend class juce::WeakReference<RigshotAudioProcessor>;
    juce::WeakReference<RigshotAudioProcessor>::Master masterReference;
    // Made once on the constructing thread: creating the first weak reference is not
    // thread-safe, copying one is.
    juce::WeakReference<RigshotAudioProcessor> selfReference;
    juce::WeakReference<CloudInstance> cloudReference;

    void startOnce();
    void writeSettingsDefaults();
    void queueOnSyncPool (juce::String name, std::function<void (RigshotAudioProcessor&)> work);
    void queueOnDownloadPool (juce::String name, std::function<void (RigshotAudioProcessor&)> work);
    void queueEdit (juce::String name, std::function<bool (RigshotAudioProcessor&)> edit, std::function<void (bool)> done);

    // The parts the instance owns; each keeps its own lock. Order: the tree's (InstanceState) may
    // be held while the cloud documents' (CloudSession) is taken, never the other way round; every
    // other lock is a leaf. No lock is held while calling out (listeners, the web view, the
    // network). ARCHITECTURE.md has the whole picture.
    std::unique_ptr<SharedSettings> sharedSettings;
    std::unique_ptr<InstanceState> instanceState;
    std::unique_ptr<CloudSession> cloudSession;

    Notifier notifier;
    // Changes raised on workers, handed to the message thread together.
    std::unique_ptr<TriggerCoalescer> workerTriggers;

    std::unique_ptr<LocalPictureStore> pictureStore;
    // The cloud pictures' marks, by id: they outlive a change of track or mode, as the service
    // keeps the pictures they belong to. Saved in the tree's copy, never held in the live tree.
    std::unique_ptr<rigshot::MarksBook> cloudMarks;

    std::atomic<int> instanceId{ 0 };
    std::atomic<Mode> currentMode{ Mode::none };
    std::atomic<int> syncInterval{ 0 };
    std::atomic<bool> hostIsPlaying{ false }, hostIsRecording{ false };
    std::atomic<bool> shuttingDown{ false };

    // What the user does with local pictures, over the store, the tree and the settings above.
    std::unique_ptr<LocalPictures> localPictures;

    // Syncs run one after another, downloads two at a time; edits the user makes wait behind each
    // other, never behind a sync or a download.
    WorkQueue syncPool{ WorkQueue::Workers::background, 1 };
    WorkQueue downloadPool{ WorkQueue::Workers::background, 2 };
    WorkQueue editPool{ WorkQueue::Workers::edits, 1 };
    // A phone's requests, one at a time as it sends them, off the thread every instance's
    // receiver shares. What a phone sends is the user at work: the edits' workers take it.
    WorkQueue receiverPool{ WorkQueue::Workers::edits, 1 };

    void createLanReceiver();
    std::string advertisedName() const;
    std::unique_ptr<LanReceiver> lanReceiver;

    // Joined last in the constructor and closed first in the destructor: no other instance reads
    // one half made or half gone.
    std::shared_ptr<LiveInstance> liveInstance;
    std::unique_ptr<RecallSheetExport> recallSheet;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RigshotAudioProcessor)
};

// Made by the editor's folder, which sits beside this one and may include it: the processor asks
// for its window by this name alone and never includes the editor. Message thread.
juce::AudioProcessorEditor* createRigshotEditor (RigshotAudioProcessor& processor);
