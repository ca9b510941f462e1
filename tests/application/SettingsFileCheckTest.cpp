/*
 * Tests checkSettingsText, which reads the text of a settings file and gives a verdict: whether it
 * is usable, the sentence shown to the user when it is not, and the settings it found in held. The
 * helpers build PROPERTIES documents of VALUE elements, and fileTheHostWrites builds a real file
 * through juce::PropertiesFile with a processor's state in it. The tests cover refusals with their
 * exact sentences, inputs sitting exactly on each bound, and agreement with the framework's own
 * reader on files written to disk.
 */
#include "application/SettingsFileCheck.h"
#include "processor/PluginProcessor.h"
#include "support/SettingsReading.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvanet;

namespace
{
bool usable (const std::string& text)
{
    // Gives only the yes or no of the verdict; the refusal tests compare the problem sentence
    // instead.
    return checkSettingsText (text.data(), text.size()).usable;
}

std::string settingsWith (const std::string& values)
{
    // Puts the values inside the XML declaration and the PROPERTIES root, so a case differs from a
    // plain usable file only in the values it gives.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n";
}

std::string storedState (const std::string& val)
{
    // filterState is the key the stored state sits under. val goes in raw, so a case can hold a
    // malformed length or malformed characters.
    return settingsWith ("<VALUE name=\"filterState\" val=\"" + val + "\"/>");
}

std::string repeated (const std::string& piece, size_t times)
{
    std::string s;
    s.reserve (piece.size() * times);

    for (size_t i = 0; i < times; ++i)
        s += piece;

    return s;
}

// The base64 form of a block of zeros, as the framework's encoder writes it.
std::string zerosInBase64 (size_t numBytes)
{
    // The length prefix and the number of characters both come from the same numBytes. They always
    // agree, so only the size is under test.
    return std::to_string (numBytes) + "." + std::string (base64CharsFor (numBytes), '.');
}

// What the host itself writes: a device set-up whose names need references, a path beyond
// ASCII, the window's place and a processor's real state.
std::string fileTheHostWrites()
{
    // createTempFile only names a fresh path; createDirectory turns that path into the folder that
    // options.folderName points at.
    const auto folder = juce::File::createTempFile ("settings");
    folder.createDirectory();

    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tolvanet";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        // Scoped so the file is saved and the PropertiesFile gone before the text is read back
        // from disk.
        juce::PropertiesFile settings (options);

        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        // A device name with &, quotes and angle brackets, so the written XML has to use
        // references for it.
        setup.setAttribute ("audioOutputDeviceName", juce::String (juce::CharPointer_UTF8 (
                                                         "Speakers & Headphones \"Front\" <Ünïcode>")));
        setup.setAttribute ("audioDeviceRate", 48000.0);
        setup.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "hw:1,0");
        settings.setValue ("audioSetup", &setup);
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("lastStateFile", juce::String (juce::CharPointer_UTF8 (
                                                "/home/\xc3\xa9l\xc3\xa8ve/\xe6\x9f\xbb.state")));
        settings.setValue ("windowX", 120);
        settings.setValue ("windowY", -40);

        // A real processor's getStateInformation gives filterState a length and characters exactly
        // as the host produces them.
        PluginProcessor processor;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.save();
    }

    // The file is named applicationName plus filenameSuffix, inside folderName.
    const auto text = folder.getChildFile ("Tolvanet.settings").loadFileAsString().toStdString();
    folder.deleteRecursively();
    return text;
}
} // namespace

TEST (SettingsFileCheck, FileTheHostWritesIsUsable)
{
    const auto text = fileTheHostWrites();
    // Guards against a file that lacks the state, which would let the check pass without testing
    // the state at all.
    ASSERT_NE (text.find ("filterState"), std::string::npos);
    const auto verdict = checkSettingsText (text.data(), text.size());
    EXPECT_TRUE (verdict.usable) << verdict.problem;
}

