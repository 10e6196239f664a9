/*
 * Checks how lights are kept in zones, chosen for a model's bounding box and bound to the 32
 * hardware slots of a device. A select gathers the lights of the zones it consults, binds each to
 * a slot and returns the slots as a bit mask; a light that already holds its slot costs no new
 * record. Setters that change a light make the next bind send it again. The tests flush the device
 * and count the light records in the log, and the last one compares random scenes with a plain
 * loop over all lights. Slots, zones and counters are global state, so the fixture resets them
 * before each test.
 */
#include "Engine/Graphics/GrLight.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrTrans.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Matches the payload of a light record word for word, so Records() can copy it straight in: 2
// integers and 11 floats make 13 words, with no padding between four-byte members. A change of
// layout here must follow the record.
struct Sent {
    u32 slot;
    u32 kind;
    float color[3], color2[3], vector[3], rangeNear, rangeFar;
};

class GrLightTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrLightTestReset();
        GrLightStartup();
        GrPerfTestReset();
        dev = Create();
        index = Index(dev);
        // Without this, the first count in a test would include whatever creating the device
        // queued.
        Records();  // drop the device's own start-up records
    }
    // Closes what the test left open; a handle the test closed itself has no object any more and
    // is skipped. The default zone must be gone afterwards, since it disappears with its last
    // light.
    void TearDown() override {
        for (HandleRecord* h : handles)
            if (h->object)
                HandleClose(h);
        handles.clear();
        EXPECT_EQ(GrLightZoneGetDefault(), nullptr);
        GrTest::TearDown();
    }
    // Creates a grey light and notes its handle for TearDown. Without a zone it goes through
    // GrLightCreate, which brings the default zone into being if there is none yet.
    HGrLight Light(u32 kind, HGrLightZone zone = nullptr) {
        HGrLight h = zone ? GrLightCreateInZone(zone, kind, 0xFF808080u, 1.0f)
                          : GrLightCreate(kind, 0xFF808080u, 1.0f);
        handles.push_back(h);
        return h;
    }
    HGrLightZone Zone(u32 flags) {
        HGrLightZone h = GrLightZoneCreate(flags);
        handles.push_back(h);
        return h;
    }
    // Opcode 29 records sent since the last call.
    std::vector<Sent> Records() {
        // Light records wait in the device's queue, so the log holds them only after a flush.
        GrDeviceFlush(dev);
        std::vector<Sent> out;
        for (const GrRecEntry& e : GrRec().Opcode(GR_DDI_LIGHT)) {
            EXPECT_EQ(e.buffer, 2u);
            EXPECT_EQ(e.words.size(), 13u);  // 60 bytes with the header
            Sent s;
            std::memcpy(&s, e.words.data(), sizeof(s));
            out.push_back(s);
        }
        // Clearing the log makes each call report just the records since the previous one.
        GrRec().Clear();
        return out;
    }
    // Checks the rule that empty slots stand before held ones in the order in which slots are
    // handed out; otherwise a bind could push out a light while a slot is still free. The
    // assertion leaves only this helper, so the calling test goes on after a failure.
    static void CheckOrder() {
        u32 order[GR_LIGHT_SLOTS];
        GrLightSlotOrder(order);
        bool held = false;
        for (u32 s : order) {
            if (GrLightSlotHolder(s))
                held = true;
            else
                ASSERT_FALSE(held) << "empty slot " << s << " behind a held one";
        }
    }
    // A cube around (x, y, z) whose half edge is h, so Box(0, 0, 0, 1) runs from -1 to 1 on each
    // axis.
    static GrBound Box(float x, float y, float z, float h) {
        GrBound b;
        const float lo[3] = {x - h, y - h, z - h}, hi[3] = {x + h, y + h, z + h};
        GrBoundFromCorners(&b, lo, hi);
        return b;
    }
    HGrDevice dev = nullptr;
    u32 index = 0;
    std::vector<HandleRecord*> handles;
};

