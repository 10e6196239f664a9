/*
 * Runs the window in which a player restyles a character: four pickers, a size slider, a sex
 * checkbox and a preview doll. HairStyle owns the chosen values; a click in a picker or a slider
 * move passes through its Set, which wraps and stores the value and sends it on to the preview and
 * the control. An appearance is one packed word, and GmHairComposeWord folds the choices into the
 * character's own word for both the preview and the final request. Client data is reached through
 * a replaceable table, N(). Sending to a frame may destroy it, so validity is tested again between
 * steps.
 */
#include "Ui/SkillsItems/Items/GmHairStyle.h"

#include <algorithm>
#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/CpsApi.h"
#include "Text/ConstChar.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSliderSkin.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Items/GmDoll.h"

namespace {

// The preview subscribes to both ids, and either one makes it dress its doll again.
constexpr u32 kEquipmentChanged = 0x100000EC, kItemChanged = 0x100000EF;
constexpr u32 kFadeTimer = 0;
// Serves two ends: as a choice it fails the range tests in GmHairComposeWord and so leaves a field
// alone, and as an all-ones value it lets WithField obtain a field's mask.
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kHelmType = 16;
constexpr u32 kTextTitleSex = 84439, kTextHelm = 84440, kTextApply = 87740, kTextCancel = 24,
              kTextRandom = 34, kTextStyle = 84434, kTextColor = 84435, kTextFace = 84436,
              kTextSkin = 84437, kTextScale = 84438, kTextInfo = 87540, kTextCost = 87541,
              kTextCostSex = 87542, kTextConfirm = 87543, kTextConfirmSex = 87544, kTextYes = 25,
              kTextNo = 26;
constexpr u32 kCheckStyle = 0x2100, kButtonStyle = 0x8000, kPreviewStyle = 0x440,
              kOptionStyle = 0x440, kViewStyle = 0x2800, kBoxStyle = 0x95000;
// Layer numbers double as bit positions in the paint and invalidation masks: 9 gives 0x200 and 8
// gives 0x100.
constexpr u32 kOptionLayer = 9, kSelectedLayer = 8;

// Entries that depend on a client context test for it and return 0 when it is absent, so callers
// must read 0 as nothing there.
const GmHairNeighbours kDefaults = {
    [] {
        CompositeEquipment e{};
        return CompositeGetEquipment(nullptr, &e) ? e.appearance : 0u;
    },
    [] { return ChCliGetContext() ? ChCliGetCharacterFlags() : 0u; },
    [] { return ItCliGetContext() && ItCliHasInventory() ? ItCliGetInventoryId() : 0u; },
    [](u32 inventory, u32 slot) {
        // An equipped item that is not active is reported as 0, the same as an empty slot.
        u32 active = 0;
        const u32 item = ItCliGetEquippedItem(inventory, slot, &active);
        return active ? item : 0u;
    },
    [] { return ItCliGetItemTypeSlot(kHelmType); },
    [](u32 service) { return AcctCliGetContext() ? AcctCliGetFeatureAvailable(service) : 0u; },
    ChCliRequest88,
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    RandU32,
};
// Never null, since GmHairSetNeighbours turns a null into &kDefaults; N() relies on that.
const GmHairNeighbours* g_n = &kDefaults;

const GmHairNeighbours& N() {
    return *g_n;
}

u32 Field(u32 field, u32 word) {
    return ChCliCharDataLookupB(field, word);
}

// Encoding kNone yields the field's mask, which clears the old bits before the new value is
// merged. Without the clearing, old and new bits would mix.
u32 WithField(u32 word, u32 field, u32 value) {
    return (word & ~ChCliCharDataLookupA(field, kNone)) | ChCliCharDataLookupA(field, value);
}

// Converts the stored size to slider units by an offset of 8 modulo 16: stored 0 becomes 8, stored
// 8 becomes 0 and stored 15 becomes 7. GmHairComposeWord uses the same formula for the way back,
// because taking off 8 twice is 16, which is 0 modulo 16.
u32 SizeValue(u32 word) {
    return (Field(GM_HAIR_FIELD_SIZE, word) - 8) & 15;
}

// OnCreate asks this before the count tables are consulted with the profession.
bool ValidProfession(u32 word) {
    const u32 p = Field(GM_HAIR_FIELD_PROFESSION, word);
    return p >= 1 && p <= 10;
}

// Faces are counted in three groups, so the total is their sum; Recount takes off one to get the
// highest index.
u32 FaceCount(u32 profession, u32 sex) {
    u32 n = 0;
    for (u32 c = 0; c < 3; ++c)
        n += ConstCharAppearanceCount(0, c, profession, sex);
    return n;
}

// The message carries the address of this function's own parameter, so the pointer is good only
// until the call returns.
void SendOpacity(FrHandle frame, float value) {
    FrFrameSend(frame, GM_DOLL_OPACITY, FrParam(&value), 0);
}

// A linear ramp moved along by timer messages. The owner starts it and calls Step once per
// message, then hands the returned value to its dolls as their opacity.
struct Fade {
    float duration = 0, elapsed = 0, from = 0, to = 0;

