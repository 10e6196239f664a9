// The book window's shared controls and the contents pages.
#include "Ui/MapGuildPanels/Book/BkSkins.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"

namespace {

// Runs the controls that make up the book window: paper, pictures, buttons, text styles, a skinned
// scroll view and the contents pages. Most are instance objects behind CtlInstanceProc, and a
// class query names the procedure each one builds on. A contents page receives a page range by
// message and fills its list with one entry per page; each entry then reads its page from the open
// book. Clicks travel back as notifications from entry to list to contents page to parent. Button
// and scroll-bar sheets are shared through s_sheets from class registration until unregistration.
// A refresh needs an open book context.
constexpr u32 kDimFlags = 0x70, kPlainFlags = 0x30;
constexpr u32 kNumberText = 4, kLeaderText = 8, kLeaderArg = 7;
constexpr char16_t kLeader[] =
    u" . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .";
// Fifteen images; index 15, the sheet's last cell, is left blank and drawn for
// the states past them (a page that cannot be put in shows no button).
constexpr u32 kSmallImages = 15, kSmallCells = 16;

// Finds a control's instance by walking the procedures chained on its frame, since a contents
// page, for one, carries both BkTocProc and BkPageBackProc. The cast is unchecked, so T must be
// the type that proc hands to CtlInstanceProc. A null or dead frame, or one without proc in its
// chain, gives null.
template <class T>
T* Object(FrHandle frame, FrMsgProc proc) {
    if (!frame || !FrFrameIsValid(frame))
        return nullptr;
    FrFrameRecord* rec = FrHandleToRecord(frame);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == proc)
            return static_cast<T*>(rec->chain.entries[i].instance);
    return nullptr;
}

// Accepts a null or dead handle and then does nothing, so callers can pass a child lookup straight
// in.
void SetShown(FrHandle f, u32 on) {
    if (f && FrFrameIsValid(f))
        FrFrameShow(f, on);
}
// A missing child counts as hidden, which lets the layout code skip absent and hidden children
// with one test.
u32 Shown(FrHandle f) { return f && FrFrameIsValid(f) && FrFrameIsShown(f) ? 1u : 0u; }

// ---------------------------------------------------------------- picture

struct PageImage : CtlObject {
    void OnCreate(FrParam) {
        FrFrameCreate(Frame(), 0, 0, CtlImgProc, 0, nullptr);
    }
    // Turns a request into a texture, then a material, then the picture of child 0. The child is
    // looked up before anything is loaded, so the early returns leave no handle open.
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id != BK_IMAGE_MSG_SET || !w)
            return;
        const auto& q = *reinterpret_cast<const BkImageRequest*>(w);
        const FrHandle image = FrFrameGetChild(Frame(), 0);
        if (!image)
            return;
        HGrTexture t = nullptr;
        if (q.fromFile) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(q.imageId, name);
            // The two flag sets differ only in bit 0x40, which is added when the texture is to be
            // dimmed by the textureAddLevel call below.
            t = FrGr().textureOpenFile(name, q.dimmed ? kDimFlags : kPlainFlags);
        } else {
            t = BkR().modelIcon(q.imageId);
        }
        if (t && q.dimmed)
            FrGr().textureAddLevel(t, 0, 1.0f, 0, 0.3f, 0.8f);
        HGrMaterial m = BkMaterialFromTexture(t);
        // This function owns both the texture and the material handle. The texture is closed once
        // the material is built from it, the material once the picture has been set.
        HandleCloseSafe(t);
        // The second pair is the part of the texture to show: mode 1 takes 240 / 256 = 0.9375
        // across and 330 / 512 = 0.64453125 down, so its picture fills the corner of a 256 x 512
        // texture. Any other mode leaves the old picture in place.
        if (q.mode == 0)
            CtlImgSetImage(image, m, {64, 64}, {1, 1}, {0, 0});
        else if (q.mode == 1)
            CtlImgSetImage(image, m, {240, 330}, {0.9375f, 0.64453125f}, {0, 0});
        HandleCloseSafe(m);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (const FrHandle image = FrFrameGetChild(Frame(), 0); image && s)
            FrFrameSetRect(image, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (const FrHandle image = FrFrameGetChild(Frame(), 0); image && m && m->wanted)
            FrFrameMeasure(m->wanted, image, {m->offeredWidth, m->offeredHeight});
    }
};

