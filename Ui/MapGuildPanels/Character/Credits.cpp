/*
 * Shows the credits of a chapter, either as a roll that scrolls by itself and then removes its
 * frame, or, with the browsable style, in a scrolled view with a chapter chooser. A chapter
 * message or a choice in the chooser leads to Show, which empties the frame list and adds one
 * category item for each record the reader returns. A category makes its title and subtitle at
 * once and requests its lines and cells as text; each answer is cut at semicolons into child
 * texts. The records and the clock come through one file-wide table of readers that can be
 * replaced.
 */
#include "Ui/MapGuildPanels/Character/Credits.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"

namespace {

const CreditsReaders kDefaults = {ConstWorldMapNextByKey, TimeGetMs};
// Kept non-null by CreditsSetReaders, so R() can dereference it without a test.
const CreditsReaders* g_readers = &kDefaults;
const CreditsReaders& R() {
    return *g_readers;
}

constexpr u32 kNoMouse = 0xFFFFFFFFu;
constexpr u32 kTextFormat = 64;

// The attach message's wparam points to the creation parameter.
FrParam CreationParam(FrParam wparam) {
    // A null wparam gives 0, the same as a zero parameter; Category::OnCreate stops on either with
    // a fatal assert.
    const auto* word = reinterpret_cast<const FrParam*>(wparam);
    return word ? *word : 0;
}

// Texts with the margins of their part: title, subtitle, line or cell.
template <int L, int B, int Ri, int T>
u32 MarginTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    // Makes the class a text control. The single-line bit is added to the style with an OR, so the
    // bits chosen at creation are kept.
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlTextProc;
        *q->style |= CTL_TEXT_SINGLE_LINE;
        return 0;
    }
    // The order is left, bottom, right, top: kTitleProc therefore leaves 16 below its text and 64
    // above it.
    case FR_MSG_MARGINS:
        if (auto* m = reinterpret_cast<FrRect*>(lparam))
            *m = FrRect{float(L), float(B), float(Ri), float(T)};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
constexpr FrMsgProc kTitleProc = MarginTextProc<0, 16, 0, 64>;
constexpr FrMsgProc kSubtitleProc = MarginTextProc<0, 8, 0, 32>;
constexpr FrMsgProc kPieceProc = MarginTextProc<4, 4, 4, 4>;

// The frame is tested after each step because it may end during any of them, so the returned
// handle can already be invalid. A null text is allowed: Fill creates its pieces that way and sets
// their text afterwards.
FrHandle MakeText(FrHandle parent, u32 id, FrMsgProc proc, u32 style, u32 font, const TextWord* text) {
    const FrHandle t = FrFrameCreate(parent, style, id, proc, FrParam(text), nullptr);
    if (FrFrameIsValid(t))
        FrFrameSetFont(t, font);
    if (FrFrameIsValid(t))
        FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
    return t;
}

// ---------------------------------------------------------------- list

struct List : CtlObject {
    // The clock and both scroll values serve the roll; the browsable form leaves scrolling to its
    // view.
    u32 lastTick = 0;
    float scroll = 0, scrollEnd = 0;

    bool Browsable() const { return FrFrameTestStyle(Frame(), CREDITS_BROWSABLE) != 0; }
    // In the browsable form the child CREDITS_LIST is the view, and the frame list that holds the
    // items is its content. In the roll the child is the frame list itself. Gives 0 while the
    // child does not exist.
    FrHandle Items() const {
        const FrHandle c = FrFrameGetChild(Frame(), CREDITS_LIST);
        return c && Browsable() ? CtlViewGetContent(c) : c;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        if (Browsable()) {
            const CtlViewContent content{0, CtlFrameListProc, 0};
            FrFrameCreate(f, CTL_VIEW_VSCROLL_RIGHT, CREDITS_LIST, UiCtlViewProc, FrParam(&content), nullptr);
            const FrHandle chooser =
                FrFrameIsValid(f) ? FrFrameCreate(f, 256, CREDITS_CHOOSER, UiCtlDropListProc, 0, nullptr) : 0;
            // Chapters count from 1 and are added in order, so chapter 1 sits at index 0. Each
            // entry carries its chapter number as data, which OnChildNotify reads back.
            for (u32 chapter = 1; chapter <= CREDITS_CHAPTERS && FrFrameIsValid(chooser); ++chapter) {
                const CtlDropListItem item{TextEncodeId(ConstChapterName(chapter)), chapter};
                FrFrameSend(chooser, CTL_DROP_MSG_ADD, FrParam(&item), 0);
            }
            return;
        }
        const FrHandle list = FrFrameCreate(f, 256, CREDITS_LIST, CtlFrameListProc, 0, nullptr);
        if (FrFrameIsValid(list))
            FrFrameSetMouseMask(list, 0, kNoMouse);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetMouseMask(f, 0, kNoMouse);
        // Taken before the subscription, so the first tick counts the time from here and not from
        // 0.
        lastTick = R().now();
        FrFrameSubscribe(f, FR_MSG_TICK);
    }

