/*
 * Drives the salvage and upgrade windows: each builds its child controls when attached, turns the
 * player's answer into one of the calls in the ops table, and then usually destroys its own frame.
 * Item data is read through the same table, so a caller can swap the source with
 * InvSalvageInstall. A salvage window fills a list with option rows, keeps the current choice and
 * refreshes its texts whenever the list reports a selection. The image lists are shared statics
 * that live from class registration to unregistration. Layout runs through one Arrange per class,
 * used both to measure and to place.
 */
#include "Ui/SkillsItems/Items/InvSalvage.h"

#include <cmath>
#include <cstring>
#include <map>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "Ui/SkillsItems/Items/InvSlot.h"

namespace {

constexpr TextId kCancel = 24, kSalvage = 38526, kPromptSeveral = 50580, kPromptUpgrade = 38527,
                 kPromptMaterials = 51162, kChance = 38528, kMaterialsNote = 52136, kMaterialsName = 44176,
                 kMaterialsAsk = 44177, kYes = 25, kNo = 26, kUpgradeQuestion = 52391, kApply = 39909;
constexpr u32 kArgNumber = TEXT_ARG_NUM_FIRST, kArgName = TEXT_ARG_CODED_FIRST, kArgSecond = TEXT_ARG_CODED_FIRST + 1;
constexpr u32 kTextStyle = 0x300, kCancelStyle = 0x8000, kButtonStyle = 0x8300, kListStyle = 0x6300,
              kOptionStyle = 0x200, kBoxStyle = 0x95030;
constexpr u32 kFontName = 7;
constexpr u32 kFormAll = 255, kFormShort = 1, kFormTarget = 65, kFormDescription = 69;
// The materials option is left out for items with these flags.
constexpr u32 kNoMaterials = 0x100 | 0x1000, kMaterialsItem = 1u << 19;
constexpr u32 kNoMaterialsValue = 1513;
// Both ends belong to the range: HeroArmour accepts slots 2 to 8 inclusive.
constexpr u32 kArmourFirst = 2, kArmourLast = 8;
constexpr u32 kKitFile = 144535, kFallbackFile = 175137, kFallbackImage = 3, kSlotSelected = 13;
constexpr u32 kPlaceText = 276, kPlaceList = 304, kPlaceIcon = 148;
constexpr u32 kSideTop = 0x10, kSideLeft = 0x04;
// The button width is a minimum and not a fixed size. The option icon is the 52 by 64 item cell at
// three quarters: 39 by 48.
constexpr float kButtonWidth = 100, kIconWidth = 39, kIconHeight = 48;

bool ItemsUp() { return ItCliGetContext() != nullptr; }
// An item counts as held only when the item client is up, knows the item and has a name key for
// it. The context test comes before the item calls, and item 0 is refused first. The other item
// queries rely on this having been asked.
u32 Held(u32 item) {
    u32 key = 0;
    return item && ItemsUp() && ItCliItemExists(item) && ItCliGetNameKey(item, &key) ? 1u : 0u;
}

// The entries are positional, so their order must match the fields of InvSalvageOps. The flags
// entry uses the item pointer without a test, so callers must know the item is held before asking
// for its flags. The inventory entries give 0 while the item client is down.
const InvSalvageOps kDefaults = {
    Held,
    ItCliGetItemQuantity,
    // The item data's flags (bits 8, 12, 19), not the record's held/named bits.
    [](u32 item) { return ItCliGetItem(item)->itemFlags; },
    // The value the inventory slots read for the same rule.
    ItCliGetItemColour,
    ItCliGetItemEquipSlot,
    [](u32 item) { return ItemsUp() ? ItCliGetItemOwnerInventory(item) : 0u; },
    [] { return ItemsUp() && ItCliHasInventory() ? ItCliGetInventoryId() : 0u; },
    [](u32 item, u32 form) { return ItCliGetItemName(item, form, 0); },
    [](u32 item, u32 form, const TextWord** name, const TextWord** description) {
        ItCliComposeItemName(item, form, 1, 0, name, description);
    },
    // The character client keeps the server's tracked values as key values.
    [](u32 entry) { return ChCliGetContext() ? ChCliFindKeyValue(entry) : 0u; },
    [] { ItCliSendSignalA(); },
    [] { ItCliSendSignalC(); },
    [](u32 i) { ItCliSendByte(i); },
    [] { ItCliSendSignalD(); },
    [] { ItCliSendSignalE(); },
};
// Just the pointer is stored, so a table handed to InvSalvageInstall must outlive its use here.
const InvSalvageOps* s_ops = &kDefaults;
const InvSalvageOps& Ops() { return *s_ops; }

// Shared art, made when the classes register.
HFrameImageList s_kit = nullptr, s_fallback = nullptr, s_slots = nullptr;

// Cuts a picture file into square cells. The kit file, for example, is 256 by 64 with cells of 64,
// which leaves room for 4 images, and 3 are declared.
HFrameImageList ListFromFile(u32 file, u32 cell, u32 width, u32 height, u32 count) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrImageListCreateFromFile(17, 7, 0, cell, cell, width, height, name, count);
}

