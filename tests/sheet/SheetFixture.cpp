/*
 * Builds the fixed data the sheet tests share and the helpers they use to look at output. makeJpeg
 * encodes a gradient image in memory with libjpeg, picture wraps one such JPEG in a SheetPicture,
 * and session assembles three tracks from them, with the first picture's marks read from JSON. run
 * captures a shell command's output and checks its exit status. ScratchFolder creates a fresh
 * temporary folder on construction, lists its entries sorted and removes it with all its contents
 * on destruction. Because the content never varies, tests compare against literal sizes, names and
 * texts.
 */
#include "SheetFixture.h"

#include "marks/MarksDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

// libjpeg's header needs the standard types declared first.
#include <jpeglib.h>

namespace sheet_test
{
    std::vector<std::uint8_t> makeJpeg (int width, int height, int shade)
    {
        jpeg_compress_struct compressor{};
        jpeg_error_mgr errors{};
        // The error manager is installed before jpeg_create_compress because libjpeg reports
        // errors through it from creation onward.
        compressor.err = jpeg_std_error (&errors);
        jpeg_create_compress (&compressor);

        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // jpeg_mem_dest lets libjpeg allocate and grow buffer itself, with size set once
        // compression finishes; the buffer is released with free further down.
        jpeg_mem_dest (&compressor, &buffer, &size);
        compressor.image_width = (JDIMENSION) width;
        compressor.image_height = (JDIMENSION) height;
        compressor.input_components = 3;
        compressor.in_color_space = JCS_RGB;
        // jpeg_set_defaults reads in_color_space, so the colour space and component count must be
        // set before it.
        jpeg_set_defaults (&compressor);
        jpeg_set_quality (&compressor, 85, TRUE);
        jpeg_start_compress (&compressor, TRUE);

        std::vector<unsigned char> row ((std::size_t) width * 3);

        while (compressor.next_scanline < compressor.image_height)
        {
            const auto y = (int) compressor.next_scanline;

            for (int x = 0; x < width; ++x)
            {
                // Red rises from 0 to 255 across the row and green down the rows, while blue is
                // the fixed shade. For width 640, x = 639 gives 639 * 255 / 639 = 255. The max
                // with 1 keeps a one-pixel-wide image from dividing by zero.
                row[(std::size_t) x * 3] = (unsigned char) (x * 255 / std::max (1, width - 1));
                row[(std::size_t) x * 3 + 1] = (unsigned char) (y * 255 / std::max (1, height - 1));
                row[(std::size_t) x * 3 + 2] = (unsigned char) shade;
            }

            auto* line = row.data();
            jpeg_write_scanlines (&compressor, &line, 1);
        }

        jpeg_finish_compress (&compressor);
        jpeg_destroy_compress (&compressor);
        // The bytes are copied into a vector before libjpeg's buffer is freed, so the caller owns
        // an ordinary vector.
        std::vector<std::uint8_t> bytes (buffer, buffer + size);
        std::free (buffer);
        return bytes;
    }

    rigshot::SheetPicture picture (int number, int width, int height, std::string description)
    {
        rigshot::SheetPicture made;
        made.number = number;
        made.width = width;
        made.height = height;
        // The number becomes the time's last digit, so numbers 1 to 9 give distinct times; number
        // 2 ends in "18:02", which the PDF test looks for.
        made.time = "14 Dec 2026 18:0" + std::to_string (number);
        // The shade follows the number, so two pictures of the same size still have different
        // bytes.
        made.jpeg = makeJpeg (width, height, number * 40);

        // An empty description leaves the field as it was made, rather than storing an empty text.
        if (! description.empty())
            made.description = std::move (description);

        return made;
    }

