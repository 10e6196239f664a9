/*
 * Puts recording fakes behind the agent view's model, world, scene, client, animation, sound,
 * footprint and shadow calls, so tests run without an engine. A test creates an AvFakeScope, which
 * clears the shared state and installs the operation tables, then sets answers through Fake() or
 * FakeAnim(). The code under test calls the tables, whose functions answer from that state and
 * append what they were asked to logs, either per model or for the whole world. The test then
 * compares those logs. Handles given out come from FakeModelCreate, so a count of live models also
 * shows textures, overlays and voices left open. OracleCases separately reads expected results
 * from a text file.
 */
#include "tests/Engine/AgentView/AvFakes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvManager.h"
#include "Base/os/File.h"
#include "tests/Engine/AgentView/AvSoundFakes.h"

namespace {

// Creation and lookup must use the same key, since FakeOf casts whatever the lookup returns
// straight to FakeModel.
constexpr u32 kFakeKey = HandleKey("fakm");
// Shared by the tables below and by the tests through Fake(). It is replaced whole at both ends of
// an AvFakeScope, so a reference from Fake() stays valid but its contents do not last.
FakeWorld s_world;
// Kept outside FakeWorld on purpose of counting: resetting the world does not touch it, so a model
// still open after a scope ends stays in the count.
u32 s_alive = 0;

// Ties the live count to construction and destruction, so it falls when the object is really
// destroyed and not merely when some handle to it is closed.
struct Counted : FakeModel {
    Counted() { ++s_alive; }
    ~Counted() override { --s_alive; }
};

// Appends each value with a space in front, in %g form: "place" with 1, 2.5 and 0 becomes "place 1
// 2.5 0". %g keeps six significant digits, so expected strings in tests must be rounded the same
// way.
std::string Fmt(const char* name, const float* v, u32 n) {
    std::string s = name;
    char buf[48];
    for (u32 i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %g", double(v[i]));
        s += buf;
    }
    return s;
}

// Writes to the model's own log, so calls on different models can be checked apart. The order
// between two models is not kept. The handle must be live, because the lookup result is used
// without a check.
void Log(HModel model, const std::string& call) {
    FakeOf(model)->calls.push_back(call);
}

// Cuts each UTF-16 unit down to one char. That is lossless for ASCII names; units above 0xFF lose
// their high byte, so the result suits log text and not the comparison of arbitrary file names.
std::string Narrow(const std::u16string& w) {
    return std::string(w.begin(), w.end());
}

void Texture(const std::string& call) {
    s_world.textures.push_back(call);
}

// The functions fill the fields of AvModelOps by position, so their order here must follow the
// order of the struct. The same holds for the other tables.
const AvModelOps kModel = {
    [](const char16_t* file, const float* position, u32 flags) -> HModel {
        // A null file is recorded as an empty name, so createdFiles gains one entry for each count
        // in created. Models made directly with FakeModelCreate do not pass through here and are
        // not counted as created.
        ++s_world.created;
        s_world.createdFiles.push_back(file ? file : u"");
        HModel m = FakeModelCreate(file);
        FakeModel* fm = FakeOf(m);
        // Sequences, links and blits are looked up by file name and copied once, at creation. A
        // test must fill these maps before the model is created; later changes to them do not
        // reach it.
        auto seq = s_world.fileSequences.find(fm->file);
        if (seq != s_world.fileSequences.end())
            fm->sequences = seq->second;
        auto links = s_world.fileLinks.find(fm->file);
        if (links != s_world.fileLinks.end()) {
            fm->link = links->second.first;
            fm->fileFlags = links->second.second;
        }
        auto blits = s_world.fileBlits.find(fm->file);
        if (blits != s_world.fileBlits.end())
            fm->blits = blits->second;
        Log(m, Fmt("create", position, 3) + " flags " + std::to_string(flags));
        return m;
    },
    [](const char16_t*) { return s_world.preloadReady; },
    [](HModel m, u32 key, u32 flags) {
        Log(m, "play " + std::to_string(key) + " " + std::to_string(flags));
    },
    [](HModel m, TArray<HGrModel>*, float seconds, u32) { Log(m, Fmt("update", &seconds, 1)); },
    [](HModel m, const float* p, const float* f, const float* u) {
        // The three vectors are all stored, but the log line holds just the position. A test that
        // cares about forward or up must read them from the model.
        FakeModel* fm = FakeOf(m);
        for (u32 i = 0; i < 3; ++i) {
            fm->position[i] = p[i];
            fm->forward[i] = f[i];
            fm->up[i] = u[i];
        }
        Log(m, Fmt("place", p, 3));
    },
    [](HModel m, u32 opacity) {
        FakeOf(m)->opacity = opacity;
        Log(m, "opacity " + std::to_string(opacity));
    },
    [](HModel m, float scale) { Log(m, Fmt("scale", &scale, 1)); },
    [](HModel m, u32 set, float* out) {
        for (u32 i = 0; i < 3; ++i)
            out[i] = FakeOf(m)->bounds[set][i];
    },
    [](HModel m) { return FakeOf(m)->fileFlags; },
    [](HModel m, u32 key, TArray<AvPoint3>* points, TArray<AvPoint3>*) {
        // The query is logged before the lookup, so a request for a key the model lacks still
        // shows.
        Log(m, "attach " + std::to_string(key));
        // Key 0xA77 is served from the model's attach list and any key, this one included, from
        // its points map. If both hold it, the attach points come first and the mapped ones
        // follow.
        if (key == 0xA77)
            for (const AvPoint3& p : FakeOf(m)->attach)
                points->Push(p);
        auto it = FakeOf(m)->points.find(key);
        if (it != FakeOf(m)->points.end())
            for (const AvPoint3& p : it->second)
                points->Push(p);
    },
    [](HModel m, u32 key, TArray<const char16_t*>* names) {
        Log(m, "sounds " + std::to_string(key));
        // Names are returned for this one key; others leave the array as it was. The pointers
        // refer to strings inside the model, so they hold just as long as the model lives and its
        // sounds list is unchanged.
        if (key == 0x300F0AA8u)
            for (const std::u16string& s : FakeOf(m)->sounds)
                names->Push(s.c_str());
    },
    [](HGrModel model, const float*, const float*, float radius, float* distance) -> u32 {
        // The model is recorded before the hit test, so rayModels lists the candidates that were
        // tried, misses included, in order.
        s_world.rayModels.push_back(model);
        // A hit needs exactly this radius and a distance strictly shorter than the caller's. With
        // modelHitDistance 40 and a limit of 100, the first model hits and lowers the limit to 40;
        // the second then finds 40 <= 40 and misses, so the first of several models wins.
        if (radius != 0.01f || *distance <= s_world.modelHitDistance)
            return 0;
        *distance = s_world.modelHitDistance;
        return 1;
    },
};

const AvModelExtOps kModelExt = {
    [](HModel m, u32 key, u32* count, u32* first) {
        // Returns how many sequences share the key and the index of the first. For keys 5, 7, 5 a
        // request for 5 gives count 2 and first 0. An absent key also gives first 0, so callers
        // must look at the count before using the index.
        const std::vector<FakeSequence>& seqs = FakeOf(m)->sequences;
        *count = 0;
        *first = 0;
        for (u32 i = 0; i < seqs.size(); ++i) {
            if (seqs[i].key != key)
                continue;
            if (*count == 0)
                *first = i;
            ++*count;
        }
    },
    [](HModel m) { return u32(FakeOf(m)->sequences.size()); },
    [](HModel m, u32 index, u32 flags) {
        Log(m, "play index " + std::to_string(index) + " " + std::to_string(flags));
    },
    [](HModel m, u32 index) {
        const std::vector<FakeSequence>& seqs = FakeOf(m)->sequences;
        // An index out of range fails the test but still returns 0, so the run goes on without
        // reading past the vector. The event lookup below treats the same case as an ordinary "not
        // found".
        EXPECT_LT(index, seqs.size());
        return index < seqs.size() ? seqs[index].length : 0.0f;
    },
    [](HModel m, u32 index, u32 key, float* time) -> u32 {
        const std::vector<FakeSequence>& seqs = FakeOf(m)->sequences;
        if (index >= seqs.size())
            return 0;
        auto it = seqs[index].events.find(key);
        if (it == seqs[index].events.end())
            return 0;
        *time = it->second;
        return 1;
    },
    [](HModel m, u32 flag) {
        Log(m, "end " + std::to_string(flag));
        return FakeOf(m)->endSeconds;
    },
    [](HModel m) { return FakeOf(m)->link; },
    [](HModel m, u32 slot, const float* v) {
        // Slots 0 to 2 are kept on the model; a higher slot is not stored but still logged, so the
        // call remains visible.
        if (slot < 3)
            for (u32 i = 0; i < 4; ++i)
                FakeOf(m)->effects[slot][i] = v[i];
        Log(m, Fmt(("effect " + std::to_string(slot)).c_str(), v, 4));
    },
    [](HModel m, const float* p, const float* f) {
        // Unlike the place operation above, this one leaves the up vector as it was and logs the
        // forward vector too.
        FakeModel* fm = FakeOf(m);
        for (u32 i = 0; i < 3; ++i) {
            fm->position[i] = p[i];
            fm->forward[i] = f[i];
        }
        Log(m, Fmt("position", p, 3) + Fmt(" forward", f, 3));
    },
    [](HModel m, u32 layer) { Log(m, "layer " + std::to_string(layer)); },
    [](HModel parent, u32 key, HModel child, u32 flags) {
        // Logged on the parent, not the child, and by the child's file name, so two children made
        // from the same file look alike in the log.
        Log(parent, "attach child " + Narrow(FakeOf(child)->file) + " at " + std::to_string(key) +
                        " " + std::to_string(flags));
    },
    [](HModel parent, u32 key, HModel child) {
        Log(parent, "detach child " + Narrow(FakeOf(child)->file) + " at " + std::to_string(key));
    },
    [](HModel m, u32 blit) -> HandleRecord* {
        // A blit the file was not given returns null, which lets a test exercise the path without
        // a texture. Otherwise the new handle's name ends in one digit, such as "blit 3", so later
        // adjust and dye entries tell which blit they worked on.
        if (!FakeOf(m)->blits.count(blit))
            return nullptr;
        return FakeModelCreate((FakeOf(m)->file + u" blit " + char16_t(u'0' + blit)).c_str());
    },
    [](HModel m, u32 blit) { Log(m, "restore " + std::to_string(blit)); },
    [](HandleRecord* texture, const ColorAdjust& a) {
        const float v[5] = {a.brightness, a.contrast, a.hue, a.saturation, a.lightness};
        Texture("adjust " + Narrow(FakeOf(texture)->file) + Fmt("", v, 5));
    },
    [](HandleRecord* texture, const void*, u32 colour) {
        Texture("dyed " + Narrow(FakeOf(texture)->file) + " " + std::to_string(colour));
    },
    [](u32 item, const float* position) -> HModel {
        // Composites carry a fixed name and skip the per-file maps, so they start without
        // sequences, links or blits. The item number appears just in the first log line.
        HModel m = FakeModelCreate(u"composite item");
        Log(m, Fmt(("composite " + std::to_string(item)).c_str(), position, 3));
        return m;
    },
    [](u32 count, const AvSeqFlagPair* pairs) {
        // Replaces the earlier list, so flagPairs holds the pairs of the latest call alone. They
        // are copied and outlive the caller's array.
        s_world.flagPairs.assign(pairs, pairs + count);
    },
};

const AvStreakGfxOps kStreakGfx = {
    [](u32 fileId, u32 flags) -> HandleRecord* {
        Texture("open " + std::to_string(fileId) + " " + std::to_string(flags));
        return FakeModelCreate(u"streak texture");
    },
    [](const u8* c, u32 flags) -> HandleRecord* {
        // The bytes are widened to float because Fmt takes floats; 255 prints as "255".
        const float v[4] = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        Texture(Fmt("colour", v, 4) + " " + std::to_string(flags));
        return FakeModelCreate(u"streak texture");
    },
    [](HandleRecord* texture, HandleRecord** geometry) -> HandleRecord* {
        EXPECT_NE(texture, nullptr);
        *geometry = FakeModelCreate(u"streak geometry");
        return FakeModelCreate(u"streak model");
    },
    [](HandleRecord* geometry, const void* vertices, u32 count, const float* min, const float* max) {
        // Keyed by geometry handle, so a second upload to the same geometry overwrites the first
        // and tests see the latest vertices and bounds.
        FakeWorld::Upload& u = s_world.uploads[geometry];
        const auto* v = static_cast<const AvStreakVertex*>(vertices);
        u.vertices.assign(v, v + count);
        for (u32 i = 0; i < 3; ++i) {
            u.min[i] = min[i];
            u.max[i] = max[i];
        }
    },
};

// Lookups with an out parameter return 0 and leave it untouched when the test gave no entry, so
// the code under test must check the result before it reads the record.
const AvClientOps kClient = {
    [](u32 kind, AvGadgetKind* out) -> u32 {
        auto it = s_world.gadgetKinds.find(kind);
        if (it == s_world.gadgetKinds.end())
            return 0;
        *out = it->second;
        return 1;
    },
    [](AgentId) -> const TextWord* {
        static const TextWord name[] = {0x105, 0};
        return name;
    },
    [](u32 item) -> u32 { return s_world.items.count(item) && !s_world.missingItems.count(item); },
    [](u32 item, AvItemRecord* out) -> u32 {
        // Looks in items alone. An item also listed in missingItems therefore still has a record
        // here, while the check just above reports it as not available.
        auto it = s_world.items.find(item);
        if (it == s_world.items.end())
            return 0;
        *out = it->second;
        return 1;
    },
    [](u32, u32 flags) -> const TextWord* {
        // One static buffer serves every call, so a later call changes the text behind an earlier
        // pointer. The flags show in the first word: flags 2 gives 0x102.
        static TextWord name[2];
        name[0] = TextWord(0x100 + flags);
        name[1] = 0;
        return name;
    },
    [](u32) -> const TextWord* { return nullptr; },
    [](u32 item, ColorAdjust* out) -> u32 {
        auto it = s_world.itemColours.find(item);
        if (it == s_world.itemColours.end())
            return 0;
        *out = it->second;
        return 1;
    },
    [](AgentId a) -> u32 {
        auto it = s_world.agentKinds.find(a);
        return it == s_world.agentKinds.end() ? 0 : it->second;
    },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](u32 key, AvTeam* out) -> u32 {
        auto it = s_world.teams.find(key);
        if (it == s_world.teams.end())
            return 0;
        *out = it->second;
        return 1;
    },
    [](u32 effect) -> u32 {
        auto it = s_world.effectFiles.find(effect);
        return it == s_world.effectFiles.end() ? 0 : it->second;
    },
};

