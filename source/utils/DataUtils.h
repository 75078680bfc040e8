#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A short, file-name friendly form of a UUID: its low 64 bits in base 36.
juce::String uuidToBase36 (const juce::Uuid& uuid);

// Current UTC time as e.g. 2024-03-05T07:08:09Z (whole seconds).
std::string getCurrentISODateTimeUTC();

// Formats a Unix time (seconds) the same way; split out so the rounding can be tested.
std::string formatISODateTimeUTC (std::int64_t secondsSinceEpoch);

// Everything after the first comma of a data URL; empty when there is no comma.
std::string extractBase64Data (const std::string& dataUrl);

// Decodes Base64 text into out (replacing what it held). False when the text is not Base64.
bool decodeBase64 (const char* text, std::size_t length, juce::MemoryBlock& out);

// The same into memory the caller has made room in (length / 4 * 3 bytes), for text the caller
// has already cut at its first NUL (a NUL here is not Base64): the bytes written, or nothing when
// the text is not Base64.
std::optional<std::size_t> decodeBase64Into (const char* text, std::size_t length, std::uint8_t* written);

// Decodes the Base64 part of a data URL (everything after the first comma) into out, reading
// the text where it is. False when there is no comma or the part is not Base64.
bool decodeDataUrl (std::string_view dataUrl, juce::MemoryBlock& out);
