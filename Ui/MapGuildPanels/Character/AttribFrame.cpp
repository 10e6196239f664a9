// The character sheet window and its experience panel.
#include "Ui/MapGuildPanels/Character/AttribFrame.h"

#include <algorithm>
#include <cstring>

#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiTip.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Mission/MsCli.h"
#include "Client/Char/ChCliNotice.h"
#include "Ui/MapGuildPanels/Character/AttribTitles.h"
#include "Ui/MapGuildPanels/Character/AttribTournament.h"
#include "Ui/MapGuildPanels/Character/AttribFactions.h"
#include "Ui/MapGuildPanels/Character/AttribSheet.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"

namespace {

// A server's text as a coded string, or null when it is empty or broken.
const TextWord* Readable(const char16_t* text) {
    const auto* coded = reinterpret_cast<const TextWord*>(text);
    // The order of the tests matters: the pointer is checked before its first word is read, and an
    // empty text is turned away before the validity check. The result is the same pointer, not a
    // copy, so it lasts no longer than the server text it points into.
    return coded && coded[0] && TextIsValidCoded(coded) ? coded : nullptr;
}

// The entries are matched to the fields of AttribSheetReaders by position alone. Several
// neighbours share a signature, so two swapped entries would still compile; a new field needs its
// entry at the same place here. The lambdas capture nothing, which lets them stand as plain
// function pointers.
const AttribSheetReaders kDefaults = {
    ChCliGetPlayerAgentId,
    ChCliGetOwnName,
    ChCliGetPrimaryProfession,
    ChCliGetSecondaryProfession,
    ChCliGetProgressValue,
    [](u32 xp, u64* start, u64* next) { ChCliGetLevelRange(xp, start, next); },
    [](u32 faction) {
        switch (faction) {
        case 0: return ChCliGetCounter235();
        case 1: return ChCliGetCounter236();
        case 2: return ChCliGetCounter237();
        // Faction 3 lands here, and so would any number above it.
        default: return ChCliGetCounter238();
        }
    },
    [] {
        // The map id is the server's: one outside the compiled table has no world.
        const u32 map = MsCliGetMapId();
        return map < CONST_MISSION_COUNT ? ConstMissionGet(map)->continent : 0u;
    },
    ChCliNextUsedSlot,
    [](u32 title, u32 words[8]) {
        const ChCliSlotEntry* e = ChCliGetSlotEntry(title);
        if (!e)
            return false;
        // The caller's array must hold as many bytes as the entry's words. When there is no entry,
        // the array is left untouched and false is returned.
        std::memcpy(words, e->words, sizeof e->words);
        return true;
    },
    [](u32 rank) {
        const ChCliTitledValue* v = ChCliGetTitledEntry(rank);
        // The leading 1 tells an entry whose values happen to be zero from no entry at all.
        return v ? AttribRankInfo{1, v->a, v->b} : AttribRankInfo{0, 0, 0};
    },
    [](u32 rank) -> const TextWord* {
        if (!ChCliGetTitledEntry(rank))
            return nullptr;
        const ChCliCharRecord* own = ChCliGetPlayerRecord(ChCliSeam().playerNumber());
        // Without an own record the lookup is skipped and 0 is passed, so the name is still asked
        // for.
        return ChCliGetTitledText(rank, own ? ChCliCharDataLookupB(6, own->appearance) : 0, 1);
    },
    [] { return ChCliSeam().playerNumber(); },
    [] { return ChCliGetPlayerValue245(ChCliSeam().playerNumber()); },
    ChCliRequest91,
    ChCliRequest92,
    []() -> const char16_t* {
        // The context is tested before its head is fetched, and a missing one gives null just as a
        // missing head does.
        const ChCliSummary* head = ChCliGetContext() ? ChCliGetContextHead() : nullptr;
        return head ? head->name : nullptr;
    },
    AtnTournamentEntryProc,
    GmAgentDollProc,
    AttribFactionsProc,
    AttribTitlesProc,
    AttribTournamentProc,
    [](u32 title) -> const TextWord* {
        const ChCliSlotEntry* e = ChCliGetSlotEntry(title);
        return e ? Readable(e->text1.text) : nullptr;
    },
    [](u32 title) -> const TextWord* {
        const ChCliSlotEntry* e = ChCliGetSlotEntry(title);
        return e ? Readable(e->text2.text) : nullptr;
    },
    [](u32 rank) -> const TextWord* {
        const ChCliTitledValue* v = ChCliGetTitledEntry(rank);
        return v ? Readable(v->text.text) : nullptr;
    },
};
// Never null, because AttribSheetSetReaders puts the defaults in place of null; R() relies on this
// and does not test.
const AttribSheetReaders* g_readers = &kDefaults;
const AttribSheetReaders& R() { return *g_readers; }

// Lives outside the window, so a sheet opened again returns to the tab chosen before.
// Window::OnChildNotify writes it and Window::OnCreate reads it.
u32 g_lastPage = ATTRIB_PAGE_FACTIONS;

constexpr u32 kTextProfessions = 767, kTextXp = 776, kTipXpLow = 774, kTipXpHigh = 775;
constexpr u32 kTitleFactions = 27539, kTitleTitles = 27540, kTitleTournament = 61659;
constexpr u32 kTextStyle = 0x20100;
constexpr u32 kNameFont = 8, kProfessionsFont = 7;
// Without a form section or a stored placement the sheet sizes itself: this
// wide, as tall as its content within these bounds.
constexpr float kSheetWidth = 400, kSheetMinHeight = 300, kSheetMaxHeight = 560;

// Turns an id at or beyond the table's count into 0, the value for no profession, so the name
// lookups stay within the table.
u32 Profession(u32 p) { return p < CONST_PROFESSION_COUNT ? p : 0; }

// One reading of the counter with everything derived from it, so that a caller's figures belong
// together.
struct XpState {
    u32 xp;
    u64 start, next;
    AttribXpBar bar;
};
XpState ReadXp() {
    XpState s{R().progress(0), 0, 0, {}};
    R().levelRange(s.xp, &s.start, &s.next);
    s.bar = AttribExperienceBar(s.xp, s.start, s.next);
    return s;
}

// Tells how much is left to the next level: with next at 2000 and 1400 gained it is 600, with 2500
// gained it is 0. The last level also gives 0, as its next is a marker and not an amount.
const TextWord* XpTipText() {
    const XpState s = ReadXp();
    // The server's counter may lie outside the level's range: nothing left then.
    const u64 needed = s.next == ATTRIB_LAST_LEVEL || s.next <= s.xp ? 0 : s.next - s.xp;
    // A counter of 19 still selects kTipXpLow; 20 is the first to select kTipXpHigh.
    const u32 id = R().progress(9) <= 19 ? kTipXpLow : kTipXpHigh;
    // The difference has 64 bits but the argument is cut to 32, so it is capped first; otherwise a
    // remainder of exactly 2 to the 32nd would show as 0.
    return TextEncodeIdArgs(id, {TextArgNum(1, u32(std::min<u64>(needed, 0xFFFFFFFFull)))});
}

// Holds no state: each GetText reads the counters anew, so the tip needs nothing from the bar it
// hangs on.
class XpTip : public UiTipTextProvider {
public:
    const TextWord* GetText() override { return XpTipText(); }
    u32 OnMessage(const FrMessage* msg, FrParam, FrParam) override { return msg->id == ATTRIB_EVENT_PROGRESS; }
    void GetSubscriptions(TArray<u32>* ids) override { ids->Push(ATTRIB_EVENT_PROGRESS); }
};
UiTipTextProvider* NewXpTip() { return new XpTip; }

// On attach the incoming data is replaced by the address of a local factory pointer, valid during
// the call. The other messages pass through unchanged.
u32 XpTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        const FrParam factory = FrParam(&NewXpTip);
        return UiTipProc2(msg, FrParam(&factory), lparam);
    }
    return UiTipProc2(msg, wparam, lparam);
}

