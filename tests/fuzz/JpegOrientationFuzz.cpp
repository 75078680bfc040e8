// readJpegOrientation walks the segments of untrusted JPEG bytes (every picture from the phone,
// the page and the saved state passes through it).
#include "picture/JpegCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so that any read past its end is caught.
    const std::vector<unsigned char> bytes (data, data + size);
    const auto orientation = readJpegOrientation (bytes.data(), bytes.size());

    if (orientation < 1 || orientation > 8)
        std::abort();

    return 0;
}
