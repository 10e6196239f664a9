// The location tag frame and its icon control.
#include "Ui/MapGuildPanels/WorldMap/GmMapCtlLocationTag.h"

#include <algorithm>
#include <bit>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Rand.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstItem.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/GmApi.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapRecord.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"

namespace {

// Draws a world map location as a tag frame with an optional label and an optional icon child, the
// icon being a stack of image children, one per layer. The reader table supplies the state of the
// map, GmMapTagFactsOf gathers it, GmMapTagBuildLayers turns it into a layer list, and the icon
// compares that list with the one it shows to change just the children that differ. Hover, style
// and subscribed events start this path again, while clicks travel from the icon through the tag
// to the tag's parent. The image lists are shared between icons and live from class registration
// to unregistration.
constexpr u32 kChildStyle = 768;
constexpr u32 kLabelFontIcon = 8, kLabelFontPlain = 7;
constexpr u32 kMaterialFlags = 0x3E0;
constexpr u32 kStageOperation = 7, kBadgeStage = 0x12, kEmblemStage = 0x812;
constexpr u32 kEmblemTextureFlags = 0x50;
constexpr u32 kIconStageFlags = 18;
constexpr u32 kBadgeIcon = 14;
constexpr u32 kSquareColour = 0xFFB000B0, kSquareHovered = 0xFFFF00FF;
constexpr float kSquareSize = 64, kEmblemSize = 24;
constexpr u32 kMaxLayers = 0xFFFFFF;
// Changes of the wanted size up to this amount do not start a new layout.
constexpr float kRelayout = 0.01f;
constexpr float kFirstDelay = 1.3f, kRise = 0.2f, kFall = 1.1f;
constexpr u32 kTimerRise = 0, kTimerFall = 1;
constexpr u32 kQuestMap = 837, kQuestTown = 17;
constexpr u32 kEmblemValue = 5;  // of the cape record

u32 Bit(const BitArray& bits, u32 map) { return bits.Test(map) ? 1u : 0u; }

// The entries stand in the field order of GmMapTagReaders. The lambdas check the client context
// first and answer 0, null or GM_MAP_NONE without one, so a tag can be built before that client
// exists.
const GmMapTagReaders kDefaults = {
    GmMapLocationGetFlags,
    GmMapLocationGetSide,
    GmMapSideToTeamColor,
    GmMapState,
    [] { return PyCliGetContext() ? PyCliGetPartyOption() : 0u; },
    [](u32 map, u32 mode) { return ChCliGetContext() ? (mode ? ChCliGetMapFlags34(map) : ChCliGetMapFlags12(map)) : 0u; },
    [](u32 set, u32 map) {
        if (!ChCliGetContext())
            return 0u;
        // Per-map bit set 6 is the character client's bit array 251.
        return set == 6 ? Bit(ChCliGetBitArray251(), map) : Bit(ChCliGetMapFlagArray(set), map);
    },
    [](u32 map) -> const GuCliListEntry* { return GuCliGetContext() ? GuCliFindGuildListEntry(map) : nullptr; },
    [](u32 quest) { return ChCliGetContext() ? Bit(ChCliGetCompletedQuestBits(), quest) : 0u; },
    GmMapGetActiveQuestMap,
    [] { return MsCliGetContext() ? MsCliGetMapId() : GM_MAP_NONE; },
    RandFloat,
};
// Not null at any time, as GmMapTagSetReaders puts the defaults in place of null; R() therefore
// needs no check.
const GmMapTagReaders* s_readers = &kDefaults;
const GmMapTagReaders& R() { return *s_readers; }

// Null for GM_MAP_NONE and above, without asking the reader. Callers test the result before using
// it.
const ConstMissionRecord* Record(u32 map) {
    return map < GM_MAP_NONE ? GmMapWindowReadersInUse().mapRecord(map) : nullptr;
}

// ---------------------------------------------------------------- icon table

HFrameImageList s_icons[GM_TAG_ICONS] = {};
// Doubles as the mark that the table is built: BuildIcons refuses to run while it is nonzero, and
// FreeIcons sets it back.
u32 s_iconCount = 0;

void BuildIcons() {
    // A second build would overwrite the handles in s_icons and leave the first lists without an
    // owner.
    if (s_iconCount)
        AssertFatal("tag icon table built twice", "GmMapCtlLocationTag", __LINE__);
    for (u32 i = 0; i < GM_TAG_ICONS; ++i) {
        const GmMapTagIconDef& d = GmMapTagIconGet(i);
        const GmMapTagSheet& s = GmMapTagSheetGet(d.sheet);
        // A single icon passes its drawn size as the texture size too; the others pass the texture
        // size of their sheet.
        const u32 texW = d.single ? s.drawnWidth : s.textureWidth, texH = d.single ? s.drawnHeight : s.textureHeight;
        s_icons[i] = FrImageListCreateFromFile(d.a, d.b, kIconStageFlags, s.drawnWidth, s.drawnHeight, texW, texH,
                                               UiArtFile(d.file).text, GmMapTagIconImages(i));
        ++s_iconCount;
    }
    if (s_iconCount != GM_TAG_ICONS)
        AssertFatal("tag icon count", "GmMapCtlLocationTag", __LINE__);
}

void FreeIcons() {
    for (HFrameImageList& l : s_icons) {
        HandleCloseSafe(l);
        // Cleared so that TableImage and the badge case see a missing list rather than a closed
        // handle.
        l = nullptr;
    }
    s_iconCount = 0;
}

// ---------------------------------------------------------------- drawing

struct Drawn {
    float width, height;
    // In the order left, top, right, bottom: Wanted takes 0 and 2 off the width, 1 and 3 off the
    // height.
    float margins[4];
    // Measured from the left and top edges of the picture; OnResized puts this point on the centre
    // of the control.
    float anchorX, anchorY;
};

// Gives the size, margins and anchor of a layer before any image is loaded, so measuring and
// placing need no material. The emblem and the placeholder are fixed squares without margins,
// anchored in their middle.
Drawn Geometry(const GmMapTagLayer& l) {
    switch (l.kind) {
        case GM_TAG_LAYER_ICON:
        case GM_TAG_LAYER_BADGE: {
            // A badge layer uses the sheet of icon 14 whatever its icon field holds; its image
            // field picks the picture.
            const GmMapTagSheet& s = GmMapTagSheetGet(GmMapTagIconGet(l.kind == GM_TAG_LAYER_ICON ? l.icon : kBadgeIcon).sheet);
            return {float(s.drawnWidth),
                    float(s.drawnHeight),
                    {float(s.margins[0]), float(s.margins[1]), float(s.margins[2]), float(s.margins[3])},
                    float(s.anchorX),
                    float(s.anchorY)};
        }
        case GM_TAG_LAYER_EMBLEM: return {kEmblemSize, kEmblemSize, {0, 0, 0, 0}, kEmblemSize / 2, kEmblemSize / 2};
        default: return {kSquareSize, kSquareSize, {0, 0, 0, 0}, kSquareSize / 2, kSquareSize / 2};
    }
}

// The icon's image; the image list keeps half a texel off each edge.
CtlImgRecord TableImage(u32 icon, u32 image) {
    FrSize size{};
    FrPoint origin{};
    // Without an image list the record carries a null material and an empty window, but still the
    // drawn size of the sheet. Apply closes the material after handing it on.
    const HGrMaterial m = s_icons[icon] ? FrImageListGetImage(s_icons[icon], image, &size, &origin) : nullptr;
    const GmMapTagSheet& s = GmMapTagSheetGet(GmMapTagIconGet(icon).sheet);
    return {m, {size.width, size.height}, {origin.x, origin.y}, {float(s.drawnWidth), float(s.drawnHeight)}};
}

// Makes a one-stage material from the texture, which stays the caller's to close. A null texture
// or a missing graphics operation gives a null material. With an adjustment the texture itself is
// changed, so it must be one that can be written to.
HGrMaterial AdjustedMaterial(HGrTexture texture, const ColorAdjust* a, u32 stageValue) {
    const FrGraphicsOps& gr = FrGr();
    if (!texture)
        return nullptr;
    // The brightness goes in as the raw bits of the float, the other four values as they are.
    if (a && gr.textureAddLevel)
        gr.textureAddLevel(texture, std::bit_cast<u32>(a->brightness), a->contrast, a->hue, a->saturation,
                           a->lightness);
    const u32 ops[1] = {kStageOperation}, stage[1] = {stageValue};
    return gr.materialCreate ? gr.materialCreate(1, &texture, ops, stage, nullptr, nullptr, kMaterialFlags, 0)
                             : nullptr;
}

// ---------------------------------------------------------------- icon control

class TagIcon : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // The creation value arrives through a pointer. Without one the map stays GM_MAP_NONE, and
        // Rebuild then does nothing.
        m_map = w ? u32(*reinterpret_cast<const FrParam*>(w)) : GM_MAP_NONE;
        const FrHandle frame = Frame();
        for (const u32 e : {GM_TAG_EVENT_PARTY_MODE, GM_TAG_EVENT_HOLDERS, GM_TAG_EVENT_QUEST_DONE,
                            GM_TAG_EVENT_PROGRESS_A, GM_TAG_EVENT_PROGRESS_B})
            FrFrameSubscribe(frame, e);
        // The travel cursor is chosen here once; a later change of the location flags does not
        // alter it.
        if (m_map < GM_MAP_NONE && (R().locationFlags(m_map) & GM_MAP_LOC_TRAVEL))
            FrFrameSetCursorImage(frame, UiArtFile(GM_TAG_TRAVEL_CURSOR_FILE).text, 0, 0);
        Rebuild();
    }

    void OnHover(FrParam w) override {
        // Reduced to 0 or 1, the value the facts carry. Layers that do not depend on it compare
        // equal in Show and keep their children.
        m_hover = w ? 1 : 0;
        Rebuild();
    }

    void OnMouseDown(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // Code 7 is a double click and 6 a single one; Tag::OnChildNotify passes on exactly these
        // two.
        if (m && m->button == 0)
            FrFrameNotifyParent(Frame(), m->doubleClick & 1 ? 7 : 6, 0, 0);
    }

    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = Wanted();
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        for (u32 i = 0; i < m_layers.size(); ++i) {
            // Layer i belongs to the child with id GM_TAG_LAYER_CHILD_FIRST + i. The child may be
            // missing when its creation failed.
            const FrHandle child = FrFrameGetChild(Frame(), GM_TAG_LAYER_CHILD_FIRST + i);
            if (!child)
                continue;
            const Drawn d = Geometry(m_layers[i]);
            // The anchor on the centre; frame y grows upwards.
            const float left = s->clientWidth / 2 - d.anchorX;
            // Counted from the top edge and turned over in the next line. With client height 100,
            // anchor 10 and picture height 40, top is 40 and the rectangle starts at y = 100 - 40
            // - 40 = 20, which leaves the anchor at the middle, 50.
            const float top = s->clientHeight / 2 - d.anchorY;
            FrFrameSetRect(child, {left, s->clientHeight - top - d.height}, {d.width, d.height});
        }
    }

    void OnTimer(FrParam w) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(w);
        if (!t)
            return;
        // Two timers take turns: the rise fades from low to high in 0.2 and arms the fall, the
        // fall fades back in 1.1 and arms the rise. The cycle goes on until Show or Holders kills
        // both timers.
        const bool rise = t->id == kTimerRise;
        for (u32 i = 0; i < m_layers.size(); ++i)
            if (m_layers[i].pulse)
                if (const FrHandle child = FrFrameGetChild(Frame(), GM_TAG_LAYER_CHILD_FIRST + i))
                    FrFrameFade(child, 0, rise ? GM_TAG_PULSE_LOW : GM_TAG_PULSE_HIGH,
                                rise ? GM_TAG_PULSE_HIGH : GM_TAG_PULSE_LOW, rise ? kRise : kFall);
        FrFrameSetTimer(Frame(), rise ? kTimerFall : kTimerRise, rise ? kRise : kFall);
    }

    u32 MapOut(FrParam l) {
        ASSERT_MSG(l, "GmMapCtlLocationTag: no place for the map");
        *reinterpret_cast<u32*>(l) = m_map;
        return 0;
    }
    u32 Style(FrParam w) {
        // Only styles 0 and 1 exist. The style is one of the facts, so the layers are worked out
        // again.
        ASSERT_MSG(w <= 1, "GmMapCtlLocationTag: tag style");
        m_style = u32(w);
        Rebuild();
        return 0;
    }
    // The party mode decides which bit sets GmMapTagFactsOf reads, so the layers may change with
    // it.
    void PartyMode(FrParam) { Rebuild(); }
    void Holders(FrParam) {
        const ConstMissionRecord* r = Record(m_map);
        if (!r || !GmMapRecHolder(*r))
            return;
        // The holder's emblem is drawn anew, not diffed.
        for (u32 i = 0; i < m_layers.size(); ++i)
            if (const FrHandle child = FrFrameGetChild(Frame(), GM_TAG_LAYER_CHILD_FIRST + i))
                FrFrameDestroy(child);
        // The pulse ends with its layers; a pending fall would otherwise run
        // beside the one the rebuild starts.
        if (std::any_of(m_layers.begin(), m_layers.end(), [](auto& l) { return l.pulse; })) {
            // Either of the two may be the pending one, so both are killed.
            FrFrameKillTimer(Frame(), kTimerRise);
            FrFrameKillTimer(Frame(), kTimerFall);
        }
        // With an empty list Show creates each child anew and starts a new pulse if one is wanted.
        // If the old entries stayed, equal layers would be skipped and would keep the former
        // emblem. The children must be gone by now, because Show asserts that their ids are free.
        m_layers.clear();
        Rebuild();
    }
    void QuestDone(FrParam w) {
        const u32* p = reinterpret_cast<const u32*>(w);
        const ConstMissionRecord* r = Record(m_map);
        // The event carries a pointer to the quest id. Tags of other quests ignore it, and the
        // reader must confirm that the quest is done.
        if (p && r && GmMapRecQuestId(*r) == p[0] && R().questDone(p[0]))
            Rebuild();
    }
    void Progress(FrParam) {
        // Progress events concern the map the player is on, so tags of other maps skip the work.
        if (m_map == R().currentMap())
            Rebuild();
    }

    // MapOut receives lparam, the place to write to; the other handlers receive wparam. The
    // observed events are the five OnAttach subscribes to, and the two lists have to stay in step.
    static constexpr UiCtlMsgEntry<TagIcon> kMessages[] = {
        UiCtlAnswer(GM_TAG_MSG_MAP, &TagIcon::MapOut, UI_CTL_LPARAM),
        UiCtlAnswer(GM_TAG_MSG_STYLE, &TagIcon::Style),
        UiCtlObserve(GM_TAG_EVENT_PARTY_MODE, &TagIcon::PartyMode),
        UiCtlObserve(GM_TAG_EVENT_HOLDERS, &TagIcon::Holders),
        UiCtlObserve(GM_TAG_EVENT_QUEST_DONE, &TagIcon::QuestDone),
        UiCtlObserve(GM_TAG_EVENT_PROGRESS_A, &TagIcon::Progress),
        UiCtlObserve(GM_TAG_EVENT_PROGRESS_B, &TagIcon::Progress),
    };

    u32 Map() const { return m_map; }
    u32 StyleNow() const { return m_style; }
    const std::vector<GmMapTagLayer>& Layers() const { return m_layers; }