const AvWorldOps kWorld = {
    [](const AvGroundPos* p, float radius, float* altitude, float* normal) -> u32 {
        // Counted before the plane check, so failed queries are included. The companion query
        // further down updates the radius but not this counter.
        ++s_world.altitudeQueries;
        s_world.lastQueryRadius = radius;
        // One bit for each plane: a mask of 4 makes plane 2 fail and leaves the others working.
        // The test for plane < 32 keeps the shift within the width of the mask, so higher planes
        // cannot be made to fail. On failure neither output is written.
        if (p->plane < 32 && (s_world.failPlaneMask >> p->plane & 1))
            return 0;
        *altitude = s_world.GroundAt(p->x, p->y);
        if (s_world.ground == FakeGround::Slope) {
            // The slope 0.35 x - 0.2 y, its unit normal pointing up (-z).
            const float n = std::sqrt(0.35f * 0.35f + 0.2f * 0.2f + 1.0f);
            // The vector (0.35, -0.2, -1) has length sqrt(1.1625), about 1.078, so the unit normal
            // is about (0.325, -0.186, -0.928).
            normal[0] = 0.35f / n;
            normal[1] = -0.2f / n;
            normal[2] = -1.0f / n;
        } else {
            // Flat and Wall both report straight up. The step in Wall shows in the heights and
            // never in the normal.
            normal[0] = 0;
            normal[1] = 0;
            normal[2] = -1;
        }
        return 1;
    },
    [](const AvGroundPos* p, float radius) {
        s_world.lastQueryRadius = radius;
        // Adding the plane number makes planes tell apart at the same spot: on flat ground plane 0
        // gives -40 and plane 2 gives -38.
        return s_world.GroundAt(p->x, p->y) + float(p->plane);
    },
    [](const float*, const float*, TArray<AvPoint3>* out) -> u32 {
        // The two end points are ignored; the profile set by the test is returned as it stands,
        // and an empty one reports failure.
        ++s_world.profileCalls;
        for (const AvPoint3& p : s_world.profile)
            out->Push(p);
        return !s_world.profile.empty();
    },
    [] { return -5.0f; },
    [](const AvGroundPos*) -> u32 { return 8; },
    [](AgentId a, AgentPos* out) { *out = s_world.agents[a].pos; },
    [](AgentId a, float* out) {
        out[0] = s_world.agents[a].dir[0];
        out[1] = s_world.agents[a].dir[1];
    },
    [](AgentId a, float* out) {
        out[0] = s_world.agents[a].vel[0];
        out[1] = s_world.agents[a].vel[1];
    },
    [] { return s_world.instanceType; },
    [] { return s_world.mapId; },
    [](const char16_t* name, u32 flags, const float* p, float) {
        s_world.sounds.push_back({name, flags, {p[0], p[1], p[2]}});
    },
    [](u32 id, uintptr_t first, uintptr_t second) {
        // The events sent here are expected to leave the second argument at zero. A violation
        // fails the test, but the event is still recorded.
        EXPECT_EQ(second, 0u);
        FakeEvent e = {};
        e.id = id;
        // The raw argument is kept for any id. For the ids listed below it is a pointer to a
        // record of the sender, so the record is copied now; the pointer itself should not be
        // followed when the test inspects the event later.
        e.value = first;
        switch (id) {
        case AV_EVENT_LABEL_SHOW:
        case AV_EVENT_LABEL_CHANGE:
            e.label = *reinterpret_cast<const AvLabelEvent*>(first);
            break;
        case AV_EVENT_OVERHEAD_TEXT:
            e.text = *reinterpret_cast<const AvOverheadText*>(first);
            break;
        case AV_EVENT_OVERHEAD_NUMBER:
            e.number = *reinterpret_cast<const AvOverheadNumber*>(first);
            break;
        case AV_EVENT_OVERHEAD_EVENT:
            e.event = *reinterpret_cast<const AvOverheadEvent*>(first);
            break;
        case AV_EVENT_TARGET:
            e.target = *reinterpret_cast<const AvTargetEvent*>(first);
            break;
        case AV_EVENT_FOCUS_MARKER:
            e.marker = *reinterpret_cast<const AvMarkerEvent*>(first);
            break;
        // These ids share one payload type, so they all land in the character field and the id
        // tells them apart.
        case AV_EVENT_STATE_FLAGS:
        case AV_EVENT_RANK:
        case AV_EVENT_PROFESSIONS:
        case AV_EVENT_INDICATOR:
        case AV_EVENT_SKILL_MOMENT:
        case AV_EVENT_SKILL_END:
            e.character = *reinterpret_cast<const AvCharEvent*>(first);
            break;
        case AV_EVENT_SKILL_ACTIVATED:
            e.skill = *reinterpret_cast<const AvSkillEvent*>(first);
            break;
        case AV_EVENT_NOTICE:
            e.notice = *reinterpret_cast<const AvNoticeEvent*>(first);
            break;
        case AV_EVENT_ITEM_PICKED:
            e.picked = *reinterpret_cast<const AvItemPickedEvent*>(first);
            break;
        // Other ids keep just the raw value. An event that carries a new record type needs its own
        // case here, or its contents are not saved.
        default:
            break;
        }
        s_world.events.push_back(e);
    },
    [](HandleRecord*, const AgentPos* p, const float*) {
        s_world.streaks.push_back("ring " + std::to_string(p->x) + " " + std::to_string(p->y));
    },
    [](HModel m, u32 kind, float lifetime) {
        // Recorded twice: the world list has the kind and lifetime, and the model's log places the
        // streak among that model's other calls.
        s_world.streaks.push_back("streak " + std::to_string(kind) + Fmt("", &lifetime, 1));
        Log(m, "streak");
    },
};

