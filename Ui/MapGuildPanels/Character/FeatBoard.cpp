/*
 * Shows the ranked results of one feat on tabbed pages through four frame classes: board, page,
 * row and tooltip. An offer event sets the feat and makes the board request the selected page. A
 * data event makes the board clear the page it names and send that page its entries one by one,
 * and the page's list turns them into rows. A timer and a change of tab repeat the request. A row
 * gives its tooltip only three indices, with which the tooltip looks the entry up again. Client
 * data comes through one replaceable set of reader functions.
 */
#include "Ui/MapGuildPanels/Character/FeatBoard.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/ConstWorld.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

// ---------------------------------------------------------------- readers

const FeatReaders kDefaults = {
    [](u32 feat, u32 page) {
        // Without the mission client's context the request is dropped; the board's timer brings it
        // up again later.
        if (MsCliGetContext())
            MsCliRequestFeat(feat, page);
    },
    [](u32 feat, u32 page, u32 index) -> const MsCliFeatDetail* {
        return MsCliGetContext() ? MsCliGetFeatDetail(feat, page, index) : nullptr;
    },
    // A thread without the agent world knows no agent.
    [](u32 agent) { return PropGetSlot(AG_PROP_SLOT) ? AgentIsActive(agent) : 0u; },
    [](u32 agent) -> const TextWord* { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    [] { return MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT; },
};
// Never null, since FeatSetReaders puts the defaults in place of a null pointer, so R() needs no
// check.
const FeatReaders* g_readers = &kDefaults;
const FeatReaders& R() {
    return *g_readers;
}

// Both text tables are indexed by page value; FeatPageTitle and FeatPageHeader do the bounds check
// for other callers.
constexpr u32 kPageTitles[FEAT_PAGES] = {31715, 31843, 58890};
constexpr u32 kPageHeaders[FEAT_PAGES] = {32232, 32233, 58891};
constexpr u32 kTextNumber = 4, kTextLiteral = 8;
constexpr u32 kRowTextStyle = 0x21300, kTipTextStyle = 0x20300, kMemberStyle = 0x20000;
constexpr u32 kRowColour = 0xFFF0F0F0u;
constexpr u32 kNoMouse = 0xFFFFFFFFu;
constexpr u32 kMedals = 3, kRanks = 4;
// kMedalCut equals kRankWidth + kGap, 40 + 4 = 44, so the score column starts at the same x behind
// a medal as behind a rank number.
constexpr float kRankWidth = 40, kScoreWidth = 90, kGap = 4, kMedalCut = 44;
// kBulletReserve is the bullet's 7 plus a gap of 2.
constexpr float kBullet = 7, kBulletReserve = 9, kNameGap = 2, kRightReserve = 9;
// The extra width of 68 is the tooltip picture's 64 plus the gap of 4 beside it; the minimum
// height of 96 is the picture's height.
constexpr float kTipMinWidth = 224, kTipExtraWidth = 68, kTipMinHeight = 96;

const TextWord* Number(u32 n) {
    return TextEncodeIdArgs(kTextNumber, {TextArgNum(TEXT_ARG_NUM_FIRST, n)});
}

// The attach message's wparam points to the creation parameter.
FrParam CreationParam(FrParam wparam) {
    const auto* word = reinterpret_cast<const FrParam*>(wparam);
    return word ? *word : 0;
}

FrHandle Child(FrHandle f, u32 id) {
    return FrFrameGetChild(f, id);
}

// A missing child counts as 0 by 0, so callers can feed the result straight into a maximum or a
// sum.
FrSize Wanted(FrHandle f, FrSize offer) {
    FrSize s{0, 0};
    if (f)
        FrFrameMeasure(&s, f, offer);
    return s;
}

// Shared pictures of a class from its registration to its unregistration;
// a second creation is a programming error.
struct Sheet {
    // Tracks the registration apart from the handle, so a second Make is caught even when the
    // first one ended with a null list.
    bool live = false;
    HFrameImageList list = nullptr;
    void Make(const char* what, u32 file, u32 format, u32 cellW, u32 cellH, u32 sheetW, u32 sheetH, u32 count) {
        if (live)
            AssertFatal(what, "FeatBoard", __LINE__);
        live = true;
        const UiArtName n = UiArtFile(file);
        list = FrImageListCreateFromFile(format, 7, 0, cellW, cellH, sheetW, sheetH, n.text, count);
    }
    // The pointer is cleared as well as closed because Row::OnCreate tests it before it makes a
    // medal.
    void Release() {
        live = false;
        HandleCloseSafe(list);
        list = nullptr;
    }
};
// g_medals belongs to the row class and g_ranks to the tooltip class; each class procedure makes
// and releases its own.
Sheet g_medals, g_ranks;

// ---------------------------------------------------------------- board

struct Board : CtlObject {
    // FEAT_COUNT stands for no feat yet. While it holds, Refresh sends no request and data events
    // are ignored, so a tab selected before the first offer asks for nothing.
    u32 feat = FEAT_COUNT;

    FrHandle Pages() const { return Child(Frame(), FEAT_BOARD_PAGES); }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        FrFrameCreate(f, 768, FEAT_BOARD_DESC, CtlTextMlProc, 0, nullptr);
        // The frames are tested again after each creation, because the code does not count on them
        // surviving the calls made in between.
        const FrHandle pages = FrFrameIsValid(f) ? FrFrameCreate(f, 768, FEAT_BOARD_PAGES, UiCtlPageProc, 0, nullptr) : 0;
        for (u32 p = 0; p < FEAT_PAGES && FrFrameIsValid(f) && FrFrameIsValid(pages); ++p) {
            // The page value travels as the content's creation parameter to Page::OnCreate, and
            // the same value is the page's id, by which PageFrame finds it and Refresh reads the
            // selection.
            const CtlViewContent content{0, FeatPageProc, p};
            const CtlPageRecord page{TextEncodeId(kPageTitles[p]), CTL_VIEW_VSCROLL_RIGHT, i32(p), UiCtlViewProc,
                                     FrParam(&content)};
            CtlPageAddPage(pages, &page);
        }
        // Subscribing comes last so that no event arrives before the pages exist; Rebuild treats a
        // missing page as fatal.
        for (const u32 id : {FEAT_EVENT_OFFER, FEAT_EVENT_DATA})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    // Restarts the wait on every call: a tab chosen 20 seconds into a wait moves the next timed
    // request to 30 seconds after the choice. The timer is set again even when there was nothing
    // to ask for, so the cycle goes on.
    void Refresh() {
        const FrHandle f = Frame();
        FrFrameKillTimer(f, FEAT_REFRESH_TIMER);
        const FrHandle pages = Pages();
        const i32 page = pages ? CtlPageGetSelected(pages) : -1;
        if (feat < FEAT_COUNT && page >= 0 && u32(page) < FEAT_PAGES)
            R().request(feat, u32(page));
        // The request may broadcast a cached list at once and so run Rebuild inside the call;
        // hence the frame is checked before the timer is set.
        if (FrFrameIsValid(f))
            FrFrameSetTimer(f, FEAT_REFRESH_TIMER, FEAT_REFRESH_SECONDS);
    }

    // Goes down from the tab control to the view with id p and on to the view's content, which is
    // the Page frame. OnCreate adds every page before it subscribes, so a gap here is a broken
    // state and not a case to skip.
    FrHandle PageFrame(u32 p) const {
        const FrHandle pages = Pages();
        const FrHandle view = pages ? CtlPageGetPage(pages, i32(p)) : 0;
        const FrHandle page = view ? CtlViewGetContent(view) : 0;
        if (!page)
            AssertFatal("feat board page missing", "FeatBoard", __LINE__);
        return page;
    }

    // The caller has checked p against FEAT_PAGES. Clearing first keeps rows from doubling when
    // the same page is sent again.
    void Rebuild(u32 p) {
        const FrHandle page = PageFrame(p);
        FrFrameSend(page, FEAT_PAGE_MSG_CLEAR, 0, 0);
        // Indices run up from 0 until the reader returns null, so the list's length is not needed
        // beforehand. A page with no entries just ends up cleared.
        for (u32 i = 0; FrFrameIsValid(page); ++i) {
            const MsCliFeatDetail* e = R().entry(feat, p, i);
            if (!e)
                break;
            // The entry's address is only lent for the message: Row takes its texts from it at
            // creation and keeps nothing but the rank.
            FrFrameSend(page, FEAT_PAGE_MSG_ADD, FrParam(e), 0);
        }
    }

    void Offer(const u32* words) {
        if (words[1] >= FEAT_COUNT) {
            // The id is the server's word: the feat table ends at 12.
            LogPrintfA(2, "FeatBoard: feat %u offered by agent %u is not a feat; dropped", words[1], words[0]);
            return;
        }
        // Set only after the range check, since the id goes on to ConstFeatGet here and to the
        // request in Refresh.
        feat = words[1];
        const FrHandle f = Frame();
        // With agent 0, an inactive agent or one without a name, the window keeps the title it
        // had.
        if (words[0] && R().agentActive(words[0]))
            if (const TextWord* name = R().agentName(words[0]))
                FrFrameSetTitle(f, name);
        if (const FrHandle desc = FrFrameIsValid(f) ? Child(f, FEAT_BOARD_DESC) : 0)
            FrFrameSend(desc, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(ConstFeatGet(feat)->text)), 0);
        // This asks for the selected page only; another page is requested when its tab is
        // selected.
        if (FrFrameIsValid(f))
            Refresh();
    }

    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n && n->senderId == FEAT_BOARD_PAGES && n->code == CTL_PAGE_SELECTED)
            Refresh();
    }

    void OnTimer(FrParam w) {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(w);
        if (t && t->id == FEAT_REFRESH_TIMER)
            Refresh();
    }

    // One walk serves both uses: with measured null it places the children, otherwise it only adds
    // up their sizes. Changing one branch without the other would make the window's wanted size
    // disagree with its layout.
    void Layout(float w, float h, FrSize* measured) {
        const FrHandle f = Frame();
        // r is the space still free. Its fields run left, bottom, right, top with y growing
        // upward, so taking a strip from the top lowers r.top.
        FrRect r{0, 0, w, h};
        if (const FrHandle desc = Child(f, FEAT_BOARD_DESC)) {
            if (measured)
                MarginsMeasure(desc, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, measured, nullptr);
            else
                MarginsPlace(desc, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
        }
        // Leaves a gap of one text line between the description and the pages.
        if (measured)
            MarginsInsetRectSum(MARGINS_TOP, &r, FrFrameGetFontHeight(f), measured);
        else
            MarginsInsetRect(MARGINS_TOP, &r, FrFrameGetFontHeight(f));
        if (const FrHandle pages = Child(f, FEAT_BOARD_PAGES)) {
            if (measured)
                MarginsMeasure(pages, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, measured, nullptr);
            else
                MarginsPlace(pages, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
        }
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        Layout(s->clientWidth, s->clientHeight, nullptr);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        FrSize size{0, 0};
        Layout(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        if (!words)
            return;
        if (msg->id == FEAT_EVENT_OFFER) {
            // An offer is accepted whatever the current feat is, while data must match it. A late
            // answer for the previous feat is thereby dropped after a new offer.
            Offer(words);
        } else if (msg->id == FEAT_EVENT_DATA && feat < FEAT_COUNT && words[0] == feat) {
            // The page need not be the one on display; a hidden page is rebuilt as well. The check
            // is needed because PageFrame would treat an unknown page as fatal.
            if (words[1] < FEAT_PAGES)
                Rebuild(words[1]);
            else
                LogPrintfA(2, "FeatBoard: data of feat %u came for page %u, which the board has not", feat, words[1]);
        }
    }
};

// ---------------------------------------------------------------- page

struct Page : CtlObject {
    u32 page = 0;

    FrHandle List() const { return Child(Frame(), FEAT_PAGE_LIST); }

    void OnCreate(FrParam w) {
        page = u32(CreationParam(w));
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x9300, FEAT_PAGE_HEADER, UiCtlLabelProc, FrParam(TextEncodeId(FeatPageHeader(page))),
                      nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x1300, FEAT_PAGE_LIST, CtlFrameListProc, 0, nullptr);
    }

    void Layout(float w, float h, FrSize* measured) {
        FrRect r{0, 0, w, h};
        // Indexed by child id, so it relies on the header being 0 and the list 1. The header fills
        // the width, and the list below it is centred at its own width.
        const u32 flags[2] = {MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT,
                              MARGINS_TOP | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT};
        for (u32 id = 0; id < 2; ++id) {
            const FrHandle c = Child(Frame(), id);
            if (!c)
                continue;
            if (measured)
                MarginsMeasure(c, flags[id], &r, measured, nullptr);
            else
                MarginsPlace(c, flags[id], &r, nullptr);
        }
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        Layout(s->clientWidth, s->clientHeight, nullptr);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        FrSize size{0, 0};
        Layout(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const FrHandle list = List();
        if (!list)
            return;
        if (msg->id == FEAT_PAGE_MSG_ADD) {
            const auto* e = reinterpret_cast<const MsCliFeatDetail*>(w);
            if (!e)
                return;
            // The entry itself becomes the row's creation parameter, which Row::OnCreate requires
            // to be non-null.
            const CtlFrameListItem item{0, e->index, FeatEntryProc, FrParam(e)};
            CtlFrameListAddItem(list, &item);
            if (FrFrameIsValid(Frame()))
                FrFrameSetMouseMask(Frame(), 0, kNoMouse);
        } else if (msg->id == FEAT_PAGE_MSG_CLEAR) {
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        }
    }
};

// ---------------------------------------------------------------- row

struct Row : CtlObject {
    // Counted from 0 and shown plus 1. It is kept because layout and painting need it after the
    // entry may be gone.
    u32 rank = 0;

    void OnCreate(FrParam w) {
        const auto* e = reinterpret_cast<const MsCliFeatDetail*>(CreationParam(w));
        if (!e)
            AssertFatal("feat row without its entry", "FeatBoard", __LINE__);
        rank = e->index;
        const FrHandle f = Frame();
        const u32 font = FeatRowFont(rank);
        // Makes one text child from either a coded text or a plain string. The name takes the
        // plain way, being a raw string from the entry. The child is tested again before each call
        // on it.
        auto text = [&](u32 id, const TextWord* coded, const char16_t* plain) {
            if (!FrFrameIsValid(f))
                return;
            const FrHandle t = FrFrameCreate(f, kRowTextStyle, id, CtlTextProc, FrParam(coded), nullptr);
            if (!FrFrameIsValid(t))
                return;
            if (plain)
                CtlTextSetPlainText(t, plain);
            u32 colour = kRowColour;
            if (FrFrameIsValid(t))
                FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
            if (FrFrameIsValid(t))
                FrFrameSetFont(t, font);
        };
        // Ranks 0 to 2 get a medal, if the sheet was loaded, and the rest a number: rank 3 reads
        // as 4. A row thus never has both children, which Layout relies on.
        if (rank >= kMedals)
            text(FEAT_ROW_RANK, TextEncodeIdArgs(FEAT_TEXT_RANK, {TextArgNum(TEXT_ARG_NUM_FIRST, rank + 1)}), nullptr);
        else if (g_medals.list) {
            const CtlImageRef medal{g_medals.list, i32(rank)};
            FrFrameCreate(f, 0, FEAT_ROW_MEDAL, CtlImageListProc, FrParam(&medal), nullptr);
        }
        text(FEAT_ROW_SCORE, Number(e->value), nullptr);
        text(FEAT_ROW_NAME, nullptr, e->text ? e->text : u"");
        // Only entries with a nonzero kind get a tooltip.
        if (e->kind && FrFrameIsValid(f)) {
            // The entry's field names are shifted against the block's: its category is the feat
            // and its feat is the page. The block holds indices instead of the entry's address, so
            // the tooltip can find out whether the entry still exists when it opens.
            const FeatTipBlock block{e->category, e->feat, e->index};
            FrFrameSetTip(f, 0, FeatDetailProc, &block, sizeof block);
        }
    }

    float MedalSize() const { return rank == 0 ? 32.0f : 24.0f; }

    void Layout(float w, float h, FrSize* measured) {
        const FrHandle f = Frame();
        FrRect r{0, 0, w, h};
        // The height of font 9 is the least a row takes; each child can only raise it.
        float height = FrFontGetHeight(9);
        if (const FrHandle medal = Child(f, FEAT_ROW_MEDAL)) {
            const float size = MedalSize();
            height = std::max(height, size);
            FrRect at = r;
            // Centres the medal in the rank column: (40 - 32) / 2 = 4 for the first rank, (40 -
            // 24) / 2 = 8 for the next two.
            at.left += (kRankWidth - size) / 2;
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, size, size, 0, 0, 0, 0};
            MarginsLayout(medal, MARGINS_CENTER | MARGINS_LEFT, &at, &spec, !measured);
            // Both medal sizes plus 4 are below 44, so the cut of 44 decides and the score lines
            // up with the rows that show a number.
            MarginsInsetRect(MARGINS_LEFT, &r, std::max(size + 4, kMedalCut));
        }
        const u32 flags = MARGINS_CONSUME_WIDTH | MARGINS_LEFT | MARGINS_CENTER;
        // Lays out a column of fixed width, takes it and the gap off the free space, and lets the
        // child's height at that width raise the row's. A child that does not exist takes no
        // space, so medal rows skip the rank column here.
        auto fixed = [&](u32 id, float width) {
            if (const FrHandle c = Child(f, id)) {
                MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, width, 0, 0, 0, 0, 0};
                MarginsLayout(c, flags, &r, &spec, !measured);
                height = std::max(height, Wanted(c, {width, h}).height);
                MarginsInsetRect(MARGINS_LEFT, &r, kGap);
            }
        };
        fixed(FEAT_ROW_RANK, kRankWidth);
        fixed(FEAT_ROW_SCORE, kScoreWidth);
        if (const FrHandle name = Child(f, FEAT_ROW_NAME)) {
            // The name is measured in whatever width the columns before it left, held at 0 when
            // they used it all up.
            const FrSize s = Wanted(name, {std::max(r.right - r.left, 0.0f), h});
            height = std::max(height, s.height);
            // For measuring, the width is the fixed columns plus the name's own: 40 + 4 + 90 + 4 =
            // 138 and the name.
            if (!measured)
                MarginsPlace(name, MARGINS_FILL_WIDTH | MARGINS_CENTER, &r, nullptr);
            else
                measured->width = (kRankWidth + kGap) + (kScoreWidth + kGap) + s.width;
        }
        if (measured)
            measured->height = height;
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        Layout(s->clientWidth, s->clientHeight, nullptr);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        FrSize size{0, 0};
        Layout(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        // The rank counts from 0, so the band lies behind the first, third and fifth row.
        if (p && (p->dirty & 1) && rank % 2 == 0)
            CtlAddColourQuad(Frame(), p->frame, FEAT_ROW_BAND, 0, nullptr);
    }

    // The tooltip opens towards the screen's wider side.
    void OnPlaced(FrParam w) {
        const FrHandle f = Frame();
        const auto* p = reinterpret_cast<const FrPlaceRecord*>(w);
        // Rows whose entry had kind 0 were given no tooltip and need no placement.
        if (!p || !FrFrameHasTip(f))
            return;
        FrPoint centre{0, 0};
        // The row's centre is converted out of its own coordinates first, as the comparison is
        // with half the screen's width.
        FrFramePointToFrame(&centre, f, {p->width / 2, p->height / 2}, 0);
        float screenW = 0, screenH = 0;
        FrScreenGetSize(&screenW, &screenH);
        if (centre.x > screenW / 2)
            FrFrameSetTipPlacement(f, 2, 4, {0, 0});
        else
            FrFrameSetTipPlacement(f, 4, 2, {0, 0});
    }
};

// ---------------------------------------------------------------- tooltip

// A member's name: a text with margins of its own.
u32 MemberTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Derives from the text control by naming it as base in the class query; whatever is not
    // handled here is passed on to it.
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_MARGINS:
        if (auto* m = reinterpret_cast<FrRect*>(lparam))
            *m = FrRect{2, 4, 2, 4};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Built from the row's FeatTipBlock on top of the standard tip. Its children are a picture at the
// left, map and rank lines beside it, and the member names with bullets between them. If the entry
// is gone by the time it opens, it stays without children.
struct Detail : CtlObject {
    // The number of member names made so far. Layout uses it as the bound for its arrays and child
    // ids, so it must not exceed FEAT_MAX_MEMBERS.
    u32 members = 0;

    static void OnClassQuery(FrClassQuery* q) { q->base = UiCtlTipProc; }

    void OnCreate(FrParam w) {
        const auto* block = reinterpret_cast<const FeatTipBlock*>(CreationParam(w));
        const MsCliFeatDetail* e = block ? R().entry(block->feat, block->page, block->index) : nullptr;
        if (!e)
            return;
        const FrHandle f = Frame();
        const u32 feat = e->category, page = e->feat, index = e->index;
        // Nests coded texts: the page's title and the rank fill the two coded slots of the line,
        // the score its number slot.
        const TextWord* rankLine = TextEncodeIdArgs(
            FEAT_TEXT_RANK_LINE,
            {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(FeatPageTitle(page))),
             TextArgCoded(TEXT_ARG_CODED_FIRST + 1,
                          TextEncodeIdArgs(FEAT_TEXT_RANK, {TextArgNum(TEXT_ARG_NUM_FIRST, index + 1)})),
             TextArgNum(TEXT_ARG_NUM_FIRST, e->value)});
        (void)feat;
        // The first three ranks have a picture each and all later ones share the last: index 7
        // gives min(7, 3) = 3.
        const CtlImageRef picture{g_ranks.list, i32(std::min(index, kRanks - 1))};
        FrFrameCreate(f, 0, FEAT_TIP_PICTURE, CtlImageListProc, FrParam(&picture), nullptr);
        const u32 map = R().mapId();
        if (FrFrameIsValid(f)) {
            // The map is the one the client reports now, not a part of the entry. With no map the
            // child is still made, with a null text.
            const TextWord* mapName = map < CONST_MISSION_COUNT ? TextEncodeId(ConstMissionGet(map)->name) : nullptr;
            const FrHandle t = FrFrameCreate(f, kTipTextStyle, FEAT_TIP_MAP, CtlTextProc, FrParam(mapName), nullptr);
            if (FrFrameIsValid(t))
                FrFrameSetFont(t, 8);
        }
        if (FrFrameIsValid(f)) {
            const FrHandle t = FrFrameCreate(f, kTipTextStyle, FEAT_TIP_RANK, CtlTextProc, FrParam(rankLine), nullptr);
            if (FrFrameIsValid(t))
                FrFrameSetFont(t, 7);
        }
        // The cap protects both the arrays in Layout and the child ids: names use 3 to 10, and a
        // ninth would run into the bullets at 11.
        const u32 count = std::min(e->count, FEAT_MAX_MEMBERS);
        for (u32 k = 0; k < count && FrFrameIsValid(f); ++k) {
            // The entry may go while the texts are made: take each name afresh.
            const MsCliFeatDetail* now = R().entry(block->feat, block->page, block->index);
            // A name that has gone missing becomes an empty text instead of being skipped, which
            // keeps the ids in an unbroken row.
            const char16_t* name = now && k < now->count && now->strings[k] ? now->strings[k] : u"";
            // The bullet in front of name k has the id FEAT_TIP_BULLET_FIRST + k - 1, so three
            // names have the ids 3, 4, 5 and their bullets 11 and 12.
            if (k > 0) {
                const FrHandle bullet = FrFrameCreate(f, 0, FEAT_TIP_BULLET_FIRST + k - 1, UiCtlBulletProc, 0, nullptr);
                if (FrFrameIsValid(bullet))
                    FrFrameSend(bullet, UI_BULLET_MSG_SET, 1, 0);
            }
            if (FrFrameIsValid(f))
                FrFrameCreate(f, kMemberStyle, FEAT_TIP_MEMBER_FIRST + k, MemberTextProc,
                              FrParam(TextEncodeIdArgs(kTextLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, name)})),
                              nullptr);
            // Raised name by name, so the count stays right if the frame goes away halfway
            // through.
            members = k + 1;
        }
    }

    // Returns the height the parts take.
    float Layout(float w, float h, bool apply) {
        const FrHandle f = Frame();
        FrRect r{0, 0, w, h};
        // Counts only the column beside the picture; the picture's own 96 enter through the
        // minimum height in OnMeasure.
        float used = 0;
        if (const FrHandle picture = Child(f, FEAT_TIP_PICTURE)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, 64, 96, 0, 0, 0, 0};
            MarginsLayout(picture, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &r, &spec, apply);
            MarginsInsetRect(MARGINS_LEFT, &r, 4);
        } else if (members) {
            // OnCreate makes the picture before any name, so names without a picture mean a broken
            // state. With no names the tooltip may simply be empty.
            AssertFatal("feat tooltip without its rank picture", "FeatBoard", __LINE__);
        }
        // Listed from top to bottom, map first, which is not the order of the ids.
        for (const u32 id : {u32(FEAT_TIP_MAP), u32(FEAT_TIP_RANK)}) {
            if (const FrHandle c = Child(f, id)) {
                // The space the child took is read off as the drop of r.top.
                const float before = r.top;
                MarginsLayout(c, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT, &r, nullptr, apply);
                used += before - r.top;
            }
            if (id == FEAT_TIP_MAP) {
                MarginsInsetRect(MARGINS_TOP, &r, 2);
                used += 2;
            }
        }
        const float line = FrFrameGetFontHeight(f);
        MarginsInsetRect(MARGINS_TOP, &r, line);
        used += line;
        FrSize sizes[FEAT_MAX_MEMBERS];
        for (u32 k = 0; k < members; ++k)
            sizes[k] = Wanted(Child(f, FEAT_TIP_MEMBER_FIRST + k), {r.right - r.left, 0});
        FeatMemberPlace places[FEAT_MAX_MEMBERS];
        float top = r.bottom;
        FeatPlaceMembers(sizes, members, r.left, r.right, r.bottom, places, &top);
        // Only the difference counts, so the height does not depend on how far up r.bottom lies.
        used += top - r.bottom;
        if (apply) {
            for (u32 k = 0; k < members; ++k) {
                if (const FrHandle name = Child(f, FEAT_TIP_MEMBER_FIRST + k))
                    FrFrameSetRect(name, places[k].name, sizes[k]);
                if (k == 0)
                    continue;
                const FrHandle bullet = Child(f, FEAT_TIP_BULLET_FIRST + k - 1);
                if (!bullet)
                    AssertFatal("feat tooltip without a bullet between two names", "FeatBoard", __LINE__);
                // A bullet whose name wrapped is placed too but hidden. Its visibility is set on
                // every pass, since another width can change where the names wrap.
                FrFrameSetRect(bullet, places[k].bullet, {kBullet, kBullet});
                FrFrameShow(bullet, places[k].bulletShown ? 1 : 0);
            }
        }
        return used;
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        Layout(s->clientWidth, s->clientHeight, true);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        const FrHandle f = Frame();
        // The wider of the two lines, but at least 224, plus the 68 for the picture: a map name
        // 300 wide gives 368. The height is then measured at this final width, because the width
        // decides how the names wrap, with a huge height on offer so that space cannot run out.
        const float width = std::max({kTipMinWidth, Wanted(Child(f, FEAT_TIP_MAP), {m->offeredWidth, 0}).width,
                                      Wanted(Child(f, FEAT_TIP_RANK), {m->offeredWidth, 0}).width}) +
                            kTipExtraWidth;
        *m->wanted = FrSize{width, std::max(kTipMinHeight, Layout(width, 1e6f, false))};
    }
};

}  // namespace

