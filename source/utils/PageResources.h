#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>
#include <vector>

// The built page, compiled into the plug-in as a zip archive, opened once on first use.
juce::ZipFile& getZipFile();

// MIME type for a file extension (any case); "" for an unknown one.
const char* getMimeForExtension (const juce::String& extension);

std::vector<std::byte> streamToVector (juce::InputStream& stream);

// Serves a request of the web view from an archive: "/" is "index.html", look-ups are case-sensitive.
std::optional<juce::WebBrowserComponent::Resource> findArchiveResource (juce::ZipFile& zip, const juce::String& url);

// The page's resources: the embedded archive, and a fallback page on disk when the archive lacks "index.html".
std::optional<juce::WebBrowserComponent::Resource> getPageResource (const juce::String& url);
