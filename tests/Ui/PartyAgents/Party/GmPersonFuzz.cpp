// The person list under random operations (names in case variants, both
// kinds, ticks of any length, clears) and the character record's value
// rows under random created and changed records (any values, no record),
// with rows made and destroyed between them. Nothing may crash or assert,
// and the records stay one per kind and key.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Ui/PartyAgents/Competitive/AttribValueLine.h"
#include "Ui/PartyAgents/Party/GmPerson.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;

u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}

// A few names, each in random letter case, some empty or long.
std::u16string Name() {
    static const char* const kNames[] = {"ann", "bo", "", "Cyrus the Long of the Eastern Marches and Beyond", "d"};
    std::u16string s;
    for (const char* c = kNames[Small(5)]; *c; ++c)
        s.push_back(char16_t(Small(2) && *c >= 'a' && *c <= 'z' ? *c - 32 : *c));
    if (Small(8) == 0)
        s.push_back(char16_t(0x4E00));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    GmPersonCreate();
    std::vector<FrHandle> rows;
    u32 types[8] = {};
    for (u32 steps = 0; r.More() && steps < 400; ++steps) {
        switch (r.Byte() % 8) {
        case 0:
        case 1: {
            const std::u16string text = Name(), key = Name();
            if (Small(2))
                GmPersonSetFirstText(Small(2), text.c_str(), key.c_str());
            else
                GmPersonSetSecondText(Small(2), text.c_str(), key.c_str());
            break;
        }
        case 2: {
            static const float kOdd[] = {0, -1, 2, 2.5f, 1e30f, NAN, INFINITY, -INFINITY};
            GmPersonTick(Small(2) ? float(r.Byte()) / 100.0f : kOdd[Small(8)]);
            break;
        }
        case 3:
            if (Small(8) == 0)
                GmPersonReset();
            break;
        case 4: {
            const u32 slot = Small(8);
            types[slot] = Small(4) ? Small(6) : r.Word();
            const FrHandle row = FrFrameCreate(g_parent, 0x300, slot, AttribValueLineProc,
                                               Small(8) ? FrParam(&types[slot]) : 0, nullptr);
            if (row && FrFrameIsValid(row)) {
                FrFrameSetRect(row, {0, 0}, {float(r.Byte()), float(r.Byte())});
                rows.push_back(row);
            }
            break;
        }
        case 5:
        case 6: {
            ChCliSummary s{};
            s.name = u"Rin";
            for (u32& v : s.values)
                v = Small(2) ? Small(3) : r.Word();
            FrMsgBroadcast(Small(2) ? NOTICE_EVENT_SUMMARY_CREATED : NOTICE_EVENT_SUMMARY_VALUES,
                           Small(8) ? FrParam(&s) : 0, 0);
            break;
        }
        default:
            if (!rows.empty() && Small(2)) {
                const size_t i = Small(u32(rows.size()));
                if (FrFrameIsValid(rows[i]))
                    FrFrameDestroy(rows[i]);
                rows.erase(rows.begin() + i);
            }
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // One record per kind and key: no more than the names' case-free count.
    if (GmPersonCount() > 2 * 10)
        std::abort();
    for (FrHandle f : rows)
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    GmPersonDestroy();
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::mt19937 g(147);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(1200, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
