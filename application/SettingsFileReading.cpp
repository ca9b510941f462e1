#include "application/SettingsFileReading.h"

namespace tolvanet
{

namespace
{
// The bytes as the framework's reader meets a file: it asks its source for a stream, reads the
// first 8 KiB to find the root, then asks again and reads the whole. A related file (an external
// DTD) is never given: the check refuses every DTD first.
class BytesSource final : public juce::InputSource
{
public:
    BytesSource (const void* data, size_t size)
        : bytes (data),
          numBytes (size)
    {
    }

    juce::InputStream* createInputStream() override
    {
        return new juce::MemoryInputStream (bytes, numBytes, false);
    }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return static_cast<juce::int64> (numBytes); }

private:
    const void* bytes;
    size_t numBytes;
};
} // namespace

std::optional<juce::StringPairArray> readSettingsAsTheFrameworkDoes (const void* bytes, size_t numBytes)
{
    using namespace settingsFileNames;

    // The same path as the framework's reading of a file (PropertiesFile::loadAsXml through
    // parseXMLIfTagMatches): the first 8 KiB for the root's tag, its byte-order marks, then the
    // whole text.
    juce::XmlDocument document { juce::String() };
    document.setInputSource (new BytesSource (bytes, numBytes));
    const auto root = document.getDocumentElementIfTagMatches (fileTag);

    if (root == nullptr)
        return std::nullopt;

    // PropertiesFile::loadAsXml's own walk: each VALUE child of the root, a setting for each
    // non-empty name, a later one replacing an earlier, the value either the element's first
    // child written out as a line of XML or its value attribute. The host's settings compare
    // names exactly, as this array does.
    juce::StringPairArray settings (false);

    for (auto* e : root->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);

        if (name.isNotEmpty())
            settings.set (name, e->getFirstChildElement() != nullptr
                                    ? e->getFirstChildElement()->toString (
                                        juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                    : e->getStringAttribute (valueAttribute));
    }

    return settings;
}

} // namespace tolvanet
