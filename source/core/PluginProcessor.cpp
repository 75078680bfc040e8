#include "core/PluginProcessor.h"

#include "cloud/ApiUtils.h"
#include "cloud/RestRequest.h"
#include "core/ProcessorJob.h"

#include "cloud/CloudSession.h"
#include "core/RecallSheetExport.h"
#include "core/TriggerCoalescer.h"
#include "lan/LanReceiver.h"
#include "local/LocalPictureStore.h"
#include "local/LocalPictures.h"
#include "marks/MarksBook.h"
#include "state/InstanceState.h"
#include "state/LiveInstances.h"
#include "state/Settings.h"
#include "state/SharedSettings.h"
#include "state/StateKeys.h"

//==============================================================================
RigshotAudioProcessor::RigshotAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , sharedSettings (std::make_unique<SharedSettings>())
    , instanceState (std::make_unique<InstanceState> (*this, notifier))
    , cloudSession (std::make_unique<CloudSession>())
    , workerTriggers (std::make_unique<TriggerCoalescer> ([this] (Trigger trigger)
                                                          { instanceState->writeTrigger (trigger); }))
    , pictureStore (std::make_unique<LocalPictureStore>())
    , cloudMarks (std::make_unique<rigshot::MarksBook>())
    , localPictures (std::make_unique<LocalPictures> (*pictureStore, *instanceState, *sharedSettings, currentMode))
{
    selfReference = this;
    cloudReference = this;
    createLanReceiver();

    updateSyncTimer (true);

    setTreeProperty (stateKeys::mode, (int) Mode::local);
    currentMode = Mode::local;

    const auto token = getAppProperty (settings::userToken);

    if (token.isNotEmpty())
    {
        loginUser (token);
    }
    else
    {
        setSharedRequestHeader ("Authorization", "");
    }

    writeSettingsDefaults();
    saveAppPropertiesIfNeeded();

    sharedSettings->watch ([this] (const juce::String&)
                           { loadUser(); });

    liveInstance = LiveInstances::get().join (*this);
    recallSheet = std::make_unique<RecallSheetExport> (liveInstance, [this]
                                                       { triggerChange (Trigger::recallSheet); });
}

RigshotAudioProcessor::~RigshotAudioProcessor()
{
    LiveInstances::get().leave (liveInstance);
    recallSheet.reset();

    // Nothing new is queued from here on: the pools are emptied below, and a job queued after
    // that could outlive the members it uses.
    shuttingDown = true;
    sharedSettings->stopWatching();
    stopTimer();
    // Every job is waited for, however long: one given up on would go on using the members freed
    // below. Each ends soon once asked (its requests are cancelled, its decodes are bounded).
    receiverPool.removeAllJobs();
    syncPool.removeAllJobs();
    downloadPool.removeAllJobs();
    editPool.removeAllJobs();
    stopTimer();
    disableLocal();
    LiveInstances::get().forget (this);
    masterReference.clear();
    CloudInstance::masterReference.clear();
}

void RigshotAudioProcessor::writeSettingsDefaults()
{
    setAppProperty ("platform", "unknown");
    setAppProperty ("versionNumber", pluginVersionNumber);
    setAppProperty ("versionText", "v" + juce::String (JucePlugin_VersionString));
    setAppProperty ("baseUrl", juce::String (getBaseUrl()));
    // The page opens the live channel with the token in its address: where the token may not
    // travel, it gets no address and the channel stays closed.
    const juce::String websocketUrl (getWebsocketUrl());
    setAppProperty ("wsUrl", mayCarryToken (websocketUrl) ? websocketUrl : juce::String());

    sharedSettings->writeDefaults();
}