// ---------------------------------------------------------------- paper

struct PageBack : CtlObject {
    // A nonzero state selects the art row after BK_ART_LEFT_PICTURE. It matters only for kind 0
    // outside layout 1.
    u32 state = 0;
    // Starts at 2, so no paper is painted until a kind message arrives.
    u32 kind = 2;
    // Picks the art row by layout first, then kind, then state: layout 1 uses its one cipher page
    // for both sides. Painting is skipped while no book is open, because BkContextGet is fatal
    // then.
    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        if (!p || !(p->dirty & 1) || kind == 2 || !BkContextExists())
            return;
        const u32 layout = BkContextGet()->layout;
        const u32 row = layout == 1 ? BK_ART_CIPHER_PAGE : kind != 0 ? BK_ART_RIGHT : BK_ART_LEFT_PICTURE + (state != 0);
        // The loaded kind is range-checked before it serves as a shift count. The row must also
        // belong to that kind: with kinds 0b0101, loaded kind 2 passes and loaded kind 1 draws
        // nothing.
        if (BkArtLoadedKind() >= BK_LAYOUTS || !(BkArtRowInfo(row).kinds >> BkArtLoadedKind() & 1))
            return;
        const HGrMaterial m = BkArtGet(row);
        const FrSize size = BkArtSize(row);
        // Only the 256 x 450 page is cut from the art. If the art were 256 x 512, the fractions
        // would be 1 and 0.87890625.
        if (m)
            FrFrameAddQuad(Frame(), p->frame, m, {256 / size.width, 450 / size.height}, {0, 0}, 0, nullptr);
    }
    // Outside layout 1 the 20 unit side margin changes sides with the kind: left for kind 0, right
    // for the others. Kind 2 has margins too, although it paints no paper.
    void OnMargins(FrParam l) {
        auto* r = reinterpret_cast<FrRect*>(l);
        if (!r)
            return;
        const u32 layout = BkContextExists() ? BkContextGet()->layout : BK_LAYOUT_NONE;
        *r = layout == 1 ? FrRect{8, 12, 16, 24} : kind != 0 ? FrRect{8, 20, 20, 24} : FrRect{20, 12, 8, 24};
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = {256, 450};
    }
    // Repaints only on a real change, so sending the same value again costs nothing.
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        u32* field = msg->id == BK_BACK_MSG_STATE ? &state : msg->id == BK_BACK_MSG_KIND ? &kind : nullptr;
        if (field && *field != u32(w)) {
            *field = u32(w);
            FrFrameInvalidateContent(Frame());
        }
    }
};

// ---------------------------------------------------------------- buttons

struct Sheets {
    bool live = false;
    HFrameImageList small = nullptr;
    HFrameImageList turn[2] = {};
    HFrameImageList scroll = nullptr;
};
Sheets s_sheets;

// Draws one of three images from the row given by kind. State 3 picks the image from the button's
// own condition, while 0 to 2 pin it. The initial kind 5 is blank.
struct SmallButton : CtlObject {
    u32 state = 3;
    u32 kind = 5;
    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        if (!p || !(p->dirty & 1) || !s_sheets.small)
            return;
        const FrHandle f = Frame();
        u32 s = state;
        // Disabled shares image 2 with pressed and wins over hover. A pinned state skips this
        // step, so a disabled button can still show its normal image.
        if (s == 3)
            s = !FrFrameIsEnabled(f) || CtlBtnIsPressed(f) ? 2 : FrFrameIsHovered(f) ? 1 : 0;
        // The picture overhangs the button: a 22 x 22 frame gives a 33 x 33 rectangle, so the
        // drawn area is larger than the frame that is measured.
        const FrRect r{p->frame.left - 5, p->frame.bottom - 6, p->frame.right + 6, p->frame.top + 5};
        FrFrameAddImage(f, r, s_sheets.small, BkButtonSmallImage(kind, s), 0, nullptr);
    }
    void OnEnable(FrParam) { FrFrameInvalidateContent(Frame()); }
    void OnHover(FrParam) { FrFrameInvalidateContent(Frame()); }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = {22, 22};
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        u32* field = msg->id == BK_SMALL_MSG_STATE ? &state : msg->id == BK_SMALL_MSG_KIND ? &kind : nullptr;
        if (field && *field != u32(w)) {
            *field = u32(w);
            FrFrameInvalidateContent(Frame());
        }
    }
    static void OnClassQuery(FrClassQuery* q) { q->base = CtlBtnProc; }
};