private:
    // Takes the largest width and height over the layers after removing the margins: a 64 wide
    // picture with side margins of 8 counts as 48. An empty list wants 0 by 0.
    FrSize Wanted() const {
        FrSize out{0, 0};
        for (const GmMapTagLayer& l : m_layers) {
            const Drawn d = Geometry(l);
            out.width = std::max(out.width, d.width - d.margins[0] - d.margins[2]);
            out.height = std::max(out.height, d.height - d.margins[1] - d.margins[3]);
        }
        return out;
    }

    // Works out the whole list from the current facts each time and leaves it to Show to find what
    // changed. Callers therefore need not know which layer an event touches.
    void Rebuild() {
        if (m_map >= GM_MAP_NONE)
            return;
        std::vector<GmMapTagLayer> next;
        GmMapTagBuildLayers(GmMapTagFactsOf(m_map, m_style, m_hover), &next);
        Show(next);
    }

    // Brings the children in line with next, index by index: equal layers are left alone, changed
    // ones get a new picture, further ones are created and surplus ones destroyed. Afterwards it
    // starts or stops the pulse and asks for a layout if the wanted size moved.
    void Show(const std::vector<GmMapTagLayer>& next) {
        ASSERT_MSG(next.size() <= kMaxLayers, "GmMapCtlLocationTag: too many layers");
        const FrHandle frame = Frame();
        // The size and the pulse state must be taken before m_layers is replaced, as both are read
        // from it.
        const FrSize before = Wanted();
        const bool pulsedBefore = std::any_of(m_layers.begin(), m_layers.end(), [](auto& l) { return l.pulse; });
        const std::vector<GmMapTagLayer> old = m_layers;
        // Replaced before the children are touched, so a measure or resize during the calls below
        // already works with the new list.
        m_layers = next;
        for (u32 i = 0; i < next.size(); ++i) {
            const u32 id = GM_TAG_LAYER_CHILD_FIRST + i;
            if (i < old.size()) {
                // Equality covers just the fields of the layer. A change that lies outside them,
                // such as a new holder, needs the list cleared first, as Holders does.
                if (old[i] == next[i])
                    continue;
                const FrHandle child = FrFrameGetChild(frame, id);
                ASSERT_MSG(child, "GmMapCtlLocationTag: a layer child is missing");
                Apply(child, next[i]);
            } else {
                ASSERT_MSG(!FrFrameGetChild(frame, id), "GmMapCtlLocationTag: a layer child exists already");
                const FrHandle child = FrFrameCreate(frame, kChildStyle, id, CtlImgProc, 0, nullptr);
                // A failed creation leaves a gap at this index and the remaining layers are still
                // shown.
                if (!child || !FrFrameIsValid(child))
                    continue;
                // The list index is also the frame layer, which keeps the children in the order of
                // the list.
                FrFrameSetLayer(child, i32(i));
                Apply(child, next[i]);
            }
            // The calls above can end with this control's own frame gone; nothing of it may be
            // used after that.
            if (!FrFrameIsValid(frame))
                return;
        }
        // With four old layers and two new ones, this destroys the children of indices 2 and 3.
        for (u32 i = u32(next.size()); i < old.size(); ++i) {
            const FrHandle child = FrFrameGetChild(frame, GM_TAG_LAYER_CHILD_FIRST + i);
            ASSERT_MSG(child, "GmMapCtlLocationTag: a layer child is missing");
            FrFrameDestroy(child);
        }
        const bool pulsesNow = std::any_of(next.begin(), next.end(), [](auto& l) { return l.pulse; });
        // Timers change only when the pulse begins or ends. One that goes on through a rebuild
        // keeps its rhythm.
        if (!pulsedBefore && pulsesNow) {
            // The random factor gives each tag its own start, so tags shown together do not pulse
            // in step.
            FrFrameSetTimer(frame, kTimerRise, R().random() * kFirstDelay);
        } else if (pulsedBefore && !pulsesNow) {
            FrFrameKillTimer(frame, kTimerRise);
            FrFrameKillTimer(frame, kTimerFall);
        }
        const FrSize after = Wanted();
        if (std::abs(after.width - before.width) > kRelayout || std::abs(after.height - before.height) > kRelayout)
            FrFrameUpdateLayout(frame);
    }

    // Fills a picture according to the layer's kind and sends it to the child, followed by the
    // transforms and the alpha. The sends are made for each kind, so a reused child loses what its
    // former layer had set.
    void Apply(FrHandle child, const GmMapTagLayer& l) {
        const Drawn d = Geometry(l);
        // The null material stays in place when a case finds nothing to draw, while the size still
        // matches the layer's geometry.
        CtlImgRecord picture{nullptr, {1, 1}, {0, 0}, {d.width, d.height}};
        CtlImgTransforms transforms{0, nullptr};
        // Read as rows, the matrix takes (x, y) to (-y, x), a quarter turn. Only the emblem case
        // uses it; for the others the count stays 0.
        CtlImgTransform quarterTurn{0, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
        switch (l.kind) {
            case GM_TAG_LAYER_ICON:
                ASSERT_MSG(l.icon < GM_TAG_ICONS && l.image < GmMapTagIconImages(l.icon),
                           "GmMapCtlLocationTag: icon image");
                picture = TableImage(l.icon, l.image);
                break;
            case GM_TAG_LAYER_BADGE: {
                ColorAdjust a = COLOR_ADJUST_NEUTRAL;
                // Starts from the neutral adjustment and fills in the one for the team colour of
                // the side that the map belongs to.
                ConstTeamColorAdjust(R().teamColour(R().side(m_map)), &a);
                FrSize size{};
                FrPoint origin{};
                const HGrTexture copy =
                    s_icons[kBadgeIcon] ? FrImageListGetImageRect(s_icons[kBadgeIcon], l.image, &size, &origin) : nullptr;
                // The colour adjustment writes into an editable texture of its own.
                const FrGraphicsOps& gr = FrGr();
                HGrTexture editable = nullptr;
                if (copy && gr.textureCreateEmpty && gr.textureBlt) {
                    const u32 w = u32(d.width), h = u32(d.height);
                    // Both texture sides are rounded up to a power of two: 48 becomes 64, while 64
                    // stays. The window set below comes from the list image and not from this
                    // larger size.
                    editable = gr.textureCreateEmpty(FR_GR_FORMAT_ARGB8888, std::bit_ceil(w), std::bit_ceil(h), 0,
                                                     kEmblemTextureFlags);
                    const FrGrPoint at{0, 0};
                    if (editable)
                        gr.textureBlt(editable, &at, copy, 0);
                }
                // If the copy could not be made, editable is null and so is the material: the
                // badge is then not drawn, rather than drawn in the wrong colour.
                picture.material = AdjustedMaterial(editable, &a, kBadgeStage);
                picture.windowSize = {size.width, size.height};
                picture.windowOrigin = {origin.x, origin.y};
                // Both textures are owned by this case and are closed once the material has been
                // made. An earlier way out of the case would have to close them too.
                HandleCloseSafe(editable);
                HandleCloseSafe(copy);
                break;
            }
            case GM_TAG_LAYER_EMBLEM: {
                ASSERT_MSG(l.image <= 1, "GmMapCtlLocationTag: emblem hover value");
                const GuCliListEntry* holder = R().holder(m_map);
                // The send after the switch still happens, so the null material replaces an emblem
                // shown before.
                if (!holder)
                    break;  // nothing drawn without a holder
                const u32 emblem = holder->cape[kEmblemValue];
                // The server's emblem number: beyond the table, the first emblem.
                const u32 file = ConstGuildEmblemFile(emblem < ConstGuildEmblemCount() ? emblem : 0);
                const HGrTexture texture =
                    FrGr().textureOpenFile ? FrGr().textureOpenFile(UiArtFile(file).text, kEmblemTextureFlags) : nullptr;
                // The file's texture cannot take the hover brightening
                // {0.7 or 0.9, 1, 0, 0, 1} in place: drawn as it is.
                picture.material = AdjustedMaterial(texture, nullptr, kEmblemStage);
                HandleCloseSafe(texture);
                // Points at a local, which is enough because the send below happens before Apply
                // returns.
                transforms = {1, &quarterTurn};
                break;
            }
            case GM_TAG_LAYER_PLACEHOLDER:
                // The image field serves as the hover value here and picks one of two plain
                // colours.
                picture.material = FrGr().buildColorMaterial(l.image ? kSquareHovered : kSquareColour, kMaterialFlags);
                break;
            default: ASSERT_MSG(false, "GmMapCtlLocationTag: layer kind");
        }
        FrFrameSend(child, CTL_IMG_MSG_SET_IMAGE, FrParam(&picture), 0);
        // The material belongs to Apply in each case, including the one from TableImage, and is
        // closed after the child has received it.
        HandleCloseSafe(picture.material);
        // Handling the image message may have destroyed the child, so it is checked before the
        // next send.
        if (!FrFrameIsValid(child))
            return;
        FrFrameSend(child, CTL_IMG_MSG_SET_TRANSFORMS, FrParam(&transforms), 0);
        // A pulsing layer waits at the low value, where the first rise begins. Others are set to
        // full alpha, which also resets a child whose former layer pulsed.
        FrFrameSetAlpha(child, l.pulse ? GM_TAG_PULSE_LOW : 1.0f);
    }

    u32 m_map = GM_MAP_NONE;
    u32 m_style = 0;
    u32 m_hover = 0;
    // Entry i describes the child GM_TAG_LAYER_CHILD_FIRST + i. Changing the list without its
    // children breaks the asserts in Show.
    std::vector<GmMapTagLayer> m_layers;
};

