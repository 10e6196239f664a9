/*
 * Asks a yes-or-no question about one item and reports the answer to the parent frame. Attaching
 * reads the item and variant from the creation parameter, builds two buttons and a message naming
 * the item, and keeps the state in a Confirm held by the frame instance. A button click or a close
 * request notifies the parent with the item; a button then destroys the frame itself, while a
 * close is left to the frame system. The opener can park a word and a pair of words here and read
 * them back while the dialog lives.
 */
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"

#include <algorithm>
#include <tuple>

#include "Base/rtl/Log.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"

namespace {

constexpr TextId kMarpYes = 32, kMarpNo = 24, kMarpUnknownName = 3;
// Indexed by variant. The 0 at index 1 marks a variant without text, which Attach refuses just as
// it refuses an index of 7 or more.
constexpr TextId kMarpTexts[MARP_CONFIRM_VARIANTS] = {78775, 0, 79421, 78776, 78777, 78778, 78779};
constexpr u32 kMarpYesStyle = 0x9300, kMarpNoStyle = 0x8B00, kMarpMessageStyle = 0x300;
constexpr u32 kMarpNameFlags = 247;
constexpr u32 kMarpButtonProcFlags = 2, kMarpDialogProcFlags = 1;
constexpr u32 kMarpDialogStyle = 0x30;  // input barrier, top-level window

// Lives from attach to detach. A null word or pair means nothing was stored, which the getters
// refuse, so a stored 0 stays distinct from no value. The starting variant 7 is one past the valid
// range.
struct Confirm {
    FrHandle frame = 0;
    u32 item = 0;
    u32 variant = 7;
    u32* word = nullptr;  // owned copies, once stored
    u32* pair = nullptr;
};

Confirm* ConfirmOf(const FrMessage* msg) {
    return static_cast<Confirm*>(*msg->instance);
}

// The item's name; an item the client holds no name for shows the unknown
// text rather than ending the program.
const TextWord* ItemName(u32 item) {
    const ItemClient::CItem* it = ItCliItemFind(item);
    if (!it || !(it->flags & ITCLI_NAMED)) {
        LOG_SRC(1, "removal confirmation: item %u has no name", item);
        return TextEncodeId(kMarpUnknownName);
    }
    const TextWord* name = nullptr;
    ItCliComposeItemName(item, kMarpNameFlags, 0, 0, &name, nullptr);
    return name;
}

// wparam points to an FrParam whose value is in turn the address of the MarpConfirmParam. The
// checks run before the allocation and before the text table is indexed.
void Attach(const FrMessage* msg, FrParam wparam) {
    const FrHandle frame = msg->frame;
    const auto* p = reinterpret_cast<const MarpConfirmParam*>(*reinterpret_cast<const FrParam*>(wparam));
    ASSERT_MSG(p, "removal confirmation: no parameter");
    ASSERT_MSG(p->item, "removal confirmation: no item");
    ASSERT_MSG(p->variant < MARP_CONFIRM_VARIANTS && kMarpTexts[p->variant], "removal confirmation: no such variant");
    auto* c = new Confirm;
    c->frame = frame;
    c->item = p->item;
    c->variant = p->variant;
    *msg->instance = c;
    for (const auto& [id, style, text] : {std::tuple{MARP_CONFIRM_YES, kMarpYesStyle, kMarpYes},
                                          std::tuple{MARP_CONFIRM_NO, kMarpNoStyle, kMarpNo}}) {
        const FrHandle b = FrFrameCreate(frame, style, id, UiCtlBtnProc, FrParam(TextEncodeId(text)), nullptr);
        // Creating a child can end with the dialog itself gone, and its Confirm with it, so
        // nothing may touch either after this point.
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(b))
            FrFrameSetProcFlags(b, UiCtlBtnProc, kMarpButtonProcFlags, 0);
    }
    const TextWord* text =
        TextEncodeIdArgs(kMarpTexts[p->variant], {TextArgCoded(TEXT_ARG_CODED_FIRST, ItemName(p->item))});
    FrFrameCreate(frame, kMarpMessageStyle, MARP_CONFIRM_MESSAGE, CtlTextMlProc, FrParam(text), nullptr);
}

struct Row {
    FrSize yes, no, message;
    float line;
};

// The buttons come first because their joint width is the width offered to the message. A missing
// child keeps size 0. With buttons 80 wide and 24 high, a message 40 high and a line of 16,
// FR_MSG_MEASURE asks for 160 by 80.
Row Measure(FrHandle frame) {
    Row r{};
    if (const FrHandle b = FrFrameGetChild(frame, MARP_CONFIRM_YES))
        FrFrameMeasure(&r.yes, b, FrSize{0, 0});
    if (const FrHandle b = FrFrameGetChild(frame, MARP_CONFIRM_NO))
        FrFrameMeasure(&r.no, b, FrSize{0, 0});
    if (const FrHandle m = FrFrameGetChild(frame, MARP_CONFIRM_MESSAGE))
        FrFrameMeasure(&r.message, m, FrSize{r.yes.width + r.no.width, 0});
    r.line = FrFrameGetFontHeight(frame);
    return r;
}