// Style bit 0x200000 on the frame chooses between the two turn sheets, and each sheet holds the
// normal, hover and pressed images in that order.
struct TurnButton : CtlObject {
    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        const FrHandle f = Frame();
        const HFrameImageList sheet = s_sheets.turn[FrFrameTestStyle(f, 0x200000) ? 0 : 1];
        if (!p || !(p->dirty & 1) || !sheet)
            return;
        const u32 s = CtlBtnIsPressed(f) ? 2 : FrFrameIsHovered(f) ? 1 : 0;
        FrFrameAddImage(f, p->frame, sheet, s, 0, nullptr);
    }
    void OnEnable(FrParam) { FrFrameInvalidateContent(Frame()); }
    void OnHover(FrParam) { FrFrameInvalidateContent(Frame()); }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = {64, 36};
    }
    static void OnClassQuery(FrClassQuery* q) { q->base = CtlBtnProc; }
};

// Sheets are loaded with the first control of their class and freed with
// the class.
u32 SheetClassMessage(const FrMessage* msg, HFrameImageList* lists, u32 count, const u32* files, u32 cw, u32 ch,
                      u32 sw, u32 sh, u32 images, bool* live) {
    if (msg->id == FR_MSG_CLASS_REGISTER) {
        UiArtClaim(live, "BkSkins", __LINE__);
        for (u32 i = 0; i < count; ++i)
            lists[i] = UiArtImageList(files[i], cw, ch, sw, sh, images);
    } else {
        UiArtRelease(live, "BkSkins", __LINE__);
        for (u32 i = 0; i < count; ++i) {
            HandleCloseSafe(lists[i]);
            lists[i] = nullptr;
        }
    }
    return 0;
}
bool s_smallLive = false, s_turnLive = false, s_scrollLive = false;

// ---------------------------------------------------------------- text

