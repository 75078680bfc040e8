#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// Where the page finds a held picture's bytes: "/pictures/<id>/display" or ".../full", served by
// the editor from the picture store. The id is written as the hex of its UTF-8, so any id makes
// one path segment whatever the web view does with escapes; the version in the query changes
// with the bytes, so a turned picture is fetched again instead of taken from the web view's cache.
struct PictureAddress
{
    juce::String id;
    bool full = false;

    static juce::String make (const juce::String& id, bool full, std::uint64_t version);

    // The picture a request's path names; nothing for any other path. A query is ignored.
    static std::optional<PictureAddress> parse (const juce::String& path);
};
