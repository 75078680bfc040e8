#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <optional>

// The "description" of a picture's metadata (a phone's post, a live-channel announcement, the
// page's call): no description when it is absent or null, nothing at all when it is present but
// not text, so that the picture is refused before anything changes.
std::optional<std::optional<juce::String>> readPictureDescription (const nlohmann::json& metadata);