//==============================================================================
const juce::String RigshotAudioProcessor::getName() const { return JucePlugin_Name; }
void RigshotAudioProcessor::releaseResources() {}
double RigshotAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool RigshotAudioProcessor::acceptsMidi() const { return false; }
bool RigshotAudioProcessor::producesMidi() const { return false; }
bool RigshotAudioProcessor::isMidiEffect() const { return false; }
bool RigshotAudioProcessor::hasEditor() const { return true; }
int RigshotAudioProcessor::getNumPrograms() { return 1; }
int RigshotAudioProcessor::getCurrentProgram() { return 0; }
void RigshotAudioProcessor::setCurrentProgram (int) {}
// Hosts show it in their preset menus, and a nameless program is an error to the VST3 SDK's
// validator. Nothing is stored under it.
const juce::String RigshotAudioProcessor::getProgramName (int) { return "Default"; }
void RigshotAudioProcessor::changeProgramName (int, const juce::String&) {}

void RigshotAudioProcessor::prepareToPlay (double, int)
{
    startOnce();
}

void RigshotAudioProcessor::startOnce()
{
    // A private generator: prepareToPlay may come from any host thread, and the shared
    // system generator is not safe to use from two threads at once.
    const auto id = juce::Random().nextInt (juce::Range<int> (10000, 50000));
    int expected = 0;

    if (! instanceId.compare_exchange_strong (expected, id))
        return;

    setTreeProperty (stateKeys::uniqueId, id);

    if (currentMode == Mode::local)
        enableLocalAsync();

    triggerChange();
    triggerChange (Trigger::toasts);
    triggerChange (Trigger::pictures);
    loadProjects();
}

void RigshotAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The play head may be asked only here, on the audio thread; the timer and the sync jobs
    // read what it said last.
    bool playing = false, recording = false;

    if (auto* currentPlayHead = getPlayHead())
        if (const auto position = currentPlayHead->getPosition())
            playing = position->getIsPlaying(), recording = position->getIsRecording();

    hostIsPlaying.store (playing, std::memory_order_relaxed);
    hostIsRecording.store (recording, std::memory_order_relaxed);

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

bool RigshotAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorEditor* RigshotAudioProcessor::createEditor()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return createRigshotEditor (*this);

    auto* created = juce::MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* self) -> void*
                                                                                      { return createRigshotEditor (*static_cast<RigshotAudioProcessor*> (self)); },
                                                                                      this);
    return static_cast<juce::AudioProcessorEditor*> (created);
}

//============================================================================== settings
juce::File RigshotAudioProcessor::getSettingsFile() const { return sharedSettings->getFile(); }
juce::String RigshotAudioProcessor::getAppProperty (const juce::String& key, const juce::String& defaultValue) const { return sharedSettings->get (key, defaultValue); }
juce::String RigshotAudioProcessor::getSetting (const Setting& setting) const { return sharedSettings->get (setting); }
bool RigshotAudioProcessor::isSettingOn (const Setting& setting) const { return sharedSettings->isOn (setting); }
void RigshotAudioProcessor::setAppProperty (const juce::String& key, const juce::var& value) { sharedSettings->set (key, value); }
juce::StringPairArray RigshotAudioProcessor::getAllAppProperties() const { return sharedSettings->getAll(); }
void RigshotAudioProcessor::saveAppPropertiesIfNeeded() { sharedSettings->saveIfNeeded(); }
juce::String RigshotAudioProcessor::defaultLocalSaveFolder() { return SharedSettings::defaultLocalSaveFolder(); }

void RigshotAudioProcessor::editAppProperty (const juce::String& key, const juce::String& value)
{
    setAppProperty (key, value);
    triggerChange();

    // The connection panel says which phones may add pictures.
    if (key == settings::acceptCompanionApp.key)
        triggerChange (Trigger::connection);
}

//============================================================================== state tree
juce::var RigshotAudioProcessor::getTreeProperty (const juce::Identifier& name, const juce::var& defaultValue) const { return instanceState->get (name, defaultValue); }
void RigshotAudioProcessor::setTreeProperty (const juce::Identifier& name, const juce::var& value) { instanceState->set (name, value); }
bool RigshotAudioProcessor::treeHasProperty (const juce::Identifier& name) const { return instanceState->has (name); }
juce::ValueTree RigshotAudioProcessor::copyTree() const { return instanceState->copy(); }
Mode RigshotAudioProcessor::getTreeMode (Mode fallback) const { return instanceState->getMode (fallback); }
void RigshotAudioProcessor::addTreeListener (juce::ValueTree::Listener* listener) { instanceState->addListener (listener); }
void RigshotAudioProcessor::removeTreeListener (juce::ValueTree::Listener* listener) { instanceState->removeListener (listener); }

