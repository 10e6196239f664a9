/*
 * Runs the dye page as a group frame holding one picker for each armour slot. The group pushes
 * each slot's item and colour from the creation context down to its picker with class messages,
 * and creation events make it push them again. A picker converts between dye codes and list
 * positions and notifies the group of the player's choices; the group alone writes them to the
 * context. Sounds, item types, forms and the two inner controls come from a replaceable table of
 * functions. The validity checks guard against the frame having gone while children were created
 * or the parent was notified.
 */
#include "Ui/Pregame/UiCrColor.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiCrContext.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"

namespace {

const UiCrColorOps* s_colorOps = nullptr;

// Looked up afresh on each call, so a new table takes effect at the next use; pickers already
// built keep the icon and list controls they were created with.
const UiCrColorOps& ColorOps() {
    return s_colorOps ? *s_colorOps : *UiCrColorDefaultOps();
}

FrParam ColorCoded(u32 id) {
    return reinterpret_cast<FrParam>(TextEncodeId(id));
}

// The creation value sits behind a pointer in wparam, not in wparam itself. A null pointer reads
// as 0, which a picker cannot tell from slot 0, the head.
FrParam ColorCreationParam(FrParam wparam) {
    const auto* param = reinterpret_cast<const FrParam*>(wparam);
    return param ? *param : 0;
}

struct PickerRow {
    const char16_t* picker;
    const char16_t* label;
};
constexpr PickerRow kPickerRows[CR_COLOR_PICKERS] = {
    {u"Head", u"HeadLabel"}, {u"Torso", u"TorsoLabel"}, {u"Legs", u"LegsLabel"},
    {u"Hands", u"HandsLabel"}, {u"Feet", u"FeetLabel"},
};
// Text ids run in slot order from here: the label of slot 3 uses 385 + 3 = 388.
constexpr u32 kLabelTextFirst = 385;
constexpr u32 kLabelColour = 0xFFFFEAB8;
constexpr u32 kShowHeadText = 409;

constexpr const char16_t* kFormPick = u"CharCreate-ItemColorPick";
constexpr const char16_t* kFormPickHead = u"CharCreate-ItemColorPickHead";
constexpr const char16_t* kFormNoHelm = u"CharCreate-ItemColorNoHelmColor";

// Professions whose head piece takes no dye.
bool NoHelmColour(u32 profession) {
    return profession == 6 || profession == 9;
}

// The picker shown at full alpha before the mouse moves over one: slot 1 for profession 6, slot 0
// for the others, including 9, whose head takes no dye either.
u32 HighlightedSlot(u32 profession) {
    return profession == 6 ? 1 : 0;
}

// ---------------------------------------------------------------- group

class ColorGroup : public UiCtlBase {
public:
    // Child ids carry meaning. A picker's id is its slot, so a notification's senderId can be used
    // as the slot directly; the labels follow at slot + 5, from 5 for the head to 9 for the feet.
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(ColorCreationParam(wparam));
        ASSERT_MSG(m_context, "creation context");
        const FrHandle f = Frame();
        const u32 lit = HighlightedSlot(CrContextGetProfession(m_context));
        for (u32 slot = 0; slot < CR_COLOR_PICKERS; ++slot) {
            const FrHandle picker = FrFrameCreate(f, 0, slot, CrItemColorPickProc, slot, kPickerRows[slot].picker);
            if (!FrFrameIsValid(f))
                return;
            if (picker) {
                FrFramePushProc(picker, UiCtlTipProc, 0);
                FrFrameSend(picker, CR_COLOR_MSG_SELECT, CrContextGetSlotColour(m_context, slot), 0);
                FrFrameSend(picker, CR_COLOR_MSG_ITEM, CrContextGetSlotItem(m_context, slot), 0);
                FrFrameSetAlpha(picker, slot == lit ? 1.0f : CR_COLOR_DIM);
            }
            if (const FrHandle label = FrFrameCreate(f, 0, slot + CR_COLOR_PICKERS, UiCtlTextProc,
                                                     ColorCoded(kLabelTextFirst + slot), kPickerRows[slot].label)) {
                FrFrameSetFont(label, 8);
                FrFrameSend(label, 68, reinterpret_cast<FrParam>(&kLabelColour), 0);
                FrFrameSend(label, 69, 16, 0);
            }
        }
        if (!FrFrameIsValid(f))
            return;
        // Subscribed last, when the children that the handlers look up by id are in place.
        for (u32 id : {u32(CR_EVENT_SEX), u32(CR_EVENT_SLOT_ITEM), u32(CR_EVENT_PROFESSION), u32(FR_MSG_HOVER_CHANGED)})
            FrFrameSubscribe(f, id);
        ApplyGroupForm();
    }