// ---------------------------------------------------------------- rules

const FeatReaders* FeatDefaultReaders() {
    return &kDefaults;
}
void FeatSetReaders(const FeatReaders* r) {
    // Only the pointer is kept, so the caller's struct must outlive its use here.
    g_readers = r ? r : &kDefaults;
}
const FeatReaders* FeatReadersInUse() {
    return g_readers;
}

u32 FeatPageTitle(u32 page) {
    return page < FEAT_PAGES ? kPageTitles[page] : FEAT_TEXT_NONE;
}
u32 FeatPageHeader(u32 page) {
    return page < FEAT_PAGES ? kPageHeaders[page] : FEAT_TEXT_NONE;
}
u32 FeatRowFont(u32 rank) {
    return rank == 0 ? 8 : rank < kMedals ? 7 : 0;
}

// Moves a pen (x, y) along the line. With left 0, right 100, bottom 0 and three names of 40 by 16,
// the first lands at (0, 0) and the second at (51, 0) with its bullet at (42, 4.5). The third
// would reach 142, so it wraps to (0, 16), and top becomes 32. With no names, top is bottom.
void FeatPlaceMembers(const FrSize* sizes, u32 count, float left, float right, float bottom, FeatMemberPlace* out,
                      float* top) {
    float x = left, y = bottom, lineHeight = 0;
    for (u32 k = 0; k < count && k < FEAT_MAX_MEMBERS; ++k) {
        const FrSize s = sizes[k];
        FeatMemberPlace& p = out[k];
        p.bulletShown = false;
        p.bullet = {0, 0};
        if (k > 0) {
            const FrSize prev = sizes[k - 1];
            const FrPoint prevAt = out[k - 1].name;
            // A name that ends exactly on the limit still fits: 42 + 9 + 40 = 91 is not above 100
            // - 9. The first name is not tested, so one wider than the line still gets its place.
            if (x + kBulletReserve + s.width > right - kRightReserve) {
                // The new line starts above the tallest name of the line just finished.
                y += lineHeight;
                x = left;
                lineHeight = 0;
                p.bullet = {x, y};
            } else {
                // Centred on the height of the name before it, not of the one that follows.
                p.bullet = {x, prevAt.y + (prev.height - kBullet) / 2};
                p.bulletShown = true;
                x += kBulletReserve;
            }
        }
        p.name = {x, y};
        x += s.width + kNameGap;
        lineHeight = std::max(lineHeight, s.height);
    }
    *top = count ? y + lineHeight : bottom;
}

