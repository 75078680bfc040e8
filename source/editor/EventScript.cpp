#include "editor/EventScript.h"

#include <cstring>
#include <string>

namespace
{
    // Adds text that is already JSON-escaped, escaped again for the single-quoted script string.
    void appendForSingleQuotes (std::string& script, const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] == '\\')
                script += "\\\\";
            else if (text[i] == '\'')
                script += "\\'";
            else
                script += text[i];
        }
    }

    bool isPlainAscii (unsigned char c)
    {
        return c >= 32 && c < 127;
    }
} // namespace

juce::String makeEventScript (const juce::Identifier& event, const juce::String& payload)
{
    // The payload travels as a JSON string literal inside a single-quoted JavaScript string.
    // Printable ASCII (all of a data URL) is escaped here; any other run of characters goes
    // through the framework's JSON writer, so the text stays exactly what it would write.
    const auto* text = payload.toRawUTF8();
    const auto length = std::strlen (text);

    std::string script = "window.__JUCE__.backend.emitByBackend(" + event.toString().quoted().toStdString() + ", '\"";
    script.reserve (script.size() + length + length / 8 + 8);

    for (size_t i = 0; i < length;)
    {
        const auto c = static_cast<unsigned char> (text[i]);

        if (isPlainAscii (c))
        {
            if (c == '"')
                script += "\\\\\"";
            else if (c == '\\')
                script += "\\\\\\\\";
            else if (c == '\'')
                script += "\\'";
            else
                script += (char) c;

            ++i;
            continue;
        }

        auto end = i;

        while (end < length && ! isPlainAscii (static_cast<unsigned char> (text[end])))
            ++end;

        const auto literal = juce::JSON::toString (juce::var (juce::String::fromUTF8 (text + i, (int) (end - i))), true);
        const auto* escaped = literal.toRawUTF8();
        const auto escapedLength = std::strlen (escaped);

        if (escapedLength >= 2)
            appendForSingleQuotes (script, escaped + 1, escapedLength - 2);

        i = end;
    }

    script += "\"');";
    return juce::String::fromUTF8 (script.data(), (int) script.size());
}