TEST_F(GrLightTest, SlotsGoLeastRecentlyBoundFirstAndDefinitionsOnlyOnChange) {
    std::vector<GrLight*> l;
    // Two lights more than there are slots, so that later binds have to push a holder out.
    for (u32 i = 0; i < 34; ++i)
        l.push_back(GrLightFromHandle(Light(GR_LIGHT_DIRECTIONAL)));
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(GrLightBind(l[i], index, 0), i);
    EXPECT_EQ(Records().size(), 32u);
    CheckOrder();
    // Binding a holder again sends nothing and makes it the most recent.
    EXPECT_EQ(GrLightBind(l[0], index, 0), 0u);
    EXPECT_TRUE(Records().empty());
    // The 33rd takes the slot bound longest ago: 1 now, since 0 was refreshed.
    EXPECT_EQ(GrLightBind(l[32], index, 0), 1u);
    auto sent = Records();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].slot, 1u);
    // Its former holder is sent again, into the next-oldest slot.
    EXPECT_EQ(GrLightBind(l[1], index, 0), 2u);
    EXPECT_EQ(Records().size(), 1u);
    CheckOrder();
    // A released slot is handed out next.
    GrLightSlotRelease(17, l[17]);
    GrLightSlotRelease(18, l[0]);  // not the holder: nothing
    EXPECT_EQ(GrLightSlotHolder(18), l[18]);
    CheckOrder();
    EXPECT_EQ(GrLightBind(l[33], index, 0), 17u);
    // The exclusion mask skips slots; all 32 bits leave nothing.
    EXPECT_EQ(GrLightBind(l[17], index, 0xFFFFFFFFu), GR_LIGHT_NO_SLOT);
    // The mask leaves slot 9 alone, so its holder l[9] is pushed out although it isn't the oldest.
    EXPECT_EQ(GrLightBind(l[17], index, ~(1u << 9)), 9u);
    EXPECT_EQ(Records().size(), 2u);
    CheckOrder();
    EXPECT_DEATH(GrLightSlotRelease(32, l[0]), "");
    // The end of a scene empties every slot: each binding sends again.
    GrDeviceFlushScene(dev);
    Records();
    for (u32 s = 0; s < GR_LIGHT_SLOTS; ++s)
        EXPECT_EQ(GrLightSlotHolder(s), nullptr);
    for (u32 i = 0; i < 32; ++i)
        GrLightBind(l[i], index, 0);
    EXPECT_EQ(Records().size(), 32u);
    CheckOrder();
}

TEST_F(GrLightTest, DestroyedLightGivesUpItsSlot) {
    HGrLight a = Light(GR_LIGHT_POINT);
    HGrLight b = Light(GR_LIGHT_POINT);
    GrLightBind(GrLightFromHandle(a), index, 0);
    // The slot field is set by hand while b holds nothing. The bind is expected to go for that
    // slot while it is empty, here 5, although 1 to 4 are empty as well.
    u32 slot = GrLightFromHandle(b)->slot = 5;
    GrLightBind(GrLightFromHandle(b), index, 0);
    ASSERT_EQ(GrLightSlotHolder(slot), GrLightFromHandle(b));
    HandleClose(b);
    EXPECT_EQ(GrLightSlotHolder(slot), nullptr);
    u32 order[GR_LIGHT_SLOTS];
    GrLightSlotOrder(order);
    // The slot given up moves to the very front, ahead of slots that have never been used.
    EXPECT_EQ(order[0], slot);
    CheckOrder();
}

TEST_F(GrLightTest, RecordCarriesTheDefinitionInOrder) {
    HGrLight h = Light(GR_LIGHT_POINT);
    GrLightSetColor(h, 0x11FF4020u, 2.0f);  // bytes 20 40 FF 11: blue, green, red, alpha
    GrLightSetColor2(h, 0x00000080u, 0.5f);
    const float pos[3] = {1.5f, -2.0f, 300.0f};
    GrLightSetPosition(h, pos, 0);
    GrLightSetRange(h, 10.0f, 25.0f);
    // The setters above send nothing by themselves: the single record is made by this bind and
    // carries the values as they stand now.
    GrLightBind(GrLightFromHandle(h), index, 0);
    auto sent = Records();
    ASSERT_EQ(sent.size(), 1u);
    const Sent& s = sent[0];
    EXPECT_EQ(s.slot, 0u);
    EXPECT_EQ(s.kind, GR_LIGHT_POINT);
    // 1/255 as a float. The low byte 0x20 is 32, so the first channel is 32 * 2 / 255, about 0.25,
    // while 255 * 2 / 255 gives about 2: the intensity may lift a channel above 1. The comparison
    // is exact, so the order of the factors matters.
    const float k = 0.003921569f;
    EXPECT_EQ(s.color[0], 32.0f * 2.0f * k);
    EXPECT_EQ(s.color[1], 64.0f * 2.0f * k);
    EXPECT_EQ(s.color[2], 255.0f * 2.0f * k);
    EXPECT_EQ(s.color2[0], 128.0f * 0.5f * k);
    EXPECT_EQ(s.color2[1], 0.0f);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(s.vector[i], pos[i]);
    EXPECT_EQ(s.rangeNear, 10.0f);
    EXPECT_EQ(s.rangeFar, 25.0f);
}