// The experience panel: a bar with the progress within the level, and two stat controls that are
// created with their number and get no further messages from here.
struct Stats : CtlObject {
    FrHandle Child(u32 id) const {
        const FrHandle h = FrFrameGetChild(Frame(), id);
        return h && FrFrameIsValid(h) ? h : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const FrHandle bar = FrFrameCreate(f, 0, ATTRIB_STATS_BAR, UiCtlProgressProc, 0, nullptr);
        if (bar && FrFrameIsValid(bar)) {
            FrFrameSend(bar, UI_PROGRESS_MSG_KIND, 4, 0);
            FrFrameSetMouseMask(bar, 17, 0);
            // A placeholder for the tip's data; XpTipProc does not look at it.
            const u32 none = 0;
            FrFrameSetTip(bar, 0, XpTipProc, &none, sizeof none);
            FrFrameSetTipPlacement(bar, 8, 1, FrPoint{0, 0});
        }
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0, ATTRIB_STATS_STAT_A, GmCharStatProc, 9, nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0, ATTRIB_STATS_STAT_B, GmCharStatProc, 13, nullptr);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, ATTRIB_EVENT_PROGRESS);
        if (FrFrameIsValid(f))
            Refresh();
    }

    // The bar gets the value and maximum worked out for the current level, while the text shows
    // the total experience. The bar is tested before each further message, as it may have gone
    // after the one before.
    void Refresh() {
        const FrHandle bar = Child(ATTRIB_STATS_BAR);
        if (!bar)
            return;
        const XpState s = ReadXp();
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_MAX, s.bar.maximum, 0);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, CTL_PROGRESS_MSG_SET_POS, s.bar.value, 0);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, CTL_PROGRESS_MSG_SET_TEXT, FrParam(TextEncodeIdArgs(kTextXp, {TextArgNum(1, s.xp)})), 0);
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        // All three children are placed through this one rectangle, so the order of the calls is
        // part of the layout: the bar goes first.
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle bar = Child(ATTRIB_STATS_BAR))
            MarginsPlace(bar, 289, &r, nullptr);
        if (const FrHandle a = Child(ATTRIB_STATS_STAT_A))
            MarginsPlace(a, 133, &r, nullptr);
        if (const FrHandle b = Child(ATTRIB_STATS_STAT_B))
            MarginsPlace(b, 137, &r, nullptr);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        // The width starts from what the record already holds, so the answer can widen it but not
        // narrow it. Heights are added up: children of 20, 16 and 16 give 52, and a missing child
        // adds nothing.
        float height = 0, width = m->wanted->width;
        for (u32 id : {u32(ATTRIB_STATS_BAR), u32(ATTRIB_STATS_STAT_A), u32(ATTRIB_STATS_STAT_B)})
            if (const FrHandle c = Child(id)) {
                FrSize size{};
                FrFrameMeasure(&size, c, FrSize{m->offeredWidth, m->offeredHeight});
                height += size.height;
                width = std::max(width, size.width);
            }
        *m->wanted = FrSize{width, height};
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        // The panel reacts to the event without data. An event that names a single counter, as the
        // faction rows expect, is passed over here.
        if (msg->id == ATTRIB_EVENT_PROGRESS && !w)
            Refresh();
    }
};

