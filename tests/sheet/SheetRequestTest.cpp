/*
 * Round-trips SheetRequest through its write and read using in-memory byte streams. framed
 * collects every chunk the writer passes to its callback. readBack serves those bytes in order and
 * refuses any read that asks for more than is left. The stream starts with a format line and a
 * line holding the document's length, then the document itself, followed by each picture's JPEG
 * bytes. The first test compares every field after the round trip. The second damages a good
 * stream in one place per case and expects read to refuse each one.
 */
#include "SheetFixture.h"

#include "marks/MarksDocument.h"
#include "sheet/SheetRequest.h"

#include <gtest/gtest.h>

#include <cstring>

using rigshot::SheetLayout;
using rigshot::SheetRequest;

namespace
{
    std::string framed (const rigshot::SheetContent& content, SheetLayout::Paper paper, SheetRequest::Form form)
    {
        std::string bytes;
        // The sink accepts every chunk, so written is false only if the writer itself fails.
        const auto written = SheetRequest::write (content, paper, form, [&] (const void* data, std::size_t size)
                                                  {
                                                      bytes.append (static_cast<const char*> (data), size);
                                                      return true; });
        EXPECT_TRUE (written);
        return bytes;
    }

    std::optional<SheetRequest> readBack (const std::string& bytes)
    {
        std::size_t at = 0;
        return SheetRequest::read ([&] (void* data, std::size_t size)
                                   {
                                       // A read past the end returns false, which the reader must
                                       // take as a cut stream.
                                       if (bytes.size() - at < size)
                                           return false;

                                       std::memcpy (data, bytes.data() + at, size);
                                       at += size;
                                       return true; });
    }

    std::string replaced (std::string text, const std::string& what, const std::string& with)
    {
        const auto at = text.find (what);
        EXPECT_NE (at, std::string::npos) << what;
        // When the text is missing, the expectation fails and the input comes back unchanged, so
        // the case still runs.
        return at == std::string::npos ? text : text.replace (at, what.size(), with);
    }
} // namespace

TEST (SheetRequest, carriesEveryTextMarkAndPictureByteToTheWriter)
{
    const auto content = sheet_test::session();
    const auto request = readBack (framed (content, SheetLayout::Paper::letter, SheetRequest::Form::html));
    ASSERT_TRUE (request.has_value());

    EXPECT_EQ (request->paper, SheetLayout::Paper::letter);
    EXPECT_EQ (request->form, SheetRequest::Form::html);
    EXPECT_EQ (request->content.date, content.date);
    ASSERT_EQ (request->content.tracks.size(), content.tracks.size());

    for (std::size_t t = 0; t < content.tracks.size(); ++t)
    {
        const auto& sent = content.tracks[t];
        const auto& got = request->content.tracks[t];
        EXPECT_EQ (got.name, sent.name);
        EXPECT_EQ (got.colour, sent.colour);
        EXPECT_EQ (got.mode, sent.mode);
        ASSERT_EQ (got.pictures.size(), sent.pictures.size());

        for (std::size_t p = 0; p < sent.pictures.size(); ++p)
        {
            EXPECT_EQ (got.pictures[p].number, sent.pictures[p].number);
            EXPECT_EQ (got.pictures[p].description, sent.pictures[p].description);
            EXPECT_EQ (got.pictures[p].time, sent.pictures[p].time);
            EXPECT_EQ (got.pictures[p].width, sent.pictures[p].width);
            EXPECT_EQ (got.pictures[p].height, sent.pictures[p].height);
            EXPECT_EQ (got.pictures[p].jpeg, sent.pictures[p].jpeg);
            // As the marks are kept: to four decimals.
            EXPECT_EQ (rigshot::MarksDocument::write (got.pictures[p].marks), rigshot::MarksDocument::write (sent.pictures[p].marks));
        }
    }
}

TEST (SheetRequest, refusesAStreamThatIsCutDamagedOrAsksTooMuch)
{
    const auto good = framed (sheet_test::session(), SheetLayout::Paper::a4, SheetRequest::Form::pdf);
    ASSERT_TRUE (readBack (good).has_value());

    // documentStart is the position after the second newline. For "rigshot-sheet 1\n1234\n",
    // newline is 15 and documentStart is 21, so substr(newline + 1, documentStart - newline - 2)
    // is the length digits alone, "1234".
    const auto newline = good.find ('\n');
    const auto documentStart = good.find ('\n', newline + 1) + 1;

    // Each case changes one thing. Putting "-" before a width makes it negative, putting 9 before
    // a colour makes it longer than 32 bits, and 4096 digits with no newline test a length line
    // that never ends.
    const std::vector<std::pair<std::string, std::string>> cases{
        { "empty", "" },
        { "cut in the format line", good.substr (0, 5) },
        { "cut in the document", good.substr (0, documentStart + 20) },
        { "cut in the last picture", good.substr (0, good.size() - 1) },
        { "another format", replaced (good, "rigshot-sheet 1", "rigshot-sheet 2") },
        { "a length that is no number", replaced (good, good.substr (newline + 1, documentStart - newline - 2), "12x") },
        { "a length beyond the limit", replaced (good, good.substr (newline + 1, documentStart - newline - 2), std::to_string (SheetRequest::maxDocumentBytes + 1)) },
        { "a length of digits without end", good.substr (0, newline + 1) + std::string (4096, '1') },
        { "an unknown form", replaced (good, "\"form\":\"pdf\"", "\"form\":\"ps\"") },
        { "an unknown paper", replaced (good, "\"paper\":\"a4\"", "\"paper\":\"a3\"") },
        { "a picture of no width", replaced (good, "\"width\":", "\"width\":-") },
        { "a colour beyond 32 bits", replaced (good, "\"colour\":", "\"colour\":9") },
    };

    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE (readBack (bytes).has_value()) << what;

    // A picture said to be larger than the limit asks for nothing: refused before its bytes.
    auto huge = sheet_test::session();
    // One picture remains, so the stream carries exactly one picture's bytes after the document.
    huge.tracks[0].pictures.resize (1);
    auto text = framed (huge, SheetLayout::Paper::a4, SheetRequest::Form::pdf);
    const auto size = std::to_string (huge.tracks[0].pictures[0].jpeg.size());
    // Only the declared byte count changes to just over the limit; the picture's real bytes stay
    // as they were.
    const auto withLimit = replaced (text, "\"bytes\":" + size, "\"bytes\":" + std::to_string (SheetRequest::maxPictureBytes + 1));
    // The document's length moved with the number's digits: written again to match.
    const auto document = withLimit.substr (withLimit.find ('\n', withLimit.find ('\n') + 1) + 1);
    // The new length excludes the trailing picture bytes, since document runs to the end of the
    // stream. The reader must refuse on the declared count alone.
    EXPECT_FALSE (readBack ("rigshot-sheet 1\n" + std::to_string (document.size() - huge.tracks[0].pictures[0].jpeg.size()) + "\n" + document).has_value());
}
