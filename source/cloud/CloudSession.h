#pragma once

#include "cloud/ProjectsDocument.h"
#include "cloud/RestRequest.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>

/*  The instance's link to the cloud service: the request every call starts from (its headers,
    the access token among them), the documents the service's answers are kept in (the status the
    page shows, the signed-in user and the projects), and the edits the user sends it. The owner
    decides what the selection becomes and tells the page; nothing here calls out but the requests.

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

    // The access token lives in the shared settings; this counts its changes (a sign-in, a
    // sign-out, another instance's change). A job reads the count before the token, and puts the
    // token in the shared header, or its answer in the documents, only while the count stands:
    // a sign-out is never undone by a job that took the token before it.
    std::uint64_t getTokenChanges() const noexcept { return tokenChanges.load(); }
    // Write the new token to the settings first, then call this.
    void tokenChanged() noexcept { ++tokenChanges; }
    // The token was removed from the settings: no request from now on carries one.
    void signOut();
    // The token in the shared header, for every request from now on; false (and nothing done)
    // when the token changed since changesSeen was read.
    bool adoptToken (const juce::String& token, std::uint64_t changesSeen);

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

    // The account the service says is signed in, or empty.
    juce::String getUserAccountId() const;
    // Whether the signed-in account is another than the one the instance's pictures belong to.
    void refreshFromAnotherAccount (const juce::String& selectedAccountId);
    // Forgets the signed-in user in the status and user documents.
    void clearUser (const juce::String& selectedAccountId);
    // A sync's projects, stamped with the time they arrived.
    void takeProjects (nlohmann::json newProjects);
    std::optional<juce::String> findMostRecentVersionId (const juce::String& projectId) const;
    // The ids of a track's pictures; nothing when the projects do not hold the track.
    std::optional<std::set<juce::String>> findPictureIds (const ProjectsDocument::TrackPath& track) const;

    // An edit sent to the service: whether it was sent at all (the user may not edit, or gave
    // nothing to send), the id of what it created, and the toast that tells the user how it went.
    struct Edit
    {
        bool sent = false;
        std::optional<juce::String> createdId;
        nlohmann::json toast;
    };

    // Only a signed-in user of the account the instance's pictures belong to may edit.
    bool mayEdit() const;
    Edit createProject (const juce::String& title);
    Edit createTrack (const juce::String& title, const ProjectsDocument::TrackPath& selected);
    // The description goes to the picture's own track, which may no longer be the selected one.
    Edit updateDescription (const juce::String& pictureId, const juce::String& description, ProjectsDocument::TrackPath selected);

private:
    template <typename PathFor>
    Edit sendAndMerge (RestRequest request, const char* logPrefix, const char* successMessage, PathFor pathFor);

    mutable juce::CriticalSection requestLock;
    RestRequest sharedRequest;
    std::atomic<std::uint64_t> tokenChanges{ 0 };

    mutable juce::CriticalSection documentsLock;
    nlohmann::json status, user, projects;

    JUCE_DECLARE_NON_COPYABLE (CloudSession)
};
