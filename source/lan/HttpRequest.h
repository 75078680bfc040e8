#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rigshot
{
    // One HTTP request as the LAN server hands it to a route's handler.
    struct HttpRequest
    {
        std::string method, path, query; // path is the raw path without the query; query has no '?'
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The address the request came from, as text (an IPv4-mapped one as IPv4); empty for a
        // request handed to a server without a socket.
        std::string peer;
    };
} // namespace rigshot
