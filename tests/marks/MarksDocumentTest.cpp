#include "marks/MarksDocument.h"
#include "marks/MarksBook.h"

#include <gtest/gtest.h>

#include <string>

using rigshot::Mark;
using rigshot::MarksDocument;

namespace
{
    // One mark of each kind, as the page sends them.
    const std::string everyKind = R"([
        {"kind":"arrow","points":[[0.3,0.55],[0.42,0.31]],"color":"#fdd835","width":2,"text":"Bright on"},
        {"kind":"ellipse","points":[[0.395,0.15],[0.485,0.29]],"color":"#fdd835","width":2},
        {"kind":"rect","points":[[0.14,0.34],[0.86,0.86]],"color":"#1e88e5","width":1},
        {"kind":"line","points":[[0.55,0.7],[0.6,0.62],[0.66,0.72]],"color":"#ffffff","width":1},
        {"kind":"text","points":[[0.18,0.76]],"color":"#ffffff","width":2,"text":"Cab: 57 off-axis, 2 cm"},
        {"kind":"pin","points":[[0.22,0.12]],"color":"#e53935","width":2,"number":1},
        {"kind":"knob","points":[[0,1]],"color":"#43a047","width":2,"value":"2:30","text":"Master"}])";

    std::string repeated (const std::string& text, std::size_t times, const std::string& separator = ",")
    {
        std::string result;

        for (std::size_t i = 0; i < times; ++i)
            result += (i > 0 ? separator : "") + text;

        return result;
    }

    std::string pin (const std::string& members)
    {
        return R"([{"kind":"pin","points":[[0.5,0.5]],"color":"#e53935","width":1,"number":1)" + members + "}]";
    }
} // namespace

TEST (MarksDocument, readsWhatThePageSendsAndWritesItBackTheSame)
{
    const auto marks = MarksDocument::read (everyKind);
    ASSERT_TRUE (marks.has_value());
    ASSERT_EQ (marks->size(), 7u);
    EXPECT_EQ ((*marks)[0].kind, Mark::Kind::arrow);
    EXPECT_EQ ((*marks)[3].points.size(), 3u);
    EXPECT_EQ ((*marks)[5].number, 1);
    EXPECT_EQ ((*marks)[6].value, "2:30");
    EXPECT_EQ (nlohmann::json::parse (MarksDocument::write (*marks)), nlohmann::json::parse (everyKind));

    // Written once, the text is what any later read and write gives: a saved project does not drift.
    const auto written = MarksDocument::write (*marks);
    EXPECT_EQ (MarksDocument::write (*MarksDocument::read (written)), written);

    EXPECT_EQ (MarksDocument::read ("[]"), rigshot::Marks{});
}

