#pragma once

#include "state/Notifier.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <nlohmann/json.hpp>

#include <optional>

class CloudSession;
class LocalPictureStore;
class RestRequest;
struct Setting;

// What the cloud's workers need of the instance they work for. A job holds a weak reference to it,
// taken when the job is queued: the instance empties its pools before it goes, and what a job hands
// to the message thread finds it gone there.
class CloudInstance
{
public:
    virtual ~CloudInstance() = default;

    // From any thread.
    virtual CloudSession& getCloudSession() noexcept = 0;
    virtual RestRequest makeRequest() const = 0;
    virtual void setSharedRequestHeader (const juce::String& name, const juce::String& value) = 0;
    virtual bool getStatusFlag (const char* field) const = 0;
    virtual void setStatusField (const char* field, nlohmann::json value) = 0;
    virtual juce::var getTreeProperty (const juce::Identifier& name, const juce::var& defaultValue = {}) const = 0;
    virtual juce::String getAppProperty (const juce::String& key, const juce::String& defaultValue = {}) const = 0;
    virtual juce::String getSetting (const Setting& setting) const = 0;
    virtual bool isPlayingOrRecording() const = 0;
    virtual LocalPictureStore& getPictureStore() noexcept = 0;
    virtual void triggerChange (Trigger trigger = Trigger::everything) = 0;
    virtual void pushToast (nlohmann::json toast) = 0;
    virtual void informHostOfStateChange() = 0;
    virtual void updateSyncTimer (bool forceRestart) = 0;
    virtual void resetUser() = 0;
    virtual bool insertLocalPictureBytes (const juce::String& id, const juce::MemoryBlock& bytes, const std::optional<juce::String>& description) = 0;
    virtual void reportPictureArrival (bool stored, const char* successMessage) = 0;

    // On the message thread.
    virtual void logoutUser() = 0;
    virtual void updateProjects (nlohmann::json tree) = 0;

protected:
    JUCE_DECLARE_WEAK_REFERENCEABLE (CloudInstance)
};
