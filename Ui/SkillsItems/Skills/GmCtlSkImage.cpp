/*
 * Draws a skill slot as one textured quad, the icon art framed by a cell of a shared border sheet,
 * and manages the child frames laid over it. GmCtlSkImageProc routes frame messages: registration
 * builds the shared class art, attach creates the per-frame Icon, and class messages change its
 * state. Changes of skill or dimming drop the cached material and model and invalidate the layer,
 * so the next paint rebuilds them. Overlay state lives in which children exist, and
 * RefreshOverlays settles which of them may show together. Game data is read through the
 * replaceable table g_n, and textures come from a cache shared by reference.
 */
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

#include <cstring>
#include <map>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Ui/Controls/UiServices.h"
#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"

namespace {

// Highest skill id SetSkill accepts; 0 stands for an empty slot.
constexpr u32 kMaxSkill = 3409;
constexpr u32 kMaterialFlags = 0x3E2;
constexpr u32 kModelLayer = 6;
constexpr u32 kSheetFlags = 16;
constexpr u32 kQuadCount = 12;
constexpr u32 kQuadFormat = 0x301;  // position and two texture coordinate sets
constexpr u32 kSingleQuadFormat = 0x101;
constexpr u32 kDimColour = 0xC0404040;  // RGBA 64, 64, 64, 192
constexpr u32 kLoadSetting = 18;
// The type, condition and weapon values that mean no badge, in that order. They must match the
// fallbacks of TypeBadge, WeaponBadge and GmCtlSkComputeBadges, or RefreshBadges would keep a
// child with nothing to show.
constexpr u32 kBadgeNone[3] = {6, 6, 9};

constexpr u32 kMsgStateFlags = 0x10000009, kMsgStatusByte = 0x1000000A, kMsgSelection = 0x10000020;
constexpr u32 kMsgEquipped = 0x100000EC, kMsgUnequipped = 0x100000EF;
// Attach subscribes to this list and OnClassMessage recognises broadcasts by it, so a new id added
// here reaches both.
constexpr u32 kBroadcasts[] = {kMsgStateFlags, kMsgStatusByte, kMsgSelection, kMsgEquipped, kMsgUnequipped};

// The initialisers are positional and must stay in the order of the struct's fields. Several
// entries check that their client context exists first, so an icon can be made before the game
// data is there and simply gets 0.
const GmCtlSkImageNeighbours kDefaults = {
    ConstSkillGet,
    [](u32 skill) { return UiSvc().skillIconFileId(skill); },
    [](u32 file) -> u32 { return ArchiveHasDefault() && ArchiveCheckFile(nullptr, file, 0) ? 1 : 0; },
    [] { return ChCliGetContext() ? ChCliGetPlayerAgentId() : AgentId(0); },
    AvGetTarget,
    AvAgentIsLive,
    AvGetCharAllegiance,
    AvGetCharIndicator,
    AvGetCharStateFlags,
    []() -> u32 { return MsCliGetContext() ? MsCliIsObserving() : 0; },
    // The item record of an agent belongs to the item windows, not built
    // yet: no agent has a container, so no weapon is found.
    [](AgentId) -> u32 { return 0; },
    [](u32 inventory, u32 slot) -> u32 {
        // The call needs somewhere to write this value; it is not used here.
        u32 active = 0;
        return ItCliGetContext() ? ItCliGetEquippedItem(inventory, slot, &active) : 0;
    },
    [](u32 item) -> u32 {
        const ItCliItemData* d = ItCliGetContext() && item ? ItCliGetItem(item) : nullptr;
        return d ? d->itemType : 0;
    },
    [](u32 size, const void* bytes, u32 count, const HGrTexture* textures, u32 flags) {
        return GrMaterialCreateFromData(size, bytes, count, textures, 0, nullptr, flags);
    },
};
// The pointer is kept, not a copy of the table, so a table given to GmCtlSkImageSetNeighbours must
// outlive its use.
const GmCtlSkImageNeighbours* g_n = &kDefaults;

// Border cells of the twelve quads.
constexpr u32 kBorderCells[kQuadCount] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};

// Layer order and creation style of one overlay. kChildren is indexed by child id, so its rows
// must follow the GM_SKIMG ids. The sort keys 0 to 14 each occur once: the loading placeholder (id
// 7) has 0, the charge fill (id 1) has 3, the recharge sweep (id 12) has 4 and the capture burst
// (id 2) has 14.
struct ChildDef {
    i32 sortKey;
    u32 style;
};
constexpr ChildDef kChildren[GM_SKIMG_CHILD_COUNT] = {
    {8, 0x80}, {3, 0x80},  {14, 0x80}, {2, 0x80}, {11, 0x80}, {12, 0x80}, {10, 0x100}, {0, 0x80},
    {13, 0x80}, {6, 0x80}, {9, 0x80},  {7, 0x80}, {4, 0x80},  {1, 0x80},  {5, 0x80},
};

