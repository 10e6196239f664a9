// The character sheet's title page and its entries.
#include "Ui/MapGuildPanels/Character/AttribTitles.h"

#include <algorithm>
#include <set>
#include <vector>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/MapGuildPanels/Character/AttribFactions.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"

namespace {

// Asked on each call, so a change of readers takes effect at the next read.
const AttribSheetReaders& TitleReaders() { return *AttribSheetReadersInUse(); }

constexpr u32 kPointsText = 32924, kNoRankText = 30909;
constexpr u32 kTopRankTip = 27531, kTipBreak = 7, kFirstShownTip = 32619, kUnknownTip = 3;
constexpr u32 kTitleViewStyle = 32896;
// Ends the walk over the titles and marks an entry created without a parameter.
constexpr u32 kNoTitle = 0xFFFFFFFFu;

// Server title ids outside the compiled table are logged once each.
void LogUnknownTitle(u32 title) {
    static std::set<u32> logged;
    // insert reports true only the first time a title goes in, which keeps repeated refreshes from
    // filling the log.
    if (logged.insert(title).second)
        LogPrintfA(2, "AttribTitles: title %u is not in the title table", title);
}

// A next rank without a name leaves its tooltip without it; logged once per title.
void LogUnnamedRank(u32 title, u32 rank) {
    // Keyed by title alone, so a second unnamed rank of the same title is not logged.
    static std::set<u32> logged;
    if (logged.insert(title).second)
        LogPrintfA(2, "AttribTitles: the next rank %u of title %u has no name", rank, title);
}

const TextWord* ValueText(const AttribTrack& t) {
    // Takes this path only with bit 1 set and bit 0 clear. At the top rank the threshold is -1,
    // which would print as 4294967295, so the start of the rank is shown in its place. With 120
    // points and a threshold of 200 the arguments are 120 and 200.
    if ((t.flags & 3) == 2) {
        const u32 of = AttribTitleAtTop(t) ? t.rankStart : u32(t.nextThreshold);
        return TextEncodeIdArgs(kPointsText, {TextArgNum(1, t.points), TextArgNum(2, of)});
    }
    return ChCliFormatTitleValue(t.flags, t.points);
}

// The bar's text: the track's name around the value, or the value alone
// when the server gave the track no usable name.
const TextWord* BarText(u32 title, const AttribTrack& t) {
    const TextWord* value = ValueText(t);
    const TextWord* name = TitleReaders().titleName(title);
    // TextAddArgs may give null as well, so the fallback covers both a missing name and one that
    // cannot take the value.
    const TextWord* text = name ? TextAddArgs(name, {TextArgCoded(10, value)}) : nullptr;
    return text ? text : value;
}

// An optional coded argument: none ends the list there.
TextArg Optional(u32 code, const TextWord* coded) {
    return coded ? TextArgCoded(code, coded) : TextArg{0, 0, nullptr, nullptr};
}

// Carries the title from TitleTipProc to NewTitleTip, which takes no arguments. It matters only
// during the attach call; the provider copies it, so the next tip can overwrite it.
u32 g_tipTitle = kNoTitle;
// Holds just the title number and builds the text anew each time it is asked for. OnMessage
// answers nonzero only for a title event about its own title.
class TitleTipText : public UiTipTextProvider {
public:
    explicit TitleTipText(u32 title) : m_title(title) {}
    const TextWord* GetText() override { return AttribTitleTip(m_title); }
    u32 OnMessage(const FrMessage* msg, FrParam w, FrParam) override {
        const auto* words = reinterpret_cast<const u32*>(w);
        return msg->id == ATTRIB_EVENT_TITLE && words && words[0] == m_title;
    }
    void GetSubscriptions(TArray<u32>* ids) override { ids->Push(ATTRIB_EVENT_TITLE); }

private:
    u32 m_title;
};
UiTipTextProvider* NewTitleTip() { return new TitleTipText(g_tipTitle); }
u32 TitleTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        // The creation word holds the address of the title number that the entry gave to
        // FrFrameSetTip. UiTipProc2 then receives the factory in the same form, as the address of
        // a word holding it.
        g_tipTitle = *reinterpret_cast<const u32*>(*reinterpret_cast<const FrParam*>(wparam));
        const FrParam factory = FrParam(&NewTitleTip);
        return UiTipProc2(msg, FrParam(&factory), lparam);
    }
    return UiTipProc2(msg, wparam, lparam);
}