// Gives text 3 when the item is not held or has no name, so the coded text arguments built from it
// do not get a null pointer.
const TextWord* Name(u32 item, u32 form) {
    const TextWord* n = Ops().itemHeld(item) ? Ops().itemName(item, form) : nullptr;
    return n ? n : TextEncodeId(3);
}

// Creating a child can run code that destroys the parent or the child again. Zero is returned in
// either case, and callers that still have work to do on the frame must stop on it.
FrHandle Make(FrHandle parent, u32 style, u32 id, FrMsgProc proc, FrParam param) {
    const FrHandle c = FrFrameCreate(parent, style, id, proc, param, nullptr);
    return FrFrameIsValid(parent) && c && FrFrameIsValid(c) ? c : 0;
}

// A missing child is skipped. The salvage window depends on that, as it makes no description line
// for a hero's armour.
void SetText(FrHandle parent, u32 id, const TextWord* text) {
    if (const FrHandle c = FrFrameGetChild(parent, id))
        FrFrameSend(c, CTLTEXTML_MSG_SET_TEXT, FrParam(text), 0);
}

// A picture of one image of a shared list, at a fixed size.
struct Picture {
    // Points at the shared handle instead of holding it, so the constant pictures below can exist
    // before the lists are loaded and notice when a list is closed and set to null.
    HFrameImageList* list;
    u32 index;
    FrSize size;
};