    void Start(FrHandle frame) {
        *this = Fade{1.0f, 0.0f, 0.0f, 1.0f};
        // Drops a step still pending from an earlier fade, so that a restart halfway through
        // begins with its own timer.
        FrFrameKillTimer(frame, kFadeTimer);
        FrFrameSetTimer(frame, kFadeTimer, GM_STYLIST_FADE_STEP);
    }
    // The value after `seconds` more; sets the timer again while unfinished.
    float Step(FrHandle frame, float seconds) {
        elapsed += seconds;
        // Written as a negated comparison so that a NaN also counts as ended and the timer is not
        // set again for ever.
        const bool ended = !(elapsed < duration);
        if (ended)
            elapsed = duration;
        // After Start, 0.25 seconds give 0 + (1 - 0) * 0.25 / 1 = 0.25. A zero duration goes
        // straight to the end value and avoids the division.
        const float value = duration > 0 ? from + (to - from) * elapsed / duration : to;
        if (!ended)
            FrFrameSetTimer(frame, kFadeTimer, GM_STYLIST_FADE_STEP);
        return value;
    }
};

// ---------------------------------------------------------------- option

struct Option : CtlObject {
    u32 index = 0;
    // Decides the layer, the border art and the backdrop colour; it changes when the picker sends
    // GM_STYLIST_OPTION_SELECTED.
    bool selected = false;

    void OnCreate(FrParam wparam) {
        const FrHandle frame = Frame();
        index = u32(*reinterpret_cast<const FrParam*>(wparam));
        // The doll procedure goes onto this same frame, so the picker can send doll messages
        // straight to the option's handle.
        FrFramePushProc(frame, GmDollProc, 0);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSend(frame, GM_DOLL_BACKDROP, GM_STYLIST_OPTION_COLOR, 0);
        const u32 view[3] = {0, 0, GM_DOLL_NO_ZOOM};
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_DOLL_VIEW, FrParam(view), 0);
    }

    void OnPaintRequest(FrParam wparam) {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The border sits on a different layer depending on the selection, and painting is skipped
        // unless that layer's bit is dirty.
        const u32 layer = selected ? kSelectedLayer : kOptionLayer;
        if (!(p->dirty & (1u << layer)))
            return;
        FrRect r = p->frame;
        // Grows the border by 4 on each side, so a 64 by 64 frame gets a 72 by 72 border. The
        // order is left, bottom, right, top with y running upwards, which is why bottom shrinks
        // and top grows.
        if (selected)
            r = FrRect{r.left - 4, r.bottom - 4, r.right + 4, r.top + 4};
        UiArtNineGrid(Frame(), r, selected ? GM_STYLIST_ART_SELECTED : GM_STYLIST_ART, 32, 32, layer);
    }

    // The option does not select itself. Code 8 travels through the list and the picker up to
    // HairStyle::Set, which sends the selection back down.
    void OnMouseDown(FrParam wparam) {
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0)
            FrFrameNotifyParent(Frame(), 8, 0, 0);
    }

    void OnMeasure(FrParam wparam) {
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted =
            FrSize{GM_STYLIST_OPTION_SIDE, GM_STYLIST_OPTION_SIDE};
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        // A message that repeats the current state is dropped, which saves a needless repaint.
        if (msg->id != GM_STYLIST_OPTION_SELECTED || (wparam != 0) == selected)
            return;
        const FrHandle frame = Frame();
        selected = wparam != 0;
        FrFrameSend(frame, GM_DOLL_BACKDROP, selected ? GM_STYLIST_OPTION_SELECTED_COLOR : GM_STYLIST_OPTION_COLOR, 0);
        // Both layers are invalidated because the border moves from one to the other: the old one
        // must be cleared as well as the new one drawn.
        if (FrFrameIsValid(frame))
            FrFrameInvalidateLayers(frame, (1u << kOptionLayer) | (1u << kSelectedLayer));
    }
};

// ---------------------------------------------------------------- picker

void RowLayout(const TArray<FrHandle>* items, const FrSizeRecord* size) {
    // All items share one rectangle; each is placed at its left edge and consumes its own width,
    // so the next lands to its right.
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    for (u32 i = 0; i < items->Count(); ++i)
        MarginsPlace((*items)[i], MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &rect, nullptr);
}
// Must use the same margin flags as RowLayout, or the wanted size would not match the row that is
// laid out.
void RowMeasure(const TArray<FrHandle>* items, const FrMeasureRecord* m) {
    FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
    FrSize size{0, 0};
    for (u32 i = 0; i < items->Count(); ++i)
        MarginsMeasure((*items)[i], MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &rect, &size, nullptr);
    *m->wanted = size;
}

// A scrolling row of dolls, one for each value of a single feature. The window sends the feature
// first, then the maximum, which creates the entries, then the base word, which fills them, and
// last the selection.
struct Picker : CtlObject {
    // maximum is the highest index and is inclusive, so 4 means five entries. base is the
    // appearance word that each entry varies in one feature.
    u32 feature = 0, selected = 0, base = 0, maximum = 0;
    bool filled = false;  // entries 0..maximum exist
    bool scrollPending = false;
    Fade fade;