u32 Styled(const FrMessage* msg, FrParam wparam, FrParam lparam, FrMsgProc base, u32 font, bool noMouse) {
    switch (msg->id) {
        case FR_MSG_CLASS_QUERY:
            reinterpret_cast<FrClassQuery*>(wparam)->base = base;
            return 0;
        case FR_MSG_CLASS_REGISTER:
        case FR_MSG_CLASS_UNREGISTER:
            return 0;
        case FR_MSG_ATTACH: {
            // The base handles the attach first and the font is set on the finished control. The
            // frame is tested again because it may not have survived that call.
            const u32 r = CtlPassOn(msg, wparam, lparam);
            if (FrFrameIsValid(msg->frame)) {
                FrFrameSetFont(msg->frame, font);
                if (noMouse)
                    FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
            }
            return r;
        }
        default:
            break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- contents

FrHandle List(FrHandle page) {
    const FrHandle view = FrFrameGetChild(page, BK_TOC_LIST);
    return view ? CtlViewGetContent(view) : 0;
}

// A contents page on top of BkPageBackProc, which supplies paper and margins. It shows either the
// list of entries or, when its range is empty, the cover picture and title.
struct Toc : CtlObject {
    u32 empty = 0;
    // The side of the book, in the same values as the paper's kind. At the initial 2 neither paper
    // nor edge is drawn.
    u32 second = 2;
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        if (const FrHandle t = FrFrameCreate(f, 0x9000, BK_TOC_TITLE, BkTextStyle13Proc, FrParam(TextEncodeId(BK_NO_TEXT)), nullptr))
            SetShown(t, 0);
        // Cover and title start hidden. Refresh shows them only on an empty page and only if the
        // book has them.
        if (const FrHandle c = FrFrameCreate(f, 0, BK_TOC_COVER, BkPageImageProc, 0, nullptr))
            SetShown(c, 0);
        FrFrameCreate(f, 0, BK_TOC_NAME, BkTextStyle14Proc, FrParam(TextEncodeId(BK_CONTENTS_TEXT)), nullptr);
        FrFrameCreate(f, 1280, BK_TOC_DIVIDER, UiCtlDividerProc, 0, nullptr);
        const CtlViewContent content{0, CtlFrameListProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8100, BK_TOC_LIST, BkViewProc, FrParam(&content), nullptr)) {
            // View, list and page all give up their mouse mask; the clickable parts are the links
            // and buttons inside the entries.
            FrFrameSetMouseMask(view, 0, 0xFFFFFFFFu);
            if (const FrHandle list = CtlViewGetContent(view))
                FrFrameSetMouseMask(list, 0, 0xFFFFFFFFu);
        }
        if (FrFrameIsValid(f))
            FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
    }
    void OnPaint(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintLayerRecord*>(w);
        if (p && second == 1)
            BkArtDrawEdge(Frame(), p->client, 1);
    }
    // Unwraps the list's notification and raises the entry's own code to the parent: 7 for a link,
    // 6 for a button. Other codes from the list stop here.
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->senderId != BK_TOC_LIST)
            return;
        // The list passes an entry's notification on with the entry's record.
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (n->code == 6 && note && (note->code == 6 || note->code == 7))
            FrFrameNotifyParent(Frame(), note->code, note->id, 0);
    }
    // Stacks the children by letting each placement use up part of r, so the order of the calls is
    // the order on the page. Hidden children take no room, which is why Refresh queues a layout
    // when the list or cover changes visibility.
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const float line = FrFrameGetFontHeight(f);
        MarginsPlace(FrFrameGetChild(f, BK_TOC_NAME), 304, &r, nullptr);
        MarginsPlace(FrFrameGetChild(f, BK_TOC_DIVIDER), 304, &r, nullptr);
        MarginsInsetRect(16, &r, line / 2);
        if (const FrHandle list = FrFrameGetChild(f, BK_TOC_LIST); Shown(list)) {
            MarginsInsetRect(1, &r, 32);
            MarginsPlace(list, 48, &r, nullptr);
        }
        if (const FrHandle cover = FrFrameGetChild(f, BK_TOC_COVER); Shown(cover)) {
            MarginsPlace(cover, 274, &r, nullptr);
            MarginsInsetRect(16, &r, line / 2);
        }
        if (const FrHandle title = FrFrameGetChild(f, BK_TOC_TITLE); Shown(title))
            MarginsPlace(title, 48, &r, nullptr);
    }
    // PageBack sits in the same chain and takes messages 64 and 65, so this page's own message
    // must keep a different number.
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_TOC_MSG_REFRESH && w)
            Refresh(reinterpret_cast<const u32*>(w));
    }
    // Takes {first, end, second} with end exclusive: {1, 9, 0} lists pages 1 to 8 on the left
    // page, and {9, 9, 1} is an empty right page. A book must be open, as BkContextGet is fatal
    // otherwise.
    void Refresh(const u32* p) {
        const FrHandle f = Frame();
        const BkContext& c = *BkContextGet();
        const u32 first = p[0], end = p[1];
        empty = first == end ? 1 : 0;
        second = p[2];
        // Sent to its own frame so that the PageBack underneath picks the matching paper.
        FrFrameSend(f, BK_BACK_MSG_KIND, second, 0);
        bool relayout = false;
        if (const FrHandle cover = FrFrameGetChild(f, BK_TOC_COVER)) {
            const u32 on = empty && c.coverImageFileId ? 1 : 0;
            if (on) {
                // Requests a texture file at 240 x 330, not dimmed.
                const BkImageRequest q{1, c.coverImageFileId, 1, 0};
                FrFrameSend(cover, BK_IMAGE_MSG_SET, FrParam(&q), 0);
            }
            relayout |= Shown(cover) != on;
            SetShown(cover, on);
        }
        ASSERT_MSG(first <= end, "BkToc: the page range runs backwards");
        if (const FrHandle list = List(f)) {
            FrFrameSend(list, 64, 0, 0);
            // The list is tested on every round because adding and filling an entry runs other
            // handlers.
            for (u32 page = first; page < end && FrFrameIsValid(list); ++page) {
                const CtlFrameListItem item{0, page, BkTocEntryProc, 0};
                if (const FrHandle entry = CtlFrameListAddItem(list, &item))
                    FrFrameSend(entry, BK_ENTRY_MSG_PAGE, page, 0);
            }
        }
        if (const FrHandle view = FrFrameGetChild(f, BK_TOC_LIST)) {
            relayout |= Shown(view) != !empty;
            SetShown(view, !empty);
        }
        if (const FrHandle title = FrFrameGetChild(f, BK_TOC_TITLE)) {
            const u32 on = empty && c.titleTextId != BK_NO_TEXT ? 1 : 0;
            if (on)
                CtlTextSetText(title, TextEncodeId(c.titleTextId));
            SetShown(title, on);
        }
        // Without an item name the previous text stays, which at first is the contents heading set
        // in OnCreate.
        if (const FrHandle name = FrFrameGetChild(f, BK_TOC_NAME))
            if (const TextWord* t = BkItemName())
                CtlTextSetText(name, t);
        if (relayout && FrFrameIsValid(f))
            FrFrameQueueLayout(f);
    }
    static void OnClassQuery(FrClassQuery* q) { q->base = BkPageBackProc; }
};

