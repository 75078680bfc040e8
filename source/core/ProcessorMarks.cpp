/*
 * Sets and reads a picture's marks, parsed by MarksDocument, and routes them by the current mode.
 * In local mode they go to the picture store next to the records. In cloud mode they go to the
 * cloudMarks book, keyed by the id as a std::string, and only for pictures the store holds.
 */
#include "core/PluginProcessor.h"

#include "local/LocalPictureStore.h"
#include "marks/MarksBook.h"
#include "marks/MarksDocument.h"

bool RigshotAudioProcessor::setPictureMarks (const juce::String& id, const juce::String& marksText)
{
    // A text longer than any list can be is refused before it is copied.
    if (id.isEmpty() || (std::size_t) marksText.getNumBytesAsUTF8() > rigshot::MarksDocument::maxTextBytes)
        return false;

    auto marks = rigshot::MarksDocument::read (marksText.toStdString());

    if (! marks)
        return false;

    // An empty list is stored as nullptr, which is what clearing a picture's marks stores.
    const auto shared = marks->empty() ? nullptr : std::make_shared<const rigshot::Marks> (std::move (*marks));
    bool stored = false;

    if (getCurrentMode() == Mode::local)
    {
        // The store decides here whether the id is one it holds; a false result leaves the host
        // untold.
        stored = pictureStore->setMarks (id, shared);
    }
    else if (pictureStore->find (id).has_value())
    {
        cloudMarks->set (id.toStdString(), shared);
        stored = true;
    }

    if (stored)
        informHostOfStateChange();

    return stored;
}

nlohmann::json RigshotAudioProcessor::getMarksDocument() const
{
    if (getCurrentMode() == Mode::local)
    {
        std::map<std::string, rigshot::SharedMarks> marks;

        // Keys are turned into std::string so that both modes hand toJson the same kind of map.
        for (auto& [id, list] : pictureStore->getMarks())
            marks[id.toStdString()] = std::move (list);

        return rigshot::MarksDocument::toJson (marks);
    }

    return rigshot::MarksDocument::toJson (cloudMarks->all());
}

rigshot::SharedMarks RigshotAudioProcessor::getPictureMarks (const juce::String& id) const
{
    if (getCurrentMode() == Mode::local)
    {
        // The whole map is copied before the lookup.
        const auto marks = pictureStore->getMarks();
        const auto found = marks.find (id);
        return found != marks.end() ? found->second : nullptr;
    }

    return cloudMarks->find (id.toStdString());
}
