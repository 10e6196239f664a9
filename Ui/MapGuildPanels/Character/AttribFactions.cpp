// The character sheet's faction page and its rows.
#include "Ui/MapGuildPanels/Character/AttribFactions.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"
#include "Ui/MapGuildPanels/Character/AttribSheet.h"
#include "Ui/MapGuildPanels/Character/AttribTitle.h"

namespace {

// Shows how the character stands with each faction: a page holds a view over a frame list, and
// each row in it draws one faction's name, icon and bar. The page creates the rows first, then
// works out which are shown and sends each its place, from which the row settles its divider and
// top gap. Values come through the readers in use and are fetched again at each refresh, so
// nothing is cached here. Rows and page listen to the progress event separately: a row renews its
// bar, the page renews visibility and places.
const AttribSheetReaders& Readers() { return *AttribSheetReadersInUse(); }

constexpr u32 kBarText = 31262, kOutOfRange = 3;
constexpr u32 kNameColour = 0xFFFFEAB8;
constexpr u32 kViewStyle = 32896;

// Builds the tip with the lifetime counter as it stands at the call. The range test comes before
// the table access: faction 4 gets the kOutOfRange text instead of a read past the four entries.
const TextWord* FactionTip(u32 faction) {
    if (faction >= ATTRIB_FACTIONS)
        return TextEncodeId(kOutOfRange);
    const AttribFactionInfo& f = kAttribFactions[faction];
    return TextEncodeIdArgs(f.tipText, {TextArgNum(1, Readers().progress(f.lifetimeCounter))});
}

// Carries the faction from FactionTipProc to NewFactionTip, because the factory takes no
// arguments. The value holds until the next attach overwrites it.
u32 g_tipFaction = 0;
// Keeps its own copy of the faction, so a later attach for another row cannot change what this tip
// says. It answers 1 to a progress event whichever counter changed, and 0 to other messages.
class FactionTipText : public UiTipTextProvider {
public:
    explicit FactionTipText(u32 faction) : m_faction(faction) {}
    const TextWord* GetText() override { return FactionTip(m_faction); }
    u32 OnMessage(const FrMessage* msg, FrParam, FrParam) override { return msg->id == ATTRIB_EVENT_PROGRESS; }
    void GetSubscriptions(TArray<u32>* ids) override { ids->Push(ATTRIB_EVENT_PROGRESS); }

private:
    u32 m_faction;
};
UiTipTextProvider* NewFactionTip() { return new FactionTipText(g_tipFaction); }
u32 FactionTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        // On attach, wparam points to a parameter that in turn points to the data given to
        // FrFrameSetTip, here the row's faction; hence the two dereferences. The global must be
        // set before UiTipProc2 gets the factory.
        g_tipFaction = *reinterpret_cast<const u32*>(*reinterpret_cast<const FrParam*>(wparam));
        const FrParam factory = FrParam(&NewFactionTip);
        // UiTipProc2 receives the address of a local holding the factory pointer, so that address
        // is good for the length of this call.
        return UiTipProc2(msg, FrParam(&factory), lparam);
    }
    return UiTipProc2(msg, wparam, lparam);
}

// Returns a material whose handle the caller must close, or null when the texture does not open.
HGrMaterial IconMaterial(u32 fileId) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    HGrTexture t = FrGr().textureOpenFile(name, 32);
    if (!t)
        return nullptr;
    const u32 op = 7, stage = 18;
    HGrMaterial m = FrGr().materialCreate(1, &t, &op, &stage, nullptr, nullptr, 0, 0);
    // The texture handle was needed just to build the material; it is closed here because the
    // caller receives nothing but the material.
    HandleCloseSafe(t);
    return m;
}

// One faction's row. The faction is fixed at creation, while the position changes with the page's
// messages. The divider child exists as long as ATTRIB_POS_LAST is not set in the position.
struct Row : CtlObject {
    u32 faction = 0;
    // Zero means neither first nor last, which agrees with the divider OnCreate adds before the
    // page has sent any place.
    u32 position = 0;

    // Gives 0 both for a missing child and for one no longer valid, so callers need a single test.
    FrHandle Child(u32 id) const {
        const FrHandle h = FrFrameGetChild(Frame(), id);
        return h && FrFrameIsValid(h) ? h : 0;
    }

