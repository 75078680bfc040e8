#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace rigshot
{
    // A sheet's file while it is written: the bytes go to a new file beside the chosen path, which
    // takes that path only once it is whole (commit). A sheet given up on, or this object
    // destroyed first, leaves nothing, and whatever was at the path stays as it was.
    class SheetFile
    {
    public:
        explicit SheetFile (std::filesystem::path target);
        ~SheetFile();

        SheetFile (const SheetFile&) = delete;
        SheetFile& operator= (const SheetFile&) = delete;

        // False once opening or any write failed; error() says why.
        bool ok() const { return file != nullptr && failure.empty(); }
        const std::string& error() const { return failure; }

        bool write (const void* data, std::size_t size);
        bool write (const std::string& text) { return write (text.data(), text.size()); }

        // Flushes the file to the disk and moves it to the chosen path.
        bool commit();

    private:
        void fail (const std::string& what, int errorNumber);
        void discard();

        std::filesystem::path target, partial;
        std::FILE* file = nullptr;
        std::string failure;
    };
} // namespace rigshot