TEST_F(GrLightTest, SettersReleaseTheSlotOnlyOnChange) {
    HGrLight p = Light(GR_LIGHT_POINT);
    GrLight* l = GrLightFromHandle(p);
    const float pos[3] = {4, 5, 6};
    // The steps build on one another: each "same" entry repeats the values set by the entry before
    // it, so it proves that an unchanged value keeps the slot. Reordering the table would break
    // it.
    struct Step {
        const char* name;
        void (*apply)(HGrLight, const float*);
        bool resend;
    } steps[] = {
        {"new position", [](HGrLight h, const float* v) { GrLightSetPosition(h, v, 0); }, true},
        {"same position", [](HGrLight h, const float* v) { GrLightSetPosition(h, v, 0); }, false},
        {"new range", [](HGrLight h, const float*) { GrLightSetRange(h, 1, 2); }, true},
        {"same range", [](HGrLight h, const float*) { GrLightSetRange(h, 1, 2); }, false},
        {"colour", [](HGrLight h, const float*) { GrLightSetColor(h, 1, 1); }, true},
        {"second colour", [](HGrLight h, const float*) { GrLightSetColor2(h, 1, 1); }, true},
        {"enable when enabled", [](HGrLight h, const float*) { GrLightEnable(h); }, false},
        {"disable", [](HGrLight h, const float*) { GrLightDisable(h); }, true},
    };
    for (const Step& s : steps) {
        // Binds and drains first, so that the light holds its slot and any record after the step
        // is due to the step alone.
        GrLightBind(l, index, 0);
        Records();
        s.apply(p, pos);
        GrLightBind(l, index, 0);
        EXPECT_EQ(Records().size(), s.resend ? 1u : 0u) << s.name;
    }
    // Through the world matrix: positions move, directions only turn.
    const float t[3] = {100, 0, 0};
    GrTransTranslate(GR_TRANS_WORLD, t);
    // The last step left the light disabled.
    GrLightEnable(p);
    // The final argument 1 sends the position through the world matrix: x becomes 4 + 100.
    GrLightSetPosition(p, pos, 1);
    EXPECT_EQ(l->vector[0], 104.0f);
    HGrLight d = Light(GR_LIGHT_DIRECTIONAL);
    const float dir[3] = {0, 3, 4};
    // The vector (0, 3, 4) has length 5 and is stored normalised as (0, 0.6, 0.8). The shift by
    // 100 must not show in x.
    GrLightSetDirection(d, dir, 1);
    const float* v = GrLightFromHandle(d)->vector;
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_NEAR(v[1], 0.6f, 0.003f);
    EXPECT_NEAR(v[2], 0.8f, 0.003f);
    const float zero[3] = {0, 0, 0};
    // A zero direction has no length to divide by; it has to stay zero instead of turning into
    // NaN. The pointer v still refers to the light's own vector.
    GrLightSetDirection(d, zero, 0);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
    // Misuse is fatal.
    EXPECT_DEATH(GrLightCreate(2, 0, 1), "");
    // Range and position belong to point lights and direction to directional ones; the wrong kind
    // dies.
    EXPECT_DEATH(GrLightSetRange(d, 1, 2), "");
    EXPECT_DEATH(GrLightSetPosition(d, pos, 0), "");
    EXPECT_DEATH(GrLightSetDirection(p, dir, 0), "");
    EXPECT_DEATH(GrLightCreateInZone(p, 0, 0, 1), "");  // a light is not a zone
}