    // Sender ids from 5 up are the labels and are ignored. What n->first holds depends on the
    // code: a flag for the show-head note, a pointer to a CrColorChoice for a chosen dye.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->senderId >= CR_COLOR_PICKERS)
            return;
        if (n->code != CR_COLOR_NOTE_SHOW_HEAD && n->code != CR_COLOR_NOTE_CHOSEN)
            return;
        // The state limits the sound only; the choice below is stored in any state.
        if (CrContextGetState(m_context) == CR_STATE_BODY)
            ColorOps().playSound(CR_COLOR_SOUND);
        if (n->code == CR_COLOR_NOTE_SHOW_HEAD) {
            if (n->first)
                CrContextSetOption(m_context, CR_OPTION_SHOW_HEAD);
            else
                CrContextClearOption(m_context, CR_OPTION_SHOW_HEAD);
            return;
        }
        // The record lives on the picker's stack, so it is read here and not kept. Its index is a
        // list position, which CrDyeColour turns into a code: index 4 becomes colour 5.
        const auto* choice = reinterpret_cast<const CrColorChoice*>(n->first);
        if (choice && choice->index < CR_DYES)
            CrContextSetSlotColour(m_context, n->senderId, CrDyeColour(choice->index));
    }

    // Lights the picker under the mouse and dims the others. The hovered frame may be the picker
    // or something inside it, hence the ancestor test, and found lets at most one picker match.
    // With nothing hovered, all the pickers fade to 0.1.
    void OnHover(FrParam wparam) {
        const auto* change = reinterpret_cast<const FrHoverChange*>(wparam);
        const FrHandle hover = change ? change->hover : 0;
        const FrHandle f = Frame();
        bool found = false;
        for (u32 slot = 0; slot < CR_COLOR_PICKERS; ++slot) {
            const FrHandle picker = FrFrameGetChild(f, slot);
            if (!picker)
                continue;
            const bool over = !found && hover && FrFrameIsValid(hover) &&
                              (hover == picker || FrFrameIsAncestor(picker, hover));
            if (over) {
                found = true;
                FrFrameFade(picker, 0, CR_COLOR_DIM, 1.0f, CR_COLOR_FADE);
            } else {
                FrFrameFade(picker, 0, 1.0f, CR_COLOR_DIM, CR_COLOR_FADE);
            }
        }
    }

    // A change of sex leaves the slots' items and colours alone, so repainting the icons is
    // enough.
    void OnSexChanged(FrParam) {
        for (u32 slot = 0; slot < CR_COLOR_PICKERS; ++slot)
            if (const FrHandle picker = FrFrameGetChild(Frame(), slot))
                FrFrameSend(picker, CR_COLOR_MSG_REPAINT, 0, 0);
    }

    // wparam points to the slot number. The context has more slots than this page has pickers, so
    // slots from 5 up are dropped.
    void OnSlotItem(FrParam wparam) {
        const u32* slot = reinterpret_cast<const u32*>(wparam);
        if (!slot || *slot >= CR_COLOR_PICKERS)
            return;
        if (const FrHandle picker = FrFrameGetChild(Frame(), *slot)) {
            FrFrameSend(picker, CR_COLOR_MSG_ITEM, CrContextGetSlotItem(m_context, *slot), 0);
            FrFrameSend(picker, CR_COLOR_MSG_SELECT, CrContextGetSlotColour(m_context, *slot), 0);
            FrFrameSend(picker, CR_COLOR_MSG_REPAINT, 0, 0);
        }
    }

    // A slot without an item keeps its picker's last icon and selection; only its alpha and form
    // are renewed.
    void OnProfession(FrParam) {
        const FrHandle f = Frame();
        const u32 profession = CrContextGetProfession(m_context);
        const u32 lit = HighlightedSlot(profession);
        for (u32 slot = 0; slot < CR_COLOR_PICKERS; ++slot) {
            const FrHandle picker = FrFrameGetChild(f, slot);
            if (!picker)
                continue;
            if (const u32 item = CrContextGetSlotItem(m_context, slot)) {
                FrFrameSend(picker, CR_COLOR_MSG_ITEM, item, 0);
                FrFrameSend(picker, CR_COLOR_MSG_SELECT, CrContextGetSlotColour(m_context, slot), 0);
            }
            FrFrameSetAlpha(picker, slot == lit ? 1.0f : CR_COLOR_DIM);
            // Comes after CR_COLOR_MSG_ITEM because SetItem applies a form of its own by item
            // type. This one goes by profession and has to be the last applied.
            ColorOps().applyForm(picker, slot ? kFormPick : NoHelmColour(profession) ? kFormNoHelm : kFormPickHead);
            FrFrameSend(picker, CR_COLOR_MSG_REPAINT, 0, 0);
        }
        ApplyGroupForm();
    }

    static constexpr UiCtlMsgEntry<ColorGroup> kMessages[] = {
        UiCtlObserve(FR_MSG_HOVER_CHANGED, &ColorGroup::OnHover),
        UiCtlObserve(CR_EVENT_SEX, &ColorGroup::OnSexChanged),
        UiCtlObserve(CR_EVENT_SLOT_ITEM, &ColorGroup::OnSlotItem),
        UiCtlObserve(CR_EVENT_PROFESSION, &ColorGroup::OnProfession),
    };