    FrHandle View() const { return FrFrameGetChild(Frame(), 0); }
    FrHandle List() const {
        const FrHandle view = View();
        return view ? CtlViewGetContent(view) : 0;
    }
    // Gives 0 when the list is missing, not yet filled or shorter than the index. That lets Select
    // look up an old selection of 12 after the row has shrunk to a maximum of 9.
    FrHandle Entry(u32 i) const {
        const FrHandle list = List();
        return list && filled && i <= maximum ? CtlFrameListGetItem(list, i) : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(frame, kViewStyle, 0, UiCtlViewProc, FrParam(&content), u"Icons");
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(view))
            return;
        if (const FrHandle list = List()) {
            CtlFrameListSetLayoutProc(list, RowLayout);
            FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, FrParam(RowMeasure), 0);
        }
        if (FrFrameIsValid(frame))
            FrFrameApplyForm(frame, u"GmView-StylistOptions");
    }

    // The option's notification arrives wrapped in a list note, with first pointing at the inner
    // record. It is unpacked here and passed to the window as code 8 with the entry's index.
    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (note->code != 8)
            return;
        ASSERT_MSG(note->id <= maximum, "GmStylistPicker: option beyond the maximum");
        FrFrameNotifyParent(Frame(), 8, note->id, 0);
    }

    void SetMaximum(u32 n) {
        // filled is tested as well because maximum starts at 0: a first request for 0 would
        // otherwise look like no change and leave the row empty.
        if (filled && n == maximum)
            return;
        const FrHandle list = List();
        maximum = n;
        if (!list)
            return;
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        filled = true;
        // Inclusive, so n = 4 adds five entries. Clearing the list also lost the selected mark,
        // which is why the window selects again after each Recount.
        for (u32 i = 0; i <= n && FrFrameIsValid(list); ++i) {
            // The item id equals the index; OnChildNotify depends on this when it reports the id
            // as the chosen value.
            const CtlFrameListItem item{kOptionStyle, i, GmStylistOptionProc, FrParam(i)};
            CtlFrameListAddItem(list, &item);
        }
    }

    // The old entry is unmarked while selected still names it, so the assignment has to come last.
    // The index is stored even if it has no entry.
    void Select(u32 i) {
        if (const FrHandle old = Entry(selected))
            FrFrameSend(old, GM_STYLIST_OPTION_SELECTED, 0, 0);
        if (!FrFrameIsValid(Frame()))
            return;
        if (const FrHandle now = Entry(i))
            FrFrameSend(now, GM_STYLIST_OPTION_SELECTED, 1, 0);
        selected = i;
    }

    u32 EntryWord(u32 i) const {
        u32 word = base;
        // The limits match those of GmHairComposeWord: 64 values for the style and 32 for the
        // others. An index that does not fit shows the base word unchanged.
        const bool fits = feature == GM_HAIR_FIELD_STYLE ? i < 64 : i < 32;
        const bool known = feature == GM_HAIR_FIELD_FACE || feature == GM_HAIR_FIELD_COLOR ||
                           feature == GM_HAIR_FIELD_STYLE || feature == GM_HAIR_FIELD_SKIN;
        if (fits && known)
            word = WithField(word, feature, i);
        // Entries of the colour row may be shown with another hair style from the substitution
        // table; the other rows are not affected.
        if (feature == GM_HAIR_FIELD_COLOR)
            word = GmHairColorSubstitute(word);
        return word;
    }

    // Each entry takes its new word at zero opacity, then a single fade brings the whole row up
    // together through OnTimer.
    void Refill() {
        const FrHandle frame = Frame();
        for (u32 i = 0; filled && i <= maximum; ++i) {
            const FrHandle e = Entry(i);
            if (!e)
                continue;
            FrFrameSend(e, GM_DOLL_APPEARANCE, EntryWord(i), 0);
            if (FrFrameIsValid(e))
                FrFrameSend(e, GM_DOLL_PRESET, 3, 1);
            if (FrFrameIsValid(e))
                SendOpacity(e, 0.0f);
            if (!FrFrameIsValid(frame))
                return;
        }
        fade.Start(frame);
    }

    void ScrollToSelected() {
        const FrHandle view = View(), list = List();
        if (!view || !list || !Entry(selected))
            return;
        FrRect r{};
        CtlFrameListGetItemRect(list, selected, &r);
        // Asked before the window's first layout, the entries have no
        // places yet: the scroll waits for a fade step, which comes after
        // the layout.
        scrollPending = !(r.right > r.left);
        if (scrollPending)
            return;
        CtlViewBarState x{};
        CtlViewGetScrollX(view, &x);
        // The list gives the entry's rectangle on the screen.
        FrPoint inView{0, 0};
        FrFramePointToFrame(&inView, 0, FrPoint{r.left, r.bottom}, view);
        // Adds the entry's offset within the view to the current position, which brings its left
        // edge to the view's left edge: position 100 with offset 40 gives 140, and with offset -30
        // gives 70.
        CtlViewSetScrollX(view, x.pos + i32(inView.x));
    }

    void OnTimer(FrParam wparam) {
        auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t->id != kFadeTimer)
            return;
        const FrHandle frame = Frame();
        // Step runs once per timer message, outside the loop; calling it per entry would advance
        // the fade once for every doll.
        const float value = fade.Step(frame, t->elapsed);
        for (u32 i = 0; filled && i <= maximum && FrFrameIsValid(frame); ++i)
            if (const FrHandle e = Entry(i))
                SendOpacity(e, value);
        if (scrollPending && FrFrameIsValid(frame))
            ScrollToSelected();
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case GM_STYLIST_MSG_BASE:
            // A new base redraws the row at once, whereas a new feature is just stored and shows
            // at the next base or refill message.
            base = u32(wparam);
            Refill();
            break;
        case GM_STYLIST_MSG_SELECT: Select(u32(wparam)); break;
        case GM_STYLIST_MSG_MAXIMUM: SetMaximum(u32(wparam)); break;
        case GM_STYLIST_MSG_FEATURE: feature = u32(wparam); break;
        case GM_STYLIST_MSG_REFILL:
            Refill();
            if (FrFrameIsValid(Frame()))
                ScrollToSelected();
            break;
        default: break;
        }
    }
};