// Each is refused for its own fault, in the words the user is shown.
TEST (SettingsFileCheck, DamagedOrHostileFilesAreRefusedForWhatIsWrong)
{
    // Each sentence is compared exactly with EXPECT_STREQ, so a reworded message fails here.
    const auto* notXml = "it is not well-formed XML within the bounds of a settings file";
    const auto* otherRoot = "its root element is not the settings' own";
    const auto* negative = "its stored state's length is negative";
    const auto* beyondBound = "its stored state's length is beyond the bound of a state";
    const auto* mismatch = "its stored state's length does not match its characters";
    const auto* notBase64 = "its stored state is not in base64 form";
    const auto* withReferences = "its stored state is written with references";
    const auto* content = "its stored state's element holds content";
    const auto* longValue = "a value in it is longer than a setting's bound";
    const auto* references = "it holds more references than a settings file may";

    // '3.ABCD' names 3 bytes, which is 24 bits, and four six-bit characters hold 24 bits exactly.
    // '4.ABCD' and '2.ABCD' name lengths that need another number of characters, so both mismatch.
    // '2000000000.ABCD' is refused as beyond the bound, not as a mismatch. 256 VALUE elements are
    // refused here, while 255 pass in the bounds test.
    const struct
    {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        { "empty", "", notXml },
        { "junk", "\x01\x02 not a settings file \xff", notXml },
        { "truncated", settingsWith ("<VALUE name=\"a\" val=\"b\"/>").substr (0, 60), notXml },
        { "the framework's binary form", std::string ("PROP\x01\x00\x00\x00", 8) + "abc", notXml },
        { "another root element", "<html><VALUE name=\"a\" val=\"b\"/></html>", otherRoot },
        { "a processing instruction inside an element",
          "<PROPERTIES><?pi?>x<VALUE name=\"a\" val=\"b\"/></PROPERTIES>", notXml },
        { "a DTD", "<!DOCTYPE PROPERTIES [<!ENTITY e \"x\">]><PROPERTIES/>", notXml },
        // The host files each value with a search through the ones before it.
        { "more elements than the bound", settingsWith (repeated ("<VALUE name=\"a\" val=\"b\"/>", 256)),
          notXml },
        { "a binary value's attribute", settingsWith ("<VALUE name=\"a\" base64:val=\"b\"/>"), notXml },
        { "a negative length", storedState ("-1.ABCD"), negative },
        { "a huge length", storedState ("2000000000.ABCD"), beyondBound },
        { "a length one beyond a state's bound", storedState (zerosInBase64 (maxStoredStateBytes + 1)),
          beyondBound },
        { "a length of more characters", storedState ("4.ABCD"), mismatch },
        { "a length of fewer characters", storedState ("2.ABCD"), mismatch },
        { "no length", storedState (".ABCD"), notBase64 },
        { "no dot", storedState ("ABCD"), notBase64 },
        { "a character beyond the alphabet", storedState ("3.AB=D"), notBase64 },
        { "white space before the length", storedState (" 3.ABCD"), notBase64 },
        { "a state written with references", storedState ("3.&#65;BCD"), withReferences },
        { "a state's element with text in it", settingsWith ("<VALUE name=\"filterState\">-1.ABCD</VALUE>"),
          content },
        { "a state's element with an element in it",
          settingsWith ("<VALUE name=\"filterState\" val=\"0.\"><X a=\"-1.ABCD\"/></VALUE>"), content },
        { "a value one byte beyond a setting's bound",
          settingsWith ("<VALUE name=\"a\" val=\"" + std::string (maxSettingValueBytes + 1, 'x') + "\"/>"),
          longValue },
        { "a reference beyond the bound",
          settingsWith ("<VALUE name=\"a\" val=\"" + repeated ("&amp;", 2049) + "\"/><VALUE name=\"b\" val=\""
                        + repeated ("&amp;", 2048) + "\"/>"),
          references },
        // Nested in a setting, the framework writes each of these as a reference and reads them back.
        { "nested characters the writer turns into references beyond the bound",
          settingsWith ("<VALUE name=\"audioSetup\"><DEVICESETUP a=\"" + std::string (2049, '^') + "\" b=\""
                        + std::string (2048, '>') + "\"/></VALUE>"),
          references },
    };

    // Every case here is expected to be refused, each with the sentence that fits its fault.
    for (const auto& c : cases)
    {
        const auto verdict = checkSettingsText (c.text.data(), c.text.size());
        EXPECT_FALSE (verdict.usable) << c.what;
        EXPECT_STREQ (verdict.problem, c.problem) << c.what;
    }
}

