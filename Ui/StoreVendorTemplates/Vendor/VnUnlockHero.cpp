// The hero unlock page, its list, rows and preview.
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/CpsApi.h"
#include "Text/ConstTables.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace vnunlockhero {

constexpr TextId kHelp = 54517, kBalance = 1070, kButton = 35046, kCancel = 967, kCostText = 54516,
                 kUnlockedText = 54559, kRowName = 56262, kRowUnlocked = 1076, kNumber = 4, kUnknown = 3;
// The shift leaves the low 24 bits of a request word for the hero id and puts the kind above them.
constexpr u32 kRewardCounter = 11, kKind = VN_SERVICE_UNLOCK_HERO, kRequestShift = 24;
constexpr u32 kRowTextFlags = 64;
constexpr float kButtonWidth = 100, kGap = 4;

// The entries are matched by position with points, request, doll, composite and release, so their
// order must follow the declaration of VnUnlockHeroOps.
const VnUnlockHeroOps kReal = {
    [] { return ChCliGetProgressValue(kRewardCounter); },
    ChCliRequest63,
    GmDollProc,
    [](u32 listA, u32 listB) -> HandleRecord* {
        const float at[3] = {0, 0, 0};
        return CompositeCreateFromAppearance(listA, listB, at, nullptr, nullptr);
    },
    HandleCloseSafe,
};
// One table serves every page, row and preview. It is not null, because VnUnlockHeroSetOps puts
// kReal in place of a null pointer.
const VnUnlockHeroOps* s_ops = &kReal;

// Accepts a null or dead handle. Showing a frame can end it, hence the second test before it is
// enabled.
void Reveal(FrHandle f, bool on) {
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameShow(f, on);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on);
}

// An absent child measures 0 by 0, so the layouts below need no special case for it.
FrSize Natural(FrHandle c, float width = 0) {
    FrSize out{0, 0};
    if (c)
        FrFrameMeasure(&out, c, FrSize{width, 0});
    return out;
}

// Negative sizes become 0. They arise when a parent is too small, as when the fixed parts of a row
// leave less than nothing for the name.
void Place(FrHandle c, float x, float y, float w, float h) {
    if (c)
        FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
}

