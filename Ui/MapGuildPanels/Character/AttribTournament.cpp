// The character sheet's tournament page and its entry list.
#include "Ui/MapGuildPanels/Character/AttribTournament.h"

#include <algorithm>

#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"

namespace {

// Asks for the reader set at each use and keeps no copy of it.
const AttribSheetReaders& TourReaders() { return *AttribSheetReadersInUse(); }

constexpr u32 kIntroText = 59946, kSummaryText = 59947;
constexpr u32 kEvIntro = 0x10000039, kEvNamed = 0x100000BF, kEvRefresh = 0x100000C4;
// Compared with the first word of a kEvNamed message; other values leave the intro as it is.
constexpr u32 kNamedIntro = 549;

struct TournamentKind {
    u32 header;
    u32 count;
    u32 entries[4];
};
// Indexed by the list's kind. Only the first `count` entries are read, in the order given: kind 0
// lists 3, 4, 5, 1 and kind 1 lists 2 alone, its zeros being padding.
const TournamentKind kKinds[2] = {{68597, 4, {3, 4, 5, 1}}, {68600, 1, {2, 0, 0, 0}}};
constexpr u32 kOtherHeader = 100267;

// The handle is tested again between the two calls because the frame may be gone once the first
// has run. The same pattern follows frame calls throughout this page.
void ShowAndEnable(FrHandle f, bool on) {
    // The frame both shows and takes input only with a text.
    FrFrameShow(f, on ? 1 : 0);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on ? 1 : 0);
}

struct TournamentPage : CtlObject {
    // Gives 0 both for a child that is missing and for a handle no longer valid, so callers need a
    // single test.
    FrHandle Child(u32 id) const {
        const FrHandle h = FrFrameGetChild(Frame(), id);
        return h && FrFrameIsValid(h) ? h : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        FrFrameCreate(f, 768, ATTRIB_TOURNAMENT_INTRO, CtlTextMlProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // The summary starts hidden and disabled; SetSummary brings it up once there is a name to
        // show.
        if (const FrHandle s = FrFrameCreate(f, 768, ATTRIB_TOURNAMENT_SUMMARY, CtlTextMlProc, 0, nullptr))
            if (FrFrameIsValid(s))
                ShowAndEnable(s, false);
        if (!FrFrameIsValid(f))
            return;
        // The 1 is the list kind, so this page shows the second row of kKinds: header 68600 with
        // entry 2.
        FrFrameCreate(f, 0, ATTRIB_TOURNAMENT_LIST, AttribTournamentList, 1, nullptr);
        // The first fill reads the current state directly; the events subscribed to below then
        // bring the later changes.
        if (FrFrameIsValid(f))
            Refresh();
        for (u32 id : {u32(NOTICE_EVENT_SUMMARY_CREATED), u32(NOTICE_EVENT_SUMMARY_NAME), kEvIntro, kEvNamed, kEvRefresh})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    void SetIntro() {
        const FrHandle intro = Child(ATTRIB_TOURNAMENT_INTRO);
        if (!intro)
            return;
        const TextWord* text = TextEncodeId(kIntroText);
        // Without a text nothing is sent and the old content stays in the frame, but the call
        // below hides and disables it.
        if (text)
            FrFrameSend(intro, CTLTEXTML_MSG_SET_TEXT, FrParam(text), 0);
        if (FrFrameIsValid(intro))
            ShowAndEnable(intro, text != nullptr);
    }

    void SetSummary(const char16_t* name) {
        const FrHandle summary = Child(ATTRIB_TOURNAMENT_SUMMARY);
        if (!summary)
            return;
        // A null name and an empty one both hide the summary, leaving its last text unchanged
        // behind it.
        if (!name || !*name) {
            ShowAndEnable(summary, false);
            return;
        }
        FrFrameSend(summary, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeIdArgs(kSummaryText, {TextArgStr(7, name)})), 0);
        if (FrFrameIsValid(summary))
            ShowAndEnable(summary, true);
    }

    void Refresh() {
        SetIntro();
        // A null head skips SetSummary, so the summary stays as it is; an empty head does go
        // through and hides it.
        if (FrFrameIsValid(Frame()))
            if (const char16_t* head = TourReaders().tournamentHead())
                SetSummary(head);
    }

    // Serves both measuring and placing, so the two take the same steps. Heights run upwards and
    // each part lowers r.top by what it consumes. With a top of 300, a summary of 40 and an intro
    // of 60, r.top ends the loop at 200 and the list works in what is left.
    void Layout(FrRect r, FrSize* used, bool apply) {
        const float top = r.top;
        for (u32 id : {u32(ATTRIB_TOURNAMENT_SUMMARY), u32(ATTRIB_TOURNAMENT_INTRO)})
            if (const FrHandle c = Child(id)) {
                if (apply)
                    MarginsPlace(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
                else
                    MarginsLayout(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr, false);
            }
        if (const FrHandle list = Child(ATTRIB_TOURNAMENT_LIST)) {
            MarginsSizeSpec spec{4, 120, 0, 0, 0, 0, 0};
            if (apply)
                MarginsPlace(list, 148, &r, &spec);
            else
                MarginsLayout(list, 148, &r, &spec, false);
        }
        // The drop of r.top is the height consumed; one font height of the page is added below it.
        if (used)
            used->height = top - r.top + FrFrameGetFontHeight(Frame());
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
        // The height is a ceiling high enough not to limit the parts; only the drop from it
        // counts. If r.top ends at 99880, the result is 120 plus the font height, while the width
        // goes back as offered.
        Layout(FrRect{0, 0, m->offeredWidth, 100000.0f}, &used, false);
        *m->wanted = FrSize{m->offeredWidth, used.height};
    }

    // What w points to depends on the message id, so `words` may be read only in the case that
    // carries plain words.
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case NOTICE_EVENT_SUMMARY_CREATED:
        case NOTICE_EVENT_SUMMARY_NAME:
            // A summary without a name hides the text here, unlike a null head in Refresh.
            if (const auto* s = reinterpret_cast<const ChCliSummary*>(w))
                SetSummary(s->name);
            return;
        case kEvIntro: SetIntro(); return;
        case kEvNamed:
            if (words && words[0] == kNamedIntro)
                SetIntro();
            return;
        case kEvRefresh: Refresh(); return;
        default: return;
        }
    }
};

