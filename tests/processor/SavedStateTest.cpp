#include "ProcessorTestSupport.h"
#include "processor/StateText.h"
#include "support/StateEnvelope.h"

#include <cstring>

using namespace tolvanet;
using namespace tolvanet::testing;

namespace
{
constexpr juce::uint32 magic = 0x21324356;

juce::uint32 wordAt (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const juce::uint8*> (block.getData()) + offset;
    return static_cast<juce::uint32> (bytes[0]) | (static_cast<juce::uint32> (bytes[1]) << 8)
           | (static_cast<juce::uint32> (bytes[2]) << 16) | (static_cast<juce::uint32> (bytes[3]) << 24);
}

void putWord (juce::MemoryBlock& block, size_t offset, juce::uint32 word)
{
    auto* bytes = static_cast<juce::uint8*> (block.getData()) + offset;

    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<juce::uint8> (word >> (8 * i));
}

juce::MemoryBlock stateOf (PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    const auto* text = static_cast<const char*> (block.getData()) + 8;
    return juce::String::fromUTF8 (text, static_cast<int> (wordAt (block, 4)));
}

void load (PluginProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

void loadText (PluginProcessor& p, const juce::String& text)
{
    load (p, stateEnvelope (text));
}

const char* twoPresets = "<Presets>"
                         "<Params name=\"Soft\">"
                         "<PARAM id=\"thr\" value=\"-10\"/><PARAM id=\"amt\" value=\"20\"/>"
                         "</Params>"
                         "<Params name=\"Hard\"><PARAM id=\"thr\" value=\"-30\"/></Params>"
                         "</Presets>";

// A processor whose state differs from a new one in every part.
std::unique_ptr<PluginProcessor> editedProcessor()
{
    auto p = makeProcessor();
    p->presets = juce::ValueTree::fromXml (twoPresets);
    p->setCurrentProgram (3);
    setParam (*p, params::id::thr, -7.5f);
    setParam (*p, params::id::byp, 1.0f);
    return p;
}

struct TextCase
{
    const char* label;
    juce::String text;
};

// Each text, loaded into a processor whose state differs from a new one in every part, must
// leave that state exactly as it was.
void expectEachTextIsIgnored (const std::vector<TextCase>& cases)
{
    const auto good = stateOf (*editedProcessor());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = editedProcessor();
        loadText (*p, c.text);
        EXPECT_EQ (stateOf (*p), good);
    }
}

// What p writes, loaded into a new processor, is taken and gives p's parameters, program and
// user presets.
void expectWrittenStateReadsBack (PluginProcessor& p)
{
    auto reloaded = makeProcessor();
    load (*reloaded, stateOf (p));
    ASSERT_TRUE (reloaded->wasLastStateTaken());

    for (const char* id : params::ids)
        EXPECT_EQ (paramValue (*reloaded, id), paramValue (p, id)) << id;

    EXPECT_EQ (reloaded->getCurrentProgram(), p.getCurrentProgram());
    EXPECT_TRUE (reloaded->presets.isEquivalentTo (p.presets));
}

// The same after each program of the state is selected and a parameter moved, as the preset box
// and the knobs do.
void expectEachProgramReadsBack (const juce::MemoryBlock& state)
{
    auto p = makeProcessor();
    load (*p, state);

    for (int program = 0; program < p->getNumPrograms(); ++program)
    {
        SCOPED_TRACE ("program " + juce::String (program));
        auto selected = makeProcessor();
        load (*selected, state);
        selected->setCurrentProgram (program);
        setParam (*selected, params::id::atk, 12.345678f);
        expectWrittenStateReadsBack (*selected);
    }
}

juce::StringArray presetNamesOf (PluginProcessor& p)
{
    juce::StringArray names;

    for (int u = 0; u < p.presets.getNumChildren(); ++u)
        names.add (p.getUserPresetName (u));

    return names;
}

// A start tag of exactly readBytes bytes: head, then attributes in single quotes (a<first>,
// a<first + 1>, ...) whose values repeat unit (a character or a reference) padded with 'x', each
// at most 4,096 bytes as read (and so as decoded), then "/>".
std::string tagOfReadBytes (const std::string& head, size_t readBytes, const std::string& unit,
                            int first = 10)
{
    constexpr size_t perAttribute = 7; // " aNN='" and "'"
    std::string tag = head;

    for (int i = first; tag.size() + 2 < readBytes; ++i)
    {
        const auto rest = readBytes - 2 - tag.size();
        auto valueBytes = std::min<size_t> (4096, rest - perAttribute);

        // What is left holds one more attribute, or nothing.
        if (const auto after = rest - perAttribute - valueBytes; after > 0 && after < perAttribute)
            valueBytes -= perAttribute - after;

        std::string value;
        while (value.size() + unit.size() <= valueBytes)
            value += unit;
        value.append (valueBytes - value.size(), 'x');
        tag += " a" + std::to_string (i) + "='" + value + "'";
    }

    return tag + "/>";
}

// A start tag that the framework writes in exactly writtenBytes bytes: head (written as read,
// but for its quotes), 4,096 '>' (each written "&gt;"), then values of 'x'.
std::string tagOfWrittenBytes (const std::string& head, size_t writtenBytes)
{
    const std::string start = head + " a10='" + std::string (4096, '>') + "'";
    const auto startWritten = start.size() + 3 * 4096;
    return tagOfReadBytes (start, start.size() + writtenBytes - startWritten, "x", 11);
}

// The framework's own count of the start tag it writes for a childless element read from text.
size_t writtenTagBytesOf (const std::string& text)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    return xml == nullptr ? 0
                          : static_cast<size_t> (
                              xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  .getNumBytesAsUTF8());
}
} // namespace