TEST_F(GrLightTest, ZonesDefaultCurrentAndExclusive) {
    EXPECT_EQ(GrLightZoneGetCurrent(), nullptr);
    HGrLight a = Light(GR_LIGHT_DIRECTIONAL);
    GrLightZone* def = GrLightZoneGetDefault();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(GrLightZoneGetCurrent(), def);
    HGrLightZone open = Zone(0), closed = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight b = Light(GR_LIGHT_DIRECTIONAL, open);
    HGrLight c = Light(GR_LIGHT_DIRECTIONAL, closed);
    GrBound box = Box(0, 0, 0, 1);
    // Reads the slot at the time of the call, so it must be used after a select, which may have
    // moved the light.
    auto bit = [](HGrLight h) { return 1u << GrLightFromHandle(h)->slot; };
    // A null zone stands for the current one. An open zone adds the lights of the default zone,
    // giving b and a, while an exclusive zone stops at its own, giving c.
    struct Case {
        HGrLightZone zone;
        HGrLightZone current;
        std::vector<HGrLight> want;
    } cases[] = {
        {nullptr, nullptr, {a}},
        {open, nullptr, {b, a}},
        {closed, nullptr, {c}},
        {nullptr, closed, {c}},
        {nullptr, open, {b, a}},
    };
    for (const Case& k : cases) {
        if (k.current)
            GrLightZoneSetCurrent(k.current);
        else
            GrLightZoneUseDefault();
        u32 mask = 0, used = 0;
        GrLightZone* z = k.zone ? GrLightZoneFromHandle(k.zone) : nullptr;
        // With used starting at zero, the mask and the used bits must come out equal.
        ASSERT_EQ(GrLightSelect(index, z, nullptr, &box, 1, &mask, &used), 1u);
        u32 want = 0;
        for (HGrLight h : k.want)
            want |= bit(h);
        EXPECT_EQ(mask, want);
        EXPECT_EQ(used, want);
    }
    // The extra zone comes first and the used mask carries over.
    u32 mask = 0, used = 1u << 20;
    GrLightZoneUseDefault();
    GrLightSelect(index, GrLightZoneFromHandle(closed), GrLightZoneFromHandle(open), &box, 1,
                  &mask, &used);
    // Light a is missing although the extra zone is open: whether the default zone joins in
    // depends on the main zone, which is exclusive here. Only used keeps bit 20, since the mask is
    // written afresh by each call.
    EXPECT_EQ(mask, bit(b) | bit(c));
    EXPECT_EQ(used, bit(b) | bit(c) | (1u << 20));
    // Disabling and enabling a directional light puts it at the front.
    HGrLight d = Light(GR_LIGHT_DIRECTIONAL, open);
    GrLightZone* oz = GrLightZoneFromHandle(open);
    EXPECT_EQ(oz->lights.Head()->light, GrLightFromHandle(d));
    GrLightDisable(b);
    u32 n = 0;
    // A disabled light must be taken out of the zone's list, not just flagged.
    for (GrLightNode* node : oz->lights)
        n += node->light == GrLightFromHandle(b);
    EXPECT_EQ(n, 0u);
    GrLightEnable(b);
    EXPECT_EQ(oz->lights.Head()->light, GrLightFromHandle(b));
    // A point light goes to the back.
    HGrLight p = Light(GR_LIGHT_POINT, open);
    EXPECT_EQ(oz->lights.Tail()->light, GrLightFromHandle(p));
    // Destroying the current zone leaves the default current; the default
    // going away leaves none.
    GrLightZoneSetCurrent(closed);
    HandleClose(c);
    HandleClose(closed);
    EXPECT_EQ(GrLightZoneGetCurrent(), def);
    // Light a is the last one in the default zone, so the zone goes with it.
    HandleClose(a);
    EXPECT_EQ(GrLightZoneGetDefault(), nullptr);
    EXPECT_EQ(GrLightZoneGetCurrent(), nullptr);
}

