#include "processor/StateTextCheck.h"

#include <expat.h>

#include <climits>
#include <memory>
#include <random>

namespace tolvanet
{

namespace
{
// The framework's reader follows its own rules, which match the standard only for well-formed
// text; a parser made for untrusted text decides first whether it is.
//  - A DTD is refused as soon as it begins, before any of its entities is declared, so no
//    entity is ever expanded. (States written here carry none.)
//  - A processing instruction inside an element, with text after it, sends the framework's
//    reader round the same few characters for ever. States written here carry only the XML
//    declaration, which is not one; instructions in the prolog stay allowed, as the reader
//    skips those correctly.
//  - Overlong UTF-8 forms, which the framework's reader would take and its writer then write
//    back broken, are ill-formed to the parser, as are sequences cut short.
//  - An attribute given twice is ill-formed; the framework would keep both, link a parameter
//    by the first and write the last.
struct Scan
{
    XML_Parser parser = nullptr;
    int depth = 0;
    bool rootBegun = false;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }
};

Scan& scanOf (void* userData)
{
    return *static_cast<Scan*> (userData);
}

void XMLCALL startElement (void* userData, const XML_Char*, const XML_Char**)
{
    auto& scan = scanOf (userData);
    scan.rootBegun = true;

    if (++scan.depth > maxStateNestingDepth)
        scan.refuse();
}

void XMLCALL endElement (void* userData, const XML_Char*)
{
    --scanOf (userData).depth;
}

void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
{
    auto& scan = scanOf (userData);

    if (scan.rootBegun)
        scan.refuse();
}

void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    scanOf (userData).refuse();
}

void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*)
{
    scanOf (userData).refuse();
}

// The secret that keeps the parser's hash tables proof against names chosen to collide. Left
// alone, the parser draws a fresh one from the system for every text, a system call that costs
// as much as reading a whole state; one drawn once per run is as secret.
unsigned long hashSalt()
{
    static const unsigned long salt = []
    {
        std::random_device device;
        unsigned long s = 0;

        while (s == 0)
            s = (static_cast<unsigned long> (device()) << 32) ^ device();

        return s;
    }();

    return salt;
}

struct ParserFree
{
    void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
};
} // namespace

bool isSafeStateText (const char* text, size_t numBytes)
{
    if (numBytes > static_cast<size_t> (INT_MAX))
        return false;

    // One parser per thread, reset between texts: it keeps its buffers and tables, which
    // costs less than building them afresh for every state.
    thread_local const std::unique_ptr<XML_ParserStruct, ParserFree> parser { XML_ParserCreate ("UTF-8") };

    // The framework reads the text as UTF-8 whatever its declaration names, and so does the
    // parser: the encoding given here overrides the declared one.
    if (parser == nullptr || XML_ParserReset (parser.get(), "UTF-8") == XML_FALSE)
        return false;

    Scan scan;
    scan.parser = parser.get();
    XML_SetUserData (parser.get(), &scan);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetProcessingInstructionHandler (parser.get(), processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    XML_SetEntityDeclHandler (parser.get(), entityDeclaration);
    XML_SetHashSalt (parser.get(), hashSalt());

    const auto status = XML_Parse (parser.get(), text, static_cast<int> (numBytes), XML_TRUE);
    return status == XML_STATUS_OK && ! scan.refused;
}

} // namespace tolvanet
