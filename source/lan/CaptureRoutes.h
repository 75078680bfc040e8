#pragma once

#include "lan/CaptureGate.h"
#include "lan/HttpServer.h"

#include <functional>
#include <optional>
#include <string>

namespace rigshot
{
    /*  The capture page a phone opens from the link the connection panel shows, and the requests
        it makes: "/" and "/capture/<file>" (the page, open to anyone: it holds nothing), and under
        "/api/capture/" the track's title and mode, a picture's upload and its description, each
        behind the link's secret in the X-Rigshot-Link header (CaptureGate).

        A picture arrives as the file's bytes as they are, with its media type, file name and
        description in headers (the last two percent-encoded). Every answer of the API is JSON the
        page shows: {"status": ...} or {"error": <reason>, "detail": ...}.

        It knows nothing of the instance: what it serves and stores comes through Instance, whose
        functions are called where the server runs its handlers.
    */
    class CaptureRoutes
    {
    public:
        static constexpr const char* linkHeader = "X-Rigshot-Link";

        struct Picture
        {
            std::string bytes, mediaType, fileName;
            std::optional<std::string> description;
        };

        enum class Stored
        {
            added, // id is the picture's: just stored, or held already
            notAPicture,
            tooLarge,
            cloudMode,
            stopping,
        };

        struct Outcome
        {
            Stored stored = Stored::notAPicture;
            std::string id, detail;
        };

        struct Asset
        {
            std::string body, mediaType;
        };

        struct Instance
        {
            // The link's secret, made on first use.
            std::function<std::string()> secret;
            // The track's title, and whether the instance is in "local" or "cloud" mode.
            std::function<std::string()> title;
            std::function<bool()> inCloudMode;
            // Stores the picture as every other that arrives. Its bytes may be taken.
            std::function<Outcome (Picture&)> storePicture;
            // A picture's description (none for nullopt): false when no such picture is held.
            std::function<bool (const std::string& id, const std::optional<std::string>& description)> describe;
            // A file of the capture page ("index.html", "capture-1a2b.js"), nothing when there is none.
            std::function<std::optional<Asset> (const std::string& name)> asset;
        };

        explicit CaptureRoutes (Instance instance);
        CaptureRoutes (Instance instance, CaptureGate::Limits limits);

        CaptureRoutes (const CaptureRoutes&) = delete;
        CaptureRoutes& operator= (const CaptureRoutes&) = delete;

        // The routes, on a server that never outlives this object.
        void addTo (HttpServer& server);

        // What the page sends with everything it serves: only the instance itself may provide
        // scripts, styles, fonts and connections; images also from the phone's own files (blob:).
        static const std::string contentSecurityPolicy;

    private:
        std::string serveAsset (const std::string& name, bool isPage) const;
        // The gate's answer for a request of the API; an empty text lets it through.
        std::string refusal (const HttpRequest& request);
        std::string postPicture (HttpRequest& request, const HttpServer& server);
        std::string putDescription (HttpRequest& request, const std::string& id);

        Instance instance;
        CaptureGate gate;
    };
} // namespace rigshot