// What every icon shares, made when the class registers.
struct ClassArt {
    bool live = false;
    // Borrowed from the shared cache: ClassRegister takes one reference and ClassUnregister gives
    // it back.
    GmCtlTextureCache* cache = nullptr;
    HGrTexture dim = nullptr, sheet = nullptr, empty = nullptr;
    // Each is built on the empty slot texture. Icons without a skill take duplicated handles of
    // these instead of building their own.
    HGrMaterial defaults[2] = {};  // normal, dimmed
};
ClassArt s_art;

// State of one icon frame, allocated in Attach and deleted in Detach. The material and model are a
// cache that may be null at any time; BuildLook fills them when they are needed.
struct Icon {
    FrHandle frame = 0;
    u32 style = 0;
    u32 dimmed = 0;
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    // Size the cached model was built for. The size is baked into the vertices, so BuildLook
    // compares against this to know when to rebuild.
    FrSize modelSize{0, 0};
    u32 skill = 0;
    // Art file of the current skill, 0 for an empty slot. While it is nonzero the icon holds one
    // texture cache reference on it, which must be released before the field is overwritten.
    u32 file = 0;
    // Only the wish to show the ready overlay; RefreshOverlays decides whether it appears.
    u32 ready = 0;
    AgentId agent = 0;
};

// Live icons by frame, for the inspection calls.
std::map<FrHandle, Icon*> s_icons;

Icon* Obj(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "skill icon used before attach");
    return static_cast<Icon*>(*msg->instance);
}

// Gives null for skill 0. The badge, border and colour functions all accept null as the empty
// slot.
const ConstSkillRecord* Record(u32 skill) {
    return skill ? g_n->skill(skill) : nullptr;
}

// The texture order is fixed: icon, border sheet, dim colour. The undimmed record is given only
// the first two. The sheet and dim texture must already exist, which is why ClassRegister opens
// them before it builds the defaults.
HGrMaterial BuildMaterial(HGrTexture icon, bool dimmed) {
    const GmCtlSkMaterialRecord r = GmCtlSkMaterialData(dimmed);
    const HGrTexture textures[3] = {icon, s_art.sheet, s_art.dim};
    HGrMaterial m = g_n->materialFromData(r.size, r.bytes, dimmed ? 3 : 2, textures, kMaterialFlags);
    ASSERT_MSG(m, "skill icon material cannot be made");
    return m;
}

// The frame system places content models by their world transform, so the
// icon's size is in the quad's positions.
HGrGeoset BuildBorderQuad(u32 cell, FrSize size) {
    // The first coordinate set trims a sixteenth off every side of the icon art. The second picks
    // a 56-texel cell of the sheet, four to a row, pulled in by half a texel so that filtering
    // does not blend in the neighbouring cell. Cell 5 is column 1, row 1, so both u and v run from
    // 56.5/256 to 111.5/256.
    constexpr float kIconLow = 0.0625f, kIconHigh = 0.9375f;
    constexpr float kSheet = 256, kCell = 56, kHalfTexel = 0.5f;
    const float col = float(cell % 4), row = float(cell / 4);
    const float u0 = (col * kCell + kHalfTexel) / kSheet, u1 = ((col + 1) * kCell - kHalfTexel) / kSheet;
    const float vTop = (row * kCell + kHalfTexel) / kSheet, vBottom = ((row + 1) * kCell - kHalfTexel) / kSheet;
    // y grows upward, v downward: the bottom vertices take the larger v.
    const float v[4][7] = {
        {0, 0, 0, kIconLow, kIconHigh, u0, vBottom},
        {size.width, 0, 0, kIconHigh, kIconHigh, u1, vBottom},
        {0, size.height, 0, kIconLow, kIconLow, u0, vTop},
        {size.width, size.height, 0, kIconHigh, kIconLow, u1, vTop},
    };
    // Two triangles that share the diagonal between vertices 1 and 2.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset g = FrGr().geosetCreate(4, kQuadFormat, &v[0][0], 6, kIndices, 0);
    ASSERT_MSG(g, "skill icon quad cannot be made");
    return g;
}

void ClassRegister() {
    ASSERT_MSG(!s_art.live, "skill icon class art made twice");
    s_art.cache = GmCtlSharedTextureCacheAcquire();
    const FrGraphicsOps& gr = FrGr();
    s_art.dim = gr.buildColorTexture(kDimColour, 0);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(GM_SKIMG_BORDER_SHEET, name);
    s_art.sheet = gr.textureOpenFile(name, kSheetFlags);
    // Devices that cannot take the icons as they come get them converted.
    const u32 setting = gr.deviceGetSetting(nullptr, kLoadSetting);
    // Icons are left as they come only when bit 0x1000 is set and bit 0x80 is clear: 0x1000 leaves
    // them alone, while 0 and 0x1080 both ask for conversion. This is set before the first texture
    // is acquired, so the empty slot art falls under it too.
    if (!(setting & 0x1000) || (setting & 0x80)) {
        const GmCtlTextureConversion c{ImgPixelFormat(15), 64, 64};
        GmCtlTextureCacheSetConversion(s_art.cache, &c);
    }
    GmCtlTextureCacheAcquire(s_art.cache, GM_SKIMG_EMPTY_SLOT, &s_art.empty);
    s_art.defaults[0] = BuildMaterial(s_art.empty, false);
    s_art.defaults[1] = BuildMaterial(s_art.empty, true);
    s_art.live = true;
}

