/*
 * Turns the local pictures' records to and from the JSON object that the saved state keeps, keyed
 * by picture id. write emits each record with its fixed members and adds file_name and marks only
 * when the record has them. read passes each member of a host project's object to readRecord,
 * which checks every value's type and either builds a CachedImageData or rejects that one record.
 * The two agree, so a written document reads back to the same records: an empty file name is
 * written as null and read back as an empty name.
 */
#include "local/LocalRecordsDocument.h"

#include "local/LocalPictureFiles.h"
#include "marks/MarksDocument.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace
{
    // Returns nothing when inserted_at or type is missing or not text, when position is missing or
    // neither a number nor a boolean, or when description is present but neither null nor text.
    // file_name and marks never cause a record to be rejected.
    std::optional<CachedImageData> readRecord (const nlohmann::json& value)
    {
        if (! value.is_object())
            return std::nullopt;

        const auto insertedAt = value.find ("inserted_at");
        const auto type = value.find ("type");
        const auto position = value.find ("position");
        const auto description = value.find ("description");

        if (insertedAt == value.end() || ! insertedAt->is_string() || type == value.end() || ! type->is_string())
            return std::nullopt;

        if (position == value.end() || ! (position->is_number() || position->is_boolean()))
            return std::nullopt;

        if (description != value.end() && ! description->is_null() && ! description->is_string())
            return std::nullopt;

        CachedImageData record;
        record.insertedAt = juce::String::fromUTF8 (insertedAt->get<std::string>().c_str());
        record.type = juce::String::fromUTF8 (type->get<std::string>().c_str());

        // A boolean position counts as 1 for true and 0 for false. For a float, 3.9 gives 3, -2.5
        // gives -2 and 1e12 gives the largest int.
        if (position->is_boolean())
            record.position = position->get<bool>() ? 1 : 0;
        else if (position->is_number_float())
            // Truncated, but brought into range first: the document comes from a host project,
            // and casting a value beyond int's range is undefined.
            record.position = (int) std::clamp (position->get<double>(), (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
        else
            record.position = position->get<int>();

        if (description != value.end() && description->is_string())
            record.description = juce::String::fromUTF8 (description->get<std::string>().c_str());

        // A name that could not name a file in the folder counts as not known; null says that no
        // file was written.
        if (const auto fileName = value.find ("file_name"); fileName != value.end())
        {
            // A string that isAcceptableFileName rejects leaves fileName unset, the same as an
            // absent member, and the record is still returned.
            if (fileName->is_null())
                record.fileName = juce::String();
            else if (fileName->is_string())
                if (const auto name = juce::String::fromUTF8 (fileName->get<std::string>().c_str()); LocalPictureFiles::isAcceptableFileName (name))
                    record.fileName = name;
        }

        // Marks that fail to parse, or parse to an empty list, are dropped and the record is kept
        // without marks.
        if (const auto marks = value.find ("marks"); marks != value.end())
            if (auto read = rigshot::MarksDocument::fromJson (*marks); read && ! read->empty())
                record.marks = std::make_shared<const rigshot::Marks> (std::move (*read));

        return record;
    }
} // namespace

namespace LocalRecordsDocument
{
    std::string write (const Records& records)
    {
        nlohmann::json local;

        for (const auto& [id, record] : records)
        {
            // inserted_at, type, description and position are always written. A missing
            // description is written as null, which read takes back as no description.
            local[id.toStdString()] = {
                { "inserted_at", record.insertedAt.toStdString() },
                { "type", record.type.toStdString() },
                { "description", record.description ? nlohmann::json (record.description->toStdString()) : nlohmann::json() },
                { "position", record.position },
            };

            // file_name is written only when the name is known: an empty name (no file written)
            // becomes null, and an unknown one leaves the member out, so read restores each of the
            // three cases.
            if (record.fileName)
                local[id.toStdString()]["file_name"] = record.fileName->isNotEmpty() ? nlohmann::json (record.fileName->toStdString()) : nlohmann::json();

            // Empty marks are left out, which matches read dropping an empty list.
            if (record.marks != nullptr && ! record.marks->empty())
                local[id.toStdString()]["marks"] = rigshot::MarksDocument::toJson (*record.marks);
        }

        // The output is compact, and invalid UTF-8 in an id or a text is replaced with U+FFFD, so
        // dump does not throw.
        return local.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    Records read (const nlohmann::json& document)
    {
        Records restored;

        // A document that is not an object yields no records rather than failing.
        if (document.is_object())
            for (const auto& [id, value] : document.items())
                if (auto record = readRecord (value))
                    restored[juce::String::fromUTF8 (id.c_str())] = *record;

        return restored;
    }
} // namespace LocalRecordsDocument