// The colour travels as the address of the parameter, which is good only until this function
// returns.
void SetText(FrHandle f, const TextWord* text, u32 colour) {
    if (!f || !FrFrameIsValid(f))
        return;
    CtlTextSetText(f, text);
    if (FrFrameIsValid(f))
        FrFrameSend(f, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
}

// Callers check the id against the table first.
const ConstHeroRecord* Hero(u32 hero) { return hero < VN_HERO_TABLE ? ConstHeroGet(hero) : nullptr; }
// A hero outside the table costs 0 here and is named by the unknown text. OnHeroes skips such ids
// before they reach the list.
u32 HeroCost(u32 hero) { return Hero(hero) ? Hero(hero)->value : 0; }
TextId HeroName(u32 hero) { return Hero(hero) ? Hero(hero)->texts[0] : kUnknown; }
// A profession beyond the table is named by the unknown text.
TextId ProfessionName(u32 profession) { return profession <= 10 ? ConstProfessionName(profession) : kUnknown; }

const TextWord* Number(u32 n) { return TextEncodeIdArgs(kNumber, {TextArgNum(TEXT_ARG_NUM_FIRST, n)}); }

// ---------------------------------------------------------------- hero row

struct RowObject {
    VnHeroRecord record{};
};

// Gives null when there is no instance slot, and also before ATTACH has filled it or after DETACH
// has cleared it.
RowObject* RowOf(const FrMessage* msg) { return msg->instance ? static_cast<RowObject*>(*msg->instance) : nullptr; }

// The balance is read at each call, so calling this again is enough to refresh the colour. A cost
// equal to the balance is white: with 2 points a cost of 2 is white and a cost of 3 is red.
void RowCost(FrHandle f, const RowObject* o) {
    const FrHandle cost = FrFrameGetChild(f, VN_HERO_ENTRY_COST);
    if (o->record.flags & VN_HERO_UNLOCKED)
        SetText(cost, TextEncodeId(kRowUnlocked), VN_HERO_GREY);
    else
        SetText(cost, Number(o->record.cost), s_ops->points() < o->record.cost ? VN_HERO_RED : VN_HERO_WHITE);
}

// Procedure of one list row. The row owns a private copy of its hero record, made on ATTACH and
// freed on DETACH, and answers from that copy. Cases that return end the message here; those that
// break hand it on to FrFrameDefProc.
u32 EntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    RowObject* o = RowOf(msg);
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        o = new RowObject;
        *msg->instance = o;
        // The parameter points to a slot that holds the record's address. The record is copied, so
        // the caller may pass a local one. A null at either level leaves the record zeroed.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        if (param)
            std::memcpy(&o->record, reinterpret_cast<const void*>(param), sizeof o->record);
        // Each row listens to the counter itself, so its cost changes colour with the balance and
        // the list need not be involved.
        FrFrameSubscribe(f, PROGRESS_EVENT_COUNTER);
        const TextWord* name = TextEncodeIdArgs(
            kRowName, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(HeroName(o->record.hero))),
                       TextArgCoded(TEXT_ARG_CODED_FIRST + 1, TextEncodeId(ProfessionName(o->record.profession)))});
        // Creates the name and the cost text, each with its own style, and gives both the same
        // text flags. The frame is tested on each round, as a creation can end it.
        for (const auto& [id, style] : {std::pair{u32(VN_HERO_ENTRY_NAME), 0x8300u}, {u32(VN_HERO_ENTRY_COST), 0x20300u}})
            if (FrFrameIsValid(f))
                if (const FrHandle t = FrFrameCreate(f, style, id, UiCtlTextProc, 0, nullptr); t && FrFrameIsValid(t))
                    FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kRowTextFlags, 0);
        if (!FrFrameIsValid(f))
            return 0;
        SetText(FrFrameGetChild(f, VN_HERO_ENTRY_NAME), name, VN_HERO_WHITE);
        if (FrFrameIsValid(f))
            if (const FrHandle sel = FrFrameCreate(f, 0x300, VN_HERO_ENTRY_SELECTION, GmCtlSelectionProc, 0, nullptr))
                FrFrameMoveSibling(sel, 2, 0);  // behind its siblings
        // Comes last, because the cost text must exist before it can be written.
        if (FrFrameIsValid(f))
            RowCost(f, o);
        return 0;
    }
    case FR_MSG_DETACH:
        // Deleting a null pointer does nothing, so a row without an object is fine. The slot is
        // cleared so that RowOf gives null from here on.
        delete o;
        *msg->instance = nullptr;
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (e && e->button == 0) {
            // Code 8 for a double click goes up through the list, which turns it into code 6 for
            // the page, and the page then clicks its unlock button. Buttons other than 0 get the
            // default handling.
            FrFrameNotifyParent(f, e->doubleClick ? 8 : 7, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_HOVER:
        if (const FrHandle sel = FrFrameGetChild(f, VN_HERO_ENTRY_SELECTION))
            FrFrameSend(sel, GM_SELECTION_MSG_SELECTED, wparam, 0);
        break;
    case VN_HERO_ENTRY_DESELECT:
    case VN_HERO_ENTRY_SELECT: {
        // Both messages share this code and differ only in the flag: the name is gold while the
        // row is selected and white otherwise.
        const bool on = msg->id == VN_HERO_ENTRY_SELECT;
        if (const FrHandle sel = FrFrameGetChild(f, VN_HERO_ENTRY_SELECTION))
            FrFrameSend(sel, GM_SELECTION_MSG_HOVERED, on ? 1 : 0, 0);
        if (const FrHandle name = FrFrameGetChild(f, VN_HERO_ENTRY_NAME); name && FrFrameIsValid(f)) {
            const u32 colour = on ? VN_HERO_GOLD : VN_HERO_WHITE;
            FrFrameSend(name, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
        }
        return 0;
    }
    // Fills the caller's record and returns 1, or 0 if the row has no object. HeroList uses the
    // result to choose between showing and clearing the preview.
    case VN_HERO_ENTRY_RECORD:
        if (o && wparam)
            *reinterpret_cast<VnHeroRecord*>(wparam) = o->record;
        return o ? 1 : 0;
    case VN_HERO_ENTRY_UNLOCK:
        if (o) {
            // Changes the row's own copy only; the page keeps its separate set of unlocked heroes.
            o->record.flags |= VN_HERO_UNLOCKED;
            RowCost(f, o);
        }
        return 0;
    case PROGRESS_EVENT_COUNTER:
        // wparam is the index of the counter that changed; other counters do not affect the cost.
        if (o && u32(wparam) == kRewardCounter)
            RowCost(f, o);
        break;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted) {
            *m->wanted = FrSize{m->offeredWidth, 2 * FrFrameGetFontHeight(f) + 6};
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            break;
        const float w = s->clientWidth, h = s->clientHeight;
        Place(FrFrameGetChild(f, VN_HERO_ENTRY_SELECTION), 1, 1, w - 2, h - 2);
        // The cost keeps its natural width at the right, and the name gets the rest. With w 200
        // and a cost 30 wide, left is 7 and right 193, so the cost starts at 163 and the name is
        // 193 - 30 - 4 - 7 = 152 wide.
        const float inner = h - 6, left = 4 + 3, right = w - 4 - 3;
        const FrSize cost = Natural(FrFrameGetChild(f, VN_HERO_ENTRY_COST));
        Place(FrFrameGetChild(f, VN_HERO_ENTRY_COST), right - cost.width, 3, cost.width, inner);
        Place(FrFrameGetChild(f, VN_HERO_ENTRY_NAME), left, 3, right - cost.width - kGap - left, inner);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ---------------------------------------------------------------- preview

void PreviewEnable(FrHandle f, bool on) {
    // Relies on the child ids running without a gap from the doll to the description. A child
    // added outside that range would not be shown or hidden with the others.
    for (u32 id = VN_HERO_PREVIEW_DOLL; id <= VN_HERO_PREVIEW_DESCRIPTION && FrFrameIsValid(f); ++id)
        Reveal(FrFrameGetChild(f, id), on);
}

void PreviewShow(FrHandle f, const VnHeroRecord& r) {
    // Without a composite the doll keeps what it had and only the texts change. With one, the
    // reference made here is released whether or not a doll was there to receive it.
    if (HandleRecord* composite = s_ops->composite(r.listA, r.listB)) {
        // The figure keeps its own reference.
        if (const FrHandle doll = FrFrameGetChild(f, VN_HERO_PREVIEW_DOLL))
            FrFrameSend(doll, GM_DOLL_OWNER_MODEL, reinterpret_cast<FrParam>(&composite), 0);
        s_ops->release(composite);
    }
    if (!FrFrameIsValid(f))
        return;
    CtlTextSetText(FrFrameGetChild(f, VN_HERO_PREVIEW_NAME), TextEncodeId(HeroName(r.hero)));
    if (!FrFrameIsValid(f))
        return;
    CtlTextSetText(FrFrameGetChild(f, VN_HERO_PREVIEW_PROFESSION), TextEncodeId(ProfessionName(r.profession)));
    if (!FrFrameIsValid(f))
        return;
    // The description sits inside a scrolling view, so the text must go to the view's content and
    // not to the view.
    if (const FrHandle view = FrFrameGetChild(f, VN_HERO_PREVIEW_DESCRIPTION))
        if (const FrHandle text = CtlViewGetContent(view))
            FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT,
                        reinterpret_cast<FrParam>(TextEncodeId(Hero(r.hero) ? Hero(r.hero)->texts[2] : kUnknown)), 0);
    // The children are revealed after the texts are in place, so the previous hero's texts do not
    // show up again.
    PreviewEnable(f, true);
    if (FrFrameIsValid(f))
        FrFrameQueueLayout(f);
}

// Procedure of the preview pane: a figure, a name, a profession and a description. It keeps no
// data of its own; each SHOW carries a whole record, which is read during the message.
u32 PreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The doll procedure is taken from the table when the child is created, so a replacement
        // table has to be set before the page is built.
        if (const FrHandle doll = FrFrameCreate(f, 0x1000, VN_HERO_PREVIEW_DOLL, s_ops->doll, 0, nullptr)) {
            const u32 view[3] = {1, 1, 4};
            if (FrFrameIsValid(doll))
                FrFrameSend(doll, GM_DOLL_VIEW, reinterpret_cast<FrParam>(view), 0);
        }
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x9100, VN_HERO_PREVIEW_NAME, UiCtlLabelProc, 0, nullptr);
        if (FrFrameIsValid(f))
            if (const FrHandle p = FrFrameCreate(f, 0x9100, VN_HERO_PREVIEW_PROFESSION, UiCtlTextProc, 0, nullptr))
                if (FrFrameIsValid(p))
                    FrFrameSetFont(p, 7);
        if (FrFrameIsValid(f)) {
            const CtlViewContent content{0, CtlTextMlProc, 0};
            FrFrameCreate(f, 0x8000, VN_HERO_PREVIEW_DESCRIPTION, UiCtlViewProc, reinterpret_cast<FrParam>(&content),
                          nullptr);
        }
        // The pane starts out hidden, as no hero is selected yet, and appears with the first SHOW.
        PreviewEnable(f, false);
        return 0;
    }
    case VN_HERO_PREVIEW_CLEAR:
        PreviewEnable(f, false);
        return 0;
    case VN_HERO_PREVIEW_SHOW:
        if (wparam)
            PreviewShow(f, *reinterpret_cast<const VnHeroRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Asks for no more than VN_HERO_PREVIEW_MAX in height. HeroList compares this answer with
        // half its own height to decide whether the preview fits.
        if (m && m->wanted) {
            *m->wanted = FrSize{m->offeredWidth, std::min(m->offeredHeight, float(VN_HERO_PREVIEW_MAX))};
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            break;
        const float w = s->clientWidth, h = s->clientHeight, line = FrFrameGetFontHeight(f);
        const FrSize name = Natural(FrFrameGetChild(f, VN_HERO_PREVIEW_NAME), w);
        const FrSize profession = Natural(FrFrameGetChild(f, VN_HERO_PREVIEW_PROFESSION), w);
        // The figure on top takes half; the texts follow it down.
        const float figure = h / 2;
        // Heights count upwards from the bottom edge. With h 200, a line of 12, a name of 14 and a
        // profession of 12, the figure starts at 100, the name at 86 and the profession at 74. One
        // line is left free, and the description fills 0 to 62.
        float top = h - figure;
        Place(FrFrameGetChild(f, VN_HERO_PREVIEW_DOLL), 0, top, w, figure);
        top -= name.height;
        Place(FrFrameGetChild(f, VN_HERO_PREVIEW_NAME), 0, top, w, name.height);
        top -= profession.height;
        Place(FrFrameGetChild(f, VN_HERO_PREVIEW_PROFESSION), 0, top, w, profession.height);
        top -= line;
        Place(FrFrameGetChild(f, VN_HERO_PREVIEW_DESCRIPTION), 0, 0, w, top);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ---------------------------------------------------------------- hero list

class HeroList : public UiCtlBase {
public:
    // The preview is a direct child, while the rows live in a selectable frame list that is the
    // content of a scrolling view. List() must therefore go through the view to reach them.
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x100, VN_HERO_LIST_PREVIEW, VnUnlockHeroPreviewProc, 0, u"Preview");
        if (!FrFrameIsValid(f))
            return;
        const CtlViewContent content{0x6000, CtlFrameListSelectProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8100, VN_HERO_LIST_VIEW, UiCtlViewProc,
                                                reinterpret_cast<FrParam>(&content), u"ListHeroes"))
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
    }

    // Only the view's notifications matter. Selection changes go to Selected, and a row's double
    // click is passed to the page as code 6.
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST || n->senderId != VN_HERO_LIST_VIEW)
            return;
        switch (n->code) {
        case CTL_FRAMELIST_DESELECTED:
            Selected(0, false);
            break;
        case CTL_FRAMELIST_SELECTED:
            Selected(u32(n->first), true);
            break;
        case CTL_FRAMELIST_ITEM_NOTE: {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note && note->code == 8)
                FrFrameNotifyParent(Frame(), 6, 0, 0);
            break;
        }
        default:
            break;
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle preview = FrFrameGetChild(Frame(), VN_HERO_LIST_PREVIEW);
        FrSize p{0, 0};
        if (preview)
            FrFrameMeasure(&p, preview, FrSize{s->clientWidth, s->clientHeight});
        // The preview is shown only if it takes at most half the height. With a height of 400, a
        // preview of 180 is shown and leaves 220 for the list; one of 240 is hidden, and the list
        // gets all 400.
        const bool room = preview && p.height <= s->clientHeight / 2;
        Reveal(preview, room);
        float top = s->clientHeight;
        if (room) {
            Place(preview, 0, top - p.height, s->clientWidth, p.height);
            top -= p.height;
        }
        Place(FrFrameGetChild(Frame(), VN_HERO_LIST_VIEW), 0, 0, s->clientWidth, top);
    }

    // Returns 1 if a row was added and 0 if there is no list or the hero already has a row. The
    // first row for a hero stays as it is.
    u32 OnAdd(FrParam w) {
        const auto* h = reinterpret_cast<const HeroData*>(w);
        const FrHandle list = List();
        if (!h || !list)
            return 0;
        if (CtlFrameListGetItem(list, h->hero)) {
            LogPrintfA(2, "VnUnlockHero: hero %u offered twice", h->hero);
            return 0;
        }
        // The fields are filled by position, and value2 comes before value1. The cost is looked up
        // in the hero table, as the event data is not used for it.
        const VnHeroRecord record{h->hero, h->primary, h->value2, h->value1, HeroCost(h->hero), h->flags};
        // The hero id is the item's key, by which the other methods find the row again. Passing
        // the address of a local record works because the row copies it on ATTACH.
        const CtlFrameListItem entry{0, h->hero, VnUnlockHeroEntryProc, reinterpret_cast<FrParam>(&record)};
        CtlFrameListAddItem(list, &entry);
        return 1;
    }
    // In: the record's hero; out: the whole record.
    u32 OnRecord(FrParam io) {
        // The same record is passed straight on to the row, which overwrites all of it. The result
        // is 0, with the record untouched, when the hero has no row.
        auto* r = reinterpret_cast<VnHeroRecord*>(io);
        const FrHandle list = List();
        const FrHandle row = r && list ? CtlFrameListGetItem(list, r->hero) : 0;
        return row ? FrFrameSend(row, VN_HERO_ENTRY_RECORD, io, 0) : 0;
    }
    u32 OnUnlock(FrParam hero) {
        const FrHandle list = List();
        if (const FrHandle row = list ? CtlFrameListGetItem(list, u32(hero)) : 0)
            FrFrameSend(row, VN_HERO_ENTRY_UNLOCK, 0, 0);
        return 0;
    }

    static constexpr UiCtlMsgEntry<HeroList> kMessages[] = {
        UiCtlAnswer(VN_HERO_LIST_ADD, &HeroList::OnAdd),
        UiCtlAnswer(VN_HERO_LIST_RECORD, &HeroList::OnRecord),
        UiCtlAnswer(VN_HERO_LIST_UNLOCK, &HeroList::OnUnlock),
    };