TEST (SettingsFileCheck, FilesAtTheBoundsAreUsable)
{
    // Each call sits exactly on a bound that the refusal test crosses by one: maxStoredStateBytes
    // of state, 255 VALUE elements against 256, and maxSettingValueBytes of value.
    EXPECT_TRUE (usable (storedState (zerosInBase64 (maxStoredStateBytes))));
    // '0.' names zero bytes with no characters; an empty val is accepted as well.
    EXPECT_TRUE (usable (storedState ("0.")));
    EXPECT_TRUE (usable (settingsWith (repeated ("<VALUE name=\"a\" val=\"b\"/>", 255))));
    EXPECT_TRUE (usable (storedState ("")));
    EXPECT_TRUE (usable (storedState ("3.ABCD")));
    EXPECT_TRUE (usable (
        settingsWith ("<VALUE name=\"a\" val=\"" + std::string (maxSettingValueBytes, 'x') + "\"/>")));
    // 2048 plus 2048, 4096 &amp; references in all, pass, where 2049 plus 2048 are refused. The
    // limit is therefore on the file's total, not on each value.
    EXPECT_TRUE (
        usable (settingsWith ("<VALUE name=\"a\" val=\"" + repeated ("&amp;", 2048)
                              + "\"/><VALUE name=\"b\" val=\"" + repeated ("&amp;", 2048) + "\"/>")));
    // No reference is typed here. The 2048 '^' and 2048 '>' are still counted as the 4096
    // references the writer would produce, and one more is refused.
    EXPECT_TRUE (
        usable (settingsWith ("<VALUE name=\"audioSetup\"><DEVICESETUP a=\"" + std::string (2048, '^')
                              + "\" b=\"" + std::string (2048, '>') + "\"/></VALUE>")));
    // Only a direct VALUE of the root names a setting.
    EXPECT_TRUE (usable (
        settingsWith ("<VALUE name=\"audioSetup\"><VALUE name=\"filterState\" val=\"-1.x\"/></VALUE>")));
}

