#include "lan/JsonStringLifter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
    // The parsed rest with every marker, in keys and values, replaced by the string it stands for.
    nlohmann::json resolved (const nlohmann::json& value, const rigshot::JsonStringLifter& lifter)
    {
        if (value.is_string())
            return std::string (lifter.valueOf (value.get_ref<const std::string&>()));

        if (value.is_array())
        {
            auto result = nlohmann::json::array();

            for (const auto& item : value)
                result.push_back (resolved (item, lifter));

            return result;
        }

        if (value.is_object())
        {
            auto result = nlohmann::json::object();

            for (const auto& [key, item] : value.items())
                result[std::string (lifter.valueOf (key))] = resolved (item, lifter);

            return result;
        }

        return value;
    }
} // namespace

// Whatever the text, parsing what the lifter leaves and reading the strings through it gives what
// parsing the whole text gives, and a text the parser refuses stays refused.
TEST (JsonStringLifter, readsEveryTextAsTheParserWould)
{
    const struct
    {
        std::string text;
        std::size_t lifted;
    } cases[] = {
        { R"({"id":"p1","picture":{"dataUrl":"data:image/jpeg;base64,AAAABBBB"},"description":"Amp"})", 4 },
        { R"({"quote":"esc\"aped","tab":"tab\there","slash":"\\\\","unicode":"\u00e9t\u00e9","raw":"ünï"})", 7 },
        { R"(["a", "bb", "long enough", "\"", "ends with \\", "long again"])", 3 },
        // Escapes some encoders write for every '/', and every other escape JSON allows.
        { R"({"dataUrl":"data:image\/jpeg;base64,AB\/CD+\/\/"})", 2 },
        { R"({"all":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00"})", 1 },
        { R"({"a":"\\u0000 is text, not a NUL","b":"long enough"})", 2 },
        // What the parser refuses stays for the parser.
        { R"({"x":"lone high \ud83d surrogate"})", 0 },
        { R"({"x":"lone low \ude00 surrogate"})", 0 },
        { R"({"x":"high \ud83d\u0041 then no low"})", 0 },
        { R"({"x":"bad \x escape"})", 0 },
        { R"({"x":"short \u12 hex"})", 0 },
        { R"({"x":"escaped\n but raw ü"})", 0 },
        { R"({"long key here":"value","n":[1,2.5,true,null]})", 2 },
        { R"({"nul":"\u0000 keeps the text whole","other":"long enough"})", 0 },
        { "{\"control\":\"line\nbreak\"}", 1 },
        { R"({"x":"long enough" "y":"long too"})", 2 },
        { R"({"x":"long but never clo)", 0 },
        { R"({"x":"long enough"},)", 1 },
        { R"("long enough")", 1 },
        { "", 0 },
    };

    for (const auto& c : cases)
    {
        // Four bytes: keys and short values are lifted too, wherever a plain string stands.
        const rigshot::JsonStringLifter lifter (c.text, 4);
        EXPECT_EQ (lifter.liftedCount(), c.lifted) << c.text;

        const auto whole = nlohmann::json::parse (c.text, nullptr, false);
        const auto rest = nlohmann::json::parse (lifter.rest(), nullptr, false);
        ASSERT_EQ (rest.is_discarded(), whole.is_discarded()) << c.text;

        if (! whole.is_discarded())
        {
            EXPECT_EQ (resolved (rest, lifter), whole) << c.text;
        }
    }
}

// A lifted string is read where it arrived, not copied.
TEST (JsonStringLifter, aPhotosTextIsReadInPlace)
{
    const std::string photo (3 * 1024 * 1024, 'A');
    const auto text = R"({"id":"p1","picture":{"dataUrl":")" + photo + R"("}})";
    const rigshot::JsonStringLifter lifter (text, 64 * 1024);
    EXPECT_LT (lifter.rest().size(), 100u);

    const auto body = nlohmann::json::parse (lifter.rest());
    const auto dataUrl = lifter.valueOf (body["picture"]["dataUrl"].get_ref<const std::string&>());
    EXPECT_EQ (dataUrl.data(), text.data() + text.find (photo));
    EXPECT_EQ (dataUrl.size(), photo.size());
}

// A photo's text written with an escape in every other place (or a post of nothing but escapes)
// is decoded once; the parser still sees only the small rest.
TEST (JsonStringLifter, aStringOfEscapesIsDecodedInOnePass)
{
    std::string escapes;

    for (int i = 0; i < 300000; ++i)
        escapes += "\\n";

    const auto text = R"({"id":"a","picture":{"dataUrl":")" + escapes + R"("}})";
    const rigshot::JsonStringLifter lifter (text, 64 * 1024);
    EXPECT_LT (lifter.rest().size(), 100u);

    const auto body = nlohmann::json::parse (lifter.rest());
    EXPECT_EQ (lifter.valueOf (body["picture"]["dataUrl"].get_ref<const std::string&>()), std::string (300000, '\n'));
}

// The rest is bounded before it is built, and a caller that has to stop is asked between steps,
// also within one long string.
TEST (JsonStringLifter, stopsAtTheRestsLimitAndWhenAsked)
{
    const std::string photo (3 * 1024 * 1024, 'A');
    const auto text = R"({"id":"p1","picture":{"dataUrl":")" + photo + R"("}})";

    rigshot::JsonStringLifter::Limits small;
    small.maxRestBytes = 100;
    const rigshot::JsonStringLifter fits (text, 64 * 1024, small);
    EXPECT_FALSE (fits.restTooLarge());
    EXPECT_EQ (fits.liftedCount(), 1u);

    // Many small strings: nothing to lift, and the rest stops growing at the limit.
    std::string manyObjects = "[";

    for (int i = 0; i < 100000; ++i)
        manyObjects += R"({"k":"v"},)";

    manyObjects += "{}]";
    rigshot::JsonStringLifter::Limits limited;
    limited.maxRestBytes = 64 * 1024;
    const rigshot::JsonStringLifter tooLarge (manyObjects, 64 * 1024, limited);
    EXPECT_TRUE (tooLarge.restTooLarge());
    EXPECT_LE (tooLarge.rest().size(), 64u * 1024u);

    // The whole text kept because of a "\u0000" is bounded the same way.
    const rigshot::JsonStringLifter whole (R"({"nul":"\u0000","x":")" + photo + R"("})", 64 * 1024, limited);
    EXPECT_TRUE (whole.restTooLarge());

    for (const auto* kind : { "plain", "escaped" })
    {
        SCOPED_TRACE (kind);
        const auto content = std::string (kind) == "plain" ? photo : [&]
        {
            std::string escapes;

            for (std::size_t i = 0; i < photo.size() / 2; ++i)
                escapes += "\\/";

            return escapes;
        }();

        int asked = 0;
        rigshot::JsonStringLifter::Limits stopping;
        stopping.shouldStop = [&]
        { return ++asked == 3; };
        const rigshot::JsonStringLifter stopped (R"({"picture":")" + content + R"("})", 64 * 1024, stopping);
        EXPECT_TRUE (stopped.stopped());
        EXPECT_EQ (asked, 3);
        EXPECT_EQ (stopped.liftedCount(), 0u);
    }
}