// ---------------------------------------------------------------- tag frame

class Tag : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        m_map = w ? u32(*reinterpret_cast<const FrParam*>(w)) : GM_MAP_NONE;
        // The world map passes its own list: a map beyond it is its fault.
        ASSERT_MSG(m_map < GM_MAP_NONE, "GmMapCtlLocationTag: map id");
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, ~0u);
        for (const u32 e : {GM_TAG_EVENT_PARTY_MODE, GM_TAG_EVENT_QUEST, GM_TAG_EVENT_QUEST_CLEAR})
            FrFrameSubscribe(frame, e);
        // A label needs both the flag and a record, since its text is the name in that record.
        const u32 flags = R().locationFlags(m_map);
        if (flags & GM_MAP_LOC_LABEL)
            if (const ConstMissionRecord* r = Record(m_map))
                if (const FrHandle label = FrFrameCreate(frame, kChildStyle, GM_TAG_CHILD_LABEL, CtlTextProc,
                                                         FrParam(TextEncodeId(r->name)), nullptr);
                    label && FrFrameIsValid(label)) {
                    FrFrameSetLayer(label, 1);
                    FrFrameSetFont(label, flags & GM_MAP_LOC_ICON ? kLabelFontIcon : kLabelFontPlain);
                }
        // Creating the label may have ended this frame, and the same holds for the icon below.
        if (!FrFrameIsValid(frame))
            return;
        // Comes after the label, because Icon looks for the label child to decide whether the icon
        // needs a tip.
        Icon();
        if (FrFrameIsValid(frame))
            LabelColour();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Codes 6 and 7 are the clicks TagIcon reports. They go up unchanged with their two
        // values; other notifications stop here.
        if (n && n->senderId == GM_TAG_CHILD_ICON && (n->code == 6 || n->code == 7))
            FrFrameNotifyParent(Frame(), n->code, n->first, n->second);
    }

    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        // The label height counts twice when there is an icon, which leaves an equal strip below
        // it and puts the icon in the vertical middle. A 100 by 20 label over a 64 by 64 icon
        // wants 100 by 104, with the icon from 20 to 84 around the centre 52.
        const FrSize label = Measured(GM_TAG_CHILD_LABEL), icon = Measured(GM_TAG_CHILD_ICON);
        *m->wanted = FrFrameGetChild(Frame(), GM_TAG_CHILD_ICON)
                         ? FrSize{std::max(icon.width, label.width), 2 * label.height + icon.height}
                         : label;
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        // Label at the top, the icon below it, each centred.
        float top = s->clientHeight;
        // The order of the ids is the order from top to bottom, as each child takes its height off
        // what is left.
        for (const u32 id : {GM_TAG_CHILD_LABEL, GM_TAG_CHILD_ICON}) {
            const FrHandle child = FrFrameGetChild(Frame(), id);
            if (!child)
                continue;
            FrSize size = Measured(id);
            size.width = std::min(size.width, s->clientWidth);
            // A child gets no more than the remaining height: in a frame 50 high, a 20 high label
            // leaves 30 for a 64 high icon.
            size.height = std::min(size.height, std::max(top, 0.0f));
            top -= size.height;
            FrFrameSetRect(child, {(s->clientWidth - size.width) / 2, top}, size);
        }
    }

    u32 MapOut(FrParam l) {
        ASSERT_MSG(l, "GmMapCtlLocationTag: no place for the map");
        *reinterpret_cast<u32*>(l) = m_map;
        return 0;
    }
    u32 Style(FrParam w) {
        ASSERT_MSG(w <= 1, "GmMapCtlLocationTag: tag style");
        // Our FrFrameShow is the enabled state.
        if (const FrHandle label = FrFrameGetChild(Frame(), GM_TAG_CHILD_LABEL))
            FrFrameShow(label, w == 0 ? 1 : 0);
        // The icon may be missing now and be made later, so the style is also stored for Icon to
        // hand on.
        if (const FrHandle icon = FrFrameGetChild(Frame(), GM_TAG_CHILD_ICON))
            FrFrameSend(icon, GM_TAG_MSG_STYLE, w, 0);
        m_style = u32(w);
        return 0;
    }
    void PartyMode(FrParam) { Icon(); }
    void Quest(FrParam) { LabelColour(); }

    // The three observed events match the subscriptions in OnAttach. Both quest events lead to the
    // same recolouring.
    static constexpr UiCtlMsgEntry<Tag> kMessages[] = {
        UiCtlAnswer(GM_TAG_MSG_MAP, &Tag::MapOut, UI_CTL_LPARAM),
        UiCtlAnswer(GM_TAG_MSG_STYLE, &Tag::Style),
        UiCtlObserve(GM_TAG_EVENT_PARTY_MODE, &Tag::PartyMode),
        UiCtlObserve(GM_TAG_EVENT_QUEST, &Tag::Quest),
        UiCtlObserve(GM_TAG_EVENT_QUEST_CLEAR, &Tag::Quest),
    };

