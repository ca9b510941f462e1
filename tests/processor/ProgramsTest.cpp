/*
 * Tests the program list: six factory programs come first, and each child of the presets tree adds
 * one more from index 6. A factory program sets only the parameters in its row, a Params-type user
 * preset sets only what it stores, and other-typed or out-of-range programs set nothing. Names,
 * renaming and the saved-state round trip are checked too. The helpers compare parameter snapshots
 * in their own units: valuesOf reads them all, with overlays changes on a base, and expectValues
 * allows a small tolerance.
 */
#include "ProcessorTestSupport.h"

#include <map>

using namespace tolvanet;
using namespace tolvanet::testing;

namespace
{
using Values = std::map<std::string, float>;

// The parameter values of a new processor, in the parameters' own units; fft is the index into
// params::fftSizes.
const Values defaults {
    { params::id::fft, 1.0f },     { params::id::thr, -18.0f },  { params::id::amt, 60.0f },
    { params::id::maxred, 12.0f }, { params::id::focus, 50.0f }, { params::id::atk, 8.0f },
    { params::id::rel, 350.0f },   { params::id::harsh, 40.0f }, { params::id::odd, 60.0f },
    { params::id::bt, 0.0f },      { params::id::mode, 0.0f },   { params::id::iso, 0.0f },
    { params::id::mix, 100.0f },   { params::id::gain, 0.0f },   { params::id::byp, 0.0f }
};

Values valuesOf (const PluginProcessor& p)
{
    Values v;

    for (const auto* id : params::ids)
        v[id] = paramValue (p, id);

    return v;
}

// base is taken by value, so the caller's map is untouched; e.g. with (defaults, { thr -10 })
// gives every default but thr at -10.
Values with (Values base, const Values& changes)
{
    for (const auto& [id, value] : changes)
        base[id] = value;

    return base;
}

// 1e-4: unsnapped framework defaults (e.g. "atk" 8 held as 7.9999995).
void expectValues (const PluginProcessor& p, const Values& expected)
{
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (paramValue (p, id.c_str()), value, 1e-4f) << id;
}

// Replacing the presets tree makes the program count six plus its child count, so userPresets
// gives 9.
std::unique_ptr<PluginProcessor> withPresets (const char* presetsXml)
{
    auto p = makeProcessor();
    p->presets = juce::ValueTree::fromXml (presetsXml);
    return p;
}

// Three children, programs 6 to 8: a Params preset named Soft storing thr and amt (amt beyond its
// range), a PARAM standing directly in Presets, and an unnamed Params storing only mix.
const char* userPresets = "<Presets>"
                          "<Params name=\"Soft\">"
                          "<PARAM id=\"thr\" value=\"-10\"/><PARAM id=\"amt\" value=\"250\"/>"
                          "</Params>"
                          "<PARAM id=\"thr\" value=\"-2\"/>"
                          "<Params><PARAM id=\"mix\" value=\"40\"/></Params>"
                          "</Presets>";
} // namespace

TEST (Programs, NewProcessorListsTheSixFactoryPrograms)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getNumPrograms(), 6);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    const char* names[] { "Default",    "Vocal De-Harsh",   "Drum Tight",
                          "Bass Clean", "Mastering Gentle", "Resonance Hunter" };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (p->getProgramName (i), juce::String (names[i]));

    // With no user presets loaded, numbers outside 0 to 5 have no name.
    EXPECT_TRUE (p->getProgramName (6).isEmpty());
    EXPECT_TRUE (p->getProgramName (-1).isEmpty());
}

