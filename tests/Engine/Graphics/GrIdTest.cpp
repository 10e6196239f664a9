/*
 * Checks how graphics objects get their id numbers, which devices are noted as having built them,
 * and which records a flush then sends. Registering an object gives it a number within its type,
 * and marking ties that number to one device. Freeing the object or reporting a changed region
 * later yields records for the marked devices alone. The tests read those records from the log
 * behind GrRec(), so they clear the log, flush and compare what arrived.
 */
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

struct Obj : GrIdObject {
    explicit Obj(u32 type) { GrIdRegister(type, this); }
};

TEST_F(GrTest, IdsAreReusedLastFreedFirst) {
    auto* a = new Obj(GR_ID_TEXTURE);
    auto* b = new Obj(GR_ID_TEXTURE);
    auto* c = new Obj(GR_ID_TEXTURE);
    EXPECT_EQ(a->IdNumber(), 1u);
    EXPECT_EQ(b->IdNumber(), 2u);
    EXPECT_EQ(c->IdNumber(), 3u);
    EXPECT_EQ(GrIdLookup(GR_ID_TEXTURE, 0), nullptr);
    EXPECT_EQ(GrIdLookup(GR_ID_TEXTURE, 2), b);
    delete b;
    delete a;
    // Number 2 was freed first and 1 last, so 1 comes back before 2.
    auto* d = new Obj(GR_ID_TEXTURE);
    auto* e = new Obj(GR_ID_TEXTURE);
    EXPECT_EQ(d->IdNumber(), 1u);
    EXPECT_EQ(e->IdNumber(), 2u);
    // Another type numbers on its own.
    auto* m = new Obj(GR_ID_MODEL);
    EXPECT_EQ(m->IdNumber(), 1u);
    // Only number 1 has been given out for this type. Looking past it dies, whereas number 0 above
    // just yields null.
    EXPECT_DEATH(GrIdLookup(GR_ID_MODEL, 2), "");
    delete m;
    EXPECT_DEATH(GrIdLookup(GR_ID_MODEL, 1), "");  // freed slot
    for (GrIdObject* o : {static_cast<GrIdObject*>(c), static_cast<GrIdObject*>(d),
                          static_cast<GrIdObject*>(e)})
        delete o;
}

TEST_F(GrTest, ReleasesGoOnlyWhereTheIdWasBuilt) {
    HGrDevice d1 = Create(), d2 = Create(), d3 = Create();
    u32 i1 = Index(d1), i2 = Index(d2), i3 = Index(d3);
    ASSERT_EQ(i3, i1 + 2);
    auto* t = new Obj(GR_ID_TEXTURE);
    // No device ever built a texture: nothing is queued.
    GrRec().Clear();
    delete t;
    for (HGrDevice d : {d1, d2, d3})
        GrDeviceFlush(d);
    EXPECT_TRUE(GrRec().Opcode(GR_DDI_RELEASE_ID).empty());

    t = new Obj(GR_ID_TEXTURE);
    u32 id = t->IdNumber();
    // The back end marks through callback 18, mid-buffer.
    GrRec().script.onRecord = [id, i2](u32 device, u32 op, const u8*) {
        // Device i2 never reports the texture as built, which makes it the one that must get no
        // release later.
        if (op == GR_DDI_COPY_TO_TEXTURE && device != i2)
            GrRec().Callback<GrCbMarkUsed>(device, GR_CB_MARK_USED)(device, GR_ID_TEXTURE, id);
    };
    HandleRecord* th = GrTestTextureHandle(t);
    for (HGrDevice d : {d1, d2, d3})
        GrDeviceCopyToTexture(d, th);
    EXPECT_TRUE(GrIdDeviceHas(i1, GR_ID_TEXTURE, id));
    EXPECT_FALSE(GrIdDeviceHas(i2, GR_ID_TEXTURE, id));
    GrRec().Clear();
    HandleClose(th);
    // The mark goes as soon as the handle closes, but the release records come out at each
    // device's flush, so the log follows the flush order d3, d1.
    EXPECT_FALSE(GrIdDeviceHas(i1, GR_ID_TEXTURE, id));
    for (HGrDevice d : {d3, d2, d1})
        GrDeviceFlush(d);
    auto rel = GrRec().Opcode(GR_DDI_RELEASE_ID);
    ASSERT_EQ(rel.size(), 2u);
    EXPECT_EQ(rel[0].device, i3);
    EXPECT_EQ(rel[1].device, i1);
    for (const auto& r : rel) {
        EXPECT_EQ(r.buffer, 0u);
        EXPECT_EQ(r.words, (std::vector<u32>{GR_ID_TEXTURE, id}));
    }
}

