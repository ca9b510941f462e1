/*
 * Checks the processor's host parameters against a hand-written table of id, name, kind, range,
 * step and default, in host order. The other tests read values back through readFrameParams, where
 * percent parameters arrive scaled by 0.01 and the FFT size is whatever the caller passes. They
 * also check that values snap to the step grid, and that NaN reaching a float parameter by any
 * route (host setValue, the state tree, typed text, conversions) leaves it where it was, while
 * infinities clamp to the range ends. Each test builds its own processor with makeProcessor, so no
 * state carries from one test to the next.
 */
#include "ProcessorTestSupport.h"

#include <limits>

using namespace tolvanet;
using namespace tolvanet::testing;

namespace
{
// Which JUCE parameter class a row must be; the switch in the first test dynamic_casts to exactly
// this class.
enum class Kind
{
    choice,
    floating,
    boolean
};

// One expected parameter: minValue, maxValue and step are compared with the NormalisableRange's
// start, end and interval, defaultValue is in plain units, and choices is filled only for choice
// rows.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minValue, maxValue, step, defaultValue;
    juce::StringArray choices;
};

// Rows are in host order, so row i must match both getParameterIndex and params::ids[i]. For a
// choice the range is 0 to N − 1 with step 1 and the default is an index: fft's default 1 selects
// "4096". The function-local static is built on the first call and handed out by reference.
const std::vector<ParameterRow>& parameterTable()
{
    static const std::vector<ParameterRow> rows {
        { "fft", "FFT Size", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, { "2048", "4096", "8192" } },
        { "thr", "Threshold", Kind::floating, -36.0f, 0.0f, 0.1f, -18.0f, {} },
        { "amt", "Amount", Kind::floating, 0.0f, 100.0f, 1.0f, 60.0f, {} },
        { "maxred", "Max Reduction", Kind::floating, 3.0f, 30.0f, 0.5f, 12.0f, {} },
        { "focus", "Focus", Kind::floating, 0.0f, 100.0f, 1.0f, 50.0f, {} },
        { "atk", "Attack", Kind::floating, 1.0f, 200.0f, 0.1f, 8.0f, {} },
        { "rel", "Release", Kind::floating, 10.0f, 2000.0f, 1.0f, 350.0f, {} },
        { "harsh", "De-Harsh", Kind::floating, 0.0f, 100.0f, 1.0f, 40.0f, {} },
        { "odd", "Odd Bias", Kind::floating, 0.0f, 100.0f, 1.0f, 60.0f, {} },
        { "bt", "Bright Trim", Kind::floating, 0.0f, 12.0f, 0.1f, 0.0f, {} },
        { "mode", "Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, { "L/R", "Mid/Side" } },
        { "iso", "Solo Removed", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, {} },
        { "mix", "Dry/Wet", Kind::floating, 0.0f, 100.0f, 1.0f, 100.0f, {} },
        { "gain", "Output", Kind::floating, -24.0f, 24.0f, 0.1f, 0.0f, {} },
        { "byp", "Bypass", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    };
    return rows;
}
} // namespace

TEST (Parameters, HostSeesTheFifteenParametersInTableOrderWithTheirRangesAndDefaults)
{
    auto p = makeProcessor();
    ASSERT_NE (p, nullptr);

    const auto& hostParams = p->getParameters();
    const auto& table = parameterTable();
    // The count is checked first so that indexing hostParams by the table's positions stays within
    // the list.
    ASSERT_EQ (hostParams.size(), static_cast<int> (table.size()));

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);

        // ASSERT rather than EXPECT: every check below dereferences ranged.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (hostParams[static_cast<int> (i)]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterIndex(), static_cast<int> (i));
        EXPECT_EQ (ranged->paramID, juce::String (row.id));
        // The table the rest of the code addresses the parameters by, in the same order.
        EXPECT_EQ (ranged->paramID, juce::String (params::ids[i]));
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minValue);
        EXPECT_FLOAT_EQ (range.end, row.maxValue);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // A skew of 1 makes the normalised-to-plain mapping linear, so the default conversion
        // below is plain interpolation between start and end.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        // The unsnapped default the framework derives from the normalised one: within rounding.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue, 1e-4f);
        // A freshly made processor must also hold the default as its current value, not only
        // declare it.
        EXPECT_NEAR (paramValue (*p, row.id), row.defaultValue, 1e-4f);

        switch (row.kind)
        {
        case Kind::choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (choice, nullptr);
            EXPECT_EQ (choice->choices, row.choices);
            break;
        }
        case Kind::floating:
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
            break;
        case Kind::boolean:
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
            break;
        }
    }

    // "byp" is listed like any other parameter and is not announced as the host's bypass.
    EXPECT_EQ (p->getBypassParameter(), nullptr);
}

