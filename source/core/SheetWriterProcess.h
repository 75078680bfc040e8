#pragma once

#include "sheet/SheetRequest.h"
#include "sheet/SheetWriteResult.h"

#include <juce_core/juce_core.h>

#include <atomic>

/*  Writes a recall sheet through the writer program in the plug-in's bundle. cairo and Pango
    bring GLib with them, and a DAW shipped with a GLib of its own on its library path cannot load
    a plug-in linked to the system's; so they live in that program, which starts with the DAW's
    library path taken out of its environment, as the web view's helper does.

    Blocks the calling thread (a worker) until the program ends. The cancel flag is looked at while
    the request is sent and while the program writes; once set, the program is told to stop
    (SIGTERM: it leaves no file) and, if it has not ended a few seconds later, killed.
*/
class SheetWriterProcess
{
public:
    // Where the program is: beside the binary this code is in (the plug-in's shared library in
    // its bundle, or a test program).
    static juce::File program();

    static rigshot::SheetWriteResult write (const juce::File& program,
                                            const rigshot::SheetContent& content,
                                            rigshot::SheetLayout::Paper paper,
                                            rigshot::SheetRequest::Form form,
                                            const juce::File& target,
                                            std::atomic<bool>& cancel);
};