// The instance is a private copy of the creation parameter, made on attach and deleted on detach.
// The class messages are answered first because they have no instance to work on.
u32 PictureProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // On attach, wparam points at the creation parameter, so it takes one extra dereference to
        // reach the value given to Make. The windows below read their records the same way.
        const auto* p = reinterpret_cast<const Picture*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(p, "salvage picture: no parameter");
        *msg->instance = new Picture(*p);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Picture>(msg, "salvage picture: no object");
        return 0;
    case FR_MSG_PAINT: {
        const auto* p = static_cast<const Picture*>(*msg->instance);
        const auto* r = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The list handle is read afresh on each paint, and nothing is drawn while it is null.
        if (p && r && *p->list && (r->dirty & 1u))
            FrFrameAddImage(msg->frame, r->frame, *p->list, p->index, 0, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* p = static_cast<const Picture*>(*msg->instance);
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted && p)
            *m->wanted = p->size;
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

const Picture kKitPicture{&s_kit, 0, {32, 32}};
const Picture kFallbackPicture{&s_fallback, kFallbackImage, {64, 64}};

// Places (or measures) one child and cuts its space off the top.
void Row(FrHandle frame, u32 id, u32 flags, FrRect* rect, FrSize* measured, MarginsSizeSpec* spec = nullptr) {
    const FrHandle c = FrFrameGetChild(frame, id);
    // A missing or hidden child takes no space, so the Arrange methods can name optional children
    // without testing for them.
    if (!c || !FrFrameIsShown(c))
        return;
    MarginsSizeSpec none{};
    // A null size means place, anything else means measure. Every layout helper follows this
    // convention, which keeps the measured size and the real placement on the same path.
    if (measured)
        MarginsMeasure(c, flags, rect, measured, spec ? spec : &none);
    else
        MarginsPlace(c, flags, rect, spec ? spec : &none);
}
// Cuts empty space off the top by default, or off the left for gaps inside a row. When measuring,
// the running size is handed on as well so that the gap is counted.
void Gap(FrRect* rect, float amount, FrSize* measured, u32 sides = kSideTop) {
    if (measured)
        MarginsInsetRectSum(sides, rect, amount, measured);
    else
        MarginsInsetRect(sides, rect, amount);
}

// Two buttons side by side in a strip along the top, each at least 100
// wide, the first at the left and the second at the right.
void Buttons(FrHandle frame, u32 left, u32 right, FrRect* rect, FrSize* measured, float between) {
    // The width starts with the space between the buttons and grows by each shown button, counted
    // as at least 100. Buttons of 80 and 130 with 8 between them need 8 + 100 + 130 = 238. The
    // height is that of the taller one.
    float height = 0, width = between;
    for (const u32 id : {left, right})
        if (const FrHandle c = FrFrameGetChild(frame, id); c && FrFrameIsShown(c)) {
            FrSize s{};
            FrFrameMeasure(&s, c, FrSize{rect->right - rect->left, rect->top - rect->bottom});
            height = std::fmax(height, s.height);
            width += std::fmax(s.width, kButtonWidth);
        }
    if (measured)
        measured->width = std::fmax(measured->width, width);
    else {
        // The vertical axis points up and a rectangle is left, bottom, right, top, so the strip's
        // lower edge is the top minus the height.
        FrRect strip{rect->left, rect->top - height, rect->right, rect->top};
        MarginsSizeSpec a{MARGINS_WIDTH_MIN | MARGINS_HEIGHT_FIXED, kButtonWidth, height, 0, 0, 0, 0};
        MarginsSizeSpec b = a;
        if (const FrHandle c = FrFrameGetChild(frame, left); c && FrFrameIsShown(c))
            MarginsPlace(c, MARGINS_LEFT | MARGINS_TOP, &strip, &a);
        // The strip is built again because placing the first button may have changed it. The
        // second button has to be aligned against the right edge of the full strip.
        strip = FrRect{rect->left, rect->top - height, rect->right, rect->top};
        if (const FrHandle c = FrFrameGetChild(frame, right); c && FrFrameIsShown(c))
            MarginsPlace(c, MARGINS_RIGHT | MARGINS_TOP, &strip, &b);
    }
    // The height is taken off the rectangle here for both modes. That is why the measuring branch
    // above deals with the width alone.
    Gap(rect, height, measured);
}

// ---------------------------------------------------------------- option

class Option : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        const auto* p = reinterpret_cast<const u32*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        m_item = p ? p[0] : 0;
        const FrHandle name = Make(f, kTextStyle, 2, CtlTextMlProc, 0);
        if (!name)
            return;
        FrFrameSetFont(name, kFontName);
        // The zero test must come first, because the flags may be asked only of a real item.
        if (!m_item || (Ops().itemFlags(m_item) & kMaterialsItem)) {
            FrFrameSend(name, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(kMaterialsName)), 0);
        } else {
            const TextWord* title = nullptr;
            const TextWord* description = nullptr;
            Ops().composeName(m_item, kFormAll, &title, &description);
            FrFrameSend(name, CTLTEXTML_MSG_SET_TEXT, FrParam(title ? title : TextEncodeId(3)), 0);
            if (FrFrameIsValid(f) && description)
                if (const FrHandle d = Make(f, kTextStyle, 1, CtlTextMlProc, 0))
                    FrFrameSend(d, CTLTEXTML_MSG_SET_TEXT, FrParam(description), 0);
        }
        // Sending texts and creating children can end the frame, so it is checked again before
        // members are read.
        if (!FrFrameIsValid(f))
            return;
        if (m_item) {
            const GmCtlItemImageParams icon{0, 0, m_item, GM_ITEM_KIND_INVENTORY};
            Make(f, 0, 0, GmCtlItemImageProc, FrParam(&icon));
        } else {
            Make(f, 0, 0, PictureProc, FrParam(&kFallbackPicture));
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameSubscribe(f, INV_SALVAGE_EVENT_ICON);
        Tip();
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!r || !(r->dirty & 1u))
            return;
        const FrHandle f = Frame();
        // The selection mark is drawn from the inventory slots' own picture list and lines up with
        // the icon's left edge. Its lower edge lies half a font height below zero: with a font
        // height of 16 it runs from -8 to 40.
        if (m_selected && s_slots)
            if (const FrHandle icon = FrFrameGetChild(f, 0)) {
                FrPoint pos{};
                FrSize size{}, parent{};
                u32 flags = 0;
                FrFrameGetGeometry(icon, &pos, &size, &parent, &flags);
                const float bottom = -FrFrameGetFontHeight(f) / 2;
                FrFrameAddImage(f, FrRect{pos.x, bottom, pos.x + kIconWidth, bottom + kIconHeight}, s_slots,
                                kSlotSelected, 0, nullptr);
            }
        UiArtDrawHighlight(f, r->frame, 0, 1, FrFrameIsHovered(f) ? 1u : 0u, nullptr);
    }

    void OnResized(FrParam wparam) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam))
            Arrange(s->clientWidth, s->clientHeight, nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize size{};
        Arrange(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

    u32 OnGetSelected(FrParam) { return m_selected; }
    u32 OnDeselected(FrParam) { return Select(0); }
    u32 OnSelected(FrParam) { return Select(1); }
    u32 Select(u32 on) {
        m_selected = on;
        // Only a real item has a GmCtlItemImage as child 0. With item 0 the child is a plain
        // Picture, which has no use for the style message.
        if (const FrHandle icon = FrFrameGetChild(Frame(), 0); icon && m_item)
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_STYLE, m_selected, 0);
        FrFrameInvalidateContent(Frame());
        return 0;
    }
    u32 OnSetItem(FrParam wparam) {
        m_item = u32(wparam);
        Tip();
        FrFrameInvalidateContent(Frame());
        return 0;
    }
    u32 OnIcon(FrParam) {
        FrFrameInvalidateContent(Frame());
        return 0;
    }

    // These handlers are not virtual, so a new message needs an entry here to reach its method.
    static constexpr UiCtlMsgEntry<Option> kMessages[] = {
        UiCtlAnswer(INV_OPTION_MSG_DESELECT, &Option::OnDeselected),
        UiCtlAnswer(INV_OPTION_MSG_SELECT, &Option::OnSelected),
        UiCtlAnswer(INV_OPTION_MSG_GET_SELECTED, &Option::OnGetSelected),
        UiCtlAnswer(INV_OPTION_MSG_SET_ITEM, &Option::OnSetItem),
        UiCtlAnswer(INV_SALVAGE_EVENT_ICON, &Option::OnIcon),
    };

private:
    // An option without an item gets its tip cleared, which also removes a tip left from an
    // earlier item.
    void Tip() {
        const FrHandle f = Frame();
        if (!m_item) {
            FrFrameClearTip(f);
            return;
        }
        const GmTipItemBlock b{m_item, kFormAll};
        FrFrameSetTip(f, 0, GmTipItemProc, &b, sizeof b);
        FrFrameSetTipPlacement(f, 12, 3, FrPoint{0, 0});
    }

    void Arrange(float width, float height, FrSize* measured) {
        const FrHandle f = Frame();
        // The icon and the gap are cut from the left, then the name and the description are
        // stacked in what remains.
        FrRect rect{0, 0, width, height};
        MarginsSizeSpec icon{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kIconWidth, kIconHeight, 0, 0, 0, 0};
        if (const FrHandle c = FrFrameGetChild(f, 0)) {
            if (measured)
                MarginsMeasure(c, kPlaceIcon | MARGINS_CONSUME_WIDTH, &rect, measured, &icon);
            else
                MarginsPlace(c, kPlaceIcon | MARGINS_CONSUME_WIDTH, &rect, &icon);
        }
        Gap(&rect, 4, measured, kSideLeft);
        // The texts are measured apart from the icon because they stand beside it: widths are
        // added, but the height is the larger of the two. An icon part of 43 by 48 with texts of
        // 150 by 30 gives 193 by 48.
        FrSize text{};
        Row(f, 2, kPlaceText, &rect, measured ? &text : nullptr);
        // Row would skip a missing description by itself, but the half-line gap before it would
        // still be taken without this test.
        if (FrFrameGetChild(f, 1)) {
            Gap(&rect, FrFrameGetFontHeight(f) / 2, measured ? &text : nullptr);
            Row(f, 1, kPlaceText, &rect, measured ? &text : nullptr);
        }
        if (measured) {
            measured->width += text.width;
            measured->height = std::fmax(measured->height, text.height);
        }
    }

    u32 m_item = 0;
    u32 m_selected = 0;
};

