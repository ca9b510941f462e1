// Writes the seed corpus of the state fuzzer: states written by the processor itself after it
// was driven into the situations worth starting from (programs, extreme values, user presets of
// every kind, odd program numbers, long and unusual names), plus a few damaged copies.
//
// Usage: tolvanet_state_seeds <directory>

#include "processor/PluginProcessor.h"
#include "processor/StateText.h"
#include "support/StateEnvelope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>

namespace
{

using tolvanet::PluginProcessor;

// Wraps children in a Params element; nameAttribute is spliced in as raw text, so it must be empty
// or begin with a space.
juce::String paramsXml (const juce::String& nameAttribute, const juce::String& children)
{
    return "<Params" + nameAttribute + ">" + children + "</Params>";
}

juce::String paramXml (const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// Lets the framework escape the name, then keeps only the text between "<x " and "/>". For "Mine"
// this yields ` name="Mine"`, and names full of markup still give well-formed XML.
juce::String nameAttribute (const juce::String& name)
{
    juce::XmlElement e ("x");
    e.setAttribute ("name", name);
    const auto text = e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return " " + text.fromFirstOccurrenceOf ("<x ", false, false).upToLastOccurrenceOf ("/>", false, false);
}

// With the default children the parameter state is an empty `<Params></Params>`. currentProgram is
// inserted unescaped, so odd program texts reach the reader as written.
juce::String fullStateXml (const juce::String& currentProgram, const juce::String& presetsChildren,
                           const juce::String& paramsChildren = {})
{
    return "<FullState currentProgram=\"" + currentProgram + "\">" + paramsXml ({}, paramsChildren)
           + "<Presets>" + presetsChildren + "</Presets></FullState>";
}

// A seed whose own XML fails to parse ends the program with status 1, so a slip in a seed cannot
// silently turn into a seed the processor refuses. Parsed text is wrapped in the binary envelope
// and loaded as a host would load it.
void loadXml (PluginProcessor& p, const juce::String& xmlText)
{
    if (juce::parseXML (xmlText) == nullptr)
    {
        std::fprintf (stderr, "seed XML does not parse: %s\n", xmlText.toRawUTF8());
        std::exit (1);
    }
    const auto block = tolvanet::testing::stateEnvelope (xmlText);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// count tallies every file written, while states keeps only the blocks produced by writeState,
// which the damaged copies are later made from.
class SeedWriter
{
public:
    explicit SeedWriter (juce::File dir)
        : directory (std::move (dir))
    {
    }

    // Any failure to write ends the program, so a printed count always matches the files on disk.
    void write (const juce::String& name, const juce::MemoryBlock& block)
    {
        if (! directory.getChildFile (name + ".state").replaceWithData (block.getData(), block.getSize()))
        {
            std::fprintf (stderr, "cannot write seed %s\n", name.toRawUTF8());
            std::exit (1);
        }
        ++count;
    }

    // The state the processor writes once `setUp` has driven it.
    void writeState (const juce::String& name, const std::function<void (PluginProcessor&)>& setUp)
    {
        // A fresh processor for each seed, so no seed inherits what an earlier set-up did.
        PluginProcessor p;
        setUp (p);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        write (name, block);
        states.push_back (block);
    }

    juce::File directory;
    std::vector<juce::MemoryBlock> states;
    int count = 0;
};

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // Earlier contents are removed first, so the corpus holds only the seeds written in this run.
    dir.deleteRecursively();
    if (! dir.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    SeedWriter seeds (dir);

    seeds.writeState ("default", [] (PluginProcessor&) {});

    // One seed per factory program index from 1 up to the last factory program.
    for (int program = 1; program < tolvanet::numFactoryPresets; ++program)
        seeds.writeState ("factory-" + juce::String (program),
                          [program] (PluginProcessor& p) { p.setCurrentProgram (program); });

    // Normalised 0 and 1 put every parameter at the bottom and the top of its range; the cast
    // names the seeds "all-parameters-at-0" and "all-parameters-at-1".
    for (const float normalised : { 0.0f, 1.0f })
        seeds.writeState ("all-parameters-at-" + juce::String ((int) normalised),
                          [normalised] (PluginProcessor& p)
                          {
                              for (auto* param : p.getParameters())
                                  param->setValueNotifyingHost (normalised);
                          });

    const auto somePresetParams =
        paramXml (tolvanet::params::id::thr, "-30") + paramXml (tolvanet::params::id::amt, "80")
        + paramXml (tolvanet::params::id::fft, "2") + paramXml (tolvanet::params::id::mode, "1")
        + paramXml (tolvanet::params::id::byp, "1");
    // Values beyond their ranges, an enormous number, "nan" and non-numeric text, to reach the
    // reader's handling of values it cannot take as they are.
    const auto outOfRangeParams =
        paramXml (tolvanet::params::id::thr, "400") + paramXml (tolvanet::params::id::maxred, "-7")
        + paramXml (tolvanet::params::id::fft, "17") + paramXml (tolvanet::params::id::mix, "1e30")
        + paramXml (tolvanet::params::id::gain, "nan") + paramXml (tolvanet::params::id::rel, "abc");

    seeds.writeState ("one-user-preset-selected",
                      [&] (PluginProcessor& p)
                      {
                          // Loads one named user preset with current program 0, then selects
                          // program 6 through the host call.
                          loadXml (p,
                                   fullStateXml ("0", paramsXml (nameAttribute ("Mine"), somePresetParams)));
                          p.setCurrentProgram (6);
                      });

    seeds.writeState (
        "presets-of-every-kind",
        [&] (PluginProcessor& p)
        {
            // One state holds a preset with a single parameter, one with no name, a bare PARAM
            // directly under Presets, a foreign element, one with out-of-range values and an empty
            // one; program 9 is then selected.
            loadXml (p, fullStateXml ("7", paramsXml (nameAttribute ("Partial"),
                                                      paramXml (tolvanet::params::id::harsh, "10"))
                                               + paramsXml ({}, somePresetParams)
                                               + paramXml (tolvanet::params::id::thr, "-3")
                                               + "<Other name=\"Stranger\"><Params/></Other>"
                                               + paramsXml (nameAttribute ("Out of range"), outOfRangeParams)
                                               + paramsXml (nameAttribute ("Empty"), {})));
            p.setCurrentProgram (9);
        });

    seeds.writeState ("many-user-presets",
                      [&] (PluginProcessor& p)
                      {
                          juce::String children;
                          // Sixty presets with thr stepping down by 0.5 from 0 (i = 3 gives -1.5)
                          // and focus equal to i; the current program is 40.
                          for (int i = 0; i < 60; ++i)
                              children << paramsXml (
                                  nameAttribute ("Preset " + juce::String (i)),
                                  paramXml (tolvanet::params::id::thr, juce::String (-i * 0.5))
                                      + paramXml (tolvanet::params::id::focus, juce::String (i)));
                          loadXml (p, fullStateXml ("40", children));
                      });

    seeds.writeState (
        "long-and-unusual-names",
        [&] (PluginProcessor& p)
        {
            // "Resonance " repeated 100 times gives a 1000-character name.
            const juce::String longName = juce::String::repeatedString ("Resonance ", 100);
            // XML special characters, a tab, CR and LF, a CDATA end and comment markers, all
            // passed through nameAttribute's escaping.
            const juce::String markup = "<&>\"' \t\r\n]]> <!-- -->";
            // UTF-8 text with two-, three- and four-byte sequences.
            const juce::String unicode =
                juce::CharPointer_UTF8 ("Voz \xc3\xa1spera \xe2\x99\xaa \xf0\x9f\x8e\x9a");
            loadXml (p, fullStateXml ("6", paramsXml (nameAttribute (longName), somePresetParams)
                                               + paramsXml (nameAttribute (markup), {})
                                               + paramsXml (nameAttribute (unicode),
                                                            paramXml (tolvanet::params::id::bt, "6"))));
            p.setCurrentProgram (7);
            // Program 8 is renamed after loading, so the written state carries a name set through
            // the host call rather than read from XML.
            p.changeProgramName (8, unicode + longName);
        });

    // Out-of-range, extreme, partly numeric, non-numeric and empty current-program texts. The file
    // name keeps only digits, lower-case letters, '-' and '+', so "  +12abc" becomes
    // "current-program-+12abc" and the empty text gives "current-program-".
    for (const auto* program : { "-3", "99", "2147483647", "-2147483648", "  +12abc", "word", "" })
        seeds.writeState (
            "current-program-"
                + juce::String (program).retainCharacters ("-0123456789abcdefghijklmnopqrstuvwxyz+"),
            [&] (PluginProcessor& p) { loadXml (p, fullStateXml (program, {})); });

    seeds.writeState ("loaded-params-with-attributes",
                      [&] (PluginProcessor& p)
                      {
                          // A named parameter state with an extra attribute, thr given twice (400
                          // then -12), and an unknown element after Presets.
                          loadXml (p, "<FullState currentProgram=\"2\"><Params name=\"Loaded\" extra=\"1\">"
                                          + outOfRangeParams + paramXml (tolvanet::params::id::thr, "-12")
                                          + "</Params><Presets/><Unknown/></FullState>");
                      });

    // Elements with thousands of attributes, which the parameter state keeps and writes back.
    seeds.writeState ("many-attributes",
                      [&] (PluginProcessor& p)
                      {
                          // 1000 attributes on the parameter state and 2000 on a single PARAM.
                          loadXml (p, "<FullState currentProgram=\"1\"><Params"
                                          + tolvanet::testing::numberedAttributes (1000)
                                          + "><PARAM id=\"thr\" value=\"-9\""
                                          + tolvanet::testing::numberedAttributes (2000)
                                          + "/></Params><Presets/></FullState>");
                      });

    // A long text: thousands of user presets.
    seeds.writeState ("thousands-of-user-presets",
                      [&] (PluginProcessor& p)
                      {
                          // Built in a stream because the text grows by 2000 appends. thr cycles 0
                          // to -35 and mix 0 to 100; i = 37 gives thr -1 and mix 37. The current
                          // program is 1000.
                          juce::MemoryOutputStream children;
                          for (int i = 0; i < 2000; ++i)
                              children << paramsXml (
                                  nameAttribute ("Preset " + juce::String (i)),
                                  paramXml (tolvanet::params::id::thr, juce::String (-(i % 36)))
                                      + paramXml (tolvanet::params::id::mix, juce::String (i % 101)));
                          loadXml (p, fullStateXml ("1000", children.toString()));
                      });

    // Damaged copies of a real state: the fuzzer starts next to each check of the reader.
    const auto& real = seeds.states[(size_t) seeds.states.size() / 2];
    {
        auto truncated = real;
        // Half the bytes are kept, so the length word no longer matches and the terminating zero
        // is lost.
        truncated.setSize (real.getSize() / 2);
        seeds.write ("damaged-truncated", truncated);

        auto badMagic = real;
        // Flips one bit of the first byte of the magic number.
        static_cast<char*> (badMagic.getData())[0] ^= 0x20;
        seeds.write ("damaged-magic", badMagic);

        auto longLength = real;
        // Bytes 4 to 7 are the little-endian length word, as the state fuzzer's envelope check
        // reads it; setting byte 5 to 0xff makes the stated length far larger than the text.
        static_cast<unsigned char*> (longLength.getData())[5] = 0xff;
        seeds.write ("damaged-length", longLength);

        auto negativeLength = real;
        // Setting the top byte of the length word to 0x80 makes it negative when read as a signed
        // 32-bit value.
        static_cast<unsigned char*> (negativeLength.getData())[7] = 0x80;
        seeds.write ("damaged-negative-length", negativeLength);
    }

    // Texts a step past each bound, and the framework's binary-value marker: each is refused.
    {
        const auto& bounds = tolvanet::stateTextBounds;
        const juce::String open (
            "<FullState currentProgram=\"1\"><Params><PARAM id=\"thr\" value=\"-9\"/></Params>");
        const juce::String close ("</FullState>");
        auto repeated = [] (const juce::String& piece, int count)
        { return juce::String::repeatedString (piece, count); };

        juce::String elementNames;
        // Together with FullState, Params and PARAM in the opening text, maxDistinctNames distinct
        // element names exceed the name bound.
        for (int i = 0; i < bounds.maxDistinctNames; ++i)
            elementNames << "<e" << i << "/>";

        // Each "&amp;" or "&#65;" decodes to one byte, so valueBytes + 1 of them give a value one
        // byte longer than the bound.
        const auto valueBytes = static_cast<int> (bounds.maxAttributeValueBytes);
        // Each text adds one step past a bound: the same attributes written twice on one element,
        // one attribute too many, one nesting level beyond maxDepth (counting FullState), and
        // maxElements extra elements on top of those already in the opening text.
        const std::pair<const char*, juce::String> texts[] {
            { "past-repeated-attributes", open + "<o" + tolvanet::testing::numberedAttributes (16)
                                              + tolvanet::testing::numberedAttributes (16) + "/>" + close },
            { "past-attributes-on-one-element",
              open + "<o" + tolvanet::testing::numberedAttributes (bounds.maxAttributesPerElement + 1) + "/>"
                  + close },
            { "past-distinct-names", open + elementNames + close },
            { "past-nesting",
              open + repeated ("<a>", bounds.maxDepth) + repeated ("</a>", bounds.maxDepth) + close },
            { "past-elements", open + repeated ("<e/>", bounds.maxElements) + close },
            { "past-value-references", open + "<Presets><Params name=\"" + repeated ("&amp;", valueBytes + 1)
                                           + "\"/></Presets>" + close },
            { "past-value-character-references", open + "<Presets><Params name=\""
                                                     + repeated ("&#65;", valueBytes + 1) + "\"/></Presets>"
                                                     + close },
            { "binary-value-marker", "<FullState currentProgram=\"1\"><Params><PARAM id=\"thr\" "
                                     "base64:value=\"5.l81X0MG\" value=\"-9\"/></Params></FullState>" },
        };

        for (const auto& [name, text] : texts)
            seeds.write (name, tolvanet::testing::stateEnvelope (text));
    }

    // Texts that read within the bounds but that the writer would spell out past them: a preset
    // tag of '>' (each written "&gt;"), a preset whose child the parameter state gives a 33rd
    // attribute once it is selected, a parameter state that does the same. The presets are
    // dropped and the rest kept; the last is refused whole.
    {
        const juce::String open ("<FullState currentProgram=\"6\"><Presets><Params name=\"A\"/>");
        const juce::String close ("<Params name=\"B\"/></Presets></FullState>");
        juce::String greaterThans;
        // Fifteen attributes of 4000 '>' each read as 60,000 bytes, but the writer spells each one
        // as "&gt;", giving 240,000 bytes.
        for (int i = 0; i < 15; ++i)
            greaterThans << " a" << i << "='" << juce::String::repeatedString (">", 4000) << "'";

        // Thirty-one numbered attributes plus id make 32 on one PARAM.
        const auto thirtyOne = tolvanet::testing::numberedAttributes (31);
        const std::pair<const char*, juce::String> texts[] {
            { "written-past-the-tag-bound", open + "<Params name=\"Big\"" + greaterThans + "/>" + close },
            // Last, so that it is the program the fuzzer leaves selected.
            { "written-with-attributes-past-the-bound", open + "<Params name=\"Big\"><PARAM id=\"thr\""
                                                            + thirtyOne
                                                            + "/></Params></Presets></FullState>" },
            { "parameter-state-written-past-the-bound",
              "<FullState currentProgram=\"1\"><Params><PARAM id=\"thr\"" + thirtyOne
                  + "/></Params></FullState>" },
        };

        for (const auto& [name, text] : texts)
            seeds.write (name, tolvanet::testing::stateEnvelope (text));
    }

    // Reports the number of files written, covering both generated and hand-written seeds.
    std::printf ("%d seeds in %s\n", seeds.count, dir.getFullPathName().toRawUTF8());
    return 0;
}
