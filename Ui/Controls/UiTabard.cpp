/*
 * Draws a tabard and shares its material among the controls that show the same design. A control
 * turns a record into a descriptor, acquires an id for it from the registry, and asks for the
 * material when it paints, which is when it is first built. Equal descriptors share one entry,
 * which lives until every acquire has been matched by a release. Id 0 means no tabard. The
 * composite builder, guild source and material check are replaceable calls whose defaults yield
 * nothing.
 */
#include "Ui/Controls/UiTabard.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

// ---------------------------------------------------------------- neighbours

HGrTexture NoComposite(u32, const void*, u32) {
    return nullptr;
}
const UiTabardRecord* NoGuild(u32) {
    return nullptr;
}
// With this default a layered tabard keeps its base material alone.
u32 NoTwoStage(HGrMaterial) {
    return 0;
}

UiTabardCompositeFn s_composite = NoComposite;
UiTabardGuildCapeFn s_guildCape = NoGuild;
UiTabardMaterialCheckFn s_materialCheck = NoTwoStage;

// ---------------------------------------------------------------- registry

struct Entry {
    UiTabardDesc desc;
    HashNode node;
    u32 refs;
    u32 id;
    HGrMaterial material;
};

constexpr u32 kBlend = 7, kStage = 0x12, kMaterialFlags = 0x3E0;
constexpr u32 kOverlayBlend = 7, kOverlayStage = 0x12;

struct Registry {
    THash<Entry> hash;
    TArray<Entry*> ids;   // slot 0 is never handed out
    TArray<u32> free;     // reused last in, first out
    u32 live = 0;
};
Registry s_reg;

// Hashes raw bytes, so every byte of a descriptor counts: unused data must be zero, as
// UiTabardDescribe leaves it, or equal designs get separate entries.
u32 HashOf(const UiTabardDesc* d) {
    u32 h = 0;
    HashBytes(&h, d, sizeof(*d));
    return h;
}

Entry* Lookup(u32 id) {
    ASSERT_MSG(id < s_reg.ids.Count() && s_reg.ids[id], "tabard id out of range or free");
    return s_reg.ids[id];
}

HGrMaterial Build(const UiTabardDesc& d) {
    const FrGraphicsOps& gr = FrGr();
    const bool data = !(d.flags & UI_TABARD_NO_DATA);
    HGrTexture base = s_composite((d.flags & UI_TABARD_ALT) ? 0 : 1, data ? d.data : nullptr, d.first);
    if (!base)
        return nullptr;
    u32 blend = kBlend, stage = kStage;
    HGrMaterial one = gr.materialCreate(1, &base, &blend, &stage, nullptr, nullptr, kMaterialFlags, 0);
    if (d.flags & UI_TABARD_LAYERED) {
        const UiArtName n = UiArtFile(UI_TABARD_OVERLAY_FILE);
        if (HGrTexture overlay = gr.textureOpenFile(n.text, 0)) {
            const HGrTexture both[2] = {base, overlay};
            const u32 blends[2] = {kBlend, kOverlayBlend}, stages[2] = {kStage, kOverlayStage};
            HGrMaterial two =
                gr.materialCreate(2, both, blends, stages, nullptr, nullptr, kMaterialFlags, 0);
            HandleClose(overlay);
            // The two-texture material replaces the plain one only if it was made and passes the
            // check; the one not chosen is closed, so a single material leaves here.
            if (two && s_materialCheck(two)) {
                HandleCloseSafe(one);
                one = two;
            } else {
                HandleCloseSafe(two);
            }
        }
    }
    HandleClose(base);
    return one;
}

}  // namespace

UiTabardDesc UiTabardDescribe(const UiTabardRecord* record, u32 style) {
    UiTabardDesc d{};
    d.first = record ? record->first : 0;
    if (!record || !record->data)
        d.flags |= UI_TABARD_NO_DATA;
    else
        std::memcpy(d.data, record->data, sizeof d.data);
    if (style & UI_TABARD_STYLE_ALT)
        d.flags |= UI_TABARD_ALT;
    if (style & UI_TABARD_STYLE_LAYERED)
        d.flags |= UI_TABARD_LAYERED;
    return d;
}

// Copies the descriptor into a new entry, so the caller's may be a local. The first id is 1: ids
// receives its empty slot 0, its count of 1 becomes the id, and a second slot is pushed for the
// entry.
u32 UiTabardAcquire(const UiTabardDesc* desc) {
    ASSERT(desc);
    if (s_reg.hash.SlotCount() == 0) {
        s_reg.hash.Initialize(offsetof(Entry, node), 8);
        s_reg.ids.SetChunk(64);
        s_reg.free.SetChunk(64);
    }
    const u32 hash = HashOf(desc);
    Entry* e = s_reg.hash.Find(hash, [desc](const Entry* x) {
        return std::memcmp(&x->desc, desc, sizeof *desc) == 0;
    });
    if (!e) {
        e = new (MEMALLOC(sizeof(Entry), MEM_FLAG_ZERO)) Entry{*desc, HashNode(), 0, 0, nullptr};
        if (s_reg.ids.Count() == 0)
            s_reg.ids.Push(nullptr);
        if (s_reg.free.Count()) {
            e->id = s_reg.free.Pop();
        } else {
            e->id = s_reg.ids.Count();
            s_reg.ids.Push(nullptr);
        }
        s_reg.ids[e->id] = e;
        s_reg.hash.Add(e, hash);
        ++s_reg.live;
    }
    ++e->refs;
    return e->id;
}

