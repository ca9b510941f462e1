#include "processor/PluginProcessor.h"
#include "support/StateEnvelope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

namespace
{

// The parameter state runs a timer, which wants the framework's message machinery.
void ensureFramework()
{
    static juce::ScopedJuceInitialiser_GUI framework;
}

std::unique_ptr<tolvanet::PluginProcessor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    return std::unique_ptr<tolvanet::PluginProcessor> (
        dynamic_cast<tolvanet::PluginProcessor*> (created.release()));
}

// What the standalone host hands back at every start: a state the processor wrote, with user
// presets of the usual form (every parameter listed) and one of them selected.
juce::MemoryBlock writtenState (int numUserPresets)
{
    auto source = makeProcessor();
    juce::MemoryOutputStream presets;
    presets << "<FullState currentProgram=\"0\"><Presets>";

    for (int i = 0; i < numUserPresets; ++i)
    {
        presets << "<Params name=\"Preset " << i << "\">";

        for (const char* id : tolvanet::params::ids)
            presets << "<PARAM id=\"" << id << "\" value=\"" << (i % 2) << "\"/>";

        presets << "</Params>";
    }

    const auto loaded = tolvanet::testing::stateEnvelope (presets.toString() + "</Presets></FullState>");
    source->setStateInformation (loaded.getData(), static_cast<int> (loaded.getSize()));
    source->setCurrentProgram (tolvanet::numFactoryPresets);

    juce::MemoryBlock block;
    source->getStateInformation (block);
    return block;
}

void loadRepeatedly (benchmark::State& state, const juce::MemoryBlock& block)
{
    auto processor = makeProcessor();

    for (auto _ : state)
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    state.SetBytesProcessed (static_cast<int64_t> (state.iterations())
                             * static_cast<int64_t> (block.getSize()));
}

void BM_LoadWrittenState (benchmark::State& state)
{
    ensureFramework();
    loadRepeatedly (state, writtenState (static_cast<int> (state.range (0))));
}
BENCHMARK (BM_LoadWrittenState)->Arg (3)->Arg (1000)->Unit (benchmark::kMicrosecond);

// Hand-made texts, each of which the reader refuses whole or takes without harm.
enum class Hostile
{
    manyAttributes,
    manyAttributesRepeated,
    deepNesting,
    entityExpansion,
    entityReferences,
    characterReferences,
    nestingOverManyElements,
    distinctAttributeNames,
    distinctElementNames,
    emptyElements,
};

// n: the number of attributes, of nesting levels, of entity levels (ten references each), of
// references in one value, of distinct names or of empty elements.
juce::String hostileText (Hostile kind, int n)
{
    using tolvanet::testing::numberedAttributes;
    const juce::String open = "<FullState currentProgram=\"1\"><Params><PARAM id=\"thr\" value=\"-7\"";
    const juce::String close = "/></Params></FullState>";
    const juce::String root = "<FullState currentProgram=\"1\">";
    auto repeated = [] (const juce::String& piece, int count)
    { return juce::String::repeatedString (piece, count); };
    auto numbered = [] (const char* before, int count, const char* after)
    {
        juce::MemoryOutputStream s;
        for (int i = 0; i < count; ++i)
            s << before << i << after;
        return s.toString();
    };

    switch (kind)
    {
    case Hostile::manyAttributes:
        return open + numberedAttributes (n) + close;
    case Hostile::manyAttributesRepeated:
        return open + numberedAttributes (n / 2) + numberedAttributes (n / 2) + close;
    case Hostile::deepNesting:
        return "<FullState>" + juce::String::repeatedString ("<a>", n)
               + juce::String::repeatedString ("</a>", n) + "</FullState>";
    case Hostile::entityExpansion:
    {
        juce::String dtd = "<!DOCTYPE FullState [<!ENTITY e0 \"lol\">";

        for (int i = 1; i < n; ++i)
            dtd += "<!ENTITY e" + juce::String (i) + " \""
                   + juce::String::repeatedString ("&e" + juce::String (i - 1) + ";", 10) + "\">";

        return dtd + "]><FullState currentProgram=\"&e" + juce::String (n - 1) + ";\"/>";
    }
    case Hostile::entityReferences:
        return root + "<Presets><Params name=\"" + repeated ("&amp;", n) + "\"/></Presets></FullState>";
    case Hostile::characterReferences:
        return root + "<Presets><Params name=\"" + repeated ("&#65;", n) + "\"/></Presets></FullState>";
    case Hostile::nestingOverManyElements:
        // n levels, forty times as many empty elements at the bottom.
        return root + repeated ("<a>", n) + repeated ("<b/>", 40 * n) + repeated ("</a>", n) + "</FullState>";
    case Hostile::distinctAttributeNames:
        return root + "<Params" + numbered (" a", n, "=\"\"") + "/></FullState>";
    case Hostile::distinctElementNames:
        return root + numbered ("<e", n, "/>") + "</FullState>";
    case Hostile::emptyElements:
        return root + repeated ("<e/>", n) + "</FullState>";
    }

    return {};
}