TEST (MarksDocument, keepsWhatTheKindUsesAndPointsToFourDecimals)
{
    const struct
    {
        std::string sent, kept;
    } cases[] = {
        // Members the page does not know, and a pin's value or a shape's empty label, are left out.
        { pin (R"(,"value":"2:30","later":{"x":1},"text":"")"), pin ("") },
        { R"([{"kind":"rect","points":[[0.1,0.1],[0.2,0.2]],"color":"#000000","width":1,"text":"","number":4}])",
          R"([{"kind":"rect","points":[[0.1,0.1],[0.2,0.2]],"color":"#000000","width":1}])" },
        // Points as the page rounds them; 0 and 1 written without a decimal point, -0 as 0.
        { R"([{"kind":"pin","points":[[0.123456,1.0]],"color":"#e53935","width":1.0,"number":2.0}])",
          R"([{"kind":"pin","points":[[0.1235,1]],"color":"#e53935","width":1,"number":2}])" },
        { R"([{"kind":"pin","points":[[-0.0,0.00004]],"color":"#e53935","width":1,"number":1}])",
          R"([{"kind":"pin","points":[[0,0]],"color":"#e53935","width":1,"number":1}])" },
    };

    for (const auto& c : cases)
    {
        const auto marks = MarksDocument::read (c.sent);
        ASSERT_TRUE (marks.has_value()) << c.sent;
        EXPECT_EQ (MarksDocument::write (*marks), nlohmann::json::parse (c.kept).dump()) << c.sent;
    }
}

// Anything wrong refuses the whole list: the picture keeps the marks it had.
TEST (MarksDocument, refusesADamagedList)
{
    const auto arrow = [] (const std::string& points)
    { return R"([{"kind":"arrow","points":)" + points + R"(,"color":"#e53935","width":1}])"; };
    const auto text = [] (const std::string& label)
    { return R"([{"kind":"text","points":[[0.5,0.5]],"color":"#e53935","width":1,"text":")" + label + R"("}])"; };
    const auto knob = [] (const std::string& value)
    { return R"([{"kind":"knob","points":[[0.5,0.5]],"color":"#e53935","width":1,"value":")" + value + R"("}])"; };

    const std::string cases[] = {
        // Not a list of marks.
        "",
        "{}",
        "null",
        R"([{"kind":"pin"})",
        "[1]",
        "[[[[[[[]]]]]]]",
        // Kinds, colours, widths.
        R"([{"kind":"circle","points":[[0.5,0.5]],"color":"#e53935","width":1}])",
        R"([{"points":[[0.5,0.5]],"color":"#e53935","width":1}])",
        R"([{"kind":"arrow","points":[[0,0],[1,1]],"color":"#E53935","width":1}])",
        R"([{"kind":"arrow","points":[[0,0],[1,1]],"color":"red","width":1}])",
        R"([{"kind":"arrow","points":[[0,0],[1,1]],"color":"#e53935","width":3}])",
        R"([{"kind":"arrow","points":[[0,0],[1,1]],"color":"#e53935","width":"1"}])",
        R"([{"kind":"arrow","points":[[0,0],[1,1]],"color":"#e53935"}])",
        // Points: as many as the kind takes, finite, inside the picture.
        arrow ("[[0,0]]"),
        arrow ("[[0,0],[1,1],[0.5,0.5]]"),
        arrow ("[[0,0],[1.0001,1]]"),
        arrow ("[[0,0],[-0.0001,1]]"),
        arrow ("[[0,0],[1e999,1]]"),
        arrow ("[[0,0],[0.5]]"),
        arrow ("[[0,0],[0.5,0.5,0.5]]"),
        arrow ("[[0,0],[\"0.5\",0.5]]"),
        arrow ("[[0,0],null]"),
        arrow ("{}"),
        R"([{"kind":"line","points":[[0,0]],"color":"#e53935","width":1}])",
        R"([{"kind":"line","points":[)" + repeated ("[0.5,0.5]", 501) + R"(],"color":"#e53935","width":1}])",
        // Labels: a text mark says something, no label is longer than the page allows.
        text (""),
        text (" \\t\\u00a0\\u3000"),
        text (std::string (201, 'a')),
        // 100 characters beyond the first 65536 count 200, as the page counts them, and one more 201.
        text (repeated ("\\ud83c\\udf9b", 100, "") + "a"),
        pin (R"(,"text":null)"),
        pin (R"(,"text":5)"),
        // Pins and knobs.
        R"([{"kind":"pin","points":[[0.5,0.5]],"color":"#e53935","width":1}])",
        R"([{"kind":"pin","points":[[0.5,0.5]],"color":"#e53935","width":1,"number":0}])",
        R"([{"kind":"pin","points":[[0.5,0.5]],"color":"#e53935","width":1,"number":1.5}])",
        R"([{"kind":"pin","points":[[0.5,0.5]],"color":"#e53935","width":1,"number":1e300}])",
        knob ("13:00"),
        knob ("0:30"),
        knob ("2:60"),
        knob ("02:30"),
        knob ("2:3"),
        knob ("2.30"),
        R"([{"kind":"knob","points":[[0.5,0.5]],"color":"#e53935","width":1}])",
        // One mark too many.
        "[" + repeated (pin ("").substr (1, pin ("").size() - 2), 201) + "]",
    };

    for (const auto& sent : cases)
        EXPECT_FALSE (MarksDocument::read (sent).has_value()) << sent.substr (0, 200);
}

// The page's largest list fits the size limit, and the limits themselves are accepted.
TEST (MarksDocument, acceptsTheLargestListThePageSends)
{
    const auto label = repeated ("\\u0001", MarksDocument::maxTextLength, "");
    const auto line = R"({"kind":"line","points":[)" + repeated ("[0.1234,0.5678]", MarksDocument::maxPointsPerLine)
                      + R"(],"color":"#e53935","width":1,"text":")" + label + "\"}";
    const auto largest = "[" + repeated (line, MarksDocument::maxMarksPerPicture) + "]";

    EXPECT_LE (largest.size(), MarksDocument::maxTextBytes);
    const auto marks = MarksDocument::read (largest);
    ASSERT_TRUE (marks.has_value());
    EXPECT_EQ (marks->size(), MarksDocument::maxMarksPerPicture);

    // A list padded past the limit is refused before it is parsed, however well formed.
    EXPECT_FALSE (MarksDocument::read (largest + std::string (MarksDocument::maxTextBytes - largest.size() + 1, ' ')).has_value());

    // 200 characters beyond the first 65536 are 400 of the page's: too long, where 100 are not.
    const auto emoji = [] (std::size_t count)
    { return R"([{"kind":"text","points":[[0.5,0.5]],"color":"#e53935","width":1,"text":")" + repeated ("\xf0\x9f\x8e\x9b", count, "") + "\"}]"; };
    EXPECT_TRUE (MarksDocument::read (emoji (100)).has_value());
    EXPECT_FALSE (MarksDocument::read (emoji (101)).has_value());
}

// Each point goes where its pixel goes when the picture turns a quarter.
TEST (MarksDocument, turnsWithThePicture)
{
    const auto marks = *MarksDocument::read (R"([{"kind":"arrow","points":[[0.25,0.1],[1,0]],"color":"#e53935","width":1}])");

    const auto clockwise = MarksDocument::turned (marks, true);
    EXPECT_EQ (clockwise[0].points, (std::vector<Mark::Point>{ { 0.9, 0.25 }, { 1.0, 1.0 } }));

    const auto counter = MarksDocument::turned (marks, false);
    EXPECT_EQ (counter[0].points, (std::vector<Mark::Point>{ { 0.1, 0.75 }, { 0.0, 0.0 } }));

    // Back and forth, or all the way round, is where it started, to the last bit.
    const auto everyKindRead = *MarksDocument::read (everyKind);
    EXPECT_EQ (MarksDocument::turned (MarksDocument::turned (everyKindRead, true), false), everyKindRead);
    auto round = everyKindRead;

    for (int i = 0; i < 4; ++i)
        round = MarksDocument::turned (round, true);

    EXPECT_EQ (round, everyKindRead);
}

TEST (MarksDocument, readsADocumentByPictureLeavingOutDamagedLists)
{
    const auto document = nlohmann::json::parse (R"({"a":)" + pin ("") + R"(,"b":[],"c":[{"kind":"pin"}],"d":"[]","e":)" + everyKind + "}");
    const auto read = MarksDocument::readAll (document);
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read.at ("a").size(), 1u);
    EXPECT_EQ (read.at ("e").size(), 7u);
    EXPECT_TRUE (MarksDocument::readAll (nlohmann::json::array()).empty());

    std::map<std::string, rigshot::SharedMarks> shared;

    for (const auto& [id, marks] : read)
        shared[id] = std::make_shared<const rigshot::Marks> (marks);

    shared["none"] = nullptr;
    EXPECT_EQ (MarksDocument::readAll (MarksDocument::toJson (shared)), read);
}

TEST (MarksBook, keepsListsByIdAndDropsEmptyOnes)
{
    rigshot::MarksBook book;
    const auto one = std::make_shared<const rigshot::Marks> (*MarksDocument::read (pin ("")));
    book.set ("a", one);
    book.set ("b", std::make_shared<const rigshot::Marks>());
    EXPECT_EQ (book.find ("a"), one);
    EXPECT_EQ (book.find ("b"), nullptr);
    EXPECT_EQ (book.all().size(), 1u);

    book.set ("a", nullptr);
    EXPECT_TRUE (book.all().empty());

    book.replaceAll ({ { "c", one }, { "d", nullptr } });
    EXPECT_EQ (book.all().size(), 1u);
    EXPECT_EQ (book.find ("c"), one);
}