    void Show(u32 chapter) {
        const FrHandle f = Frame();
        // Only the browsable form has a chooser. A chapter out of range leaves its selection
        // alone, but the list below is still cleared and filled with whatever the reader gives.
        if (const FrHandle chooser = FrFrameGetChild(f, CREDITS_CHOOSER))
            if (chapter >= 1 && chapter <= CREDITS_CHAPTERS)
                FrFrameSend(chooser, CTL_DROP_MSG_SELECT, chapter - 1, 0);
        const FrHandle items = FrFrameIsValid(f) ? Items() : 0;
        if (!items)
            return;
        FrFrameSend(items, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        u32 cursor = 0, position = 0;
        // The reader moves `cursor` on and ends the loop with null. The items take positions 0, 1,
        // 2 and so on, and each gets its record's address as creation parameter.
        for (const ConstKeyedRecord* e; FrFrameIsValid(items) && (e = R().next(chapter, &cursor));) {
            const CtlFrameListItem item{0, position++, CreditsCategoryProc, FrParam(e)};
            CtlFrameListAddItem(items, &item);
        }
    }

    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->senderId != CREDITS_CHOOSER || n->code != CTL_DROP_SELECTED)
            return;
        // The index goes in and the chapter stored with that entry comes back: index 2 gives
        // chapter 3.
        CtlDropListData data{i32(n->first), 0};
        FrFrameSend(n->sender, CTL_DROP_MSG_GET_DATA, FrParam(&data), 0);
        if (FrFrameIsValid(Frame()))
            Show(data.data);
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        const FrHandle f = Frame();
        const FrHandle list = FrFrameGetChild(f, CREDITS_LIST);
        if (Browsable()) {
            // The chooser comes first and takes its height off the top; the view fills what
            // remains.
            FrRect r{0, 0, s->clientWidth, s->clientHeight};
            if (const FrHandle chooser = FrFrameGetChild(f, CREDITS_CHOOSER))
                MarginsPlace(chooser, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
            if (list)
                MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
            return;
        }
        if (!list)
            return;
        // The list is measured at the client width and put wholly below the frame, its top on the
        // lower edge. With a list 2000 high and a client height of 600 it spans -2000 to 0, and
        // scrollEnd is 2600, the way its last line needs to leave at the top.
        FrSize size{0, 0};
        FrFrameMeasure(&size, list, {s->clientWidth, 0});
        FrFrameSetRect(list, {0, -size.height}, {s->clientWidth, size.height});
        scrollEnd = size.height + s->clientHeight;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == CREDITS_MSG_CHAPTER)
            Show(u32(w));
    }

    // The roll moves 16 pixels a second and goes once past its end.
    void OnTick(FrParam) {
        if (!Browsable()) {
            const u32 now = R().now();
            // The unsigned difference stays right when the millisecond counter wraps: from
            // 0xFFFFFFF0 to 0x10 is 32 ms. At 16 pixels a second a tick of 50 ms moves the roll by
            // 0.8 pixels.
            scroll += float(now - lastTick) * CREDITS_ROLL_SPEED;
            lastTick = now;
            // Destroying the frame ends the roll, so no member may be used after this call.
            if (scroll > scrollEnd)
                FrFrameDestroy(Frame());
            else
                FrFrameSetScroll(Frame(), {0, scroll});
        }
    }
};

// ---------------------------------------------------------------- category