// ---------------------------------------------------------------- salvage

class Salvage;
// Maps each live salvage window's frame to its object. OnAttach adds the entry and the destructor
// removes it, so InvSalvageGetInspect can tell these windows from other frames.
std::map<FrHandle, Salvage*> s_windows;

// The salvage window. OnAttach copies the record, builds the controls and picks a first choice;
// the list's notifications then go to Choose and the salvage button to Confirm. Cancelling,
// closing and losing the kit all end in the frame being destroyed. Whether more than one item is
// stacked is read once on attach, and decides the prompt, whether the window survives Confirm's
// direct materials path, and whether the destructor broadcasts a cleared target.
class Salvage : public UiCtlBase {
public:
    ~Salvage() {
        s_windows.erase(m_frame);
        // The game view forgets the salvage target unless more are left.
        if (!m_several) {
            const u32 none[2] = {0, 0};
            FrMsgBroadcast(INV_EVENT_SALVAGE, FrParam(none), 0);
        }
    }

    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        m_frame = f;
        s_windows[f] = this;
        // The record is read only during the attach, and every value needed later is copied into
        // members.
        const auto* r = reinterpret_cast<const InvSalvageRecord*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(r, "salvage window: no record");
        m_item = r->item;
        m_kit = r->kit;
        m_kitKind = r->kitKind;
        const bool held = Ops().itemHeld(m_item) != 0;
        m_several = held && Ops().itemQuantity(m_item) > 1 ? 1u : 0u;
        for (u32 i = 0; i < 3; ++i) {
            m_upgrades[i] = r->upgrades[i];
            // An upgrade the item client does not hold cannot be named.
            if (m_upgrades[i] && !Ops().itemHeld(m_upgrades[i])) {
                LOG_SRC(2, "salvage window: upgrade %u is not held, its option is left out", m_upgrades[i]);
                m_upgrades[i] = 0;
            }
        }
        // The description is the one child that may be left out on purpose. The other controls are
        // required, and the attach stops when one cannot be made.
        if (!HeroArmour())
            if (!Make(f, kTextStyle, INV_SALVAGE_DESCRIPTION, CtlTextMlProc, 0))
                return;
        if (!Make(f, kCancelStyle, INV_SALVAGE_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kCancel))) ||
            !Make(f, kButtonStyle, INV_SALVAGE_OK, UiCtlBtnProc, FrParam(TextEncodeId(kSalvage))) ||
            !Make(f, kTextStyle, INV_SALVAGE_KIT, PictureProc, FrParam(&kKitPicture)))
            return;
        const FrHandle list = Make(f, kListStyle, INV_SALVAGE_OPTIONS, CtlFrameListSelectProc, 0);
        if (!list)
            return;
        // Ends up as the lowest upgrade index offered, or stays on materials when there is none.
        // With upgrades in places 1 and 2, for example, option 1 is chosen first.
        u32 first = INV_SALVAGE_MATERIALS;
        bool offered = false;
        for (u32 i = 0; i < 3 && FrFrameIsValid(list); ++i) {
            if (!m_upgrades[i])
                continue;
            const u32 param[2] = {m_upgrades[i], 1};
            // The option's id is the upgrade's index. The same number comes back in the selection
            // notification, indexes m_upgrades in Choose and is sent by Confirm, so the three must
            // stay equal.
            const CtlFrameListItem e{kOptionStyle, i, InvSalvageOptionProc, FrParam(param)};
            FrFrameSend(list, CTL_FRAMELIST_MSG_ADD, FrParam(&e), 0);
            if (!offered)
                first = i;
            offered = true;
        }
        if (!FrFrameIsValid(list))
            return;
        if (MaterialsOffered()) {
            // The item itself is passed only when it is held and has the materials flag. Otherwise
            // 0 makes the option show the fallback picture.
            const u32 param[2] = {held && (Ops().itemFlags(m_item) & kMaterialsItem) ? m_item : 0u, 1};
            const CtlFrameListItem e{kOptionStyle, INV_SALVAGE_MATERIALS, InvSalvageOptionProc, FrParam(param)};
            FrFrameSend(list, CTL_FRAMELIST_MSG_ADD, FrParam(&e), 0);
            if (!FrFrameIsValid(f))
                return;
        }
        // A stack takes precedence over upgrades: two or more items get the several prompt even
        // when upgrades are offered.
        const TextId prompt = m_several ? kPromptSeveral : offered ? kPromptUpgrade : kPromptMaterials;
        if (!Make(f, kTextStyle, INV_SALVAGE_PROMPT, CtlTextMlProc,
                  FrParam(TextEncodeIdArgs(prompt, {TextArgCoded(kArgName, Name(m_item, kFormAll))}))))
            return;
        FrFrameSubscribe(f, INV_SALVAGE_EVENT_REMOVED);
        // The window's own choice is set before the list is asked, so m_chosen and the texts are
        // in order even if the list has no such option.
        Choose(first);
        // With nothing offered the list is empty: nothing to select.
        FrHandle option = 0;
        if (FrFrameIsValid(list))
            FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, m_chosen, FrParam(&option));
        if (option && FrFrameIsValid(list))
            FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, m_chosen, 0);
    }

    // The close is vetoed because the click arrives in OnChildNotify, which sends the cancel and
    // destroys the frame. Letting the close go on as well would end the window by a second route.
    void OnQueryClose(FrParam veto) override {
        // Closing cancels: the cancel button does it.
        if (veto)
            *reinterpret_cast<u32*>(veto) = 1;
        if (const FrHandle c = FrFrameGetChild(Frame(), INV_SALVAGE_CANCEL))
            FrFrameSend(c, CTL_BTN_MSG_CLICK, 0, 0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n)
            return;
        const FrHandle f = Frame();
        switch (n->senderId) {
        case INV_SALVAGE_OPTIONS:
            // Choose checks the number again, so a selection without an upgrade behind it changes
            // nothing.
            if (n->code == CTL_FRAMELIST_SELECTED)
                Choose(u32(n->first));
            return;
        case INV_SALVAGE_CANCEL:
            if (n->code == CTL_BTN_CLICKED) {
                Ops().cancel();
                FrFrameDestroy(f);
            }
            return;
        case INV_SALVAGE_OK:
            if (n->code == CTL_BTN_CLICKED)
                Confirm();
            return;
        case INV_SALVAGE_BOX:
            // Button 6 carries the yes label and button 4 the no label, as set in Confirm. No only
            // shows the window again, which Confirm had hidden, with the choice as it was.
            if (n->code == DLG_MSG_CLICKED_6) {
                Ops().salvageMaterials();
                FrFrameDestroy(f);
            } else if (n->code == DLG_MSG_CLICKED_4) {
                FrFrameShow(f, 1);
            }
            return;
        default:
            return;
        }
    }

    void OnResized(FrParam wparam) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam))
            Arrange(s->clientWidth, s->clientHeight, nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize size{};
        Arrange(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

    u32 OnRemoved(FrParam wparam) {
        const auto* p = reinterpret_cast<const u32*>(wparam);
        // Word 1 of the event is the removed item. Without its kit the window is of no use, so it
        // goes; a window opened with kit 0 ignores the event.
        if (p && m_kit && p[1] == m_kit)
            FrFrameDestroy(Frame());
        return 0;
    }

    static constexpr UiCtlMsgEntry<Salvage> kMessages[] = {
        UiCtlAnswer(INV_SALVAGE_EVENT_REMOVED, &Salvage::OnRemoved),
    };

    void Inspect(InvSalvageInspect* out) const { *out = {m_chosen, m_several, m_chance}; }

private:
    // A hero's armour is salvaged without the description line.
    bool HeroArmour() const {
        // An item that is not held counts as no hero's armour, so its window does get the
        // description line.
        if (!Ops().itemHeld(m_item))
            return false;
        const u32 slot = Ops().itemEquipSlot(m_item);
        return slot >= kArmourFirst && slot <= kArmourLast && Ops().itemInventory(m_item) != Ops().ownInventory();
    }

    // Decides whether the list gets the materials option. A kit of the no-chance kind rules it out
    // whatever the item, while an item that is not held lets it through, since its flags cannot be
    // read. For a held item either flag is enough to drop it: 0x1000 alone does so, as does the
    // excluded value.
    bool MaterialsOffered() const {
        if (m_kitKind == INV_SALVAGE_KIT_NO_CHANCE)
            return false;
        if (!Ops().itemHeld(m_item))
            return true;
        return !(Ops().itemFlags(m_item) & kNoMaterials) && Ops().itemValue16(m_item) != kNoMaterialsValue;
    }

    // Makes an option current and brings the description and the kit picture into line with it. An
    // upgrade number without an upgrade is ignored. Materials is accepted even if the list does
    // not offer it, because OnAttach falls back to it. The kit picture is shown for materials and
    // hidden for upgrades, whose description gives the chance instead.
    void Choose(u32 o) {
        if (o > INV_SALVAGE_MATERIALS || (o < INV_SALVAGE_MATERIALS && !m_upgrades[o]))
            return;
        const FrHandle f = Frame();
        m_chosen = o;
        const FrHandle kit = FrFrameGetChild(f, INV_SALVAGE_KIT);
        if (o == INV_SALVAGE_MATERIALS) {
            SetText(f, INV_SALVAGE_DESCRIPTION, TextEncodeId(kMaterialsNote));
            if (kit)
                FrFrameShow(kit, 1);
        } else {
            // Worked out again at each choice, so it follows the tracked values as they stand now.
            // Choosing materials leaves the last result in m_chance.
            m_chance = InvSalvageChance(m_kitKind, Ops().trackedValue(45), Ops().trackedValue(46));
            SetText(f, INV_SALVAGE_DESCRIPTION,
                    TextEncodeIdArgs(kChance, {TextArgNum(kArgNumber, u32(m_chance)),
                                               TextArgCoded(kArgName, Name(m_item, kFormShort))}));
            if (kit)
                FrFrameShow(kit, 0);
        }
        // Arrange places the description differently with and without the kit picture, so a change
        // of choice needs a new layout.
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
    }

    // Hides the window first, then acts on the choice. An upgrade is sent at once and ends the
    // window. Materials would cost the upgrades, so if any is present a box asks first and
    // OnChildNotify finishes the work; with none the request goes out directly.
    void Confirm() {
        const FrHandle f = Frame();
        FrFrameShow(f, 0);
        if (m_chosen < INV_SALVAGE_MATERIALS) {
            Ops().salvageUpgrade(m_chosen);
            FrFrameDestroy(f);
            return;
        }
        if (m_upgrades[0] || m_upgrades[1] || m_upgrades[2]) {
            // A box from an earlier confirm that was answered with no may still be there, and the
            // new one takes the same child id.
            if (const FrHandle old = FrFrameGetChild(f, INV_SALVAGE_BOX))
                FrFrameDestroy(old);
            const FrHandle box = Make(f, kBoxStyle, INV_SALVAGE_BOX, UiDlgMsgProc, FrParam(TextEncodeId(kMaterialsAsk)));
            if (!box)
                return;
            FrFramePushProc(box, UiCtlDlgProc, 0);
            // The box is checked before each send because handling the one before may have ended
            // it.
            if (FrFrameIsValid(box))
                FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kYes)), 0);
            if (FrFrameIsValid(box))
                FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kNo)), 0);
            return;
        }
        Ops().salvageMaterials();
        // With more of the stack left the window stays, hidden, for the next.
        if (!m_several)
            FrFrameDestroy(f);
    }

    // Stacks the prompt, the buttons, the options and a last row, with half a font height between
    // them. The last row holds the kit picture and the description side by side.
    void Arrange(float width, float height, FrSize* measured) {
        const FrHandle f = Frame();
        const float h = FrFrameGetFontHeight(f) / 2;
        FrRect rect{0, 0, width, height};
        Row(f, INV_SALVAGE_PROMPT, kPlaceText, &rect, measured);
        Gap(&rect, h, measured);
        Buttons(f, INV_SALVAGE_CANCEL, INV_SALVAGE_OK, &rect, measured, 0);
        Gap(&rect, h, measured);
        Row(f, INV_SALVAGE_OPTIONS, kPlaceList, &rect, measured);
        Gap(&rect, h, measured);
        FrRect row = rect;
        FrSize size{};
        if (const FrHandle kit = FrFrameGetChild(f, INV_SALVAGE_KIT); kit && FrFrameIsShown(kit)) {
            Gap(&row, 4, measured ? &size : nullptr, kSideLeft);
            Row(f, INV_SALVAGE_KIT, kPlaceIcon | MARGINS_CONSUME_WIDTH, &row, measured ? &size : nullptr);
            Gap(&row, 4, measured ? &size : nullptr, kSideLeft);
        } else {
            // Without the kit picture the description is indented by seven half font heights. A
            // font height of 16 gives 56.
            Gap(&row, 7 * h, measured ? &size : nullptr, kSideLeft);
        }
        Row(f, INV_SALVAGE_DESCRIPTION, kPlaceText, &row, measured ? &size : nullptr);
        // The last row was measured into its own size. It lies below the rest, so its width
        // competes with the width so far while its height is added.
        if (measured) {
            measured->width = std::fmax(measured->width, size.width);
            measured->height += size.height;
        }
    }

    FrHandle m_frame = 0;
    u32 m_item = 0;
    u32 m_upgrades[3] = {};
    u32 m_chosen = INV_SALVAGE_MATERIALS;
    u32 m_kit = 0, m_kitKind = 0;
    // Set from the quantity when the window opens and not read again afterwards.
    u32 m_several = 0;
    i32 m_chance = 0;
};