void ClassUnregister() {
    ASSERT_MSG(s_art.live, "skill icon class art freed when missing");
    // Materials go before the textures they were built from, and the shared cache reference goes
    // last because the empty slot is still released through the cache pointer.
    for (HGrMaterial& m : s_art.defaults) {
        HandleClose(m);
        m = nullptr;
    }
    HandleClose(s_art.empty);
    s_art.empty = nullptr;
    GmCtlTextureCacheRelease(s_art.cache, GM_SKIMG_EMPTY_SLOT);
    HandleCloseSafe(s_art.sheet);
    HandleCloseSafe(s_art.dim);
    s_art.sheet = s_art.dim = nullptr;
    s_art.cache = nullptr;
    s_art.live = false;
    GmCtlSharedTextureCacheRelease();
}

// --- Children ------------------------------------------------------------

FrHandle Child(const Icon* icon, u32 id) {
    return FrFrameGetChild(icon->frame, id);
}

// Only the size is wanted; the other outputs are there to satisfy the call.
FrSize FrameSize(const Icon* icon) {
    FrPoint pos;
    FrSize size, parent;
    u32 flags = 0;
    FrFrameGetGeometry(icon->frame, &pos, &size, &parent, &flags);
    return size;
}

void PlaceKey(const Icon* icon) {
    const FrHandle key = Child(icon, GM_SKIMG_KEY);
    if (!key)
        return;
    // The whole frame is offered as the area, and the margins call puts the label in its bottom
    // right corner. This has to be repeated whenever the icon is resized.
    const FrSize size = FrameSize(icon);
    FrRect r{0, 0, size.width, size.height};
    MarginsPlace(key, MARGINS_BOTTOM | MARGINS_RIGHT, &r, nullptr);
}

FrMsgProc ChildProc(u32 id) {
    switch (id) {
    case GM_SKIMG_CHARGE: return GmCtlSkImageEffectChargeProc;
    case GM_SKIMG_CAPTURE: return GmCtlSkCaptureProc;
    case GM_SKIMG_DURATION: return GmCtlSkImageEffectDurationProc;
    case GM_SKIMG_VEIL: return GmCtlSkImageEffectVeilProc;
    case GM_SKIMG_SPINNER: return GmCtlSkImageEffectSpinnerProc;
    case GM_SKIMG_BADGES: return GmCtlSkImageEffectBadgesProc;
    case GM_SKIMG_RECHARGE: return GmCtlSkImageEffectClockProc;
    case GM_SKIMG_KEY: return GmCtlSkImageEffectKeyProc;
    case GM_SKIMG_LOADING: return GmCtlSkImageEffectLoadingProc;
    case GM_SKIMG_CORNER_A:
    case GM_SKIMG_MARK_C:
    case GM_SKIMG_HOVER:
    case GM_SKIMG_CORNER_B:
    case GM_SKIMG_READY:
    case GM_SKIMG_DROP: return GmCtlSkImageEffectStaticProc;
    default: AssertFatal("skill icon overlay id", "GmCtlSkImage", __LINE__);
    }
}

// The id serves as child id, as index into kChildren and as selector of the procedure, so it must
// be a valid GM_SKIMG child id. The parameter reaches the new frame at creation; only the loading
// placeholder uses it, for its file id.
FrHandle CreateChild(const Icon* icon, u32 id, FrParam param = 0) {
    const FrHandle c = FrFrameCreate(icon->frame, kChildren[id].style, id, ChildProc(id), param, nullptr);
    ASSERT_MSG(c && FrFrameIsValid(c), "skill icon overlay cannot be made");
    FrFrameSetLayer(c, kChildren[id].sortKey);
    FrFrameSetMouseMask(c, 0, ~0u);
    return c;
}

// Creates or destroys a child; false when it already was so.
bool SetChild(const Icon* icon, u32 id, bool on) {
    // The child's existence is the state itself, with no separate flag to keep in step. The result
    // lets callers refresh the other overlays only when something really changed.
    const FrHandle c = Child(icon, id);
    if (on == (c != 0))
        return false;
    if (on)
        CreateChild(icon, id);
    else
        FrFrameDestroy(c);
    return true;
}

void EnableChild(FrHandle c, bool on) {
    if (c)
        FrFrameEnable(c, on ? 1 : 0);
}