    void OnCreate(FrParam param) {
        // The row is ours: its faction is one of the four.
        const u32 asked = param ? u32(*reinterpret_cast<const FrParam*>(param)) : 0;
        // The clamp keeps every later index into kAttribFactions in range: 9 becomes 3, and a null
        // parameter gives faction 0.
        faction = std::min<u32>(asked, ATTRIB_FACTIONS - 1);
        const AttribFactionInfo& info = kAttribFactions[faction];
        const FrHandle f = Frame();
        const FrHandle name = FrFrameCreate(f, 0x20300, ATTRIB_ROW_NAME, CtlTextProc, 0, nullptr);
        if (name && FrFrameIsValid(name)) {
            const u32 colour = kNameColour;
            FrFrameSend(name, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
            if (FrFrameIsValid(name))
                CtlTextSetText(name, TextEncodeId(info.nameText));
        }
        // The row's frame is tested again after each child, and the rest is skipped once it is
        // gone, since it is the parent of everything that follows.
        if (!FrFrameIsValid(f))
            return;
        const FrHandle bar = FrFrameCreate(f, 768, ATTRIB_ROW_BAR, UiCtlProgressProc, 0, nullptr);
        if (bar && FrFrameIsValid(bar)) {
            FrFrameSetMouseMask(bar, 0, ~0u);
            if (FrFrameIsValid(bar))
                FrFrameSend(bar, UI_PROGRESS_MSG_KIND, 6, 0);
        }
        if (!FrFrameIsValid(f))
            return;
        const FrHandle icon = FrFrameCreate(f, 0, ATTRIB_ROW_ICON, CtlImgProc, 0, nullptr);
        if (icon && FrFrameIsValid(icon)) {
            HGrMaterial m = IconMaterial(info.iconFile);
            CtlImgSetImage(icon, m, {32, 32}, {1, 1}, {0, 0});
            // The row gives up its own handle once the image control has been handed the material.
            HandleCloseSafe(m);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetTipPlacement(f, 10, 3, FrPoint{0, 0});
        // The bytes passed here are what FactionTipProc reads back as a u32 on attach, so type and
        // size must stay in step with it.
        FrFrameSetTip(f, 0, FactionTipProc, &faction, sizeof faction);
        SetDivider(true);
        Refresh();
        // Each row subscribes to the same five events; OnMessage then picks out those that concern
        // its own faction.
        for (u32 id : {u32(ATTRIB_EVENT_PROGRESS), 0x10000067u, 0x10000068u, 0x10000069u, 0x1000006Au})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    // Compares the wish with the child that exists, so repeated calls neither add a second divider
    // nor destroy a missing one.
    void SetDivider(bool present) {
        const FrHandle divider = Child(ATTRIB_ROW_DIVIDER);
        if (present && !divider) {
            const FrHandle d = FrFrameCreate(Frame(), 768, ATTRIB_ROW_DIVIDER, UiCtlDividerProc, 0, nullptr);
            if (d && FrFrameIsValid(d))
                FrFrameSetAlpha(d, 0.5f);
        } else if (!present && divider) {
            FrFrameDestroy(divider);
        }
    }

    // Reads both values once, so the bar and its text show the same numbers. The maximum is sent
    // before the position, so that the position is set against the new range.
    void Refresh() {
        const FrHandle bar = Child(ATTRIB_ROW_BAR);
        if (!bar)
            return;
        const u32 current = Readers().progress(kAttribFactions[faction].currentCounter);
        const u32 maximum = Readers().factionMax(faction);
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, CTL_PROGRESS_MSG_SET_POS, current, 0);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, CTL_PROGRESS_MSG_SET_TEXT,
                        FrParam(TextEncodeIdArgs(kBarText, {TextArgNum(1, current), TextArgNum(2, maximum)})), 0);
    }

    // Serves both resizing and measuring, so the two cannot drift apart: apply moves the children,
    // otherwise they are just accounted for. The rectangle's top falls as space is taken, which is
    // why heights are computed as the old top minus the new one.
    void Layout(FrRect r, FrSize* used, bool apply) {
        const float top = r.top;
        auto place = [&](FrHandle c, u32 flags, MarginsSizeSpec* spec) {
            if (!c)
                return;
            if (apply)
                MarginsPlace(c, flags, &r, spec);
            else
                MarginsLayout(c, flags, &r, spec, false);
        };
        if (!(position & ATTRIB_POS_FIRST))
            MarginsInsetRect(MARGINS_TOP, &r, 6);
        const float rowTop = r.top;
        MarginsSizeSpec icon{9, 32, 32, 0, 0, 0, 0};
        place(Child(ATTRIB_ROW_ICON), 148, &icon);
        MarginsInsetRect(MARGINS_LEFT, &r, 4);
        place(Child(ATTRIB_ROW_NAME), 304, nullptr);
        place(Child(ATTRIB_ROW_BAR), 304, nullptr);
        const float usedText = rowTop - r.top;
        // Name and bar together may be lower than the icon. If they take 26, another 6 is cut off
        // so that the divider starts below the 32 high icon.
        if (usedText < 32)
            MarginsInsetRect(MARGINS_TOP, &r, 32 - usedText);
        // The last row has neither the gap nor the divider, matching what SetDivider does for the
        // same flag.
        if (!(position & ATTRIB_POS_LAST)) {
            MarginsInsetRect(MARGINS_TOP, &r, 6);
            place(Child(ATTRIB_ROW_DIVIDER), 304, nullptr);
        }
        // A row that is both first and last with 20 of text reports 32; one in the middle reports
        // 6 + 32 + 6 plus the divider.
        if (used)
            used->height = std::max(top - r.top, 32.0f);
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s)
            Layout(FrRect{0, 0, s->clientWidth, s->clientHeight}, nullptr, true);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        FrSize used{m->offeredWidth, 0};
        // Measured against a tall free area: what the rows take from its top.
        Layout(FrRect{0, 0, m->offeredWidth, 100000.0f}, &used, false);
        *m->wanted = FrSize{m->offeredWidth, used.height};
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case ATTRIB_MSG_POSITION: {
            const u32 old = position;
            position = u32(w) & (ATTRIB_POS_FIRST | ATTRIB_POS_LAST);
            // The divider depends on the last flag alone. A change of the first flag merely moves
            // the top gap, which the layout update below takes care of.
            if ((old ^ position) & ATTRIB_POS_LAST)
                SetDivider(!(position & ATTRIB_POS_LAST));
            // The page sends places at each visibility pass, so an unchanged one must not cause a
            // new layout.
            if (old != position && FrFrameIsValid(Frame()))
                FrFrameUpdateLayout(Frame());
            return;
        }
        case ATTRIB_EVENT_PROGRESS:
            if (words && words[0] == kAttribFactions[faction].currentCounter)
                Refresh();
            return;
        default:
            // The event for a changed maximum comes from the table and depends on the row's
            // faction, so it cannot be a case label.
            if (msg->id == kAttribFactions[faction].maximumEvent)
                Refresh();
            return;
        }
    }
};