// The sheet's frame, which ties the parts together: it creates the panel, the doll, the pages and
// two text lines, and lays them out from the top down. Most content looks after itself; the window
// renews just the professions line and remembers the chosen tab. The child procedures for doll and
// pages come from the readers, so a replaced set must be in place before the window is created.
struct Window : CtlObject {
    FrHandle Child(u32 id) const {
        const FrHandle h = FrFrameGetChild(Frame(), id);
        return h && FrFrameIsValid(h) ? h : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        FrFrameCreate(f, 256, ATTRIB_CHILD_STATS, AttribStatsProc, 0, nullptr);
        // Tested after each child, since the calls in between may end with the window's own frame
        // gone.
        if (!FrFrameIsValid(f))
            return;
        const FrHandle doll = FrFrameCreate(f, 2304, ATTRIB_CHILD_DOLL, R().dollProc, 0, nullptr);
        if (doll && FrFrameIsValid(doll)) {
            FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, R().ownAgent(), 0);
            if (FrFrameIsValid(doll))
                FrFrameSend(doll, GM_AGENT_DOLL_MSG_FOCUS, 0, 1);
            // Passed by address from the stack, so it is good for the length of the send.
            const u32 view[3] = {0, 0, 14};
            if (FrFrameIsValid(doll))
                FrFrameSend(doll, GM_AGENT_DOLL_MSG_VIEW, FrParam(view), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        const FrHandle pages = FrFrameCreate(f, 256, ATTRIB_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        if (pages && FrFrameIsValid(pages)) {
            // The tournament page is wrapped in a view whose content is the real page, while the
            // other two procedures are added directly. The factions page makes its own view. This
            // record must outlive the loop below, which passes its address on.
            const CtlViewContent content{0, R().tournamentProc, 0};
            const CtlPageRecord records[] = {
                {TextEncodeId(kTitleFactions), 0, ATTRIB_PAGE_FACTIONS, R().factionsProc, 0},
                {TextEncodeId(kTitleTitles), 0, ATTRIB_PAGE_TITLES, R().titlesProc, 0},
                {TextEncodeId(kTitleTournament), 0x8000, ATTRIB_PAGE_TOURNAMENT, UiCtlViewProc, FrParam(&content)},
            };
            for (const CtlPageRecord& record : records)
                if (FrFrameIsValid(pages))
                    CtlPageAddPage(pages, &record);
            // Selecting comes after the loop because the remembered id names one of the pages just
            // added.
            if (FrFrameIsValid(pages))
                FrFrameSend(pages, CTL_PAGE_MSG_SELECT, g_lastPage, 0);
        }
        if (!FrFrameIsValid(f))
            return;
        const FrHandle name = FrFrameCreate(f, kTextStyle, ATTRIB_CHILD_NAME, CtlTextProc, 0, nullptr);
        if (name && FrFrameIsValid(name)) {
            FrFrameSetFont(name, kNameFont);
            if (const char16_t* own = R().ownName())
                CtlTextSetPlainText(name, own);
        }
        if (!FrFrameIsValid(f))
            return;
        const FrHandle line = FrFrameCreate(f, kTextStyle, ATTRIB_CHILD_PROFESSIONS, CtlTextProc, 0, nullptr);
        if (line && FrFrameIsValid(line)) {
            FrFrameSetFont(line, kProfessionsFont);
            // Finds the line by its child id, so it can run only once the line has been created.
            RefreshProfessions();
        }
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, ATTRIB_SHEET_EVENT_PROFESSIONS);
    }

    void RefreshProfessions() {
        const FrHandle line = Child(ATTRIB_CHILD_PROFESSIONS);
        if (!line)
            return;
        // No own agent yet means no profession is asked for, and the line is cleared. Clearing
        // also removes an earlier text when the professions are no longer known.
        const u32 agent = R().ownAgent();
        // Without a profession the line stays empty: the text control takes no null text.
        const TextWord* text = agent ? AttribProfessionText(R().primary(agent), R().secondary(agent)) : nullptr;
        if (text)
            CtlTextSetText(line, text);
        else
            CtlTextSetPlainText(line, u"");
    }

    // The notification says that a tab was selected but the page is asked for separately. Since
    // page starts at -1, a missing control or one that gives no answer leaves the remembered tab
    // as it was.
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->senderId != ATTRIB_CHILD_PAGES || n->code != CTL_PAGE_SELECTED)
            return;
        const FrHandle pages = Child(ATTRIB_CHILD_PAGES);
        i32 page = -1;
        if (pages)
            FrFrameSend(pages, CTL_PAGE_MSG_GET_SELECTED, 0, FrParam(&page));
        if (page >= 0)
            g_lastPage = u32(page);
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrRect whole{0, 0, s->clientWidth, s->clientHeight};
        // A working copy that shrinks with each child, while whole keeps the full area for the
        // second pass below the header.
        FrRect r = whole;
        float dollExtent = 0;
        if (const FrHandle doll = Child(ATTRIB_CHILD_DOLL)) {
            MarginsSizeSpec spec{9, 52, 52, 0, 0, 0, 0};
            MarginsPlace(doll, 148, &r, &spec);
            // The doll's height is read back from the spec after placing; without a doll it stays
            // 0 and the text alone sets the header's height.
            dollExtent = spec.resultHeight;
        }
        MarginsInsetRect(MARGINS_LEFT, &r, 10);
        MarginsInsetRect(MARGINS_TOP, &r, 8);
        if (const FrHandle name = Child(ATTRIB_CHILD_NAME))
            MarginsPlace(name, 276, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, 6);
        if (const FrHandle line = Child(ATTRIB_CHILD_PROFESSIONS))
            MarginsPlace(line, 276, &r, nullptr);
        // The top edge falls as space is used, so the old top minus the new one is the height of
        // the text block with its gaps.
        const float textExtent = whole.top - r.top;
        // Starting over from the full area gives the panel and pages back the width that the doll
        // and the left gap had taken.
        r = whole;
        // The taller side of the header counts: a doll of 52 beside text of 48 puts the panel 52 +
        // 2 = 54 below the top.
        MarginsInsetRect(MARGINS_TOP, &r, std::max(dollExtent, textExtent));
        MarginsInsetRect(MARGINS_TOP, &r, 2);
        if (const FrHandle stats = Child(ATTRIB_CHILD_STATS))
            MarginsPlace(stats, 304, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, 4);
        // Placed last, because the pages get what the header and the panel have left over.
        if (const FrHandle pages = Child(ATTRIB_CHILD_PAGES))
            MarginsPlace(pages, 96, &r, nullptr);
    }

    // A missing child counts as 0, though the fixed gaps around it in OnMeasure remain.
    float MeasuredHeight(u32 id, float width, float height) const {
        const FrHandle c = Child(id);
        if (!c)
            return 0;
        FrSize size{};
        FrFrameMeasure(&size, c, FrSize{width, height});
        return size.height;
    }

    // The resize layout's heights: the header (the doll or the two text
    // lines, whichever is taller), the experience panel and the pages.
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        // The width does not depend on the offer. Children are measured against at most
        // kSheetMaxHeight, even when more height is offered.
        const float width = kSheetWidth, room = std::min(m->offeredHeight, kSheetMaxHeight);
        // The gaps 8 and 6 here, and 2 and 4 below, repeat those in OnResized; a change in one
        // place has to be made in the other.
        const float text = 8 + MeasuredHeight(ATTRIB_CHILD_NAME, width, room) + 6 +
                           MeasuredHeight(ATTRIB_CHILD_PROFESSIONS, width, room);
        const float doll = Child(ATTRIB_CHILD_DOLL) ? 52.0f : 0.0f;
        // With a header of 52, a panel of 60 and pages of 300 this is 418, which stands. A sum of
        // 700 would be cut to 560, and one of 200 raised to 300.
        const float height = std::max(doll, text) + 2 + MeasuredHeight(ATTRIB_CHILD_STATS, width, room) + 4 +
                             MeasuredHeight(ATTRIB_CHILD_PAGES, width, room);
        *m->wanted = FrSize{width, std::clamp(height, kSheetMinHeight, kSheetMaxHeight)};
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        // A zero agent is refused before the comparison, since ownAgent() may itself be 0 and
        // would then match.
        if (msg->id == ATTRIB_SHEET_EVENT_PROFESSIONS && words && words[0] && words[0] == R().ownAgent())
            RefreshProfessions();
    }
};

}  // namespace

