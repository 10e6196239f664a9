/*
 * Replaces the operation tables of sound, overhead bars and presentation with functions that write
 * their calls into three global worlds. A test sets inputs in those worlds, runs the real code and
 * then reads back the recorded lists and maps. Sounds and bar objects are real handles around
 * small objects, so closing them is recorded too. AvSoundFakesInstall has to run before the code
 * under test, and AvSoundFakesRemove takes the tables out before it clears the worlds.
 */
#include "tests/Engine/AgentView/AvSoundFakes.h"

#include <gtest/gtest.h>

#include "Base/rtl/Str.h"
#include "Text/TextCoded.h"
#include "tests/Engine/AgentView/AvFakes.h"

namespace {

constexpr u32 kSoundKey = HandleKey("fsnd");
constexpr u32 kBarKey = HandleKey("fbar");

FakeSoundWorld s_snd;
FakeBarWorld s_bar;
FakePresentWorld s_pres;
// Kept outside FakeBarWorld, so resetting the world doesn't hide handles that are still open.
u32 s_barAlive = 0;

// Refers to its play by index, because the vector may move its elements when another sound is
// added. The index starts at 0 and is set right after construction.
struct FakeSoundObject : RefObject {
    size_t play = 0;
    ~FakeSoundObject() override {
        // The world may have been replaced by an empty one before the handle closes, in which case
        // there is no entry left to mark.
        if (play < s_snd.plays.size())
            s_snd.plays[play].closed = 1;
    }
};

struct FakeBarObject : RefObject {
    std::string name;
    FakeBarObject() { ++s_barAlive; }
    ~FakeBarObject() override { --s_barAlive; }
};

// Names are built from the names of the parts, so one string shows the whole chain: a material
// made from texture 12 is called "material of texture 12".
HandleRecord* BarHandle(const std::string& name) {
    auto* o = new FakeBarObject();
    o->name = name;
    s_bar.calls.push_back("create " + name);
    return HandleCreate(o, "FakeBar", kBarKey, nullptr, nullptr);
}

// Expects an open sound handle made here, as the looked-up object is used without a check. The
// reference holds only until the next sound is added.
FakeSoundPlay& PlayOf(HandleRecord* sound) {
    auto* o = static_cast<FakeSoundObject*>(HandleLookup(sound, kSoundKey));
    return s_snd.plays[o->play];
}

std::string Rows(const float* x, const float* y, const float* z) {
    char b[256];
    // %g drops trailing zeros, so expected strings contain "1" and not "1.000000".
    std::snprintf(b, sizeof b, "rows %g %g %g %g / %g %g %g %g / %g %g %g %g", x[0], x[1], x[2],
                  x[3], y[0], y[1], y[2], y[3], z[0], z[1], z[2], z[3]);
    return b;
}

// The entries are matched to the table's members by position alone. Two neighbours with the same
// signature could be swapped without a compile error, so the order has to follow the struct.
const AvSoundOps kSoundOps = {
    [](const char16_t* name, u32 flags, const float* position, float scale) -> HandleRecord* {
        FakeSoundPlay p;
        p.name = name;
        p.flags = flags;
        for (u32 i = 0; i < 3; ++i)
            p.position[i] = position[i];
        p.scale = scale;
        s_snd.plays.push_back(p);
        // Flag 0x40 yields no handle. The sound is already in the list of plays by then and is
        // passed on to the world recorder as well, but its detached and closed marks stay 0.
        if (flags & 0x40) {
            AvWorld().playSound3d(name, flags, position, scale);
            return nullptr;
        }
        auto* o = new FakeSoundObject();
        o->play = s_snd.plays.size() - 1;
        return HandleCreate(o, "FakeSound", kSoundKey, nullptr, nullptr);
    },
    [](HandleRecord* sound, u32 id, i32 value) { PlayOf(sound).values.push_back({id, value}); },
    [](HandleRecord* sound) { PlayOf(sound).detached = 1; },
    []() { return s_snd.quality; },
    [](u32 id, i32 value) {
        // The map keeps the last value for each id, while the music list keeps the order of the
        // calls.
        s_snd.vars[id] = value;
        s_snd.music.push_back("var " + std::to_string(id) + " " + std::to_string(value));
    },
    []() { return s_snd.musicState; },
    [](i32 a, i32 b) {
        s_snd.musicState = a;
        s_snd.music.push_back("state " + std::to_string(a) + " " + std::to_string(b));
    },
    [](AvSoundCallback proc, u32 id, uintptr_t) {
        // Kept so that a test can call it as the sound system would; unregistering sets it back to
        // null.
        s_snd.callback = proc;
        s_snd.music.push_back("register " + std::to_string(id));
    },
    [](u32 id) {
        s_snd.callback = nullptr;
        s_snd.music.push_back("unregister " + std::to_string(id));
    },
};

const AvBarGfxOps kBarOps = {
    [](u32 fileId) -> HandleRecord* {
        // Lets a test take the failure path: null is returned and no creation is recorded.
        if (s_bar.failTextures)
            return nullptr;
        return BarHandle("texture " + std::to_string(fileId));
    },
    [](HandleRecord* texture) -> HandleRecord* {
        return BarHandle("material of " + FakeBarName(texture));
    },
    [](u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices) -> HandleRecord* {
        HandleRecord* h = BarHandle("geoset " + std::to_string(vertexCount) + " " +
                                    std::to_string(indexCount));
        const auto* v = static_cast<const AvBarVertex*>(vertices);
        // The arrays are copied under the new handle, so a test can read them after the caller's
        // buffers are gone.
        s_bar.vertices[h].assign(v, v + vertexCount);
        s_bar.indices[h].assign(indices, indices + indexCount);
        return h;
    },
    [](HandleRecord* geometry, HandleRecord* material) -> HandleRecord* {
        return BarHandle("model of " + FakeBarName(geometry) + " in " + FakeBarName(material));
    },
    [](HandleRecord* model) -> HandleRecord* {
        return BarHandle("clone of " + FakeBarName(model));
    },
    []() -> HandleRecord* { return BarHandle("dynaset"); },
    [](HandleRecord* d, u32 count, const u16* indices) {
        s_bar.indices[d].assign(indices, indices + count);
    },
    [](HandleRecord* d, u32 n) -> void* {
        ++s_bar.locks;
        std::vector<AvBarVertex>& v = s_bar.vertices[d];
        // Each lock starts again with n zeroed vertices. The caller writes straight into the
        // recorded vector, so the unlock has nothing to copy, and the pointer holds until the next
        // lock of the same handle.
        v.assign(n, AvBarVertex{});
        return v.data();
    },
    [](HandleRecord*, const float* min, const float* max) {
        char b[128];
        std::snprintf(b, sizeof b, "unlock %g %g %g %g %g %g", min[0], min[1], min[2], max[0],
                      max[1], max[2]);
        s_bar.calls.push_back(b);
    },
    [](HandleRecord* model, u32 part, u32 argb) {
        EXPECT_EQ(part, 0u);
        // Colours go into the map only and leave no line in the call list.
        s_bar.colours[model] = argb;
    },
    [](u32 stack) { s_bar.calls.push_back("identity " + std::to_string(stack)); },
    [](u32 stack, const float* x, const float* y, const float* z) {
        s_bar.calls.push_back(std::to_string(stack) + " " + Rows(x, y, z));
    },
    [](u32 stack, float k) {
        char b[64];
        std::snprintf(b, sizeof b, "scale %u %g", stack, double(k));
        s_bar.calls.push_back(b);
    },
    [](HandleRecord* model, u32 slot) {
        s_bar.calls.push_back("transform " + FakeBarName(model) + " " + std::to_string(slot));
    },
    [](HandleRecord* model) { s_bar.calls.push_back("view " + FakeBarName(model)); },
};

const AvPresentOps kPresentOps = {
    [](AgentId agent) -> const TextWord* {
        // Other tests run without a text context: no name, nothing coded.
        if (!s_pres.named)
            return AvClient().charName(agent);
        // One word per agent, kept apart for the agents a test uses.
        static TextWord names[64][2];
        // The slot is the agent number modulo 64, so agents 1 and 65 would share a name. The
        // storage is static, which keeps the returned pointer valid, and the zero word ends the
        // text.
        TextWord* n = names[agent % 64];
        n[0] = TextWord(0x200 + agent % 64);
        n[1] = 0;
        return n;
    },
    []() { return s_pres.nameOverride; },
    [](u32 guild) -> const char16_t* {
        auto it = s_pres.guildTags.find(guild);
        // The pointer belongs to the map's string, so a tag must not be changed while the code
        // under test still holds it.
        return it == s_pres.guildTags.end() ? nullptr : it->second.c_str();
    },
    []() { return s_pres.ownGuild; },
    [](u32 guild) -> u32 { return s_pres.allied.count(guild); },
    [](u32 guild) -> u32 {
        // Uses find because operator[] would insert the guild, and the entry before this one,
        // which counts keys, would then report it as allied.
        auto it = s_pres.allied.find(guild);
        return it == s_pres.allied.end() ? 0 : it->second;
    },
    [](u32 guild) -> const u32* {
        auto it = s_pres.capes.find(guild);
        return it == s_pres.capes.end() ? nullptr : it->second.data();
    },
    [](u32 player, u32* out) -> u32 {
        auto it = s_pres.playerInfo.find(player);
        *out = it == s_pres.playerInfo.end() ? 0 : it->second;
        // The return value tells an unknown player from one whose stored word is 0, since the
        // output is 0 in both cases.
        return it != s_pres.playerInfo.end();
    },
    [](u32 player) -> u32 {
        auto it = s_pres.titles.find(player);
        return it == s_pres.titles.end() ? 0 : it->second;
    },
    [](u32 title, u32 variant, u32 rank) -> const TextWord* {
        // Title 5 becomes text id 905, with variant and rank as its two numbers.
        return TextEncodeIdArgs(900 + title, {TextArgNum(1, variant), TextArgNum(1, rank)});
    },
    []() { return s_pres.teamCount; },
    []() { return FakeMapFlags(); },
    [](AvCharView* v) { s_pres.composite.push_back("clear " + std::to_string(v->m_agent)); },
    [](AvCharView* v, const u32* cape, u32 team) {
        // Only the first word of the cape is recorded, which is enough to tell which cape was
        // passed.
        s_pres.composite.push_back("cape " + std::to_string(v->m_agent) + " " +
                                   std::to_string(cape[0]) + " " + std::to_string(team));
    },
    [](AvCharView* v, u32 team) {
        s_pres.composite.push_back("team " + std::to_string(v->m_agent) + " " +
                                   std::to_string(team));
    },
};

}  // namespace

