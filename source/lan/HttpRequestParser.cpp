/*
 * Turns raw bytes into one HttpRequest at a time by driving http_parser with one static table of
 * callbacks, each of which finds its parser object through the data pointer that start() sets. The
 * callbacks append URL and header fragments as they come. Once headers are in, they split the URL
 * and check the body cap. They append body bytes under the cap and pause the parser when a message
 * ends. feed() then reads the outcome from the flags and the parser's error code. start() must run
 * before each request, as the constructor does for the first.
 */
#include "lan/HttpRequestParser.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace rigshot
{
    namespace
    {
        // A body is read into memory; this much is reserved up front from Content-Length, the rest grows
        // as it arrives, so a client cannot make us allocate the cap by only announcing it.
        constexpr std::size_t maxBodyReserve = 1u << 20;

        // Sizes must match first, then bytes compare case-insensitively: "expect" equals "Expect"
        // but "Expect " does not.
        bool equalsIgnoringCase (const std::string& a, const char* b)
        {
            const std::string other (b);
            return a.size() == other.size()
                   && std::equal (a.begin(), a.end(), other.begin(), [] (char x, char y)
                                  { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
        }
    } // namespace

    // Shared by every parser and built once; it holds no per-object state, since each callback
    // reaches its object through parser.data.
    const http_parser_settings HttpRequestParser::settings = HttpRequestParser::makeSettings();

    HttpRequestParser::HttpRequestParser (std::size_t maxBody)
        : maxBodyBytes (maxBody)
    {
        start();
    }

    void HttpRequestParser::start()
    {
        http_parser_init (&parser, HTTP_REQUEST);
        // Must follow http_parser_init, which resets the struct; of() casts this pointer back in
        // every callback.
        parser.data = this;
        current = HttpRequest();
        url.clear();
        inHeaderValue = false;
        keepAlive = false;
        bodyTooLarge = false;
        headersDone = false;
        messageDone = false;
        expectedBodyBytes = 0;
    }

    HttpRequestParser::Result HttpRequestParser::feed (const char* data, std::size_t size, std::size_t& consumed)
    {
        // When onMessageComplete has paused the parser, the count stops at the end of the message,
        // so the bytes after it belong to a pipelined request.
        consumed = http_parser_execute (&parser, &settings, data, size);
        const auto error = HTTP_PARSER_ERRNO (&parser);

        // Checked before the error code: a body over the cap makes a callback return -1, which
        // would otherwise come back as malformed.
        if (bodyTooLarge)
            return Result::tooLarge;

        if (error == HPE_PAUSED) // a whole request has arrived
            return Result::complete;

        if (error != HPE_OK)
            return Result::malformed;

        return Result::needMore;
    }

    bool HttpRequestParser::keepsConnection() const noexcept
    {
        // An upgraded connection is not kept for further requests, even when keep-alive allows it.
        return keepAlive && ! parser.upgrade;
    }

    //==============================================================================
    HttpRequestParser& HttpRequestParser::of (http_parser* p)
    {
        return *static_cast<HttpRequestParser*> (p->data);
    }

    int HttpRequestParser::onUrl (http_parser* p, const char* at, std::size_t length)
    {
        of (p).url.append (at, length);
        return 0;
    }

    int HttpRequestParser::onHeaderField (http_parser* p, const char* at, std::size_t length)
    {
        auto& self = of (p);

        // Each callback may carry only part of a name or value when it spans two reads.
        if (self.inHeaderValue || self.current.headers.empty())
        {
            // A field callback that follows a value, or the very first one, begins a new header;
            // consecutive field callbacks extend the same name.
            self.current.headers.emplace_back();
            self.inHeaderValue = false;
        }

        self.current.headers.back().first.append (at, length);
        return 0;
    }

    int HttpRequestParser::onHeaderValue (http_parser* p, const char* at, std::size_t length)
    {
        auto& self = of (p);
        self.inHeaderValue = true;
        // Appends, since a value may also arrive in pieces; inHeaderValue tells the next field
        // callback to start a new pair.
        self.current.headers.back().second.append (at, length);
        return 0;
    }

    int HttpRequestParser::headersComplete (http_parser* p)
    {
        auto& self = of (p);
        auto& request = self.current;

        http_parser_url parts;
        http_parser_url_init (&parts);

        // CONNECT targets are host:port, which the URL parser accepts only in connect mode; a
        // target it cannot split fails the request as malformed.
        if (http_parser_parse_url (self.url.data(), self.url.size(), p->method == HTTP_CONNECT, &parts) != 0)
            return -1;

        auto field = [&] (http_parser_url_fields f)
        {
            // field_set has one bit per URL part, so an absent part, such as the query of "/a",
            // yields an empty string.
            if ((parts.field_set & (1u << f)) == 0)
                return std::string();

            return self.url.substr (parts.field_data[f].off, parts.field_data[f].len);
        };

        request.method = http_method_str (static_cast<http_method> (p->method));
        request.path = field (UF_PATH);
        request.query = field (UF_QUERY);
        self.keepAlive = http_should_keep_alive (p) != 0;

        // http_parser leaves content_length at ULLONG_MAX when no Content-Length header was given.
        const bool lengthKnown = p->content_length != ULLONG_MAX;

        // Refused before any body byte arrives: with a cap of 1000, Content-Length 5000 ends here
        // as tooLarge.
        if (lengthKnown && p->content_length > self.maxBodyBytes)
        {
            self.bodyTooLarge = true;
            return -1;
        }

        // Content-Length 5 MiB reserves only 1 MiB here.
        if (lengthKnown)
            request.body.reserve (std::min<std::size_t> ((std::size_t) p->content_length, maxBodyReserve));

        const bool bodyFollows = (p->flags & F_CHUNKED) != 0 || (lengthKnown && p->content_length > 0);
        // Chunked or unknown length expects up to the cap; Content-Length 300 expects 300; no body
        // expects 0.
        self.expectedBodyBytes = ! bodyFollows ? 0 : (p->flags & F_CHUNKED) != 0 || ! lengthKnown ? self.maxBodyBytes
                                                                                                  : (std::size_t) p->content_length;
        bool expectsContinue = false;

        // The check runs only for HTTP/1.1 and higher minor versions, and only when a body
        // follows.
        if (bodyFollows && p->http_major == 1 && p->http_minor >= 1)
            for (auto& header : request.headers)
                if (equalsIgnoringCase (header.first, "Expect") && equalsIgnoringCase (header.second, "100-continue"))
                    expectsContinue = true;

        // From here until onMessageComplete, readingBody() is true.
        self.headersDone = true;

        if (self.onHeadersComplete)
            self.onHeadersComplete (expectsContinue);

        return 0;
    }

    int HttpRequestParser::onBody (http_parser* p, const char* at, std::size_t length)
    {
        auto& self = of (p);

        // Subtracting avoids overflowing a sum, and the body never passes the cap, so the
        // difference cannot wrap. With cap 100, body 90 and a 20-byte piece, 20 > 10 gives
        // tooLarge.
        if (length > self.maxBodyBytes - self.current.body.size())
        {
            self.bodyTooLarge = true;
            return -1;
        }

        self.current.body.append (at, length);
        return 0;
    }

    int HttpRequestParser::onMessageComplete (http_parser* p)
    {
        // Stop here so that a pipelined request behind this one waits until the reply has gone out.
        of (p).messageDone = true;
        http_parser_pause (p, 1);
        return 0;
    }

    http_parser_settings HttpRequestParser::makeSettings()
    {
        http_parser_settings s;
        // Callbacks left unset are null after init, and http_parser skips those events.
        http_parser_settings_init (&s);
        s.on_url = onUrl;
        s.on_header_field = onHeaderField;
        s.on_header_value = onHeaderValue;
        s.on_headers_complete = headersComplete;
        s.on_body = onBody;
        s.on_message_complete = onMessageComplete;
        return s;
    }
} // namespace rigshot
