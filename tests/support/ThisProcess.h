#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace testing_support
{
    inline std::size_t entriesOf (const char* folder)
    {
        const std::filesystem::directory_iterator entries (folder);
        return (std::size_t) std::distance (begin (entries), end (entries));
    }

    // What this process holds now, as the kernel counts it.
    inline std::size_t threadsOfThisProcess() { return entriesOf ("/proc/self/task"); }
    inline std::size_t openFilesOfThisProcess() { return entriesOf ("/proc/self/fd"); }
} // namespace testing_support