// Settles the overlays by priority, collecting in f what is active: veil 2, recharge 8, spinner 4,
// charge 1, unmet requirement 0x10. A veil disables the sweep, spinner and charge fill; a running
// sweep disables the spinner. Disabled children are kept, so they come back when the blocker goes.
// Call this after creating or destroying any of these children. The ready overlay needs f to be 0:
// with a sweep and a charge fill f becomes 8, then 9, and it is removed.
void RefreshOverlays(Icon* icon) {
    u32 f = 0;
    if (Child(icon, GM_SKIMG_VEIL))
        f = 2;
    if (const FrHandle c = Child(icon, GM_SKIMG_RECHARGE)) {
        EnableChild(c, f == 0);
        if (f == 0)
            f = 8;
    }
    if (const FrHandle c = Child(icon, GM_SKIMG_SPINNER)) {
        EnableChild(c, f == 0);
        if (f == 0)
            f = 4;
    }
    if (const FrHandle c = Child(icon, GM_SKIMG_CHARGE)) {
        // The charge fill stays visible under the recharge clock.
        const bool on = (f & ~8u) == 0;
        EnableChild(c, on);
        if (on)
            f |= 1;
    }
    if (const FrHandle c = Child(icon, GM_SKIMG_BADGES)) {
        u32 unmet = 0;
        // The badge child writes its unmet flag through the pointer. The flag stays 0 if nothing
        // is unmet.
        FrFrameSend(c, 64, 0, FrParam(&unmet));
        if (unmet)
            f |= 0x10;
    }
    SetChild(icon, GM_SKIMG_READY, icon->ready && f == 0);
}

// Recomputes the look from skill, agent and style, and keeps the badge child only while there is
// something to show. The unmet flag feeds RefreshOverlays, so that runs when the child is removed
// or reports a changed look.
void RefreshBadges(Icon* icon) {
    const GmCtlSkBadges b = GmCtlSkComputeBadges(Record(icon->skill), icon->agent, icon->style);
    if (b.type == kBadgeNone[0] && b.condition == kBadgeNone[1] && b.weapon == kBadgeNone[2]) {
        if (SetChild(icon, GM_SKIMG_BADGES, false))
            RefreshOverlays(icon);
        return;
    }
    FrHandle c = Child(icon, GM_SKIMG_BADGES);
    if (!c)
        c = CreateChild(icon, GM_SKIMG_BADGES);
    if (FrFrameSend(c, 65, FrParam(&b), 0))
        RefreshOverlays(icon);
}

// --- Drawing -------------------------------------------------------------

void DropLook(Icon* icon) {
    // Both go together because the model was built with the material. Either may still be null,
    // for an icon that has not been painted yet.
    HandleCloseSafe(icon->model);
    HandleCloseSafe(icon->material);
    icon->model = nullptr;
    icon->material = nullptr;
}

// Makes a new model on the icon's current material, which must already exist. The caller owns the
// returned handle: BuildLook caches it, ModelFor gives it away.
HGrModel NewModel(const Icon* icon, FrSize size) {
    const u32 b = GmCtlSkBorderQuad(Record(icon->skill), icon->style);
    HGrGeoset quad = BuildBorderQuad(kBorderCells[b], size);
    HGrModel m = FrGr().modelCreate(1, &quad, &icon->material);
    // The local geometry handle is no longer needed once the model has been made from it.
    HandleClose(quad);
    ASSERT_MSG(m, "skill icon model cannot be made");
    FrGr().modelSetLayer(m, kModelLayer);
    return m;
}


// Makes whatever part of the look is missing. A new size replaces only the model, while the
// material is kept, as it does not depend on size. A nonzero skill must have a nonzero file by
// now.
void BuildLook(Icon* icon, FrSize size) {
    ASSERT_MSG(s_art.live, "skill icon drawn without its class art");
    if (!icon->material) {
        if (icon->skill) {
            ASSERT_MSG(icon->file, "skill icon without its file");
            HGrTexture t = nullptr;
            GmCtlTextureCacheGet(s_art.cache, icon->file, &t);
            icon->material = BuildMaterial(t, icon->dimmed != 0);
            // The handle from the cache lookup is this function's own and is closed after the
            // material is built; the icon's hold on the file is the separate reference taken in
            // SetSkill.
            HandleClose(t);
        } else {
            // Duplicated so that DropLook can close it like any other material without taking the
            // shared default away from other icons.
            icon->material = HandleDup(s_art.defaults[icon->dimmed ? 1 : 0]);
        }
    }
    if (icon->model && (icon->modelSize.width != size.width || icon->modelSize.height != size.height)) {
        HandleClose(icon->model);
        icon->model = nullptr;
    }
    if (!icon->model) {
        icon->model = NewModel(icon, size);
        icon->modelSize = size;
    }
}

void Paint(Icon* icon, const FrPaintRecord* p) {
    if (!(p->dirty & (1u << GM_SKIMG_LAYER)))
        return;
    BuildLook(icon, {p->width, p->height});
    const HandleRecord* m = icon->model;
    FrContentAddModels(icon->frame, 1, &m, GM_SKIMG_LAYER, 0);
    // Checked on each paint of the layer; the test for an existing child prevents a second
    // placeholder. SetSkill destroys the placeholder and invalidates, so the next paint decides
    // afresh for the new file.
    if (icon->file && !g_n->fileArrived(icon->file) && !Child(icon, GM_SKIMG_LOADING))
        CreateChild(icon, GM_SKIMG_LOADING, icon->file);
}

void Invalidate(const Icon* icon) {
    // The mask is the same layer bit that Paint tests; without it Paint would return early.
    FrContentInvalidate(icon->frame, 4, 1u << GM_SKIMG_LAYER);
}

// --- Messages ------------------------------------------------------------

