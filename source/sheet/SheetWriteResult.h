#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace rigshot
{
    // Told after each picture is written (and once before the first): how many of how many.
    using SheetProgress = std::function<void (std::size_t done, std::size_t total)>;

    // How writing a sheet ended. Only a written sheet leaves a file; a cancelled or failed one
    // leaves whatever was at the path before.
    struct SheetWriteResult
    {
        enum class Outcome
        {
            written,
            cancelled,
            failed
        };

        Outcome outcome = Outcome::failed;
        // Why it failed, for the user.
        std::string error;

        bool written() const { return outcome == Outcome::written; }
    };
} // namespace rigshot
