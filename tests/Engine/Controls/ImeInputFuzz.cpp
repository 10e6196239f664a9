// Random answers of the input method through the record builders: checked,
// dropped or packed, never a fault; every record's block is consistent.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Controls/ImeInput.h"
#include "Platform/PlatIme.h"

namespace {

// Deals out the fuzz input from front to back, with p and n moving together. Once the input is
// used up it gives zeros and empty vectors, so callers need no check of their own.
struct Reader {
    const uint8_t* p;
    size_t n;
    // Little-endian; missing bytes count as zero, so the last two bytes 34 12 give 0x1234.
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4 && n; ++i, ++p, --n)
            v |= uint32_t(*p) << (8 * i);
        return v;
    }
    // The first byte chooses the length, modulo max + 1, so 255 is the longest whatever max says.
    // That byte is itself used up, hence n - 1: with 10 bytes left and a first byte of 20, the
    // result has 9.
    std::vector<uint8_t> Bytes(size_t max) {
        size_t k = n ? std::min<size_t>(*p % (max + 1), n - 1) : 0;
        if (n) {
            ++p;
            --n;
        }
        std::vector<uint8_t> out(p, p + k);
        p += k;
        n -= k;
        return out;
    }
};

// Volatile, so the compiler must keep the reads that go into the sum.
volatile uint32_t g_sink;

// Adds up the size a block claims in its own header words and traps if the allocation is smaller.
// It owns the block it took and frees it.
void Check(const OsInputRecord& r) {
    void* b = OsInputTakeBlock(r.data);
    if (!b)
        return;
    const uint32_t size = MemSize(b);
    const uint32_t* w = static_cast<const uint32_t*>(b);
    uint64_t need = 0;
    if (r.kind == OS_INPUT_COMPOSITION)
        need = 32ull + w[6] + w[7];
    else if (r.kind == OS_INPUT_CANDIDATE_OPEN || r.kind == OS_INPUT_CANDIDATE_CHANGE)
        need = 32ull + w[7];
    else if (r.kind == OS_INPUT_IME_PRIVATE)
        need = 16ull + w[3];
    if (need > size)
        __builtin_trap();
    // Reading each claimed byte lets a memory-checking build notice one that is not readable.
    uint32_t sum = 0;
    for (uint64_t i = 0; i < need; ++i)
        sum += static_cast<const uint8_t*>(b)[i];
    g_sink = sum;
    MemFree(b);
}

}  // namespace

// The first four bytes are read as the layout: these seeds give 0xE0010411 and 0xE0040804.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string("\x11\x04\x01\xE0", 4) + std::string(64, '\x02'));
    seeds->push_back(std::string("\x04\x08\x04\xE0", 4) + std::string(64, '\x05'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PlatImeScript script;
    Reader in{data, size};
    // The script is static, so it is emptied to keep one input's answers out of the next run.
    script = PlatImeScript{};
    script.layout = in.U32();
    PlatImeUseScript(&script);
    OsInputTestReset();
    ImeInitialize();
    ImeAttachWindow(1);
    ImeCommand(1, 0, 0);
    const uint32_t text = in.U32();
    ImeSetText(u"abc", 4);
    // Each position is 0 to 4 while "abc" ends at 3, so one beyond the text is tried too.
    ImeSetSelection(text % 5, (text >> 8) % 5, (text >> 16) % 5);
    for (int step = 0; step < 4 && in.n; ++step) {
        std::vector<uint8_t> s = in.Bytes(600);
        script.composition.assign(s.size() / 2, u'\0');
        if (!script.composition.empty())
            std::memcpy(script.composition.data(), s.data(), script.composition.size() * 2);
        script.result = script.composition.substr(0, script.composition.size() / 2);
        // A composition here has at most 127 units, so many cursors lie beyond it.
        script.cursor = in.U32() % 520;
        script.attributes = in.Bytes(300);
        script.clauses = in.Bytes(1100);
        script.candidates = in.Bytes(700);
        if (script.candidates.size() >= 24 && (in.U32() & 1)) {
            // A block whose size word is right, so the deeper checks run.
            const uint32_t n = uint32_t(script.candidates.size());
            std::memcpy(script.candidates.data(), &n, 4);
        }
        script.fileName = (in.U32() & 1) ? "msscipya.ime" : "";
        script.fileVersion = in.U32();
        script.hasReadingFunction = in.U32() & 1;
        script.reading = u"\u3105\u3106";
        script.readingCursor = in.U32();
        const uint32_t pick = in.U32();
        const uint32_t msgs[] = {0x10F, 0x282, 0x282, 0x282, 0x10E, 0x51, 0x281, 0x102};
        const uint32_t msg = msgs[pick % 8];
        uintptr_t w = msg == 0x282 ? (pick >> 8) % 16 : 1;
        intptr_t l = msg == 0x10F ? intptr_t(pick >> 8) : msg == 0x282 ? 1 : intptr_t(script.layout);
        OsInputWndMessage(1, msg, w, l);
        OsInputRecord r;
        // Emptied after each message, so no block waits in the queue for a later step.
        while (OsInputNext(&r))
            Check(r);
    }
    ImeDetachWindow();
    PlatImeUseScript(nullptr);
    OsInputTestReset();
    return 0;
}
