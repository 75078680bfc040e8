#include "utils/DataUtils.h"

#include <chrono>
#include <ctime>

juce::String uuidToBase36 (const juce::Uuid& uuid)
{
    static constexpr const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";

    // The low 64 bits are the UUID's last eight bytes, read big-endian.
    std::uint64_t number = 0;
    const auto* raw = uuid.getRawData();

    for (int i = 8; i < 16; ++i)
        number = (number << 8) | raw[i];

    if (number == 0)
        return "0";

    std::string text;

    for (;;)
    {
        text.insert (text.begin(), digits[number % 36]);

        if (number <= 35)
            break;

        number /= 36;
    }

    return juce::String (text);
}

std::string formatISODateTimeUTC (std::int64_t secondsSinceEpoch)
{
    const auto seconds = static_cast<std::time_t> (secondsSinceEpoch);
    std::tm utc{};
    gmtime_r (&seconds, &utc); // the re-entrant form: called from several threads at once

    char text[32]{};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string getCurrentISODateTimeUTC()
{
    using namespace std::chrono;
    const auto now = floor<seconds> (system_clock::now());
    return formatISODateTimeUTC (now.time_since_epoch().count());
}

std::string extractBase64Data (const std::string& dataUrl)
{
    const auto comma = dataUrl.find (',');

    if (comma == std::string::npos)
        return {};

    return dataUrl.substr (comma + 1);
}

bool decodeDataUrl (const std::string& dataUrl, juce::MemoryBlock& out)
{
    const auto comma = dataUrl.find (',');

    if (comma == std::string::npos)
        return false;

    juce::MemoryOutputStream stream (out, false);
    return juce::Base64::convertFromBase64 (stream, juce::StringRef (dataUrl.c_str() + comma + 1));
}