// y grows upward, so the message ends at the top edge and the buttons stand on the bottom one. In
// a client 200 wide, two buttons of 80 start at x 20; a client narrower than the pair starts them
// at 0.
void LayOut(FrHandle frame, const FrSizeRecord* s) {
    const Row r = Measure(frame);
    const float w = s->clientWidth, h = s->clientHeight;
    if (const FrHandle m = FrFrameGetChild(frame, MARP_CONFIRM_MESSAGE))
        FrFrameSetRect(m, FrPoint{0, h - r.message.height}, FrSize{w, r.message.height});
    // The two buttons side by side, centred under the message.
    const float x = std::max(0.0f, (w - r.yes.width - r.no.width) / 2);
    if (const FrHandle b = FrFrameGetChild(frame, MARP_CONFIRM_YES))
        FrFrameSetRect(b, FrPoint{x, 0}, r.yes);
    if (const FrHandle b = FrFrameGetChild(frame, MARP_CONFIRM_NO))
        FrFrameSetRect(b, FrPoint{x + r.yes.width, 0}, r.no);
}

// The notice goes out before the frame is destroyed, so the opener can still fetch the stored word
// and pair while handling it. The opener may also destroy the dialog there, hence the validity
// check.
void Answer(const FrMessage* msg, u32 code) {
    const FrHandle frame = msg->frame;
    FrFrameNotifyParent(frame, code, ConfirmOf(msg)->item, 0);
    if (FrFrameIsValid(frame))
        FrFrameDestroy(frame);
}

// The caller owns the array and must free it with delete[], as the setters and detach do.
u32* Copy(u32 count, const u32* words) {
    auto* out = new u32[count];
    std::copy(words, words + count, out);
    return out;
}

}  // namespace

u32 MarpConfirmRemovalProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= kMarpDialogStyle;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        ASSERT_MSG(!*msg->instance, "removal confirmation: attached twice");
        Attach(msg, wparam);
        break;
    case FR_MSG_CREATED:
        FrFramePushProc(frame, UiCtlDlgProc, kMarpDialogProcFlags);
        break;
    case FR_MSG_DETACH: {
        Confirm* c = CtlTakeInstance<Confirm>(msg, "removal confirmation: no object");
        delete[] c->word;
        delete[] c->pair;
        delete c;
        break;
    }
    case FR_MSG_QUERY_CLOSE:
        // Closing is a decline; the frame system closes it afterwards.
        FrFrameNotifyParent(frame, MARP_CONFIRM_DECLINED, ConfirmOf(msg)->item, 0);
        // The opener may have destroyed the dialog while handling the notice; the message must not
        // be passed on for a dead frame.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code == CTL_BTN_CLICKED && n->senderId == MARP_CONFIRM_YES) {
            Answer(msg, MARP_CONFIRM_CONFIRMED);
            return 0;
        }
        if (n->code == CTL_BTN_CLICKED && n->senderId == MARP_CONFIRM_NO) {
            Answer(msg, MARP_CONFIRM_DECLINED);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        LayOut(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE: {
        const Row r = Measure(frame);
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted =
            FrSize{r.yes.width + r.no.width, r.message.height + r.line + std::max(r.yes.height, r.no.height)};
        return 0;
    }
    case MARP_CONFIRM_MSG_GET_ITEM:
        return ConfirmOf(msg)->item;
    case MARP_CONFIRM_MSG_GET_WORD:
        ASSERT_MSG(ConfirmOf(msg)->word, "removal confirmation: no context word stored");
        return *ConfirmOf(msg)->word;
    case MARP_CONFIRM_MSG_GET_PAIR: {
        const Confirm* c = ConfirmOf(msg);
        ASSERT_MSG(c->pair, "removal confirmation: no context pair stored");
        ASSERT_MSG(lparam, "removal confirmation: no place for the pair");
        std::copy(c->pair, c->pair + 2, reinterpret_cast<u32*>(lparam));
        return 0;
    }
    case MARP_CONFIRM_MSG_SET_WORD: {
        Confirm* c = ConfirmOf(msg);
        // delete[] accepts null, so the first store needs no case of its own.
        delete[] c->word;
        const u32 word = u32(wparam);
        c->word = Copy(1, &word);
        return 0;
    }
    case MARP_CONFIRM_MSG_SET_PAIR: {
        ASSERT_MSG(wparam, "removal confirmation: no pair");
        Confirm* c = ConfirmOf(msg);
        delete[] c->pair;
        c->pair = Copy(2, reinterpret_cast<const u32*>(wparam));
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
