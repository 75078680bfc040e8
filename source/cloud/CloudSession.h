#pragma once

#include "cloud/RestRequest.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

/*  The instance's link to the cloud service: the request every call starts from (its headers,
    the access token among them) and the documents the service's answers are kept in: the status
    the page shows, the signed-in user and the projects.

    Two locks, one for the request and one for the documents. Both are leaves but for one rule:
    the instance's tree lock may be held while the documents' lock is taken, never the other way
    round. No request runs under either.
*/
class CloudSession
{
public:
    CloudSession();

    RestRequest makeRequest() const;
    void setSharedRequestHeader (const juce::String& name, const juce::String& value);

    // The documents under their lock, for changes that must read and write in one step.
    struct Documents
    {
        nlohmann::json& status;
        nlohmann::json& user;
        nlohmann::json& projects;
    };

    template <typename Fn>
    auto with (Fn&& fn)
    {
        const juce::ScopedLock hold (documentsLock);
        return fn (Documents{ status, user, projects });
    }

    nlohmann::json getStatus() const;
    bool getStatusFlag (const char* field) const;
    void setStatusField (const char* field, nlohmann::json value);
    nlohmann::json getProjects() const;
    void setProjects (nlohmann::json newProjects);
    nlohmann::json getUser() const;
    void setUser (nlohmann::json newUser);

private:
    mutable juce::CriticalSection requestLock;
    RestRequest sharedRequest;

    mutable juce::CriticalSection documentsLock;
    nlohmann::json status, user, projects;

    JUCE_DECLARE_NON_COPYABLE (CloudSession)
};