TEST (Programs, FactoryProgramsSetExactlyTheirRows)
{
    // Program 0 has an empty row, so selecting Default sets nothing.
    const std::vector<std::pair<int, Values>> rows {
        { 0, {} },
        // "bt" −3 lies below the range and lands on 0.
        { 1,
          { { params::id::thr, -24.0f },
            { params::id::amt, 70.0f },
            { params::id::maxred, 18.0f },
            { params::id::focus, 60.0f },
            { params::id::harsh, 80.0f },
            { params::id::bt, 0.0f },
            { params::id::mix, 100.0f } } },
        { 2,
          { { params::id::thr, -12.0f },
            { params::id::amt, 55.0f },
            { params::id::maxred, 10.0f },
            { params::id::focus, 40.0f },
            { params::id::atk, 2.0f },
            { params::id::rel, 80.0f },
            { params::id::odd, 30.0f },
            { params::id::mix, 85.0f } } },
        { 3,
          { { params::id::thr, -18.0f },
            { params::id::amt, 60.0f },
            { params::id::maxred, 15.0f },
            { params::id::focus, 35.0f },
            { params::id::harsh, 40.0f },
            { params::id::odd, 50.0f },
            { params::id::mode, 1.0f },
            { params::id::mix, 100.0f } } },
        { 4,
          { { params::id::thr, -30.0f },
            { params::id::amt, 40.0f },
            { params::id::maxred, 6.0f },
            { params::id::focus, 50.0f },
            { params::id::atk, 15.0f },
            { params::id::rel, 500.0f },
            { params::id::mix, 70.0f },
            { params::id::gain, 0.5f } } },
        { 5,
          { { params::id::thr, -20.0f },
            { params::id::amt, 90.0f },
            { params::id::maxred, 24.0f },
            { params::id::focus, 80.0f },
            { params::id::harsh, 60.0f },
            { params::id::odd, 20.0f },
            { params::id::mix, 100.0f } } },
    };

    for (const auto& [program, row] : rows)
    {
        SCOPED_TRACE (program);

        // From a state where every parameter is off its default, so that untouched ones show.
        auto p = makeProcessor();
        const Values start {
            { params::id::fft, 0.0f },     { params::id::thr, -1.0f },   { params::id::amt, 1.0f },
            { params::id::maxred, 29.0f }, { params::id::focus, 99.0f }, { params::id::atk, 199.0f },
            { params::id::rel, 1999.0f },  { params::id::harsh, 99.0f }, { params::id::odd, 99.0f },
            { params::id::bt, 11.0f },     { params::id::mode, 1.0f },   { params::id::iso, 1.0f },
            { params::id::mix, 1.0f },     { params::id::gain, -23.0f }, { params::id::byp, 1.0f }
        };

        for (const auto& [id, value] : start)
            setParam (*p, id.c_str(), value);

        p->setCurrentProgram (program);
        // The expected values are the start values overlaid with the row, so any parameter the
        // program sets outside its row, or fails to set, shows as a mismatch.
        expectValues (*p, with (start, row));
        EXPECT_EQ (p->getCurrentProgram(), program);
        // Factory programs put no name property on the parameter state, unlike user presets.
        EXPECT_FALSE (p->parameters.state.hasProperty ("name"));
    }
}

TEST (Programs, ProgramsLayOverOneAnotherAndNegativeNumbersSetNothing)
{
    auto p = makeProcessor();
    p->setCurrentProgram (1);
    p->setCurrentProgram (2);
    // harsh and bt come from program 1, which program 2 leaves alone; thr and mix come from
    // program 2.
    expectValues (*p, { { params::id::harsh, 80.0f },
                        { params::id::bt, 0.0f },
                        { params::id::thr, -12.0f },
                        { params::id::mix, 85.0f } });

    const auto before = valuesOf (*p);
    // Program -1 sets nothing, yet getCurrentProgram reports -1 afterwards.
    p->setCurrentProgram (-1);
    expectValues (*p, before);
    EXPECT_EQ (p->getCurrentProgram(), -1);
    EXPECT_TRUE (p->getProgramName (-1).isEmpty());

    // Program 0, with its empty row, also leaves every value and only changes the current program.
    p->setCurrentProgram (0);
    expectValues (*p, before);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    // New processor, program 1 against the defaults.
    auto fresh = makeProcessor();
    fresh->setCurrentProgram (1);
    // Only the row entries that differ from the defaults are listed; bt 0 and mix 100 already
    // equal them.
    const Values programOne { { params::id::thr, -24.0f },
                              { params::id::amt, 70.0f },
                              { params::id::maxred, 18.0f },
                              { params::id::focus, 60.0f },
                              { params::id::harsh, 80.0f } };
    expectValues (*fresh, with (defaults, programOne));
}

TEST (Programs, UserPresetsOfTheParameterStateTypeSetWhatTheyStore)
{
    auto p = withPresets (userPresets);
    ASSERT_EQ (p->getNumPrograms(), 9);
    // mix is moved first to show that a value the preset does not store keeps its current value.
    setParam (*p, params::id::mix, 55.0f);

    p->setCurrentProgram (6);
    EXPECT_EQ (p->getCurrentProgram(), 6);
    // Stored values apply (250 limited to 100); what the preset does not store keeps its value.
    expectValues (
        *p, with (defaults,
                  { { params::id::thr, -10.0f }, { params::id::amt, 100.0f }, { params::id::mix, 55.0f } }));
    // The selected user preset's name is copied onto the parameter state.
    EXPECT_EQ (p->parameters.state.getProperty ("name").toString(), juce::String ("Soft"));

    // Moving a control afterwards does not reach the stored preset.
    setParam (*p, params::id::thr, -33.0f);
    // Taking a fresh copy of the parameter state still must not write -33 back into the stored
    // preset.
    p->parameters.copyState();
    EXPECT_EQ (p->presets.getChild (0).getChild (0).getProperty ("value").toString(), juce::String ("-10"));

    // Reselecting the preset brings its stored -10 back.
    p->setCurrentProgram (6);
    EXPECT_NEAR (paramValue (*p, params::id::thr), -10.0f, 1e-5f);

    // A preset storing only "mix".
    p->setCurrentProgram (8);
    EXPECT_EQ (p->getCurrentProgram(), 8);
    // thr and amt keep the values program 6 set, since program 8 stores only mix.
    expectValues (
        *p, with (defaults,
                  { { params::id::thr, -10.0f }, { params::id::amt, 100.0f }, { params::id::mix, 40.0f } }));

    // The next saved state brings the same values back.
    juce::MemoryBlock block;
    p->getStateInformation (block);
    auto other = makeProcessor();
    // thr is moved on the target so that loading the state must overwrite it.
    setParam (*other, params::id::thr, -1.0f);
    other->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    expectValues (*other, valuesOf (*p));
}