struct Category : CtlObject {
    // Kept after creation because a change of language requests both texts again.
    u32 linesText = CREDITS_NO_TEXT, columnsText = CREDITS_NO_TEXT;

    // The answers come to OnTextReady, told apart by their tag. An id of CREDITS_NO_TEXT requests
    // nothing, and the frame is tested again before the second request.
    void Request() {
        const FrHandle f = Frame();
        if (linesText != CREDITS_NO_TEXT)
            FrFrameRequestText(f, TextEncodeId(linesText), CREDITS_TAG_LINES);
        if (columnsText != CREDITS_NO_TEXT && FrFrameIsValid(f))
            FrFrameRequestText(f, TextEncodeId(columnsText), CREDITS_TAG_CELLS);
    }

    void OnCreate(FrParam w) {
        const auto* e = reinterpret_cast<const ConstKeyedRecord*>(CreationParam(w));
        if (!e)
            AssertFatal("credits item without its table entry", "Credits", __LINE__);
        // Words 0 and 1 are the title and subtitle, 2 the lines and 3 the cells. The last two are
        // copied here, so the record is not read again after creation.
        linesText = e->words[2];
        columnsText = e->words[3];
        const FrHandle f = Frame();
        if (e->words[0] != CREDITS_NO_TEXT)
            MakeText(f, CREDITS_TITLE, kTitleProc, 768, 9, TextEncodeId(e->words[0]));
        if (e->words[1] != CREDITS_NO_TEXT && FrFrameIsValid(f))
            MakeText(f, CREDITS_SUBTITLE, kSubtitleProc, 768, 8, TextEncodeId(e->words[1]));
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetMouseMask(f, 0, kNoMouse);
        Request();
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, FR_MSG_LANGUAGE);
    }

    // The pieces of a text between ";" to the ids from `first` on; children
    // left from a longer text go.
    void Fill(u32 first, u32 limit, const char16_t* text) {
        const FrHandle f = Frame();
        std::u16string all(text ? text : u"");
        std::vector<std::u16string> pieces;
        // Empty pieces are kept: "A;;B" gives three, the middle one empty, and an empty or null
        // text gives a single empty piece. For cells this matters, as the column follows from a
        // piece's place in the order.
        for (size_t at = 0;;) {
            const size_t end = all.find(u';', at);
            pieces.push_back(all.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
            if (end == std::u16string::npos)
                break;
            at = end + 1;
        }
        // A lone cell without lines is shown as a centred line.
        if (first == CREDITS_CELL_FIRST && linesText == CREDITS_NO_TEXT && pieces.size() == 1)
            first = CREDITS_LINE_FIRST, limit = CREDITS_LINE_LIMIT;
        // Pieces take consecutive ids, and a child that already has the id is reused with a new
        // text. A second answer after a change of language thus overwrites the frames of the
        // first.
        u32 id = first;
        for (const std::u16string& piece : pieces) {
            if (id >= limit) {
                // The language file's text; the ids end here.
                LogPrintfA(2, "Credits: a text of more than %u pieces is cut", limit - first);
                break;
            }
            FrHandle t = FrFrameGetChild(f, id);
            if (!t)
                t = MakeText(f, id, kPieceProc, 0, 0, nullptr);
            if (!FrFrameIsValid(f))
                return;
            if (FrFrameIsValid(t))
                CtlTextSetPlainText(t, piece.c_str());
            ++id;
        }
        // The ids have no gaps, so the walk can stop at the first missing child. If five pieces
        // shrink to three, the children first + 3 and first + 4 go. The limit keeps the walk out
        // of ids beyond this range.
        for (FrHandle c; FrFrameIsValid(f) && id < limit && (c = FrFrameGetChild(f, id)) != 0; ++id)
            FrFrameDestroy(c);
        if (FrFrameIsValid(f)) {
            // New texts and removed children change the height of the category, so its layout is
            // brought up to date after each fill.
            FrFrameUpdateLayout(f);
            if (FrFrameIsValid(f))
                FrFrameQueueLayout(f);
        }
    }

    void OnTextReady(FrParam w) {
        const auto* ready = reinterpret_cast<const FrTextReady*>(w);
        if (!ready)
            return;
        if (ready->tag == CREDITS_TAG_LINES)
            Fill(CREDITS_LINE_FIRST, CREDITS_LINE_LIMIT, ready->text);
        else if (ready->tag == CREDITS_TAG_CELLS)
            Fill(CREDITS_CELL_FIRST, CREDITS_CELL_LIMIT, ready->text);
        else
            AssertFatal("credits text of an unknown tag", "Credits", __LINE__);
    }

    // The full-width parts one under the other, then the two columns side by
    // side from the same top. Returns the size the parts take.
    FrSize Layout(float w, float h, bool apply) {
        const FrHandle f = Frame();
        FrRect r{0, 0, w, h};
        FrSize size{0, 0};
        // Measures a part at the width left in `in`, widens *width to the part with its margins,
        // and lays it out. The height taken is read from how far the top of `in` has dropped, so
        // callers must pass MARGINS_CONSUME_HEIGHT.
        auto place = [&](FrHandle c, u32 flags, FrRect* in, float* width) {
            FrSize s{0, 0};
            FrFrameMeasure(&s, c, {in->right - in->left, 0});
            FrRect m{0, 0, 0, 0};
            FrFrameGetMargins(&m, c);
            *width = std::max(*width, s.width + m.left + m.right);
            const float before = in->top;
            MarginsLayout(c, flags, in, nullptr, apply);
            return before - in->top;
        };
        float full = 0;
        for (u32 id = CREDITS_TITLE; id < CREDITS_LINE_LIMIT; ++id) {
            const FrHandle c = FrFrameGetChild(f, id);
            // A title or subtitle may be absent and is skipped, but the lines are numbered without
            // gaps, so the first missing one ends the loop.
            if (!c) {
                if (id >= CREDITS_LINE_FIRST)
                    break;
                continue;
            }
            size.height += place(c, MARGINS_CONSUME_HEIGHT | MARGINS_TOP | MARGINS_CENTER, &r, &full);
        }
        // Both columns start at the top the full-width parts have left. At a width of 400 the left
        // one covers 0 to 200 and the right one 200 to 400.
        FrRect left{r.left, r.bottom, (r.left + r.right) / 2, r.top}, right{left.right, r.bottom, r.right, r.top};
        float leftW = 0, rightW = 0, leftH = 0, rightH = 0;
        for (u32 id = CREDITS_CELL_FIRST; id < CREDITS_CELL_LIMIT; ++id) {
            const FrHandle c = FrFrameGetChild(f, id);
            if (!c)
                break;
            // Even cells go left and odd ones right, each set against the middle. The columns
            // stack separately: three cells of 20 make the left 40 high and the right 20, and the
            // category grows by 40.
            if ((id - CREDITS_CELL_FIRST) % 2 == 0)
                leftH += place(c, MARGINS_CONSUME_HEIGHT | MARGINS_TOP | MARGINS_RIGHT, &left, &leftW);
            else
                rightH += place(c, MARGINS_CONSUME_HEIGHT | MARGINS_TOP | MARGINS_LEFT, &right, &rightW);
        }
        size.height += std::max(leftH, rightH);
        // The split is in the middle, so both halves need the width of the wider column. With full
        // 150, left 90 and right 60 the result is 180.
        size.width = std::max(full, 2 * std::max(leftW, rightW));
        return size;
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        // The size returned matters to OnMeasure alone; here the parts are placed in the size
        // already given.
        Layout(s->clientWidth, s->clientHeight, true);
    }

    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        *m->wanted = Layout(m->offeredWidth, 1e6f, false);
    }

    // The answers pass through OnTextReady again, and Fill puts them into the existing children.
    void OnLanguageChanged(FrParam) { Request(); }
};

}  // namespace

const CreditsReaders* CreditsDefaultReaders() {
    return &kDefaults;
}
// Stores the pointer and not a copy, so the table must live as long as it is in use. Null brings
// back the defaults. Open lists read through the new table from their next call on.
void CreditsSetReaders(const CreditsReaders* r) {
    g_readers = r ? r : &kDefaults;
}

u32 CreditsListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<List>(msg, wparam, lparam);
}
// Show names this procedure for each item it adds; the creation parameter must be the address of a
// ConstKeyedRecord.
u32 CreditsCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Category>(msg, wparam, lparam);
}
