/*
 * Runs one recall sheet export at a time, on a Worker thread of its own. start claims the running
 * flag; run then gathers the tracks through SheetGathering, prepares their pictures while
 * reporting progress, and hands the result to SheetWriterProcess. The cancelled flag is shared by
 * both stages. Every path through run writes a final progress document and then clears running.
 * setProgress, getProgress, getLastWritten and run's written case all use the same lock.
 */
#include "core/RecallSheetExport.h"

#include "core/SheetGathering.h"
#include "core/SheetWriterProcess.h"

namespace
{
    class Worker final : public juce::Thread
    {
    public:
        explicit Worker (std::function<void()> workToDo)
            : juce::Thread ("Rigshot sheet")
            , work (std::move (workToDo))
        {
        }

        void run() override { work(); }

    private:
        std::function<void()> work;
    };

    // For example {"state": "running", "done": 3, "total": 10}, the shape every progress document
    // starts from.
    nlohmann::json stateDocument (const char* state, std::size_t done, std::size_t total)
    {
        return { { "state", state }, { "done", done }, { "total", total } };
    }
} // namespace

RecallSheetExport::RecallSheetExport (std::shared_ptr<LiveInstance> liveInstance, std::function<void()> onChange)
    : instance (std::move (liveInstance))
    , changed (std::move (onChange))
{
}

RecallSheetExport::~RecallSheetExport()
{
    // Set before stopThread so that run's gathering or writing sees it and returns; stopThread
    // (-1) then waits with no time limit.
    cancelled = true;

    if (thread != nullptr)
        thread->stopThread (-1);
}

bool RecallSheetExport::start (Scope scope, rigshot::SheetLayout::Paper paper, Form form, const juce::File& target)
{
    // The exchange claims the flag in one step, so a second start while an export runs returns
    // false without touching the thread.
    if (running.exchange (true))
        return false;

    // The last export's thread has ended, or is ending after its last word.
    if (thread != nullptr)
        thread->stopThread (-1);

    // Cleared only after the flag is claimed, so a cancel aimed at the previous export cannot stop
    // this one.
    cancelled = false;
    // Reset before the thread starts, so the page does not go on showing the last export's final
    // state.
    setProgress (stateDocument ("running", 0, 0));
    thread = std::make_unique<Worker> ([this, scope, paper, form, target]
                                       { run (scope, paper, form, target); });

    // When the thread cannot start, running is released so that a later start may try again.
    if (! thread->startThread())
    {
        setProgress ({ { "state", "failed" }, { "done", 0 }, { "total", 0 }, { "error", "The export could not start" } });
        running = false;
        return false;
    }

    return true;
}

void RecallSheetExport::cancel()
{
    // Has no effect between exports.
    if (running.load())
        cancelled = true;
}

void RecallSheetExport::run (Scope scope, rigshot::SheetLayout::Paper paper, Form form, juce::File target)
{
    std::vector<SheetGathering::Track> tracks;

    // With the track scope, an instance whose processor is gone yields no tracks, and the sheet is
    // written with none.
    if (scope == Scope::session)
        tracks = SheetGathering::readSession();
    else if (auto own = SheetGathering::read (*instance))
        tracks.push_back (std::move (*own));

    // Counted up front so that the cancelled and failed documents can still report the total.
    const auto total = SheetGathering::countPictures (tracks);
    // Preparing the pictures is most of the work; writing them takes a moment after.
    const auto content = SheetGathering::prepare (tracks, cancelled, [this] (std::size_t done, std::size_t all)
                                                  { setProgress (stateDocument ("running", done, all)); });
    // Releases the gathered picture copies before the writer runs.
    tracks.clear();

    // The writers look at the flag before each picture only: a sheet without any would be
    // written whole however early it was cancelled.
    if (! content || cancelled.load())
    {
        setProgress (stateDocument ("cancelled", 0, total));
        running = false;
        return;
    }

    const auto result = SheetWriterProcess::write (SheetWriterProcess::program(), *content, paper, form, target, cancelled);

    switch (result.outcome)
    {
        case rigshot::SheetWriteResult::Outcome::written:
        {
            {
                const std::scoped_lock held (lock);
                // Set only when the sheet is written whole, so a failed or cancelled export keeps
                // the earlier file.
                lastWritten = target;
            }

            auto document = stateDocument ("done", total, total);
            document["file"] = target.getFileName().toStdString();
            setProgress (std::move (document));
            break;
        }

        case rigshot::SheetWriteResult::Outcome::cancelled:
            setProgress (stateDocument ("cancelled", 0, total));
            break;

        case rigshot::SheetWriteResult::Outcome::failed:
        {
            auto document = stateDocument ("failed", 0, total);
            document["error"] = result.error;
            setProgress (std::move (document));
            break;
        }
    }

    // Cleared after the final progress document, so anyone who sees running as false can already
    // read that document.
    running = false;
}

void RecallSheetExport::setProgress (nlohmann::json document)
{
    {
        const std::scoped_lock held (lock);
        progress = std::move (document);
    }

    // Called outside the lock, so a callback that calls getProgress does not block on it.
    if (changed)
        changed();
}

nlohmann::json RecallSheetExport::getProgress() const
{
    nlohmann::json document;

    {
        const std::scoped_lock held (lock);
        // Before any export there is no progress yet, and an empty object is returned instead.
        document = progress.is_object() ? progress : nlohmann::json::object();
    }

    // The live instances are counted on every read rather than stored.
    document["instances"] = LiveInstances::get().instances().size();
    return document;
}

std::optional<juce::File> RecallSheetExport::getLastWritten() const
{
    const std::scoped_lock held (lock);
    return lastWritten;
}

std::optional<RecallSheetExport::Scope> RecallSheetExport::scopeNamed (const juce::String& name)
{
    if (name == "track")
        return Scope::track;

    if (name == "session")
        return Scope::session;

    return std::nullopt;
}

std::optional<rigshot::SheetLayout::Paper> RecallSheetExport::paperNamed (const juce::String& name)
{
    if (name == "a4")
        return rigshot::SheetLayout::Paper::a4;

    if (name == "letter")
        return rigshot::SheetLayout::Paper::letter;

    return std::nullopt;
}

std::optional<RecallSheetExport::Form> RecallSheetExport::formNamed (const juce::String& name)
{
    if (name == "pdf")
        return Form::pdf;

    if (name == "html")
        return Form::html;

    return std::nullopt;
}

const char* RecallSheetExport::extensionOf (Form form)
{
    return form == Form::pdf ? ".pdf" : ".html";
}