void BM_LoadHostileState (benchmark::State& state)
{
    ensureFramework();
    const auto kind = static_cast<Hostile> (state.range (0));
    const auto n = static_cast<int> (state.range (1));
    loadRepeatedly (state, tolvanet::testing::stateEnvelope (hostileText (kind, n)));
}
BENCHMARK (BM_LoadHostileState)
    ->ArgNames ({ "kind", "n" })
    ->Args ({ static_cast<int> (Hostile::manyAttributes), 3000 })
    ->Args ({ static_cast<int> (Hostile::manyAttributes), 20000 })
    ->Args ({ static_cast<int> (Hostile::manyAttributesRepeated), 6000 })
    ->Args ({ static_cast<int> (Hostile::manyAttributesRepeated), 20000 })
    ->Args ({ static_cast<int> (Hostile::deepNesting), 100000 })
    ->Args ({ static_cast<int> (Hostile::entityExpansion), 10 })
    ->Unit (benchmark::kMillisecond);

// The peak of this process's resident memory starts again from what it holds now.
void resetPeakResidentMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// A field of this process's memory status in kB (VmRSS, VmHWM), or 0 where there is none.
double residentKb (const char* field)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith (field))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

    return 0.0;
}

// One load of each hostile text at the size that made it costly, cold: the names the text
// brings are new to the framework's pool of names (run each case in a fresh process, one filter
// at a time, so nothing of an earlier case is warm either). The peak of the resident memory
// beyond what the process held with the text built is its counter.
void BM_LoadHostileStateCold (benchmark::State& state)
{
    ensureFramework();
    const auto kind = static_cast<Hostile> (state.range (0));
    auto processor = makeProcessor();
    const auto block =
        tolvanet::testing::stateEnvelope (hostileText (kind, static_cast<int> (state.range (1))));
    juce::StringPool::getGlobalPool().garbageCollect();
    resetPeakResidentMemory();
    const auto before = residentKb ("VmRSS");

    for (auto _ : state)
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    state.counters["text_mb"] = static_cast<double> (block.getSize()) / (1 << 20);
    state.counters["peak_mb_beyond_text"] = (residentKb ("VmHWM") - before) / 1024.0;
}
BENCHMARK (BM_LoadHostileStateCold)
    ->ArgNames ({ "kind", "n" })
    ->Args ({ static_cast<int> (Hostile::entityReferences), 600000 })
    ->Args ({ static_cast<int> (Hostile::characterReferences), 600000 })
    ->Args ({ static_cast<int> (Hostile::nestingOverManyElements), 1000 })
    ->Args ({ static_cast<int> (Hostile::distinctAttributeNames), 200000 })
    ->Args ({ static_cast<int> (Hostile::distinctElementNames), 150000 })
    ->Args ({ static_cast<int> (Hostile::emptyElements), 2000000 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

} // namespace

namespace
{
// Writing back a state loaded with thousands of attributes on one element: the framework's
// writer looks each attribute up among those already written.
void BM_WriteStateWithManyAttributes (benchmark::State& state)
{
    ensureFramework();
    auto processor = makeProcessor();
    const auto loaded = tolvanet::testing::stateEnvelope (
        hostileText (Hostile::manyAttributes, static_cast<int> (state.range (0))));
    processor->setStateInformation (loaded.getData(), static_cast<int> (loaded.getSize()));
    juce::MemoryBlock block;

    for (auto _ : state)
        processor->getStateInformation (block);
}
BENCHMARK (BM_WriteStateWithManyAttributes)->Arg (3000)->Arg (20000)->Unit (benchmark::kMillisecond);
} // namespace
