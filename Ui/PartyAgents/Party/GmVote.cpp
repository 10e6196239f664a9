/*
 * Builds, lays out and answers a dialog whose radio buttons edit one stored preference. The
 * message procedure keeps a Vote object for the frame: attach copies the subject's name and makes
 * the children, a clicked radio writes its code through the neighbour table, and Refresh then
 * reads the store back to tick the radio and set the description. Sending reads the store once
 * more, so the dialog itself holds no selection. Client and preference calls go through the
 * replaceable table s_n. After creating children the code checks that the frame still exists,
 * because its object goes with it.
 */
#include "Ui/PartyAgents/Party/GmVote.h"

#include <algorithm>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/GmHeroCommander.h"

namespace {

const GmVoteNeighbours kDefaults = {
    [](const char16_t* name, u32 code) {
        // Without a character context the request is dropped; Notify gets no result back and
        // closes the dialog all the same.
        if (ChCliGetContext())
            ChCliRequest101(name, code);
    },
    [] { return PrGetValue(GM_VOTE_PREFERENCE); },
    [](u32 code) { PrSetValue(GM_VOTE_PREFERENCE, code); },
};
const GmVoteNeighbours* s_n = &kDefaults;

struct Answer {
    u32 code;
    u32 label;
    u32 description;
};
// The index is the radio's child id, so this is also the order of the column, while the code is
// what gets stored and sent. Child 0 carries code 2 and child 5 carries code 3. Each code from 0
// to 5 must stay in the table exactly once, or the lookups in the two directions stop agreeing.
constexpr Answer kAnswers[GM_VOTE_ANSWERS] = {
    {2, 77613, 77614}, {1, 77610, 77611}, {4, 77617, 77618}, {0, 77608, 77609}, {5, 83740, 83741}, {3, 77615, 77616},
};
constexpr u32 kTitle = 77607, kHiddenTip = 77612, kCloseText = 24, kSendText = 77606;
constexpr u32 kImageCell = 1;
constexpr float kImage = 64;
constexpr u32 kRadioStyle = 0x10300, kTextStyle = 0x300, kCloseStyle = 0x8B00, kSendStyle = 0x8300;
constexpr u32 kPlaceImage = 0x86, kPlaceStack = 0x130, kPlaceButton = 0x89;
constexpr u32 kTipStyle = 0;

struct Vote {
    FrHandle frame = 0;
    std::vector<char16_t> name;  // terminated
};

Vote* Of(const FrMessage* msg) {
    return msg->instance ? static_cast<Vote*>(*msg->instance) : nullptr;
}

float Gap() {
    return FrFontGetHeight(0) / 2;
}

// The code the dialog shows and sends: a stored value outside 0-5 (a damaged
// preference file) reads as the default, and an answer the dialog does not
// offer falls back to it too.
u32 Effective(FrHandle frame) {
    u32 code = s_n->storedCode();
    if (GmVoteCodeChild(code) >= GM_VOTE_ANSWERS)
        code = GM_VOTE_DEFAULT_CODE;
    // With code 3 stored and child 5 disabled the result is 2; a radio that does not exist leaves
    // the code as it is. The store is not rewritten, so the 3 counts again in a later vote that
    // offers it.
    const FrHandle radio = FrFrameGetChild(frame, GmVoteCodeChild(code));
    if (radio && !FrFrameIsEnabled(radio))
        code = GM_VOTE_DEFAULT_CODE;
    return code;
}

void Refresh(FrHandle frame) {
    const u32 code = Effective(frame);
    const u32 chosen = GmVoteCodeChild(code);
    // Each radio gets its state, not just the chosen one, so that the earlier choice loses its
    // tick.
    for (u32 i = 0; i < GM_VOTE_ANSWERS; ++i)
        if (const FrHandle r = FrFrameGetChild(frame, i))
            FrFrameSend(r, CTL_BTN_MSG_SET_CHECKED, i == chosen ? 1 : 0, 0);
    if (const FrHandle d = FrFrameGetChild(frame, GM_VOTE_DESCRIPTION))
        FrFrameSend(d, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(GmVoteCodeText(code))), 0);
}

// Returns 0 when the dialog or the new button is gone after creation, which Attach takes as the
// signal to stop.
FrHandle Button(FrHandle frame, u32 style, u32 id, u32 text) {
    const FrHandle b = FrFrameCreate(frame, style, id, UiCtlBtnProc, FrParam(TextEncodeId(text)), nullptr);
    if (!FrFrameIsValid(frame) || !FrFrameIsValid(b))
        return 0;
    FrFramePushProc(b, UiCtlBtnProc, 2);
    return b;
}

