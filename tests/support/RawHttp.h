#pragma once

#include <atomic>
#include <string>

namespace testing_support
{
    // Sends raw bytes to 127.0.0.1:port (or [::1]:port) and returns everything the server
    // answers for one request (headers and the body its Content-Length announces), or until it
    // closes. Empty when no connection could be made.
    // connected, when given, is set once the connection stands, so that a caller can tell an
    // answer that never came from a server that could not be reached.
    std::string rawExchange (unsigned short port, const std::string& request, int timeoutMs = 10000, bool overIPv6 = false, std::atomic<bool>* connected = nullptr);

    std::string postRequest (const std::string& path, const std::string& body);
} // namespace testing_support
