// The creation context under any order of the game server's answers (items
// placed and removed, the agent's profession) between the player's choices
// and the request pump: no crash, no fatal assertion, at most one request
// in flight, and a created character sends nothing more.
#include <cstdint>
#include <cstring>

#include "Ui/Pregame/UiCrContext.h"

namespace {

u32 s_now = 0, s_sent = 0;

const UiCrContextOps kOps = {
    [] { return s_now; },
    [] { return s_now * 2654435761u; },
    [](u32, FrParam, FrParam) {},
    [](u32, u32) { ++s_sent; },
    [](u32, u32) { ++s_sent; },
    [](u32, u32) {},
    [](u32) {},
    [](u32, u32) {},
    UiCrContextDefaultOps()->faceCount,
    UiCrContextDefaultOps()->hairStyleCount,
    UiCrContextDefaultOps()->offeredColours,
    UiCrContextDefaultOps()->appearanceCount,
    UiCrContextDefaultOps()->appearanceValue,
    UiCrContextDefaultOps()->professionChapter,
    [](u32 item) { return item % 11; },
    [](u32) { return 0u; },
    [](u32, const char*) {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UiCrContextSetOps(&kOps);
    s_now = 1000;
    CCrContext* c = CrContextCreate(0);
    if (size && (data[0] & 1))
        CrContextEnterSecondMode(c);
    else
        CrContextEnterFirstMode(c);
    for (size_t i = 1; i + 4 < size; i += 5) {
        u32 value;
        std::memcpy(&value, data + i + 1, 4);
        s_now += data[i] >> 3;
        switch (data[i] & 7) {
        case 0: CrContextItemAdded(c, value); break;
        case 1: CrContextItemRemoved(c, value); break;
        case 2: CrContextSetProfession(c, value); break;  // the server's word
        case 3: CrContextSetChapter(c, value % 4); break;
        case 4: CrContextRequestProfession(c, 1 + value % 10); break;
        case 5: CrContextSetSlotColour(c, value % CR_SLOTS, CrDyeColour(value % CR_DYES)); break;
        case 6: CrContextSetFeature(c, (value & 1) ? CR_FIELD_HAIR_STYLE : CR_FIELD_HEIGHT, (value >> 1) % 16); break;
        default:
            if (value == 7) {
                CrContextMarkCreated(c);
            }
            CrContextSetState(c, value % CR_STATES);
            break;
        }
        CrContextPumpRequests(c);
        if (c->inFlight > 1 || CrContextGetProfession(c) >= CR_PROFESSIONS)
            __builtin_trap();
    }
    const u32 before = s_sent;
    CrContextMarkCreated(c);
    for (u32 k = 0; k < 4; ++k) {
        s_now += 1000;
        CrContextItemAdded(c, k);
        CrContextPumpRequests(c);
    }
    if (s_sent != before)
        __builtin_trap();
    CrContextDestroy(c);
    UiCrContextSetOps(nullptr);
    return 0;
}