// The check and the framework's own reader side by side, on files written to disk as the
// application meets them: a file the check passes gives every setting it holds through a real
// PropertiesFile, and one it refuses is refused for the reason the framework's reading shows.
TEST (SettingsFileCheck, AgreesWithTheFrameworksReader)
{
    const auto* readsNothing = "the framework's reader would read nothing from it";
    const auto* readsOtherwise = "the framework's reader would read it otherwise";
    const auto* negative = "its stored state's length is negative";
    const auto* beyondBound = "its stored state's length is beyond the bound of a state";
    const auto* longValue = "a value in it is longer than a setting's bound";
    const auto* withReferences = "a long value in it is written with references";
    const auto* notXml = "it is not well-formed XML within the bounds of a settings file";
    const auto* cdata = "it holds a character data section";
    const auto* mixed = "a setting in it mixes text and elements";

    // carried gives every passing case a path and a valid state. held is then never empty, and the
    // comparison with the framework's reading covers both.
    const std::string carried = "<VALUE name=\"lastStateFile\" val=\"/home/u/a.state\"/>"
                                "<VALUE name=\"filterState\" val=\"3.ABCD\"/>";
    // 9000 characters of comment push the root past the first 8 KiB, which is 8192 bytes; 8000
    // characters leave it inside.
    const std::string comment = "<!--" + std::string (9000, 'c') + "-->";
    const std::string shortComment = "<!--" + std::string (8000, 'c') + "-->";
    const std::string nonAscii = "\xc3\xa9t\xc3\xa9"; // "été"

    // Tag names match in any case, for the root and for VALUE, but a setting's name does not:
    // 'FilterState' is another key, and its -1 length is never judged. The root tag made of three
    // 4000-character attributes ends past 8192 bytes. A 9000-character comment inside the root
    // passes, so the 8 KiB look covers only the start of the root.
    const struct
    {
        const char* what;
        std::string text;
        const char* problem; // nullptr: the file passes
    } cases[] = {
        { "the file the host writes", fileTheHostWrites(), nullptr },
        // Tag names in any case are the framework's own: each is judged as the setting it is.
        { "a lower-case VALUE holding a negative state length",
          "<PROPERTIES><value name=\"filterState\" val=\"-1.ABCD\"/></PROPERTIES>", negative },
        { "a capitalised VALUE holding a huge state length",
          "<PROPERTIES><Value name=\"filterState\" val=\"2000000000.ABCD\"/></PROPERTIES>", beyondBound },
        { "a lower-case root holding a negative state length",
          "<properties><VALUE name=\"filterState\" val=\"-1.ABCD\"/></properties>", negative },
        { "a mixed-case root and VALUE holding a huge state length",
          "<Properties><vALUE name=\"filterState\" val=\"2000000000.ABCD\"/></Properties>", beyondBound },
        { "tags in other cases holding settings",
          "<properties>" + carried + "<value name=\"w\" val=\"1\"/></properties>", nullptr },
        { "a long value of a lower-case VALUE",
          "<PROPERTIES><value name=\"a\" val=\"" + std::string (maxSettingValueBytes + 1, 'x')
              + "\"/></PROPERTIES>",
          longValue },
        { "a long value written with a reference",
          "<PROPERTIES><VALUE name=\"a\" val=\"&amp;" + std::string (maxSettingValueBytes, 'x')
              + "\"/></PROPERTIES>",
          withReferences },
        { "a state key in another case, which the host does not read",
          "<PROPERTIES><VALUE name=\"FilterState\" val=\"-1.ABCD\"/></PROPERTIES>", nullptr },
        // The framework looks for the root in the first 8 KiB.
        { "a comment of 9,000 characters before the root",
          comment + "<PROPERTIES>" + carried + "</PROPERTIES>", readsNothing },
        { "a comment of 8,000 characters before the root",
          shortComment + "<PROPERTIES>" + carried + "</PROPERTIES>", nullptr },
        { "9,000 spaces before the root",
          std::string (9000, ' ') + "<PROPERTIES>" + carried + "</PROPERTIES>", readsNothing },
        { "8,000 spaces before the root",
          std::string (8000, ' ') + "<PROPERTIES>" + carried + "</PROPERTIES>", nullptr },
        { "a root tag that ends beyond 8 KiB",
          "<PROPERTIES a=\"" + std::string (4000, 'a') + "\" b=\"" + std::string (4000, 'b') + "\" c=\""
              + std::string (4000, 'c') + "\">" + carried + "</PROPERTIES>",
          readsNothing },
        { "a comment of 9,000 characters inside the root",
          "<PROPERTIES>" + comment + carried + "</PROPERTIES>", nullptr },
        { "a byte-order mark", "\xef\xbb\xbf<PROPERTIES>" + carried + "</PROPERTIES>", nullptr },
        // Names beyond ASCII, as the framework's reader takes them.
        { "an attribute name beyond ASCII",
          "<PROPERTIES><VALUE name=\"w\" val=\"1\" " + nonAscii + "=\"1\"/>" + carried + "</PROPERTIES>",
          readsNothing },
        { "an attribute name beyond ASCII in the device set-up",
          "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP " + nonAscii + "=\"1\"/></VALUE>" + carried
              + "</PROPERTIES>",
          readsNothing },
        { "an element name beyond ASCII", "<PROPERTIES><" + nonAscii + "/>" + carried + "</PROPERTIES>",
          readsNothing },
        { "setting names and values beyond ASCII",
          "<PROPERTIES><VALUE name=\"" + nonAscii + "\" val=\"" + nonAscii + "\"/>" + carried
              + "</PROPERTIES>",
          nullptr },
        // XML reads these characters otherwise than the framework.
        { "a tab typed raw in a value",
          "<PROPERTIES><VALUE name=\"a\" val=\"x\ty\"/>" + carried + "</PROPERTIES>", readsOtherwise },
        { "a line break typed raw in a value",
          "<PROPERTIES><VALUE name=\"a\" val=\"x\ny\"/>" + carried + "</PROPERTIES>", readsOtherwise },
        { "an empty character data section in a setting",
          "<PROPERTIES><VALUE name=\"a\" val=\"x\"><![CDATA[]]></VALUE>" + carried + "</PROPERTIES>", cdata },
        // The framework's writer fails on these as it copies the set-up into a line of text.
        { "text before an element in the device set-up",
          "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP>t<!-- --><A><B/></A></DEVICESETUP></VALUE>"
              + carried + "</PROPERTIES>",
          mixed },
        { "white space in a character data section before an element in the device set-up",
          "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP><![CDATA[ ]]><A x=\"" + std::string (70, 'x')
              + "\" y=\"1\"/></DEVICESETUP></VALUE></PROPERTIES>",
          cdata },
        { "text after the elements in the device set-up",
          "<PROPERTIES><VALUE "
          "name=\"audioSetup\"><DEVICESETUP><A><B/></A>t</DEVICESETUP></VALUE></PROPERTIES>",
          nullptr },
        { "an upper-case reference", "<PROPERTIES><VALUE name=\"a\" val=\"&AMP;\"/></PROPERTIES>", notXml },
        // The framework's walk: a later setting replaces an earlier one, one without a name is left out.
        { "a setting given twice and one without a name",
          "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE val=\"2\"/><VALUE name=\"\" val=\"3\"/>"
          "<VALUE name=\"a\" val=\"4\"/></PROPERTIES>",
          nullptr },
        { "a stored state given twice, the second hostile",
          "<PROPERTIES><VALUE name=\"filterState\" val=\"3.ABCD\"/><value name=\"filterState\" "
          "val=\"-1.ABCD\"/>"
          "</PROPERTIES>",
          negative },
        { "a setting that is XML, after white space and a comment",
          "<PROPERTIES><VALUE name=\"audioSetup\">\n  <!-- set-up -->\n  <DEVICESETUP deviceType=\"ALSA\"/>\n"
          "</VALUE></PROPERTIES>",
          nullptr },
        { "a setting that holds text", "<PROPERTIES><VALUE name=\"a\" val=\"x\">text</VALUE></PROPERTIES>",
          nullptr },
    };

    const auto folder = juce::File::createTempFile ("agreement");
    ASSERT_TRUE (folder.createDirectory());
    // One file is overwritten for each case, so the framework reads the same bytes the check saw.
    const auto file = folder.getChildFile ("Tolvanet.settings");

    for (const auto& c : cases)
    {
        // Written to disk first, because readWithPropertiesFile reads a file rather than a string.
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));
        const auto verdict = checkSettingsText (c.text.data(), c.text.size());

        // Only a file the check passes is given to the framework: some of the others crash it.
        if (c.problem == nullptr)
        {
            ASSERT_TRUE (verdict.usable) << c.what << ": " << verdict.problem;
            const auto reading = tolvanet::testing::readWithPropertiesFile (file);
            // A pass with nothing held would agree trivially with an empty reading, so held must
            // hold something.
            EXPECT_FALSE (verdict.held.empty()) << c.what;
            // differenceBetween is expected to give an empty string when the check's settings and
            // the framework's reading are the same.
            EXPECT_EQ (tolvanet::testing::differenceBetween (verdict.held, reading), "") << c.what;
        }
        else
        {
            EXPECT_FALSE (verdict.usable) << c.what;
            EXPECT_STREQ (verdict.problem, c.problem) << c.what;
        }
    }

    folder.deleteRecursively();
}