// One line of the contents: button, link, dotted leader and page number. Refresh decides what is
// shown, Arrange where it goes.
struct Entry : CtlObject {
    u32 page = 0;
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        if (const FrHandle link = FrFrameCreate(f, 768, BK_ENTRY_LINK, CtlTextBtnProc, 0, nullptr)) {
            const u32 normal = BK_LINK_COLOUR, hover = BK_LINK_HOVER;
            // The colours are passed by address, not by value.
            FrFrameSend(link, CTL_TEXTBTN_MSG_SET_NORMAL, FrParam(&normal), 0);
            FrFrameSend(link, CTL_TEXTBTN_MSG_SET_HOVER, FrParam(&hover), 0);
        }
        const TextWord* leader = TextEncodeIdArgs(kLeaderText, {TextArgStr(kLeaderArg, kLeader)});
        FrFrameCreate(f, 0x20000, BK_ENTRY_LEADER, BkTextStyle12Proc, FrParam(leader), nullptr);
        FrFrameCreate(f, 0, BK_ENTRY_NUMBER, BkTextStyle12Proc, FrParam(TextEncodeId(kNumberText)), nullptr);
        FrFrameCreate(f, 0x8300, BK_ENTRY_BUTTON, BkButtonSmallProc, 0, nullptr);
        if (FrFrameIsValid(f))
            FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
    }
    void OnMargins(FrParam l) {
        if (auto* r = reinterpret_cast<FrRect*>(l))
            *r = {0, 4, 0, 4};
    }
    // Link and button both report a click as code 6, so the sender tells them apart. The entry
    // raises 7 for the link and 6 for the button, each with its page number.
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != 6)
            return;
        if (n->senderId == BK_ENTRY_LINK)
            FrFrameNotifyParent(Frame(), 7, page, 0);
        else if (n->senderId == BK_ENTRY_BUTTON)
            FrFrameNotifyParent(Frame(), 6, page, 0);
    }
    // One walk serves both measuring and placing, so the measured height matches the later
    // placement. With apply set, size is unused and may be null. The button and number take their
    // room first, the link next, and the leader gets what is left.
    void Arrange(FrRect* r, FrSize* size, bool apply) {
        const FrHandle f = Frame();
        const float line = FrFrameGetFontHeight(f);
        auto place = [&](FrHandle c, u32 flags, MarginsSizeSpec* spec) {
            if (apply)
                MarginsPlace(c, flags, r, spec);
            else
                MarginsMeasure(c, flags, r, size, spec);
        };
        place(FrFrameGetChild(f, BK_ENTRY_BUTTON), 134, nullptr);
        MarginsInsetRect(4, r, 2);
        const FrHandle number = FrFrameGetChild(f, BK_ENTRY_NUMBER);
        if (Shown(number)) {
            // The number's width depends on its digits, so it is measured before placing and given
            // 4 units more: a width of 14 reserves 18.
            FrSize s{};
            FrFrameMeasure(&s, number, {r->right - r->left, r->top - r->bottom});
            MarginsSizeSpec spec{9, s.width + 4, 0, 0, 0, 0, 0};
            place(number, 138, &spec);
            MarginsInsetRect(8, r, line / 2);
        }
        MarginsSizeSpec two{8, 0, 2 * line, 0, 0, 0, 0};
        place(FrFrameGetChild(f, BK_ENTRY_LINK), 134, &two);
        const FrHandle leader = FrFrameGetChild(f, BK_ENTRY_LEADER);
        MarginsInsetRect(4, r, line / 2);
        // The leader needs a visible number and more than two line heights of space. With a line
        // height of 16, a gap of 33 shows it and a gap of 32 hides it.
        const bool room = Shown(number) && r->right - r->left > 2 * line;
        SetShown(leader, room ? 1 : 0);
        if (room)
            place(leader, 34, nullptr);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Arrange(&r, nullptr, true);
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        Arrange(&r, &size, false);
        // Only the height is raised; the width already in the record is kept.
        m->wanted->height = std::max(m->wanted->height, size.height);
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_ENTRY_MSG_PAGE)
            Refresh(u32(w));
    }
    // Loads page n into the entry. The open book is needed here as well, because the layout is
    // read from its context.
    void Refresh(u32 n) {
        page = n;
        const FrHandle f = Frame();
        BkPageInfo i{};
        BkPageInfoGet(n, &i);
        const u32 layout = BkContextGet()->layout;
        if (const FrHandle b = FrFrameGetChild(f, BK_ENTRY_BUTTON)) {
            // A page in the book pins row 3 to state 0, image 9; following the mouse would give
            // image 11, as the button is disabled. A loose page gets live images 6 to 8 in layout
            // 1 and 12 to 14 elsewhere. A page that is neither keeps row 5, which is blank.
            u32 kind = 5, state = 3;
            const bool active = !i.present && i.looseItem;
            if (i.present) {
                kind = 3;
                state = 0;
            } else if (active) {
                kind = layout == 1 ? 2 : 4;
            }
            FrFrameSend(b, BK_SMALL_MSG_KIND, kind, 0);
            FrFrameSend(b, BK_SMALL_MSG_STATE, state, 0);
            // Only a page that is missing from the book but held loose has a button that can be
            // clicked; in the other cases it is disabled and its mouse mask cleared.
            FrFrameEnable(b, active ? 1 : 0);
            if (active)
                FrFrameSetMouseMask(b, 17, 0xFFFFFFFFu);
            else
                FrFrameSetMouseMask(b, 0, 0xFFFFFFFFu);
        }
        const FrHandle number = FrFrameGetChild(f, BK_ENTRY_NUMBER);
        if (number) {
            CtlTextSetText(number, TextEncodeIdArgs(kNumberText, {TextArgNum(TEXT_ARG_NUM_FIRST, n)}));
            SetShown(number, layout != 1);
            // Layout 1 shows no numbers, so the leader goes too. In the other layouts Arrange
            // decides on the leader.
            if (layout == 1)
                SetShown(FrFrameGetChild(f, BK_ENTRY_LEADER), 0);
        }
        if (const FrHandle link = FrFrameGetChild(f, BK_ENTRY_LINK)) {
            const TextWord* t = BkPageTextChoose(&i);
            if (t)
                FrFrameSend(link, CTL_TEXTBTN_MSG_SET_TEXT, FrParam(t), 0);
            // A page without any text to show has no link, so it can't be clicked open from here.
            SetShown(link, t ? 1 : 0);
        }
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
    }
};

}  // namespace

