// Prints the self-test's expected-value table as C++ source.
#include <cstdio>

#include "Base/os/ExeSelfTest.h"

int main() {
    static u32 table[1024];
    ExeSelfTestComputeReference(table);
    std::printf("// Produced by tools/os/SelfTestTable on a sound machine.\n");
    std::printf("#include \"Base/os/ExeSelfTest.h\"\n\nu32 g_exeSelfTestExpected[1024] = {\n");
    // Six values to a row. 1024 is not a multiple of six, so the last row holds four and index
    // 1023 needs its own line end.
    for (int i = 0; i < 1024; ++i)
        std::printf("%s0x%08X,%s", i % 6 == 0 ? "    " : "", table[i], i % 6 == 5 || i == 1023 ? "\n" : " ");
    std::printf("};\n");
    return 0;
}
