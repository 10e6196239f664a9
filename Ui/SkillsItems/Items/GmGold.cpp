/*
 * Shows amounts of money split at 1000 gold to the platinum, lets a drag start from their coins,
 * and edits an amount in two digit boxes. Three message procedures share the helpers at the top,
 * which read the character's and the storage's gold. A display creates its texts and coins,
 * redraws or recolours them on money broadcasts and relays a coin's drag end to its own parent.
 * The edit keeps one number as the truth: typing, arrows, messages and broadcasts change it
 * through one clamping setter, which rewrites the boxes. The limit functions work out how much may
 * still move between the two stores.
 */
#include "Ui/SkillsItems/Items/GmGold.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiTip.h"

namespace {

constexpr TextId kTextNumber = 4, kTextLabel = 31685, kTipGold = 765, kTipPlatinum = 766;
constexpr u32 kTextStyle = 0x2A300, kTextFormat = 16;
constexpr u32 kImagePlatinum = 0, kImageGold = 1;
constexpr u32 kCoinLayer = 5;
constexpr float kIconMax = 32, kPlatinumGap = 4, kTextRaise = 1;
constexpr u32 kCursorCoin = 134684, kCursorAccepted = 9075, kCursorRefused = 8957, kCursorRefusedNamed = 89820;
constexpr u32 kMouseButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kPriceModes = GM_GOLD_PRICE | GM_GOLD_PRICE_TOTAL;
constexpr u32 kEditSources = GM_GOLDEDIT_DEPOSIT | GM_GOLDEDIT_WITHDRAW | GM_GOLDEDIT_CHARACTER;

// A display can outlive the inventory it shows (between maps, at the
// character screen): without one the money reads 0.
bool HasMoney() {
    return ItCliGetContext() && ItCliHasInventory();
}
u32 CharacterGold() {
    return HasMoney() ? ItCliGetGoldCharacter() : 0;
}
u32 StorageGold() {
    return HasMoney() ? ItCliGetGoldStorage() : 0;
}

// The {owner, new total} of a money broadcast; null payloads carry none.
bool BroadcastTotal(FrParam wparam, u32* total) {
    // Word 0 of the payload, the owner, is not looked at. On false the caller's total is left as
    // it was.
    if (!wparam)
        return false;
    *total = reinterpret_cast<const u32*>(wparam)[1];
    return true;
}

// The size is in bytes and counts the terminating word, hence the length plus one.
void SetTip(FrHandle frame, TextId id) {
    const TextWord* text = TextEncodeId(id);
    FrFrameSetTip(frame, 0, UiTipProc, text, (TextCodedLen(text) + 1) * sizeof(TextWord));
}

// The caller owns the returned list handle and must close it once the children that use it have
// been created.
HFrameImageList CoinSheet() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(GM_GOLD_COIN_SHEET, name);
    return FrImageListCreateFromFile(3, 1, 0, 32, 32, 64, 32, name, 2);
}

void SetCursorFile(FrHandle frame, u32 file, i32 x, i32 y) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(frame, name, x, y);
}

// ---------------------------------------------------------------- coin

struct Coin {
    // Held from the start of a drag until its end. The drag image is given the address of this
    // field, so the coin has to stay in place for as long as the drag image exists.
    HGrModel dragModel = nullptr;
    FrHandle frame = 0;
    u32 image = 0;
    // The coin's own reference, duplicated on attach and closed on detach. It stays null without a
    // creation parameter, and then the coin neither paints nor starts a drag.
    HFrameImageList list = nullptr;
};

Coin* CoinOf(const FrMessage* msg) {
    return static_cast<Coin*>(*msg->instance);
}

// The character's bit is tested first and wins if both are set; CoinStartDrag picks its drag kind
// in the same order. A coin with neither bit reads 0.
u32 CoinMoney(u32 style) {
    if (style & GM_GOLD_COIN_CHARACTER)
        return CharacterGold();
    if (style & GM_GOLD_COIN_STORAGE)
        return StorageGold();
    return 0;
}

bool CoinDraggable(u32 style) {
    return (style & (GM_GOLD_COIN_CHARACTER | GM_GOLD_COIN_STORAGE)) != 0;
}

// Shows whether there is anything to drag, so it has to run again whenever the money changes and
// after a drag, whose progress messages replace the cursor.
void CoinCursor(FrHandle frame, u32 style) {
    if (CoinMoney(style) > 0)
        SetCursorFile(frame, kCursorCoin, 7, 14);
    else
        FrFrameSetCursor(frame, 0);
}

