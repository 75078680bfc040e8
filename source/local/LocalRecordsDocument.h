#pragma once

#include "core/CachedImageData.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

// The local pictures' records as the saved state keeps them: an object of id to inserted_at,
// type, description, position and file_name (the name of the file written for the picture; null
// when none was, absent when it is not known, as in projects saved before names were kept).
// Written and read here only; what is read comes from a host project and is checked value by value.
namespace LocalRecordsDocument
{
    using Records = std::map<juce::String, CachedImageData>;

    std::string write (const Records& records);

    // A record of the wrong shape is skipped; the others are still read.
    Records read (const nlohmann::json& document);
} // namespace LocalRecordsDocument
