#pragma once

#include "sheet/SheetContent.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sheet_test
{
    // A small JPEG of the size given: a gradient, so each one's bytes differ.
    std::vector<std::uint8_t> makeJpeg (int width, int height, int shade);

    rigshot::SheetPicture picture (int number, int width, int height, std::string description = {});

    // A session of three tracks: a Cyrillic name with a colour and two pictures (one with a mark
    // of every kind), a Japanese name with an emoji and one picture, and an empty track whose name
    // is markup.
    rigshot::SheetContent session();

    // A command's standard output; the test fails when it does not end with 0.
    std::string run (const std::string& command);

    // A folder of its own for a test, removed with it.
    class ScratchFolder
    {
    public:
        ScratchFolder();
        ~ScratchFolder();

        const std::filesystem::path& path() const { return folder; }
        // The names of the files in it.
        std::vector<std::string> names() const;

    private:
        std::filesystem::path folder;
    };

    std::string readFile (const std::filesystem::path& path);
} // namespace sheet_test
