// The character selector: one card per character slot on the card control,
// each showing a portrait of the character's head before a picture of the
// region it was last in. Portraits are rendered for the cards in view into
// a small pool of render targets handed out in turn.
#include <cmath>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlUpdate.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiChSummary.h"

namespace {

// Counts the ending 0, and must match the name arrays in UiChRenamePair and UiChSelectorNameQuery.
constexpr u32 kNameChars = 20;
constexpr u32 kBlankFile = 164398;
constexpr u32 kBarFile = 200570;
constexpr u32 kHeadKey = 39456;
constexpr u32 kPortraitSize = 128;
constexpr u32 kRenderTargetBit = 0x10000;
constexpr u32 kLastMap = 876;
constexpr u32 kFallbackRegion = 7;
constexpr float kFieldOfView = 0.21055f, kDepth = 1000;
constexpr float kEyeOffset[3] = {0, 77.07708f, 27.727728f};
constexpr float kNoHead[3] = {0, 0, -60};
// Indexed by region, 0 to 25. UiChSelectorBackground also lets region 26 through, which has no
// entry here and takes kOtherRegionFile.
constexpr u32 kRegionFiles[26] = {164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
                                  164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
                                  283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400};
constexpr u32 kOtherRegionFile = 164400;
constexpr float kBarHeight = 256, kCap = 502;

const UiChSelectorOps* s_ops = nullptr;
const UiChSelectorOps& G() {
    return s_ops ? *s_ops : *UiChSelectorDefaultOps();
}

// Null in gives null out, so a texture that failed to load can be passed straight through and the
// caller needs to test only the material.
HGrMaterial TextureMaterial(HGrTexture texture, u32 op, u32 stage, u32 flags, u32 sort) {
    if (!texture)
        return nullptr;
    return FrGr().materialCreate(1, &texture, &op, &stage, nullptr, nullptr, flags, sort);
}

HGrMaterial FileMaterial(u32 fileId, u32 textureFlags, u32 op, u32 stage, u32 flags, u32 sort) {
    const UiArtName n = UiArtFile(fileId);
    const HGrTexture t = FrGr().textureOpenFile(n.text, textureFlags);
    const HGrMaterial m = TextureMaterial(t, op, stage, flags, sort);
    // The texture handle is local and closed here whether or not the material was made. The caller
    // owns the returned material and must close it.
    HandleCloseSafe(t);
    return m;
}

// One filled slot; an empty slot is a null Item pointer in m_items. The item owns its quad and
// holds one reference on its model, both given up in ItemFree. The two arrays are working space
// that Render empties and refills on each call.
struct Item {
    HGrModel quad = nullptr;
    CUiChModel* model = nullptr;
    GcCharacter record{};
    TArray<HGrModel> models;
    TArray<float> points;
};

void ItemFree(Item* item) {
    if (!item)
        return;
    HandleCloseSafe(item->quad);
    if (item->model)
        UiChModelRelease(item->model);
    delete item;
}

// Material i draws texture i, so a slot number always stands for the pair. Render draws into the
// texture and the card is then given the material.
struct Pool {
    u32 next = 0;
    HGrMaterial materials[UI_CHSELECTOR_POOL] = {};
    HGrTexture textures[UI_CHSELECTOR_POOL] = {};
};

// Keeps m_items in step with the card control: item i belongs to card i, and that index is the
// only link between them. Messages change both sides together, OnUpdate draws portraits for the
// cards in view, and OnChildNotify turns a card index back into a character name for the parent.
class Selector : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        // Without this device setting, or when the pool can't be made, m_portraits stays false.
        // OnUpdate then does nothing and the cards keep the blank material.
        if (G().deviceSetting(18) & kRenderTargetBit)
            m_portraits = CreatePool();
        m_blank = FileMaterial(kBlankFile, 32, 0, 384, 384, 0);
        // Static because the control is handed its address, which therefore stays valid after this
        // method returns.
        static const UiCardSelectParams kCards{0.4f, 0.4f, 0, 1.0f, 1.0f, 8};
        FrFrameCreate(f, 0x80, 0, G().cardList, reinterpret_cast<FrParam>(&kCards), nullptr);
        FrFrameSubscribe(f, FR_MSG_UPDATE);
    }

    void OnDetach() override {
        Clear();
        for (u32 i = 0; i < UI_CHSELECTOR_POOL; ++i) {
            HandleCloseSafe(m_pool.materials[i]);
            HandleCloseSafe(m_pool.textures[i]);
        }
        m_pool = Pool{};
        HandleCloseSafe(m_blank);
        m_blank = nullptr;
        HandleCloseSafe(m_bar);
        m_bar = nullptr;
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != 0 || n->code != UI_CARD_NOTE_SELECT || !n->first)
            return;
        const auto* note = reinterpret_cast<const UiCardSelectNote*>(n->first);
        ASSERT_MSG(note->index < m_items.Count(), "selector card beyond its items");
        const Item* item = m_items[note->index];
        // An empty slot is reported with a null name but its real slot number. The pick lives on
        // the stack and its name points into the item, so the parent must copy what it wants to
        // keep.
        UiChSelectorPick pick{item ? item->record.name : nullptr, note->activation, i32(note->index)};
        FrFrameNotifyParent(Frame(), 7, reinterpret_cast<FrParam>(&pick), 0);
    }

    void OnShow(FrParam wparam) override {
        if (wparam)
            Send(UI_CARD_RESTART);
    }

    void OnUpdate(FrParam) override {
        if (!FrFrameIsShownInTree(Frame()) || !m_portraits || !m_items.Count())
            return;
        for (u32 i = 0; i < m_items.Count(); ++i) {
            Item* item = m_items[i];
            if (!item || !Send(UI_CARD_IN_VIEW, i))
                continue;
            // A card gets a different slot from one update to the next, which is why its material
            // is sent again each time. The pool must hold at least as many slots as there are
            // cards in view, or a later card would draw over the target of an earlier one.
            const u32 slot = NextSlot();
            Render(item, m_pool.textures[slot]);
            const UiCardMaterialRecord r{i, m_pool.materials[slot]};
            Send(UI_CARD_MATERIAL, reinterpret_cast<FrParam>(&r));
        }
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!(p->dirty & 1))
            return;
        // The bar's shape depends on the frame's size, so it is rebuilt on each repaint. The new
        // handle stays in m_bar until the next paint or OnDetach closes it.
        HandleCloseSafe(m_bar);
        m_bar = Bar(p->frame);
        if (m_bar)
            FrFrameAddModels(Frame(), 1, &m_bar, 1);
    }