private:
    // Gives 0 when the view does not exist, and the callers test for that.
    FrHandle List() const {
        const FrHandle view = FrFrameGetChild(Frame(), VN_HERO_LIST_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }

    void Selected(u32 hero, bool any) {
        const FrHandle f = Frame();
        // The page is told first, with the hero and a separate flag, because 0 is a valid hero id
        // and cannot mean none. The page may close in response, so the frame is tested before the
        // preview is looked up.
        FrFrameNotifyParent(f, 7, any ? hero : 0, any ? 1 : 0);
        const FrHandle preview = FrFrameIsValid(f) ? FrFrameGetChild(f, VN_HERO_LIST_PREVIEW) : 0;
        if (!preview)
            return;
        VnHeroRecord r{};
        r.hero = hero;
        // Only the hero id is known here, and the row supplies the rest. If no row answers, the
        // preview is cleared instead of showing a half-empty record.
        if (any && OnRecord(reinterpret_cast<FrParam>(&r)))
            FrFrameSend(preview, VN_HERO_PREVIEW_SHOW, reinterpret_cast<FrParam>(&r), 0);
        else
            FrFrameSend(preview, VN_HERO_PREVIEW_CLEAR, 0, 0);
    }
};

// ---------------------------------------------------------------- the page

class VnUnlockHero : public UiCtlBase {
public:
    // The balance and the button are set up once by hand, since the counter event reports only
    // later changes. The events are subscribed last, when the children they write to exist.
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, kKind);
        const FrHandle f = Frame();
        if (!Build())
            return;
        Balance();
        Refresh();
        for (const u32 e : {PROGRESS_EVENT_COUNTER, u32(VN_EVENT_FAILED), u32(VN_EVENT_HEROES), u32(VN_EVENT_DONE)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_HERO_LIST:
            if (n->code == 7) {
                // Stored as hero + 1, so that 0 can mean no selection: hero 0 becomes 1.
                m_selected = n->second ? u32(n->first) + 1 : 0;
                Refresh();
            } else if (n->code == 6) {
                // A double click counts only while the button could be pressed. That keeps it
                // under the conditions set in Refresh, and so within the assertions in Unlock.
                if (const FrHandle b = Child(VN_HERO_BUTTON); b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            }
            break;
        case VN_HERO_BUTTON:
            if (n->code == CTL_BTN_CLICKED)
                Unlock();
            break;
        case VN_HERO_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        default:
            break;
        }
    }

    // An empty size is ignored, and the children keep their last places.
    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s && s->clientWidth > 0 && s->clientHeight > 0)
            Layout(s->clientWidth, s->clientHeight);
    }

    // The rows follow the same counter on their own, so only the balance text, the cost text and
    // the button are renewed here.
    void OnCounter(FrParam index) {
        if (u32(index) != kRewardCounter)
            return;
        Balance();
        Refresh();
    }
    // The hero list carries no check of its kind: only the hero unlock
    // vendor sends one.
    void OnHeroes(FrParam record) {
        if (!record)
            return;
        HeroListEvent e;
        std::memcpy(&e, reinterpret_cast<const void*>(record), sizeof e);
        const FrHandle f = Frame();
        // Each hero added can end the page, so the frame is tested on every round. A null array or
        // a count of 0 adds nothing, but the cost and the button are still refreshed.
        for (u32 i = 0; e.heroes && i < e.count && FrFrameIsValid(f); ++i) {
            const HeroData& h = e.heroes[i];
            // The cost and the texts come from the hero table, so an id past its end has nothing
            // to show. The rest of the list is still read.
            if (h.hero >= VN_HERO_TABLE) {
                LogPrintfA(2, "VnUnlockHero: hero %u beyond the hero table skipped", h.hero);
                continue;
            }
            if (h.flags & VN_HERO_UNLOCKED)
                SetUnlocked(h.hero);
            if (const FrHandle list = Child(VN_HERO_LIST))
                FrFrameSend(list, VN_HERO_LIST_ADD, reinterpret_cast<FrParam>(&h), 0);
        }
        if (FrFrameIsValid(f))
            Refresh();
    }
    void OnDone(FrParam record) {
        // Only this page's answer: another page of the window may wait for its own.
        if (!m_pending || !VnServiceAnswerIsFor(record, kKind))
            return;
        // The hero comes from the request and not from the selection, which may have moved on
        // while the answer was awaited.
        const u32 hero = m_pending - 1;
        // The page's set and the row's flag are separate copies, so both have to be updated. The
        // set decides about the button and the cost text, the flag about the row.
        SetUnlocked(hero);
        if (const FrHandle list = Child(VN_HERO_LIST))
            FrFrameSend(list, VN_HERO_LIST_UNLOCK, hero, 0);
        m_pending = 0;
        if (FrFrameIsValid(Frame()))
            Refresh();
    }
    void OnFailed(FrParam record) {
        if (!m_pending || !VnServiceAnswerIsFor(record, kKind))
            return;
        // Cleared before Refresh, so the button is offered again if the hero can still be bought.
        m_pending = 0;
        Refresh();
        u32 r[2] = {};
        // The second word is the error to show. It is copied out first, and the frame is tested
        // again because Refresh can end it.
        std::memcpy(r, reinterpret_cast<const void*>(record), sizeof r);
        if (FrFrameIsValid(Frame()))
            VnServiceShowError(Frame(), VN_HERO_ERROR, kKind, r[1]);
    }
    // The third value is the number of words in the bit set, not the number of unlocked heroes.
    // The result is 1 even when no output pointer is given.
    u32 OnState(FrParam out) {
        if (auto* s = reinterpret_cast<VnUnlockHeroState*>(out))
            *s = VnUnlockHeroState{m_pending, m_selected, u32(m_unlocked.size())};
        return 1;
    }
    u32 OnIsUnlocked(FrParam hero) { return Unlocked(u32(hero)) ? 1 : 0; }

    // The observed events reach the page only because OnAttach also subscribes to them; a new one
    // needs both places.
    static constexpr UiCtlMsgEntry<VnUnlockHero> kMessages[] = {
        UiCtlObserve(PROGRESS_EVENT_COUNTER, &VnUnlockHero::OnCounter),
        UiCtlObserve(VN_EVENT_HEROES, &VnUnlockHero::OnHeroes),
        UiCtlObserve(VN_EVENT_DONE, &VnUnlockHero::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnUnlockHero::OnFailed),
        UiCtlAnswer(VN_HERO_GET_STATE, &VnUnlockHero::OnState, UI_CTL_LPARAM),
        UiCtlAnswer(VN_HERO_IS_UNLOCKED, &VnUnlockHero::OnIsUnlocked),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // Every creation can end the page, so false tells OnAttach to stop at once. Layout looks
    // children up by id, so the order here does not decide where they are placed.
    bool Build() {
        const FrHandle f = Frame();
        if (const FrHandle help = FrFrameCreate(f, 0x100, VN_HERO_HELP, CtlTextMlProc, 0, u"TxtHelp"))
            if (FrFrameIsValid(help))
                FrFrameSend(help, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(kHelp)), 0);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x100, VN_HERO_BALANCE, UiCtlTextProc, 0, u"TxtBalance");
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle cost = FrFrameCreate(f, 0x100, VN_HERO_COST, UiCtlTextProc, 0, u"TxtCost"))
            if (FrFrameIsValid(cost))
                FrFrameMoveSibling(cost, 1, 0);  // in front
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0, VN_HERO_LIST, VnUnlockHeroListProc, 0, u"HeroList");
        if (!FrFrameIsValid(f))
            return false;
        // Hidden until Refresh finds a hero that can be bought.
        Reveal(FrFrameCreate(f, 0x8100, VN_HERO_BUTTON, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kButton)),
                             u"BtnUnlock"),
               false);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x8100, VN_HERO_CANCEL, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kCancel)),
                      u"BtnCancel");
        return FrFrameIsValid(f) != 0;
    }

    // One bit per hero, 32 to a word: hero 37 is bit 5 of word 1. An id past the end of the vector
    // counts as locked, so no size has to be set beforehand.
    bool Unlocked(u32 hero) const {
        const u32 word = hero / 32;
        return word < m_unlocked.size() && (m_unlocked[word] >> (hero % 32) & 1);
    }
    void SetUnlocked(u32 hero) {
        const u32 word = hero / 32;
        if (word >= m_unlocked.size())
            m_unlocked.resize((word / VN_HERO_CHUNK_WORDS + 1) * VN_HERO_CHUNK_WORDS, 0);
        m_unlocked[word] |= 1u << (hero % 32);
    }

    void Balance() {
        SetText(Child(VN_HERO_BALANCE),
                TextEncodeIdArgs(kBalance, {TextArgNum(TEXT_ARG_NUM_FIRST, s_ops->points())}), VN_HERO_GOLD);
    }

    // The cost text and the button.
    void Refresh() {
        const FrHandle f = Frame();
        const FrHandle cost = Child(VN_HERO_COST);
        const bool any = m_selected != 0;
        // With no selection this wraps round to the largest value, so each use of it must stand
        // behind any.
        const u32 hero = m_selected - 1;
        const u32 price = any ? HeroCost(hero) : 0;
        const u32 points = s_ops->points();
        if (any && Unlocked(hero))
            SetText(cost,
                    TextEncodeIdArgs(kUnlockedText, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(HeroName(hero)))}),
                    VN_HERO_GREY);
        else if (any)
            SetText(cost, TextEncodeIdArgs(kCostText, {TextArgNum(TEXT_ARG_NUM_FIRST, price)}),
                    points < price ? VN_HERO_RED : VN_HERO_WHITE);
        // With no selection the old text stays in the control but is hidden.
        Reveal(cost, any);
        if (!FrFrameIsValid(f))
            return;
        // Offered only for a selected, still locked hero that the balance covers, and not while a
        // request is open. A balance equal to the price is enough.
        Reveal(Child(VN_HERO_BUTTON), any && !m_pending && !Unlocked(hero) && points >= price);
    }

    // Refresh hides the button when either condition fails, so a call that breaks them is a
    // programming error.
    void Unlock() {
        if (m_pending)
            AssertFatal("!pending", "VnUnlockHero", __LINE__);
        if (!m_selected)
            AssertFatal("selected", "VnUnlockHero", __LINE__);
        // Set before the request goes out, so that an answer finds it. Refresh then hides the
        // button, which prevents a second request until OnDone or OnFailed clears it.
        m_pending = m_selected;
        // The kind goes above bit 24 and the hero id below it, so hero 5 gives the kind shifted
        // left by 24 plus 5.
        s_ops->request(kKind << kRequestShift | (m_selected - 1));
        Refresh();
    }

    void Layout(float width, float height) {
        const float line = FrFrameGetFontHeight(Frame());
        const FrSize help = Natural(Child(VN_HERO_HELP), width);
        float top = height - help.height;
        Place(Child(VN_HERO_HELP), 0, top, width, help.height);
        top -= line;
        const FrSize balance = Natural(Child(VN_HERO_BALANCE), width);
        top -= balance.height;
        Place(Child(VN_HERO_BALANCE), 0, top, width, balance.height);
        top -= line;
        float right = width, buttons = 0;
        // Placed from the right edge inwards, so the cancel button is rightmost. In a width of 300
        // with both at the minimum of 100, they start at 200 and 100. The taller one sets the
        // height of the strip.
        for (const u32 id : {u32(VN_HERO_CANCEL), u32(VN_HERO_BUTTON)}) {
            const FrSize b = Natural(Child(id));
            const float w = std::max(b.width, kButtonWidth);
            right -= w;
            Place(Child(id), right, 0, w, b.height);
            buttons = std::max(buttons, b.height);
        }
        const FrSize cost = Natural(Child(VN_HERO_COST), width);
        const float costBottom = buttons + line / 2;
        Place(Child(VN_HERO_COST), 0, costBottom, width, cost.height);
        const float listBottom = costBottom + cost.height + line;
        Place(Child(VN_HERO_LIST), 0, listBottom, width, top - listBottom);
    }

    u32 m_pending = 0;   // hero + 1
    u32 m_selected = 0;  // hero + 1
    // The set of unlocked heroes, one bit each. It is filled from the hero list and from finished
    // unlocks, and no code here clears a bit.
    std::vector<u32> m_unlocked;
};

}  // namespace vnunlockhero

u32 VnUnlockHeroProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<vnunlockhero::VnUnlockHero>(msg, wparam, lparam);
}
u32 VnUnlockHeroListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<vnunlockhero::HeroList>(msg, wparam, lparam);
}
// Rows and previews go to plain procedures, while the page and the list are objects run by
// UiCtlInstanceProc. A row therefore manages its instance slot itself.
u32 VnUnlockHeroEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return vnunlockhero::EntryProc(msg, wparam, lparam);
}
u32 VnUnlockHeroPreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return vnunlockhero::PreviewProc(msg, wparam, lparam);
}
// Asks the page by message, so the answer reflects what that page has been told so far. A hero it
// has not heard of counts as locked.
bool VnUnlockHeroIsUnlocked(FrHandle page, u32 hero) {
    return FrFrameSend(page, VN_HERO_IS_UNLOCKED, hero, 0) != 0;
}
// The pointer is kept and the table is not copied, so the table must outlive its use. Null brings
// back the real functions. The change applies to all open pages at their next call.
void VnUnlockHeroSetOps(const VnUnlockHeroOps* ops) { vnunlockhero::s_ops = ops ? ops : &vnunlockhero::kReal; }
