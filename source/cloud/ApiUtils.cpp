/*
 * Builds the cloud service's addresses from a built-in base or an environment override, and
 * decides whether an address may receive the access token. It also offers tolerant readers for the
 * service's JSON answers, which report a wrong type as missing. Answers are merged through a JSON
 * Patch that is applied to a copy and installed only whole. The helpers at the end reset the
 * signed-in user in the status document.
 */
#include "cloud/ApiUtils.h"

#include <cstdlib>

namespace
{
    // Kept without a trailing slash, so the paths appended by getPath start with the only slash
    // between base and path.
    constexpr const char* builtInBaseUrl = "https://cloud.rigshot.app";

    std::string withoutTrailingSlashes (std::string url)
    {
        while (! url.empty() && url.back() == '/')
            url.pop_back();

        return url;
    }
} // namespace

std::string getBaseUrl()
{
    // An override that is set but empty counts as unset; only the override is stripped, because
    // the built-in base already ends without a slash.
    if (const auto* overridden = std::getenv ("RIGSHOT_CLOUD_URL"); overridden != nullptr && *overridden != '\0')
        return withoutTrailingSlashes (overridden);

    return builtInBaseUrl;
}

std::string getWebsocketUrl()
{
    auto base = getBaseUrl();

    if (base.rfind ("https://", 0) == 0)
        base = "wss://" + base.substr (8);
    else if (base.rfind ("http://", 0) == 0)
        base = "ws://" + base.substr (7);

    return base + "/socket";
}

std::string getPath (const std::string& path)
{
    return getBaseUrl() + path;
}

std::string getApiPath (const std::string& path)
{
    // getApiPath ("/projects/") yields the base followed by "/api/v1/projects/".
    return getPath ("/api/v1") + path;
}

bool mayCarryToken (const juce::String& url)
{
    // The secure schemes pass whatever the host, compared without regard to case.
    if (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("wss://"))
        return true;

    // Every other scheme, and an address with no scheme, is refused.
    if (! url.startsWithIgnoreCase ("http://") && ! url.startsWithIgnoreCase ("ws://"))
        return false;

    // The host part, without user information and port.
    auto host = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    host = host.fromLastOccurrenceOf ("@", false, false).toLowerCase();

    // A bracketed address passes only as the IPv6 loopback, with or without a port.
    if (host.startsWith ("["))
        return host == "[::1]" || host.startsWith ("[::1]:");

    host = host.upToFirstOccurrenceOf (":", false, false);
    return host == "localhost" || (host.startsWith ("127.") && host.containsOnly ("0123456789."));
}

//==============================================================================
namespace cloud
{
    std::string toUtf8 (const juce::String& text)
    {
        return text.toStdString();
    }

    juce::String fromUtf8 (const std::string& text)
    {
        // The explicit length makes the conversion read exactly the string's bytes.
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    const nlohmann::json* member (const nlohmann::json& parent, const std::string& name)
    {
        // An array, string or null parent yields nullptr here instead of being searched.
        if (! parent.is_object())
            return nullptr;

        const auto found = parent.find (name);
        // The pointer points into parent and stays usable only while parent is unchanged.
        return found != parent.end() ? &*found : nullptr;
    }

    std::optional<std::string> stringMember (const nlohmann::json& parent, const std::string& name)
    {
        if (const auto* value = member (parent, name); value != nullptr && value->is_string())
            return value->get<std::string>();

        return std::nullopt;
    }

    // Each character is mapped once, in one pass, so "a/~b" becomes "a~1~0b".
    std::string escapePointerToken (const std::string& token)
    {
        std::string escaped;
        escaped.reserve (token.size());

        for (const auto c : token)
        {
            if (c == '~')
                escaped += "~0";
            else if (c == '/')
                escaped += "~1";
            else
                escaped += c;
        }

        return escaped;
    }

    nlohmann::json makeAddPatch (const std::string& path, const std::string& valueText)
    {
        // The answer goes in as the service wrote it; only the path is quoted here, so an id
        // holding a quote or a backslash cannot break the patch text.
        const auto text = "[\n  { \"op\": \"add\", \"path\": " + nlohmann::json (path).dump()
                          + ", \"value\": " + valueText + " }]";
        // The result is an array holding one operation; invalid valueText throws here before
        // anything is applied.
        return nlohmann::json::parse (text);
    }

    void applyPatch (nlohmann::json& target, const nlohmann::json& patch)
    {
        // If any operation throws, only the copy is half-changed and target keeps its old value.
        auto copy = target;
        copy.patch_inplace (patch);
        target = std::move (copy);
    }

    bool isFromAnotherAccount (const juce::String& selectedUserAccountId, const nlohmann::json& status)
    {
        // With no selected account, nothing counts as coming from another account.
        if (selectedUserAccountId.isEmpty())
            return false;

        const auto* fields = member (status, "status");
        const auto* logged = fields != nullptr ? member (*fields, "logged") : nullptr;

        // A missing, non-boolean or false "logged" counts as another account whenever an account
        // is selected.
        if (logged == nullptr || ! logged->is_boolean() || ! logged->get<bool>())
            return true;

        // A missing id compares as empty, so it differs from any non-empty selected id.
        const auto accountId = stringMember (*fields, "userAccountId").value_or (std::string());
        return toUtf8 (selectedUserAccountId) != accountId;
    }

    void clearUser (nlohmann::json& status, nlohmann::json& user, const juce::String& selectedUserAccountId)
    {
        user = nlohmann::json::object();
        // operator[] creates the "status" member if it is absent.
        auto& fields = status["status"];
        fields["logged"] = false;
        fields["userAccountId"] = nullptr;
        fields["userId"] = nullptr;
        fields["userEmail"] = nullptr;
        // Computed after "logged" is set to false, so the result is true exactly when an account
        // is selected.
        fields["fromAnotherAccount"] = isFromAnotherAccount (selectedUserAccountId, status);
    }
} // namespace cloud
