// Any command line, including @files it names, parses without a fault.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "App/AppOptionsCmd.h"

namespace {
// The last two entries have no name, so only position can match them: one a required text, the
// other an integer.
const CmdOption kTable[] = {
    {CMD_TYPE_TEXT, u"name", 1},
    {CMD_TYPE_INTEGER, u"num", 2},
    {CMD_TYPE_REAL, u"real", 3},
    {CMD_TYPE_SWITCH, u"sw", 4},
    {CMD_TYPE_SWITCH | CMD_FLAG_DEFAULT_ON, u"swoff", 5},
    {CMD_TYPE_NUMBER | CMD_FLAG_CASE_SENSITIVE, u"Big", 6},
    {CMD_POSITIONAL_REQUIRED | CMD_TYPE_TEXT, nullptr, 7},
    {1 | CMD_TYPE_INTEGER, nullptr, 8},
};
void OnError(const char16_t*, u32, const char16_t*, const char16_t*, void*) {}
}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* s : {"-name=x -num 0x1F /real:2.5 -sw+swoff- pos 7",
                          "\"quoted arg\" -Big=010 -swoff -sw-", "-nam -num=9z @/nonexistent"}) {
        std::string bytes;
        // A zero byte follows each character, so the seed reads back as little-endian UTF-16 in
        // the entry point below: 'n' becomes 6E 00.
        for (const char* c = s; *c; ++c) {
            bytes.push_back(*c);
            bytes.push_back(0);
        }
        seeds->push_back(bytes);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes make one unit and an odd last byte is dropped, so 5 bytes give 2 units. The string
    // adds the ending zero, which the parser needs because it gets a pointer and no length.
    std::u16string line(size / 2, u'\0');
    std::memcpy(line.data(), data, line.size() * 2);
    CmdParser* p = CmdParserCreate(kTable, sizeof kTable / sizeof kTable[0]);
    CmdParserParse(p, line.c_str(), OnError, nullptr, nullptr);
    CmdParserDestroy(p);
    return 0;
}