    rigshot::SheetContent session()
    {
        rigshot::SheetContent content;
        content.date = "15 December 2026";

        rigshot::SheetTrack guitar;
        guitar.name = "Гитара: усилитель";
        guitar.colour = 0xffe53935u;
        guitar.pictures.push_back (picture (1, 640, 480, "Bright switch on, gain past noon"));
        guitar.pictures.push_back (picture (2, 480, 640));
        // Seven marks of different kinds, each with a colour and width. The marks with text give
        // the strings the PDF test expects to find.
        guitar.pictures[0].marks = *rigshot::MarksDocument::read (R"([
            {"kind":"arrow","points":[[0.3,0.55],[0.42,0.31]],"color":"#fdd835","width":2,"text":"Bright on"},
            {"kind":"ellipse","points":[[0.395,0.15],[0.485,0.29]],"color":"#fdd835","width":2},
            {"kind":"rect","points":[[0.14,0.34],[0.86,0.86]],"color":"#1e88e5","width":1},
            {"kind":"line","points":[[0.55,0.7],[0.6,0.62],[0.66,0.72]],"color":"#ffffff","width":1},
            {"kind":"text","points":[[0.18,0.76]],"color":"#ffffff","width":2,"text":"Cab off-axis"},
            {"kind":"pin","points":[[0.22,0.12]],"color":"#e53935","width":2,"number":7},
            {"kind":"knob","points":[[0.8,0.2]],"color":"#43a047","width":2,"value":"2:30","text":"Master"}])");

        rigshot::SheetTrack vocal;
        vocal.name = "ボーカル 🎤";
        // The vocal track is the only one set to cloud, so the other tracks keep the default mode.
        vocal.mode = rigshot::SheetTrack::Mode::cloud;
        vocal.pictures.push_back (picture (1, 800, 600, "マイクの位置"));

        rigshot::SheetTrack empty;
        // This track has no pictures, and its name is markup characters, which writers must show
        // as text.
        empty.name = "Empty <b>&\"";

        // The tracks are copied in this order, so tests address guitar, vocal and empty as indices
        // 0, 1 and 2.
        content.tracks = { guitar, vocal, empty };
        return content;
    }

    std::string run (const std::string& command)
    {
        std::string output;
        // popen hands the command to the shell, so callers quote paths inside the command text.
        auto* pipe = ::popen (command.c_str(), "r");

        if (pipe == nullptr)
        {
            ADD_FAILURE() << "could not run " << command;
            return output;
        }

        std::array<char, 4096> buffer{};

        // Output is read in 4096-byte chunks until fread returns 0 at the end of the stream.
        while (const auto read = std::fread (buffer.data(), 1, buffer.size(), pipe))
            output.append (buffer.data(), read);

        // pclose returns a wait status. A command killed by a signal is not WIFEXITED, so it fails
        // the expectation as well as a non-zero exit does.
        const auto status = ::pclose (pipe);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << command << " ended with " << status;
        return output;
    }

    ScratchFolder::ScratchFolder()
    {
        // mkdtemp fills in the trailing XXXXXX of the string in place, which is why the same
        // string is used afterwards as the folder's path.
        auto pattern = (std::filesystem::temp_directory_path() / "rigshot-sheet-XXXXXX").string();
        // If creation fails the path is left empty, and the expectation below fails the test.
        folder = ::mkdtemp (pattern.data()) != nullptr ? std::filesystem::path (pattern) : std::filesystem::path();
        EXPECT_FALSE (folder.empty());
    }

    ScratchFolder::~ScratchFolder()
    {
        // The error_code overload reports failure instead of throwing from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    std::vector<std::string> ScratchFolder::names() const
    {
        std::vector<std::string> found;

        for (const auto& entry : std::filesystem::directory_iterator (folder))
            found.push_back (entry.path().filename().string());

        // Sorted, so tests can compare names regardless of the order the directory yields them in.
        std::sort (found.begin(), found.end());
        return found;
    }

    std::string readFile (const std::filesystem::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        // Binary mode keeps the bytes unchanged, and a file that cannot be opened yields an empty
        // string.
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }
} // namespace sheet_test
