// Makes one of the checked build's reports on purpose, so that a test sees
// the reports still name the source file and line (the programs' line tables
// are stored compressed): "heap" reads past a block, "overflow" overflows a
// signed sum.
#include <climits>
#include <cstdio>
#include <cstring>

namespace {
// Out of line, so that each report's first frame is one of these.
[[gnu::noinline]] int ProbeReadPast(const int* block, int count) {
    return block[count];
}

[[gnu::noinline]] int ProbeAddOne(int value) {
    return value + 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "heap") == 0) {
        int* block = new int[4]();
        const int value = ProbeReadPast(block, argc + 2);
        delete[] block;
        return value;
    }
    if (argc == 2 && std::strcmp(argv[1], "overflow") == 0) {
        volatile int largest = INT_MAX;
        return ProbeAddOne(largest);
    }
    std::fprintf(stderr, "usage: san_report_probe heap|overflow\n");
    return 2;
}