// ---------------------------------------------------------------- preview

struct Preview : CtlObject {
    // kNone leaves that field of the character's own word as it is when the word is composed.
    u32 style = 0, color = 0, size = kNone, skin = kNone, face = kNone;
    // sex is a flag that turns the character's own sex over, not a sex value. A zero helm empties
    // the helm slot on the doll.
    u32 helm = 0, sex = 0;
    Fade fade;

    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        FrFramePushProc(frame, UiCtlBackgroundProc, UI_BACK_OVERLAY);
        if (FrFrameIsValid(frame))
            FrFramePushProc(frame, GmDollProc, 0);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSend(frame, GM_DOLL_APPEARANCE, N().ownWord(), 0);
        if (FrFrameIsValid(frame))
            Apply(true);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSetMouseMask(frame, 9, 0);
        FrFrameSend(frame, GM_DOLL_BACKDROP, GM_STYLIST_PREVIEW_COLOR_BACK, 0);
        const u32 view[3] = {1, 1, 3};
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_DOLL_VIEW, FrParam(view), 0);
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_DOLL_PRESET, 3, 1);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, kEquipmentChanged);
        FrFrameSubscribe(frame, kItemChanged);
    }

    // Dresses the doll and sends it the composed word. The size slider asks for no fade, since a
    // drag sends many values and each would restart the doll from zero opacity.
    void Apply(bool withFade) {
        const FrHandle frame = Frame();
        const GmHairNeighbours& n = N();
        if (const u32 inventory = n.inventory()) {
            const u32 flags = n.characterFlags();
            for (u32 slot = 0; slot < GM_DOLL_SLOTS && FrFrameIsValid(frame); ++slot) {
                // Slots 7 and 8 are sent only when their character flag is set: with flags 0x20,
                // slot 7 is sent and slot 8 is passed over. A slot passed over gets no message at
                // all, not an empty item.
                if ((slot == 7 && !(flags & 0x20)) || (slot == 8 && !(flags & 0x80)))
                    continue;
                const u32 words[3] = {n.equippedItem(inventory, slot), slot, 0};
                FrFrameSend(frame, GM_DOLL_SLOT, FrParam(words), 0);
            }
        }
        // Has to follow the loop, which would otherwise put the helm back on.
        if (!helm && FrFrameIsValid(frame)) {
            const u32 words[3] = {0, n.helmSlot(), 0};
            FrFrameSend(frame, GM_DOLL_SLOT, FrParam(words), 0);
        }
        if (FrFrameIsValid(frame))
            FrFrameSend(frame, GM_DOLL_APPEARANCE, GmHairComposeWord(n.ownWord(), style, color, skin, face, size, sex), 0);
        if (!withFade || !FrFrameIsValid(frame))
            return;
        SendOpacity(frame, 0.0f);
        if (FrFrameIsValid(frame))
            fade.Start(frame);
    }

    void OnTimer(FrParam wparam) {
        auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t->id == kFadeTimer)
            SendOpacity(Frame(), fade.Step(Frame(), t->elapsed));
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        const u32 v = u32(wparam);
        switch (msg->id) {
        case GM_STYLIST_PREVIEW_FACE: face = v; break;
        case GM_STYLIST_PREVIEW_SEX: sex = v; break;
        case GM_STYLIST_PREVIEW_COLOR: color = v; break;
        case GM_STYLIST_PREVIEW_STYLE: style = v; break;
        case GM_STYLIST_PREVIEW_SIZE:
            size = v;
            Apply(false);
            return;
        case GM_STYLIST_PREVIEW_SKIN: skin = v; break;
        case GM_STYLIST_PREVIEW_HELM: helm = v; break;
        // These carry no choice to store; they go on to Apply, which reads the equipment afresh.
        case kEquipmentChanged:
        case kItemChanged: break;
        default: return;
        }
        Apply(true);
    }
};

// ---------------------------------------------------------------- window

enum Value : u32 { kStyle, kColor, kFace, kSkin, kSize, kValues };

// The restyling window. own keeps the word read at creation and is not altered by choices, so
// Changed can compare against it and Apply can compose from it.
struct HairStyle : CtlObject {
    // Indexed by Value. Sizes are held in slider units, 0 to 15, not in the form stored in the
    // word.
    u32 value[kValues] = {kNone, kNone, kNone, kNone, kNone};
    u32 maximum[kValues] = {0, 0, 0, 0, 15};
    // ToggleSex copies the checkbox here; 1 means the opposite of the character's own sex.
    u32 sexFlag = 0;
    u32 own = 0;
    bool refused = false;  // closes once created: a frame is not destroyed while it attaches