private:
    void ApplyGroupForm() {
        ColorOps().applyForm(Frame(), NoHelmColour(CrContextGetProfession(m_context))
                                      ? u"CharCreate-ItemColorGroupNoHelmColor"
                                      : u"CharCreate-ItemColorGroup");
    }

    CCrContext* m_context = nullptr;
};

// ---------------------------------------------------------------- picker

constexpr u32 kDyeTable[CR_DYES] = {9, 2, 3, 4, 5, 6, 7, 8};

// Keeps only its slot; item and colour are passed straight on to the children. The order of
// kDyeTable has to match the context's dye order, since the group receives just an index and
// converts it with CrDyeColour.
class ColorPick : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        m_slot = u32(ColorCreationParam(wparam));
        ASSERT_MSG(m_slot <= 8, "creation slot");
        const FrHandle f = Frame();
        const UiCrColorOps& o = ColorOps();
        const CrItemImageParams icon{{2, 0, 0, 0}};
        if (const FrHandle image =
                FrFrameCreate(f, 0, CR_COLOR_CHILD_ICON, o.itemImageProc, reinterpret_cast<FrParam>(&icon), u"ItemIcon"))
            FrFrameSetMouseMask(image, 0, FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT);
        const CrColorListParams list{kDyeTable, 0, 0, CR_DYES, 2, -1};
        FrFrameCreate(f, 0x100, CR_COLOR_CHILD_LIST, o.colourListProc, reinterpret_cast<FrParam>(&list), u"Colors");
        if (!FrFrameIsValid(f))
            return;
        // Other slots never get this child, which OnChildNotify relies on to recognise the head
        // picker.
        if (m_slot == 0) {
            FrFrameCreate(f, CTL_BTN_CHECK, CR_COLOR_CHILD_SHOW_HEAD, CrItemColorShowHeadProc, 0, u"ShowHead");
            if (!FrFrameIsValid(f))
                return;
            ColorOps().applyForm(f, kFormPickHead);
        } else {
            ColorOps().applyForm(f, kFormPick);
        }
        FrFrameSubscribe(f, CR_EVENT_MAP_FAILED);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n)
            return;
        const FrHandle f = Frame();
        if (n->senderId == CR_COLOR_CHILD_LIST && n->code == CR_LIST_NOTE_CHOSEN) {
            // A local, so the group has to use it before FrFrameNotifyParent returns.
            const CrColorChoice choice{m_slot, u32(n->first)};
            FrFrameNotifyParent(f, CR_COLOR_NOTE_CHOSEN, reinterpret_cast<FrParam>(&choice), 0);
            if (!FrFrameIsValid(f))
                return;
            // A dyed helm is one the player wants to see.
            if (const FrHandle showHead = FrFrameGetChild(f, CR_COLOR_CHILD_SHOW_HEAD)) {
                // The box and the option are separate states: this ticks the box, and the
                // notification below has the group set the option.
                FrFrameSend(showHead, CTL_BTN_MSG_SET_CHECKED, 1, 0);
                FrFrameNotifyParent(f, CR_COLOR_NOTE_SHOW_HEAD, 1, 0);
            }
            return;
        }
        if (n->senderId == CR_COLOR_CHILD_SHOW_HEAD && (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED)) {
            ColorOps().playSound(CR_COLOR_SOUND);
            FrFrameNotifyParent(f, CR_COLOR_NOTE_SHOW_HEAD, n->code == CTL_BTN_CHECKED ? 1 : 0, 0);
        }
    }

    // Turns a colour code into a list position: 9 is found at index 0 and 5 at index 4. A code
    // outside the table, such as 1, leaves the list as it was.
    u32 OnSelect(FrParam wparam) {
        const u32 colour = u32(wparam);
        const u32* at = std::find(std::begin(kDyeTable), std::end(kDyeTable), colour);
        if (at != std::end(kDyeTable))
            if (const FrHandle list = FrFrameGetChild(Frame(), CR_COLOR_CHILD_LIST)) {
                // Shown, not picked: the picker tells nobody.
                const GmColorPickColours shown{kDyeTable, i32(at - kDyeTable)};
                FrFrameSend(list, GM_COLOR_PICK_MSG_COLOURS, FrParam(&shown), 0);
            }
        return 0;
    }

    u32 OnItem(FrParam wparam) {
        SetItem(u32(wparam));
        return 0;
    }

    u32 OnRepaint(FrParam) {
        if (const FrHandle icon = FrFrameGetChild(Frame(), CR_COLOR_CHILD_ICON))
            FrContentInvalidate(icon, 0, 0);
        return 0;
    }

    // Item 0 empties the icon and counts as dyeable, so the list is shown and the slot's usual
    // form comes back.
    void OnMapFailed(FrParam) { SetItem(0); }

    static constexpr UiCtlMsgEntry<ColorPick> kMessages[] = {
        UiCtlAnswer(CR_COLOR_MSG_SELECT, &ColorPick::OnSelect),
        UiCtlAnswer(CR_COLOR_MSG_ITEM, &ColorPick::OnItem),
        UiCtlAnswer(CR_COLOR_MSG_REPAINT, &ColorPick::OnRepaint),
        UiCtlObserve(CR_EVENT_MAP_FAILED, &ColorPick::OnMapFailed),
    };