// Does nothing unless button 0 went down on a draggable coin that has an image and whose store is
// not empty.
void CoinStartDrag(const FrMessage* msg, const FrMouseMsg* m) {
    Coin* c = CoinOf(msg);
    if (m->button != 0 || !CoinDraggable(msg->style) || CoinMoney(msg->style) == 0 || !c->list)
        return;
    // The end of a drag closes the model and clears the field; overwriting a model that is still
    // held would lose its handle.
    ASSERT_MSG(!c->dragModel, "gold coin: a drag model is held already");
    FrSize uvSize{};
    FrPoint uvOrigin{};
    const HGrMaterial material = FrImageListGetImage(c->list, c->image, &uvSize, &uvOrigin);
    // The drag image's corner sits at the pointer: the quad moves so that
    // the pointer stays where it took the coin.
    const FrRect quad{-m->x, -m->y, 32 - m->x, 32 - m->y};
    c->dragModel = FrModelQuad(quad, FrUv{uvOrigin.x, uvOrigin.y},
                               FrUv{uvOrigin.x + uvSize.width, uvOrigin.y + uvSize.height}, material);
    // Closes the reference taken from the image list, which is needed here just to build the
    // model.
    HandleCloseSafe(material);
    FrDragImageCreate(0, CtlDragModelProc, reinterpret_cast<FrParam>(&c->dragModel), FrSize{32, 32}, FrPoint{0, 0});
    const u32 kind = (msg->style & GM_GOLD_COIN_CHARACTER) ? GM_GOLD_DRAG_CHARACTER : GM_GOLD_DRAG_STORAGE;
    FrFrameBeginDrag(msg->frame, m->button, 0, kind, nullptr, 0);
}

// ---------------------------------------------------------------- display

struct Display {
    // The amount last shown. A price keeps it so that its colour can be worked out again when the
    // money changes but the price does not.
    u32 amount = 0;
    FrHandle frame = 0;
};

Display* DisplayOf(const FrMessage* msg) {
    return static_cast<Display*>(*msg->instance);
}

const TextWord* Number(u32 value) {
    return TextEncodeIdArgs(kTextNumber, {TextArgNum(1, value)});
}

// The enabled state doubles as membership of the row: PlatinumShown reads it back for layout and
// measuring. A null part is accepted, since a child may be absent.
void EnablePart(FrHandle part, bool on) {
    if (!part)
        return;
    FrFrameEnable(part, on ? 1 : 0);
    // A part left out of the row is not drawn at a stale place either.
    FrFrameShow(part, on ? 1 : 0);
}

void SetColour(FrHandle text, u32 argb) {
    if (text)
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&argb), 0);
}

// Does nothing without a price style. Money equal to the price still counts as enough. With 1000
// carried, 600 stored and a price of 1500, the character mode turns red (1000 < 1500) while the
// total mode stays normal (1600).
void Recolour(FrHandle frame, u32 style, u32 amount) {
    if (!(style & kPriceModes))
        return;
    // 64 bits wide, so that adding the two stores cannot wrap.
    u64 available = CharacterGold();
    if (style & GM_GOLD_PRICE_TOTAL)
        available += StorageGold();
    const u32 colour = available < amount ? GM_GOLD_COLOUR_SHORT : GM_GOLD_COLOUR_NORMAL;
    for (u32 id : {GM_GOLD_TEXT_PLATINUM, GM_GOLD_TEXT_GOLD, GM_GOLD_TEXT_LABEL})
        SetColour(FrFrameGetChild(frame, id), colour);
}

// Splits the amount over the two numbers: 12345 becomes 12 platinum and 345 gold. 500 hides the
// platinum pair, unless the style keeps it on, and then it reads 0 and 500. The plain style never
// splits and puts 12345 in the gold text.
void ShowAmount(const FrMessage* msg, u32 amount) {
    const FrHandle frame = msg->frame;
    DisplayOf(msg)->amount = amount;
    const FrHandle goldText = FrFrameGetChild(frame, GM_GOLD_TEXT_GOLD);
    const FrHandle platText = FrFrameGetChild(frame, GM_GOLD_TEXT_PLATINUM);
    const bool plain = msg->style & GM_GOLD_PLAIN;
    const bool platinum = !plain && (amount >= GM_GOLD_PER_PLATINUM || (msg->style & GM_GOLD_PLATINUM_ALWAYS));
    // The parts are switched before the layout is queued, because LayOut takes its row from their
    // enabled state.
    EnablePart(platText, platinum);
    EnablePart(FrFrameGetChild(frame, GM_GOLD_COIN_PLATINUM), platinum);
    EnablePart(goldText, true);
    EnablePart(FrFrameGetChild(frame, GM_GOLD_COIN_GOLD), true);
    if (goldText)
        CtlTextSetText(goldText, Number(plain ? amount : amount % GM_GOLD_PER_PLATINUM));
    if (platinum && platText)
        CtlTextSetText(platText, Number(amount / GM_GOLD_PER_PLATINUM));
    Recolour(frame, msg->style, amount);
    // New digits change the text widths, so the row has to be placed again even if the same parts
    // are shown.
    FrFrameQueueLayout(frame);
}