// ---------------------------------------------------------------- upgrade

class Upgrade : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        const auto* r = reinterpret_cast<const InvUpgradeRecord*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(r, "upgrade window: no record");
        for (const u32 item : {r->target, r->shown, r->upgrade})
            if (!Ops().itemHeld(item)) {
                // Nothing to show or agree to: decline, as a close would.
                LOG_SRC(2, "upgrade window: item %u is not held, declined", item);
                // Setting m_done keeps the later removal from declining again. The frame is not
                // destroyed here because it is still being created; m_refused leaves that to
                // InvUpgradeProc.
                m_done = m_refused = true;
                Ops().decline();
                return;
            }
        if (!Make(f, kTextStyle, INV_UPGRADE_QUESTION, CtlTextMlProc,
                  FrParam(TextEncodeIdArgs(kUpgradeQuestion, {TextArgCoded(kArgName, Name(r->upgrade, kFormShort)),
                                                              TextArgCoded(kArgSecond, Name(r->target, kFormTarget))}))))
            return;
        const GmCtlItemImageParams icon{0, 0, r->shown, GM_ITEM_KIND_INVENTORY};
        if (!Make(f, 0, INV_UPGRADE_ICON, GmCtlItemImageProc, FrParam(&icon)))
            return;
        const FrHandle name = Make(f, kTextStyle, INV_UPGRADE_NAME, CtlTextMlProc, FrParam(Name(r->shown, kFormTarget)));
        if (!name)
            return;
        FrFrameSetFont(name, kFontName);
        const TextWord* title = nullptr;
        const TextWord* description = nullptr;
        Ops().composeName(r->shown, kFormDescription, &title, &description);
        if (!Make(f, kTextStyle, INV_UPGRADE_DESCRIPTION, CtlTextMlProc, FrParam(description)) ||
            !Make(f, kButtonStyle, INV_UPGRADE_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kCancel))))
            return;
        Make(f, kButtonStyle, INV_UPGRADE_APPLY, UiCtlBtnProc, FrParam(TextEncodeId(kApply)));
    }

    void OnQueryClose(FrParam) override {
        // After an accept or an earlier decline the question is settled, and closing must not send
        // another answer.
        if (m_done)
            return;
        m_done = true;
        Ops().decline();
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->code != CTL_BTN_CLICKED)
            return;
        if (n->senderId == INV_UPGRADE_APPLY && !m_done) {
            // Set before the call and the destruction, so a close request raised by either finds
            // the question answered.
            m_done = true;
            Ops().accept();
            FrFrameDestroy(Frame());
        } else if (n->senderId == INV_UPGRADE_CANCEL) {
            // Goes through the close so that the decline is sent in one place.
            FrFrameClose(Frame());
        }
    }

    void OnResized(FrParam wparam) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam))
            Arrange(s->clientWidth, s->clientHeight, nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize size{};
        Arrange(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

private:
    void Arrange(float width, float height, FrSize* measured) {
        const FrHandle f = Frame();
        const float h = FrFrameGetFontHeight(f) / 2;
        FrRect rect{0, 0, width, height};
        Row(f, INV_UPGRADE_QUESTION, kPlaceText, &rect, measured);
        Gap(&rect, h, measured);
        Buttons(f, INV_UPGRADE_CANCEL, INV_UPGRADE_APPLY, &rect, measured, 8);
        Gap(&rect, h, measured);
        FrRect row = rect;
        FrSize size{};
        // The icon gets the full 52 by 64 item cell, where the rows of the salvage list use 39 by
        // 48.
        MarginsSizeSpec icon{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, 52, 64, 0, 0, 0, 0};
        Row(f, INV_UPGRADE_ICON, kPlaceIcon | MARGINS_CONSUME_WIDTH, &row, measured ? &size : nullptr, &icon);
        Gap(&row, 4, measured ? &size : nullptr, kSideLeft);
        Row(f, INV_UPGRADE_NAME, kPlaceText, &row, measured ? &size : nullptr);
        Gap(&row, h, measured ? &size : nullptr);
        Row(f, INV_UPGRADE_DESCRIPTION, kPlaceText, &row, measured ? &size : nullptr);
        if (measured) {
            measured->width = std::fmax(measured->width, size.width);
            // The lower part is never counted as less than the icon's 64, so short texts cannot
            // cut it off: a measured height of 40 still adds 64.
            measured->height += std::fmax(size.height, 64);
        }
    }

    bool m_done = false;

public:
    bool m_refused = false;  // destroyed once its creation stands
};

// Shared entry for both windows. The class query names the group control as base, and the other
// class messages stop here because no object exists for them. Everything else goes to the object
// of type T.
template <class T>
u32 WindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

}  // namespace

