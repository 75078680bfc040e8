#include "support/EndTestProgram.h"
#include "support/TestEnvironment.h"

#include <X11/Xlib.h>

int main (int argc, char** argv)
{
    // Under a display, windows are shown as a JUCE application would show them; like the
    // framework does for applications, X errors are reported to the caller instead of
    // ending the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
    testing_support::endTestProgram (testing_support::runTestsWithMessageLoop (argc, argv));
}
