// The recall sheet's writer runs as a program of its own beside the plug-in: what it is handed,
// the environment it starts in, and how its end reaches the export.
#include "core/SheetWriterProcess.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testing_support;

namespace
{
    rigshot::SheetContent oneTrack (int pictures)
    {
        rigshot::SheetContent content;
        content.date = "15 December 2026";
        auto& track = content.tracks.emplace_back();
        track.name = "Гитара";

        const auto jpeg = encodeJpeg (makePatternImage (64, 48));

        for (int i = 0; i < pictures; ++i)
        {
            auto& picture = track.pictures.emplace_back();
            picture.number = i + 1;
            picture.description = "Amp " + std::to_string (i + 1);
            picture.width = 64;
            picture.height = 48;
            picture.jpeg.assign (static_cast<const std::uint8_t*> (jpeg.getData()), static_cast<const std::uint8_t*> (jpeg.getData()) + jpeg.getSize());
        }

        return content;
    }

    class SheetWriterProcessTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rigshot-sheet-writer-tests");
            folder.deleteRecursively();
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        rigshot::SheetWriteResult write (const juce::File& target, std::atomic<bool>& cancel, const juce::File& program = SheetWriterProcess::program())
        {
            return SheetWriterProcess::write (program, oneTrack (3), rigshot::SheetLayout::Paper::a4, rigshot::SheetRequest::Form::pdf, target, cancel);
        }

        juce::File folder;
    };

    // The environment variable as a DAW's launcher sets it, for one test.
    class LibraryPath
    {
    public:
        explicit LibraryPath (const juce::String& path)
        {
            if (const auto* before = std::getenv ("LD_LIBRARY_PATH"))
                previous = before;

            ::setenv ("LD_LIBRARY_PATH", path.toRawUTF8(), 1);
        }

        ~LibraryPath()
        {
            if (previous)
                ::setenv ("LD_LIBRARY_PATH", previous->c_str(), 1);
            else
                ::unsetenv ("LD_LIBRARY_PATH");
        }

    private:
        std::optional<std::string> previous;
    };
} // namespace

// A DAW shipped as a bundle puts its own GLib first on the library path; the writer, which loads
// the system's GLib under cairo and Pango, starts without that path and writes the sheet.
TEST_F (SheetWriterProcessTest, writesTheSheetWhenTheDawPutsItsOwnGlibFirst)
{
    const auto libraries = folder.getChildFile ("daw-libraries");
    ASSERT_TRUE (libraries.createDirectory());

    for (const auto* name : { "libglib-2.0.so.0", "libgobject-2.0.so.0", "libcairo.so.2", "libpango-1.0.so.0" })
        ASSERT_TRUE (libraries.getChildFile (name).replaceWithText ("not a library\n"));

    const auto target = folder.getChildFile ("sheet.pdf");
    std::atomic<bool> cancel{ false };
    const LibraryPath dawPath (libraries.getFullPathName());
    const auto result = write (target, cancel);

    ASSERT_TRUE (result.written()) << result.error;
    EXPECT_TRUE (target.loadFileAsString().startsWith ("%PDF"));
}

// How the writer ended reaches the export: why it failed, in the user's words; a cancel before or
// while it runs as cancelled, with no file; a writer missing from the bundle as a failure to start.
TEST_F (SheetWriterProcessTest, tellsHowTheWriterEnded)
{
    std::atomic<bool> cancel{ false };

    const auto nowhere = write (folder.getChildFile ("no such folder").getChildFile ("sheet.pdf"), cancel);
    EXPECT_EQ (nowhere.outcome, rigshot::SheetWriteResult::Outcome::failed);
    EXPECT_TRUE (juce::String (nowhere.error).startsWith ("Could not create")) << nowhere.error;

    const auto missing = write (folder.getChildFile ("sheet.pdf"), cancel, folder.getChildFile ("rigshot-sheet-writer"));
    EXPECT_EQ (missing.outcome, rigshot::SheetWriteResult::Outcome::failed);
    EXPECT_EQ (missing.error, "The export could not start");

    cancel = true;
    const auto cancelled = write (folder.getChildFile ("sheet.pdf"), cancel);
    EXPECT_EQ (cancelled.outcome, rigshot::SheetWriteResult::Outcome::cancelled);

    // Told to stop once it writes a large sheet (its file beside the chosen one is there): it
    // stops, and leaves nothing behind. A fixed wait instead let a quick machine finish first.
    cancel = false;
    std::thread stopper ([&]
                         {
                             const auto writing = [&]
                             {
                                 for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
                                     if (file.getFileName().endsWith (".partial"))
                                         return true;

                                 return false;
                             };

                             for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60); ! writing() && std::chrono::steady_clock::now() < end;)
                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));

                             cancel = true; });
    const auto stopped = SheetWriterProcess::write (SheetWriterProcess::program(), oneTrack (6000), rigshot::SheetLayout::Paper::a4, rigshot::SheetRequest::Form::pdf, folder.getChildFile ("large.pdf"), cancel);
    stopper.join();
    EXPECT_EQ (stopped.outcome, rigshot::SheetWriteResult::Outcome::cancelled);
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false).isEmpty());
}
