#include "picture/DisplayCopy.h"

#include "picture/JpegCodec.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"
#include "picture/PictureOrientation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <vector>

namespace
{
    // The size a picture is shrunk to so that its longer side is at most maxDimension; its own
    // size when it is no larger, or the limit is below one pixel (a broken setting, not a request
    // for an empty picture).
    juce::Rectangle<int> sizeWithin (int width, int height, int maxDimension)
    {
        const auto longest = juce::jmax (width, height);

        if (maxDimension < 1 || maxDimension >= longest)
            return { width, height };

        const float scale = (float) maxDimension / (float) longest;
        return { juce::jmax (1, (int) ((float) width * scale)), juce::jmax (1, (int) ((float) height * scale)) };
    }
} // namespace

juce::Image resizeToMax (const juce::Image& image, const int& maxDimension)
{
    const auto size = sizeWithin (image.getWidth(), image.getHeight(), maxDimension);

    if (size.getWidth() == image.getWidth() && size.getHeight() == image.getHeight())
        return image;

    return image.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::highResamplingQuality);
}

namespace
{
    // One axis of the result: for each result pixel, the two stored pixels along the stored axis
    // it reads and the weight (of 256) of the second.
    struct Tap
    {
        int first, second, weight;
    };

    // Below this many pixels out a second thread costs more than it saves.
    constexpr std::uint64_t minPixelsToShare = 1000 * 1000;

    // Result pixels sample at their centres, as the framework's high-quality resampling does;
    // flipped reads the stored axis backwards (a turn or mirror of the picture).
    std::vector<Tap> tapsFor (int resultSize, int storedSize, bool flipped)
    {
        std::vector<Tap> taps ((std::size_t) resultSize);
        const auto scale = (double) storedSize / (double) resultSize;

        for (int i = 0; i < resultSize; ++i)
        {
            auto position = juce::jlimit (0.0, (double) (storedSize - 1), (i + 0.5) * scale - 0.5);

            if (flipped)
                position = (storedSize - 1) - position;

            const auto first = juce::jmin ((int) position, storedSize - 1);
            const auto weight = (int) std::lround ((position - first) * 256.0);
            taps[(std::size_t) i] = { first, juce::jmin (first + 1, storedSize - 1), weight };
        }

        return taps;
    }

