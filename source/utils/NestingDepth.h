#pragma once

#include <cstddef>
#include <string_view>

// Parsers and the code that walks what they build recurse once per level of nesting, so a few
// hundred kilobytes of "[[[[" or "<a><a><a>" from a project file or a service's answer would
// exhaust a thread's stack. These look at the text in one pass, without recursion, before any
// parser sees it. Nothing this product writes comes near the limit.
namespace NestingDepth
{
    constexpr std::size_t limit = 256;

    // Whether the JSON text opens more than `maxDepth` arrays or objects inside each other.
    // Strings (with their escapes) are skipped; the text need not be valid JSON.
    bool jsonExceeds (std::string_view text, std::size_t maxDepth = limit);

    // Whether the XML text opens more than `maxDepth` elements inside each other. Quoted
    // attribute values, comments, CDATA sections, processing instructions and declarations are
    // skipped as an XML parser skips them.
    bool xmlExceeds (std::string_view text, std::size_t maxDepth = limit);
} // namespace NestingDepth