// One list for the whole scene, so the order of pushes, pops, texture loads and overlay calls can
// be compared across objects.
void Scene(const std::string& call) {
    s_world.scene.push_back(call);
}

const AvSceneOps kScene = {
    [](float* rect) -> u32 {
        // The bounds are written even when hasMap is false; the return value alone says whether
        // there is a map.
        for (u32 i = 0; i < 4; ++i)
            rect[i] = s_world.bounds[i];
        return s_world.hasMap;
    },
    [](const float*, const float*, float* distance) {
        // Only ever shortens the distance: a terrain hit at 50 turns 80 into 50 and leaves 30
        // alone.
        if (s_world.terrainHit < *distance)
            *distance = s_world.terrainHit;
    },
    [](u32 set, u32 level, u32 column, u32 row) -> u32 {
        EXPECT_EQ(level, 2u);
        // With allInSight each cell counts as present in set 1 and absent from the other sets,
        // whatever the sight sets hold.
        if (s_world.allInSight)
            return set == 1;
        return s_world.sight[set].count({column, row}) != 0;
    },
    [](const float* point, u32 depth, float* out) {
        // Expects the picked point to have x equal to 320, then returns the near point for depth 0
        // and the far point for any other depth, which together give a test its pick ray.
        EXPECT_EQ(point[0], 320.0f);
        const float* from = depth ? s_world.pickFar : s_world.pickNear;
        for (u32 i = 0; i < 3; ++i)
            out[i] = from[i];
    },
    [](u32 stack) { Scene("push " + std::to_string(stack)); },
    [](u32 stack, u32 levels) { Scene("pop " + std::to_string(stack) + " " + std::to_string(levels)); },
    [] { Scene("back buffer"); },
    [](u32 count, const HGrModel*) { Scene("set view " + std::to_string(count)); },
    [](HModel m, u32 effect) { Log(m, "add effect " + std::to_string(effect)); },
    [](HModel m, u32 effect) { Log(m, "remove effect " + std::to_string(effect)); },
    [](u32 fileId, u32 flags) -> HandleRecord* {
        // Logged before failTextures is looked at, so a failed load is still seen as an attempt.
        // The ghost function below records its model before failing for the same reason.
        Scene("texture " + std::to_string(fileId) + " " + std::to_string(flags));
        return s_world.failTextures ? nullptr : FakeModelCreate(u"texture");
    },
    [](u32 stages, HandleRecord* const*, float half, const u32* ops) -> HandleRecord* {
        std::string call = "ring " + std::to_string(stages) + Fmt("", &half, 1);
        for (u32 i = 0; i < stages; ++i)
            call += " op " + std::to_string(ops[i]);
        Scene(call);
        return FakeModelCreate(u"overlay");
    },
    [](HandleRecord*, u32 setting, const float* v) {
        Scene("stage " + std::to_string(setting) + Fmt("", v, 3));
    },
    [](HandleRecord*, u32 colour) { Scene("colour " + std::to_string(colour)); },
    [](u32 model, const AgentPos& at, float lifetime, AvGhostEndFn onEnd, void* context) -> HandleRecord* {
        s_world.ghostModels.push_back(model);
        if (s_world.failGhosts)
            return nullptr;
        HandleRecord* h = FakeModelCreate(u"ghost");
        // The position fields are reused to expose the arguments: x and y of the place, then the
        // lifetime in the third slot instead of a height.
        FakeOf(h)->position[0] = at.x;
        FakeOf(h)->position[1] = at.y;
        FakeOf(h)->position[2] = lifetime;
        // Keeps the end callback and its context so that a test can finish the ghost itself, at a
        // moment it chooses, through FakeGhostEnd.
        s_world.ghosts[h] = {onEnd, context};
        return h;
    },
    [](AgentId agent) -> u32 { return !s_world.inactive.count(agent); },
    [](u32 ms) { Scene("advance " + std::to_string(ms)); },
    [](u32 advance) { Scene("remove all " + std::to_string(advance)); },
    [](u32 state, u32 key) { Scene("music " + std::to_string(state) + " " + std::to_string(key)); },
    [] { Scene("pending composites"); },
    [] { return s_world.observing; },
    [] { return s_world.playerNumber; },
};