// Returns 0 if the text could not be made. A null text makes an empty one, to be filled later by
// ShowAmount.
FrHandle MakeText(FrHandle frame, u32 id, const TextWord* text) {
    const FrHandle t = FrFrameCreate(frame, kTextStyle, id, CtlTextProc, reinterpret_cast<FrParam>(text), nullptr);
    if (!FrFrameIsValid(t))
        return 0;
    FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
    SetColour(t, GM_GOLD_COLOUR_NORMAL);
    return t;
}

// Display and coin styles use the same bits for different things: 0x400 is left alignment on a
// display but the character's money on a coin. The display's style must therefore be translated,
// not handed down. Prices and displays that follow nothing get 0, a coin that cannot be dragged.
u32 CoinStyleFor(u32 style) {
    if (style & GM_GOLD_NO_DRAG)
        return 0;
    if (style & GM_GOLD_FOLLOW_CHARACTER)
        return GM_GOLD_COIN_CHARACTER;
    if (style & GM_GOLD_FOLLOW_STORAGE)
        return GM_GOLD_COIN_STORAGE;
    return 0;
}

void CreateDisplay(const FrMessage* msg) {
    const FrHandle frame = msg->frame;
    const u32 style = msg->style;
    // Either price mode alone passes, and so does neither; just the two together are refused.
    ASSERT_MSG((style & kPriceModes) != kPriceModes, "gold display: two price modes");
    *msg->instance = new Display{0, frame};
    FrFrameSetMouseMask(frame, 0, kMouseButtons);
    MakeText(frame, GM_GOLD_TEXT_PLATINUM, nullptr);
    MakeText(frame, GM_GOLD_TEXT_GOLD, nullptr);
    if (style & GM_GOLD_PLAIN)
        MakeText(frame, GM_GOLD_TEXT_LABEL, TextEncodeId(kTextLabel));
    if (!FrFrameIsValid(frame))
        return;
    // Loaded after the validity check, so the early return above has no handle to release.
    const HFrameImageList sheet = CoinSheet();
    const u32 coinStyle = CoinStyleFor(style);
    const GmGoldCoinParam platinum{sheet, kImagePlatinum}, gold{sheet, kImageGold};
    if (const FrHandle c =
            FrFrameCreate(frame, coinStyle, GM_GOLD_COIN_PLATINUM, GmGoldCoinProc, FrParam(&platinum), nullptr))
        SetTip(c, kTipPlatinum);
    if (const FrHandle c = FrFrameCreate(frame, coinStyle, GM_GOLD_COIN_GOLD, GmGoldCoinProc, FrParam(&gold), nullptr))
        SetTip(c, kTipGold);
    // Each coin has duplicated the handle while attaching, so this reference can go. It is closed
    // before the check below so that both paths release it.
    HandleCloseSafe(sheet);
    if (!FrFrameIsValid(frame))
        return;
    // A followed store is shown at once; later totals arrive through the subscription. If both
    // follow styles are set, the character's wins, as it does in MoneyBroadcast.
    if (style & GM_GOLD_FOLLOW_CHARACTER) {
        FrFrameSubscribe(frame, ITCLI_EVENT_GOLD);
        ShowAmount(msg, CharacterGold());
    } else if (style & GM_GOLD_FOLLOW_STORAGE) {
        FrFrameSubscribe(frame, ITCLI_EVENT_STORAGE_GOLD);
        ShowAmount(msg, StorageGold());
    }
    if (style & GM_GOLD_PRICE)
        FrFrameSubscribe(frame, ITCLI_EVENT_GOLD);
    // The total depends on both stores, so a change in either one can change the colour.
    if (style & GM_GOLD_PRICE_TOTAL) {
        FrFrameSubscribe(frame, ITCLI_EVENT_GOLD);
        FrFrameSubscribe(frame, ITCLI_EVENT_STORAGE_GOLD);
    }
    if (!(style & (GM_GOLD_FOLLOW_CHARACTER | GM_GOLD_FOLLOW_STORAGE)))
        // Nothing to show until an amount is set (message 64).
        for (u32 id : {GM_GOLD_TEXT_PLATINUM, GM_GOLD_COIN_PLATINUM, GM_GOLD_TEXT_GOLD, GM_GOLD_COIN_GOLD})
            EnablePart(FrFrameGetChild(frame, id), false);
}