TEST_F(GrTest, WantedListsAndRegionChanges) {
    HGrDevice d = Create();
    u32 dev = Index(d);
    const u32 ids[3] = {5, 6, 7};
    // Mask bits pick entries of the list: 0b101 takes ids 5 and 7 and leaves out 6.
    GrIdWantTextures(dev, 3, ids, 0b101, 0.0f);
    GrIdWantTextures(dev, 3, ids, 0b001, 1.0f);  // counted once
    u32 many[40];
    for (u32 i = 0; i < 40; ++i)
        many[i] = i == 3 ? GR_ID_NONE : 40 + i;
    GrIdWantTextures(dev, 40, many, 0, 0.0f);  // mask ignored; -1 skipped
    GrRec().Clear();
    GrDeviceFlush(d);
    auto lists = GrRec().Opcode(GR_DDI_WANTED_TEXTURES);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].buffer, 1u);
    const auto& w = lists[0].words;
    // The first word counts the mask words after it, and id n is bit n % 32 of mask word n / 32.
    // Id 43 would be bit 11 of the second mask word, and ids 64 to 79 fill the low 16 bits of the
    // third.
    ASSERT_EQ(w[0], 3u);  // ids up to 79: three words
    EXPECT_EQ(w[1], (1u << 5) | (1u << 7));
    EXPECT_EQ(w[2], 0xFFFFFF00u & ~(1u << (43 - 32)));
    EXPECT_EQ(w[3], 0xFFFFu);
    // The words stay: the next flush sends them all zero.
    GrRec().Clear();
    GrDeviceFlush(d);
    lists = GrRec().Opcode(GR_DDI_WANTED_TEXTURES);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].words, (std::vector<u32>{3, 0, 0, 0}));
    EXPECT_DEATH(GrIdWantTextures(dev, 3, ids, 7, -1.0f), "");

    // Region changes reach only devices that built the texture.
    const u32 region[4] = {1, 2, 3, 4};
    GrRec().Clear();
    GrIdTextureChanged(9, region);  // no device holds any texture yet
    GrDeviceFlush(d);
    EXPECT_TRUE(GrRec().Opcode(GR_DDI_TEXTURE_REGION).empty());
    GrIdMarkUsed(dev, GR_ID_TEXTURE, 9);
    // Id 8 was never marked on this device, so its change is dropped and only the record for 9
    // arrives.
    GrIdTextureChanged(8, region);
    GrIdTextureChanged(9, region);
    GrDeviceFlush(d);
    auto changes = GrRec().Opcode(GR_DDI_TEXTURE_REGION);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].buffer, 1u);
    EXPECT_EQ(changes[0].words, (std::vector<u32>{9, 1, 2, 3, 4}));
}

TEST_F(GrTest, PreloadMarksTheTexturesWanted) {
    HGrDevice d = Create();
    auto* t = new Obj(GR_ID_TEXTURE);
    HandleRecord* th = GrTestTextureHandle(t);
    GrRec().Clear();
    GrDevicePreloadTextures(nullptr, 1, &th);  // no device given: nothing
    EXPECT_TRUE(GrRec().log.empty());
    GrDevicePreloadTextures(d, 1, &th);
    // No flush stands between the call and this check: preloading gets the list to the back end by
    // itself.
    auto lists = GrRec().Opcode(GR_DDI_WANTED_TEXTURES);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].words, (std::vector<u32>{1, 1u << t->IdNumber()}));
    HandleClose(th);
}

TEST_F(GrTest, DestroyedDeviceIsReleasedOnTheOthers) {
    HGrDevice a = Create();
    HGrDevice b = Create();
    u32 ia = Index(a), ib = Index(b);
    // Devices have ids too. Device a is marked as knowing b, so a must be told when b goes away.
    GrIdMarkUsed(ia, GR_ID_DEVICE, ib);
    GrIdMarkUsed(ib, GR_ID_TEXTURE, 1);
    GrRec().Clear();
    HandleClose(b);
    // The test has closed b itself, so b's entry, the last one, leaves the fixture's list.
    m_handles.pop_back();
    EXPECT_FALSE(GrIdDeviceHas(ib, GR_ID_TEXTURE, 1));
    GrDeviceFlush(a);
    auto rel = GrRec().Opcode(GR_DDI_RELEASE_ID);
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0].device, ia);
    EXPECT_EQ(rel[0].words, (std::vector<u32>{GR_ID_DEVICE, ib}));
}

TEST_F(GrTest, IdMisuse) {
    HGrDevice d = Create();
    // A death check runs its statement in a child process, so the ids and devices here stay as
    // they were for the next check.
    EXPECT_DEATH(GrIdMarkUsed(Index(d), 12, 1), "");
    EXPECT_DEATH(GrIdMarkUsed(Index(d) + 5, GR_ID_TEXTURE, 1), "");
    EXPECT_DEATH(GrIdRegister(GR_ID_TEXTURE, nullptr), "");
    EXPECT_DEATH(GrIdRelease(12, 1), "");
    auto* t = new Obj(GR_ID_TEXTURE);
    EXPECT_DEATH(GrIdLookup(GR_ID_MODEL, t->IdNumber() + 10), "");
    HandleRecord* th = GrTestTextureHandle(t);
    EXPECT_DEATH(GrIdFromHandle(GR_ID_DEVICE, th), "");
    EXPECT_DEATH(GrDeviceFlush(th), "");
    HandleClose(th);
}

}  // namespace