FakeSoundWorld& FakeSnd() {
    return s_snd;
}

FakeBarWorld& FakeBar() {
    return s_bar;
}

FakePresentWorld& FakePresent() {
    return s_pres;
}

u32& FakeMapFlags() {
    // Lives outside FakePresentWorld, so replacing that world leaves it alone and
    // AvSoundFakesInstall clears it separately.
    static u32 flags = 0;
    return flags;
}

u32 FakeBarAlive() {
    return s_barAlive;
}

std::string FakeBarName(HandleRecord* handle) {
    if (!handle)
        return "null";
    // The key is compared before the lookup, so a handle of another kind gives "other". The "?" is
    // left for a bar handle whose object isn't found.
    if (handle->accessKey != kBarKey)
        return "other";
    auto* o = static_cast<FakeBarObject*>(HandleLookup(handle, kBarKey));
    return o ? o->name : "?";
}

void AvSoundFakesInstall() {
    FakeMapFlags() = 0;
    s_snd = FakeSoundWorld();
    s_bar = FakeBarWorld();
    s_pres = FakePresentWorld();
    AvSoundInstall(&kSoundOps);
    AvBarGfxInstall(&kBarOps);
    AvPresentInstall(&kPresentOps);
}

void AvSoundFakesRemove() {
    AvSoundInstall(nullptr);
    AvBarGfxInstall(nullptr);
    AvPresentInstall(nullptr);
    // AvSoundFakesInstall sets no mannequin table, so this drops one that a test has installed
    // itself.
    AvMannequinInstall(nullptr);
    s_snd = FakeSoundWorld();
    s_bar = FakeBarWorld();
    s_pres = FakePresentWorld();
}