// A broadcast about the followed store carries the new amount to show. Any other leaves the number
// alone but may change what can be paid, so the kept amount is coloured again. A display that
// follows the storage, for instance, takes the second path on a character gold event.
void MoneyBroadcast(const FrMessage* msg, FrParam wparam) {
    u32 total = 0;
    if (!BroadcastTotal(wparam, &total))
        return;
    const bool character = msg->id == ITCLI_EVENT_GOLD;
    if ((msg->style & GM_GOLD_FOLLOW_CHARACTER) ? character
                                                : (msg->style & GM_GOLD_FOLLOW_STORAGE) && !character)
        ShowAmount(msg, total);
    else
        Recolour(msg->frame, msg->style, DisplayOf(msg)->amount);
}

// A missing text measures 0 by 0, and negative sizes are raised to 0, so callers can add the
// result without checks.
FrSize MeasureText(FrHandle text) {
    FrSize s{};
    if (text)
        FrFrameMeasure(&s, text, FrSize{0, 0});
    s.width = std::max(s.width, 0.0f);
    s.height = std::max(s.height, 0.0f);
    return s;
}

bool PlatinumShown(FrHandle frame) {
    const FrHandle t = FrFrameGetChild(frame, GM_GOLD_TEXT_PLATINUM);
    return t && FrFrameIsEnabled(t);
}

// Places the row from the left edge, or from the right edge backwards. In a right-aligned client
// of 200 by 20 with texts 30 and 24 wide, the gold coin lands at 180, its text at 156, the
// platinum coin at 132 (after the gap of 4) and its text at 102.
void LayOut(FrHandle frame, u32 style, const FrSizeRecord* r) {
    const float e = std::min(r->clientHeight, kIconMax);
    struct Part {
        u32 id;
        bool text;
        float gapAfter;
    };
    const bool platinum = PlatinumShown(frame);
    // Room for six; at most five are filled: two pairs and the label.
    Part row[6];
    u32 n = 0;
    if (platinum) {
        row[n++] = {GM_GOLD_TEXT_PLATINUM, true, 0};
        row[n++] = {GM_GOLD_COIN_PLATINUM, false, kPlatinumGap};
    }
    row[n++] = {GM_GOLD_TEXT_GOLD, true, 0};
    row[n++] = {GM_GOLD_COIN_GOLD, false, 0};
    if (FrFrameGetChild(frame, GM_GOLD_TEXT_LABEL))
        row[n++] = {GM_GOLD_TEXT_LABEL, true, 0};
    const bool left = style & GM_GOLD_LEFT;
    float x = left ? 0 : r->clientWidth;
    auto place = [&](const Part& p) {
        const FrHandle f = FrFrameGetChild(frame, p.id);
        if (!f)
            return;
        const float w = p.text ? MeasureText(f).width : e;
        // Texts sit a pixel above the coins; the label sits with them.
        const float y = p.text && p.id != GM_GOLD_TEXT_LABEL ? -kTextRaise : 0;
        if (left) {
            FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, e});
            x += w + p.gapAfter;
        } else {
            x -= w;
            FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, e});
        }
    };
    if (left) {
        for (u32 i = 0; i < n; ++i)
            place(row[i]);
    } else {
        // Walking backwards, a part's gap lies on its right and must be taken off before the part
        // itself is placed.
        for (u32 i = n; i-- > 0;) {
            if (row[i].gapAfter > 0)
                x -= row[i].gapAfter;
            place(row[i]);
        }
    }
}

// Adds up the same parts as LayOut and must stay in step with it: coins of 20 with texts 30 and 24
// wide give 30 + 20 + 4 + 24 + 20 = 98. Without an offered height the coins count as 32.
void MeasureDisplay(FrHandle frame, const FrMeasureRecord* m) {
    const float e = m->offeredHeight > 0 ? std::min(m->offeredHeight, kIconMax) : kIconMax;
    const FrSize gold = MeasureText(FrFrameGetChild(frame, GM_GOLD_TEXT_GOLD));
    float width = e + gold.width, height = std::max(e, gold.height);
    if (const FrHandle label = FrFrameGetChild(frame, GM_GOLD_TEXT_LABEL)) {
        const FrSize s = MeasureText(label);
        width += s.width;
        height = std::max(height, s.height);
    }
    if (PlatinumShown(frame)) {
        const FrSize s = MeasureText(FrFrameGetChild(frame, GM_GOLD_TEXT_PLATINUM));
        width += s.width + e + kPlatinumGap;
        height = std::max(height, s.height);
    }
    *m->wanted = FrSize{width, height};
}