TEST (SavedState, NewProcessorWritesTheEnvelopeAroundOneLineOfXml)
{
    auto p = makeProcessor();
    const auto block = stateOf (*p);

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    EXPECT_EQ (wordAt (block, 0), magic);

    const auto length = wordAt (block, 4);
    EXPECT_EQ (block.getSize(), length + 9u);
    EXPECT_EQ (static_cast<const char*> (block.getData())[8 + length], '\0');

    const auto text = textOf (block);
    EXPECT_EQ (static_cast<size_t> (text.getNumBytesAsUTF8()), static_cast<size_t> (length));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <FullState")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.contains ("DOCTYPE"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("FullState"));
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("currentProgram"), juce::String ("0"));
    ASSERT_EQ (xml->getNumChildElements(), 2);

    const auto* paramsXml = xml->getChildElement (0);
    EXPECT_TRUE (paramsXml->hasTagName ("Params"));
    EXPECT_EQ (paramsXml->getNumAttributes(), 0);
    ASSERT_EQ (paramsXml->getNumChildElements(), 15);

    // One "PARAM" per parameter, in the parameter state's own order (the framework keeps
    // them sorted by ID, not in host order).
    juce::StringArray written, declared;

    for (const auto* param : paramsXml->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        written.add (id);
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_TRUE (param->hasAttribute ("value")) << id;
        EXPECT_NEAR (param->getDoubleAttribute ("value"), paramValue (*p, id.toRawUTF8()), 1e-4) << id;
    }

    for (auto* param : p->getParameters())
        declared.add (dynamic_cast<juce::RangedAudioParameter*> (param)->paramID);

    written.sort (false);
    declared.sort (false);
    EXPECT_EQ (written, declared);

    const auto* presetsXml = xml->getChildElement (1);
    EXPECT_TRUE (presetsXml->hasTagName ("Presets"));
    EXPECT_EQ (presetsXml->getNumAttributes(), 0);
    EXPECT_EQ (presetsXml->getNumChildElements(), 0);
}

TEST (SavedState, WritingIntoALargerBlockLeavesExactlyTheNewBlock)
{
    auto p = makeProcessor();
    const auto fresh = stateOf (*p);

    juce::MemoryBlock used (fresh.getSize() * 4, false);
    used.fillWith (0xab);
    p->getStateInformation (used);

    EXPECT_EQ (used, fresh);
}

TEST (SavedState, RoundTripRestoresParametersPresetsAndProgram)
{
    auto source = makeProcessor();
    source->presets = juce::ValueTree::fromXml (twoPresets);
    source->setCurrentProgram (7); // the second user preset: "thr" −30
    setParam (*source, params::id::amt, 85.0f);
    setParam (*source, params::id::fft, 2.0f);
    setParam (*source, params::id::mode, 1.0f);
    setParam (*source, params::id::iso, 1.0f);
    setParam (*source, params::id::gain, -3.4f);

    const auto block = stateOf (*source);
    auto target = makeProcessor();
    load (*target, block);

    for (auto* param : source->getParameters())
    {
        const auto* id = dynamic_cast<juce::RangedAudioParameter*> (param)->paramID.toRawUTF8();
        EXPECT_EQ (paramValue (*target, id), paramValue (*source, id)) << id;
    }

    EXPECT_EQ (target->getCurrentProgram(), 7);
    ASSERT_EQ (target->getNumPrograms(), 8);
    EXPECT_EQ (target->getProgramName (6), juce::String ("Soft"));
    EXPECT_EQ (target->getProgramName (7), juce::String ("Hard"));
    EXPECT_TRUE (target->presets.isEquivalentTo (source->presets));

    // The selected preset's name rode along in the parameter state, and is written again.
    EXPECT_EQ (target->parameters.state.getProperty ("name").toString(), juce::String ("Hard"));
    EXPECT_EQ (stateOf (*target), block);
}

TEST (SavedState, MalformedBlocksAreIgnoredAsAWhole)
{
    const auto good = stateOf (*editedProcessor());
    const auto goodText = textOf (good);
    const auto goodLength = wordAt (good, 4);

    auto withWord = [&] (juce::uint32 word)
    {
        auto block = good;
        putWord (block, 4, word);
        return block;
    };

    auto goodCutTo = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };

    auto badMagic = good;
    static_cast<char*> (badMagic.getData())[0] = 'W';

    const auto bareText = goodText.replace ("currentProgram=\"3\"", "currentProgram=\"5\"");

    struct Case
    {
        const char* label;
        juce::MemoryBlock block;
    };

    const std::vector<Case> cases {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", goodCutTo (8) },
        { "bare XML text", juce::MemoryBlock (bareText.toRawUTF8(), bareText.getNumBytesAsUTF8()) },
        { "wrong magic", badMagic },
        { "length word 0", withWord (0) },
        { "length word with top bit set", withWord (0x80000000u | goodLength) },
        { "length past the end, text cut inside an element", goodCutTo (8 + goodLength / 2) },
        { "mismatched tags", stateEnvelope ("<FullState currentProgram=\"5\"><Params></FullState>") },
        { "not XML", stateEnvelope ("currentProgram=5") },
        { "only white space", stateEnvelope ("   ") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = editedProcessor();
        load (*p, c.block);
        EXPECT_EQ (stateOf (*p), good);
        EXPECT_EQ (p->getCurrentProgram(), 3);
    }

    auto p = editedProcessor();
    p->setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (*p), good);
}

