// setStateInformation on bytes from a host project, which may be damaged or hand-made; whatever
// it keeps must then save and restore again, and saving what was restored gives the same bytes:
// a project saved, reopened and saved again does not drift.
#include "FuzzSupport.h"

#include <climits>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) INT_MAX)
        return -1;

    fuzzing::resetProcessor();
    auto& processor = fuzzing::processor();

    // An exact-size copy: a read past the end of the host's block is caught.
    const juce::MemoryBlock input (data, size);
    processor.setStateInformation (input.getData(), (int) input.getSize());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    processor.getStateInformation (savedAgain);

    if (savedAgain != saved)
        std::abort();

    fuzzing::dispatchPendingMessages();
    return 0;
}
