/*
 * Runs PdfSheetWriter::write on the fixture's three-track session and checks the PDF it writes
 * with the command-line tools pdfinfo, pdftotext and pdfimages, called through sheet_test::run.
 * The helper field reads one value from pdfinfo's report, and imagesIn turns the pdfimages listing
 * into the size, type and encoding of each image. The first test covers both papers. It checks the
 * page count, page size and title, text in every script, each picture embedded as a JPEG at its
 * pixel size, a bound on file size, and the steps passed to the progress callback. The other two
 * tests cover a cancel raised from the progress callback and an output folder that does not exist.
 */
#include "SheetFixture.h"

#include "sheet/PdfSheetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using rigshot::PdfSheetWriter;
using rigshot::SheetLayout;
using rigshot::SheetWriteResult;
using sheet_test::ScratchFolder;

namespace
{
    // A field of pdfinfo's report, without the spaces that align it.
    std::string field (const std::string& info, const std::string& name)
    {
        // The report is read line by line, and a line matches only when it begins with the name
        // and a colon, because rfind from position 0 is a prefix test. For example, "Page size:
        // 612 x 792 pts (letter)" gives "612 x 792 pts (letter)", since find_first_not_of skips
        // the padding that starts just after the colon.
        std::istringstream lines (info);

        for (std::string line; std::getline (lines, line);)
            if (line.rfind (name + ":", 0) == 0)
                return line.substr (line.find_first_not_of (' ', name.size() + 1));

        // A missing field fails the test and prints the whole report. The empty string returned
        // then fails the caller's comparison as well.
        ADD_FAILURE() << "pdfinfo reports no " << name << ":\n"
                      << info;
        return {};
    }

    // One row of the pdfimages listing, keeping only the columns the test compares.
    struct Image
    {
        int width = 0, height = 0;
        std::string type, encoding;
    };

    // pdfimages -list: page num type width height color comp bpc enc interp object ID ...
    std::vector<Image> imagesIn (const std::filesystem::path& pdf)
    {
        // The first two getline calls drop the listing's two heading lines, so the loop sees only
        // image rows.
        std::istringstream listing (sheet_test::run ("pdfimages -list '" + pdf.string() + "'"));
        std::vector<Image> images;
        std::string line;
        std::getline (listing, line);
        std::getline (listing, line);

        while (std::getline (listing, line))
        {
            std::istringstream fields (line);
            std::string page, num, colour, components, bits;
            Image image;
            // The row is split on whitespace. Columns that are not compared are read into
            // throwaway strings so that the encoding lands on the ninth field, in the column order
            // given above.
            fields >> page >> num >> image.type >> image.width >> image.height >> colour >> components >> bits >> image.encoding;
            images.push_back (image);
        }

        return images;
    }
} // namespace

