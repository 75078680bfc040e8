#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The cloud service's addresses. RIGSHOT_CLOUD_URL (e.g. http://127.0.0.1:8080) replaces the
// built-in service for staging and tests; the live channel's address follows it.
std::string getBaseUrl();
std::string getWebsocketUrl();
std::string getPath (const std::string& path);
std::string getApiPath (const std::string& path);

// Whether a request or the live channel to this address may carry the access token: only over
// https or wss, or to this machine itself, whatever RIGSHOT_CLOUD_URL names.
bool mayCarryToken (const juce::String& url);

//==============================================================================
// Reading the service's answers. Every answer is untrusted: these never throw on a value of
// the wrong type and report it as missing instead.
namespace cloud
{
    std::string toUtf8 (const juce::String& text);
    juce::String fromUtf8 (const std::string& text);

    // The member `name` of `parent`, or nullptr when parent is not an object or lacks it.
    const nlohmann::json* member (const nlohmann::json& parent, const std::string& name);

    // The member as text, when it exists and is a JSON string.
    std::optional<std::string> stringMember (const nlohmann::json& parent, const std::string& name);

    // One id as a JSON Pointer reference token: "~" becomes "~0" and "/" becomes "~1".
    std::string escapePointerToken (const std::string& token);

    // A JSON Patch with a single "add" of `valueText` (JSON text, inserted as it is) at `path`.
    // Throws nlohmann::json::parse_error when valueText is not JSON.
    nlohmann::json makeAddPatch (const std::string& path, const std::string& valueText);

    // Applies the patch to a copy of `target` and installs the copy only when every operation
    // succeeded; a failing patch throws and leaves `target` as it was.
    void applyPatch (nlohmann::json& target, const nlohmann::json& patch);

    // Whether the selected track belongs to an account other than the signed-in one.
    bool isFromAnotherAccount (const juce::String& selectedUserAccountId, const nlohmann::json& status);

    // Forgets the signed-in user in the status and user documents.
    void clearUser (nlohmann::json& status, nlohmann::json& user, const juce::String& selectedUserAccountId);
} // namespace cloud
