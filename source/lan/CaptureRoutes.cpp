/*
 * Registers the capture page's routes on an HttpServer and turns each request into a complete raw
 * HTTP/1.1 reply text. The page routes serve assets straight from Instance::asset. Each API route
 * first asks refusal(), which runs the presented X-Rigshot-Link header through the CaptureGate;
 * only an empty result lets the handler go on to Instance's title, storePicture or describe. Every
 * API answer, success or refusal, is built by jsonReply, and every reply carries the common
 * headers and an exact Content-Length.
 */
#include "lan/CaptureRoutes.h"

#include "lan/HexDigit.h"
#include "utils/NestingDepth.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <string_view>
#include <utility>

namespace rigshot
{
    namespace
    {
        // A description's body is a few hundred bytes of JSON; more is not read.
        constexpr std::size_t maxDescriptionBodyBytes = 64 * 1024;

        // Sent with every reply, assets and errors alike, ahead of the route's own headers.
        constexpr const char* commonHeaders = "X-Content-Type-Options: nosniff\r\n"
                                              "Referrer-Policy: no-referrer\r\n";

        // The body's byte count sets Content-Length, and the empty line after the headers
        // separates them from the body.
        std::string reply (const std::string& statusLine, const std::string& headers, const std::string& body)
        {
            return "HTTP/1.1 " + statusLine + "\r\n" + commonHeaders + headers + "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
        }

        std::string jsonReply (const std::string& statusLine, const nlohmann::json& body)
        {
            return reply (statusLine, "Content-Type: application/json\r\nCache-Control: no-store\r\n", body.dump());
        }

        // Builds {"error": reason}, adding "detail" only when one is given, so the page can show a
        // reason code and an optional human text.
        std::string refused (const std::string& statusLine, const char* reason, const std::string& detail = {})
        {
            auto body = nlohmann::json{ { "error", reason } };

            if (! detail.empty())
                body["detail"] = detail;

            return jsonReply (statusLine, body);
        }

        // Header names are compared as ASCII without regard to case; texts of different lengths
        // never match.
        bool equalsIgnoringCase (std::string_view a, std::string_view b)
        {
            if (a.size() != b.size())
                return false;

            for (std::size_t i = 0; i < a.size(); ++i)
                if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
                    return false;

            return true;
        }

        // Returns a pointer into request.headers for the first matching field, or nullptr when it
        // is absent; it stays valid only while the request does.
        const std::string* header (const HttpRequest& request, std::string_view name)
        {
            for (const auto& [field, value] : request.headers)
                if (equalsIgnoringCase (field, name))
                    return &value;

            return nullptr;
        }

        // What encodeURIComponent made of a text; nothing when it is not that, or not UTF-8.
        std::optional<std::string> percentDecoded (const std::string& text)
        {
            std::string decoded;
            decoded.reserve (text.size());

            for (std::size_t i = 0; i < text.size(); ++i)
            {
                if (text[i] != '%')
                {
                    decoded += text[i];
                    continue;
                }

                // A '%' needs two characters after it: for "ab%4", i is 2 and i + 2 is 4, which is
                // not below the size 4, so the text is rejected.
                if (i + 2 >= text.size())
                    return std::nullopt;

                const auto high = hexDigitValue (text[i + 1]), low = hexDigitValue (text[i + 2]);

                if (high < 0 || low < 0)
                    return std::nullopt;

                // The two hex digits make one byte: "%41" gives 4 * 16 + 1 = 65. Characters other
                // than '%' are copied as they are, so '+' stays '+'.
                decoded += (char) (high * 16 + low);
                i += 2;
            }

            // Dumping the decoded bytes as a JSON string throws on invalid UTF-8 with nlohmann's
            // default error handling, which is how malformed UTF-8 is rejected.
            try
            {
                (void) nlohmann::json (decoded).dump();
            }
            catch (const nlohmann::json::exception&)
            {
                return std::nullopt;
            }

            return decoded;
        }

