#include "SheetFixture.h"

#include "sheet/HtmlSheetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <unistd.h>

using rigshot::HtmlSheetWriter;
using rigshot::SheetLayout;
using rigshot::SheetWriteResult;
using sheet_test::ScratchFolder;

namespace
{
    std::string base64 (const std::vector<std::uint8_t>& bytes)
    {
        const auto folder = std::filesystem::temp_directory_path() / ("rigshot-sheet-base64-" + std::to_string (::getpid()));
        std::ofstream (folder, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
        auto text = sheet_test::run ("base64 -w 0 '" + folder.string() + "'");
        std::filesystem::remove (folder);
        return text;
    }

    std::size_t count (const std::string& text, const std::string& part)
    {
        std::size_t found = 0;

        for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
            ++found;

        return found;
    }
} // namespace

TEST (HtmlSheetWriter, embedsEverythingEscapesEveryTextAndFetchesNothing)
{
    const auto content = sheet_test::session();
    ScratchFolder folder;
    const auto path = folder.path() / "sheet.html";
    std::atomic<bool> cancel{ false };
    std::size_t lastDone = 0, lastTotal = 0;
    const auto result = HtmlSheetWriter::write (content, SheetLayout::Paper::letter, path, cancel, [&] (std::size_t done, std::size_t total)
                                                {
                                                    lastDone = done;
                                                    lastTotal = total; });
    ASSERT_TRUE (result.written()) << result.error;
    EXPECT_EQ (lastDone, 3u);
    EXPECT_EQ (lastTotal, 3u);
    const auto html = sheet_test::readFile (path);

    // Each picture is its own bytes, in order.
    std::size_t at = 0;

    for (const auto& track : content.tracks)
        for (const auto& picture : track.pictures)
        {
            at = html.find ("src=\"data:image/jpeg;base64," + base64 (picture.jpeg) + "\"", at);
            EXPECT_NE (at, std::string::npos) << "picture " << picture.number << " of " << track.name;
        }

    // Nothing is loaded from anywhere, and nothing runs.
    auto lower = html;
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c)
                    { return (char) std::tolower (c); });
    std::size_t references = 0;

    for (const std::string attribute : { "src=", "href=", "srcset=", "action=", "poster=" })
        for (auto found = lower.find (attribute); found != std::string::npos; found = lower.find (attribute, found + 1))
        {
            auto value = found + attribute.size();
            value += lower[value] == '"' || lower[value] == '\'' ? 1 : 0;
            EXPECT_EQ (lower.compare (value, 5, "data:"), 0) << html.substr (found, 80);
            ++references;
        }

    EXPECT_EQ (references, 3u);

    for (const auto* absent : { "<script", "url(", "@import", "<link", "<iframe", "<object", "<embed", "http:", "https:", "javascript:", "<b>&\"" })
        EXPECT_EQ (html.find (absent), std::string::npos) << absent;

    EXPECT_NE (html.find ("Empty &lt;b&gt;&amp;&quot;"), std::string::npos);
    EXPECT_NE (html.find ("Гитара: усилитель"), std::string::npos);
    EXPECT_NE (html.find ("ボーカル 🎤"), std::string::npos);
    EXPECT_NE (html.find ("マイクの位置"), std::string::npos);
    EXPECT_NE (html.find ("@page { size: letter;"), std::string::npos);
    // A page break before each track; the marks over the one picture that has them.
    EXPECT_EQ (count (html, "<section class=\"track\">"), 3u);
    EXPECT_EQ (count (html, "<svg "), 1u);
    EXPECT_EQ (count (html, "<g>"), content.tracks[0].pictures[0].marks.size());
    EXPECT_NE (html.find (">2:30 Master</text>"), std::string::npos);
}

TEST (HtmlSheetWriter, aCancelledExportLeavesNoFile)
{
    ScratchFolder folder;
    std::atomic<bool> cancel{ false };
    const auto result = HtmlSheetWriter::write (sheet_test::session(), SheetLayout::Paper::a4, folder.path() / "sheet.html", cancel, [&] (std::size_t done, std::size_t)
                                                { cancel = done == 2; });
    EXPECT_EQ (result.outcome, SheetWriteResult::Outcome::cancelled);
    EXPECT_TRUE (folder.names().empty());
}
