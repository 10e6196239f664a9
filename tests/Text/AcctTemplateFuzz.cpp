// Random text to both template readers and random bytes to the classifier.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Text/AcctTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> text(size / 2 + 1, 0);
    for (size_t k = 0; k + 1 < size; k += 2) {
        char16_t c;
        std::memcpy(&c, data + k, 2);
        text[k / 2] = c;
    }
    text.back() = 0;
    AcctSkillTemplate s;
    AcctEquipTemplate e;
    AcctSkillTemplateFromText(text.data(), &s);
    AcctEquipTemplateFromText(text.data(), &e);
    AcctSkillTemplateDropUnusedSecondary(&s);
    BitReader r;
    BitReaderInit(&r, data, u32(size));
    AcctTemplateClassify(&r, &s, &e);
    // Codes of alphabet characters only reach deeper into the bodies.
    std::vector<char16_t> code(size + 1, 0);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t k = 0; k < size; ++k)
        code[k] = char16_t(alphabet[data[k] & 63]);
    AcctSkillTemplateFromText(code.data(), &s);
    AcctEquipTemplateFromText(code.data(), &e);
    return 0;
}