void SetSkill(Icon* icon, u32 skill) {
    ASSERT_MSG(skill <= kMaxSkill, "skill icon: skill id out of range");
    if (skill == icon->skill)
        return;
    // The order matters: the look and placeholder belong to the old skill, and the old file must
    // be released while icon->file still names it.
    DropLook(icon);
    if (const FrHandle c = Child(icon, GM_SKIMG_LOADING))
        FrFrameDestroy(c);
    if (icon->file)
        GmCtlTextureCacheRelease(s_art.cache, icon->file);
    icon->skill = skill;
    icon->file = skill ? g_n->iconFile(skill) : 0;
    if (icon->file)
        GmCtlTextureCacheAcquire(s_art.cache, icon->file, nullptr);
    // An existing duration bar keeps running but takes the colour of the new skill. One created
    // later gets its colour in SetDuration.
    if (const FrHandle c = Child(icon, GM_SKIMG_DURATION))
        FrFrameSend(c, 64, GmCtlSkTypeColour(Record(skill), icon->style), 0);
    RefreshBadges(icon);
    Invalidate(icon);
}

void SetCharge(Icon* icon, const GmCtlSkCharge* c) {
    // Null counts as {0, 0}, which fails the test below and removes the fill, as does a full
    // charge. So 3 of 4 sends 0.75, and 0 of 0 never reaches the division.
    const GmCtlSkCharge v = c ? *c : GmCtlSkCharge{0, 0};
    if (v.value < v.maximum) {
        FrHandle child = Child(icon, GM_SKIMG_CHARGE);
        if (!child) {
            child = CreateChild(icon, GM_SKIMG_CHARGE);
            RefreshOverlays(icon);
        }
        const float fraction = float(v.value) / float(v.maximum);
        FrFrameSend(child, 64, FrParam(&fraction), 0);
    } else if (SetChild(icon, GM_SKIMG_CHARGE, false)) {
        RefreshOverlays(icon);
    }
}

void SetDuration(Icon* icon, const GmCtlSkTimes* t) {
    // Null, zero, negative and NaN remaining times all fail this test and remove the bar. The
    // overlays are not refreshed, because the bar plays no part in RefreshOverlays.
    if (t && t->remaining > 0) {
        FrHandle child = Child(icon, GM_SKIMG_DURATION);
        if (!child) {
            child = CreateChild(icon, GM_SKIMG_DURATION);
            FrFrameSend(child, 64, GmCtlSkTypeColour(Record(icon->skill), icon->style), 0);
        }
        FrFrameSend(child, 65, FrParam(t), 0);
    } else {
        SetChild(icon, GM_SKIMG_DURATION, false);
    }
}

void SetRecharge(Icon* icon, const GmCtlSkTimes* t) {
    // The same test as for the duration, but the sweep blocks the spinner and ready overlay, so
    // its coming and going must be followed by a refresh. An existing sweep just takes the new
    // times.
    if (t && t->remaining > 0) {
        FrHandle child = Child(icon, GM_SKIMG_RECHARGE);
        if (!child) {
            child = CreateChild(icon, GM_SKIMG_RECHARGE);
            RefreshOverlays(icon);
        }
        FrFrameSend(child, 64, FrParam(t), 0);
    } else if (SetChild(icon, GM_SKIMG_RECHARGE, false)) {
        RefreshOverlays(icon);
    }
}

void SetKey(Icon* icon, u32 code) {
    ASSERT_MSG(code <= GM_SKIMG_NO_KEY, "skill icon: key code out of range");
    if (code == GM_SKIMG_NO_KEY) {
        SetChild(icon, GM_SKIMG_KEY, false);
        return;
    }
    FrHandle child = Child(icon, GM_SKIMG_KEY);
    // Only a new label needs placing; after that the resize message keeps it in its corner.
    const bool created = !child;
    if (created)
        child = CreateChild(icon, GM_SKIMG_KEY);
    FrFrameSend(child, 64, code, 0);
    if (created)
        PlaceKey(icon);
}

void ModelFor(Icon* icon, GmCtlSkImageModel* out) {
    ASSERT(out);
    const FrSize size = FrameSize(icon);
    // Run first so that the material exists. The model handed out is a separate new one, so the
    // receiver owns its handle and the icon's cached model is unaffected.
    BuildLook(icon, size);
    *out = GmCtlSkImageModel{NewModel(icon, size), {0, 0}, {1, 1}};
}

void Attach(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "skill icon attached twice");
    auto* icon = new Icon;
    icon->frame = msg->frame;
    icon->style = msg->style;
    *msg->instance = icon;
    s_icons[icon->frame] = icon;
    RefreshBadges(icon);
    // Only icons with this style hide met requirements and report unmet ones, so only they need to
    // hear when the target or equipment changes.
    if (icon->style & GM_SKIMG_STYLE_REQUIREMENTS)
        for (u32 id : kBroadcasts)
            FrFrameSubscribe(icon->frame, id);
}

void Detach(const FrMessage* msg) {
    ASSERT_MSG(*msg->instance, "skill icon detached without its object");
    // The instance pointer and the map entry are cleared before the object is deleted, so neither
    // is left pointing at freed memory.
    auto* icon = static_cast<Icon*>(*msg->instance);
    *msg->instance = nullptr;
    s_icons.erase(icon->frame);
    DropLook(icon);
    if (icon->file)
        GmCtlTextureCacheRelease(s_art.cache, icon->file);
    delete icon;
}

