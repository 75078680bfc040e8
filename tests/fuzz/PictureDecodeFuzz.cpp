// decodeImage takes untrusted bytes of every format a phone or a disk gives (JPEG, PNG, GIF,
// WebP, HEIC, AVIF): from the network, from the page and from saved states. Its header check
// must hold for every format, and no decoder may read outside the input.
#include "utils/PictureUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so that any read past its end is caught.
    const std::vector<unsigned char> bytes (data, data + size);
    const auto header = readAcceptablePictureHeader (bytes.data(), bytes.size());
    const auto image = decodeUpright (bytes.data(), bytes.size());

    // Nothing is decoded that the header check refused, and nothing over the cap comes out.
    if (image.isValid() && (! header || (std::uint64_t) image.getWidth() * (std::uint64_t) image.getHeight() > maxPicturePixels))
        std::abort();

    return 0;
}