void Attach(Vote* v, const NameByteEvent* e) {
    ASSERT_MSG(e && e->name, "GmVote: no subject name");
    const FrHandle frame = v->frame;
    v->name.assign(e->name, e->name + StrLenW(e->name) + 1);
    if (HFrameImageList images = GmVoteImageList()) {
        FrSize uvSize{};
        FrPoint uvOrigin{};
        HGrMaterial m = FrImageListGetImage(images, kImageCell, &uvSize, &uvOrigin);
        const CtlImgRecord r{m, {uvSize.width, uvSize.height}, {uvOrigin.x, uvOrigin.y}, {kImage, kImage}};
        FrFrameCreate(frame, 0, GM_VOTE_IMAGE, CtlImgProc, FrParam(&r), nullptr);
        HandleCloseSafe(m);
        // Detach deletes the Vote, so once the frame is gone v must not be touched, and the title
        // below reads v->name.
        if (!FrFrameIsValid(frame))
            return;
    }
    FrFrameCreate(frame, kTextStyle, GM_VOTE_TITLE, CtlTextMlProc,
                  FrParam(TextEncodeIdArgs(kTitle, {TextArgStr(7, v->name.data())})), nullptr);
    for (u32 i = 0; i < GM_VOTE_ANSWERS && FrFrameIsValid(frame); ++i)
        FrFrameCreate(frame, kRadioStyle, i, UiCtlBtnProc, FrParam(TextEncodeId(kAnswers[i].label)), nullptr);
    if (!FrFrameIsValid(frame))
        return;
    // A zero flag withdraws the last radio, code 3, and gives it a tip. This has to come before
    // Refresh, whose choice depends on which radios are enabled.
    if (e->value == 0)
        if (const FrHandle last = FrFrameGetChild(frame, GM_VOTE_ANSWERS - 1)) {
            FrFrameEnable(last, 0);
            const TextWord* tip = TextEncodeId(kHiddenTip);
            FrFrameSetTip(last, kTipStyle, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
            FrFrameSetTipPlacement(last, 10, 5, {0, 0});
        }
    FrFrameCreate(frame, kTextStyle, GM_VOTE_DESCRIPTION, CtlTextMlProc, 0, nullptr);
    if (!FrFrameIsValid(frame))
        return;
    Refresh(frame);
    if (!Button(frame, kCloseStyle, GM_VOTE_CLOSE, kCloseText))
        return;
    Button(frame, kSendStyle, GM_VOTE_SEND, kSendText);
}

void Notify(Vote* v, const FrNotifyRecord* n) {
    if (n->code != CTL_BTN_CLICKED)
        return;
    const FrHandle frame = v->frame;
    if (n->senderId < GM_VOTE_ANSWERS) {
        // The store is written first because Refresh takes the choice from there, not from the
        // clicked button.
        s_n->storeCode(kAnswers[n->senderId].code);
        Refresh(frame);
        return;
    }
    if (n->senderId == GM_VOTE_SEND) {
        const std::vector<char16_t> name = v->name;  // the frame goes with its object
        const u32 code = Effective(frame);
        s_n->send(name.data(), code);
        if (FrFrameIsValid(frame))
            FrFrameDestroy(frame);
        return;
    }
    if (n->senderId == GM_VOTE_CLOSE)
        FrFrameDestroy(frame);
}

// A missing child measures as 0 by 0, so Measure can add up children without testing for each.
FrSize Size(FrHandle f, float width) {
    FrSize s{};
    if (f)
        FrFrameMeasure(&s, f, FrSize{width, 0});
    return s;
}

void Layout(FrHandle frame, float W, float H) {
    const float g = Gap();
    FrRect rect{0, 0, W, H};
    if (const FrHandle image = FrFrameGetChild(frame, GM_VOTE_IMAGE)) {
        MarginsSizeSpec s{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kImage, kImage, 0, 0, 0, 0};
        MarginsPlace(image, kPlaceImage, &rect, &s);
    }
    MarginsInsetRect(MARGINS_LEFT, &rect, 2 * g);
    // The buttons take their room from a copy, so the column of title, answers and description
    // still starts from the undivided rectangle.
    FrRect buttons = rect;
    if (const FrHandle close = FrFrameGetChild(frame, GM_VOTE_CLOSE)) {
        MarginsPlace(close, kPlaceButton, &buttons, nullptr);
        MarginsInsetRect(MARGINS_RIGHT, &buttons, g);
    }
    if (const FrHandle send = FrFrameGetChild(frame, GM_VOTE_SEND))
        MarginsPlace(send, kPlaceButton, &buttons, nullptr);
    auto stack = [&](u32 id, float gapAfter) {
        if (const FrHandle c = FrFrameGetChild(frame, id)) {
            MarginsPlace(c, kPlaceStack, &rect, nullptr);
            MarginsInsetRect(MARGINS_TOP, &rect, gapAfter);
        }
    };
    stack(GM_VOTE_TITLE, 2 * g);
    for (u32 i = 0; i < GM_VOTE_ANSWERS; ++i)
        stack(i, i + 1 < GM_VOTE_ANSWERS ? g : 2 * g);
    stack(GM_VOTE_DESCRIPTION, 0);
}

// Widths are settled first because the heights are measured at the final inner width. With a gap
// of 8, a widest answer of 430 and buttons of 210 together, inner is max(450, 430 + 32, 210 + 8) =
// 462 and the dialog asks for 462 + 8 + 56 = 526. A description lower than 80 still reserves 80,
// which leaves room for longer texts when the choice changes.
FrSize Measure(FrHandle frame) {
    const float g = Gap();
    float inner = 450;
    for (u32 i = 0; i < GM_VOTE_ANSWERS; ++i)
        inner = std::max(inner, Size(FrFrameGetChild(frame, i), 0).width + 4 * g);
    const float buttons =
        Size(FrFrameGetChild(frame, GM_VOTE_CLOSE), 0).width + Size(FrFrameGetChild(frame, GM_VOTE_SEND), 0).width;
    inner = std::max(inner, buttons + g);
    float h = Size(FrFrameGetChild(frame, GM_VOTE_TITLE), inner).height + g;
    for (u32 i = 0; i < GM_VOTE_ANSWERS; ++i)
        h += g + Size(FrFrameGetChild(frame, i), inner).height;
    h += g + std::max(Size(FrFrameGetChild(frame, GM_VOTE_DESCRIPTION), inner).height, 80.0f) + 2 * g +
         Size(FrFrameGetChild(frame, GM_VOTE_SEND), inner).height;
    return FrSize{inner + g + 56, h};
}

}  // namespace