// Item ids are title numbers, so both views can be read from the frames' ids. An entry that cannot
// be read goes after one that can, and two unreadable ones give 0 either way round.
u32 CompareEntries(FrHandle a, FrHandle b) {
    AttribTitleView va{}, vb{};
    const bool ka = AttribTitleViewOf(FrFrameGetId(a), &va), kb = AttribTitleViewOf(FrFrameGetId(b), &vb);
    if (!ka || !kb)
        return ka ? 1u : 0u;
    return AttribTitleCompare(va, vb) ? 1u : 0u;
}

struct Entry : CtlObject {
    // ATTRIB_POS_FIRST and ATTRIB_POS_LAST bits. It starts as neither, until the page sends
    // ATTRIB_MSG_POSITION.
    u32 position = 0;
    u32 title = kNoTitle;

    // Gives 0 for a child that is absent or no longer valid, so callers need one test.
    FrHandle Child(u32 id) const {
        const FrHandle h = FrFrameGetChild(Frame(), id);
        return h && FrFrameIsValid(h) ? h : 0;
    }

    void OnCreate(FrParam param) {
        // The creation word is the title number itself, not an address as in the attribute rows.
        title = param ? u32(*reinterpret_cast<const FrParam*>(param)) : kNoTitle;
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x6300, ATTRIB_ENTRY_BOX, UiCtlBtnProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle bar = FrFrameCreate(f, 768, ATTRIB_ENTRY_BAR, UiCtlProgressProc, 0, nullptr);
            bar && FrFrameIsValid(bar))
            FrFrameSend(bar, UI_PROGRESS_MSG_KIND, 6, 0);
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, 0x20300, ATTRIB_ENTRY_RANK, CtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetMouseMask(f, FR_MOUSE_LEFT, 0);
        FrFrameSetTipPlacement(f, 10, 3, FrPoint{32, 0});
        // The tip gets the number, not a text, so its wording is worked out from the track when it
        // is shown.
        FrFrameSetTip(f, 0, TitleTipProc, &title, sizeof title);
        // Matches the starting position of 0: the divider exists exactly while the last bit is
        // clear. OnMessage acts only when that bit changes, so both have to begin in agreement.
        SetDivider(true);
        Refresh();
        for (u32 id : {u32(ATTRIB_EVENT_DISPLAYED_TITLE), u32(ATTRIB_EVENT_TITLE)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    // Does nothing when the divider is already as wanted, so no second one is created.
    void SetDivider(bool present) {
        const FrHandle divider = Child(ATTRIB_ENTRY_DIVIDER);
        if (present && !divider) {
            const FrHandle d = FrFrameCreate(Frame(), 768, ATTRIB_ENTRY_DIVIDER, UiCtlDividerProc, 0, nullptr);
            if (d && FrFrameIsValid(d))
                FrFrameSetAlpha(d, 0.5f);
        } else if (!present && divider) {
            FrFrameDestroy(divider);
        }
    }

    void Refresh() {
        AttribTitleView v{};
        // When the track cannot be read, the entry keeps what it showed before.
        if (!AttribTitleViewOf(title, &v))
            return;
        const AttribTrack& t = v.track;
        if (const FrHandle box = Child(ATTRIB_ENTRY_BOX)) {
            const bool shows = AttribTitleShowsBox(t);
            FrFrameShow(box, shows ? 1 : 0);
            if (FrFrameIsValid(box))
                FrFrameEnable(box, shows ? 1 : 0);
            // The displayed title is given as a rank index, so it is compared with the track's
            // rank and not with this entry's title number.
            if (FrFrameIsValid(box))
                FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, TitleReaders().displayedTitle() == t.rank ? 1 : 0, 0);
        }
        if (const FrHandle bar = Child(ATTRIB_ENTRY_BAR)) {
            const AttribBar b = AttribTitleProgress(t);
            // The maximum goes first so that the position is set against the new range, not the
            // old one.
            FrFrameSend(bar, CTL_PROGRESS_MSG_SET_MAX, b.maximum, 0);
            if (FrFrameIsValid(bar))
                FrFrameSend(bar, CTL_PROGRESS_MSG_SET_POS, b.value, 0);
            if (FrFrameIsValid(bar))
                FrFrameSend(bar, CTL_PROGRESS_MSG_SET_TEXT, FrParam(BarText(title, t)), 0);
        }
        if (const FrHandle rank = Child(ATTRIB_ENTRY_RANK)) {
            // A rank the server never gave a titled value has no name: the title's own text stands in.
            const TextWord* name = AttribRankHasValue(v.rank) ? TitleReaders().rankName(t.rank) : nullptr;
            CtlTextSetText(rank, name ? name
                                      : TextEncodeIdArgs(kNoRankText,
                                                         {TextArgCoded(10, TextEncodeId(ConstTitleGet(title)->name))}));
        }
    }

    // A press anywhere on the entry clicks its box.
    void OnMouseDown(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        const FrHandle box = Child(ATTRIB_ENTRY_BOX);
        // A hidden box is not clicked, so an entry whose rank is below the first shown one does
        // not react to the press.
        if (m && m->button == 0 && (m->over & 1) && box && FrFrameIsShown(box))
            FrFrameSend(box, CTL_BTN_MSG_CLICK, 0, 0);
    }

    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->senderId != ATTRIB_ENTRY_BOX || n->code != 6)
            return;
        const FrHandle box = Child(ATTRIB_ENTRY_BOX);
        u32 checked = 0;
        // The box has its new state by now, so that state decides whether the title is shown or
        // hidden. If there is no box, checked stays 0 and the title is hidden.
        if (box)
            FrFrameSend(box, CTL_BTN_MSG_GET_CHECKED, 0, FrParam(&checked));
        if (checked)
            TitleReaders().showTitle(title);
        else
            TitleReaders().hideTitle();
    }

    // Serves both measuring and placing, so the two cannot disagree about the height. Space is
    // taken from the top of `r` downwards, and the height used is the drop in r.top: from 100000
    // to 99940 is 60.
    void Layout(FrRect r, FrSize* used, bool apply) {
        const float top = r.top;
        auto place = [&](FrHandle c, u32 flags) {
            if (!c)
                return;
            if (apply)
                MarginsPlace(c, flags, &r, nullptr);
            else
                MarginsLayout(c, flags, &r, nullptr, false);
        };
        // The gap above belongs to every entry but the first; the gap and divider below belong to
        // every entry but the last. One in the middle has both, a sole entry neither.
        if (!(position & ATTRIB_POS_FIRST))
            MarginsInsetRect(MARGINS_TOP, &r, 6);
        const FrHandle box = Child(ATTRIB_ENTRY_BOX);
        // A hidden box is passed as 0, so it takes no room and the rest moves up or across into
        // it.
        place(box && FrFrameIsShown(box) ? box : 0, 148);
        place(Child(ATTRIB_ENTRY_RANK), 276);
        place(Child(ATTRIB_ENTRY_BAR), 304);
        if (!(position & ATTRIB_POS_LAST)) {
            MarginsInsetRect(MARGINS_TOP, &r, 6);
            place(Child(ATTRIB_ENTRY_DIVIDER), 304);
        }
        if (used)
            used->height = top - r.top;
    }

    void OnResized(FrParam w) {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            Layout(FrRect{0, 0, s->clientWidth, s->clientHeight}, nullptr, true);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        FrSize used{m->offeredWidth, 0};
        // The height is just a large number that the entry will not fill; only the part used is
        // reported. The width is the one offered.
        Layout(FrRect{0, 0, m->offeredWidth, 100000.0f}, &used, false);
        *m->wanted = FrSize{m->offeredWidth, used.height};
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case ATTRIB_MSG_POSITION: {
            const u32 old = position;
            position = u32(w) & (ATTRIB_POS_FIRST | ATTRIB_POS_LAST);
            // The exclusive or picks out a change in the last bit. Going from 0 to ATTRIB_POS_LAST
            // destroys the divider, and going back creates it again.
            if ((old ^ position) & ATTRIB_POS_LAST)
                SetDivider(!(position & ATTRIB_POS_LAST));
            // A new position changes the gaps and with them the height, so the layout has to run
            // again. An unchanged position costs nothing.
            if (old != position && FrFrameIsValid(Frame()))
                FrFrameUpdateLayout(Frame());
            return;
        }
        case ATTRIB_EVENT_DISPLAYED_TITLE:
            // The event starts with the player, and only the own player's choice affects the check
            // boxes. Each entry refreshes, so the one given up loses its mark as the new one gains
            // it.
            if (words && words[0] == TitleReaders().ownPlayer())
                Refresh();
            return;
        case ATTRIB_EVENT_TITLE:
            if (words && words[0] == title) {
                Refresh();
                // Tells the page that the sort key may have changed; Titles::OnChildNotify moves
                // the entry. The frame is tested because the refresh runs other handlers.
                if (FrFrameIsValid(Frame()))
                    FrFrameNotifyParent(Frame(), 6, 0, 0);
            }
            return;
        default: return;
        }
    }
};

