/*
 * Serves the web view's page from a zip archive compiled into the binary, with "/" read as
 * index.html and the MIME type chosen by extension. When the archive cannot serve index.html, an
 * HTML file from an examples folder near the application is served instead.
 */
#include "utils/PageResources.h"

#include "BinaryData.h"

#include <map>

juce::ZipFile& getZipFile()
{
    // Function-local statics: built on first use (thread-safe), never at load time, and
    // the stream reads the resource bytes in place.
    static juce::MemoryInputStream stream (BinaryData::Archive_zip, (size_t) BinaryData::Archive_zipSize, false);
    static juce::ZipFile zip (stream);
    return zip;
}

const char* getMimeForExtension (const juce::String& extension)
{
    static const std::map<juce::String, const char*> mimeTypes = {
        { "htm", "text/html" },
        { "html", "text/html" },
        { "txt", "text/plain" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "svg", "image/svg+xml" },
        { "ico", "image/vnd.microsoft.icon" },
        { "json", "application/json" },
        { "png", "image/png" },
        { "css", "text/css" },
        { "map", "application/json" },
        { "js", "text/javascript" },
        { "woff2", "font/woff2" },
    };

    const auto found = mimeTypes.find (extension.toLowerCase());
    return found != mimeTypes.end() ? found->second : "";
}

std::vector<std::byte> streamToVector (juce::InputStream& stream)
{
    // An unknown (negative) total length is clamped to zero, giving an empty vector; the read
    // starts at the beginning whatever the stream's position.
    std::vector<std::byte> result ((size_t) juce::jmax ((juce::int64) 0, stream.getTotalLength()));
    stream.setPosition (0);
    [[maybe_unused]] const auto bytesRead = stream.read (result.data(), result.size());
    jassert ((size_t) bytesRead == result.size());
    return result;
}

std::optional<juce::WebBrowserComponent::Resource> findArchiveResource (juce::ZipFile& zip, const juce::String& url)
{
    // For "/css/app.css" the path is "css/app.css", everything after the first slash; a URL with
    // no slash gives an empty path.
    const auto path = url == "/" ? juce::String ("index.html") : url.fromFirstOccurrenceOf ("/", false, false);

    if (auto* entry = zip.getEntry (path, false))
    {
        // The stream is owned here and freed on return; a null one yields no resource.
        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (*entry));

        if (stream == nullptr)
            return std::nullopt;

        const auto extension = entry->filename.fromLastOccurrenceOf (".", false, false).toLowerCase();
        return juce::WebBrowserComponent::Resource{ streamToVector (*stream), getMimeForExtension (extension) };
    }

    return std::nullopt;
}

namespace
{
    juce::File findExamplesFolder()
    {
        auto current = juce::File::getSpecialLocation (juce::File::currentApplicationFile);

        if (auto sibling = current.getSiblingFile ("examples"); sibling.exists())
            return sibling;

        // Climbs at most 15 levels, checking whether the folder itself is named examples or has an
        // examples sibling; when none is found the fifteenth ancestor is returned, and the
        // fallback is served only if that folder holds it.
        for (int round = 0; round < 15; ++round)
        {
            if (current.getFileName() == "examples")
                return current;

            if (auto sibling = current.getSiblingFile ("examples"); sibling.exists())
                return sibling;

            current = current.getParentDirectory();
        }

        return current;
    }
} // namespace

std::optional<juce::WebBrowserComponent::Resource> getPageResource (const juce::String& url)
{
    if (auto resource = findArchiveResource (getZipFile(), url))
        return resource;

    const auto path = url == "/" ? juce::String ("index.html") : url.fromFirstOccurrenceOf ("/", false, false);

    // Only the page itself has a fallback; other resources missing from the archive are not found.
    if (path != "index.html")
        return std::nullopt;

    const auto fallback = findExamplesFolder().getChildFile ("Assets").getChildFile ("webviewplugin-gui-fallback.html");

    if (! fallback.existsAsFile())
        return std::nullopt;

    juce::FileInputStream stream (fallback);

    if (! stream.openedOk())
        return std::nullopt;

    return juce::WebBrowserComponent::Resource{ streamToVector (stream), "text/html" };
}