// Three images per row: kind 4, state 2 gives 14. Every state of kind 5 is held to 15, so state 2
// gives 15 and not 17.
u32 BkButtonSmallImage(u32 kind, u32 state) { return std::min(kind * 3 + state, kSmallImages); }

u32 BkPageImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<PageImage>(msg, wparam, lparam);
}
u32 BkPageBackProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<PageBack>(msg, wparam, lparam);
}
u32 BkButtonSmallProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The class messages are answered here so that the sheet is loaded once for all buttons;
    // everything else goes to the button's instance.
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER) {
        const u32 file = BK_SMALL_SHEET;
        // The 256 x 64 sheet holds 8 x 2 cells of 32 x 32. All 16 are claimed, because the blank
        // index 15 must exist in the list too.
        return SheetClassMessage(msg, &s_sheets.small, 1, &file, 32, 32, 256, 64, kSmallCells, &s_smallLive);
    }
    return CtlInstanceProc<SmallButton>(msg, wparam, lparam);
}
u32 BkButtonTurnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER) {
        const u32 files[2] = {BK_TURN_SHEET_A, BK_TURN_SHEET_B};
        // Three cells of 64 x 36 stacked take up 108 of the sheet's 128 rows.
        return SheetClassMessage(msg, s_sheets.turn, 2, files, 64, 36, 64, 128, 3, &s_turnLive);
    }
    return CtlInstanceProc<TurnButton>(msg, wparam, lparam);
}
u32 BkTextStyle12Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Styled(msg, wparam, lparam, CtlTextProc, 12, false);
}
u32 BkTextStyle13Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Styled(msg, wparam, lparam, CtlTextProc, 13, false);
}
u32 BkTextStyle14Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Styled(msg, wparam, lparam, CtlTextProc, 14, false);
}
u32 BkMarkupStyle12Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Styled(msg, wparam, lparam, CtlTextMlProc, 12, true);
}

