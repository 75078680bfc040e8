#pragma once

#include "local/LocalPictureStore.h"
#include "sheet/SheetContent.h"
#include "state/LiveInstances.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RigshotAudioProcessor;

/*  What a recall sheet shows of the instances, gathered in two steps.

    read takes, under each instance's own locks and quickly, what its track is: the name and
    colour the host reports, the mode, and each picture in the page's order with its number,
    description, time and marks, its bytes shared with the store (nothing is copied, decoded or
    read from disk).
    prepare then turns that into the sheet's content on a worker: a picture that is already an
    upright JPEG within maxSide (a display copy, as the plug-in makes them) goes on as its picture
    data without its metadata segments; any other is decoded, turned upright, shrunk to at most
    maxSide and encoded again as JPEG. Either way nothing that says where, when or with what the
    photo was taken reaches the sheet. That is image work: never on the message thread.
*/
class SheetGathering
{
public:
    // The longer side of a picture on the sheet: a display copy's by default, sharp on paper and a
    // fraction of a phone photo, so that display copies go onto the sheet without a new encode.
    static int maxSide();

    struct Picture
    {
        int number = 1;
        std::optional<juce::String> description;
        // As the record or the service has it (ISO 8601); formatted in prepare.
        juce::String time;
        // The display copy when it is as large as the sheet shows the picture (or the only copy),
        // the full-resolution copy otherwise.
        LocalPictureStore::Bytes bytes;
        // The file of a full-resolution copy held as one, where the display copy is smaller than
        // the sheet shows it: read in preparePicture, and taken instead when it is larger.
        juce::File fullFile;
        rigshot::SharedMarks marks;
    };

    struct Track
    {
        juce::String name;
        std::optional<juce::uint32> colour;
        rigshot::SheetTrack::Mode mode = rigshot::SheetTrack::Mode::local;
        std::vector<Picture> pictures;
    };

    // The instance's own track; nothing once it has left.
    static std::optional<Track> read (LiveInstance& instance);
    // The track's name: the host's, else the title the instance shows.
    static juce::String nameOf (LiveInstance& instance);
    // Every live instance's track, in the order they joined.
    static std::vector<Track> readSession();

    // The sheet's content for the tracks, on a worker. Told after each picture; stops (nothing)
    // as soon as cancel is set. A picture that cannot be decoded is left out.
    static std::optional<rigshot::SheetContent> prepare (const std::vector<Track>& tracks,
                                                         const std::atomic<bool>& cancel,
                                                         const std::function<void (std::size_t done, std::size_t total)>& progress = {});

    // One picture's copy for the sheet: upright, within maxSide, JPEG without metadata.
    static std::optional<rigshot::SheetPicture> preparePicture (const Picture& picture);

    // A time as the reader sees it ("2024-05-01 14:03", local time); the text itself when it is
    // not ISO 8601.
    static juce::String formatTime (const juce::String& iso);

    static std::size_t countPictures (const std::vector<Track>& tracks);
};