const AttribSheetReaders* AttribSheetDefaultReaders() { return &kDefaults; }
// Keeps the pointer and copies nothing, so the caller's table must stay alive until it is
// replaced. Controls already open use the new table at their next read, but keep the child
// procedures they were created with.
void AttribSheetSetReaders(const AttribSheetReaders* readers) { g_readers = readers ? readers : &kDefaults; }
const AttribSheetReaders* AttribSheetReadersInUse() { return g_readers; }

u32 AttribLastPage() { return g_lastPage; }
void AttribResetLastPage() { g_lastPage = ATTRIB_PAGE_FACTIONS; }

// Both ids are brought into range before the choice is made, so a secondary beyond the table
// counts as none. A null result is an ordinary answer, which RefreshProfessions turns into an
// empty line.
const TextWord* AttribProfessionText(u32 primary, u32 secondary) {
    const u32 p = Profession(primary), s = Profession(secondary);
    switch (AttribProfessionLineOf(p, s)) {
    case ATTRIB_PROF_BOTH:
        return TextEncodeIdArgs(kTextProfessions, {TextArgCoded(10, TextEncodeId(ConstProfessionName(p))),
                                                   TextArgCoded(11, TextEncodeId(ConstProfessionName(s)))});
    case ATTRIB_PROF_PRIMARY: return TextEncodeId(ConstProfessionName(p));
    default: return nullptr;
    }
}

u32 AttribFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Window>(msg, wparam, lparam);
}
u32 AttribStatsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Stats>(msg, wparam, lparam);
}