        // Uses the text after the last dot, matched case-sensitively: "capture-1a2b.js" gives
        // "js". A name with no dot, or an unlisted extension, is served as
        // application/octet-stream.
        std::string mediaTypeOf (const std::string& name)
        {
            const auto dot = name.rfind ('.');
            const auto extension = dot == std::string::npos ? std::string() : name.substr (dot + 1);

            if (extension == "html")
                return "text/html; charset=utf-8";
            if (extension == "js")
                return "text/javascript; charset=utf-8";
            if (extension == "css")
                return "text/css; charset=utf-8";
            if (extension == "svg")
                return "image/svg+xml";
            if (extension == "png")
                return "image/png";
            if (extension == "woff2")
                return "font/woff2";

            return "application/octet-stream";
        }
    } // namespace

    const std::string CaptureRoutes::contentSecurityPolicy = "default-src 'self'; img-src 'self' blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

    CaptureRoutes::CaptureRoutes (Instance instanceToServe)
        : CaptureRoutes (std::move (instanceToServe), CaptureGate::Limits{})
    {
    }

    CaptureRoutes::CaptureRoutes (Instance instanceToServe, CaptureGate::Limits limits)
        : instance (std::move (instanceToServe))
        , gate (limits)
    {
    }

    // The handlers capture this, and the picture route also the server, by reference, so both must
    // outlive every request the server runs. The asset pattern's first character excludes '.', and
    // '/' is not allowed anywhere, so names such as ".." or ones naming subdirectories never reach
    // serveAsset.
    void CaptureRoutes::addTo (HttpServer& server)
    {
        server.addRoute ("GET", "^/$", [this] (HttpRequest&, std::string& rawReply)
                         { rawReply = serveAsset ("index.html", true); });

        server.addRoute ("GET", "^/capture/[A-Za-z0-9_-][A-Za-z0-9._-]*$", [this] (HttpRequest& request, std::string& rawReply)
                         { rawReply = serveAsset (request.path.substr (std::string_view ("/capture/").size()), false); });

        // An empty refusal means the gate admitted the request; any other text is already the full
        // error reply.
        server.addRoute ("GET", "^/api/capture/info$", [this] (HttpRequest& request, std::string& rawReply)
                         {
                             rawReply = refusal (request);

                             if (rawReply.empty())
                                 rawReply = jsonReply ("200 OK", { { "title", instance.title() }, { "mode", instance.inCloudMode() ? "cloud" : "local" } }); });

        server.addRoute ("POST", "^/api/capture/picture$", [this, &server] (HttpRequest& request, std::string& rawReply)
                         {
                             rawReply = refusal (request);

                             if (rawReply.empty())
                                 rawReply = postPicture (request, server); });

        // The pattern guarantees exactly 64 lowercase hex digits after the prefix, so taking 64
        // characters from there yields the whole id.
        server.addRoute ("PUT", "^/api/capture/picture/[0-9a-f]{64}/description$", [this] (HttpRequest& request, std::string& rawReply)
                         {
                             rawReply = refusal (request);

                             if (rawReply.empty())
                                 rawReply = putDescription (request, request.path.substr (std::string_view ("/api/capture/picture/").size(), 64)); });
    }

    std::string CaptureRoutes::serveAsset (const std::string& name, bool isPage) const
    {
        const auto found = instance.asset (name);

        if (! found)
            return reply ("404 Not Found", "Cache-Control: no-store\r\n", {});

        // The page names its files by their contents; the page itself is asked for again each time,
        // so that a newer plug-in's page is never hidden behind an older one.
        const auto* caching = isPage ? "Cache-Control: no-cache\r\n" : "Cache-Control: max-age=86400\r\n";
        // A media type the instance gives wins; only an empty one falls back to guessing from the
        // name's extension.
        const auto mediaType = found->mediaType.empty() ? mediaTypeOf (name) : found->mediaType;

        return reply ("200 OK", "Content-Type: " + mediaType + "\r\nContent-Security-Policy: " + contentSecurityPolicy + "\r\n" + caching, found->body);
    }

