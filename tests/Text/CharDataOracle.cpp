// Reads experience amounts, one a line, and prints "level start next" for each.
#include <cstdio>

#include "Text/CharData.h"

int main() {
    unsigned long x;
    while (std::scanf("%lu", &x) == 1) {
        u64 lo = 0, hi = 0;
        u32 n = CharDataLevelForExperience(u32(x));
        CharDataLevelBounds(u32(x), &lo, &hi);
        std::printf("%u %llu %llu\n", n, (unsigned long long)lo, (unsigned long long)hi);
    }
    return 0;
}