TEST_F(GrLightTest, SlotsRunOutAndKeptSlotsAreSentOncePerScene) {
    std::vector<HGrLight> l;
    for (u32 i = 0; i < 33; ++i)
        l.push_back(Light(GR_LIGHT_DIRECTIONAL));
    GrBound box = Box(0, 0, 0, 1);
    u32 mask = 0, used = 0;
    // 33 lights apply but there are 32 slots, so the select reports failure.
    EXPECT_EQ(GrLightSelect(index, nullptr, nullptr, &box, 1, &mask, &used), 0u);
    HandleClose(l.back());
    l.pop_back();
    Records();
    // Lights bound during the failed select could still hold their slots and would not be sent
    // again. Forgetting the slots makes the count of 32 below start from nothing.
    GrLightSlotsForget();
    for (u32 model = 0; model < 3; ++model) {
        // Starting again from zero lets each model use all 32 slots.
        used = 0;
        EXPECT_EQ(GrLightSelect(index, nullptr, nullptr, &box, 1, &mask, &used), 1u);
        EXPECT_EQ(mask, 0xFFFFFFFFu);
    }
    EXPECT_EQ(Records().size(), 32u);  // once, not once per model
    GrLightStatsEndFrame();
    // Three selects of 32 lights give 32 and not 96, so the counter isn't a plain sum over the
    // models.
    EXPECT_EQ(GrPerfGetCounter(GR_LIGHT_PERF_COUNTER, GR_PERF_CURRENT), 32u);
    GrDeviceFlushScene(dev);
    Records();
    used = 0;
    GrLightSelect(index, nullptr, nullptr, &box, 1, &mask, &used);
    EXPECT_EQ(Records().size(), 32u);
}

TEST_F(GrLightTest, PartitionedZonesGatherEachLightOnce) {
    HGrLightZone zh = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    GrLightZone* z = GrLightZoneFromHandle(zh);
    HGrLight wide = Light(GR_LIGHT_POINT, zh);
    // It keeps its initial unlimited range, so it cannot be sorted into cells and stays in the
    // zone's list.
    HGrLight unbounded = Light(GR_LIGHT_POINT, zh);
    const float at[3] = {500, 500, 0};
    GrLightSetPosition(wide, at, 0);
    GrLightSetRange(wide, 1000, 400);  // covers many cells
    const float rect[4] = {0, 0, 1920, 1920};
    GrLightZoneSetPartition(zh, rect, 2);
    // Head and tail are the same light, so the list holds just the unbounded one; the ranged light
    // has moved into the partition, where its tags tie it to cells.
    EXPECT_EQ(z->lights.Head()->light, GrLightFromHandle(unbounded));
    EXPECT_EQ(z->lights.Tail()->light, GrLightFromHandle(unbounded));
    EXPECT_FALSE(GrLightFromHandle(wide)->node.part.tags.IsEmpty());
    GrBound big = Box(500, 500, 0, 600);
    u32 mask = 0, used = 0;
    // Ends the frame and resets the counters, so that the next reading covers the following select
    // alone. It must be 2: a light met in several cells counts once.
    GrLightStatsEndFrame();
    GrPerfTestReset();
    ASSERT_EQ(GrLightSelect(index, z, nullptr, &big, 1, &mask, &used), 1u);
    EXPECT_EQ(std::popcount(mask), 2);
    GrLightStatsEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_LIGHT_PERF_COUNTER, GR_PERF_CURRENT), 2u);
    // Without point lights nothing is gathered.
    EXPECT_EQ(GrLightSelect(index, z, nullptr, &big, 0, &mask, &used), 1u);
    // The select succeeds with an empty mask, which also shows that the bits of the earlier call
    // are cleared.
    EXPECT_EQ(mask, 0u);
    // A new partition keeps the lights of the old one; an infinite range
    // brings the light back to the list.
    GrLightZoneSetPartition(zh, rect, 4);
    EXPECT_FALSE(GrLightFromHandle(wide)->node.part.tags.IsEmpty());
    GrLightSetRange(wide, kInf, kInf);
    EXPECT_TRUE(GrLightFromHandle(wide)->node.part.tags.IsEmpty());
    EXPECT_EQ(z->lights.Tail()->light, GrLightFromHandle(wide));
    // A ranged point light listed in a partitioned zone is a broken zone.
    GrLightFromHandle(wide)->rangeFar = 5;
    EXPECT_DEATH(GrLightSelect(index, z, nullptr, &big, 1, &mask, &used), "");
    GrLightFromHandle(wide)->rangeFar = kInf;
    // The division has to be a power of two; 2 and 4 pass above, 3 does not.
    EXPECT_DEATH(GrLightZoneSetPartition(zh, rect, 3), "");
    // Clones copy the lights of list and partition, and own them.
    GrLightSetRange(wide, 1000, 400);
    GrLightZone* copy = GrLightZoneClone(z);
    ASSERT_NE(copy->partition, nullptr);
    EXPECT_EQ(copy->owned.Count(), 2u);
    EXPECT_EQ(copy->flags, z->flags);
    mask = used = 0;
    // The clone holds lights of its own, so the zone and its copy together bind four slots, not
    // two.
    ASSERT_EQ(GrLightSelect(index, z, copy, &big, 1, &mask, &used), 1u);
    EXPECT_EQ(std::popcount(mask), 4);
    // The clone came as a bare pointer and isn't in the handles list, so TearDown would not free
    // it.
    copy->Release();
}