// ---------------------------------------------------------------- procedures

u32 FeatBoardProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Board>(msg, wparam, lparam);
}
u32 FeatPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Page>(msg, wparam, lparam);
}

// Registration, unregistration and margins are answered here for the class as a whole; everything
// else goes to the Row instance.
u32 FeatEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        // The sheet of 128 by 32 has room for four cells of 32, of which the three medals are
        // used.
        g_medals.Make("second medal image list", FEAT_MEDAL_SHEET, 17, 32, 32, 128, 32, kMedals);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        g_medals.Release();
        return 0;
    case FR_MSG_MARGINS:
        if (auto* m = reinterpret_cast<FrRect*>(lparam))
            *m = FrRect{20, 4, 20, 4};
        return 0;
    default: break;
    }
    return CtlInstanceProc<Row>(msg, wparam, lparam);
}

u32 FeatDetailProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        // Cells of 64 by 96 in a sheet of 256 by 128 give one line of four pictures, matching the
        // clamp to kRanks - 1 in Detail::OnCreate.
        g_ranks.Make("second rank image list", FEAT_RANK_SHEET, 2, 64, 96, 256, 128, kRanks);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        g_ranks.Release();
        return 0;
    default: break;
    }
    return CtlInstanceProc<Detail>(msg, wparam, lparam);
}
