/*
 * Draws an item icon as a stack of textured quads: back, frame, picture, marks, key and up to
 * three quantity digits. Class registration loads the materials that the icons share, while each
 * frame owns an Icon with its item, style and cached quads. Class messages change that state and
 * invalidate the content; the next paint request chooses the layers and adds their models. If the
 * item's art file is not held yet, painting also creates a waiting child, which polls for the file
 * and notifies the icon, so that it paints again.
 */
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"

#include <map>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"

namespace {

constexpr u32 kTextureFlags = 0x30, kStageOp = 7, kMaterialFlags = 994;
constexpr u32 kContentFlag = 0x20;
constexpr u32 kStageTransform = 0x800;  // the stage reads the model's texture transform
constexpr float kScale = 1.1111112f, kDesign = 64;
constexpr u32 kWaitStyle = 128;
constexpr u32 kNotifyArrived = 6;
constexpr u32 kNone = ~0u;

enum Art : u32 { kArtBack, kArtMarkA, kArtKey, kArtPlaceholder, kArtMarkB, kArtFrame, kArtDigits, kArtCount };
struct ArtDef {
    u32 file, stageFlags;
};
// Indexed by Art, so the order must match the enum. File 107278 appears twice because mark A and
// the digits read the same atlas with different stage flags: only the digits' entry has the 0x800
// bit.
constexpr ArtDef kArt[kArtCount] = {
    {108152, 0x99a}, {107278, 0x19a}, {143031, 0x99a}, {197730, 0x19a}, {337391, 0x19a}, {108154, 0x99a}, {107278, 0x99a},
};

// Each layer's quad in 1/64 of the control's height (x right, y down from
// the top), its atlas cell and atlas in texels, and the content layer the
// quad is drawn in.
struct LayerDef {
    float x0, y0, x1, y1;
    float cellW, cellH, atlasW, atlasH;
    bool inset;
    u32 art;
    u32 content;
};
// Indexed by the kLayer constants below. The picture layer has no shared art, so its kNone must
// never be used as an index into kArt or the materials.
constexpr LayerDef kLayers[GM_ITEM_IMAGE_LAYERS] = {
    {0, 0, 47, 64, 52, 64, 128, 128, true, kArtBack, 1},
    {22, -2, 54, 30, 24, 24, 128, 128, false, kArtKey, 5},
    {0, 0, 52, 64, 52, 64, 64, 64, false, kNone, 2},
    {0, 0, 47, 64, 52, 64, 128, 128, true, kArtFrame, 4},
    {28, 4, 48, 24, 20, 20, 128, 64, false, kArtMarkA, 5},
    {20, 0, 52, 32, 32, 32, 32, 32, false, kArtMarkB, 5},
    {0, 40, 20, 60, 20, 20, 128, 64, false, kArtDigits, 6},
    {12, 40, 32, 60, 20, 20, 128, 64, false, kArtDigits, 6},
    {24, 40, 44, 60, 20, 20, 128, 64, false, kArtDigits, 6},
};
// The digits take the three layers from kLayerDigit on, 6 to 8, which is why a quantity may have
// three digits at most.
constexpr u32 kLayerBack = 0, kLayerKey = 1, kLayerIcon = 2, kLayerFrame = 3, kLayerMarkA = 4, kLayerMarkB = 5,
              kLayerDigit = 6;
// With 20-texel cells in a 128-wide atlas there are 6 per row, so cell 11 is row 1, column 5, past
// the digits in cells 0 to 9.
constexpr u32 kMarkACell = 11;

// Filled at class registration and closed at unregistration; painting asserts that it is live.
struct ClassArt {
    bool live = false;
    HGrMaterial materials[kArtCount] = {};
    HFrameImageList waiting = nullptr;
};
ClassArt s_art;

struct Icon {
    FrHandle frame = 0;
    u32 style = 0, key = 0;
    HGrMaterial material = nullptr;
    // Owned quads, each reused while the cell and height recorded beside it still match.
    HGrModel models[GM_ITEM_IMAGE_LAYERS] = {};
    u32 cells[GM_ITEM_IMAGE_LAYERS] = {};
    float heights[GM_ITEM_IMAGE_LAYERS] = {};
    // Models added in the latest content pass. These are borrowed from the models array and must
    // not be closed; null means that the layer was not added.
    HGrModel drawn[GM_ITEM_IMAGE_LAYERS] = {};
    u32 item = 0, extra = 0, kind = GM_ITEM_KIND_NONE;
    FrSize preferred{1.0f, 1.0f};
    // Quantity shown in place of the item's own; -1 means no override.
    i32 override = -1;
};
// Finds an icon by its frame for callers outside the message procedure; Attach adds the entry and
// Detach removes it.
std::map<FrHandle, Icon*> s_icons;

// The waiting child's creation parameter.
struct WaitParam {
    // Lives on the painter's stack only while the child is created, so the child copies the fields
    // and takes its own reference to the material.
    u32 item;
    HGrMaterial material;
    u32 kind;
};

Icon* Obj(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "item icon without its object");
    return static_cast<Icon*>(*msg->instance);
}

