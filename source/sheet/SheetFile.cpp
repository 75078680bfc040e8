/*
 * Writes a sheet into a new, uniquely named partial file beside the target and moves it onto the
 * target only when commit succeeds. The constructor creates the partial file, write appends to it,
 * and commit flushes, syncs, closes and renames it. The first failure is kept in failure, after
 * which every call reports not ok. discard runs on any failed commit and in the destructor, and
 * removes the partial file unless commit has already moved it.
 */
#include "sheet/SheetFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rigshot
{
    SheetFile::SheetFile (std::filesystem::path targetPath)
        : target (std::move (targetPath))
    {
        // A name of its own for each writer, so that two exports to one path never share a file;
        // created new (never opened if it exists), with the modes the user's umask gives.
        static std::atomic<unsigned> serial{ 0 };

        // Only a name that already exists moves on to the next one; any other open error ends the
        // constructor at once.
        for (int attempt = 0; attempt < 100 && file == nullptr; ++attempt)
        {
            partial = target;
            // The process id keeps two processes apart and the shared serial keeps two writers in
            // one process apart, e.g. sheet.pdf.4211-0.partial, then sheet.pdf.4211-1.partial.
            partial += "." + std::to_string (::getpid()) + "-" + std::to_string (serial++) + ".partial";
            const auto descriptor = ::open (partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (descriptor < 0)
            {
                if (errno == EEXIST)
                    continue;

                fail ("Could not create " + partial.string(), errno);
                partial.clear();
                return;
            }

            file = ::fdopen (descriptor, "wb");

            // No stream owns the descriptor here, so it is closed by hand and the empty file just
            // created is removed.
            if (file == nullptr)
            {
                fail ("Could not write " + partial.string(), errno);
                ::close (descriptor);
                std::error_code ignored;
                std::filesystem::remove (partial, ignored);
                partial.clear();
                return;
            }
        }

        // Reached when all 100 names existed: EEXIST never calls fail, so failure is still empty.
        if (file == nullptr && failure.empty())
            failure = "Could not create a file beside " + target.string();
    }

    SheetFile::~SheetFile()
    {
        discard();
    }

    void SheetFile::fail (const std::string& what, int errorNumber)
    {
        // Only the first failure is kept, so a later close or rename error cannot hide the cause.
        if (failure.empty())
            failure = what + ": " + std::strerror (errorNumber);
    }

    bool SheetFile::write (const void* data, std::size_t size)
    {
        if (! ok())
            return false;

        if (size > 0 && std::fwrite (data, 1, size, file) != size)
            fail ("Could not write " + target.string(), errno);

        return ok();
    }

    bool SheetFile::commit()
    {
        if (! ok())
        {
            discard();
            return false;
        }

        // Each errno is read right after its own step so that fclose cannot overwrite a flush or
        // sync error; fclose runs even after a failed flush, so the stream is always released.
        const auto flushed = std::fflush (file) == 0 && ::fsync (::fileno (file)) == 0;
        const auto flushError = errno;
        const auto closed = std::fclose (file) == 0;
        const auto closeError = errno;
        file = nullptr;

        if (! flushed || ! closed)
        {
            fail ("Could not write " + target.string(), ! flushed ? flushError : closeError);
            discard();
            return false;
        }

        // rename replaces the target in one step, so the path holds either the old file or the
        // whole new one.
        if (std::rename (partial.c_str(), target.c_str()) != 0)
        {
            fail ("Could not write " + target.string(), errno);
            discard();
            return false;
        }

        // Cleared so that the destructor's discard leaves the moved file alone.
        partial.clear();
        return true;
    }

    void SheetFile::discard()
    {
        if (file != nullptr)
        {
            std::fclose (file);
            file = nullptr;
        }

        if (! partial.empty())
        {
            std::error_code ignored;
            std::filesystem::remove (partial, ignored);
            partial.clear();
        }
    }
} // namespace rigshot