private:
    // Returns what the control writes through lparam, not the result of the send. The answer is 0
    // when the control doesn't exist or writes nothing.
    u32 Send(u32 msg, FrParam w = 0) {
        const FrHandle cards = FrFrameGetChild(Frame(), 0);
        if (!cards)
            return 0;
        u32 answer = 0;
        FrFrameSend(cards, msg, w, reinterpret_cast<FrParam>(&answer));
        return answer;
    }

    u32 NextSlot() {
        // Steps before returning, so from the initial 0 a pool of several slots hands out slot 1
        // first and slot 0 after the last one.
        m_pool.next = (m_pool.next + 1) % UI_CHSELECTOR_POOL;
        return m_pool.next;
    }

    // All or nothing: either every slot has a texture and a material, or everything made so far is
    // closed and the pool is reset. The loops stop at the first failure because `ok` is part of
    // their condition.
    bool CreatePool() {
        const UiChSelectorOps& g = G();
        bool ok = g.flushScene() != 0;
        for (u32 i = 0; ok && i < UI_CHSELECTOR_POOL; ++i) {
            m_pool.textures[i] = g.targetCreate(kPortraitSize);
            ok = m_pool.textures[i] != nullptr;
            if (ok) {
                g.setTarget(m_pool.textures[i], 1);
                ok = g.flushScene() != 0;
            }
        }
        for (u32 i = 0; ok && i < UI_CHSELECTOR_POOL; ++i) {
            m_pool.materials[i] = TextureMaterial(m_pool.textures[i], 0, 384, 384, 0);
            ok = m_pool.materials[i] != nullptr;
        }
        g.setTarget(nullptr, 1);
        // The flush stands before `&& ok` so that it runs after a failure too, once the default
        // target has been put back.
        ok = g.flushScene() != 0 && ok;
        if (!ok) {
            for (u32 i = 0; i < UI_CHSELECTOR_POOL; ++i) {
                HandleCloseSafe(m_pool.materials[i]);
                HandleCloseSafe(m_pool.textures[i]);
            }
            m_pool = Pool{};
        }
        return ok;
    }

    void Render(Item* item, HGrTexture target) {
        const UiChSelectorOps& g = G();
        item->points.Truncate(0);
        TArray<float> directions;
        if (item->model)
            UiChModelGetAttachPoints(item->model, kHeadKey, &item->points, &directions);
        // The points are a flat list of floats and the first three are taken as the head. With no
        // model, or fewer than three floats, kNoHead stands in.
        const float* head = item->points.Count() >= 3 ? item->points.Ptr() : kNoHead;
        // With kNoHead the eye is at (0, 77.08, -32.27). Since `up` is -z, the camera sits a
        // little below the head and looks slightly upward.
        const float eye[3] = {head[0] + kEyeOffset[0], head[1] + kEyeOffset[1], head[2] + kEyeOffset[2]};
        const float up[3] = {0, 0, -1};
        // The portrait's view on levels of its own, so the scene's stays.
        for (u32 stack : {GR_TRANS_PROJECTION, GR_TRANS_CAMERA, GR_TRANS_WORLD})
            FrGr().transPush(stack);
        FrGr().transIdentity(GR_TRANS_CAMERA);
        FrGr().transLookAt(GR_TRANS_CAMERA, eye, head, up);
        const float viewport[2] = {float(kPortraitSize), float(kPortraitSize)};
        UiSetPerspective(viewport, kFieldOfView, kDepth);
        float dir[3] = {head[0] - eye[0], head[1] - eye[1], head[2] - eye[2]};
        // The eye is a fixed offset from the head, so the length is about 81.9 for any head and
        // the division can't meet zero. The direction comes out near (0, -0.94, -0.34).
        const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (float& d : dir)
            d /= length;
        g.viewChanged(eye, dir);
        FrGr().transIdentity(GR_TRANS_WORLD);
        item->models.Truncate(0);
        if (item->model)
            UiChModelGetModels(item->model, &item->models);
        // The models take the portrait's view here, while it is still on the transform stacks;
        // they are drawn only after the pops below.
        if (item->models.Count())
            FrGr().modelsSetView(item->models.Count(), item->models.Ptr());
        // Added after modelsSetView on purpose: the background must keep the flat view MakeItem
        // gave it, not the portrait's perspective. It is still drawn in the same call as the
        // character.
        if (item->quad)
            item->models.Push(item->quad);
        for (u32 stack : {GR_TRANS_PROJECTION, GR_TRANS_CAMERA, GR_TRANS_WORLD})
            FrGr().transPop(stack, 1);
        // Flushed before the target changes, so that pending work is finished first. The target
        // must be set back to null before leaving, or later drawing would land in the portrait.
        g.flushScene();
        g.setTarget(target, 1);
        FrGr().deviceClear(nullptr, 2, 0);
        if (item->models.Count())
            FrGr().deviceRenderModels(nullptr, item->models.Count(), item->models.Ptr(), 0);
        g.setTarget(nullptr, 1);
        g.flushScene();
    }

    void AddCard() {
        const UiCardAddRecord r{1, m_blank, {0, 0, 1, 1}};
        Send(UI_CARD_ADD, reinterpret_cast<FrParam>(&r));
    }

    Item* MakeItem(const GcCharacter& record, CUiChModel* model) {
        auto* item = new Item;
        item->record = record;
        // Guarantees an ending 0 for a name that fills the whole array, since Find compares the
        // names as strings.
        item->record.name[kNameChars - 1] = 0;
        item->model = model;
        // The item takes its own reference, which ItemFree releases, so the caller's reference
        // stays the caller's to release.
        if (model)
            UiChModelAddRef(model);
        // If the picture can't be loaded the item is still made, without a quad, and Render draws
        // the character alone.
        const HGrMaterial m = FileMaterial(UiChSelectorBackground(&record), 0, 0, 384, 448, 1);
        if (m) {
            const float rect[4] = {-1, -1, 1, 1};
            item->quad = GrBuildQuadModel(rect, 1, 0, m);
            HandleCloseSafe(m);
        }
        if (item->quad) {
            // The background fills the portrait on a view of its own.
            FrGr().transPush(GR_TRANS_PROJECTION);
            FrGr().transPush(GR_TRANS_CAMERA);
            FrGr().transIdentity(GR_TRANS_WORLD);
            FrGr().modelSetTransform(item->quad, 0);
            // The quad spans -1 to 1 both ways and so does this view, so the background exactly
            // fills the target whatever its size.
            const FrRect unit{-1, -1, 1, 1};
            FrGr().transIdentity(GR_TRANS_PROJECTION);
            FrGr().transOrtho(GR_TRANS_PROJECTION, &unit, 1);
            FrGr().transIdentity(GR_TRANS_CAMERA);
            FrGr().modelsSetView(1, &item->quad);
            FrGr().transPop(GR_TRANS_CAMERA, 1);
            FrGr().transPop(GR_TRANS_PROJECTION, 1);
        }
        return item;
    }

    // Gives the first match, or -1 for a null or unknown name. Empty slots are skipped.
    i32 Find(const char16_t* name) const {
        for (u32 i = 0; name && i < m_items.Count(); ++i)
            if (m_items[i] && StrCmpW(m_items[i]->record.name, name) == 0)
                return i32(i);
        return -1;
    }

    // Frees the items only. The cards stay until UI_CARD_CLEAR is sent, as OnClear does, and
    // clearing just one side would break the match between card and item indexes.
    void Clear() {
        for (u32 i = 0; i < m_items.Count(); ++i)
            ItemFree(m_items[i]);
        m_items.Truncate(0);
    }

    // The bar: caps at both ends and a stretched middle along the bottom.
    HGrModel Bar(const FrRect& r) {
        const float width = r.right - r.left;
        // At width 1200 the caps are 502 each and the middle covers the remaining 196. At width
        // 800, below 1004, each cap shrinks to 400, the middle has no width, and uInner becomes
        // 400 / 502, about 0.8, so the caps are cut off rather than squeezed.
        const float cap = width < 2 * kCap ? width / 2 : kCap;
        const float uInner = width < 2 * kCap ? cap / kCap : kCap / 512;
        const float x[4] = {r.left, r.left + cap, r.right - cap, r.right};
        // Both inner edges share one u, so the middle stretches a single column of the picture.
        // The right cap runs back from uInner to 0 and so mirrors the left one.
        const float u[4] = {1.0f / 1024, uInner, uInner, 0};
        const float y0 = r.bottom, y1 = r.bottom + kBarHeight;
        float v[8][5];
        for (u32 i = 0; i < 4; ++i) {
            const float row[2][5] = {{x[i], y0, 0, u[i], 1.0f / 512}, {x[i], y1, 0, u[i], 511.0f / 512}};
            // Each column gives two vertices, the even one at the bottom and the odd one at the
            // top.
            std::memcpy(v[2 * i], row, sizeof row);
        }
        u16 indices[18];
        for (u16 q = 0; q < 3; ++q) {
            const u16 b = u16(2 * q);
            // Neighbouring quads share a column. The middle one, with b = 2, uses vertices 2, 3, 4
            // and 4, 3, 5.
            const u16 quad[6] = {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)};
            std::memcpy(indices + 6 * q, quad, sizeof quad);
        }
        const HGrMaterial m = FileMaterial(kBarFile, 48, 7, 402, 992, 0);
        if (!m)
            return nullptr;
        const HGrGeoset geo = FrGr().geosetCreate(8, GR_FVF_POSITION | GR_FVF_TEX0, &v[0][0], 18, indices, 0);
        HGrModel model = geo ? FrGr().modelCreate(1, &geo, &m) : nullptr;
        HandleCloseSafe(geo);
        HandleCloseSafe(m);
        if (model) {
            FrGr().transIdentity(GR_TRANS_WORLD);
            FrGr().modelSetTransform(model, 0);
        }
        return model;
    }

    u32 OnAdd(FrParam wparam) {
        const auto* card = reinterpret_cast<const UiChSelectorCard*>(wparam);
        // A null record still adds a null item and a card, so empty slots keep their place in the
        // numbering.
        Item* item = card && card->record ? MakeItem(*card->record, card->model) : nullptr;
        // Pushed before the card is added, so the index check in OnChildNotify holds even if the
        // control were to report a selection while adding.
        m_items.Push(item);
        AddCard();
        return 0;
    }
    u32 OnClear(FrParam) {
        Send(UI_CARD_CLEAR);
        Clear();
        return 0;
    }
    u32 OnSelect(FrParam wparam) {
        const auto* name = reinterpret_cast<const char16_t*>(wparam);
        const i32 index = Find(name);
        // A null name goes on as index -1, while a name that isn't found leaves the selection as
        // it was.
        if (name && index < 0)
            return 0;
        Send(UI_CARD_SELECT, FrParam(index));
        return 0;
    }
    u32 OnIndex(FrParam out) {
        *reinterpret_cast<i32*>(out) = i32(Send(UI_CARD_SELECTED));
        return 0;
    }
    u32 OnDrop(FrParam wparam) {
        const i32 index = Find(reinterpret_cast<const char16_t*>(wparam));
        if (index < 0)
            return 0;
        ItemFree(m_items[u32(index)]);
        // The slot is emptied, not removed, so later cards keep their index: dropping the second
        // of three leaves the third at index 2. The card goes back to the blank material, since
        // OnUpdate passes over empty slots and would leave the old portrait showing.
        m_items[u32(index)] = nullptr;
        const UiCardMaterialRecord r{u32(index), m_blank};
        Send(UI_CARD_MATERIAL, reinterpret_cast<FrParam>(&r));
        return 0;
    }
    u32 OnRename(FrParam wparam) {
        const auto* pair = reinterpret_cast<const UiChRenamePair*>(wparam);
        const i32 index = Find(pair->oldName);
        // Only the stored name changes; the model, background and card stay. An unknown old name
        // is ignored.
        if (index >= 0)
            StrCopyW(m_items[u32(index)]->record.name, pair->newName, kNameChars);
        return 0;
    }
    u32 OnName(FrParam wparam) {
        auto* query = reinterpret_cast<UiChSelectorNameQuery*>(wparam);
        if (query->index >= m_items.Count())
            return 0;
        const Item* item = m_items[query->index];
        // An empty slot answers 1 with an empty name, which lets a caller walk the slots until the
        // 0 that marks the end.
        StrCopyW(query->name, item ? item->record.name : u"", kNameChars);
        return 1;
    }

    TArray<Item*> m_items;
    Pool m_pool;
    HGrMaterial m_blank = nullptr;
    HGrModel m_bar = nullptr;
    bool m_portraits = false;