    static void OnClassQuery(FrClassQuery* q) { q->base = CtlDefGroupProc; }

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        own = N().ownWord();
        // The word comes from the server; a profession the count tables do
        // not know leaves nothing to restyle.
        if (!ValidProfession(own)) {
            LOG_SRC(2, "GmHairStyle: own appearance word 0x%08X has profession %u; closing", own,
                    Field(GM_HAIR_FIELD_PROFESSION, own));
            refused = true;
            return;
        }
        if (!CreateChildren())
            return;
        SetSexBox(0);
        if (const FrHandle p = Child(GM_HAIR_PREVIEW))
            FrFrameSend(p, GM_STYLIST_PREVIEW_SEX, 0, 0);
        if (!FrFrameIsValid(frame))
            return;
        // The maximums must be known before SetAll, because Set wraps against them: with the
        // initial maximum of 0, a style of 7 would be cut to 0.
        Recount();
        if (!FrFrameIsValid(frame))
            return;
        // No size in range equals kNone, so the first Set of the size goes through instead of
        // returning early as unchanged.
        for (u32& v : value)
            v = kNone;
        if (!SetAll(Field(GM_HAIR_FIELD_STYLE, own), Field(GM_HAIR_FIELD_COLOR, own),
                    Field(GM_HAIR_FIELD_FACE, own), Field(GM_HAIR_FIELD_SKIN, own), SizeValue(own)))
            return;
        UpdateChanged();
        // Sent after SetAll so that each picker already knows its selection and can scroll to it.
        // The loop relies on the four picker ids being consecutive.
        for (u32 id = GM_HAIR_STYLE_PICKER; id <= GM_HAIR_SKIN_PICKER && FrFrameIsValid(frame); ++id)
            if (const FrHandle p = Child(id))
                FrFrameSend(p, GM_STYLIST_MSG_REFILL, 0, 0);
    }

    // Returns false as soon as the window itself is gone. A single child that could not be created
    // is skipped, and later code copes because it tests the result of Child().
    bool CreateChildren() {
        const FrHandle frame = Frame();
        struct Row {
            u32 id;
            FrMsgProc proc;
            u32 style;
            const char16_t* name;
            u32 text;
        };
        const Row rows[] = {
            {GM_HAIR_SEX, UiCtlBtnProc, kCheckStyle, u"CheckboxGender", kTextTitleSex},
            {GM_HAIR_HELM, UiCtlBtnProc, kCheckStyle, u"CheckboxHelm", kTextHelm},
            {GM_HAIR_APPLY, UiCtlBtnProc, kButtonStyle, u"Apply", kTextApply},
            {GM_HAIR_CANCEL, UiCtlBtnProc, kButtonStyle, u"Cancel", kTextCancel},
            {GM_HAIR_RANDOM, UiCtlBtnProc, kButtonStyle, u"Random", kTextRandom},
            {GM_HAIR_PREVIEW, GmStylistPreviewProc, kPreviewStyle, u"Preview", 0},
            {GM_HAIR_FACE_LABEL, CtlTextProc, 0, u"FaceLabel", kTextFace},
            {GM_HAIR_STYLE_LABEL, CtlTextProc, 0, u"StyleLabel", kTextStyle},
            {GM_HAIR_COLOR_LABEL, CtlTextProc, 0, u"ColorLabel", kTextColor},
            {GM_HAIR_SCALE_LABEL, CtlTextProc, 0, u"ScaleLabel", kTextScale},
            {GM_HAIR_SCALE_LABEL, CtlTextProc, 0, u"SkinColorLabel", kTextSkin},
            {GM_HAIR_INFO, CtlTextMlProc, 0, u"InfoText", 0},
            {GM_HAIR_COST, CtlTextMlProc, 0, u"CostText", kTextCost},
            {GM_HAIR_STYLE_PICKER, GmStylistPickerProc, 0, u"HairStylePicker", 0},
            {GM_HAIR_COLOR_PICKER, GmStylistPickerProc, 0, u"HairColorPicker", 0},
            {GM_HAIR_FACE_PICKER, GmStylistPickerProc, 0, u"FacePicker", 0},
            {GM_HAIR_SKIN_PICKER, GmStylistPickerProc, 0, u"SkinColorPicker", 0},
            {GM_HAIR_SIZE, UiCtlSliderSkinProc, 0, u"SizeSlider", 0},
        };
        // Indexed by picker id minus GM_HAIR_STYLE_PICKER, so the order must follow the ids:
        // style, colour, face, skin.
        const u32 features[4] = {GM_HAIR_FIELD_STYLE, GM_HAIR_FIELD_COLOR, GM_HAIR_FIELD_FACE, GM_HAIR_FIELD_SKIN};
        for (const Row& r : rows) {
            FrParam param = r.text ? FrParam(TextEncodeId(r.text)) : 0;
            if (r.id == GM_HAIR_INFO)
                param = FrParam(TextEncodeIdArgs(kTextInfo, {TextArgNum(1, N().serviceRemaining(GM_HAIR_SERVICE)),
                                                             TextArgNum(2, N().serviceRemaining(GM_HAIR_SERVICE_SEX))}));
            const FrHandle c = FrFrameCreate(frame, r.style, r.id, r.proc, param, r.name);
            if (!FrFrameIsValid(frame))
                return false;
            if (!FrFrameIsValid(c))
                continue;
            // The cost text starts disabled, and UpdateChanged enables it once something differs
            // from the character's own look.
            if (r.id == GM_HAIR_COST)
                FrFrameEnable(c, 0);
            else if (r.id >= GM_HAIR_STYLE_PICKER && r.id <= GM_HAIR_SKIN_PICKER)
                FrFrameSend(c, GM_STYLIST_MSG_FEATURE, features[r.id - GM_HAIR_STYLE_PICKER], 0);
            else if (r.id == GM_HAIR_SIZE) {
                const CtlSliderRange range{0, 15};
                FrFrameSend(c, CTL_SLIDER_MSG_SET_RANGE, FrParam(&range), 0);
            }
            if (!FrFrameIsValid(frame))
                return false;
        }
        // The form is applied after the loop, when the children it arranges exist.
        FrFrameApplyForm(frame, u"GmView-Hair");
        return FrFrameIsValid(frame);
    }

    u32 SexBox() const {
        const FrHandle box = Child(GM_HAIR_SEX);
        return box && CtlBtnIsChecked(box) ? 1u : 0u;
    }
    void SetSexBox(u32 on) {
        if (const FrHandle box = Child(GM_HAIR_SEX))
            FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, on, 0);
    }

    // With own sex 1 and the flag set, 1 ^ 1 gives 0. It reads sexFlag and not the checkbox, so
    // the flag must be current before Recount runs.
    u32 Sex() const { return Field(GM_HAIR_FIELD_SEX, own) ^ (sexFlag ? 1u : 0u); }

    void Recount() {
        const FrHandle frame = Frame();
        const u32 s = Sex(), p = Field(GM_HAIR_FIELD_PROFESSION, own);
        // Counts become inclusive maximums, 20 styles giving 19. Faces and styles depend on the
        // sex as well as the profession, so these two can change when the sex is toggled.
        maximum[kFace] = FaceCount(p, s) - 1;
        maximum[kStyle] = ConstCharHairStyleCount(p, s) - 1;
        maximum[kColor] = ConstCharHairColorCount(p) - 1;
        maximum[kSkin] = ConstCharSkinColorCount(p) - 1;
        maximum[kSize] = 15;
        // The pickers get the own word with the sex now shown, so their dolls match the preview.
        const u32 base = WithField(own, GM_HAIR_FIELD_SEX, s);
        const std::pair<u32, Value> pickers[4] = {{GM_HAIR_STYLE_PICKER, kStyle},
                                                  {GM_HAIR_COLOR_PICKER, kColor},
                                                  {GM_HAIR_FACE_PICKER, kFace},
                                                  {GM_HAIR_SKIN_PICKER, kSkin}};
        for (const auto& [id, v] : pickers) {
            const FrHandle picker = FrFrameIsValid(frame) ? Child(id) : 0;
            if (!picker)
                continue;
            // The maximum goes first because it creates the entries that the base message then
            // fills.
            FrFrameSend(picker, GM_STYLIST_MSG_MAXIMUM, maximum[v], 0);
            if (FrFrameIsValid(picker))
                FrFrameSend(picker, GM_STYLIST_MSG_BASE, base, 0);
        }
    }

    // Returns whether the window still stands.
    bool Set(Value which, u32 v) {
        // Both tables follow the order of Value. kPicker ends before kSize, so the size must take
        // the slider branch and not index it.
        static constexpr u32 kPreviewMsg[kValues] = {GM_STYLIST_PREVIEW_STYLE, GM_STYLIST_PREVIEW_COLOR,
                                                     GM_STYLIST_PREVIEW_FACE, GM_STYLIST_PREVIEW_SKIN,
                                                     GM_STYLIST_PREVIEW_SIZE};
        static constexpr u32 kPicker[kSize] = {GM_HAIR_STYLE_PICKER, GM_HAIR_COLOR_PICKER, GM_HAIR_FACE_PICKER,
                                               GM_HAIR_SKIN_PICKER};
        const FrHandle frame = Frame();
        v = GmHairWrap(v, maximum[which]);
        // Stops a repeated size here, so a slider that answers SET_VALUE with a change
        // notification cannot start an endless exchange.
        if (which == kSize && v == value[kSize])
            return true;
        value[which] = v;
        if (const FrHandle p = Child(GM_HAIR_PREVIEW))
            FrFrameSend(p, kPreviewMsg[which], v, 0);
        if (!FrFrameIsValid(frame))
            return false;
        if (which == kSize) {
            if (const FrHandle s = Child(GM_HAIR_SIZE))
                FrFrameSend(s, CTL_SLIDER_MSG_SET_VALUE, v, 0);
        } else if (const FrHandle p = Child(kPicker[which])) {
            // The picker is told even when the click came from it, because its options wait for
            // this message to change their mark.
            FrFrameSend(p, GM_STYLIST_MSG_SELECT, v, 0);
        }
        return FrFrameIsValid(frame);
    }

    // The chain stops at the first false: the window is gone by then, and a further Set would
    // touch a destroyed object.
    bool SetAll(u32 style, u32 color, u32 face, u32 skin, u32 size) {
        return Set(kStyle, style) && Set(kColor, color) && Set(kFace, face) && Set(kSkin, skin) &&
               Set(kSize, size);
    }

    // A checked sex box counts as a change by itself. The size is compared in slider units, hence
    // SizeValue.
    bool Changed() const {
        return SexBox() || value[kFace] != Field(GM_HAIR_FIELD_FACE, own) ||
               value[kColor] != Field(GM_HAIR_FIELD_COLOR, own) || value[kStyle] != Field(GM_HAIR_FIELD_STYLE, own) ||
               value[kSkin] != Field(GM_HAIR_FIELD_SKIN, own) || value[kSize] != SizeValue(own);
    }

    // Called after each accepted choice. The cost text is enabled and Apply shown while something
    // differs; going back to the original look undoes both.
    void UpdateChanged() {
        const bool changed = Changed();
        if (const FrHandle cost = Child(GM_HAIR_COST)) {
            FrFrameEnable(cost, changed ? 1 : 0);
            // The text is sent again on each change because the sex box decides which of the two
            // costs applies.
            if (changed && FrFrameIsValid(cost))
                FrFrameSend(cost, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(SexBox() ? kTextCostSex : kTextCost)), 0);
        }
        if (const FrHandle apply = FrFrameIsValid(Frame()) ? Child(GM_HAIR_APPLY) : 0)
            FrFrameShow(apply, changed ? 1 : 0);
    }

    // Any earlier box is destroyed first, so at most one is found under this id.
    void Confirm() {
        if (const FrHandle old = Child(GM_HAIR_CONFIRM))
            FrFrameDestroy(old);
        const bool sexChange = SexBox() != 0;
        const FrHandle box = FrFrameCreate(Frame(), kBoxStyle, GM_HAIR_CONFIRM, UiDlgMsgProc,
                                           FrParam(TextEncodeId(sexChange ? kTextConfirmSex : kTextConfirm)), nullptr);
        if (!FrFrameIsValid(box))
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        // Button 6 is Yes and button 4 is No; OnChildNotify acts on a click of 6 and ignores 4.
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kTextYes)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kTextNo)), 0);
    }

    void Apply() {
        const FrHandle frame = Frame();
        // Composed from the own word, so fields the window does not offer, such as the profession,
        // are sent back unchanged.
        const u32 word = GmHairComposeWord(own, value[kStyle], value[kColor], value[kSkin], value[kFace],
                                           value[kSize], SexBox());
        N().sendAppearance(word);
        N().playSound(GM_HAIR_SOUND_APPLY);
        if (FrFrameIsValid(frame))
            FrFrameDestroy(frame);
    }

    void Randomise() {
        const u32 s = Sex(), p = Field(GM_HAIR_FIELD_PROFESSION, own);
        const auto count = [&](u32 f) {
            u32 n = 0;
            for (u32 c = 0; c < 3; ++c)
                n += ConstCharAppearanceCount(f, c, p, s);
            // An empty group counts as one, so the remainder below is 0 rather than a division by
            // zero.
            return n ? n : 1u;
        };
        const std::pair<u32, Value> draws[4] = {
            {GM_HAIR_FIELD_FACE, kFace}, {GM_HAIR_FIELD_COLOR, kColor}, {GM_HAIR_FIELD_STYLE, kStyle}, {GM_HAIR_FIELD_SKIN, kSkin}};
        // Draws lie in 0 to count - 1 and still pass through Set, which fits them to the current
        // maximum. Size and sex are left as they are.
        for (const auto& [f, v] : draws)
            if (!Set(v, N().random() % count(f)))
                return;
        UpdateChanged();
    }

    void ToggleSex() {
        const FrHandle frame = Frame();
        // Copied before Recount, which reads the flag through Sex().
        sexFlag = SexBox();
        SetSexBox(sexFlag);
        if (const FrHandle p = Child(GM_HAIR_PREVIEW))
            FrFrameSend(p, GM_STYLIST_PREVIEW_SEX, sexFlag, 0);
        if (!FrFrameIsValid(frame))
            return;
        Recount();
        // Applies the present choices again under the new maximums, as the other sex may have
        // fewer. With a new maximum of 22, style 25 becomes 22 and style 23 wraps to 0.
        if (!FrFrameIsValid(frame) ||
            !SetAll(value[kStyle], value[kColor], value[kFace], value[kSkin], value[kSize]))
            return;
        UpdateChanged();
        // The picker dolls use the character's own features with the sex turned over and a neutral
        // size: 8 is stored as (8 - 8) & 15 = 0.
        const u32 word = GmHairComposeWord(own, Field(GM_HAIR_FIELD_STYLE, own), Field(GM_HAIR_FIELD_COLOR, own),
                                           Field(GM_HAIR_FIELD_SKIN, own), Field(GM_HAIR_FIELD_FACE, own), 8, sexFlag);
        for (u32 id = GM_HAIR_STYLE_PICKER; id <= GM_HAIR_SKIN_PICKER && FrFrameIsValid(frame); ++id)
            if (const FrHandle p = Child(id))
                FrFrameSend(p, GM_STYLIST_MSG_BASE, word, 0);
    }

    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        if (refused && msg->id == FR_MSG_CREATED)
            FrFrameDestroy(Frame());
    }

    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        // A refused window was given no children or values and is only waiting to be closed.
        if (refused)
            return;
        switch (n->senderId) {
        case GM_HAIR_APPLY:
            if (n->code == CTL_BTN_CLICKED)
                Confirm();
            break;
        case GM_HAIR_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameDestroy(frame);
            break;
        case GM_HAIR_RANDOM:
            if (n->code == CTL_BTN_CLICKED)
                Randomise();
            break;
        case GM_HAIR_SEX:
            if (n->code == CTL_BTN_CLICKED)
                ToggleSex();
            break;
        case GM_HAIR_HELM:
            // The helm box affects the preview alone; it is not part of the composed word and does
            // not count as a change.
            if (n->code == CTL_BTN_CLICKED)
                if (const FrHandle p = Child(GM_HAIR_PREVIEW))
                    FrFrameSend(p, GM_STYLIST_PREVIEW_HELM, n->sender ? CtlBtnIsChecked(n->sender) : 0, 0);
            break;
        case GM_HAIR_STYLE_PICKER:
        case GM_HAIR_COLOR_PICKER:
        case GM_HAIR_FACE_PICKER:
        case GM_HAIR_SKIN_PICKER:
            if (n->code == 8) {
                static constexpr Value kOf[4] = {kStyle, kColor, kFace, kSkin};
                // False means the window was destroyed during the call, so UpdateChanged must not
                // run on it.
                if (Set(kOf[n->senderId - GM_HAIR_STYLE_PICKER], u32(n->first)))
                    UpdateChanged();
            }
            break;
        case GM_HAIR_SIZE:
            if (n->code == CTL_SLIDER_CHANGED || n->code == CTL_SLIDER_RELEASED)
                if (Set(kSize, u32(n->first)))
                    UpdateChanged();
            break;
        case GM_HAIR_CONFIRM:
            // Yes is what sends the request; any other answer leaves the window open with its
            // choices kept.
            if (n->code == DLG_MSG_CLICKED_6)
                Apply();
            break;
        default: break;
        }
    }
};

}  // namespace