// ---------------------------------------------------------------- edit

u32 Clamp(u32 v, u32 minimum, u32 maximum) {
    // The minimum is applied last and wins when the limits cross: 50 between a minimum of 100 and
    // a maximum of 30 gives 100.
    return std::max(std::min(v, maximum), minimum);
}

// The number in m_value is what counts and the two boxes are a view of it. Changes the user makes,
// and those forced by a new money limit, notify the parent; changes asked for by message do not.
class GoldEdit : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const HFrameImageList sheet = CoinSheet();
        struct Box {
            u32 id;
            const char16_t* name;
            u32 capacity;
        };
        for (const Box& b : {Box{GM_GOLDEDIT_BOX_GOLD, u"EditGold", 4}, Box{GM_GOLDEDIT_BOX_PLATINUM, u"EditPlat", 5}}) {
            const FrHandle box = FrFrameCreate(frame, CTL_EDIT_DIGITS, b.id, UiCtlEditProc, 0, b.name);
            if (FrFrameIsValid(box))
                FrFrameSend(box, CTL_EDIT_MSG_SET_CAPACITY, b.capacity, 0);
        }
        struct Icon {
            u32 id;
            const char16_t* name;
            u32 image;
            TextId tip;
        };
        for (const Icon& i : {Icon{GM_GOLDEDIT_ICON_GOLD, u"IconGold", kImageGold, kTipGold},
                              Icon{GM_GOLDEDIT_ICON_PLATINUM, u"IconPlat", kImagePlatinum, kTipPlatinum}}) {
            const CtlImageRef ref{sheet, i32(i.image)};
            const FrHandle icon = FrFrameCreate(frame, 0, i.id, CtlImageListProc, FrParam(&ref), i.name);
            if (FrFrameIsValid(icon)) {
                FrFrameSetMouseMask(icon, FR_MOUSE_HOVER, 0);
                SetTip(icon, i.tip);
            }
        }
        // Released before the validity check below, so that the early return does not keep the
        // sheet open.
        HandleCloseSafe(sheet);
        // The scroll position is never read. The arrows count just as line steps, which
        // OnChildNotify turns into changes of the value.
        const CtlScrollRange range{0, 1};
        for (const auto& [id, name] : {std::pair{GM_GOLDEDIT_SPIN_GOLD, u"SpinGold"},
                                       std::pair{GM_GOLDEDIT_SPIN_PLATINUM, u"SpinPlat"}}) {
            const FrHandle spin = FrFrameCreate(frame, CTL_SCROLL_ARROWS_ONLY, id, UiCtlScrollProc, 0, name);
            if (FrFrameIsValid(spin))
                FrFrameSend(spin, CTL_SCROLL_MSG_SET_RANGE, FrParam(&range), 0);
        }
        if (!FrFrameIsValid(frame))
            return;
        FrFrameApplyForm(frame, u"GmGoldEdit");
        if (Style() & kEditSources) {
            Follow(true);
            RefreshMax();
        }
        // Forced, so that the first number is written even if it equals what the box's user data
        // happens to hold.
        WriteBoxes(true);
    }

    // On hiding, the focus is taken off a digit box, so that keys do not go on reaching a box that
    // cannot be seen.
    void OnShow(FrParam shown) override {
        if (shown)
            return;
        for (u32 id : {GM_GOLDEDIT_BOX_GOLD, GM_GOLDEDIT_BOX_PLATINUM}) {
            const FrHandle box = FrFrameGetChild(Frame(), id);
            if (box && FrFrameHasFocus(box)) {
                FrFrameSetFocus(0);
                return;
            }
        }
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        switch (n->senderId) {
        case GM_GOLDEDIT_BOX_GOLD:
        case GM_GOLDEDIT_BOX_PLATINUM:
            // Changes made by WriteBox itself are skipped through m_writing; otherwise a rewrite
            // would be read back as typing while the other box may still hold its old number.
            if (n->code == CTL_EDIT_CHANGED && !m_writing)
                Typed(n->sender, n->senderId == GM_GOLDEDIT_BOX_PLATINUM);
            else if (n->code == CTL_EDIT_ENTER || n->code == CTL_EDIT_ESCAPE)
                FrFrameSetFocus(0);
            break;
        case GM_GOLDEDIT_SPIN_GOLD:
        case GM_GOLDEDIT_SPIN_PLATINUM: {
            const u32 step = n->senderId == GM_GOLDEDIT_SPIN_GOLD ? 1 : GM_GOLD_PER_PLATINUM;
            if (n->code == CTL_SCROLL_LINE_BACK)
                StepUp(step);
            else if (n->code == CTL_SCROLL_LINE_FORWARD && m_value >= step)
                SetValue(m_value - step, false, true);
            break;
        }
        default:
            break;
        }
    }

    u32 OnFollow(FrParam on) {
        if (Style() & kEditSources)
            Follow(on != 0);
        return 0;
    }
    // The value goes out both through the pointer, if there is one, and as the result.
    u32 OnGetValue(FrParam out) {
        if (out)
            *reinterpret_cast<u32*>(out) = m_value;
        return m_value;
    }
    u32 OnGetMax(FrParam out) {
        if (out)
            *reinterpret_cast<u32*>(out) = m_max;
        return m_max;
    }
    u32 OnSetValue(FrParam v) {
        SetValue(u32(v), false, false);
        return 0;
    }
    u32 OnSetToMax(FrParam) {
        SetValue(m_max, false, false);
        return 0;
    }
    // With a money source this holds until the next broadcast, when RefreshMax puts the source's
    // limit back if it differs.
    u32 OnSetMax(FrParam v) {
        m_max = u32(v);
        SetValue(m_value, false, false);
        return 0;
    }
    u32 OnSetMin(FrParam v) {
        m_min = u32(v);
        SetValue(m_value, false, false);
        return 0;
    }
    // The payload is not used: a limit can depend on both stores, so it is worked out afresh from
    // the current totals.
    void OnMoney(FrParam) { RefreshMax(); }

    static constexpr UiCtlMsgEntry<GoldEdit> kMessages[] = {
        UiCtlAnswer(GM_GOLDEDIT_MSG_FOLLOW, &GoldEdit::OnFollow),
        UiCtlAnswer(GM_GOLDEDIT_MSG_GET_VALUE, &GoldEdit::OnGetValue, UI_CTL_LPARAM),
        UiCtlAnswer(GM_GOLDEDIT_MSG_GET_MAX, &GoldEdit::OnGetMax, UI_CTL_LPARAM),
        UiCtlAnswer(GM_GOLDEDIT_MSG_SET_VALUE, &GoldEdit::OnSetValue),
        UiCtlAnswer(GM_GOLDEDIT_MSG_SET_TO_MAX, &GoldEdit::OnSetToMax),
        UiCtlAnswer(GM_GOLDEDIT_MSG_SET_MAX, &GoldEdit::OnSetMax),
        UiCtlAnswer(GM_GOLDEDIT_MSG_SET_MIN, &GoldEdit::OnSetMin),
        UiCtlObserve(ITCLI_EVENT_GOLD, &GoldEdit::OnMoney),
        UiCtlObserve(ITCLI_EVENT_STORAGE_GOLD, &GoldEdit::OnMoney),
    };