public:
    // OnIndex is the one handler marked UI_CTL_LPARAM, because its argument is the out pointer in
    // lparam; the others take wparam.
    static constexpr UiCtlMsgEntry<Selector> kMessages[] = {
        UiCtlAnswer(UI_CHSELECTOR_ADD, &Selector::OnAdd),
        UiCtlAnswer(UI_CHSELECTOR_CLEAR, &Selector::OnClear),
        UiCtlAnswer(UI_CHSELECTOR_SELECT, &Selector::OnSelect),
        UiCtlAnswer(UI_CHSELECTOR_INDEX, &Selector::OnIndex, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHSELECTOR_DROP, &Selector::OnDrop),
        UiCtlAnswer(UI_CHSELECTOR_RENAME, &Selector::OnRename),
        UiCtlAnswer(UI_CHSELECTOR_MSG_NAME, &Selector::OnName),
    };
};

// Filled by position, so the order must follow the fields of UiChSelectorOps.
const UiChSelectorOps s_defaults = {
    UiCardSelectProc,
    [](u32 k) { return FrGr().deviceGetSetting(nullptr, k); },
    [](u32 size) { return GrTextureCreateTarget(ImgSize{size, size}, 0); },
    [](HGrTexture texture, u32 flags) { GrDeviceSetRenderTarget(FrGr().deviceDefault(), texture, flags); },
    [] { return GrDeviceFlushScene(FrGr().deviceDefault()); },
    ModelViewChanged,
};

}  // namespace