private:
    void SetItem(u32 item) {
        const FrHandle f = Frame();
        if (const FrHandle icon = FrFrameGetChild(f, CR_COLOR_CHILD_ICON)) {
            const CrItemImageRecord record{0, item, 0};
            FrFrameSend(icon, CR_ICON_MSG_ITEM, reinterpret_cast<FrParam>(&record), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        // Only a head item can refuse dye, so for other slots, or with no item, the type stays 0
        // and the dyes stay visible.
        u32 type = 0;
        if (m_slot == 0 && item)
            type = ColorOps().itemType(item);
        const bool undyed = type == 6 || type == 9;
        if (const FrHandle list = FrFrameGetChild(f, CR_COLOR_CHILD_LIST))
            FrFrameShow(list, undyed ? 0 : 1);
        ColorOps().applyForm(f, undyed ? kFormNoHelm : m_slot == 0 ? kFormPickHead : kFormPick);
        // Has to follow applyForm, so that the children are laid out under the new form.
        FrFrameUpdateLayout(f);
    }

    u32 m_slot = 0;
};

// ---------------------------------------------------------------- stand-ins

class ItemImageStandIn : public UiCtlBase {
public:
    u32 OnItem(FrParam wparam) {
        const auto* record = reinterpret_cast<const CrItemImageRecord*>(wparam);
        m_item = record ? record->item : 0;
        FrContentInvalidate(Frame(), 0, 0);
        return 0;
    }
    static constexpr UiCtlMsgEntry<ItemImageStandIn> kMessages[] = {
        UiCtlAnswer(CR_ICON_MSG_ITEM, &ItemImageStandIn::OnItem),
    };

private:
    u32 m_item = 0;
};

// Because 0 is not a type that SetItem treats as undyeable, an item the client does not hold keeps
// its dye list.
u32 DefaultItemType(u32 item) {
    if (!ItCliGetContext())
        return 0;
    const ItemClient::CItem* it = ItCliItemFind(item);
    return it ? it->data.itemType : 0;
}

const UiCrColorOps s_colorDefaults = {
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    DefaultItemType,
    CrItemImageStandInProc,
    GmCtlColorPickProc,
    FrFrameApplyForm,
};

}  // namespace

const UiCrColorOps* UiCrColorDefaultOps() {
    return &s_colorDefaults;
}

// Kept by pointer, not copied: the table has to stay alive as long as it is set.
void UiCrColorSetOps(const UiCrColorOps* ops) {
    s_colorOps = ops;
}

const UiCrColorOps* UiCrColorOpsInUse() {
    return &ColorOps();
}

u32 CrItemColorGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ColorGroup>(msg, wparam, lparam);
}

u32 CrItemColorPickProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ColorPick>(msg, wparam, lparam);
}

// The answer to the class query makes this a UiCtlBtnProc button with the check style and its
// text. Box metrics are answered here too, unless there is nowhere to write them; what the switch
// leaves goes to FrFrameDefProc.
u32 CrItemColorShowHeadProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlBtnProc;
        q->baseParam = ColorCoded(kShowHeadText);
        *q->style |= CTL_BTN_CHECK;
        return 0;
    }
    case CTL_BTN_MSG_BOX_METRICS:
        if (lparam) {
            *reinterpret_cast<CtlBtnBoxMetrics*>(lparam) = CtlBtnBoxMetrics{16, 16, 2};
            return 0;
        }
        break;
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH: return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 CrItemImageStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ItemImageStandIn>(msg, wparam, lparam);
}