private:
    u32 Style() const { return FrFrameTestStyle(Frame(), kEditSources); }

    // Depositing and withdrawing depend on what one store holds and on the room in the other, so
    // they need both events. The character source needs the gold event alone.
    void Follow(bool on) {
        const FrHandle frame = Frame();
        auto apply = [&](u32 id) { on ? FrFrameSubscribe(frame, id) : FrFrameUnsubscribe(frame, id); };
        apply(ITCLI_EVENT_GOLD);
        if (Style() & (GM_GOLDEDIT_DEPOSIT | GM_GOLDEDIT_WITHDRAW))
            apply(ITCLI_EVENT_STORAGE_GOLD);
    }

    // The one place where the value changes. With limits 0 and 5000, 7200 becomes 5000 and the
    // boxes read 5 and 0. The parent hears of it just when the clamped result differs from the old
    // value.
    void SetValue(u32 v, bool force, bool notify) {
        const u32 old = m_value;
        m_value = Clamp(v, m_min, m_max);
        WriteBoxes(force);
        if (notify && m_value != old)
            FrFrameNotifyParent(Frame(), GM_GOLDEDIT_VALUE_CHANGED, m_value, 0);
    }

    void WriteBox(u32 id, u32 number, bool force) {
        const FrHandle box = FrFrameGetChild(Frame(), id);
        // The user data remembers the number last written. Leaving an unchanged box alone keeps
        // the caret and the user's spelling: "05" typed over 5 stays as it is. Forcing rewrites
        // the text even so.
        if (!box || (!force && FrFrameGetUserData(box) == number))
            return;
        FrFrameSetUserData(box, number);
        char16_t text[12];
        u32 len = 0;
        char digits[12];
        const int k = std::snprintf(digits, sizeof digits, "%u", number);
        // A u32 has at most ten digits, so twelve characters hold it with its terminator.
        for (; len < u32(k) && len + 1 < std::size(text); ++len)
            text[len] = char16_t(digits[len]);
        text[len] = 0;
        m_writing = true;
        CtlEditSetText(box, text);
        // The box keeps at most its capacity: the caret goes to what it kept.
        if (FrFrameIsValid(box)) {
            const u32 kept = CtlEditGetLength(box);
            CtlEditSetSelection(box, kept, kept);
        }
        m_writing = false;
    }

    void WriteBoxes(bool force) {
        WriteBox(GM_GOLDEDIT_BOX_PLATINUM, m_value / GM_GOLD_PER_PLATINUM, force);
        WriteBox(GM_GOLDEDIT_BOX_GOLD, m_value % GM_GOLD_PER_PLATINUM, force);
    }

    // Reads one box and takes the other part from m_value. Characters that are not digits are
    // skipped and an empty box counts as 0. The number stops at the largest u32, so the 64-bit
    // sums below cannot overflow.
    void Typed(FrHandle box, bool platinum) {
        char16_t text[16] = {};
        CtlEditGetText(box, std::size(text), text);
        u64 n = 0;
        for (const char16_t* p = text; *p; ++p)
            if (*p >= u'0' && *p <= u'9')
                n = std::min<u64>(n * 10 + u64(*p - u'0'), 0xFFFFFFFFull);
        // From 2500, typing 7 as platinum gives 500 + 7000 = 7500. Typing 1200 as gold gives 2000
        // + 1200 = 3200, which the rewrite then spreads as 3 and 200.
        const u64 candidate = platinum ? u64(m_value % GM_GOLD_PER_PLATINUM) + n * GM_GOLD_PER_PLATINUM
                                       : u64(m_value / GM_GOLD_PER_PLATINUM) * GM_GOLD_PER_PLATINUM + n;
        // Typing outside the limits is turned back, not clamped: with a maximum of 5000, 7500
        // restores 2 and 500. The width test comes first, so that a cut-off candidate cannot pass.
        // The rewrite must be forced, because the user data still matches the old numbers.
        if (candidate <= 0xFFFFFFFFull && Clamp(u32(candidate), m_min, m_max) == candidate)
            SetValue(u32(candidate), false, true);
        else
            WriteBoxes(true);
    }

    // Unlike typing, a step past the maximum stops at it: 4800 plus 1000 with a maximum of 5000
    // gives 5000. The sum is made in 64 bits, so it cannot wrap round to a small value.
    void StepUp(u32 step) {
        const u64 next = u64(m_value) + step;
        SetValue(next > 0xFFFFFFFFull ? m_max : u32(next), false, true);
    }

    void RefreshMax() {
        const u32 style = Style();
        u32 maximum;
        if (style & GM_GOLDEDIT_DEPOSIT)
            maximum = GmGoldDepositLimit();
        else if (style & GM_GOLDEDIT_WITHDRAW)
            maximum = GmGoldWithdrawLimit();
        else if (style & GM_GOLDEDIT_CHARACTER)
            maximum = CharacterGold();
        else
            return;
        // Broadcasts that leave the limit as it was end here, without a notification.
        if (maximum == m_max)
            return;
        m_max = maximum;
        // Copied to a local because a parent may destroy the edit while handling a notification.
        // After each one, the handle is checked before the object is touched again.
        const FrHandle frame = Frame();
        SetValue(m_value, false, true);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameNotifyParent(frame, GM_GOLDEDIT_MAX_CHANGED, m_max, 0);
        // With a minimum of 100 and a new maximum of 30 the value stands at 100, above what is
        // available; this tells the parent so.
        if (FrFrameIsValid(frame) && m_max < m_min)
            FrFrameNotifyParent(frame, GM_GOLDEDIT_BELOW_MIN, 0, 0);
    }

    // The maximum starts at 0, so an edit without a money source holds any value at 0, or at its
    // minimum, until a maximum is set. Set the limits before the value.
    u32 m_value = 0, m_max = 0, m_min = 0;
    bool m_writing = false;
};

}  // namespace

