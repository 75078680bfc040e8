/*
 * Reads the optional description from a picture's metadata: an inner empty optional means there is
 * none, and an outer nullopt means the picture is refused.
 */
#include "local/PictureDescription.h"

std::optional<std::optional<juce::String>> readPictureDescription (const nlohmann::json& metadata)
{
    // Metadata that is not an object, like addLocalPicture's null, means no description.
    if (! metadata.is_object())
        return std::optional<juce::String>();

    const auto found = metadata.find ("description");

    if (found == metadata.end() || found->is_null())
        return std::optional<juce::String>();

    if (! found->is_string())
        return std::nullopt;

    return std::optional<juce::String> (juce::String::fromUTF8 (found->get_ref<const std::string&>().c_str()));
}