// Null brings back the defaults. The change acts on windows that are already open too, since they
// look up the table on every call.
void InvSalvageInstall(const InvSalvageOps* ops) { s_ops = ops ? ops : &kDefaults; }
const InvSalvageOps& InvSalvageDefaults() { return kDefaults; }
const InvSalvageOps& InvSalvageInUse() { return Ops(); }

// Gives the chance in percent, 50 less 3 for each point of the two tracked values together, with
// the fraction dropped. A sum of 0 gives 50 and a sum of 20 about -10, as the result is not held
// at zero. A kit of the no-chance kind gives 0 without looking at the values.
i32 InvSalvageChance(u32 kitKind, u32 e45, u32 e46) {
    if (kitKind == INV_SALVAGE_KIT_NO_CHANCE)
        return 0;
    // Added in 64 bits because two large 32-bit values would wrap around.
    const float sum = float(u64(e45) + u64(e46));
    const float chance = 100.0f * (0.5f - 0.03f * sum);
    if (chance >= 2147483648.0f)
        return INT32_MAX;
    // Very large sums fall below the range of i32, where the conversion would be undefined, so the
    // limit is returned instead.
    if (chance <= -2147483648.0f)
        return INT32_MIN;
    return i32(chance);
}

// Handles registration itself because this class owns the kit picture list; the remaining messages
// go to WindowProc. The null tests keep a second registration from loading the list again, and
// clearing the handle on unregistering lets a later one load it anew.
u32 InvSalvageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_REGISTER) {
        if (!s_kit)
            s_kit = ListFromFile(kKitFile, 64, 256, 64, 3);
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_UNREGISTER) {
        HandleCloseSafe(s_kit);
        s_kit = nullptr;
        return 0;
    }
    return WindowProc<Salvage>(msg, wparam, lparam);
}