const AvCharClientOps kCharClient = {
    [](AgentId a) -> u32 {
        auto it = s_world.allegiance.find(a);
        // An agent the test did not list gets 1, not 0 as in the neighbouring lookups.
        return it == s_world.allegiance.end() ? 1 : it->second;
    },
    [](u32 n) -> AgentId {
        auto it = s_world.playerAgents.find(n);
        return it == s_world.playerAgents.end() ? 0 : it->second;
    },
    [](u32 index, AvMarker* out) -> u32 {
        // An absent marker also clears the output to a default AvMarker, unlike the client
        // lookups, which leave theirs alone.
        auto it = s_world.markers.find(index);
        *out = it == s_world.markers.end() ? AvMarker{} : it->second;
        return it != s_world.markers.end();
    },
    [](AgentId a) -> u32 {
        auto it = s_world.recordFlags.find(a);
        return it == s_world.recordFlags.end() ? 0 : it->second;
    },
    [](AgentId a, u32 hand) -> u32 {
        auto it = s_world.held.find({a, hand});
        return it == s_world.held.end() ? 0 : it->second;
    },
};

}  // namespace

// Plays the end of a ghost's life. The ghost must be one the fake handed out and not yet ended; a
// second call for it fails the test and returns before the callback.
void FakeGhostEnd(HandleRecord* ghost) {
    auto it = s_world.ghosts.find(ghost);
    ASSERT_NE(it, s_world.ghosts.end());
    // The callback and context are copied and the entry erased before the call, because the
    // callback may create another ghost and so change the map. The handle is closed after the
    // callback, which still receives it open.
    const auto [onEnd, context] = it->second;
    s_world.ghosts.erase(it);
    onEnd(ghost, context);
    HandleClose(ghost);
}

