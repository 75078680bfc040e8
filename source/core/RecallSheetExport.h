#pragma once

#include "sheet/SheetRequest.h"
#include "state/LiveInstances.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

/*  An instance's recall sheet export: one at a time, on a thread of its own (reading the tracks,
    preparing the pictures and writing the file take seconds for a large session, and must wait
    neither for the host's message thread nor for the instance's other work), cancelled through a
    flag the writers read before each picture.

    Its progress is a document as the page reads it ("recallSheetProgress"): changed is called
    from the export's thread after each step and may be called often; the owner coalesces.

    One lock, a leaf: it guards the progress document and the last written file.
*/
class RecallSheetExport
{
public:
    enum class Scope
    {
        track,
        session
    };

    using Form = rigshot::SheetRequest::Form;

    RecallSheetExport (std::shared_ptr<LiveInstance> instance, std::function<void()> changed);
    // Cancels an export under way and waits for its thread.
    ~RecallSheetExport();

    // Starts writing the sheet to target; false when one is already under way.
    bool start (Scope scope, rigshot::SheetLayout::Paper paper, Form form, const juce::File& target);
    void cancel();
    bool isRunning() const noexcept { return running.load(); }

    // The progress document: the last export's state, and the number of live instances the
    // session's sheet would cover.
    nlohmann::json getProgress() const;
    // The last sheet written whole, if any.
    std::optional<juce::File> getLastWritten() const;

    static std::optional<Scope> scopeNamed (const juce::String& name);
    static std::optional<rigshot::SheetLayout::Paper> paperNamed (const juce::String& name);
    static std::optional<Form> formNamed (const juce::String& name);
    static const char* extensionOf (Form form);

private:
    void run (Scope scope, rigshot::SheetLayout::Paper paper, Form form, juce::File target);
    void setProgress (nlohmann::json progress);

    const std::shared_ptr<LiveInstance> instance;
    const std::function<void()> changed;

    std::atomic<bool> running{ false }, cancelled{ false };
    mutable std::mutex lock;
    nlohmann::json progress;
    std::optional<juce::File> lastWritten;

    std::unique_ptr<juce::Thread> thread;

    JUCE_DECLARE_NON_COPYABLE (RecallSheetExport)
};