    std::string CaptureRoutes::refusal (const HttpRequest& request)
    {
        // A missing header presents an empty text, which cannot match a non-empty secret and so is
        // counted as a wrong try for that peer.
        const auto* presented = header (request, linkHeader);

        // The secret is fetched through Instance on every API request.
        switch (gate.check (request.peer, presented != nullptr ? std::string_view (*presented) : std::string_view(), instance.secret()))
        {
            case CaptureGate::Verdict::admitted:
                return {};
            case CaptureGate::Verdict::tooManyTries:
                return refused ("429 Too Many Requests", "attempts");
            case CaptureGate::Verdict::wrongSecret:
                break;
        }

        return refused ("401 Unauthorized", "link");
    }

    std::string CaptureRoutes::postPicture (HttpRequest& request, const HttpServer& server)
    {
        Picture picture;

        if (const auto* type = header (request, "Content-Type"))
            picture.mediaType = *type;

        // A file name that does not decode is quietly dropped to empty, whereas a description that
        // does not decode refuses the whole upload.
        if (const auto* name = header (request, "X-Rigshot-File-Name"))
            picture.fileName = percentDecoded (*name).value_or (std::string());

        if (const auto* description = header (request, "X-Rigshot-Description"))
        {
            picture.description = percentDecoded (*description);

            if (! picture.description)
                return refused ("400 Bad Request", "bad-request", "The description is not percent-encoded UTF-8");

            // An empty description is stored as none, the same as when the header is absent.
            if (picture.description->empty())
                picture.description.reset();
        }

        // The body is moved, so the request holds no bytes afterwards; nothing below reads
        // request.body.
        picture.bytes = std::move (request.body);

        // Checked before storing, so an upload that arrives while the server is stopping never
        // reaches storePicture.
        if (server.stopRequested())
            return refused ("503 Service Unavailable", "busy");

        const auto outcome = instance.storePicture (picture);

        switch (outcome.stored)
        {
            case Stored::added:
                return jsonReply ("200 OK", { { "status", "added" }, { "id", outcome.id } });
            case Stored::notAPicture:
                return refused ("400 Bad Request", "not-a-picture", outcome.detail);
            case Stored::tooLarge:
                return refused ("413 Payload Too Large", "too-large", outcome.detail);
            case Stored::cloudMode:
                return refused ("409 Conflict", "cloud-mode");
            case Stored::stopping:
                break;
        }

        // Stored::stopping breaks out of the switch to reach this busy reply, as would any value
        // the switch does not list.
        return refused ("503 Service Unavailable", "busy");
    }

    std::string CaptureRoutes::putDescription (HttpRequest& request, const std::string& id)
    {
        // The size and nesting limits are checked on the raw text before parsing, so an oversized
        // or deeply nested body is never parsed.
        if (request.body.size() > maxDescriptionBodyBytes || NestingDepth::jsonExceeds (request.body, 2))
            return refused ("400 Bad Request", "bad-request", "The body must be {\"description\": text or null}");

        // With exceptions disabled, a parse failure yields a discarded value, which is not an
        // object and so falls into the 400 below.
        const auto body = nlohmann::json::parse (request.body, nullptr, false);
        const auto found = body.is_object() ? body.find ("description") : body.end();

        if (! body.is_object() || found == body.end() || ! (found->is_string() || found->is_null()))
            return refused ("400 Bad Request", "bad-request", "The body must be {\"description\": text or null}");

        std::optional<std::string> description;

        // An empty string is treated like null: both clear the description.
        if (found->is_string() && ! found->get_ref<const std::string&>().empty())
            description = found->get<std::string>();

        // describe returns false when no picture has this id, which becomes 404 "unknown".
        if (! instance.describe (id, description))
            return refused ("404 Not Found", "unknown");

        return jsonReply ("200 OK", { { "status", "described" } });
    }
} // namespace rigshot