// Heights grow downwards, so -40 lies above zero. Slope at (100, 50) gives 35 - 10 = 25. Wall
// jumps from 0 to -600 exactly at x = 0, with x = 0 itself on the -600 side.
float FakeWorld::GroundAt(float x, float y) const {
    switch (ground) {
    case FakeGround::Flat:
        return -40.0f;
    case FakeGround::Slope:
        return 0.35f * x - 0.2f * y;
    case FakeGround::Wall:
        return x < 0.0f ? 0.0f : -600.0f;
    }
    return 0;
}

FakeWorld& Fake() {
    return s_world;
}

FakeModel* FakeOf(HModel model) {
    return static_cast<FakeModel*>(HandleLookup(model, kFakeKey));
}

// Builds a Counted and not a plain FakeModel, since the live count depends on it. The caller
// receives the handle and has to see that it gets closed.
HModel FakeModelCreate(const char16_t* file) {
    auto* m = new Counted();
    m->file = file ? file : u"";
    return HandleCreate(m, "FakeModel", kFakeKey, nullptr, nullptr);
}

// Tests best compare this before and after the work: a higher number afterwards means some handle,
// of whatever kind, was left open.
u32 FakeModelsAlive() {
    return s_alive;
}

// Returns the log itself and not a copy, so a test can clear it between steps. The reference is
// valid while the model lives.
std::vector<std::string>& FakeCallsOf(HModel model) {
    return FakeOf(model)->calls;
}

