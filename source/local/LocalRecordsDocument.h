#pragma once

#include "local/CachedImageData.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

// The local pictures' records as the saved state keeps them: an object of id to inserted_at,
// type, description, position, file_name (the name of the file written for the picture; null
// when none was, absent when it is not known, as in projects saved before names were kept) and
// marks (what the user drew on it, as MarksDocument writes a list; absent when nothing was, as
// in every project saved before marks). Written and read here only; what is read comes from a
// host project and is checked value by value. Members a reader does not know are passed over, so
// a build from before marks opens a project with them and shows its pictures unmarked.
namespace LocalRecordsDocument
{
    using Records = std::map<juce::String, CachedImageData>;

    std::string write (const Records& records);

    // A record of the wrong shape is skipped; the others are still read. Damaged marks are
    // dropped and their picture kept.
    Records read (const nlohmann::json& document);
} // namespace LocalRecordsDocument