// Seeded random scenes against a brute-force answer.
TEST_F(GrLightTest, RandomScenesSelectExactlyTheApplyingLights) {
    const float rect[4] = {0, 0, 3072, 3072};
    u32 totalSent = 0, totalSelected = 0, fromPartition = 0;
    for (u32 seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        // A new distribution for each draw keeps no state between calls. The generator's sequence
        // is fixed by the standard but the distributions are not, so a seed may give another scene
        // with another standard library.
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        auto coin = [&](double p) { return std::bernoulli_distribution(p)(rng); };
        std::vector<HGrLightZone> zones;
        for (u32 i = 0; i < 3; ++i) {
            zones.push_back(Zone(coin(0.5) ? u32(GR_LIGHT_ZONE_EXCLUSIVE) : 0u));
            if (coin(0.6))
                GrLightZoneSetPartition(zones.back(), rect, 1u << (1 + rng() % 4));
        }
        std::vector<HGrLight> lights;
        // From 4 to 27 lights, so there are never more lights than slots.
        u32 count = 4 + rng() % 24;
        for (u32 i = 0; i < count; ++i) {
            u32 kind = coin(0.3) ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_POINT;
            HGrLightZone z = coin(0.2) ? nullptr : zones[rng() % zones.size()];
            HGrLight h = Light(kind, z);
            if (kind == GR_LIGHT_POINT) {
                const float p[3] = {uni(200, 2800), uni(200, 2800), uni(-100, 100)};
                GrLightSetPosition(h, p, 0);
                // The other point lights keep an unlimited range and apply wherever the model
                // stands.
                if (coin(0.7)) {
                    float far = uni(50, 700);
                    GrLightSetRange(h, far * 0.5f, far);
                }
            }
            if (coin(0.15))
                GrLightDisable(h);
            lights.push_back(h);
        }
        for (u32 model = 0; model < 30; ++model) {
            if (coin(0.1) && !lights.empty()) {  // destroyed mid-scene
                u32 k = rng() % lights.size();
                HandleClose(lights[k]);
                lights.erase(lights.begin() + k);
            }
            if (coin(0.1))
                GrLightSlotsForget();
            GrBound b;
            const float c[3] = {uni(300, 2700), uni(300, 2700), uni(-50, 50)};
            const float e[3] = {uni(1, 150), uni(1, 150), uni(1, 150)};
            const float lo[3] = {c[0] - e[0], c[1] - e[1], c[2] - e[2]};
            const float hi[3] = {c[0] + e[0], c[1] + e[1], c[2] + e[2]};
            GrBoundFromCorners(&b, lo, hi);
            u32 allow = coin(0.7);
            HGrLightZone zh = coin(0.25) ? nullptr : zones[rng() % zones.size()];
            // The extra zone may be the same as the main one, which makes the select consult that
            // zone twice.
            HGrLightZone xh = coin(0.3) ? zones[rng() % zones.size()] : nullptr;
            GrLightZone* zone = zh ? GrLightZoneFromHandle(zh) : nullptr;
            GrLightZone* extra = xh ? GrLightZoneFromHandle(xh) : nullptr;
            GrLightZoneUseDefault();
            GrLightZone* def = GrLightZoneGetDefault();
            GrLightZone* first = zone ? zone : def;
            // Brute force: every light of the zones consulted that applies.
            std::set<GrLight*> want;
            // Counts a light once for each time its zone is consulted, while want holds it once.
            // Five applying lights in a zone that is both main and extra give 5 in want and 10
            // here. With at most 27 lights, such doubling is the only way to pass 32.
            u32 expectedCount = 0;
            auto consider = [&](GrLightZone* z) {
                if (!z)
                    return;
                for (HGrLight h : lights) {
                    GrLight* l = GrLightFromHandle(h);
                    if (l->zone != z || !l->enabled)
                        continue;
                    if (l->kind == GR_LIGHT_POINT) {
                        if (!allow)
                            continue;
                        if (l->rangeNear != kInf) {
                            float llo[3], lhi[3];
                            bool hit = true;
                            for (u32 i = 0; i < 3; ++i) {
                                llo[i] = l->vector[i] - l->rangeFar;
                                lhi[i] = l->vector[i] + l->rangeFar;
                                float a = std::max(llo[i], b.center[i] - b.half[i]);
                                float d = std::min(lhi[i], b.center[i] + b.half[i]);
                                // The boxes must truly overlap on each axis; touching isn't
                                // enough. A light reaching 400 to 600 and a model from 600 to 700
                                // give a = d = 600 and no hit.
                                hit &= a < d;
                            }
                            if (!hit)
                                continue;
                        }
                    }
                    want.insert(l);
                    ++expectedCount;
                }
            };
            consider(extra);
            consider(first);
            // Comparing with def keeps the default zone from being counted twice when it is
            // already the main one.
            if (first && first != def && !(first->flags & GR_LIGHT_ZONE_EXCLUSIVE))
                consider(def);
            // Which lights already hold their slot: those are not sent.
            std::set<GrLight*> holding;
            // Has to be collected before the select, which changes the holders.
            for (HGrLight h : lights) {
                GrLight* l = GrLightFromHandle(h);
                if (GrLightSlotHolder(l->slot) == l)
                    holding.insert(l);
            }
            GrLightStatsEndFrame();
            GrPerfTestReset();
            u32 mask = 0, used = 0;
            u32 ok = GrLightSelect(index, zone, extra, &b, allow, &mask, &used);
            auto sent = Records();
            CheckOrder();
            // Too many lights: only the failure is checked, since the masks of a failed select
            // mean nothing here.
            if (expectedCount > 32) {
                EXPECT_EQ(ok, 0u);
                continue;
            }
            ASSERT_EQ(ok, 1u) << "seed " << seed << " model " << model;
            GrLightStatsEndFrame();
            EXPECT_EQ(GrPerfGetCounter(GR_LIGHT_PERF_COUNTER, GR_PERF_CURRENT), expectedCount);
            u32 wantMask = 0;
            std::set<GrLight*> wantSent;
            for (GrLight* l : want) {
                ASSERT_EQ(GrLightSlotHolder(l->slot), l);
                wantMask |= 1u << l->slot;
                // A light that held its slot beforehand must not be sent again; all others must
                // be.
                if (!holding.count(l))
                    wantSent.insert(l);
            }
            EXPECT_EQ(mask, wantMask) << "seed " << seed << " model " << model;
            EXPECT_EQ(used, wantMask);
            ASSERT_EQ(sent.size(), wantSent.size()) << "seed " << seed << " model " << model;
            totalSent += u32(sent.size());
            totalSelected += expectedCount;
            for (GrLight* l : want)
                fromPartition += !l->node.part.tags.IsEmpty();
            for (const Sent& s : sent) {
                GrLight* l = GrLightSlotHolder(s.slot);
                EXPECT_TRUE(wantSent.count(l));
                EXPECT_EQ(s.kind, l->kind);
                EXPECT_EQ(s.vector[0], l->vector[0]);
                EXPECT_EQ(s.rangeFar, l->rangeFar);
            }
        }
        // Everything is closed between seeds, so that the next scene starts without lights or a
        // default zone.
        for (HandleRecord* h : handles)
            if (h->object)
                HandleClose(h);
        handles.clear();
        ASSERT_EQ(GrLightZoneGetDefault(), nullptr);
    }
    // The scenes exercise what they claim to.
    EXPECT_GT(totalSent, 100u);
    // More lights selected than sent proves that slots were really reused; the other two bounds
    // guard against scenes too empty to test anything.
    EXPECT_GT(totalSelected, totalSent);
    EXPECT_GT(fromPartition, 20u) << totalSent << " " << totalSelected;
}

}  // namespace