// Matches on the start of the text, so "play" also picks up "play index 2 0", while "play index"
// leaves plain plays out. The results are copies in call order.
std::vector<std::string> FakeCallsLike(HModel model, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : FakeOf(model)->calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// Gives the name the engine forms from a file id, which is the key a test needs for the per-file
// maps when the code under test opens models by id.
std::u16string FakeFileName(u32 fileId) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    return name;
}

namespace {

FakeAnimWorld s_anim;

void AnimCall(const std::string& call) {
    s_anim.calls.push_back(call);
}

const AvCharAnimOps kAnim = {
    [](HModel m, TArray<u32>* keys) {
        // One key is pushed for each sequence, so a key shared by several variants appears several
        // times.
        for (const FakeSequence& s : FakeOf(m)->sequences)
            keys->Push(s.key);
    },
    [](HModel m, TArray<u32>* keys) {
        const FakeModel* fm = FakeOf(m);
        for (const auto& p : fm->points)
            keys->Push(p.first);
        // Key 0xA77 is listed when the attach list has points, in step with the attach operation
        // that serves it.
        if (!fm->attach.empty())
            keys->Push(0xA77);
    },
    [](HModel m, u32 count, char16_t* out) {
        const std::u16string& f = FakeOf(m)->file;
        // Leaves room for the terminator: with count 4, "model" becomes "mod" and a zero. The
        // count must be at least 1, since 0 - 1 would wrap to a huge unsigned value.
        const size_t n = std::min<size_t>(f.size(), count - 1);
        f.copy(out, n);
        out[n] = 0;
    },
    [] { return s_anim.nowMs; },
    [] { return s_anim.homeRegion; },
    [](HModel, u32 key, float weight, u32 flags) {
        // std::to_string writes six decimals, so a weight of 0.5 appears as "0.500000" here, while
        // lines built with Fmt would show "0.5".
        AnimCall("overlay start " + std::to_string(key) + " " + std::to_string(weight) + " " +
                 std::to_string(flags));
    },
    [](HModel, u32 key) { AnimCall("overlay stop " + std::to_string(key)); },
    [](HModel, u32 key, float weight) {
        AnimCall("overlay weight " + std::to_string(key) + " " + std::to_string(weight));
    },
    [](AgentId agent, u32 focus) -> u32 {
        AnimCall("shadow create " + std::to_string(agent) + " " + std::to_string(focus));
        return 1;
    },
    [](AgentId, float) -> u32 { return 0; },
    [](AgentId agent) { AnimCall("shadow release " + std::to_string(agent)); },
    [](AgentId agent, float seconds) {
        AnimCall("shadow fade " + std::to_string(agent) + " " + std::to_string(seconds));
    },
    [](const AvGroundPos&, const float* p, const float*, float, u32 kind) {
        s_anim.prints.push_back({{p[0], p[1], p[2]}, kind});
    },
    [](float, float) { ++s_anim.explored; },
    [](HModel, u32 foot, u32 profession, u32 row, const float*, u32 focused) {
        s_anim.steps.push_back({foot, profession, row, focused});
    },
    [](AvCharView*, const float*) { AnimCall("armour"); },
    [](AvCharView* v, u32 key) {
        AnimCall("emote " + std::to_string(v->m_agent) + " " + std::to_string(key));
    },
    // Voices are fake models too, so that a handle left open shows.
    [](const char16_t* name, u32 flags, const float*) -> HandleRecord* {
        AnimCall("voice " + Narrow(name) + " " + std::to_string(flags));
        return FakeModelCreate(name);
    },
    [](HandleRecord*) { return s_anim.soundActive; },
    [](HandleRecord*) { return s_anim.soundLevel; },
    [](HandleRecord*) { AnimCall("sound stop"); },
};

// Footprint cells are fake models, so that one left open shows.
const AvFootprintOps kFootprint = {
    []() -> u32 { return 0; },
    [](u32, u32) -> HandleRecord* { return FakeModelCreate(u"footprint material"); },
    [](HandleRecord*, u32, HandleRecord** geometry) -> HandleRecord* {
        *geometry = FakeModelCreate(u"footprint geometry");
        return FakeModelCreate(u"footprint cell");
    },
    [](HandleRecord*, const void*, u32, u32, const u16*, u32, const float*, const float*) {},
    [](const AvGroundPos*, float* n) {
        n[0] = n[1] = 0.0f;
        n[2] = -1.0f;
    },
};

// Shadows over fake overlays and textures; no render targets unless a test
// installs its own.
const AvShadowOps kShadow = {
    []() -> u32 { return 0; },
    [] { return 1.0f; },
    [](AvShadowLighting* out) { *out = {}; },
    [](u32, u32) -> HandleRecord* { return FakeModelCreate(u"shadow blob"); },
    [](u32, u32) -> HandleRecord* { return FakeModelCreate(u"shadow target"); },
    []() -> HandleRecord* { return FakeModelCreate(u"silhouette"); },
    [](HandleRecord*, const AvShadowView&, const TArray<HGrModel>&, HandleRecord*) {},
    [](HandleRecord*, float) -> HandleRecord* { return FakeModelCreate(u"shadow overlay"); },
    [](HandleRecord*, const float*) -> HandleRecord* { return FakeModelCreate(u"shadow overlay"); },
    [](HandleRecord*, float) {},
    [](HandleRecord*, const float*) {},
    [](HandleRecord*, const AvGroundPos&, const float*) {},
    [](HandleRecord*, const u8*) {},
    [](HandleRecord*, HandleRecord*) {},
    [](HModel) { return 1.0f; },
    [](const TArray<HGrModel>&, float, float, float* reach, float*) { *reach = 20.0f; },
};

}  // namespace

