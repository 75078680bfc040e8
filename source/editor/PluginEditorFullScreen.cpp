// The editor's full-screen viewer: a picture decoded off the message thread and shown with its marks.
#include "editor/PluginEditor.h"
#include "picture/DisplayCopy.h"
#include "state/Settings.h"

void RigshotAudioProcessorEditor::showImage (const juce::Image& image, rigshot::SharedMarks marks, bool marksShown)
{
    const auto invertVertical = audioProcessor.isSettingOn (settings::invertVerticalZoomScroll);
    const auto invertHorizontal = audioProcessor.isSettingOn (settings::invertHorizontalZoomScroll);
    fullScreenWindow->showWithImage (image, invertHorizontal, invertVertical, std::move (marks), marksShown);
}

void RigshotAudioProcessorEditor::showFullScreenImage (const juce::Image& image, rigshot::SharedMarks marks, bool marksShown)
{
    fullScreenWindow->hide();
    showImage (image, std::move (marks), marksShown);
}

void RigshotAudioProcessorEditor::openFullscreen (const juce::String& pictureId, bool marksShown)
{
    const auto held = audioProcessor.getPictureStore().find (pictureId);

    if (! held)
        return;

    // The marks as they are now, in the upright picture's coordinates, as the decoded copy stands.
    auto marks = audioProcessor.getPictureMarks (pictureId);

    // Decoded off the message thread (a phone photo takes a tenth of a second); only the latest
    // request is shown, so a quick second click is not overtaken by the first.
    const auto request = ++viewerRequest;
    viewerDecoder.addJob ([picture = *held, marks = std::move (marks), marksShown, request, editor = juce::WeakReference<RigshotAudioProcessorEditor> (this)]
                          {
                              // Sides beyond a 4K screen's add little but memory: a 200-megapixel
                              // photo whole is 600 MB, and the view keeps a copy of its own. A JPEG
                              // is decoded scaled, as a display copy is; a common phone photo
                              // (4032 wide) still comes whole.
                              constexpr int viewerLongestSide = 4096;
                              juce::Image image;

                              // The full-resolution copy is a file's bytes, which may still carry its own turn;
                              // one held as its file is read here.
                              if (const auto full = LocalPictureStore::readFull (picture))
                                  image = makeDisplayCopy (full->getData(), full->getSize(), viewerLongestSide);

                              if (! image.isValid() && picture.display != nullptr)
                                  image = makeDisplayCopy (picture.display->getData(), picture.display->getSize(), viewerLongestSide);

                              if (! image.isValid())
                                  return;

                              juce::MessageManager::callAsync ([editor, request, image, marks, marksShown]
                                                               {
                                                                   if (auto* open = editor.get(); open != nullptr && open->viewerRequest == request)
                                                                       open->showFullScreenImage (image, marks, marksShown);
                                                               }); });
}

void RigshotAudioProcessorEditor::hideFullscreenWindow()
{
    // A picture still being decoded is not shown after the viewer was closed.
    ++viewerRequest;
    fullScreenWindow->hide();
}