// Keeps no fields: which rows show, and where, is worked out from the readers each time.
struct Page : CtlObject {
    FrHandle View() const {
        const FrHandle h = FrFrameGetChild(Frame(), ATTRIB_FACTIONS_VIEW);
        return h && FrFrameIsValid(h) ? h : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(f, kViewStyle, ATTRIB_FACTIONS_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!view || !FrFrameIsValid(view))
            return;
        FrFramePushProc(view, UiCtlBackgroundProc, 0);
        for (u32 k = 0; k < ATTRIB_FACTIONS && View(); ++k) {
            // The item's id is the faction number, which lets Visibility address rows by faction
            // wherever they stand in the list. The same number goes to the row as its creation
            // parameter.
            const CtlFrameListItem item{0, k, AttribFactionRowProc, FrParam(k)};
            CtlFrameListAddItem(view, &item);
        }
        if (FrFrameIsValid(f))
            Visibility();
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, ATTRIB_EVENT_PROGRESS);
    }

    // Needs the rows to exist already, so OnCreate calls it after the loop that adds them. The
    // view is looked up again before each step in case it has gone meanwhile.
    void Visibility() {
        const FrHandle view = View();
        if (!view)
            return;
        u32 lifetime[ATTRIB_FACTIONS], shown[ATTRIB_FACTIONS];
        for (u32 k = 0; k < ATTRIB_FACTIONS; ++k)
            lifetime[k] = Readers().progress(kAttribFactions[k].lifetimeCounter);
        AttribFactionsShown(Readers().mapWorld(), lifetime, shown);
        for (u32 k = 0; k < ATTRIB_FACTIONS && View(); ++k)
            CtlFrameListShowItem(view, k, shown[k]);
        // The list was filled in the order 0 to 3. The places sent below follow
        // kAttribFactionOrder, so the list's real order has to agree with that table.
        if (View())
            CtlFrameListMoveItem(view, 2, CTL_FRAMELIST_FIRST, 0);
        u32 ordered[ATTRIB_FACTIONS];
        // Turns flags indexed by faction into flags indexed by place, as AttribPositionFlags works
        // along the places: with faction 2 leading, ordered[0] is shown[2].
        for (u32 i = 0; i < ATTRIB_FACTIONS; ++i)
            ordered[i] = shown[kAttribFactionOrder[i]];
        for (u32 i = 0; i < ATTRIB_FACTIONS && View(); ++i)
            if (const FrHandle row = CtlFrameListGetItem(view, kAttribFactionOrder[i]))
                FrFrameSend(row, ATTRIB_MSG_POSITION, AttribPositionFlags(ordered, ATTRIB_FACTIONS, i), 0);
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (const FrHandle view = View(); s && view) {
            FrRect r{0, 0, s->clientWidth, s->clientHeight};
            MarginsPlace(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        // Other counters are ignored here, as is an event without data; the rows handle their own
        // current counters.
        if (msg->id == ATTRIB_EVENT_PROGRESS && words && (words[0] == 2 || words[0] == 4))
            Visibility();
    }
};

}  // namespace

u32 AttribFactionsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Page>(msg, wparam, lparam);
}
u32 AttribFactionRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Row>(msg, wparam, lparam);
}
