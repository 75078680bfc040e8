#include "utils/NestingDepth.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string repeated (const std::string& text, std::size_t times)
    {
        std::string result;

        for (std::size_t i = 0; i < times; ++i)
            result += text;

        return result;
    }
} // namespace

TEST (NestingDepth, countsJsonLevelsOutsideStringsOnly)
{
    struct Case
    {
        std::string text;
        bool exceedsFour;
    };

    const Case cases[] = {
        { "[[[[]]]]", false },
        { "[[[[[]]]]]", true },
        { R"({"a":{"b":{"c":{"d":1}}}})", false },
        { R"({"a":{"b":{"c":{"d":{}}}}})", true },
        // Brackets inside strings, escaped quotes included, are text.
        { R"(["[[[[[[", "\"[[[[[[", "\\", [[["]]]]]]"]]])", false },
        // Closing brackets too many never hide the levels opened after them.
        { "]]]]]]]][[[[[", true },
        // Levels closed and opened again are not added up.
        { repeated ("[[[[]]]]", 100), false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NestingDepth::jsonExceeds (c.text, 4), c.exceedsFour) << c.text;
}

TEST (NestingDepth, countsXmlElementsAsAParserSeesThem)
{
    struct Case
    {
        std::string text;
        bool exceedsThree;
    };

    const Case cases[] = {
        { "<a><b><c/></b></a>", false },
        { "<a><b><c><d/></c></b></a>", false },
        { "<a><b><c><d></d></c></b></a>", true },
        { "<?xml version=\"1.0\"?><a><b><c/></b></a>", false },
        // A quoted value never ends or closes a tag, whatever it holds.
        { "<a x=\"/>\"><b y='</b>'><c z=\"></c>\"><d>", true },
        // Comments, CDATA and declarations hold no elements.
        { "<a><!-- <b><c><d> --><![CDATA[<b><c><d>]]><!DOCTYPE x><b/></a>", false },
        { repeated ("<a>", 3) + repeated ("</a>", 3) + repeated ("<a>", 3), false },
        { repeated ("<a>", 4), true },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NestingDepth::xmlExceeds (c.text, 3), c.exceedsThree) << c.text;
}

TEST (NestingDepth, readsMegabytesOfNestingWithoutRecursing)
{
    // Millions of levels: a recursive reader would run out of stack long before the end.
    EXPECT_TRUE (NestingDepth::jsonExceeds (std::string (4'000'000, '[')));
    EXPECT_TRUE (NestingDepth::xmlExceeds (repeated ("<a>", 1'000'000)));
    EXPECT_FALSE (NestingDepth::jsonExceeds (repeated ("[]", 2'000'000)));
}