u32 GmGoldCoinProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "gold coin: attached twice");
        // The attach message carries a pointer to the creation parameter, which may itself be
        // null.
        const auto* p = reinterpret_cast<const GmGoldCoinParam*>(*reinterpret_cast<const FrParam*>(wparam));
        auto* c = new Coin;
        c->frame = frame;
        if (p) {
            c->image = p->image;
            c->list = p->list ? HandleDup(p->list) : nullptr;
        }
        *msg->instance = c;
        // Subscribes to both stores, whichever one the coin drags; the cursor is worked out from
        // the coin's own store each time.
        if (CoinDraggable(msg->style)) {
            FrFrameSubscribe(frame, ITCLI_EVENT_GOLD);
            FrFrameSubscribe(frame, ITCLI_EVENT_STORAGE_GOLD);
            CoinCursor(frame, msg->style);
        } else {
            // Clicks pass through to what lies under it; the tip stays.
            FrFrameSetMouseMask(frame, 0, kMouseButtons);
        }
        break;
    }
    case FR_MSG_DETACH: {
        Coin* c = CtlTakeInstance<Coin>(msg, "gold coin: no object");
        // Closes a model still held if the coin goes away before its drag has ended.
        HandleCloseSafe(c->dragModel);
        HandleCloseSafe(c->list);
        delete c;
        break;
    }
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const Coin* c = CoinOf(msg);
        if (c && c->list && (p->dirty & (1u << kCoinLayer)))
            FrFrameAddImage(frame, p->frame, c->list, c->image, kCoinLayer, nullptr);
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        CoinStartDrag(msg, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    // The drag image goes first, since it was given the address of the model field; then the model
    // is closed and the field cleared, which the next drag start insists on. The parent is told
    // last, with the coin ready for another drag.
    case FR_MSG_DRAG_END: {
        CoinCursor(frame, msg->style);
        FrDragImageDestroy();
        if (Coin* c = CoinOf(msg)) {
            HandleCloseSafe(c->dragModel);
            c->dragModel = nullptr;
        }
        FrFrameNotifyParent(frame, GM_GOLD_DRAG_ENDED, wparam, 0);
        return 0;
    }
    case FR_MSG_DRAG_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (d->result) {
            SetCursorFile(frame, kCursorAccepted, 0, 0);
        } else {
            // A refusal sets the cursor twice, first by image and then by name, from two different
            // files.
            SetCursorFile(frame, kCursorRefused, 0, 0);
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kCursorRefusedNamed, name);
            FrFrameSetCursorByName(frame, name);
        }
        return 0;
    }
    case ITCLI_EVENT_GOLD:
    case ITCLI_EVENT_STORAGE_GOLD:
        CoinCursor(frame, msg->style);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmGoldProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        ASSERT_MSG(!*msg->instance, "gold display: attached twice");
        CreateDisplay(msg);
        break;
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Display>(msg, "gold display: no object");
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if ((n->senderId == GM_GOLD_COIN_GOLD || n->senderId == GM_GOLD_COIN_PLATINUM) &&
            n->code == GM_GOLD_DRAG_ENDED) {
            // Sent on under the display's own frame, so that its parent need not know the coins.
            // The drag record is passed through untouched.
            FrFrameNotifyParent(frame, GM_GOLD_DRAG_ENDED, n->first, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        LayOut(frame, msg->style, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE:
        MeasureDisplay(frame, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    case GM_GOLD_MSG_SET_AMOUNT:
        ShowAmount(msg, u32(wparam));
        return 0;
    case ITCLI_EVENT_GOLD:
    case ITCLI_EVENT_STORAGE_GOLD:
        MoneyBroadcast(msg, wparam);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmGoldEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        // Names the base class for the messages this one does not handle itself.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<GoldEdit>(msg, wparam, lparam);
}

// The result stays 0 if the frame does not fill it in.
u32 GmGoldEditGetValue(FrHandle frame) {
    u32 v = 0;
    FrFrameSend(frame, GM_GOLDEDIT_MSG_GET_VALUE, 0, FrParam(&v));
    return v;
}

u32 GmGoldEditGetMax(FrHandle frame) {
    u32 v = 0;
    FrFrameSend(frame, GM_GOLDEDIT_MSG_GET_MAX, 0, FrParam(&v));
    return v;
}

u32 GmGoldDepositLimit() {
    const u32 stored = StorageGold();
    // A full or overfull store takes nothing; the test also keeps the subtraction below from
    // wrapping. With 999400 stored and 5000 carried, the room of 600 is the limit.
    if (stored > GM_GOLD_STORAGE_MAX - 1)
        return 0;
    return std::min(CharacterGold(), GM_GOLD_STORAGE_MAX - stored);
}

u32 GmGoldWithdrawLimit() {
    const u32 carried = CharacterGold();
    // The same rule with the character's smaller cap: 98500 carried and 40000 stored allow 1500.
    if (carried > GM_GOLD_CHARACTER_MAX - 1)
        return 0;
    return std::min(StorageGold(), GM_GOLD_CHARACTER_MAX - carried);
}