const GmVoteNeighbours* GmVoteDefaultNeighbours() {
    return &kDefaults;
}

// The table is kept by pointer, not copied, so it must outlive its use here.
void GmVoteSetNeighbours(const GmVoteNeighbours* n) {
    s_n = n ? n : &kDefaults;
}

u32 GmVoteChildCode(u32 child) {
    return child < GM_VOTE_ANSWERS ? kAnswers[child].code : GM_VOTE_DEFAULT_CODE;
}

u32 GmVoteCodeChild(u32 code) {
    for (u32 i = 0; i < GM_VOTE_ANSWERS; ++i)
        if (kAnswers[i].code == code)
            return i;
    return GM_VOTE_ANSWERS;
}

// Code 9 has no child, so the default code 2 is looked up instead, giving child 0 and text 77614.
u32 GmVoteCodeText(u32 code) {
    const u32 child = GmVoteCodeChild(code);
    return kAnswers[child < GM_VOTE_ANSWERS ? child : GmVoteCodeChild(GM_VOTE_DEFAULT_CODE)].description;
}

u32 GmVoteProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        GmVoteImageListCreate();
        return FrFrameDefProc(msg, wparam, lparam);
    case FR_MSG_CLASS_UNREGISTER:
        GmVoteImageListRelease();
        return FrFrameDefProc(msg, wparam, lparam);
    case FR_MSG_ATTACH: {
        auto* v = new Vote;
        // Frame and instance are set before Attach runs, so messages that arrive while the
        // children are being made already find the object.
        v->frame = msg->frame;
        *msg->instance = v;
        Attach(v, reinterpret_cast<const NameByteEvent*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0));
        return 0;
    }
    case FR_MSG_DETACH:
        if (Vote* v = Of(msg)) {
            delete v;
            *msg->instance = nullptr;
        }
        return 0;
    default:
        break;
    }
    Vote* v = Of(msg);
    if (!v)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
    case FR_MSG_CHILD_NOTIFY:
        if (wparam)
            Notify(v, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case FR_MSG_RESIZED:
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            Layout(msg->frame, r->clientWidth, r->clientHeight);
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam))
            *m->wanted = Measure(msg->frame);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