// One past the end wraps to 0, and anything further is cut to the maximum. With m = 19, 7 stays 7,
// 20 becomes 0, and 21 or kNone becomes 19.
u32 GmHairWrap(u32 v, u32 m) {
    if (v == m + 1)
        return 0;
    return v > m + 1 ? m : v;
}

// Replaces the fields whose value is in range and keeps the rest of own, so a caller can pass
// kNone for a choice not yet made.
u32 GmHairComposeWord(u32 own, u32 style, u32 color, u32 skin, u32 face, u32 size, u32 flipSex) {
    u32 word = own;
    if (style < 64)
        word = WithField(word, GM_HAIR_FIELD_STYLE, style);
    if (color < 32)
        word = WithField(word, GM_HAIR_FIELD_COLOR, color);
    if (skin < 32)
        word = WithField(word, GM_HAIR_FIELD_SKIN, skin);
    if (face < 32)
        word = WithField(word, GM_HAIR_FIELD_FACE, face);
    // Slider units go back to the stored form: 15 becomes 7, and 3 becomes (3 - 8) & 15 = 11,
    // which SizeValue turns into 3 again.
    if (size < 16)
        word = WithField(word, GM_HAIR_FIELD_SIZE, (size - 8) & 15);
    // Flips relative to the word's own sex, 0 to 1 or 1 to 0, so applying it twice restores the
    // original.
    if (flipSex)
        word = WithField(word, GM_HAIR_FIELD_SEX, 1 - Field(GM_HAIR_FIELD_SEX, word));
    return word;
}