TEST (SavedState, LengthWordPastTheEndReadsUpToTheBlockEnd)
{
    auto source = makeProcessor();
    setParam (*source, params::id::thr, -3.0f);
    auto block = stateOf (*source);
    putWord (block, 4, wordAt (block, 4) + 1000);

    auto p = makeProcessor();
    load (*p, block);
    EXPECT_NEAR (paramValue (*p, params::id::thr), -3.0f, 1e-5f);
}

TEST (SavedState, OnlyTheRootsParamsAndPresetsChildrenAreTakenOver)
{
    struct Case
    {
        const char* label;
        const char* text;
        float thr;       // expected "thr" afterwards
        float byp;       // expected "byp": stored in none of the texts
        int numPrograms; // 6 + user presets afterwards
        int program;
    };

    // Start: "thr" −7.5, "byp" on, two user presets, program 3. A "Params" that is taken over
    // sets what it lists; "byp", listed nowhere, stays on.
    const std::vector<Case> cases {
        { "bare Params root", "<Params><PARAM id=\"thr\" value=\"-5\"/></Params>", -7.5f, 1.0f, 8, 0 },
        { "no Presets",
          "<FullState currentProgram=\"1\"><Params><PARAM id=\"thr\" value=\"-5\"/></Params></FullState>",
          -5.0f, 1.0f, 8, 1 },
        { "no Params", "<FullState currentProgram=\"2\"><Presets/></FullState>", -7.5f, 1.0f, 6, 2 },
        { "neither", "<FullState currentProgram=\"4\"><Other/></FullState>", -7.5f, 1.0f, 8, 4 },
        { "no currentProgram", "<FullState/>", -7.5f, 1.0f, 8, 0 },
        { "any root tag",
          "<Whatever currentProgram=\"2\"><Params><PARAM id=\"thr\" value=\"-1\"/></Params></Whatever>",
          -1.0f, 1.0f, 8, 2 },
        { "two Presets, the second wins",
          "<FullState><Presets><Params name=\"A\"/></Presets>"
          "<Presets><Params name=\"B\"/><Params name=\"C\"/><X/></Presets></FullState>",
          -7.5f, 1.0f, 9, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = editedProcessor();
        loadText (*p, c.text);
        EXPECT_NEAR (paramValue (*p, params::id::thr), c.thr, 1e-5f);
        EXPECT_EQ (p->getNumPrograms(), c.numPrograms);
        EXPECT_EQ (p->getCurrentProgram(), c.program);
        EXPECT_EQ (paramValue (*p, params::id::byp), c.byp);
        expectWrittenStateReadsBack (*p);
    }

    auto p = editedProcessor();
    loadText (*p, "<FullState><Presets><Params name=\"A\"/></Presets>"
                  "<Presets><Params name=\"B\"/></Presets></FullState>");
    EXPECT_EQ (p->getProgramName (6), juce::String ("B"));
}

TEST (SavedState, ProgramNumberIsTakenAsTextToIntWithoutApplyingAProgram)
{
    struct Case
    {
        const char* text;
        int program;
        const char* programName;
    };

    const std::vector<Case> cases {
        { "99", 99, "" },
        { "-3", -3, "" },
        { "word", 0, "Default" },
        { "  12abc", 12, "" },
        { "1", 1, "Vocal De-Harsh" },
        { "", 0, "Default" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto p = makeProcessor();
        loadText (*p, juce::String ("<FullState currentProgram=\"") + c.text
                          + "\"><Params><PARAM id=\"thr\" value=\"-2\"/><PARAM id=\"harsh\" value=\"5\"/>"
                          + "</Params></FullState>");

        EXPECT_EQ (p->getCurrentProgram(), c.program);
        // Program 1 would set "thr" −24 and "harsh" 80: the values are those of "Params" alone.
        EXPECT_NEAR (paramValue (*p, params::id::thr), -2.0f, 1e-5f);
        EXPECT_NEAR (paramValue (*p, params::id::harsh), 5.0f, 1e-5f);
        EXPECT_EQ (p->getProgramName (p->getCurrentProgram()), juce::String (c.programName));
        expectWrittenStateReadsBack (*p);
    }
}

TEST (SavedState, LoadedValuesAreLimitedToTheirRanges)
{
    struct Case
    {
        const char* id;
        const char* value;
        float expected;
    };

    // A "PARAM" without "value" takes the parameter's default (the framework's rule), and so
    // does one whose value is not a number.
    const std::vector<Case> cases {
        { params::id::thr, "-100", -36.0f }, { params::id::amt, "250", 100.0f },
        { params::id::maxred, "1", 3.0f },   { params::id::fft, "7", 2.0f },
        { params::id::mode, "-4", 0.0f },    { params::id::byp, "3", 1.0f },
        { params::id::atk, "12.34", 12.3f }, { params::id::gain, "", 0.0f },
        { params::id::rel, "inf", 2000.0f }, { params::id::gain, "nan", 0.0f },
        { params::id::byp, "-nan", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto p = makeProcessor();
        setParam (*p, params::id::gain, 5.0f);
        const juce::String value (c.value);
        const auto attribute = value.isEmpty() ? juce::String() : " value=\"" + value + "\"";
        loadText (*p, "<FullState><Params><PARAM id=\"" + juce::String (c.id) + "\"" + attribute
                          + "/></Params></FullState>");
        EXPECT_NEAR (paramValue (*p, c.id), c.expected, 1e-4f);
        expectWrittenStateReadsBack (*p);
    }
}

TEST (SavedState, TextsThatWouldExhaustTheReaderAreIgnored)
{
    const auto deep = 100000;

    const juce::String open ("<FullState currentProgram=\"5\">"), close ("</FullState>");

    // Each would recurse once per level (or without end) in the framework's reader. The DTD
    // entity refers to itself through the offset at which the reader looks for sub-entities.
    const std::vector<TextCase> cases {
        { "plain nesting", open + juce::String::repeatedString ("<a>", deep)
                               + juce::String::repeatedString ("</a>", deep) + close },
        { "closing tags hidden in comments",
          open + juce::String::repeatedString ("<a><!--</a>-->", deep) + close },
        { "empty-tag ends hidden in values",
          open + juce::String::repeatedString ("<a v=\"/>\">", deep) + close },
        { "elements inside an entity name",
          open + "&" + juce::String::repeatedString ("<a>", deep) + ";" + close },
        { "self-referring DTD entity", "<!DOCTYPE FullState [<!ENTITY a \"&xa;\">]>" + open + "&a;" + close },
    };

    expectEachTextIsIgnored (cases);
}

TEST (SavedState, OrdinaryNestingAndEscapedTextStillLoad)
{
    auto nested = juce::String ("<FullState currentProgram=\"5\">");

    for (int i = 1; i < stateTextBounds.maxDepth; ++i)
        nested << "<Other><!-- a </comment> -->";

    for (int i = 1; i < stateTextBounds.maxDepth; ++i)
        nested << "</Other>";

    auto p = editedProcessor();
    loadText (*p, nested + "</FullState>");
    EXPECT_EQ (p->getCurrentProgram(), 5);
    expectWrittenStateReadsBack (*p);

    // Names that need escaping in the text survive the trip.
    auto source = makeProcessor();
    const juce::String name ("Rock & Roll <\"live\"> 'A'\ttab\nline");
    source->presets = juce::ValueTree::fromXml (twoPresets);
    source->changeProgramName (6, name);
    auto target = makeProcessor();
    load (*target, stateOf (*source));
    EXPECT_EQ (target->getProgramName (6), name);
    EXPECT_EQ (target->getProgramName (7), juce::String ("Hard"));
}

// Whatever is not well-formed XML, or carries what the framework's reader mishandles, is ignored
// as a whole, however much of it would read.
TEST (SavedState, IllFormedTextsAreIgnoredWhole)
{
    const juce::String open ("<FullState currentProgram=\"5\">"), close ("</FullState>");
    const juce::String params ("<Params><PARAM id=\"thr\" value=\"-30\"/></Params>");
    const juce::String laughs =
        "<!DOCTYPE FullState [<!ENTITY a \"lol\">"
        + juce::String::repeatedString ("<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">", 1)
        + "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";

    const std::vector<TextCase> cases {
        { "entity expansion", laughs + "<FullState currentProgram=\"&c;\">" + params + close },
        { "DTD without entities", "<!DOCTYPE FullState>" + open + params + close },
        { "external DTD", "<!DOCTYPE FullState SYSTEM \"state.dtd\">" + open + params + close },
        { "undeclared entity", open + params + "<Presets><Params name=\"&x;\"/></Presets>" + close },
        { "reference to a control character",
          open + params + "<Presets><Params name=\"a&#1;\"/></Presets>" + close },
        { "control character", open + params + "<Presets><Params name=\"a\x01\"/></Presets>" + close },
        { "processing instruction after the root", open + params + close + "<?pi?>" },
        { "processing instruction in the root", open + "<?pi?>" + params + close },
        { "text after the root", open + params + close + "x" },
        { "second root", open + params + close + "<FullState/>" },
        { "attribute repeated after others", open + "<Params><PARAM id=\"thr\" value=\"-30\""
                                                 + numberedAttributes (20) + " a19=\"1\"/></Params>"
                                                 + close },
        { "attributes each given twice", open + "<Params><PARAM id=\"thr\" value=\"-30\""
                                             + numberedAttributes (15) + numberedAttributes (15)
                                             + "/></Params>" + close },
        { "declaration after white space", " <?xml version=\"1.0\"?>" + open + params + close },
    };

    expectEachTextIsIgnored (cases);
}

// The prolog may hold, as before, the declaration, comments and processing instructions.
TEST (SavedState, PrologLoads)
{
    auto p = editedProcessor();
    loadText (
        *p,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- saved --> <?app note?>\n<FullState "
        "currentProgram=\"5\"><Params><PARAM id=\"thr\" value=\"-30\"/></Params></FullState><!-- end -->\n");
    EXPECT_EQ (p->getCurrentProgram(), 5);
    EXPECT_NEAR (paramValue (*p, params::id::thr), -30.0f, 1e-5f);
    expectWrittenStateReadsBack (*p);
}

// Each bound on a loaded text: a text that reaches it loads as written, one a step past it is
// refused whole. The base text uses six names (FullState, currentProgram, Params, PARAM, id,
// value), three elements and three attributes; each case adds to it at the root's end, or
// replaces its preset part, at the smallest size that shows the bound.
TEST (SavedState, TextsAtTheirBoundsLoadAndPastThemAreRefused)
{
    const auto& bounds = stateTextBounds;
    const juce::String open (
        "<FullState currentProgram=\"5\"><Params><PARAM id=\"thr\" value=\"-30\"/></Params>");
    const juce::String close ("</FullState>");
    const int baseNames = 6, baseElements = 3, baseAttributes = 3;

    auto repeated = [] (const juce::String& piece, int count)
    { return juce::String::repeatedString (piece, count); };
    auto nested = [&] (int levels) { return repeated ("<a>", levels) + repeated ("</a>", levels); };
    auto namedElements = [] (int count)
    {
        juce::MemoryOutputStream s;
        for (int i = 0; i < count; ++i)
            s << "<e" << i << "/>";
        return s.toString();
    };
    // count attributes, on elements that each carry the most one may.
    auto spreadAttributes = [&] (int count)
    {
        const auto perElement = bounds.maxAttributesPerElement;
        return repeated ("<o" + numberedAttributes (perElement, "") + "/>", count / perElement) + "<o"
               + numberedAttributes (count % perElement, "") + "/>";
    };
    // count distinct attribute names, on as few elements (named "o", one more name) as hold them.
    auto distinctAttributes = [&] (int count)
    {
        juce::String text;
        for (int first = 0; first < count; first += bounds.maxAttributesPerElement)
            text << "<o"
                 << numberedAttributes (juce::jmin (bounds.maxAttributesPerElement, count - first), "", first)
                 << "/>";
        return text;
    };
    auto withValue = [] (const juce::String& value)
    { return "<Presets><Params name=\"" + value + "\"/></Presets>"; };
    // Padded with white space, so the text is exactly numBytes long.
    auto paddedTo = [&] (size_t numBytes) {
        return open + repeated (" ", static_cast<int> (numBytes - (open + close).getNumBytesAsUTF8()))
               + close;
    };
    // A tag exactly numBytes long, its length mostly white space between attributes.
    auto tagOf = [&] (size_t numBytes)
    {
        const juce::String start ("<o a=\"1\""), end ("/>");
        const auto frame = (start + end).getNumBytesAsUTF8();
        return start + repeated (" ", static_cast<int> (numBytes - frame)) + end;
    };

    const auto valueBytes = static_cast<int> (bounds.maxAttributeValueBytes);
    const auto nameBytes = static_cast<int> (bounds.maxNameBytes);

    struct Case
    {
        const char* label;
        juce::String text;
        bool loads;
    };

    const std::vector<Case> cases {
        { "nesting at the bound", open + nested (bounds.maxDepth - 1) + close, true },
        { "nesting past it", open + nested (bounds.maxDepth) + close, false },
        { "elements at the bound", open + repeated ("<e/>", bounds.maxElements - baseElements) + close,
          true },
        { "elements past it", open + repeated ("<e/>", bounds.maxElements - baseElements + 1) + close,
          false },
        { "attributes on one element at the bound",
          open + "<o" + numberedAttributes (bounds.maxAttributesPerElement) + "/>" + close, true },
        { "attributes on one element past it",
          open + "<o" + numberedAttributes (bounds.maxAttributesPerElement + 1) + "/>" + close, false },
        { "attributes at the bound", open + spreadAttributes (bounds.maxAttributes - baseAttributes) + close,
          true },
        { "attributes past it", open + spreadAttributes (bounds.maxAttributes - baseAttributes + 1) + close,
          false },
        { "distinct element names at the bound",
          open + namedElements (bounds.maxDistinctNames - baseNames) + close, true },
        { "distinct element names past it",
          open + namedElements (bounds.maxDistinctNames - baseNames + 1) + close, false },
        { "distinct attribute names at the bound",
          open + distinctAttributes (bounds.maxDistinctNames - baseNames - 1) + close, true },
        { "distinct attribute names past it",
          open + distinctAttributes (bounds.maxDistinctNames - baseNames) + close, false },
        { "name at the bound", open + "<" + repeated ("n", nameBytes) + "/>" + close, true },
        { "name past it", open + "<" + repeated ("n", nameBytes + 1) + "/>" + close, false },
        { "value at the bound", open + withValue (repeated ("x", valueBytes)) + close, true },
        { "value past it", open + withValue (repeated ("x", valueBytes + 1)) + close, false },
        { "entity references at the bound", open + withValue (repeated ("&amp;", valueBytes)) + close, true },
        { "entity references past it", open + withValue (repeated ("&amp;", valueBytes + 1)) + close, false },
        { "character references at the bound", open + withValue (repeated ("&#65;", valueBytes)) + close,
          true },
        { "character references past it", open + withValue (repeated ("&#65;", valueBytes + 1)) + close,
          false },
        { "tag at the bound", open + tagOf (bounds.maxTokenBytes) + close, true },
        { "tag past it", open + tagOf (bounds.maxTokenBytes + 1) + close, false },
        { "text at the bound", paddedTo (bounds.maxTextBytes), true },
        { "text past it", paddedTo (bounds.maxTextBytes + 1), false },
        // The framework's marker for a binary value, which would stand in for "value" or "id".
        { "binary value beside a value",
          "<FullState currentProgram=\"5\"><Params><PARAM id=\"thr\" base64:value=\"5.l81X0MG\" "
          "value=\"-30\"/></Params></FullState>",
          false },
        { "binary id first",
          "<FullState currentProgram=\"5\"><Params><PARAM base64:id=\"4.ZWx0Q\" id=\"thr\" "
          "value=\"-30\"/></Params></FullState>",
          false },
    };

    const auto untouched = stateOf (*editedProcessor());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = editedProcessor();
        loadText (*p, c.text);

        if (c.loads)
        {
            EXPECT_EQ (p->getCurrentProgram(), 5);
            EXPECT_NEAR (paramValue (*p, params::id::thr), -30.0f, 1e-5f);
            expectWrittenStateReadsBack (*p);
        }
        else
        {
            EXPECT_EQ (stateOf (*p), untouched);
        }
    }
}

// A state of 1,000 user presets, each renamed with 1,000 characters that are written as
// references, loads, and what the processor writes afterwards reads back to the same bytes.
TEST (SavedState, ThousandPresetsWithLongNamesLoadAndReadBack)
{
    constexpr int count = 1000;
    juce::MemoryOutputStream presets;
    presets << "<FullState currentProgram=\"6\"><Presets>";

    for (int i = 0; i < count; ++i)
    {
        presets << "<Params name=\"Preset " << i << "\">";
        for (const char* id : params::ids)
            presets << "<PARAM id=\"" << id << "\" value=\"" << (i % 2) << "\"/>";
        presets << "</Params>";
    }

    presets << "</Presets></FullState>";

    auto source = makeProcessor();
    loadText (*source, presets.toString());
    ASSERT_EQ (source->getNumPrograms(), numFactoryPresets + count);

    // U+1F39A, written as "&#127898;"; the rename keeps the first maxPresetNameCharacters.
    const auto longName =
        juce::String::repeatedString (juce::String::charToString (0x1f39a), maxPresetNameCharacters + 5);
    for (int i = 0; i < count; ++i)
        source->changeProgramName (numFactoryPresets + i, longName);

    source->setCurrentProgram (numFactoryPresets + 999);
    EXPECT_EQ (source->getProgramName (numFactoryPresets + 999).length(), maxPresetNameCharacters);

    const auto written = stateOf (*source);
    EXPECT_GT (written.getSize(), size_t { 9 } << 20);
    EXPECT_LT (written.getSize(), stateTextBounds.maxTextBytes);

    auto target = makeProcessor();
    load (*target, written);
    ASSERT_EQ (target->getNumPrograms(), numFactoryPresets + count);
    EXPECT_EQ (target->getCurrentProgram(), numFactoryPresets + 999);
    EXPECT_EQ (target->getProgramName (numFactoryPresets + 500),
               longName.substring (0, maxPresetNameCharacters));
    EXPECT_EQ (stateOf (*target), written);
}

// A new name drops the characters XML 1.0 cannot carry, even as references (the framework would
// write them as such, and the whole state would then be refused when it comes back); tabs and
// line ends stay. A name of nothing else changes nothing.
TEST (SavedState, PresetNamesWithControlCharactersReadBack)
{
    // clang-format off
    const juce::String dirty = juce::String ("A") + juce::String::charToString (0x01) + "B"
                               + juce::String::charToString (0x1f) + "\tC\n" + juce::String::charToString (0x7f)
                               + juce::String::charToString (0xfffe) + juce::String::charToString (0xffff)
                               + juce::String::charToString (0x0b) + juce::String::charToString (0x0c)
                               + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xf0\x9f\x8e\x9a"));
    const juce::String clean = juce::String ("AB\tC\n") + juce::String::charToString (0x7f)
                               + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xf0\x9f\x8e\x9a"));
    // clang-format on

    auto source = makeProcessor();
    source->presets = juce::ValueTree::fromXml (twoPresets);
    source->changeProgramName (6, dirty);
    source->changeProgramName (7, juce::String::charToString (0x02) + juce::String::charToString (0x1b));
    EXPECT_EQ (source->getProgramName (6), clean);
    EXPECT_EQ (source->getProgramName (7), juce::String ("Hard"));

    // Selected, the name rides along in the parameter state as well.
    source->setCurrentProgram (6);
    const auto written = stateOf (*source);

    auto target = makeProcessor();
    load (*target, written);
    EXPECT_EQ (target->getProgramName (6), clean);
    EXPECT_EQ (target->getCurrentProgram(), 6);
    EXPECT_EQ (stateOf (*target), written);
}

// The framework writes '>' as "&gt;", '"' as "&quot;" and every non-ASCII character as a decimal
// reference, so a preset tag read within the tag's bound may be written far past it; the
// parameter state also gives the child linked to a parameter its value, which may be written
// longer as it changes. Such a preset is dropped when the state loads, the rest kept, and what
// the processor writes then reads back, whichever program is selected afterwards.
TEST (SavedState, UserPresetsThatWouldBeWrittenPastTheTagBoundAreDroppedAndTheRestKept)
{
    const auto tagBytes = stateTextBounds.maxTokenBytes;
    const std::string head = "<Params name='Big'";
    const auto withChild = [] (const std::string& child)
    { return "<Params name='Big'>" + child + "</Params>"; };
    const auto thirtyOneMore = numberedAttributes (31).replace ("\"", "'").toStdString();

    struct Case
    {
        const char* label;
        std::string preset;
        bool kept;
    };

    const std::vector<Case> cases {
        { "'>' in a 60,113-byte tag", tagOfReadBytes (head, 60113, ">"), false },
        { "'\"' in a 60,113-byte tag", tagOfReadBytes (head, 60113, "\""), false },
        { "CJK in a 60,113-byte tag", tagOfReadBytes (head, 60113, "\xe9\x9f\xb3"), false },
        { "four-byte characters in a 60,113-byte tag", tagOfReadBytes (head, 60113, "\xf0\x9f\x8e\x9a"),
          false },
        { "'&' references in a 60,113-byte tag, written as read", tagOfReadBytes (head, 60113, "&amp;"),
          true },
        { "written at the bound", tagOfWrittenBytes (head, tagBytes), true },
        { "written a byte past it", tagOfWrittenBytes (head, tagBytes + 1), false },
        { "a child written past it", withChild (tagOfReadBytes ("<PARAM id='thr' value='-3'", 30000, ">")),
          false },
        { "a child at it, given a value once selected",
          withChild (tagOfWrittenBytes ("<PARAM id='thr'", tagBytes)), false },
        { "a child at it, whose value may be written longer",
          withChild (tagOfWrittenBytes ("<PARAM id='thr' value='-3.5'", tagBytes)), false },
        { "a child at it, its value as long as a number is written",
          withChild (
              tagOfWrittenBytes ("<PARAM id='thr' value='-3.40000009536743164062500000000'", tagBytes)),
          true },
        { "a child of 32 attributes, given a value once selected",
          withChild ("<PARAM id='thr'" + thirtyOneMore + "/>"), false },
        { "the same child in a preset of another type",
          "<Other name='Big'><PARAM id='thr'" + thirtyOneMore + "/></Other>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto text =
            "<FullState currentProgram='6'><Presets><Params name='A'><PARAM id='thr' value='-10'/></Params>"
            + c.preset + "<Params name='B'/></Presets></FullState>";
        auto p = editedProcessor();
        load (*p, stateEnvelope (text));

        ASSERT_TRUE (p->wasLastStateTaken());
        EXPECT_EQ (presetNamesOf (*p),
                   c.kept ? juce::StringArray ("A", "Big", "B") : juce::StringArray ("A", "B"));
        EXPECT_EQ (p->getCurrentProgram(), 6);
        expectWrittenStateReadsBack (*p);
        expectEachProgramReadsBack (stateOf (*p));
    }

    // The builders make what they say.
    EXPECT_EQ (writtenTagBytesOf (tagOfWrittenBytes (head, tagBytes)), tagBytes);
    EXPECT_EQ (tagOfReadBytes (head, 60113, "\xf0\x9f\x8e\x9a").size(), 60113u);
}

// What the processor cannot drop a part of, its parameter state and the user presets' own
// element, is refused whole when it could not be written back; nothing changes.
TEST (SavedState, AParameterStateThatCouldNotBeWrittenBackIsRefusedWhole)
{
    const std::string open = "<FullState currentProgram='5'>", close = "</FullState>";
    const auto thirtyOneMore = numberedAttributes (31).replace ("\"", "'").toStdString();

    struct Case
    {
        const char* label;
        std::string text;
        bool taken;
    };

    const std::vector<Case> cases {
        { "'>' in a parameter's 60,113-byte tag",
          open + "<Params>" + tagOfReadBytes ("<PARAM id='thr' value='-30'", 60113, ">") + "</Params>"
              + close,
          false },
        { "'>' in the parameter state's own tag", open + tagOfReadBytes ("<Params", 60113, ">") + close,
          false },
        { "32 attributes on a parameter given a value",
          open + "<Params><PARAM id='thr'" + thirtyOneMore + "/></Params>" + close, false },
        { "'>' in the user presets' own tag", open + tagOfReadBytes ("<Presets", 60113, ">") + close, false },
        { "'&' references in a parameter's 60,113-byte tag",
          open + "<Params>" + tagOfReadBytes ("<PARAM id='thr' value='-30'", 60113, "&amp;") + "</Params>"
              + close,
          true },
    };

    const auto untouched = stateOf (*editedProcessor());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = editedProcessor();
        load (*p, stateEnvelope (c.text));
        EXPECT_EQ (p->wasLastStateTaken(), c.taken);

        if (c.taken)
        {
            EXPECT_EQ (p->getCurrentProgram(), 5);
            expectWrittenStateReadsBack (*p);
        }
        else
        {
            EXPECT_EQ (stateOf (*p), untouched);
        }
    }
}

// Past a bound on the whole text, the counts as well as the bytes, presets are dropped from the
// end: the written state holds the parameter state in full, the root's program number, and any
// preset's copy once it is selected.
TEST (SavedState, UserPresetsPastAWholeTextBoundAreDroppedFromTheEnd)
{
    const auto& bounds = stateTextBounds;

    auto repeated = [] (const std::string& piece, int count)
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += piece;
        return s;
    };
    auto distinctlyNamed = [] (int count)
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += "<p n" + std::to_string (i) + "='1'/>";
        return s;
    };

    const auto quotes = "<Params name='" + std::string (4096, '"') + "'/>";
    const auto quotesWritten = writtenTagBytesOf (quotes);
    const auto huge =
        "<Params name='Huge'>" + repeated ("<o a10='" + std::string (4096, '"') + "'/>", 370) + "</Params>";
    const auto fullElement = "<p" + numberedAttributes (bounds.maxAttributesPerElement).toStdString() + "/>";
    // With the root's program number, the text's bound on attributes exactly.
    const auto lastElement =
        "<p" + numberedAttributes (bounds.maxAttributesPerElement - 1).toStdString() + "/>";

    struct Case
    {
        const char* label;
        std::string presets;
        int kept; // -1: as many as the text's bytes hold
    };

    // The counts written besides the presets: the root, the parameter state (an element and 15
    // parameters of two attributes each), the presets' element; eight names are the state's own.
    const std::vector<Case> cases {
        { "text", repeated (quotes, 700), -1 },
        { "elements", repeated ("<p/>", bounds.maxElements - 2), bounds.maxElements - 18 },
        { "attributes",
          repeated (fullElement, (bounds.maxAttributes - 1) / bounds.maxAttributesPerElement) + lastElement,
          (bounds.maxAttributes - 31) / bounds.maxAttributesPerElement },
        { "distinct names", distinctlyNamed (bounds.maxDistinctNames - 4), bounds.maxDistinctNames - 9 },
        { "one preset that, selected, would be written twice",
          "<Params name='A'/>" + huge + "<Params name='B'/>", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = makeProcessor();
        load (*p, stateEnvelope ("<FullState currentProgram='6'><Presets>" + c.presets
                                 + "</Presets></FullState>"));
        ASSERT_TRUE (p->wasLastStateTaken());

        if (c.kept >= 0)
        {
            EXPECT_EQ (p->presets.getNumChildren(), c.kept);
        }

        expectWrittenStateReadsBack (*p);

        // At its largest, with the last preset kept selected, the text would not hold one more.
        p->setCurrentProgram (p->getNumPrograms() - 1);
        const auto written = stateOf (*p);
        EXPECT_LE (written.getSize() - 9, bounds.maxTextBytes);

        if (c.kept < 0)
        {
            EXPECT_GT (written.getSize() - 9 + quotesWritten, bounds.maxTextBytes);
        }

        expectWrittenStateReadsBack (*p);
    }
}

// A rename cuts the new name so that the preset's tag stays within the tag's bound, and gives no
// name to a preset that already carries the most attributes one element may.
TEST (SavedState, ARenameKeepsThePresetsTagWithinItsBound)
{
    const auto tagBytes = stateTextBounds.maxTokenBytes;
    const juce::String alphabet ("abcdefghijklmnopqrstuvwxyz");

    struct Case
    {
        const char* label;
        std::string preset;
        juce::String newName;
        juce::String kept;
    };

    const std::vector<Case> cases {
        { "room for twelve bytes", tagOfWrittenBytes ("<Params", tagBytes - 20), alphabet, "abcdefghijkl" },
        { "room for four bytes, the fourth character written in six",
          tagOfWrittenBytes ("<Params", tagBytes - 12), juce::String (juce::CharPointer_UTF8 ("abc\xc3\xa9")),
          "abc" },
        { "the old name's room", tagOfWrittenBytes ("<Params name='Big'", tagBytes), alphabet, "abc" },
        { "no room at all", tagOfWrittenBytes ("<Params", tagBytes - 8), alphabet, "" },
        { "the most attributes already",
          "<Params" + numberedAttributes (stateTextBounds.maxAttributesPerElement).toStdString() + "/>",
          alphabet, "" },
        { "a name that fits", "<Params name='Old'/>", alphabet, alphabet },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = makeProcessor();
        load (*p, stateEnvelope ("<FullState><Presets>" + c.preset + "</Presets></FullState>"));
        ASSERT_TRUE (p->wasLastStateTaken());
        ASSERT_EQ (p->getNumPrograms(), numFactoryPresets + 1);

        const auto before = p->getProgramName (numFactoryPresets);
        p->changeProgramName (numFactoryPresets, c.newName);
        EXPECT_EQ (p->getProgramName (numFactoryPresets), c.kept.isEmpty() ? before : c.kept);
        expectWrittenStateReadsBack (*p);
    }
}