TEST (Programs, OtherUserPresetsAndNumbersPastTheEndSetNothing)
{
    auto p = withPresets (userPresets);
    setParam (*p, params::id::thr, -5.0f);
    p->setCurrentProgram (2);
    const auto before = valuesOf (*p);

    // A "PARAM" standing directly in "Presets": a program, but of another type.
    p->setCurrentProgram (7);
    expectValues (*p, before);
    // Program 7 sets no values, yet it becomes the current program.
    EXPECT_EQ (p->getCurrentProgram(), 7);

    // Numbers past the last user preset set nothing and, unlike -1, leave the current program at
    // 7.
    for (const auto index : { 9, 10, 1000 })
    {
        p->setCurrentProgram (index);
        expectValues (*p, before);
        EXPECT_EQ (p->getCurrentProgram(), 7);
    }
}

TEST (Programs, UserPresetNamesAndRenaming)
{
    auto p = withPresets (userPresets);

    EXPECT_EQ (p->getProgramName (6), juce::String ("Soft"));
    EXPECT_TRUE (p->getProgramName (7).isEmpty()); // no "name"
    EXPECT_TRUE (p->getProgramName (9).isEmpty());
    // getUserPresetName counts from the first user preset, so its 0 is program 6; -1, 3 and 100
    // lie outside the three children.
    EXPECT_EQ (p->getUserPresetName (0), juce::String ("Soft"));

    for (const auto index : { -1, 3, 100 })
        EXPECT_TRUE (p->getUserPresetName (index).isEmpty()) << index;

    struct Case
    {
        int index;
        const char* newName;
        bool renames;
    };

    // Factory programs and numbers outside the list are never renamed, and an empty name is not
    // taken, while program 7, a PARAM with no name, takes one. The empty name for 6 comes before
    // the rename to Gentle, so it meets Soft.
    const std::vector<Case> cases {
        { 0, "X", false }, { 5, "X", false },    { -2, "X", false },    { 9, "X", false },
        { 6, "", false },  { 7, "Named", true }, { 6, "Gentle", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto before = p->getProgramName (c.index);
        // A deep copy, so the comparison below sees whether the rename touched the tree at all.
        const auto presetsBefore = p->presets.createCopy();
        p->changeProgramName (c.index, c.newName);

        if (c.renames)
            EXPECT_EQ (p->getProgramName (c.index), juce::String (c.newName));
        else
            EXPECT_TRUE (p->presets.isEquivalentTo (presetsBefore));

        // Factory names stay as they were, whatever was asked.
        if (c.index >= 0 && c.index < 6)
        {
            EXPECT_EQ (p->getProgramName (c.index), before);
        }
    }

    // The new name goes into the next saved state.
    juce::MemoryBlock block;
    p->getStateInformation (block);
    auto other = makeProcessor();
    other->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // Both renames are carried through getStateInformation and setStateInformation into a new
    // processor.
    EXPECT_EQ (other->getProgramName (6), juce::String ("Gentle"));
    EXPECT_EQ (other->getProgramName (7), juce::String ("Named"));
}

// The presets tree is saved exactly as loaded, keeping amt 250 rather than the moved value 12. The
// parameter itself is restored as 12, and program 6 stays current.
TEST (Programs, SavedStateHoldsTheUserPresetAsItWasLoaded)
{
    auto p = withPresets (userPresets);
    p->setCurrentProgram (6);
    setParam (*p, params::id::amt, 12.0f);

    juce::MemoryBlock block;
    p->getStateInformation (block);
    auto other = makeProcessor();
    other->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_TRUE (other->presets.isEquivalentTo (juce::ValueTree::fromXml (userPresets)));
    EXPECT_NEAR (paramValue (*other, params::id::amt), 12.0f, 1e-5f);
    EXPECT_EQ (other->getCurrentProgram(), 6);
}
