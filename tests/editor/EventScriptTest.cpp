/*
 * Checks that makeEventScript gives, character for character, the script the framework's own
 * emitByBackend call evaluates for the same event, over payloads with quotes, backslashes, control
 * characters, non-ASCII text and an empty string.
 */
#include "editor/EventScript.h"

#include <gtest/gtest.h>

namespace
{
    // What the framework's own event sending evaluates for the same event.
    juce::String frameworkScript (const juce::Identifier& event, const juce::String& payload)
    {
        // The payload first becomes a JSON string; its backslashes and single quotes are then
        // escaped once more, so that it can sit inside the single-quoted argument built below.
        const auto escaped = juce::JSON::toString (juce::var (payload), true).replace ("\\", "\\\\").replace ("'", "\\'");
        return "window.__JUCE__.backend.emitByBackend(" + event.toString().quoted() + ", " + escaped.quoted ('\'') + ");";
    }
} // namespace

TEST (EventScript, isTheFrameworksScriptForEveryKindOfPayload)
{
    const juce::String payloads[] = {
        "",
        "{}",
        R"({"p1":"data:image/jpeg;base64,/9j/4AAQ+abc=="})",
        R"({"description":"it's a \"quote\" and a back\\slash"})",
        "line\nbreak\ttab\r",
        juce::String::fromUTF8 (u8"{\"t\":\"Gitarre \u00fcber Verst\u00e4rker \u266a \U0001F3B8\"}"),
        "''\\\\''",
    };

    for (const auto& payload : payloads)
        EXPECT_EQ (makeEventScript ("localPicturesUpdate", payload), frameworkScript ("localPicturesUpdate", payload)) << payload;
}