FakeAnimWorld& FakeAnim() {
    return s_anim;
}

// State is reset before the tables go in, so a test must set its answers after creating the scope;
// anything set earlier is lost. The state and tables are global, so scopes should not overlap.
AvFakeScope::AvFakeScope() {
    s_world = FakeWorld();
    s_anim = FakeAnimWorld();
    AvCharAnimInstall(&kAnim);
    AvModelInstall(&kModel);
    AvWorldInstall(&kWorld);
    AvSceneInstall(&kScene);
    AvCharClientInstall(&kCharClient);
    AvModelExtInstall(&kModelExt);
    AvStreakGfxInstall(&kStreakGfx);
    AvClientInstall(&kClient);
    AvFootprintInstall(&kFootprint);
    AvShadowInstall(&kShadow);
    AvSoundFakesInstall();
}

AvFakeScope::~AvFakeScope() {
    AvModelInstall(nullptr);
    AvWorldInstall(nullptr);
    AvSceneInstall(nullptr);
    AvCharClientInstall(nullptr);
    AvModelExtInstall(nullptr);
    AvStreakGfxInstall(nullptr);
    AvClientInstall(nullptr);
    AvFootprintInstall(nullptr);
    AvShadowInstall(nullptr);
    AvCharAnimInstall(nullptr);
    // The constructor installs no view lookup; this clears one that a test, or the code it ran,
    // may have installed, so that it does not carry over into the next test.
    AvViewLookupInstall(nullptr);
    AvSoundFakesRemove();
    *AvManagerGetState() = AvManagerState();
    // Drops the logs and answers, so tests must finish their checks on Fake() while the scope is
    // still alive.
    s_world = FakeWorld();
}