// Runs the normal handling first and then looks for a refusal, so the window is removed only once
// its creation is complete. The frame and the instance are tested because that handling may have
// ended them.
u32 InvUpgradeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const u32 r = WindowProc<Upgrade>(msg, wparam, lparam);
    if (msg->id == FR_MSG_CREATED && FrFrameIsValid(msg->frame) && *msg->instance &&
        UiCtlInstanceGet<Upgrade>(msg)->m_refused)
        FrFrameDestroy(msg->frame);
    return r;
}

// Owns the two lists the options draw from, the fallback picture and the slot pictures. Both are
// made on the first registration and given up on unregistering.
u32 InvSalvageOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        if (!s_fallback)
            s_fallback = ListFromFile(kFallbackFile, 64, 256, 256, 11);
        if (!s_slots) {
            // The inventory slots' picture list, as they choose it.
            char16_t name[FILE_NAME_CHARS];
            // The choice between the two files is made when the list is loaded and stays until the
            // class is unregistered.
            FileIdToName(InvSlotInUse().playerSex() ? INV_SLOT_PICTURES_A : INV_SLOT_PICTURES_B, name);
            // Cells of 52 by 64 in a picture of 260 by 256 make 5 columns and 4 rows, which is the
            // count of 20. The selection mark is number 13 of these.
            s_slots = FrImageListCreateFromFile(19, 7, 0, 52, 64, 260, 256, name, 20);
        }
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_fallback);
        HandleCloseSafe(s_slots);
        s_fallback = s_slots = nullptr;
        return 0;
    default:
        break;
    }
    return UiCtlInstanceProc<Option>(msg, wparam, lparam);
}

// Copies the choice, the stack flag and the chance of a live salvage window. For any other handle,
// or a null target, it returns false and writes nothing.
bool InvSalvageGetInspect(FrHandle window, InvSalvageInspect* out) {
    const auto it = s_windows.find(window);
    if (it == s_windows.end() || !out)
        return false;
    it->second->Inspect(out);
    return true;
}
