// The LAN receiver's request path without a socket: raw bytes as a phone (or anything else on
// the network) sends them, through the HTTP request parser, into the picture handler.
//
// The first byte sets how many bytes each read delivers (0: all at once), as the network splits
// a request at any point; the rest is the byte stream of one connection.
#include "FuzzSupport.h"

#include "lan/HttpRequestParser.h"
#include "lan/HttpServer.h"

#include <algorithm>

namespace
{
    rigshot::HttpServer& server()
    {
        static rigshot::HttpServer instance;
        static const bool routed = (fuzzing::processor().addLanRoutes (instance), true);
        (void) routed;
        return instance;
    }

    void serveConnection (const char* bytes, std::size_t size, std::size_t readSize)
    {
        auto& lan = server();
        rigshot::HttpRequestParser parser (lan.config.maxBodyBytes);
        std::string reply;
        std::size_t position = 0;
        int requests = 0;

        while (position < size)
        {
            const auto available = std::min (readSize, size - position);
            std::size_t consumed = 0;
            const auto result = parser.feed (bytes + position, available, consumed);

            if (result == rigshot::HttpRequestParser::Result::needMore)
            {
                position += available;
                continue;
            }

            if (result != rigshot::HttpRequestParser::Result::complete)
                return;

            const auto keepOpen = lan.handle (parser.request(), reply) && parser.keepsConnection();

            if (reply.rfind ("HTTP/1.1 ", 0) != 0)
                std::abort(); // every answer is a whole raw reply

            position += consumed;

            if (! keepOpen || ++requests == 8)
                return;

            parser.start();
        }
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialise();
    server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    fuzzing::resetProcessor();

    const std::size_t readSize = data[0] == 0 ? size : data[0];
    const std::vector<char> stream (data + 1, data + size);
    serveConnection (stream.data(), stream.size(), readSize);

    // Pictures that got through were written to the instance folder; the next input starts
    // without them.
    fuzzing::instanceFolder().deleteRecursively();
    fuzzing::dispatchPendingMessages();
    return 0;
}
