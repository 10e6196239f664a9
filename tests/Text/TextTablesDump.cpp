// Prints the compiled fix-up rules, and for each "hash language position"
// line on the input the rule the search finds, for the Python checks.
#include <cstdio>
#include <iostream>
#include <string>

#include "Text/ConstTables.h"

int main() {
    for (u32 i = 0; i < ConstTextFixupCount(); ++i) {
        const TextFixupTag* t = ConstTextFixupGet(i);
        std::printf("rule %u %u %u %u\n", t->hash, t->language, t->tagClass, t->position);
    }
    std::printf("end\n");
    unsigned hash, language, position;
    while (std::cin >> hash >> language >> position) {
        const TextFixupTag* t = ConstTextFixupFind(hash, language, position);
        if (t)
            std::printf("found %u %u %u %u\n", t->hash, t->language, t->tagClass, t->position);
        else
            std::printf("none\n");
    }
    return 0;
}
