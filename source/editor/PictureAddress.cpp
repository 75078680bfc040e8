#include "editor/PictureAddress.h"

#include <cstring>

namespace
{
    constexpr const char* prefix = "/pictures/";
}

juce::String PictureAddress::make (const juce::String& id, bool full, std::uint64_t version)
{
    const auto utf8 = id.toRawUTF8();
    return prefix + juce::String::toHexString (utf8, (int) std::strlen (utf8), 0) + (full ? "/full?v=" : "/display?v=") + juce::String (version);
}

std::optional<PictureAddress> PictureAddress::parse (const juce::String& path)
{
    const auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);

    if (! withoutQuery.startsWith (prefix))
        return std::nullopt;

    const auto rest = withoutQuery.substring ((int) std::strlen (prefix));
    const auto hex = rest.upToFirstOccurrenceOf ("/", false, false);
    const auto copy = rest.fromFirstOccurrenceOf ("/", false, false);

    if (hex.isEmpty() || hex.length() % 2 != 0 || ! hex.containsOnly ("0123456789abcdef") || (copy != "display" && copy != "full"))
        return std::nullopt;

    juce::MemoryBlock utf8;
    utf8.loadFromHexString (hex);
    return PictureAddress{ juce::String::fromUTF8 (static_cast<const char*> (utf8.getData()), (int) utf8.getSize()), copy == "full" };
}
