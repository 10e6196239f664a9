// Random words to the validator and, when valid, to the name resolution.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Text/TextCoded.h"

namespace {

struct Names {
    const uint8_t* data;
    size_t size;
    size_t at;
};

const TextWord* Name(u32 value, void* param) {
    auto* n = static_cast<Names*>(param);
    const uint8_t pick = n->at < n->size ? n->data[n->at++] : 0;
    switch (pick % 4) {
    case 0:
        return nullptr;
    case 1:
        return TextEncodeId(value);
    case 2: {
        const char16_t name[] = {u'N', char16_t(pick), u'[', char16_t(value & 0xFFFF), 0};
        return TextEncodeIdArgs(pick, {TextArgStr(7, name[3] ? name : u"x")});
    }
    default:
        return TextEncodeIdArgs(value, {TextArgNum(1, pick), TextArgCoded(10, TextEncodeId(1))});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* ctx = [] {
        TextRegisterSlot();
        PropContext* c = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(c);
        return c;
    }();
    (void)ctx;
    std::vector<TextWord> words(size / 2 + 1, 0);
    std::memcpy(words.data(), data, size / 2 * 2);
    // Most inputs get a terminator at the end, some hold it where it fell.
    if (size % 2)
        words.back() = 0;
    if (TextValidateCoded(words.data(), words.data() + words.size(), false) &&
        TextIsValidCoded(words.data())) {
        Names names{data, size, 0};
        const TextWord* r = TextResolveIdArgs(words.data(), 13, 15, Name, &names);
        if (!TextIsValidCoded(r))
            __builtin_trap();
    }
    TextBuffersRecycle();
    return 0;
}

// Valid strings with player arguments, nested ones among them, as words
// plus one odd byte so that they keep their own terminator.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const std::vector<std::vector<TextWord>> strings = {
        {0x0105, 0x010D, 0x0107, 0},
        {0x8103, 0x0AA0, 0x010E, 0x8101, 0x0100, 0x010A, 0x0100, 0x010F, 0x0101, 0x0001, 0x0002,
         0x0200, 0x0108, 0x0061, 0x0001, 0},
        {0x0100, 0x010A, 0x0100, 0x010A, 0x0101, 0x010D, 0x0102, 0x0001, 0x0001, 0x0003, 0x0061,
         0x0001, 0},
    };
    for (const auto& s : strings) {
        std::string bytes(reinterpret_cast<const char*>(s.data()), s.size() * 2);
        bytes.push_back('\0');
        seeds->push_back(bytes);
    }
}