// Narrows broadcasts to those that can alter this icon's badges. State flags count only for the
// current target, equipment only for the bound agent's inventory; the status byte and selection
// broadcasts always cause a recompute.
void OnBroadcast(Icon* icon, u32 id, FrParam wparam) {
    ASSERT_MSG(icon->style & GM_SKIMG_STYLE_REQUIREMENTS, "skill icon: requirement broadcast without the style");
    switch (id) {
    case kMsgStateFlags: {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        if (w && w[0] && w[0] == g_n->target())
            RefreshBadges(icon);
        return;
    }
    case kMsgEquipped:
    case kMsgUnequipped: {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        // Word 2 must be 0, the one slot GmCtlSkComputeBadges looks at. Without a bound agent no
        // weapon badge is computed, so there is nothing to update.
        if (!w || w[2] != 0 || !icon->agent)
            return;
        const u32 inventory = g_n->agentInventory(icon->agent);
        if (inventory && w[0] == inventory)
            RefreshBadges(icon);
        return;
    }
    default:
        RefreshBadges(icon);
        return;
    }
}

u32 OnClassMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Icon* icon = Obj(msg);
    switch (msg->id) {
    case GM_SKIMG_MSG_CAPTURE:
        // Only ever switched on here, since the burst destroys its own frame when done. A message
        // that comes while one is playing changes nothing.
        SetChild(icon, GM_SKIMG_CAPTURE, true);
        return 0;
    case GM_SKIMG_MSG_MODEL:
        ModelFor(icon, reinterpret_cast<GmCtlSkImageModel*>(lparam));
        return 0;
    case GM_SKIMG_MSG_AGENT:
        if (AgentId(wparam) != icon->agent) {
            icon->agent = AgentId(wparam);
            RefreshBadges(icon);
        }
        return 0;
    case GM_SKIMG_MSG_CHARGE:
        SetCharge(icon, reinterpret_cast<const GmCtlSkCharge*>(wparam));
        return 0;
    case GM_SKIMG_MSG_BLINK:
        ASSERT_MSG(wparam, "skill icon: blink timer without its seconds");
        // The pointer is passed straight on. Without a charge fill there is nothing to blink and
        // the message is dropped.
        if (const FrHandle c = Child(icon, GM_SKIMG_CHARGE))
            FrFrameSend(c, 65, wparam, 0);
        return 0;
    case GM_SKIMG_MSG_MARK_A:
        SetChild(icon, GM_SKIMG_CORNER_A, wparam != 0);
        return 0;
    case GM_SKIMG_MSG_DIMMED:
        // Normalised to 0 or 1 before comparing, so any nonzero value counts as the same state and
        // does not force a rebuild.
        if (u32(wparam != 0) != icon->dimmed) {
            icon->dimmed = wparam != 0;
            DropLook(icon);
            Invalidate(icon);
        }
        return 0;
    case GM_SKIMG_MSG_DURATION:
        SetDuration(icon, reinterpret_cast<const GmCtlSkTimes*>(wparam));
        return 0;
    case GM_SKIMG_MSG_VEIL:
        if (SetChild(icon, GM_SKIMG_VEIL, wparam != 0))
            RefreshOverlays(icon);
        return 0;
    case GM_SKIMG_MSG_MARK_C:
        SetChild(icon, GM_SKIMG_MARK_C, wparam != 0);
        return 0;
    case GM_SKIMG_MSG_KEY:
        SetKey(icon, u32(wparam));
        return 0;
    case GM_SKIMG_MSG_HOVER:
        SetChild(icon, GM_SKIMG_HOVER, wparam != 0);
        return 0;
    case GM_SKIMG_MSG_SPINNER:
        if (SetChild(icon, GM_SKIMG_SPINNER, wparam != 0))
            RefreshOverlays(icon);
        return 0;
    case GM_SKIMG_MSG_MARK_B:
        SetChild(icon, GM_SKIMG_CORNER_B, wparam != 0);
        return 0;
    case GM_SKIMG_MSG_RECHARGE:
        SetRecharge(icon, reinterpret_cast<const GmCtlSkTimes*>(wparam));
        return 0;
    case GM_SKIMG_MSG_DROP:
        SetChild(icon, GM_SKIMG_DROP, wparam != 0);
        return 0;
    case GM_SKIMG_MSG_READY:
        if (u32(wparam != 0) != icon->ready) {
            icon->ready = wparam != 0;
            RefreshOverlays(icon);
        }
        return 0;
    case GM_SKIMG_MSG_SKILL:
        SetSkill(icon, u32(wparam));
        return 0;
    default:
        // Broadcasts arrive as ordinary messages with large ids. Anything else unknown returns 0
        // without going to the default procedure.
        for (u32 id : kBroadcasts)
            if (msg->id == id) {
                OnBroadcast(icon, id, wparam);
                return 0;
            }
        return 0;
    }
}

}  // namespace

const GmCtlSkImageNeighbours* GmCtlSkImageDefaultNeighbours() {
    return &kDefaults;
}

