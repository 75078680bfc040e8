#pragma once

#include <string>

namespace testing_support
{
    // Sends raw bytes to 127.0.0.1:port (or [::1]:port) and returns everything the server
    // answers for one request (headers and the body its Content-Length announces), or until it
    // closes. Empty when no connection could be made.
    std::string rawExchange (unsigned short port, const std::string& request, int timeoutMs = 10000, bool overIPv6 = false);

    std::string postRequest (const std::string& path, const std::string& body);
} // namespace testing_support