//============================================================================== notification
void RigshotAudioProcessor::triggerChange (Trigger trigger)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
        return workerTriggers->post (trigger);

    instanceState->writeTrigger (trigger);
}

void RigshotAudioProcessor::informHostOfStateChange()
{
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void RigshotAudioProcessor::reportPictureArrival (bool stored, const char* successMessage)
{
    if (stored)
    {
        informHostOfStateChange();
        pushToast (Notifier::successToast (successMessage));
    }
    else
    {
        pushToast (Notifier::errorToast());
    }

    triggerChange();
    triggerChange (Trigger::toasts);
}

void RigshotAudioProcessor::resetUserParameters (juce::ValueTree& tree) { InstanceState::resetUser (tree); }
void RigshotAudioProcessor::resetCloudPicturesParameters (juce::ValueTree& tree) { InstanceState::resetCloudPictures (tree); }
void RigshotAudioProcessor::resetPicturesParameters (juce::ValueTree& tree) { InstanceState::resetPictures (tree); }

void RigshotAudioProcessor::resetPictures (std::optional<Mode> newMode)
{
    instanceState->with ([] (juce::ValueTree& tree)
                         {
                             tree.setProperty (stateKeys::imageIndex, 0, nullptr);
                             tree.removeProperty (stateKeys::pictures, nullptr);
                             tree.removeProperty (stateKeys::metadata, nullptr); });
    pictureStore->clear ([&]
                         {
                            if (newMode)
                                currentMode = *newMode; });

    triggerChange();
    triggerChange (Trigger::pictures);
}

//============================================================================== documents
nlohmann::json RigshotAudioProcessor::getStatus() const { return cloudSession->getStatus(); }
bool RigshotAudioProcessor::getStatusFlag (const char* field) const { return cloudSession->getStatusFlag (field); }
void RigshotAudioProcessor::setStatusField (const char* field, nlohmann::json value) { cloudSession->setStatusField (field, std::move (value)); }
nlohmann::json RigshotAudioProcessor::getProjects() const { return cloudSession->getProjects(); }
void RigshotAudioProcessor::setProjects (nlohmann::json newProjects) { cloudSession->setProjects (std::move (newProjects)); }
nlohmann::json RigshotAudioProcessor::getUser() const { return cloudSession->getUser(); }
void RigshotAudioProcessor::setUser (nlohmann::json newUser) { cloudSession->setUser (std::move (newUser)); }
RestRequest RigshotAudioProcessor::makeRequest() const { return cloudSession->makeRequest(); }
void RigshotAudioProcessor::setSharedRequestHeader (const juce::String& name, const juce::String& value) { cloudSession->setSharedRequestHeader (name, value); }

//============================================================================== jobs
void RigshotAudioProcessor::queueOnSyncPool (juce::String name, std::function<void (RigshotAudioProcessor&)> work)
{
    syncPool.addJob (new ProcessorJob (std::move (name), selfReference, std::move (work)), true);
}

void RigshotAudioProcessor::queueOnDownloadPool (juce::String name, std::function<void (RigshotAudioProcessor&)> work)
{
    downloadPool.addJob (new ProcessorJob (std::move (name), selfReference, std::move (work)), true);
}

void RigshotAudioProcessor::queueEdit (juce::String name, std::function<bool (RigshotAudioProcessor&)> edit, std::function<void (bool)> done)
{
    editPool.addJob (new ProcessorJob (std::move (name), selfReference, [edit = std::move (edit), done = std::move (done)] (RigshotAudioProcessor& processor)
                                       {
                                           const auto result = edit (processor);
                                           juce::MessageManager::callAsync ([weak = processor.getWeakReference(), done, result]
                                                                            {
                                                                                if (weak.get() != nullptr && done != nullptr)
                                                                                    done (result);
                                                                            }); }),
                     true);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RigshotAudioProcessor();
}