void GmCtlSkImageSetNeighbours(const GmCtlSkImageNeighbours* n) {
    g_n = n ? n : &kDefaults;
}

const GmCtlSkImageNeighbours* GmCtlSkImageNeighboursInUse() {
    return g_n;
}

// Picks one of twelve quads, with the elite variant (flag 0x4) one above the plain one. Without
// the typed style only 8 and 9 are used, and a missing record gives 8. Type 6 with profession 10
// moves up by 8, so an elite one is 2 + 1 + 8 = 11. The result is an index into kBorderCells, not
// a cell number: quad 8 is cell 0.
u32 GmCtlSkBorderQuad(const ConstSkillRecord* skill, u32 style) {
    if (!skill)
        return 8;
    const bool elite = (skill->flags & 0x4) != 0;
    if (!(style & GM_SKIMG_STYLE_TYPED))
        return elite ? 9 : 8;
    switch (skill->type) {
    case 4:
        return elite ? 5 : 4;
    case 6:
        return 2 + (elite ? 1 : 0) + (skill->profession == 10 ? 8 : 0);
    case 8:
        return elite ? 1 : 0;
    default:
        return elite ? 7 : 6;
    }
}

u32 GmCtlSkBorderCell(u32 quad) {
    ASSERT(quad < kQuadCount);
    return kBorderCells[quad];
}

u32 GmCtlSkTypeColour(const ConstSkillRecord* skill, u32 style) {
    // Packs an opaque 0xAARRGGBB value: (73, 156, 78) becomes 0xFF499C4E.
    auto argb = [](u32 r, u32 g, u32 b) { return 0xFF000000u | r << 16 | g << 8 | b; };
    if (!skill)
        return argb(255, 255, 255);
    if (!(style & GM_SKIMG_STYLE_TYPED))
        return argb(187, 193, 195);
    switch (skill->type) {
    case 4:
        return argb(181, 61, 233);
    case 6:
        return skill->profession == 10 ? argb(73, 159, 190) : argb(56, 212, 168);
    case 8:
        return argb(62, 177, 223);
    default:
        return argb(73, 156, 78);
    }
}

// Maps an item type to its bit in a skill's useFlags. Types 22 and 26 share a bit, and a type not
// listed gives 0, which satisfies no requirement.
u32 GmCtlSkWeaponBit(u32 itemType) {
    switch (itemType) {
    case 2: return 0x01;
    case 5: return 0x02;
    case 15: return 0x10;
    case 22:
    case 26: return 0x04;
    case 27: return 0x80;
    case 32: return 0x08;
    case 35: return 0x20;
    case 36: return 0x40;
    default: return 0;
    }
}

namespace {

u32 TypeBadge(const ConstSkillRecord* s) {
    if (!s)
        return 6;
    // The position class is tried first and wins over the type; only classes other than 1 to 3
    // fall through to it.
    switch (s->positionClass) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: break;
    }
    switch (s->type) {
    case 4: return 4;
    case 6: return 3;
    case 25: return 5;
    default: return 6;
    }
}

// Returns the condition bits the current target fulfils, numbered as in targetFlags. No target, a
// dead one or an allegiance other than 2 or 3 fulfils none. The status byte gives at most one of
// bits 1, 2 and 4; the state flags add 8 and 0x10 independently.
u32 MetConditions() {
    const AgentId t = g_n->target();
    if (!t || !g_n->agentLive(t))
        return 0;
    const u32 allegiance = g_n->allegiance(t);
    if (allegiance != 2 && allegiance != 3)
        return 0;
    u32 met = 0;
    switch (g_n->statusByte(t)) {
    case 3: met |= 1; break;
    case 1: met |= 2; break;
    case 2: met |= 4; break;
    default: break;
    }
    const u32 flags = g_n->stateFlags(t);
    if (flags & 0x80)
        met |= 8;
    if (flags & 0x800)
        met |= 0x10;
    return met;
}

u32 ConditionKind(u32 bits) {
    // The rows are in order of priority, not of bit value: bits 1 and 2 together give kind 1,
    // because bit 2 is tried first. The caller passes a nonzero value masked to 0x1F, so one row
    // always matches.
    static const u32 kOrder[5][2] = {{2, 1}, {4, 2}, {1, 0}, {8, 3}, {0x10, 4}};
    for (const auto& o : kOrder)
        if (bits & o[0])
            return o[1];
    ASSERT_MSG(false, "skill icon: condition bits without a kind");
    return 6;
}

u32 WeaponBadge(u32 f) {
    // The two full groups must be tested first, as each contains bits that the single tests below
    // would catch: 0xB9 includes bit 1 and would otherwise give 0 instead of 4. Bit 0x4 counts
    // only as part of the 0x46 group; alone it gives 9, no badge.
    if ((f & 0xB9) == 0xB9)
        return 4;
    if ((f & 0x46) == 0x46)
        return 5;
    if (f & 0x3)
        return (f & 1) ? 0 : 1;
    if (f & 0x8)
        return 2;
    if (f & 0x30)
        return (f & 0x10) ? 3 : 6;
    if (f & 0xC0)
        return (f & 0x40) ? 7 : 8;
    return 9;
}

}  // namespace