struct Titles : CtlObject {
    FrHandle View() const {
        const FrHandle h = FrFrameGetChild(Frame(), ATTRIB_TITLES_VIEW);
        return h && FrFrameIsValid(h) ? h : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view =
            FrFrameCreate(f, kTitleViewStyle, ATTRIB_TITLES_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!view || !FrFrameIsValid(view))
            return;
        FrFramePushProc(view, UiCtlBackgroundProc, 0);
        // The comparator is set before the first title is added, so the order applies to them all.
        if (View())
            CtlFrameListSetComparator(view, CompareEntries);
        u32 cursor = 0;
        // The server's slot table ends the walk; never more than it can hold.
        for (u32 n = 0; n <= CH_CLI_SLOT_LIMIT && View(); ++n) {
            const u32 title = TitleReaders().nextTitle(&cursor);
            if (title == kNoTitle)
                break;
            Add(title);
        }
        // Done once after the walk instead of after each title, since every addition could move
        // the first or last place.
        if (FrFrameIsValid(f))
            Positions();
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, ATTRIB_EVENT_TITLE);
    }

    // True only when an item was really added, which tells the caller that positions need working
    // out. A title already listed, one outside the table or one without a track gives false. The
    // title number is both the item id and the creation word.
    bool Add(u32 title) {
        const FrHandle view = View();
        AttribTitleView v{};
        if (!view || CtlFrameListGetItem(view, title))
            return false;
        if (!AttribTitleViewOf(title, &v))
            return false;
        const CtlFrameListItem item{0, title, AttribTitleEntryProc, FrParam(title)};
        CtlFrameListAddItem(view, &item);
        return true;
    }

    void Positions() {
        const FrHandle view = View();
        if (!view)
            return;
        // The handles are gathered before any message goes out, because an entry answers by
        // changing its divider and layout. Each handle is tested again when its turn comes.
        std::vector<FrHandle> items;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelativeShown(view, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item && items.size() <= CH_CLI_SLOT_LIMIT) {
            items.push_back(item);
            FrHandle next = 0;
            // `id` is passed in as the item to step from and overwritten with the one found. The
            // size test in the loop ends the walk even if the list kept giving items.
            CtlFrameListGetRelativeShown(view, CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            // A single item is both first and last and gets 1 | 2 = 3.
            u32 flags = (i == 0 ? ATTRIB_POS_FIRST : 0) | (i + 1 == items.size() ? ATTRIB_POS_LAST : 0);
            if (FrFrameIsValid(items[i]))
                FrFrameSend(items[i], ATTRIB_MSG_POSITION, flags, 0);
        }
    }

    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->senderId != ATTRIB_TITLES_VIEW || n->code != CTL_FRAMELIST_ITEM_NOTE)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (!note || note->code != 6 || !View())
            return;
        // Only the entry that sent the note is moved. Positions follows, because the move can put
        // a different entry at either end.
        CtlFrameListResortItem(View(), note->id);
        if (FrFrameIsValid(Frame()))
            Positions();
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (const FrHandle view = View(); s && view) {
            FrRect r{0, 0, s->clientWidth, s->clientHeight};
            MarginsPlace(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
        }
    }

    // A known title makes Add return false, since its entry handles the same event itself. So this
    // is the path by which a title earned while the page is open appears.
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        if (msg->id == ATTRIB_EVENT_TITLE && words && Add(words[0]) && FrFrameIsValid(Frame()))
            Positions();
    }
};

}  // namespace

