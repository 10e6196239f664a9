#include "Engine/AgentView/AvSound.h"

#include "Base/rtl/Rand.h"

namespace {

constexpr u32 kImpactKeys[3] = {0x300F0AA8u, 0xC0933155u, 0x9D240AA8u};
TArray<const char16_t*> s_names;

}  // namespace

void AvSoundPlayModelSound(HModel model, u32 index, const float position[3], u32 loud) {
    ASSERT(index < 3);
    ASSERT(s_names.Count() == 0);
    AvModel().getSounds(model, kImpactKeys[index], &s_names);
    const u32 n = s_names.Count();
    if (n) {
        const char16_t* name = s_names[n == 1 ? 0 : RandU32() % n];
        AvWorld().playSound3d(name, loud ? 0x2041u : 0x41u, position, 1.0f);
    }
    s_names.Truncate(0);
}
