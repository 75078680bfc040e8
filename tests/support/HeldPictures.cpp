/*
 * Reads back what a processor's picture store holds, and puts pictures into it for tests.
 * heldPictures copies a snapshot's records and, for each picture, decodes its display and full
 * copies and builds their data URLs; holdPicture JPEG-encodes the given images and hands them to
 * putDownloaded.
 */
#include "support/HeldPictures.h"

#include "local/LocalPictureStore.h"
#include "picture/PictureDecoding.h"

namespace testing_support
{
    HeldPictures heldPictures (const RigshotAudioProcessor& processor)
    {
        const auto held = processor.getPictureStore().snapshot();
        HeldPictures result;
        result.records = held.records;

        for (const auto& [id, picture] : held.pictures)
        {
            // A picture without a display copy gets no display entries.
            if (const auto& bytes = picture.display; bytes != nullptr)
            {
                result.displayImages[id] = decodeImage (bytes->getData(), bytes->getSize());
                result.displayUrls[id] = pictureDataUrl (bytes->getData(), bytes->getSize());
            }

            // The full copy is read through the store; when none comes back, the id is missing
            // from both full maps.
            if (const auto bytes = LocalPictureStore::readFull (picture); bytes != nullptr)
            {
                result.fullImages[id] = decodeUpright (bytes->getData(), bytes->getSize());
                result.fullUrls[id] = pictureDataUrl (bytes->getData(), bytes->getSize());
            }
        }

        return result;
    }

    void holdPicture (RigshotAudioProcessor& processor, const juce::String& id, const juce::Image& display, const juce::Image& full)
    {
        auto& store = processor.getPictureStore();
        const auto encoded = [] (const juce::Image& image)
        { return image.isValid() ? LocalPictureStore::share (encodeJpegBytes (image)) : nullptr; };
        // An invalid image becomes a null copy; the store's current generation is passed along.
        store.putDownloaded (id, encoded (display), encoded (full), store.getGeneration());
    }
} // namespace testing_support
