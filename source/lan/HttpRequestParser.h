#pragma once

#include "lan/HttpRequest.h"

#include <http_parser.h>

#include <cstddef>
#include <functional>
#include <string>

namespace rigshot
{
    /*  Reads HTTP/1.1 requests out of raw bytes, one request at a time, with no I/O of its own: the
        LAN server feeds it what its sockets receive, and the fuzz tests feed it anything.

        feed() stops at the end of a request even when more bytes follow (a pipelined request waits
        until the reply to this one has gone out); start() begins the next request, and the caller
        feeds the bytes that were left over.
    */
    class HttpRequestParser
    {
    public:
        enum class Result
        {
            needMore,  // everything was consumed, the request is not complete yet
            complete,  // request() holds a whole request
            malformed, // answer 400 and close
            tooLarge,  // the body is over the cap: answer 413 and close
        };

        explicit HttpRequestParser (std::size_t maxBodyBytes);

        HttpRequestParser (const HttpRequestParser&) = delete;
        HttpRequestParser& operator= (const HttpRequestParser&) = delete;

        // Forgets the current request and waits for a new one.
        void start();

        // Parses the bytes. On complete, consumed tells how many of them belonged to the request.
        Result feed (const char* data, std::size_t size, std::size_t& consumed);

        HttpRequest& request() noexcept { return current; }

        // Whether the connection may serve another request after this one.
        bool keepsConnection() const noexcept;

        // Whether the headers are in and the body is still arriving.
        bool readingBody() const noexcept { return headersDone && ! messageDone; }

        // The most the body can take: its announced length, or the cap when it comes in chunks.
        std::size_t bodyBytesToExpect() const noexcept { return expectedBodyBytes; }

        // Called once per request when its headers are in, before its body: expectsContinue tells
        // whether the client waits for "100 Continue" before it sends the body.
        std::function<void (bool expectsContinue)> onHeadersComplete;

    private:
        static HttpRequestParser& of (http_parser* p);
        static int onUrl (http_parser* p, const char* at, std::size_t length);
        static int onHeaderField (http_parser* p, const char* at, std::size_t length);
        static int onHeaderValue (http_parser* p, const char* at, std::size_t length);
        static int headersComplete (http_parser* p);
        static int onBody (http_parser* p, const char* at, std::size_t length);
        static int onMessageComplete (http_parser* p);
        static http_parser_settings makeSettings();
        static const http_parser_settings settings;

        const std::size_t maxBodyBytes;
        http_parser parser{};
        HttpRequest current;
        std::string url;
        bool inHeaderValue = false;
        bool keepAlive = false;
        bool bodyTooLarge = false;
        bool headersDone = false;
        bool messageDone = false;
        std::size_t expectedBodyBytes = 0;
    };
} // namespace rigshot