private:
    // Asks the child for its size with practically unlimited room. A missing child measures 0 by
    // 0, so the sums in OnMeasure hold without a label.
    FrSize Measured(u32 id) const {
        FrSize out{0, 0};
        if (const FrHandle child = FrFrameGetChild(Frame(), id))
            FrFrameMeasure(&out, child, FrSize{1e6f, 1e6f});
        return out;
    }

    // The location flag is enough alone. Otherwise the map needs a record of type 2 with flag
    // 0x10000000, and the party mode must be on, which is why a party mode event can add or remove
    // the icon.
    bool WantsIcon() const {
        if (R().locationFlags(m_map) & GM_MAP_LOC_ICON)
            return true;
        const ConstMissionRecord* r = Record(m_map);
        return r && GmMapRecType(*r) == 2 && (GmMapRecFlags(*r) & 0x10000000) && R().partyMode();
    }

    // Made or dropped again, as the party mode may have changed it.
    void Icon() {
        const FrHandle frame = Frame();
        // The old icon goes first, because the new one takes the same child id.
        if (const FrHandle old = FrFrameGetChild(frame, GM_TAG_CHILD_ICON))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(frame) || !WantsIcon())
            return;
        // The map travels as the creation value, which TagIcon::OnAttach reads back through a
        // pointer.
        const FrHandle icon = FrFrameCreate(frame, kChildStyle, GM_TAG_CHILD_ICON, GmMapTagIconProc, m_map, nullptr);
        if (!icon || !FrFrameIsValid(icon))
            return;
        FrFrameSetLayer(icon, 0);
        // A new icon starts in style 0, so only another style has to be sent again.
        if (m_style)
            FrFrameSend(icon, GM_TAG_MSG_STYLE, m_style, 0);
        // The tip gives the name of the map and is set only when no label shows it already.
        if (!FrFrameIsValid(icon) || FrFrameGetChild(frame, GM_TAG_CHILD_LABEL))
            return;
        if (const ConstMissionRecord* r = Record(m_map)) {
            // The size is in bytes and covers one word more than TextCodedLen counts.
            const TextWord* name = TextEncodeId(r->name);
            FrFrameSetTip(icon, 0, UiTipProc, name, (TextCodedLen(name) + 1) * sizeof(TextWord));
        }
    }

    void LabelColour() {
        const FrHandle label = FrFrameGetChild(Frame(), GM_TAG_CHILD_LABEL);
        if (!label)
            return;
        const u32 quest = R().activeQuestMap();
        // The label is highlighted for the map of the active quest, and map 17 also when that map
        // is 837. In other cases 0 is sent, which takes back an earlier highlight.
        u32 colour = quest == m_map || (m_map == kQuestTown && quest == kQuestMap) ? GM_TAG_LABEL_QUEST_COLOUR : 0;
        FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    }

    u32 m_map = GM_MAP_NONE;
    u32 m_style = 0;
};

}  // namespace

