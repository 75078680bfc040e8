#pragma once

#include <string>

namespace rigshot
{
    // A new secret for a capture link: 128 bits from the system's generator, as 32 lowercase hex
    // digits (text a URL's fragment and a request header carry as they are). Throws
    // std::system_error when the system has none to give.
    std::string makeLinkSecret();
} // namespace rigshot
