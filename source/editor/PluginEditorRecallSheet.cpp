// The editor's side of the recall sheet: where the file goes (the save dialog, asynchronous), then
// the instance's export takes over on its own thread.
#include "core/RecallSheetExport.h"
#include "core/SheetGathering.h"
#include "editor/PluginEditor.h"

void RigshotAudioProcessorEditor::exportRecallSheet (const juce::String& scopeName, const juce::String& paperName, const juce::String& formName, std::function<void (bool)> done)
{
    const auto scope = RecallSheetExport::scopeNamed (scopeName);
    const auto paper = RecallSheetExport::paperNamed (paperName);
    const auto form = RecallSheetExport::formNamed (formName);

    if (! scope || ! paper || ! form || sheetChooser != nullptr || audioProcessor.getRecallSheet().isRunning())
        return done (false);

    auto start = [this, scope = *scope, paper = *paper, form = *form, done] (const juce::File& file)
    {
        done (file != juce::File() && audioProcessor.getRecallSheet().start (scope, paper, form, file));
    };

    // The host tests cannot click through a save dialog: they name the file it would return,
    // which takes the form's extension.
    const auto chosenByTest = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_SHEET_TEST_FILE", {});

    if (chosenByTest.isNotEmpty())
        return start (juce::File (chosenByTest).withFileExtension (RecallSheetExport::extensionOf (*form)));

    const auto title = SheetGathering::nameOf (audioProcessor.getLiveInstance());
    const auto name = juce::File::createLegalFileName (title.isNotEmpty() ? title : juce::String ("Rigshot")) + " recall sheet" + RecallSheetExport::extensionOf (*form);
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    sheetChooser = std::make_unique<juce::FileChooser> ("Save the recall sheet", folder.getChildFile (name), form == RecallSheetExport::Form::pdf ? "*.pdf" : "*.html");
    sheetChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting,
                               [safeThis = juce::Component::SafePointer<RigshotAudioProcessorEditor> (this), start] (const juce::FileChooser& chooser)
                               {
                                   const auto file = chooser.getResult();

                                   if (safeThis == nullptr)
                                       return;

                                   // Released after this call: the chooser is the caller.
                                   juce::MessageManager::callAsync ([safeThis]
                                                                    {
                                                                        if (safeThis != nullptr)
                                                                            safeThis->sheetChooser.reset(); });
                                   start (file);
                               });
}