const TextWord* AttribTitleTip(u32 title) {
    AttribTitleView v{};
    if (!AttribTitleViewOf(title, &v))
        return TextEncodeId(kUnknownTip);
    const AttribTrack& t = v.track;
    const AttribSheetReaders& r = TitleReaders();
    // Handled first because nextThreshold is -1 here and there is no next rank to describe.
    if (AttribTitleAtTop(t))
        return TextEncodeIdArgs(kTopRankTip, {TextArgCoded(11, TextEncodeId(ConstTitleGet(title)->name)),
                                              Optional(10, r.rankTitle(t.rank))});
    // A missing name is logged but does not stop the tip.
    const TextWord* next = r.rankTitle(t.nextRank);
    if (!next)
        LogUnnamedRank(title, t.nextRank);
    // The cast keeps the number as it is, since the -1 of the top rank has already returned above.
    const TextWord* threshold = ChCliFormatTitleValue(t.flags, u32(t.nextThreshold));
    const TextWord* tip = r.titleTip(title);
    // The optional argument stands last, because an empty one ends the list and would cut off
    // whatever followed it.
    const TextWord* text = tip ? TextAddArgs(tip, {TextArgCoded(11, threshold), Optional(10, next)}) : nullptr;
    // Adds the name of the first rank that counts as a title while the track is still short of it,
    // for example at rank 4 with firstShown 6. It is left out as long as rankStart is 0.
    if (t.rankStart != 0 && t.rank < t.firstShown) {
        // The break goes in only between two parts; without a first part the line stands alone.
        if (text)
            text = TextAppendId(text, kTipBreak);
        const TextArgs first = {Optional(10, r.rankTitle(t.firstShown))};
        text = text ? TextAppendIdArgs(text, kFirstShownTip, first) : TextEncodeIdArgs(kFirstShownTip, first);
    }
    // A track the server gave no usable tip: its name from the title table.
    return text ? text : TextEncodeId(ConstTitleGet(title)->name);
}

// `out` is written only when the result is true. The range is tested first, so callers that got
// true may pass the title to ConstTitleGet.
bool AttribTitleViewOf(u32 title, AttribTitleView* out) {
    if (title >= CONST_TITLE_COUNT) {
        LogUnknownTitle(title);
        return false;
    }
    u32 words[8] = {};
    if (!TitleReaders().titleWords(title, words))
        return false;
    out->track = AttribTrackFromWords(words);
    // The rank index comes from the track just read, so the words have to be fetched before the
    // rank.
    const AttribRankInfo r = TitleReaders().titleRank(out->track.rank);
    out->rank = AttribRank{r.known, r.flags, r.value};
    return true;
}

u32 AttribTitlesProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Titles>(msg, wparam, lparam);
}
u32 AttribTitleEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Entry>(msg, wparam, lparam);
}