    // Turns an RGB picture upright by its EXIF code and resamples it to width x height (bilinear,
    // at pixel centres) in two passes over the stored picture: first whole stored rows are mixed,
    // which the compiler vectorises, then each mixed row is resampled along itself and written
    // where the turn puts it. A turn of the whole picture and a resample of it would each walk
    // every pixel in the costlier way.
    juce::Image turnAndResample (const juce::Image& stored, int orientation, int width, int height)
    {
        const juce::Image::BitmapData source (stored, juce::Image::BitmapData::readOnly);

        if (source.pixelStride != 3)
            return resizeToMax (applyExifOrientation (stored, orientation), juce::jmax (width, height));

        const auto swapsAxes = orientation >= 5 && orientation <= 8;

        // Which stored axis each result axis reads, and whether backwards.
        const auto flipsStoredX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
        const auto flipsStoredY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
        const auto alongStoredX = tapsFor (swapsAxes ? height : width, source.width, flipsStoredX);
        const auto alongStoredY = tapsFor (swapsAxes ? width : height, source.height, flipsStoredY);

        juce::Image result (juce::Image::RGB, width, height, false);
        juce::Image::BitmapData target (result, juce::Image::BitmapData::writeOnly);
        const auto rowBytes = (std::size_t) source.width * 3;

        // Mixed rows are made a few at a time and laid side by side, pixel by pixel: the mixed
        // rows' pixels at one stored column are then one run of bytes, and so are the result
        // pixels they make (a run along a result row when the turn swaps axes, a column
        // otherwise). Resampling along the stored rows becomes whole runs mixed at once, which the
        // compiler vectorises, instead of one pixel gathered at a time.
        constexpr std::size_t rowsAtOnce = 32;
        constexpr std::size_t runStride = rowsAtOnce * 3;
        const auto storedWidth = (std::size_t) source.width;

        // Mixed rows [begin, end) and what they make of the result; runs of them never share a
        // result pixel, so two runs can be made at once.
        const auto makeRun = [&] (std::size_t begin, std::size_t end)
        {
            // Local copies: a store through a byte pointer could change anything captured by
            // reference as far as the compiler knows, which keeps it from vectorising the loops.
            const auto bytesInRow = rowBytes;
            const auto pixelsInRow = storedWidth;
            std::vector<std::uint8_t> mixedRow (bytesInRow);
            std::vector<std::uint8_t> runs (storedWidth * runStride);
            std::array<std::uint8_t, runStride> column{};

            for (std::size_t first = begin; first < end; first += rowsAtOnce)
            {
                const auto count = std::min (rowsAtOnce, end - first);
                const auto runBytes = count * 3;

                for (std::size_t k = 0; k < count; ++k)
                {
                    const auto& tap = alongStoredY[first + k];
                    const auto* __restrict upper = source.getLinePointer (tap.first);
                    const auto* __restrict lower = source.getLinePointer (tap.second);
                    const auto weight = (unsigned) tap.weight, rest = 256u - weight;
                    auto* __restrict into = mixedRow.data();

                    for (std::size_t i = 0; i < bytesInRow; ++i)
                        into[i] = (std::uint8_t) ((upper[i] * rest + lower[i] * weight + 128u) >> 8);

                    auto* spread = runs.data() + k * 3;

                    for (std::size_t x = 0; x < pixelsInRow; ++x, spread += runStride)
                        std::memcpy (spread, into + x * 3, 3);
                }

                for (std::size_t j = 0; j < alongStoredX.size(); ++j)
                {
                    const auto& along = alongStoredX[j];
                    const auto w = (unsigned) along.weight, r = 256u - w;
                    const auto* __restrict a = runs.data() + (std::size_t) along.first * runStride;
                    const auto* __restrict b = runs.data() + (std::size_t) along.second * runStride;
                    auto* __restrict out = swapsAxes ? target.getPixelPointer ((int) first, (int) j) : column.data();

                    for (std::size_t i = 0; i < runBytes; ++i)
                        out[i] = (std::uint8_t) ((a[i] * r + b[i] * w + 128u) >> 8);

                    if (! swapsAxes)
                        for (std::size_t k = 0; k < count; ++k)
                            std::memcpy (target.getPixelPointer ((int) j, (int) (first + k)), column.data() + k * 3, 3);
                }
            }
        };

        // A photo's copy is made by two threads, each with half the mixed rows: the phone waits
        // for it. A small picture is quicker on one.
        const auto mixedRows = alongStoredY.size();

        if ((std::uint64_t) width * (std::uint64_t) height < minPixelsToShare)
        {
            makeRun (0, mixedRows);
        }
        else
        {
            const auto half = (mixedRows / 2 + rowsAtOnce - 1) / rowsAtOnce * rowsAtOnce;
            auto lower = std::async (std::launch::async, [&]
                                     { makeRun (half, mixedRows); });
            makeRun (0, half);
            lower.get();
        }

        return result;
    }
} // namespace

juce::Image makeDisplayCopy (const void* data, std::size_t size, int maxDimension)
{
    const auto header = readAcceptablePictureHeader (data, size);

    if (! header)
        return {};

    if (header->format != PictureHeader::Format::jpeg)
        return resizeToMax (decodeUpright (data, size), maxDimension);

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto orientation = readJpegOrientation (bytes, size);
    const auto turnsSides = orientation >= 5;
    const auto width = (int) header->width, height = (int) header->height;
    const auto target = sizeWithin (turnsSides ? height : width, turnsSides ? width : height, maxDimension);
    const auto targetWidth = turnsSides ? target.getHeight() : target.getWidth();
    const auto targetHeight = turnsSides ? target.getWidth() : target.getHeight();

    // The smallest scale libjpeg-turbo decodes at (it rounds its sides up) that still covers the
    // display size: turning and resampling then handle a fraction of the photo's pixels.
    unsigned eighths = 8;

    for (unsigned m = 1; m < 8; ++m)
    {
        if ((int) jpeg::scaledSide (header->width, m) >= targetWidth && (int) jpeg::scaledSide (header->height, m) >= targetHeight)
        {
            eighths = m;
            break;
        }
    }

    auto resultWidth = target.getWidth(), resultHeight = target.getHeight();

    // More pixels than a decode may make (a 200-megapixel photo kept at its own size): the largest
    // scale that does not decides the copy's size. An acceptable header fits at the smallest.
    if (! decodeFits (*header, eighths))
    {
        while (eighths > 1 && ! decodeFits (*header, eighths))
            --eighths;

        const auto decodedWidth = (int) jpeg::scaledSide (header->width, eighths), decodedHeight = (int) jpeg::scaledSide (header->height, eighths);
        resultWidth = turnsSides ? decodedHeight : decodedWidth;
        resultHeight = turnsSides ? decodedWidth : decodedHeight;
    }

    const auto stored = jpeg::decode (bytes, size, eighths, maxDecodedPixels);

    if (! stored.isValid())
        return {};

    // Already upright and of the copy's size.
    if (orientation <= 1 && stored.getWidth() == resultWidth && stored.getHeight() == resultHeight)
        return stored;

    return turnAndResample (stored, orientation, resultWidth, resultHeight);
}