const GmMapTagReaders* GmMapTagDefaultReaders() { return &kDefaults; }
// Keeps the pointer and not a copy, so the table must live as long as it is in use. Existing tags
// read it at their next rebuild.
void GmMapTagSetReaders(const GmMapTagReaders* readers) { s_readers = readers ? readers : &kDefaults; }
const GmMapTagReaders& GmMapTagReadersInUse() { return *s_readers; }

// Collects what GmMapTagBuildLayers needs to know about a map. Without a record it returns the
// three arguments, no side, and zero for the rest.
GmMapTagFacts GmMapTagFactsOf(u32 map, u32 style, u32 hover) {
    GmMapTagFacts f{};
    f.map = map;
    f.style = style;
    f.hover = hover;
    f.side = GM_MAP_SIDE_NONE;
    const ConstMissionRecord* r = Record(map);
    if (!r)
        return f;
    const GmMapTagReaders& rd = R();
    f.world = GmMapRecWorld(*r);
    f.flags = GmMapRecFlags(*r);
    f.kind = rd.kind(map);
    // Set before the bits below, which depend on it, and reduced to 0 or 1 to serve as the mode
    // argument.
    f.partyMode = rd.partyMode() ? 1 : 0;
    // Only the two low bits count: an answer of 6 becomes 2.
    f.done = rd.pairBits(map, f.partyMode) & 3;
    // Sets 3 and 4 apply in party mode, 1 and 2 otherwise; set 6 is read in both.
    f.first = rd.mapBit(f.partyMode ? 3 : 1, map) ? 1 : 0;
    f.second = rd.mapBit(f.partyMode ? 4 : 2, map) ? 1 : 0;
    f.bitSix = rd.mapBit(6, map) ? 1 : 0;
    f.side = rd.side(map);
    return f;
}