struct TournamentList : CtlObject {
    void OnCreate(FrParam param) {
        // The parameter is a pointer to the creation word. A null pointer gives ~0u, which fails
        // the range test like any kind from 2 up: k stays null, the header takes kOtherHeader and
        // no entries are added.
        const u32 kind = param ? u32(*reinterpret_cast<const FrParam*>(param)) : ~0u;
        const TournamentKind* k = kind < 2 ? &kKinds[kind] : nullptr;
        const FrHandle f = Frame();
        if (const FrHandle header = FrFrameCreate(f, 4864, ATTRIB_TLIST_HEADER, CtlTextProc, 0, nullptr);
            header && FrFrameIsValid(header)) {
            FrFrameSetFont(header, 8);
            if (FrFrameIsValid(header))
                CtlTextSetText(header, TextEncodeId(k ? k->header : kOtherHeader));
        }
        if (!FrFrameIsValid(f))
            return;
        const FrHandle list = FrFrameCreate(f, 4864, ATTRIB_TLIST_ENTRIES, CtlFrameListProc, 0, nullptr);
        // The list is tested before each item, since adding one may run code that ends it. The
        // entry number is also the creation parameter its window gets, so the first item of kind 0
        // is created with 3.
        for (u32 i = 0; k && i < k->count && list && FrFrameIsValid(list); ++i) {
            const CtlFrameListItem item{0, k->entries[i], TourReaders().tournamentEntryProc, FrParam(k->entries[i])};
            CtlFrameListAddItem(list, &item);
        }
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // The header must come first: it takes its height off the top of r, and the entries are
        // placed in the rest below it.
        for (u32 id : {u32(ATTRIB_TLIST_HEADER), u32(ATTRIB_TLIST_ENTRIES)})
            if (const FrHandle c = FrFrameGetChild(Frame(), id); c && FrFrameIsValid(c))
                MarginsPlace(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
    }
};

}  // namespace

u32 AttribTournamentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<TournamentPage>(msg, wparam, lparam);
}
u32 AttribTournamentList(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<TournamentList>(msg, wparam, lparam);
}
// Adds no children, text or state of its own; every message gets the default handling.
u32 AttribTournamentEntryStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}
