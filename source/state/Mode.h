#pragma once

#include <optional>

// Whose pictures an instance shows: the cloud service's for the selected track, or its own. The
// numbers are what the state tree, the saved state, the settings file and the page hold.
enum class Mode : int
{
    none = 0,
    cloud = 1,
    local = 2
};

// A mode named by a number from outside (the page, a saved state); nothing for any other number.
constexpr std::optional<Mode> modeFromNumber (int number) noexcept
{
    if (number == (int) Mode::cloud || number == (int) Mode::local)
        return static_cast<Mode> (number);

    return std::nullopt;
}