// Finds the icon control through the frame's procedure chain and returns a copy of its layers. An
// invalid frame, or one without a GmMapTagIconProc instance, gives an empty list.
std::vector<GmMapTagLayer> GmMapTagIconLayers(FrHandle icon) {
    if (!icon || !FrFrameIsValid(icon))
        return {};
    FrFrameRecord* rec = FrHandleToRecord(icon);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i) {
        const FrProcEntry& e = rec->chain.entries[i];
        // The instance is cast back to UiCtlBase first and only then to TagIcon, the same way as
        // in the hit test below.
        if (e.proc == GmMapTagIconProc && e.instance)
            return static_cast<const TagIcon*>(static_cast<UiCtlBase*>(e.instance))->Layers();
    }
    return {};
}

u32 GmMapTagIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        // Registration belongs to the class and not to a control, so both cases return before the
        // instance procedure is reached.
        case FR_MSG_CLASS_REGISTER: BuildIcons(); return 0;
        case FR_MSG_CLASS_UNREGISTER: FreeIcons(); return 0;
        case FR_MSG_HIT_TEST_CLIENT:
            if (const auto* h = reinterpret_cast<const FrHitRecord*>(wparam); h && h->result) {
                // Without an instance the map is GM_MAP_NONE and the style 0, and neither rule
                // below then lets the hit through.
                const u32 map = msg->instance && *msg->instance
                                    ? static_cast<const TagIcon*>(static_cast<UiCtlBase*>(*msg->instance))->Map()
                                    : GM_MAP_NONE;
                const u32 style = msg->instance && *msg->instance
                                      ? static_cast<const TagIcon*>(static_cast<UiCtlBase*>(*msg->instance))->StyleNow()
                                      : 0;
                const ConstMissionRecord* r = Record(map);
                const u32 flags = r ? GmMapRecFlags(*r) : 0;
                bool through = map < GM_MAP_NONE && R().kind(map) == 2;
                // In style 1 an icon takes the mouse only if its map has the port or alias flag. A
                // map without a record has flags 0 and so lets the hit through.
                through = through || (style == 1 && !(flags & (GM_TAG_FLAG_PORT | GM_TAG_FLAG_ALIAS)));
                // A result of 0 says the icon was not hit. Otherwise the message goes on to the
                // instance procedure, which decides as usual.
                if (through) {
                    *h->result = 0;
                    return 0;
                }
            }
            break;
        default: break;
    }
    return UiCtlInstanceProc<TagIcon>(msg, wparam, lparam);
}

u32 GmMapTagProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The tag shares no data across its class, so there is nothing to build or free here.
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<Tag>(msg, wparam, lparam);
}