// Does not take over the caller's texture reference; both callers close theirs afterwards.
HGrMaterial MaterialOver(HGrTexture texture, u32 stageFlags) {
    const u32 op = kStageOp;
    HGrMaterial m = FrGr().materialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, kMaterialFlags, 0);
    ASSERT_MSG(m, "item icon material cannot be made");
    return m;
}

void ClassRegister() {
    ASSERT_MSG(!s_art.live, "item icon art made twice");
    char16_t name[FILE_NAME_CHARS];
    for (u32 i = 0; i < kArtCount; ++i) {
        FileIdToName(kArt[i].file, name);
        HGrTexture t = FrGr().textureOpenFile(name, kTextureFlags);
        s_art.materials[i] = MaterialOver(t, kArt[i].stageFlags);
        HandleCloseSafe(t);
    }
    FileIdToName(GM_ITEM_IMAGE_WAIT_FILE, name);
    s_art.waiting = FrImageListCreateFromFile(19, 7, 410, 56, 56, 64, 64, name, 1);
    s_art.live = true;
}

void ClassUnregister() {
    for (HGrMaterial& m : s_art.materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    HandleCloseSafe(s_art.waiting);
    s_art.waiting = nullptr;
    s_art.live = false;
}

// The quad of a layer at the frame's height h. The atlases whose stage
// takes a texture transform get one cell's extent from (0, 0) and the shift
// to their cell; the others have their cell in the quad itself.
HGrModel BuildModel(u32 layer, u32 cell, HGrMaterial material, float h) {
    const LayerDef& d = kLayers[layer];
    // One table unit is h / 57.6 (64 divided by 1.1111112). At h = 115.2 a unit is 2, so the
    // picture quad of 52 x 64 units becomes 104 x 128.
    const float s = kScale * h / kDesign;
    const float x0 = d.x0 * s, x1 = d.x1 * s, yTop = h - d.y0 * s, yBottom = h - d.y1 * s;
    // Truncated to whole cells: 128 / 52 gives 2 per row. Frame cell 3 is then row 1, column 1,
    // with du = 52/128 = 0.40625 and dv = 64/128 = 0.5.
    const u32 perRow = u32(d.atlasW / d.cellW);
    const float du = float(cell % perRow) * d.cellW / d.atlasW, dv = float(cell / perRow) * d.cellH / d.atlasH;
    const bool shifted = d.art != kNone && (kArt[d.art].stageFlags & kStageTransform);
    // Half a texel is taken off each side so that filtering does not pull in the neighbouring
    // cell.
    const float in = d.inset ? 0.5f : 0.0f;
    float u0 = in / d.atlasW, u1 = (d.cellW - in) / d.atlasW;
    float v0 = in / d.atlasH, v1 = (d.cellH - in) / d.atlasH;
    if (!shifted) {
        u0 += du, u1 += du, v0 += dv, v1 += dv;
    }
    // The picture is a texture of its own without cells: the left 52 of 64 parts of its width and
    // its full height.
    if (layer == kLayerIcon) {
        u0 = 0, u1 = 52.0f / 64.0f, v0 = 0, v1 = 1;
    }
    // Corners run bottom left, bottom right, top left, top right, each as x, y, z, u, v. The
    // indices below wind both triangles the same way, so a change of corner order has to change
    // them too.
    const float v[4][5] = {
        {x0, yBottom, 0, u0, v1},
        {x1, yBottom, 0, u1, v1},
        {x0, yTop, 0, u0, v0},
        {x1, yTop, 0, u1, v0},
    };
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    const FrGraphicsOps& gr = FrGr();
    HGrGeoset g = gr.geosetCreate(4, 0x101, &v[0][0], 6, kIndices, 0);
    ASSERT_MSG(g, "item icon quad cannot be made");
    HGrModel m = gr.modelCreate(1, &g, &material);
    // The local reference goes as soon as the model has been made from the quad.
    HandleClose(g);
    ASSERT_MSG(m, "item icon model cannot be made");
    gr.modelSetLayer(m, FR_MODEL_LAYER);
    if (shifted) {
        const float shift[3] = {du, dv, 0};
        // The shift has to be on top of stack 3 when the model takes its texture transform, so the
        // pop comes last. Starting from identity keeps out whatever the stack held before.
        gr.transPush(3);
        gr.transIdentity(3);
        gr.transTranslate(3, shift);
        gr.modelSetTextureTransform(m, 0);
        gr.transPop(3, 1);
    }
    return m;
}

// Made once and kept while its cell and height stay; layer 2 every pass.
HGrModel ModelOf(Icon* icon, u32 layer, u32 cell, float h) {
    HGrModel& m = icon->models[layer];
    // The heights are compared exactly; any resize rebuilds the quad.
    if (m && (icon->cells[layer] != cell || icon->heights[layer] != h)) {
        HandleClose(m);
        m = nullptr;
    }
    if (!m) {
        // The picture layer uses the icon's own material, so Paint must set that before drawing
        // the layer.
        const HGrMaterial material = layer == kLayerIcon ? icon->material : s_art.materials[kLayers[layer].art];
        m = BuildModel(layer, cell, material, h);
        icon->cells[layer] = cell;
        icon->heights[layer] = h;
    }
    return m;
}

// Adds a layer only if its content bit is dirty, for instance bit 2 for the picture. The model is
// built or refreshed either way, but drawn is set only when it was really added.
void Draw(Icon* icon, const FrPaintRecord* p, u32 layer, u32 cell) {
    const HGrModel m = ModelOf(icon, layer, cell, p->height);
    const u32 content = kLayers[layer].content;
    if (!(p->dirty & (1u << content)))
        return;
    const HandleRecord* list = m;
    FrContentAddModels(icon->frame, 1, &list, content, 0);
    icon->drawn[layer] = m;
}

// Resolves the art file whose arrival the icon waits for. Flag bit 0x4 means that the file found
// has to be mapped once more through appearanceFile.
void IconFileOf(u32 kind, u32 id, u32* file) {
    ASSERT_MSG(id && kind <= GM_ITEM_KIND_UPGRADE, "item icon file without an item");
    const GmItemArtOps& a = GmItemArt();
    u32 flags = 0;
    a.iconFile(kind, id, file, &flags);
    if (*file && (flags & 0x4))
        *file = a.appearanceFile(*file);
}

// The override wins over the item, even when it is 0. Without one, only inventory items have a
// count; other kinds and an empty icon give 0.
u32 Quantity(const Icon* icon) {
    if (icon->override >= 0)
        return u32(icon->override);
    return icon->item && icon->kind == GM_ITEM_KIND_INVENTORY ? GmItemArt().itemQuantity(icon->item) : 0;
}

void ReleaseIcon(Icon* icon) {
    HandleCloseSafe(icon->material);
    HandleCloseSafe(icon->models[kLayerIcon]);
    icon->material = nullptr;
    icon->models[kLayerIcon] = nullptr;
}

// Rebuilds the icon's content. Passes without bit 0x20 leave the models and the drawn list as they
// were.
void Paint(Icon* icon, const FrPaintRecord* p) {
    if (!(p->dirty & kContentFlag))
        return;
    ASSERT_MSG(s_art.live, "item icon drawn without its class art");
    // Drops the picture's model and material so that this pass makes them anew. The drawn list is
    // cleared right after, since it still holds the closed handle.
    ReleaseIcon(icon);
    for (HGrModel& d : icon->drawn)
        d = nullptr;
    const u32 style = icon->style;
    if (!(style & (GM_ITEM_IMAGE_NO_BACK_A | GM_ITEM_IMAGE_NO_BACK_B)))
        Draw(icon, p, kLayerBack, (style & GM_ITEM_IMAGE_BACK_TWO) ? 2 : (style & GM_ITEM_IMAGE_ALT) ? 3 : 0);
    // ALT wins over DIMMED, and DIMMED over FRAME_ONE. The back differs: there BACK_TWO wins over
    // ALT, so with both set the back uses cell 2 and the frame cell 3.
    const u32 frameCell = (style & GM_ITEM_IMAGE_ALT)         ? 3
                          : (style & GM_ITEM_IMAGE_DIMMED)    ? 2
                          : (style & GM_ITEM_IMAGE_FRAME_ONE) ? 1
                                                              : 0;
    // An empty slot shows just its back and frame, and creates no waiting child.
    if (!icon->item) {
        Draw(icon, p, kLayerFrame, frameCell);
        return;
    }
    if (style & GM_ITEM_IMAGE_PLACEHOLDER) {
        // Duplicated so that ReleaseIcon can close the material in the same way whether it is
        // shared or made for this item.
        icon->material = HandleDup(s_art.materials[kArtPlaceholder]);
    } else {
        ASSERT_MSG(icon->kind <= GM_ITEM_KIND_UPGRADE, "item icon: no such kind");
        HGrTexture picture = GmItemArt().iconPicture(icon->kind, icon->item, icon->extra);
        // A picture is required here even when the art file has not arrived, because the check for
        // that comes only at the end.
        ASSERT_MSG(picture, "item icon without its picture");
        icon->material = MaterialOver(picture, 0x19a);
        HandleClose(picture);
    }
    Draw(icon, p, kLayerFrame, frameCell);
    Draw(icon, p, kLayerIcon, 0);
    // The picture is missing from drawn if its content bit was not dirty, and then there is no
    // model to fade.
    if (icon->drawn[kLayerIcon])
        FrGr().modelSetAlpha(icon->drawn[kLayerIcon], (style & GM_ITEM_IMAGE_DIMMED) ? 192 : 255);
    if (style & GM_ITEM_IMAGE_MARK_B)
        Draw(icon, p, kLayerMarkB, 0);
    else if (style & GM_ITEM_IMAGE_MARK_A)
        Draw(icon, p, kLayerMarkA, kMarkACell);
    if (icon->key)
        if (const i32 cell = GmCtlItemImageKeyCell(icon->key); cell >= 0)
            Draw(icon, p, kLayerKey, u32(cell));
    // Digits fill from the left without leading zeros. 205 puts 2, 0 and 5 in layers 6, 7 and 8;
    // 10 puts 1 and 0 in layers 6 and 7; 7 uses layer 6 alone. Quantities 0 and 1 show no digits.
    if (style & GM_ITEM_IMAGE_QUANTITY) {
        const u32 q = Quantity(icon);
        u32 next = kLayerDigit;
        if (q >= 100) {
            ASSERT_MSG(q < 1000, "item icon: quantity beyond three digits");
            Draw(icon, p, next++, q / 100);
        }
        if (q >= 10)
            Draw(icon, p, next++, q / 10 % 10);
        if (q > 1)
            Draw(icon, p, next, q % 10);
    }
    u32 file = 0;
    IconFileOf(icon->kind, icon->item, &file);
    // At most one waiting child exists at a time; repaints while it is there do not add another.
    if (file && !GmItemArt().fileHeld(file) && !FrFrameGetChild(icon->frame, GM_ITEM_IMAGE_WAIT_CHILD)) {
        const WaitParam wait{icon->item, icon->material, icon->kind};
        const FrHandle c = FrFrameCreate(icon->frame, kWaitStyle, GM_ITEM_IMAGE_WAIT_CHILD, GmCtlItemImageWaitProc,
                                         reinterpret_cast<FrParam>(&wait), nullptr);
        if (FrFrameIsValid(c)) {
            FrFrameSetLayer(c, 1);
            FrFrameSetMouseMask(c, 0, 0xFFFFFFFFu);
        }
    }
}

// Chooses the tip from the item's kind. With DIMMED or NO_TIP it returns before touching the
// frame, so a tip already set is neither replaced nor cleared here.
void RefreshTip(const Icon* icon) {
    if (icon->style & (GM_ITEM_IMAGE_DIMMED | GM_ITEM_IMAGE_NO_TIP))
        return;
    const FrHandle f = icon->frame;
    if (!icon->item) {
        FrFrameClearTip(f);
        return;
    }
    // An overridden count has to appear in the tip as well, so inventory items with an override
    // use the block that carries a quantity.
    if (icon->kind == GM_ITEM_KIND_INVENTORY && icon->override >= 0) {
        const GmTipItemQuantityBlock b{icon->item, u32(icon->override), GM_TIP_ITEM_FLAGS};
        FrFrameSetTip(f, GM_ITEM_IMAGE_TIP, GmTipItemQuantityProc, &b, sizeof b);
    } else {
        const GmTipItemBlock b{icon->item, GM_TIP_ITEM_FLAGS};
        const FrMsgProc proc = icon->kind == GM_ITEM_KIND_PVP       ? GmTipItemPvpProc
                               : icon->kind == GM_ITEM_KIND_UPGRADE ? GmTipItemUpgradeProc
                                                                    : GmTipItemProc;
        FrFrameSetTip(f, GM_ITEM_IMAGE_TIP, proc, &b, sizeof b);
    }
    if (icon->style & GM_ITEM_IMAGE_TIP_LOW)
        FrFrameSetTipPlacement(f, 10, 5, FrPoint{0, 0});
    else
        FrFrameSetTipPlacement(f, 12, 3, FrPoint{0, 0});
}

void SetItem(Icon* icon, const GmCtlItemImageItem* it) {
    ASSERT_MSG(it, "item icon: no item record");
    icon->extra = it->extra;
    icon->item = it->item;
    icon->kind = it->kind;
    // A PvP item without an icon file is treated as an empty slot. Painting relies on this, since
    // it asserts that a non-empty item has a picture.
    if (icon->kind == GM_ITEM_KIND_PVP && icon->item) {
        u32 file = 0, flags = 0;
        GmItemArt().iconFile(icon->kind, icon->item, &file, &flags);
        if (!file)
            icon->item = 0;
    }
    FrFrameInvalidateContent(icon->frame);
    // The waiting child is still polling for the previous item's file, so it is removed; the next
    // paint creates a new one if needed.
    if (const FrHandle c = FrFrameGetChild(icon->frame, GM_ITEM_IMAGE_WAIT_CHILD))
        FrFrameDestroy(c);
    // Destroying the child may run other handlers that remove the icon, so the frame is checked
    // before the object is read again.
    if (FrFrameIsValid(icon->frame))
        RefreshTip(icon);
}

// Queries answer both by return value and through lparam, which may be null.
void Result(FrParam lparam, u32 value) {
    if (lparam)
        *reinterpret_cast<u32*>(lparam) = value;
}

u32 OnClassMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Icon* icon = Obj(msg);
    switch (msg->id) {
    case GM_ITEM_IMAGE_MSG_ITEM_ID:
        Result(lparam, icon->item);
        return icon->item;
    case GM_ITEM_IMAGE_MSG_QUANTITY: {
        const u32 q = Quantity(icon);
        Result(lparam, q);
        return q;
    }
    case GM_ITEM_IMAGE_MSG_OVERRIDE: {
        // Narrowed to 32 bits first, so that -1 sent as 0xFFFFFFFF in a wider parameter still
        // reads as -1.
        const i32 v = i32(u32(wparam));
        ASSERT_MSG(v == -1 || (v >= 0 && u32(v) <= GM_ITEM_IMAGE_MAX_OVERRIDE), "item icon: quantity out of range");
        icon->override = v;
        FrFrameInvalidateContent(icon->frame);
        RefreshTip(icon);
        return 0;
    }
    case GM_ITEM_IMAGE_MSG_STYLE:
        icon->style = u32(wparam);
        FrFrameInvalidateContent(icon->frame);
        return 0;
    case GM_ITEM_IMAGE_MSG_KEY:
        icon->key = u32(wparam);
        FrFrameInvalidateContent(icon->frame);
        return 0;
    case GM_ITEM_IMAGE_MSG_SET_ITEM:
        SetItem(icon, reinterpret_cast<const GmCtlItemImageItem*>(wparam));
        return 0;
    case GM_ITEM_IMAGE_MSG_SIZE: {
        const auto* s = reinterpret_cast<const FrSize*>(wparam);
        ASSERT_MSG(s, "item icon: no size");
        icon->preferred = *s;
        FrFrameUpdateLayout(icon->frame);
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

void Attach(const FrMessage* msg, FrParam wparam) {
    auto* icon = new Icon;
    icon->frame = msg->frame;
    *msg->instance = icon;
    s_icons[icon->frame] = icon;
    // The message parameter points at a slot that holds the creation parameter. A null at either
    // level leaves the icon empty with its default style.
    const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
    if (const auto* p = reinterpret_cast<const GmCtlItemImageParams*>(param)) {
        icon->style = p->style;
        icon->extra = p->extra;
        icon->item = p->item;
        icon->kind = p->kind;
    }
}

void Detach(const FrMessage* msg) {
    Icon* icon = Obj(msg);
    *msg->instance = nullptr;
    s_icons.erase(icon->frame);
    HandleCloseSafe(icon->material);
    // The drawn list is not closed here, because its handles are the same ones as in this array.
    for (HGrModel m : icon->models)
        HandleCloseSafe(m);
    delete icon;
}

// ---------------------------------------------------------------- waiting

struct Waiting {
    FrHandle frame;
    u32 item, kind;
    // A reference of its own, because the icon closes its material at each content pass.
    HGrMaterial material;
    u32 file;
};

Waiting* WaitOf(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "item icon waiting child without its object");
    return static_cast<Waiting*>(*msg->instance);
}

}  // namespace

// Maps a key code to a cell of the key atlas, 0 to 21, or -1 for a key without a picture. Two
// ranges share cells 0 to 8: 0x35 and 0x64 both give 4. Both 0x30 and 0x5F give 9, and 0x20 to
// 0x2B give 10 to 21, so 0x23 is 13.
i32 GmCtlItemImageKeyCell(u32 key) {
    if (key >= 0x31 && key <= 0x39)
        return i32(key - 0x31);
    if (key >= 0x60 && key <= 0x68)
        return i32(key - 0x60);
    if (key == 0x30 || key == 0x5F)
        return 9;
    if (key >= 0x20 && key <= 0x2B)
        return i32(key - 0x20 + 10);
    return -1;
}

// Returns null for an unknown frame, a layer out of range or a layer not added in the latest pass.
// The handle is borrowed, and a later paint may close it.
HandleRecord* GmCtlItemImageDrawn(FrHandle icon, u32 layer) {
    const auto it = s_icons.find(icon);
    return it == s_icons.end() || layer >= GM_ITEM_IMAGE_LAYERS ? nullptr : it->second->drawn[layer];
}

u32 GmCtlItemImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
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
        // The default handling runs first, and the object is made only if the frame survived it.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            Attach(msg, wparam);
        return r;
    }
    case FR_MSG_DETACH:
        Detach(msg);
        return FrFrameDefProc(msg, wparam, lparam);
    case FR_MSG_PAINT_REQUEST:
        Paint(Obj(msg), reinterpret_cast<const FrPaintRecord*>(wparam));
        return FrFrameDefProc(msg, wparam, lparam);
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The waiting child reports that the file is there; a repaint replaces the picture made
        // without it.
        if (n && n->senderId == GM_ITEM_IMAGE_WAIT_CHILD && n->code == kNotifyArrived)
            FrFrameInvalidateContent(msg->frame);
        return FrFrameDefProc(msg, wparam, lparam);
    }
    case FR_MSG_MEASURE: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // Written after the default handling so that the preferred size has the last word.
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = Obj(msg)->preferred;
        return r;
    }
    default:
        if (msg->id >= FR_MSG_CLASS_FIRST && msg->id <= GM_ITEM_IMAGE_MSG_SIZE)
            return OnClassMessage(msg, wparam, lparam);
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

u32 GmCtlItemImageWaitProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(msg->frame))
            return r;
        const auto* p = wparam ? reinterpret_cast<const WaitParam*>(*reinterpret_cast<const FrParam*>(wparam)) : nullptr;
        ASSERT_MSG(p && p->item && p->kind <= GM_ITEM_KIND_UPGRADE && p->material, "item icon waiting child: bad parameter");
        auto* w = new Waiting{msg->frame, p->item, p->kind, HandleDup(p->material), 0};
        // Looked up once here; the timer then polls this same file until the child goes away.
        IconFileOf(w->kind, w->item, &w->file);
        *msg->instance = w;
        FrFrameSetTimer(msg->frame, 0, GM_ITEM_IMAGE_WAIT_POLL);
        return r;
    }
    case FR_MSG_DETACH: {
        Waiting* w = WaitOf(msg);
        *msg->instance = nullptr;
        HandleCloseSafe(w->material);
        delete w;
        return FrFrameDefProc(msg, wparam, lparam);
    }
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1) && s_art.waiting)
            FrFrameAddImage(msg->frame, p->frame, s_art.waiting, 0, 0, nullptr);
        return FrFrameDefProc(msg, wparam, lparam);
    }
    case FR_MSG_TIMER: {
        Waiting* w = WaitOf(msg);
        // No file at all counts as arrived, so the child does not poll forever.
        if (!w->file || GmItemArt().fileHeld(w->file)) {
            FrFrameFade(msg->frame, 0, 1.0f, 0.0f, GM_ITEM_IMAGE_WAIT_FADE);
            // The fade is started before the icon is told, and the timer is not armed again on
            // this path, so the icon is notified once.
            FrFrameNotifyParent(msg->frame, kNotifyArrived, 0, 0);
        } else {
            FrFrameSetTimer(msg->frame, 0, GM_ITEM_IMAGE_WAIT_POLL);
        }
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