// A plain scroll view except that it names BkScrollSkinProc when asked for its bar's skin.
u32 BkViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        case FR_MSG_CLASS_QUERY:
            reinterpret_cast<FrClassQuery*>(wparam)->base = CtlViewProc;
            return 0;
        case FR_MSG_CLASS_REGISTER:
        case FR_MSG_CLASS_UNREGISTER:
            return 0;
        case CTL_VIEW_MSG_BAR_SKIN:
            *reinterpret_cast<FrMsgProc*>(lparam) = BkScrollSkinProc;
            return 0;
        default:
            break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Replaces the painting and metrics of the standard scroll bar and leaves its behaviour to
// CtlScrollProc. A part outside 1 to 4, or a missing sheet, falls back to the base painting.
u32 BkScrollSkinProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        case FR_MSG_CLASS_QUERY:
            reinterpret_cast<FrClassQuery*>(wparam)->base = CtlScrollProc;
            return 0;
        case FR_MSG_CLASS_REGISTER:
        case FR_MSG_CLASS_UNREGISTER: {
            const u32 file = BK_SCROLL_SHEET;
            return SheetClassMessage(msg, &s_sheets.scroll, 1, &file, 16, 16, 64, 16, 4, &s_scrollLive);
        }
        case FR_MSG_PAINT: {
            const auto* r = reinterpret_cast<const FrPartPaintRecord*>(wparam);
            if (!r || r->part < 1 || r->part > 4 || !s_sheets.scroll)
                break;
            // Starts at 0, so a bar that writes no answer is drawn as not pressed.
            i32 pressed = 0;
            FrFrameSend(msg->frame, CTL_SCROLL_MSG_GET_PRESSED, FrParam(&pressed), 0);
            // Arrows by their pressed state; the track and thumb use the
            // sheet's plain cells stretched.
            const u32 image = r->part == 1 ? (pressed == 1 ? 3 : 1) : r->part == 2 ? (pressed == 2 ? 2 : 0) : 0;
            FrFrameAddImage(msg->frame, r->rect, s_sheets.scroll, image, r->layer, r->out);
            return 0;
        }
        case CTL_SCROLL_MSG_METRICS:
            *reinterpret_cast<CtlScrollMetrics*>(lparam) = CtlScrollMetrics{16, 16};
            return 0;
        default:
            break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 BkTocProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Toc>(msg, wparam, lparam);
}
u32 BkTocEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Entry>(msg, wparam, lparam);
}

// Returns 0 and leaves out untouched when the frame is not a live contents page.
u32 BkTocGetState(FrHandle page, BkTocState* out) {
    const Toc* t = Object<Toc>(page, BkTocProc);
    if (!t)
        return 0;
    *out = {t->empty, t->second};
    return 1;
}
u32 BkButtonSmallGetState(FrHandle button, BkSmallState* out) {
    const SmallButton* b = Object<SmallButton>(button, BkButtonSmallProc);
    if (!b)
        return 0;
    *out = {b->state, b->kind};
    return 1;
}
