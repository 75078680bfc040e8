// setStateInformation on bytes from a host project, which may be damaged or hand-made; whatever
// it keeps must then save and restore again, and saving what was restored gives the same bytes:
// a project saved, reopened and saved again does not drift.
#include "FuzzSupport.h"

#include "state/SavedStateFormat.h"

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

    // The format on its own: what it reads from a state with a tree (an instance always writes
    // one), written and read again, is what it read.
    if (const auto contents = SavedStateFormat::read (data, size); contents && contents->tree != nullptr)
    {
        const auto document = contents->document.value_or (std::string());
        const auto written = SavedStateFormat::write (contents->tree.get(), document, contents->pictures);
        const auto again = SavedStateFormat::read (written.getData(), written.getSize());

        if (! again || again->tree == nullptr || ! again->tree->isEquivalentTo (contents->tree.get(), false)
            || again->document.value_or (std::string()) != document || again->pictures.size() != contents->pictures.size())
            std::abort();

        for (std::size_t i = 0; i < contents->pictures.size(); ++i)
            if (again->pictures[i].id != contents->pictures[i].id || again->pictures[i].bytes != contents->pictures[i].bytes)
                std::abort();
    }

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
