// libFuzzer target: arbitrary bytes as a saved state, then everything the host and the editor do
// with the state and the program list afterwards. A fresh processor per input keeps every input
// reproducible on its own.

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

std::uint32_t readLittleEndian32 (const void* bytes)
{
    const auto* b = static_cast<const std::uint8_t*> (bytes);
    return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16)
           | ((std::uint32_t) b[3] << 24);
}

// The written block is the framework's binary envelope: magic, length of the text, text, zero.
void checkEnvelope (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        fail ("written state shorter than its envelope");
    if (readLittleEndian32 (block.getData()) != 0x21324356u)
        fail ("written state without the magic number");
    if (readLittleEndian32 (static_cast<const char*> (block.getData()) + 4) != block.getSize() - 9)
        fail ("length word does not match the written text");
    if (static_cast<const char*> (block.getData())[block.getSize() - 1] != 0)
        fail ("written text is not zero-terminated");
}

// b has loaded what a wrote: it must have taken it whole, and hold what a holds.
void expectSameState (tolvanet::PluginProcessor& a, tolvanet::PluginProcessor& b)
{
    if (! b.wasLastStateTaken())
        fail ("a written state is refused when it is read back");

    for (auto* id : tolvanet::params::ids)
    {
        const float va = a.parameters.getRawParameterValue (id)->load();
        const float vb = b.parameters.getRawParameterValue (id)->load();
        if (std::memcmp (&va, &vb, sizeof (float)) != 0)
        {
            std::fprintf (stderr, "parameter %s: %.9g read back as %.9g\n", id, (double) va, (double) vb);
            fail ("a written state reads back to other parameter values");
        }
    }

    if (! a.presets.isEquivalentTo (b.presets))
    {
        std::fprintf (stderr, "user presets:\n%s\nread back as:\n%s\n", a.presets.toXmlString().toRawUTF8(),
                      b.presets.toXmlString().toRawUTF8());
        fail ("a written state reads back to other user presets");
    }

    if (a.getCurrentProgram() != b.getCurrentProgram())
        fail ("a written state reads back to another current program");
}

// The program list is walked a little past both ends; a state may carry thousands of presets,
// and the first few exercise every path.
constexpr int maxProgramsVisited = tolvanet::numFactoryPresets + 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    tolvanet::PluginProcessor processor;
    processor.setStateInformation (data, (int) size);
    const bool taken = processor.wasLastStateTaken();

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    checkEnvelope (written);

    // What the processor writes reads back to the same state, taken whole: the same parameter
    // values, user presets and program, whether or not the input was taken. (Not always to the
    // same bytes: the framework leaves a stored value text alone when the limited value equals
    // the parameter's current one, so a text such as "17" for a parameter already at its top is
    // written back as it came.)
    {
        tolvanet::PluginProcessor reloaded;
        reloaded.setStateInformation (written.getData(), (int) written.getSize());
        expectSameState (processor, reloaded);
    }

    const int numPrograms = processor.getNumPrograms();
    if (numPrograms < tolvanet::numFactoryPresets)
        fail ("fewer programs than factory programs");

    if (! taken && numPrograms != tolvanet::numFactoryPresets)
        fail ("a refused state left user presets");

    const int lastVisited = juce::jmin (numPrograms, maxProgramsVisited) + 1;

    for (int index = -2; index <= lastVisited; ++index)
        (void) processor.getProgramName (index);

    for (int index = -2; index <= lastVisited; ++index)
    {
        const int before = processor.getCurrentProgram();
        processor.setCurrentProgram (index);
        const int expected = index < numPrograms ? index : before;
        if (processor.getCurrentProgram() != expected)
            fail ("setCurrentProgram left the wrong current program");
        if (processor.getNumPrograms() != numPrograms)
            fail ("selecting a program changed the program list");
    }

    if (numPrograms > tolvanet::numFactoryPresets)
    {
        // A control character cannot be written as XML 1.0: it is dropped from the new name, and
        // the state written afterwards must still read back.
        const auto name = juce::String::repeatedString ("n", 300);
        processor.changeProgramName (tolvanet::numFactoryPresets, juce::String::charToString (0x01) + name
                                                                      + juce::String::charToString (0x1f));
        if (processor.getProgramName (tolvanet::numFactoryPresets) != name)
            fail ("a user preset could not be renamed");
    }

    processor.getStateInformation (written);
    checkEnvelope (written);
    tolvanet::PluginProcessor reloaded;
    reloaded.setStateInformation (written.getData(), (int) written.getSize());
    expectSameState (processor, reloaded);
    return 0;
}
