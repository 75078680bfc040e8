#include "cloud/CloudSession.h"

namespace
{
    const char* const defaultStatusDocument = R"({"status":{
        "internet": true, "logged": false, "userAccountId": null, "userId": null, "userEmail": null,
        "fromAnotherAccount": false, "selectedProjectNotFound": false, "selectedVersionNotFound": false,
        "selectedTrackNotFound": false, "lastSync": null, "localLanConnected": false }})";
} // namespace

CloudSession::CloudSession()
    : status (nlohmann::json::parse (defaultStatusDocument))
{
    sharedRequest.header ("Content-Type", "application/json");
}

RestRequest CloudSession::makeRequest() const
{
    const juce::ScopedLock hold (requestLock);
    return sharedRequest;
}

void CloudSession::setSharedRequestHeader (const juce::String& name, const juce::String& value)
{
    const juce::ScopedLock hold (requestLock);
    sharedRequest.header (name, value);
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
    return found != fields.end() && found->is_boolean() && found->get<bool>();
}

void CloudSession::setStatusField (const char* field, nlohmann::json value)
{
    const juce::ScopedLock hold (documentsLock);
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
