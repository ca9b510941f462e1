#include "processor/PluginProcessor.h"
#include "support/StateEnvelope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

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

// What the standalone host hands back at every start: a state the processor wrote, with a few
// user presets and one of them selected.
juce::MemoryBlock writtenState (int numUserPresets)
{
    auto source = makeProcessor();
    juce::MemoryOutputStream presets;
    presets << "<FullState currentProgram=\"0\"><Presets>";

    for (int i = 0; i < numUserPresets; ++i)
        presets << "<Params name=\"Preset " << i << "\"><PARAM id=\"thr\" value=\"" << -i % 36
                << "\"/><PARAM id=\"amt\" value=\"80\"/><PARAM id=\"mode\" value=\"1\"/></Params>";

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
BENCHMARK (BM_LoadWrittenState)->Arg (3)->Arg (5000)->Unit (benchmark::kMicrosecond);

// Hand-made texts, each of which the reader refuses whole or takes without harm.
enum class Hostile
{
    manyAttributes,
    manyAttributesRepeated,
    deepNesting,
    entityExpansion,
};

// n: the number of attributes, of nesting levels, or of entity levels (ten references each).
juce::String hostileText (Hostile kind, int n)
{
    using tolvanet::testing::numberedAttributes;
    const juce::String open = "<FullState currentProgram=\"1\"><Params><PARAM id=\"thr\" value=\"-7\"";
    const juce::String close = "/></Params></FullState>";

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
