#pragma once

#include <string>

// The cloud service's addresses. RIGSHOT_CLOUD_URL (e.g. http://127.0.0.1:8080) replaces the
// built-in service for staging and tests; the live channel's address follows it.
std::string getBaseUrl();
std::string getWebsocketUrl();
std::string getPath (const std::string& path);
std::string getApiPath (const std::string& path);