TEST (Parameters, FftChoiceIndexesTheSizeTable)
{
    // The fft choice's index 0, 1 or 2 selects from this table, so the choice labels must be these
    // same numbers as text.
    EXPECT_EQ (params::fftSizes, (std::array<int, 3> { 2048, 4096, 8192 }));

    auto p = makeProcessor();
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p->parameters.getParameter ("fft"));
    ASSERT_NE (choice, nullptr);

    for (int index = 0; index < 3; ++index)
        EXPECT_EQ (choice->choices[index], juce::String (params::fftSizes[static_cast<size_t> (index)]));
}

TEST (Parameters, ReadFrameParamsCarriesDefaultsAndRangeEnds)
{
    // FrameParams {} serves as the expected value for untouched parameters, so its default member
    // values must agree with the table's defaults, scaled where needed, e.g. amt 60 % gives amount
    // 0.6.
    struct Case
    {
        const char* label;
        std::vector<std::pair<const char*, float>> settings;
        FrameParams expected;
    };

    // The positional order follows FrameParams' fields: size, threshold, amount, max reduction,
    // focus, attack, release, harsh, odd bias, bright trim. Amount, focus, harsh and odd bias come
    // out as fractions: 100 % reads as 1.
    const std::vector<Case> cases {
        { "defaults", {}, FrameParams {} },
        { "minimum",
          { { "thr", -36.0f },
            { "amt", 0.0f },
            { "maxred", 3.0f },
            { "focus", 0.0f },
            { "atk", 1.0f },
            { "rel", 10.0f },
            { "harsh", 0.0f },
            { "odd", 0.0f },
            { "bt", 0.0f } },
          FrameParams { 4096, -36.0f, 0.0f, 3.0f, 0.0f, 1.0f, 10.0f, 0.0f, 0.0f, 0.0f } },
        { "maximum",
          { { "thr", 0.0f },
            { "amt", 100.0f },
            { "maxred", 30.0f },
            { "focus", 100.0f },
            { "atk", 200.0f },
            { "rel", 2000.0f },
            { "harsh", 100.0f },
            { "odd", 100.0f },
            { "bt", 12.0f } },
          FrameParams { 4096, 0.0f, 1.0f, 30.0f, 1.0f, 200.0f, 2000.0f, 1.0f, 1.0f, 12.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = makeProcessor();

        for (const auto& [id, value] : c.settings)
            setParam (*p, id, value);

        const auto fp = p->readFrameParams (4096);
        // 1e-4: the framework's unsnapped defaults and the single-precision × 0.01.
        EXPECT_EQ (fp.fftSize, 4096);
        EXPECT_NEAR (fp.thresholdDb, c.expected.thresholdDb, 1e-4f);
        EXPECT_NEAR (fp.amount, c.expected.amount, 1e-6f);
        EXPECT_NEAR (fp.maxReductionDb, c.expected.maxReductionDb, 1e-4f);
        EXPECT_NEAR (fp.focus, c.expected.focus, 1e-6f);
        EXPECT_NEAR (fp.attackMs, c.expected.attackMs, 1e-4f);
        EXPECT_NEAR (fp.releaseMs, c.expected.releaseMs, 1e-3f);
        EXPECT_NEAR (fp.harsh, c.expected.harsh, 1e-6f);
        EXPECT_NEAR (fp.oddBias, c.expected.oddBias, 1e-6f);
        EXPECT_NEAR (fp.brightTrimDb, c.expected.brightTrimDb, 1e-4f);
    }

    // The size is the caller's, whatever "fft" holds.
    auto p = makeProcessor();
    EXPECT_EQ (p->readFrameParams (8192).fftSize, 8192);
}

TEST (Parameters, ValuesBetweenStepsSnapToTheNearestStep)
{
    auto p = makeProcessor();

    // -7.93 on a 0.1 grid snaps to -7.9; below, 7.8 on a 0.5 grid lies 0.3 from 7.5 and 0.2 from
    // 8.0, so it goes to 8.0; 33.4 on a 1 grid becomes 33 before the × 0.01.
    setParam (*p, "thr", -7.93f);
    EXPECT_NEAR (p->readFrameParams (4096).thresholdDb, -7.9f, 1e-5f);

    setParam (*p, "maxred", 7.8f);
    EXPECT_NEAR (paramValue (*p, "maxred"), 8.0f, 1e-5f);

    setParam (*p, "amt", 33.4f);
    // The expected value is formed in single precision as 33 × 0.01f; EXPECT_FLOAT_EQ allows only
    // a few ulps of difference.
    EXPECT_FLOAT_EQ (p->readFrameParams (4096).amount, 33.0f * 0.01f);
}

TEST (Parameters, NotANumberLeavesAFloatParameterAsItWasWhateverHandsItIn)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const auto& row : parameterTable())
    {
        // Choice and boolean rows are skipped; only float parameters are put through NaN and
        // infinity here.
        if (row.kind != Kind::floating)
            continue;

        SCOPED_TRACE (row.id);
        auto p = makeProcessor();
        auto& parameter = *p->parameters.getParameter (row.id);

        // A value on a step away from the default, so "as it was" is not the default.
        const auto held = row.minValue + 3.0f * row.step;
        setParam (*p, row.id, held);
        ASSERT_FLOAT_EQ (paramValue (*p, row.id), held);
        // Kept because paramValue reports plain units; the normalised value is checked separately
        // after the host-style calls.
        const auto heldNormalised = parameter.getValue();

        // A host, as a plug-in wrapper sets it: the value, then the listeners.
        parameter.setValue (nan);
        parameter.sendValueChangedMessageToListeners (nan);
        EXPECT_FLOAT_EQ (paramValue (*p, row.id), held);

        parameter.setValueNotifyingHost (nan);
        EXPECT_FLOAT_EQ (paramValue (*p, row.id), held);
        EXPECT_FLOAT_EQ (parameter.getValue(), heldNormalised);

        // The parameter state's tree, as a loaded state reaches it.
        p->parameters.state.getChildWithProperty ("id", row.id).setProperty ("value", nan, nullptr);
        EXPECT_FLOAT_EQ (paramValue (*p, row.id), held);

        // A host's typed text, read by the framework as not-a-number.
        EXPECT_FLOAT_EQ (parameter.getValueForText ("nan"), heldNormalised);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (nan), held);
        EXPECT_FLOAT_EQ (parameter.convertTo0to1 (nan), heldNormalised);

        // Infinities still end at the range's ends, as stored states have always loaded them.
        EXPECT_FLOAT_EQ (parameter.convertTo0to1 (inf), 1.0f);
        EXPECT_FLOAT_EQ (parameter.convertTo0to1 (-inf), 0.0f);
        EXPECT_FLOAT_EQ (parameter.getValueForText ("inf"), 1.0f);
    }
}
