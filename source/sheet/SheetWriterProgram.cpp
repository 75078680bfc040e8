// The recall sheet's writer, a program of its own beside the plug-in in its bundle: cairo, Pango
// and the GLib under them are loaded here, never into the DAW, whose own GLib may differ.
//
//   rigshot-sheet-writer <sheet's path>
//
// Reads a SheetRequest on its standard input and writes the sheet. Exits 0 when the sheet is
// written, 2 when told to stop (SIGTERM, also sent when the plug-in's thread that started it ends),
// 1 when writing failed, after a line "failed <why, for the user>" on its standard output.
// A stopped or failed sheet leaves no file.

#include "sheet/HtmlSheetWriter.h"
#include "sheet/PdfSheetWriter.h"
#include "sheet/SheetRequest.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace
{
    std::atomic<bool> stopped{ false };
    static_assert (std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

    void stop (int) { stopped.store (true); }

    bool readAll (void* data, std::size_t size)
    {
        auto* at = static_cast<char*> (data);

        while (size > 0)
        {
            const auto got = ::read (STDIN_FILENO, at, size);

            if (got > 0)
            {
                at += got;
                size -= static_cast<std::size_t> (got);
            }
            else if (got == 0 || errno != EINTR || stopped.load())
                return false;
        }

        return true;
    }

    void say (const std::string& line)
    {
        auto text = line;
        // One line, whatever a file name in the message holds.
        for (auto& character : text)
            if (character == '\n' || character == '\r')
                character = ' ';
        text += "\n";
        // The plug-in reads until the end; a reader that went away is no reason to fail the sheet.
        [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, text.data(), text.size());
    }
} // namespace

int main (int argumentCount, char** arguments)
{
    if (argumentCount != 2)
    {
        std::fputs ("usage: rigshot-sheet-writer <sheet's path>\n", stderr);
        return 64;
    }

    // No SA_RESTART: a read waiting for the request returns, and the program stops at once.
    struct sigaction action = {};
    action.sa_handler = stop;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    std::signal (SIGPIPE, SIG_IGN);
    // The plug-in's export thread waits for this program; when that thread is gone (the host
    // crashed or was killed), nobody wants the sheet any more.
    prctl (PR_SET_PDEATHSIG, SIGTERM);

    const auto request = rigshot::SheetRequest::read (readAll);

    if (stopped.load())
        return 2;

    if (! request)
    {
        say ("failed The sheet could not be prepared");
        return 1;
    }

    const std::filesystem::path path (arguments[1]);
    const rigshot::SheetProgress ignoreSteps = [] (std::size_t, std::size_t) {};
    const auto result = request->form == rigshot::SheetRequest::Form::pdf
                            ? rigshot::PdfSheetWriter::write (request->content, request->paper, path, stopped, ignoreSteps)
                            : rigshot::HtmlSheetWriter::write (request->content, request->paper, path, stopped, ignoreSteps);

    switch (result.outcome)
    {
        case rigshot::SheetWriteResult::Outcome::written:
            return 0;
        case rigshot::SheetWriteResult::Outcome::cancelled:
            return 2;
        case rigshot::SheetWriteResult::Outcome::failed:
            break;
    }

    say ("failed " + result.error);
    return 1;
}
