// A data race on purpose: a check of scripts/test-sanitize itself, built only in the
// ThreadSanitizer folder and never run as a test. It ends as the unit test program ends, so the
// step that must call this program a failure also shows that the unit program's end lets
// ThreadSanitizer's verdict through.
#include "support/EndTestProgram.h"

#include <thread>

int main()
{
    int unguarded = 0;
    std::thread writer ([&unguarded]
                        { ++unguarded; });
    ++unguarded;
    writer.join();
    testing_support::endTestProgram (unguarded == 2 ? 0 : 1);
}
