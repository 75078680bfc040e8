#include "cloud/ApiUtils.h"

#include <cstdlib>

namespace
{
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
    return getPath ("/api/v1") + path;
}
