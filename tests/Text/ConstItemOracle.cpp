// Answers "dye VALUE VARIANT" with the record bytes and the mixed colour and "deck SEED PROF"
// with the size-20 pool (normals then elites), for the Python references.
#include <cstdio>
#include <iostream>
#include <string>

#include "Text/ConstItem.h"

int main() {
    std::string kind;
    unsigned a, b;
    while (std::cin >> kind >> a >> b) {
        if (kind == "dye") {
            u8 r[5], m[3] = {0, 0, 0};
            ConstItemDyeRecord(a, b, r, m);
            std::printf("%u %u %u %u %u %u %u %u\n", r[0], r[1], r[2], r[3], r[4], m[0], m[1],
                        m[2]);
        } else {
            TArray<u32> deck;
            ConstSealedDeckBuild(&deck, a, 20, b, false);
            for (u32 s : deck)
                std::printf(" %u", s);
            std::printf("\n");
        }
    }
    return 0;
}
