// "S p s n a0..a11 r0..r11 k0..k7" writes a skill code, "E n (slot item k u0 u1 u2
// colour)x7" an equipment code; "s CODE" and "e CODE" read one back. Replies
// are one line: the code, or the validity and the record's fields.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "Text/AcctTemplate.h"

// Answers requests from standard input until it ends, one reply line per request line, so a caller
// can pair them by position. The first word picks the direction: S and E fill a zeroed record from
// numbers and print its code, while the other kinds parse a code and print the result flag
// followed by the record's fields. No state is carried from one line to the next.
int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "S" || kind == "E") {
            TArray<char16_t> out;
            if (kind == "S") {
                // Zeroed first, so fields missing from a short line stay 0.
                AcctSkillTemplate t = {};
                in >> t.primary >> t.secondary >> t.attributeCount;
                for (u32& v : t.attributes) in >> v;
                for (u32& v : t.ranks) in >> v;
                for (u32& v : t.skills) in >> v;
                AcctSkillTemplateToText(&t, &out);
            } else {
                AcctEquipTemplate t = {};
                in >> t.itemCount;
                // Each item takes seven numbers whatever its upgradeCount, so unused upgrades
                // still need a placeholder.
                for (AcctEquipItem& it : t.items)
                    in >> it.slot >> it.item >> it.upgradeCount >> it.upgrades[0] >>
                        it.upgrades[1] >> it.upgrades[2] >> it.colour;
                AcctEquipTemplateToText(&t, &out);
            }
            // Relies on the text ending in a zero character; the cast keeps just the low byte,
            // enough for ASCII codes.
            for (const char16_t* c = out.Ptr(); *c; ++c)
                std::putchar(char(*c));
            std::putchar('\n');
            continue;
        }
        std::string code;
        in >> code;
        std::u16string wide(code.begin(), code.end());
        if (kind == "s") {
            AcctSkillTemplate t = {};
            const u32 ok = AcctSkillTemplateFromText(wide.c_str(), &t);
            std::printf("%u %u %u %u", ok, t.primary, t.secondary, t.attributeCount);
            // The count is printed as read, but at most 12 pairs follow it.
            for (u32 i = 0; i < t.attributeCount && i < 12; ++i)
                std::printf(" %u %u", t.attributes[i], t.ranks[i]);
            // Skills have no count: with two attributes the reply is 4 + 4 + 8 = 16 numbers.
            for (u32 v : t.skills)
                std::printf(" %u", v);
        } else {
            AcctEquipTemplate t = {};
            const u32 ok = AcctEquipTemplateFromText(wide.c_str(), &t);
            std::printf("%u %u", ok, t.itemCount);
            for (u32 i = 0; i < t.itemCount; ++i) {
                const AcctEquipItem& it = t.items[i];
                // Colour precedes the upgrades here, unlike in the E request, so the
                // variable-length part comes last.
                std::printf(" %u %u %u %u", it.slot, it.item, it.upgradeCount, it.colour);
                for (u32 k = 0; k < it.upgradeCount; ++k)
                    std::printf(" %u", it.upgrades[k]);
            }
        }
        std::printf("\n");
    }
    return 0;
}
