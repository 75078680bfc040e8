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
        { R"({"quote":"esc\"aped","tab":"tab\there","slash":"\\\\","unicode":"\u00e9t\u00e9","raw":"ünï"})", 3 },
        { R"(["a", "bb", "long enough", "\"", "ends with \\", "long again"])", 2 },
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
