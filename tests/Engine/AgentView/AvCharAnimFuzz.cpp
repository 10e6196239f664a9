// Animation sets built from the sequence and attach-point keys of model
// files as the file servers send them: any keys, any order, any count,
// then every lookup, the base search, variations and attach points, and
// the release and pruning of sets on a moving clock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/AgentView/AvCharAnim.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Past the end it gives zeros and leaves at alone, so a round begun on the last byte still
    // runs to its end and the outer loop then stops.
    u32 Byte() { return at < size ? data[at++] : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
};

// The hooks in Ops are lambdas without captures, so what they serve has to sit at file scope.
std::vector<u32> s_keys, s_attach;
std::u16string s_file;
// Not reset between inputs: a round moves it forward by 0 to 255 seconds from wherever the last
// one stopped.
u32 s_now = 0;

AvCharAnimOps Ops() {
    AvCharAnimOps ops = AvCharAnimOpsGet();
    ops.sequenceKeys = [](HModel, TArray<u32>* keys) {
        for (u32 k : s_keys)
            keys->Push(k);
    };
    ops.attachKeys = [](HModel, TArray<u32>* keys) {
        for (u32 k : s_attach)
            keys->Push(k);
    };
    ops.fileName = [](HModel, u32 count, char16_t* out) {
        // A long name is cut to count - 1 units to leave room for the terminator, so count must be
        // at least 1.
        const size_t n = s_file.size() < count ? s_file.size() : count - 1;
        s_file.copy(out, n);
        out[n] = 0;
    };
    ops.nowMs = [] { return s_now; };
    return ops;
}

// A key: raw, or one a lookup may ask for.
u32 Key(Input& in) {
    // Of the 256 picks, 128 give a key derived from a type and class, 32 the one fixed key, and 96
    // a raw word.
    const u32 pick = in.Byte();
    if (pick < 128)
        return AvAnimKey(AvAnimTypeGet(pick % AV_ANIM_TYPES).key, in.Byte() % AV_WEAPON_CLASSES);
    if (pick < 160)
        return 0x3036f616;
    return in.Word();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AvCharAnimOps ops = Ops();
    AvCharAnimInstall(&ops);
    Input in = {data, size};
    // The hooks ignore their model argument, so the address of a local does as a handle.
    int dummy = 0;
    HModel model = reinterpret_cast<HModel>(&dummy);
    std::vector<AvCharAnim*> held;
    while (in.at < in.size) {
        s_keys.clear();
        s_attach.clear();
        const u32 n = in.Byte() * 4;
        for (u32 i = 0; i < n; ++i)
            s_keys.push_back(Key(in));
        if (in.Byte() & 1)
            std::sort(s_keys.begin(), s_keys.end());
        for (u32 i = in.Byte() % 8; i > 0; --i)
            s_attach.push_back(in.Word());
        // Just four names, so later rounds often ask again for a file already seen, now with other
        // keys behind it.
        s_file = std::u16string(1, char16_t(u'a' + in.Byte() % 4));
        s_now += in.Byte() * 1000;
        AvCharAnim* set = AvCharAnimGet(model, in.Byte() & 1);
        held.push_back(set);
        for (u32 type = 0; type < AV_ANIM_TYPES; ++type) {
            for (u32 cls = 0; cls < AV_WEAPON_CLASSES; ++cls) {
                u32 key = 0, index = 0;
                // A key the lookup reports as found must belong to one of the set's groups; a miss
                // is not checked.
                if (AvCharAnimLookup(set, cls, type, &key, &index) &&
                    AvCharAnimFindGroup(set, key) < 0)
                    __builtin_trap();
            }
        }
        u32 index = 0;
        AvCharAnimFindBase(set, in.Byte() % AV_WEAPON_CLASSES, Key(in), &index);
        AvCharAnimRandomVariation(set);
        AvCharAnimHasAttachPoint(set, in.Word());
        // Drops this round's set about half the time, so later rounds run with both held and
        // released sets around.
        if (in.Byte() & 1) {
            AvCharAnimRelease(held.back());
            held.pop_back();
        }
    }
    // The held references go first, then the cache; after both the count must be zero, or
    // something leaked.
    for (AvCharAnim* set : held)
        AvCharAnimRelease(set);
    AvCharAnimReleaseAll();
    if (AvCharAnimCount())
        __builtin_trap();
    AvCharAnimInstall(nullptr);
    return 0;
}

// As 53 is odd, the bytes run through all 256 values before repeating. They start 7, 60, 113: 28
// keys, the first one derived from type and class.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 i = 0; i < 400; ++i)
        s += char((i * 53 + 7) % 256);
    seeds->push_back(s);
}