// Reads lines of the form "kind numbers : words" and returns those of one kind. "turn 1 2.5 : a b"
// gives in {1, 2.5} and out {"a", "b"}. Outputs stay text, so the caller decides how to compare
// them. A file that cannot be opened fails the test and yields an empty list.
std::vector<OracleCase> OracleCases(const char* kind, const char* file) {
    std::vector<OracleCase> cases;
    FILE* f = std::fopen(file, "r");
    EXPECT_NE(f, nullptr) << file;
    if (!f)
        return cases;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        // A line is handled when its newline arrives, so the last case in the file must end with
        // one too.
        if (c != '\n') {
            line += char(c);
            continue;
        }
        const size_t space = line.find(' ');
        // Compares the whole first word, so asking for "turn" does not pick up "turning". A
        // matching line must contain the " : " separator.
        if (line.compare(0, space, kind) == 0) {
            OracleCase oc;
            // Copied before the separator is overwritten below, so a failure message can show the
            // full line.
            oc.line = line;
            const size_t colon = line.find(" : ");
            char* p = &line[space];
            // The zero makes strtod stop at the end of the inputs. The string keeps its length, so
            // the outputs can still be cut out from colon + 3. With no inputs the first space is
            // the separator itself, and the loop ends at once.
            line[colon] = 0;
            while (*p) {
                char* end;
                const double v = std::strtod(p, &end);
                // strtod moves nothing when it meets text that is not a number; without this break
                // the loop would never end.
                if (end == p)
                    break;
                oc.in.push_back(v);
                p = end;
            }
            std::string rest = line.substr(colon + 3);
            size_t at = 0;
            while (at < rest.size()) {
                size_t next = rest.find(' ', at);
                if (next == std::string::npos)
                    next = rest.size();
                // Words are split at single spaces, so two spaces in a row produce an empty output
                // string.
                oc.out.push_back(rest.substr(at, next - at));
                at = next + 1;
            }
            cases.push_back(oc);
        }
        line.clear();
    }
    std::fclose(f);
    // Catches a misspelt kind or an emptied file, where a loop over no cases would otherwise pass
    // without testing anything.
    EXPECT_FALSE(cases.empty()) << kind;
    return cases;
}