// Each acquire needs one release. The last one takes the entry out of both ids and hash before
// freeing it, and the id may then go to the next new tabard, so a holder must not use it
// afterwards.
void UiTabardRelease(u32 id) {
    Entry* e = Lookup(id);
    ASSERT_MSG(e->refs > 0, "tabard released below zero");
    if (--e->refs)
        return;
    s_reg.ids[id] = nullptr;
    s_reg.free.Push(id);
    s_reg.hash.Remove(e);
    HandleCloseSafe(e->material);
    e->~Entry();
    MemFree(e);
    --s_reg.live;
}

// The entry owns the material: callers must not close it, and the last release does. A failed
// build leaves it null, so the next call tries again.
HGrMaterial UiTabardTexture(u32 id) {
    Entry* e = Lookup(id);
    if (!e->material)
        e->material = Build(e->desc);
    return e->material;
}

u32 UiTabardRefCount(u32 id) {
    return Lookup(id)->refs;
}

u32 UiTabardLiveCount() {
    return s_reg.live;
}

// Materials already built are kept; the new builder serves later builds only.
void UiTabardSetCompositeBuilder(UiTabardCompositeFn fn) {
    s_composite = fn ? fn : NoComposite;
}
void UiTabardSetGuildCapeSource(UiTabardGuildCapeFn fn) {
    s_guildCape = fn ? fn : NoGuild;
}
void UiTabardSetMaterialCheck(UiTabardMaterialCheckFn fn) {
    s_materialCheck = fn ? fn : NoTwoStage;
}

// ---------------------------------------------------------------- control

namespace {

constexpr float kMaxWidth = 64, kMaxHeight = 128;

// The largest box of aspect 1 : 2 inside `room`, centred.
FrRect Fit(const FrRect& room) {
    // A room of 30 x 100 gives h = min(100, 60) = 60: a 30 x 60 box that starts 20 above the
    // room's bottom.
    const float width = room.right - room.left, height = room.top - room.bottom;
    const float h = std::max(0.0f, std::min(height, 2 * width));
    const float left = room.left + (width - h / 2) / 2, bottom = room.bottom + (height - h) / 2;
    return FrRect{left, bottom, left + h / 2, bottom + h};
}

class TabardControl : public UiCtlBase {
public:

    u32 SetRecord(FrParam record) {
        Show(reinterpret_cast<const UiTabardRecord*>(record));
        return 0;
    }
    void OnGuildChanged(FrParam) { Show(s_guildCape(0)); }

    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        const auto* record = reinterpret_cast<const UiTabardRecord*>(*reinterpret_cast<const FrParam*>(wparam));
        // An own-guild control ignores the record it was created with.
        if (FrFrameTestStyle(frame, UI_TABARD_OWN_GUILD)) {
            FrFrameSubscribe(frame, UI_TABARD_GUILD_CHANGED);
            record = s_guildCape(0);
        }
        Show(record);
    }
    void OnDetach() override {
        // Cleared before the release, so that m_id never names an entry already given up.
        const u32 id = m_id;
        m_id = 0;
        if (id)
            UiTabardRelease(id);
    }
    void OnPaintRequest(FrParam wparam) override {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!(p->dirty & (1u << UI_TABARD_LAYER)) || !m_id)
            return;
        if (HGrMaterial material = UiTabardTexture(m_id))
            FrFrameAddQuad(Frame(), Fit(p->frame), material, FrUv{1, 1}, FrUv{0, 0}, UI_TABARD_LAYER,
                           nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // An offer of 40 x 100 gives 40 x 80; one of 200 x 300 stops at 64 x 128.
        const float h = std::max(0.0f, std::min({m->offeredHeight, 2 * m->offeredWidth, kMaxHeight}));
        *m->wanted = FrSize{std::min(h / 2, kMaxWidth), h};
    }

    static constexpr UiCtlMsgEntry<TabardControl> kMessages[] = {
        UiCtlAnswer(UI_TABARD_MSG_SET, &TabardControl::SetRecord),
        UiCtlObserve(UI_TABARD_GUILD_CHANGED, &TabardControl::OnGuildChanged),
    };

private:
    void Show(const UiTabardRecord* record) {
        const FrHandle frame = Frame();
        u32 id = 0;
        if (record) {
            const UiTabardDesc d = UiTabardDescribe(record, FrFrameTestStyle(frame, ~0u));
            id = UiTabardAcquire(&d);
        }
        // The new id is acquired before the old one is released: when a lone control is given the
        // same design again, the count goes 1, 2, 1 instead of reaching 0 and throwing the built
        // material away.
        const u32 old = m_id;
        m_id = id;
        if (old)
            UiTabardRelease(old);
        FrFrameInvalidateContent(frame);
    }

    u32 m_id = 0;
};

}  // namespace

u32 UiTabardProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<TabardControl>(msg, wparam, lparam);
}