// Works out the three badges and the unmet flag. Conditions are judged only when the bound agent
// is the player, weapons for any bound agent. With the requirements style, met badges are blanked
// and only unmet ones remain beside the type badge; without it the condition badge shows
// regardless, the weapon badge never does, and unmet is always 0.
GmCtlSkBadges GmCtlSkComputeBadges(const ConstSkillRecord* s, AgentId bound, u32 style) {
    const u32 t = TypeBadge(s);
    u32 c = 6, uc = 0;
    const u32 conditions = s ? (s->targetFlags & 0x1F) : 0;
    if (bound && conditions && bound == g_n->playerAgent()) {
        c = ConditionKind(conditions);
        // Every asked bit must be met. Conditions 0x0A against a target with status 1 and state
        // flag 0x80 give 2 | 8, so nothing is left over; without the state flag, 8 remains and the
        // requirement is unmet.
        uc = (conditions & ~MetConditions()) != 0;
    }
    u32 w = 9, uw = 0;
    const u32 f = s ? s->useFlags : 0;
    if (bound && f) {
        w = WeaponBadge(f);
        if (w != 9 && !g_n->observing()) {
            const u32 inventory = g_n->agentInventory(bound);
            const u32 item = inventory ? g_n->equippedItem(inventory, 0) : 0;
            const u32 bit = item ? GmCtlSkWeaponBit(g_n->itemType(item)) : 0;
            // One matching bit is enough. For useFlags 0xB9 an item of type 27 has bit 0x80 and
            // passes, while type 5 has bit 2 and does not. No inventory, an empty slot or an
            // unlisted type leaves the bit at 0, which counts as unmet.
            uw = (f & bit) == 0;
        }
    }
    if (style & GM_SKIMG_STYLE_REQUIREMENTS) {
        if (!uc)
            c = 6;
        if (!uw)
            w = 9;
        return {t, c, w, (uc || uw) ? 1u : 0u};
    }
    return {t, c, 9, 0};
}

u32 GmCtlSkImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        ClassRegister();
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ClassUnregister();
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // The default procedure runs first, and the frame may no longer be valid afterwards; in
        // that case no Icon is made.
        if (FrFrameIsValid(msg->frame))
            Attach(msg);
        return r;
    }
    case FR_MSG_DETACH:
        // The icon's own state is torn down before the default handling of the detach.
        Detach(msg);
        return FrFrameDefProc(msg, wparam, lparam);
    case FR_MSG_PAINT_REQUEST:
        Paint(Obj(msg), reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The sweep reports that it has run out. Removing it here lets the refresh bring back the
        // spinner or ready overlay it was holding back.
        if (n && n->senderId == GM_SKIMG_RECHARGE && n->code == FR_NOTIFY_CLASS_FIRST) {
            Icon* icon = Obj(msg);
            if (SetChild(icon, GM_SKIMG_RECHARGE, false))
                RefreshOverlays(icon);
        }
        return 0;
    }
    case FR_MSG_RESIZED:
        PlaceKey(Obj(msg));
        return FrFrameDefProc(msg, wparam, lparam);
    default:
        if (msg->id >= FR_MSG_CLASS_FIRST)
            return OnClassMessage(msg, wparam, lparam);
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Returns 0 both for a frame that is not a live icon and for an icon with an empty slot.
u32 GmCtlSkImageGetSkill(FrHandle icon) {
    const auto it = s_icons.find(icon);
    return it == s_icons.end() ? 0 : it->second->skill;
}

u32 GmCtlSkImageIconFile(FrHandle icon) {
    const auto it = s_icons.find(icon);
    return it == s_icons.end() ? 0 : it->second->file;
}

void GmCtlSkIconCacheAddRef() {
    // Takes a reference that this file does not give back; the caller has to balance it with a
    // release of the shared cache.
    GmCtlSharedTextureCacheAcquire();
}

// Builds a quad with its final positions in the vertices, showing the texture area that starts at
// o and spans s. Rectangle y grows upward and v downward, so the bottom vertices get o.y +
// s.height. The caller owns the returned model and keeps its own material handle, which is not
// closed here.
HGrModel GmCtlSkBuildQuadModel(const FrRect& r, HGrMaterial material, FrPoint o, FrSize s) {
    ASSERT_MSG(material, "quad model without its material");
    const float v[4][5] = {
        {r.left, r.bottom, 0, o.x, o.y + s.height},
        {r.right, r.bottom, 0, o.x + s.width, o.y + s.height},
        {r.left, r.top, 0, o.x, o.y},
        {r.right, r.top, 0, o.x + s.width, o.y},
    };
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    const FrGraphicsOps& gr = FrGr();
    HGrGeoset g = gr.geosetCreate(4, kSingleQuadFormat, &v[0][0], 6, kIndices, 0);
    ASSERT_MSG(g, "quad geometry cannot be made");
    HGrModel m = gr.modelCreate(1, &g, &material);
    HandleClose(g);
    ASSERT_MSG(m, "quad model cannot be made");
    gr.modelSetLayer(m, kModelLayer);
    return m;
}