TEST (PdfSheetWriter, writesRealTextInEveryScriptAndEachPictureAsItsJpeg)
{
    const auto content = sheet_test::session();
    ScratchFolder folder;

    // Each paper is paired with the exact page-size text pdfinfo reports for it, so the same
    // checks run for both.
    for (const auto& [paper, size] : { std::pair{ SheetLayout::Paper::a4, "595.276 x 841.89 pts (A4)" }, std::pair{ SheetLayout::Paper::letter, "612 x 792 pts (letter)" } })
    {
        SCOPED_TRACE (size);
        // Both passes write to the same name. After the second pass the folder must still hold
        // that one file, and any leftover temporary file would show up in names().
        const auto pdf = folder.path() / "Recall sheet.pdf";
        std::atomic<bool> cancel{ false };
        std::vector<std::pair<std::size_t, std::size_t>> steps;
        // Each progress call is recorded as a (done, total) pair, so the exact sequence can be
        // compared at the end.
        const auto result = PdfSheetWriter::write (content, paper, pdf, cancel, [&steps] (std::size_t done, std::size_t total)
                                                   { steps.emplace_back (done, total); });
        ASSERT_TRUE (result.written()) << result.error;
        EXPECT_EQ (folder.names(), std::vector<std::string>{ "Recall sheet.pdf" });

        // The first page, then a page for each track.
        const auto info = sheet_test::run ("pdfinfo '" + pdf.string() + "'");
        // Four pages: the first page plus one page for each of the three tracks, including the
        // track with no pictures.
        EXPECT_EQ (field (info, "Pages"), "4");
        EXPECT_EQ (field (info, "Page size"), size);
        EXPECT_EQ (field (info, "Title"), "Recall sheet \xe2\x80\x93 15 December 2026");

        // The emoji has no font here: it is drawn as a box, and the rest of the name stays text.
        const auto text = sheet_test::run ("pdftotext -enc UTF-8 '" + pdf.string() + "' -");

        // The markup-like track name must appear as literal text. The second guitar picture has no
        // description, and it appears as "Picture 2" beside its time. The last four strings are
        // the texts of its sibling's marks.
        for (const auto* expected : { "Recall sheet", "15 December 2026", "3 tracks, 3 pictures", "Гитара: усилитель", "ボーカル", "Empty <b>&\"", "Local, 2 pictures", "Cloud, 1 picture", "No pictures", "Bright switch on, gain past noon", "マイクの位置", "Picture 2", "14 Dec 2026 18:02", "Bright on", "Cab off-axis", "2:30 Master" })
            EXPECT_NE (text.find (expected), std::string::npos) << expected << " is not in\n"
                                                                << text;

        // The JPEG bytes themselves, not their pixels again. A machine with a colour emoji font
        // draws the emoji as a small image of its own, which is no picture.
        std::vector<std::pair<int, int>> jpegs, others;

        // An image counts as a picture only when pdfimages lists it as a plain image with jpeg
        // encoding. Masks, re-encoded copies and any emoji image go to others.
        for (const auto& image : imagesIn (pdf))
            (image.type == "image" && image.encoding == "jpeg" ? jpegs : others).emplace_back (image.width, image.height);

        // The pictures in session order: guitar 640x480, guitar 480x640, vocal 800x600.
        const std::vector<std::pair<int, int>> sizes = { { 640, 480 }, { 480, 640 }, { 800, 600 } };
        EXPECT_EQ (jpegs, sizes);

        // No picture size may also appear among the other images, so no picture was embedded a
        // second time in another encoding.
        for (const auto& [width, height] : sizes)
            EXPECT_EQ (std::count (others.begin(), others.end(), std::pair{ width, height }), 0) << width << " x " << height;

        // The PDF may exceed the three JPEGs' own bytes by less than 400 KiB. That leaves room for
        // pages and fonts, but not for a raw copy of any picture: 640x480 RGB alone is 921600
        // bytes.
        const auto pictureBytes = content.tracks[0].pictures[0].jpeg.size() + content.tracks[0].pictures[1].jpeg.size() + content.tracks[1].pictures[0].jpeg.size();
        EXPECT_LT (std::filesystem::file_size (pdf), pictureBytes + 400 * 1024);

        // Four calls, each with a total of 3. The first call comes before anything is done, and
        // done then rises by one to 3.
        const std::vector<std::pair<std::size_t, std::size_t>> counted = { { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 3 } };
        EXPECT_EQ (steps, counted);
    }
}

TEST (PdfSheetWriter, aCancelledExportLeavesNoFileAndWhatWasThereStays)
{
    const auto content = sheet_test::session();
    ScratchFolder folder;
    const auto pdf = folder.path() / "sheet.pdf";

    // The first pass writes where no file exists. The second first puts a small earlier file at
    // the same path.
    for (const auto earlier : { false, true })
    {
        SCOPED_TRACE (earlier ? "over an earlier file" : "a new file");

        if (earlier)
            std::ofstream (pdf) << "an earlier sheet";

        std::atomic<bool> cancel{ false };
        std::size_t lastDone = 0;
        // The callback sets cancel as soon as done reaches 1, so the writer must stop at its next
        // check after that call.
        const auto result = PdfSheetWriter::write (content, SheetLayout::Paper::a4, pdf, cancel, [&] (std::size_t done, std::size_t)
                                                   {
                                                       lastDone = done;
                                                       cancel = done == 1; });
        EXPECT_EQ (result.outcome, SheetWriteResult::Outcome::cancelled);
        // A last done of 1 shows that progress was not reported again once the cancel was seen.
        EXPECT_EQ (lastDone, 1u);
        // A cancelled write adds nothing. The folder stays empty for a new file, or holds only
        // sheet.pdf when there was an earlier one, whose bytes must be unchanged.
        EXPECT_EQ (folder.names(), earlier ? std::vector<std::string>{ "sheet.pdf" } : std::vector<std::string>{});

        if (earlier)
        {
            EXPECT_EQ (sheet_test::readFile (pdf), "an earlier sheet");
        }
    }
}

TEST (PdfSheetWriter, aFolderThatCannotBeWrittenFailsWithItsReason)
{
    ScratchFolder folder;
    std::atomic<bool> cancel{ false };
    // The parent folder "missing" is never created, so the output cannot be opened. An empty
    // callback is passed, since there is nothing to count.
    const auto result = PdfSheetWriter::write (sheet_test::session(), SheetLayout::Paper::a4, folder.path() / "missing" / "sheet.pdf", cancel, {});
    EXPECT_EQ (result.outcome, SheetWriteResult::Outcome::failed);
    // The error carries the operating system's text for a missing directory.
    EXPECT_NE (result.error.find ("No such file or directory"), std::string::npos) << result.error;
    // No partial or temporary file may be left in the scratch folder.
    EXPECT_TRUE (folder.names().empty());
}