// Swaps the hair style, not the colour, for certain combinations of profession, sex and style. By
// the first row, profession 4 with sex 0 and style 19 is shown with style 15. A word without a
// matching row comes back unchanged.
u32 GmHairColorSubstitute(u32 word) {
    struct Row {
        u8 profession, sex, style, shown;
    };
    static constexpr Row kRows[] = {
        {4, 0, 19, 15}, {3, 0, 0, 3},  {3, 0, 4, 3},   {3, 0, 5, 3},  {3, 0, 6, 3}, {3, 0, 7, 3},
        {3, 0, 8, 3},   {3, 0, 17, 3}, {3, 0, 18, 3},  {3, 0, 19, 3}, {3, 1, 4, 3}, {1, 0, 0, 3},
        {1, 0, 1, 3},   {1, 0, 21, 3}, {1, 1, 20, 10}, {2, 0, 17, 4}, {2, 0, 20, 4}, {2, 1, 22, 2},
        {10, 0, 1, 0},  {10, 1, 6, 3}, {8, 0, 2, 3},   {9, 0, 3, 2},
    };
    static_assert(std::size(kRows) == 22);
    const u32 p = Field(GM_HAIR_FIELD_PROFESSION, word), s = Field(GM_HAIR_FIELD_SEX, word),
              h = Field(GM_HAIR_FIELD_STYLE, word);
    // The first match returns at once, so a substituted style is not looked up again.
    for (const Row& r : kRows)
        if (r.profession == p && r.sex == s && r.style == h)
            return WithField(word, GM_HAIR_FIELD_STYLE, r.shown);
    return word;
}

const GmHairNeighbours* GmHairDefaultNeighbours() {
    return &kDefaults;
}

// Keeps the pointer and makes no copy, so the table must outlive its use here. Null brings back
// the defaults.
void GmHairSetNeighbours(const GmHairNeighbours* n) {
    g_n = n ? n : &kDefaults;
}

// Message entry point that ties a frame to its HairStyle object; the three procedures below do the
// same for the child types.
u32 GmHairStyleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<HairStyle>(msg, wparam, lparam);
}
u32 GmStylistPickerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Picker>(msg, wparam, lparam);
}
u32 GmStylistOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Option>(msg, wparam, lparam);
}
u32 GmStylistPreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Preview>(msg, wparam, lparam);
}