u32 UiChSelectorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Selector>(msg, wparam, lparam);
}

u32 UiChSelectorBackground(const GcCharacter* record) {
    UiChSummary s;
    UiChSummaryInit(&s);
    u32 region = kFallbackRegion;
    // A summary that can't be decoded, or a map number above kLastMap, never reaches the map
    // lookup and keeps the fallback region.
    if (UiChSummaryDecode(&s, record->dataSize, record->data, nullptr) && s.mapId <= kLastMap) {
        const ConstMissionRecord* map = UiChPartsOpsCurrent().missionGet(s.mapId);
        region = map ? map->region : kFallbackRegion;
        // Region 27 and above become region 7, file 164404. Region 26 passes this test but lies
        // past the table's end, so the size check below gives it kOtherRegionFile.
        if (region > 26)
            region = kFallbackRegion;
    }
    return region < std::size(kRegionFiles) ? kRegionFiles[region] : kOtherRegionFile;
}

const UiChSelectorOps* UiChSelectorDefaultOps() {
    return &s_defaults;
}

void UiChSelectorSetOps(const UiChSelectorOps* ops) {
    // Keeps the pointer, not a copy, so the table must outlive its use. Null brings the defaults
    // back, and since G() looks at s_ops on each call, a change takes effect from the next call.
    s_ops = ops;
}

// Makes the same choice as G(), for callers outside this file's unnamed namespace.
const UiChSelectorOps& UiChSelectorOpsInUse() {
    return s_ops ? *s_ops : *UiChSelectorDefaultOps();
}
