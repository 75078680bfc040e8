// decodeImage takes untrusted bytes of every format a phone or a disk gives (JPEG, PNG, GIF,
// WebP, HEIC, AVIF): from the network, from the page and from saved states. Its header check
// must hold for every format, no decoder may read outside the input, and no input may keep a
// decoder busy for long (a progressive JPEG's scans are counted).
#include "picture/DisplayCopy.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"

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
    if (image.isValid() && (! header || (std::uint64_t) image.getWidth() * (std::uint64_t) image.getHeight() > maxDecodedPixels))
        std::abort();

    // The display copy's own way through: a JPEG decoded scaled, turned and resampled at once.
    const auto copy = makeDisplayCopy (bytes.data(), bytes.size(), 64);

    if (copy.isValid() && (! header || copy.getWidth() > 64 || copy.getHeight() > 64))
        std::abort();

    return 0;
}
