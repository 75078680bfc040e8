/*
 * Checks how page resources are found in a zip archive. TestArchive builds a small archive in
 * memory, which is searched by URL path; each hit carries its bytes and a MIME type taken from the
 * file's extension. The embedded page build is then checked to serve index.html for the root and
 * every asset its HTML names.
 */
#include "utils/PageResources.h"

#include <gtest/gtest.h>

namespace
{
    // A small archive shaped like the page build, with one capitalised extension.
    struct TestArchive
    {
        // The entries cover the root page, an SVG, a script, a style, an upper-case extension and
        // an extension with no known type.
        TestArchive()
        {
            juce::ZipFile::Builder builder;
            add (builder, "index.html", "<!doctype html><title>Rigshot</title>");
            add (builder, "vite.svg", "<svg/>");
            add (builder, "assets/index-abc.js", "console.log(1)");
            add (builder, "assets/index-abc.css", "body{}");
            add (builder, "assets/LOGO.PNG", "png");
            add (builder, "notes.xyz", "?");

            // Writes straight into bytes, replacing rather than appending to its contents.
            juce::MemoryOutputStream out (bytes, false);
            builder.writeToStream (out, nullptr);
        }

        static void add (juce::ZipFile::Builder& builder, const juce::String& name, const juce::String& text)
        {
            // The stream keeps its own copy of the text, since the String may be gone before the
            // builder reads it; the builder takes ownership of the stream, and 9 is the
            // compression level.
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name, juce::Time::getCurrentTime());
        }

        juce::MemoryBlock bytes;
    };

    // Copies a resource's bytes into a std::string so they compare as text.
    std::string text (const juce::WebBrowserComponent::Resource& resource)
    {
        return std::string (reinterpret_cast<const char*> (resource.data.data()), resource.data.size());
    }
} // namespace

TEST (PageResources, servesArchiveEntriesWithTheirMimeType)
{
    TestArchive archive;
    juce::MemoryInputStream stream (archive.bytes, false);
    juce::ZipFile zip (stream);

    // The bare root path is served as index.html.
    const auto index = findArchiveResource (zip, "/");
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (index->mimeType, "text/html");
    EXPECT_EQ (text (*index), "<!doctype html><title>Rigshot</title>");

    const struct
    {
        const char* url;
        const char* mime;
    } found[] = {
        { "/index.html", "text/html" },
        { "/vite.svg", "image/svg+xml" },
        { "/assets/index-abc.js", "text/javascript" },
        { "/assets/index-abc.css", "text/css" },
        { "/assets/LOGO.PNG", "image/png" }, // the extension's case does not matter
        { "/notes.xyz", "" },
    };

    for (const auto& entry : found)
    {
        const auto resource = findArchiveResource (zip, entry.url);
        ASSERT_TRUE (resource.has_value()) << entry.url;
        EXPECT_EQ (resource->mimeType, entry.mime) << entry.url;
    }

    // The path itself is matched exactly.
    for (const auto* missing : { "/INDEX.html", "/assets/logo.png", "/missing.js", "no-slash" })
        EXPECT_FALSE (findArchiveResource (zip, missing).has_value()) << missing;
}

TEST (PageResources, mimeTableIsCaseInsensitive)
{
    EXPECT_STREQ (getMimeForExtension ("woff2"), "font/woff2");
    EXPECT_STREQ (getMimeForExtension ("JPG"), "image/jpeg");
    EXPECT_STREQ (getMimeForExtension ("ico"), "image/vnd.microsoft.icon");
    EXPECT_STREQ (getMimeForExtension ("map"), "application/json");
    // An unknown extension gives an empty string, not a null pointer, which the string comparison
    // would reject.
    EXPECT_STREQ (getMimeForExtension ("exe"), "");
}

TEST (PageResources, embeddedArchiveHoldsThePageBuild)
{
    const auto index = getPageResource ("/");
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (index->mimeType, "text/html");

    const auto html = text (*index);
    EXPECT_NE (html.find ("<div id=\"app\">"), std::string::npos);

    // Every script and style the page names is in the archive.
    int assets = 0;

    // Walks the embedded archive itself: each entry under assets/ must be named in the HTML with a
    // leading slash and be served under that same path.
    for (int i = 0; i < getZipFile().getNumEntries(); ++i)
    {
        const auto name = getZipFile().getEntry (i)->filename;

        if (name.startsWith ("assets/"))
        {
            ++assets;
            EXPECT_NE (html.find ("/" + name.toStdString()), std::string::npos) << name;
            EXPECT_TRUE (getPageResource ("/" + name).has_value());
        }
    }

    // Exactly two, so an asset added to or dropped from the build shows up here.
    EXPECT_EQ (assets, 2);
    EXPECT_TRUE (getPageResource ("/vite.svg").has_value());
    EXPECT_FALSE (getPageResource ("/nothing-here.js").has_value());
}
