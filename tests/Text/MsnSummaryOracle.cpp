// Reads summary blobs in hex, one a line. Prints "bad" for a refused blob,
// else the upgrade flag, the record's fields and the version-6 blob we write.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Text/MsnSummary.h"

int main() {
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        std::vector<u8> blob;
        for (size_t i = 0; line[i] && line[i + 1] && line[i] != '\n'; i += 2) {
            unsigned v = 0;
            std::sscanf(line + i, "%2x", &v);
            blob.push_back(u8(v));
        }
        MsnSummary s;
        bool up = false;
        if (!MsnSummaryRead(u32(blob.size()), blob.data(), &s, &up)) {
            std::printf("bad\n");
            continue;
        }
        std::printf("%d %u %u %u %u %u %u %u %u %u %u %u %u %u %u", up ? 1 : 0, s.a, s.f0, s.b, s.c,
                    s.d, s.e, s.count, s.f1, s.g, s.h, s.f2, s.f3, s.f4, 0u);
        for (u32 i = 0; i < s.count; ++i)
            std::printf(" %u,%u,%u", s.p[i], s.q[i], s.r[i]);
        TArray<u8> out;
        MsnSummaryWrite(s, &out);
        std::printf(" ");
        for (u32 i = 0; i < out.Count(); ++i)
            std::printf("%02x", out[i]);
        std::printf("\n");
    }
    return 0;
}
