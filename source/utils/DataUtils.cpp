#include "utils/DataUtils.h"

#include <array>
#include <chrono>
#include <cstring>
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

bool decodeBase64 (const char* text, std::size_t length, juce::MemoryBlock& out)
{
    if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, length)); nul != nullptr)
        length = (std::size_t) (nul - text);

    out.setSize (length / 4 * 3, false);
    const auto written = decodeBase64Into (text, length, static_cast<std::uint8_t*> (out.getData()));
    out.setSize (written.value_or (0), false);
    return written.has_value();
}

std::optional<std::size_t> decodeBase64Into (const char* text, std::size_t length, std::uint8_t* written)
{
    // A table instead of the framework's character-by-character stream: a phone photo is several
    // megabytes of Base64. Cut at its first NUL (decodeBase64 does, the receiver once for the whole
    // photo), what it accepts is exactly what the framework's decoder accepts: whole groups of four,
    // '=' only in a group's last two places.
    static const auto values = []
    {
        std::array<std::uint8_t, 256> table{};
        table.fill (255);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        for (std::uint8_t i = 0; i < 64; ++i)
            table[(unsigned char) alphabet[i]] = i;

        table['='] = 64;
        return table;
    }();

    const auto* in = reinterpret_cast<const unsigned char*> (text);
    std::size_t size = 0;

    if (length % 4 != 0)
        return std::nullopt;

    for (std::size_t p = 0; p < length; p += 4)
    {
        const auto a = values[in[p]], b = values[in[p + 1]], c = values[in[p + 2]], d = values[in[p + 3]];

        // Nearly every group is four plain digits: three bytes, with no question about padding.
        if (((a | b | c | d) & 0xC0) == 0)
        {
            const auto group = (std::uint32_t) a << 18 | (std::uint32_t) b << 12 | (std::uint32_t) c << 6 | d;
            written[size] = (std::uint8_t) (group >> 16);
            written[size + 1] = (std::uint8_t) (group >> 8);
            written[size + 2] = (std::uint8_t) group;
            size += 3;
            continue;
        }

        if (a >= 64 || b >= 64 || c == 255 || d == 255)
            return std::nullopt;

        written[size++] = (std::uint8_t) ((a << 2) | (b >> 4));

        if (c < 64)
        {
            written[size++] = (std::uint8_t) ((b << 4) | (c >> 2));

            if (d < 64)
                written[size++] = (std::uint8_t) ((c << 6) | d);
        }
    }

    return size;
}

bool decodeDataUrl (std::string_view dataUrl, juce::MemoryBlock& out)
{
    const auto comma = dataUrl.find (',');

    if (comma == std::string_view::npos)
        return false;

    return decodeBase64 (dataUrl.data() + comma + 1, dataUrl.size() - comma - 1, out);
}
