/*
 * Fills a scroll view with attribute rows for one agent and keeps them in step with the character
 * client. The list rebuilds all its rows when its agent or that agent's professions change, and
 * adds or removes single rows on the entry and dropped events. Buttons and level displays
 * subscribe for themselves and read their entry again when an event names it. A click only asks
 * for a raise or a lower; the new numbers come back through those events. Client reads go through
 * one replaceable table of functions, and the look rules near the end are plain functions of the
 * values read.
 */
#include "Ui/MapGuildPanels/Character/AttribList.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

// ---------------------------------------------------------------- readers

const AttribReaders kDefaults = {
    [](u32 agent, u32 attribute) -> const ChCliAttribEntry* {
        // The context is tested before the client is asked, and a number above 50 is turned away
        // here. Either case gives null, which the look rules treat as no entry.
        return ChCliGetContext() && attribute <= ATTRIB_MAX ? ChCliGetAttribute(agent, attribute) : nullptr;
    },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetAttribPoints(agent) : 0u; },
    [](u32 agent, u32* cursor) -> const ChCliAttribEntry* {
        // Without a character context the first step already gives null, so the walk in Rebuild
        // ends with an empty list.
        return ChCliGetContext() ? ChCliAttribNextShown(agent, cursor) : nullptr;
    },
    [](u32 agent, u32 attribute) { return ChCliGetContext() ? ChCliAttribRaise(agent, attribute) : 1u; },
    [](u32 agent, u32 attribute) { return ChCliGetContext() ? ChCliAttribLower(agent, attribute) : 1u; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetStateFlag0() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetMapFlags() : 0u; },
};
// Not null at any time, because AttribSetReaders puts the defaults in place of null; R() relies on
// that.
const AttribReaders* g_readers = &kDefaults;
const AttribReaders& R() {
    return *g_readers;
}

constexpr u32 kTextNumber = 4;
constexpr u32 kNameStyle = 0x28000, kLevelTextStyle = 0x29000, kTextFormat = 64;
constexpr u32 kNameMouseBit = 16;
constexpr u32 kButtonStyle = 0x8080;
constexpr u32 kTipAnchor = 10, kTipAlignName = 3, kTipAlign = 5;
constexpr const char16_t* kRowForm = u"Attributes-ListItem";

const TextWord* Number(u32 n) {
    return TextEncodeIdArgs(kTextNumber, {TextArgNum(TEXT_ARG_NUM_FIRST, n)});
}

// The tip parameter carries the agent and attribute, not their current numbers. The frame is
// tested again between the two calls, so the placement is skipped when the frame is gone by then.
void SetTip(FrHandle frame, u32 flags, u32 agent, u32 attribute, FrPoint offset, u32 align) {
    const GmTipCharAttribParam p{agent, attribute};
    FrFrameSetTip(frame, flags, GmTipCharAttribProc, &p, sizeof p);
    if (FrFrameIsValid(frame))
        FrFrameSetTipPlacement(frame, kTipAnchor, align, offset);
}

// The attach message's wparam points to the creation parameter.
const AttribRowParam& ParamOf(FrParam wparam, const char* what) {
    // There are two steps here: wparam is the address of a word, and that word holds the address
    // of the AttribRowParam. A null at either step ends in the assertion with the caller's text.
    const auto* word = reinterpret_cast<const FrParam*>(wparam);
    const auto* p = word ? reinterpret_cast<const AttribRowParam*>(*word) : nullptr;
    if (!p)
        AssertFatal(what, "AttribList", __LINE__);
    // Callers copy the result instead of keeping the reference, because AddRow and Row::OnCreate
    // pass the address of a local.
    return *p;
}

// A null wparam comes through as null, so each handler tests the event before it reads it.
const ChCliAttribEvent* EventOf(FrParam wparam) {
    return reinterpret_cast<const ChCliAttribEvent*>(wparam);
}

// ---------------------------------------------------------------- list

struct List : CtlObject {
    // 0 means no agent: Rebuild then leaves the list empty and the event cases ignore what
    // arrives.
    u32 agent = 0;

    // Looked up on each use instead of being stored, so no stale handle is kept after the view
    // goes away.
    FrHandle View() const { return FrFrameGetChild(Frame(), ATTRIB_LIST_VIEW); }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view =
            FrFrameCreate(f, ATTRIB_LIST_VIEW_STYLE, ATTRIB_LIST_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        // Creating a child runs other handlers, so the list's own frame is tested again after each
        // step and the rest is skipped once it is gone.
        if (!FrFrameIsValid(f))
            return;
        if (FrFrameIsValid(view) && !FrFrameTestStyle(f, ATTRIB_LIST_NO_BACKGROUND))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        // The agent normally arrives later with ATTRIB_LIST_MSG_AGENT, so at this point the call
        // just clears the view.
        if (FrFrameIsValid(f))
            Rebuild();
        for (const u32 id : {CH_ATTRIB_EVENT_DROPPED, CH_ATTRIB_EVENT_ENTRY, ATTRIB_EVENT_PROFESSIONS})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    // The attribute number doubles as the item id, which is how the event cases find or remove a
    // row. The parameter lives on the stack, so a row has to read it while it is being created, as
    // Row::OnCreate does.
    void AddRow(FrHandle view, u32 attribute) {
        const AttribRowParam p{agent, attribute};
        const CtlFrameListItem item{0, attribute, AttribRowProc, FrParam(&p)};
        CtlFrameListAddItem(view, &item);
    }

    void Rebuild() {
        const FrHandle f = Frame(), view = View();
        if (!view)
            return;
        // Clearing comes before the agent test so that a change to agent 0 empties the list
        // instead of leaving the old rows.
        FrFrameSend(view, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        if (!agent)
            return;
        u32 cursor = 0;
        // Both handles are tested ahead of each read, since adding a row runs creation code that
        // could take the list down. The cursor belongs to the reader, and a null entry ends the
        // walk.
        for (const ChCliAttribEntry* e; FrFrameIsValid(f) && FrFrameIsValid(view) && (e = R().next(agent, &cursor));)
            AddRow(view, e->attribute);
    }

    // The list wants whatever its view wants for the same offer, and nothing at all when there is
    // no view.
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        FrSize size{0, 0};
        if (const FrHandle view = View())
            FrFrameMeasure(&size, view, {m->offeredWidth, m->offeredHeight});
        *m->wanted = size;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        switch (msg->id) {
        case ATTRIB_LIST_MSG_AGENT:
            // Naming the same agent again keeps the existing rows; only a different number pays
            // for a rebuild.
            if (u32(w) != agent) {
                agent = u32(w);
                Rebuild();
            }
            return;
        // For this event `second` is the attribute number itself. It is compared with ATTRIB_MAX
        // before it is narrowed to u32, and the row is removed only if the list has one.
        case CH_ATTRIB_EVENT_DROPPED: {
            const ChCliAttribEvent* e = EventOf(w);
            const FrHandle view = View();
            if (e && agent && e->agent == agent && view && e->second <= ATTRIB_MAX &&
                CtlFrameListGetItem(view, u32(e->second)))
                FrFrameSend(view, CTL_FRAMELIST_MSG_REMOVE, e->second, 0);
            return;
        }
        // Here `second` is the address of the entry. Only a missing row is added; one that exists
        // is left alone, because its buttons and level display handle the same event themselves.
        case CH_ATTRIB_EVENT_ENTRY: {
            const ChCliAttribEvent* e = EventOf(w);
            const auto* entry = e ? reinterpret_cast<const ChCliAttribEntry*>(e->second) : nullptr;
            const FrHandle view = View();
            if (entry && agent && e->agent == agent && view && !CtlFrameListGetItem(view, entry->attribute))
                AddRow(view, entry->attribute);
            return;
        }
        // The event starts with the agent. New professions can change which attributes are listed,
        // so the rows are walked afresh instead of being patched one by one.
        case ATTRIB_EVENT_PROFESSIONS: {
            const auto* words = reinterpret_cast<const u32*>(w);
            if (words && agent && words[0] == agent)
                Rebuild();
            return;
        }
        default: return;
        }
    }
};

// ---------------------------------------------------------------- row

struct Row : CtlObject {
    void OnCreate(FrParam w) {
        const AttribRowParam p = ParamOf(w, "attribute row without its parameter");
        // Tested before the number reaches the children or ConstAttributeName.
        if (p.attribute > ATTRIB_MAX)
            AssertFatal("attribute out of range", "AttribList", __LINE__);
        const FrHandle f = Frame();
        // The children are made one at a time with the row tested in between. All three get the
        // address of the local copy `p`, which lasts until this method returns.
        FrFrameCreate(f, 0, ATTRIB_ROW_DEC, AttribBtnDecProc, FrParam(&p), u"BtnDec");
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0, ATTRIB_ROW_INC, AttribBtnIncProc, FrParam(&p), u"BtnInc");
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0, ATTRIB_ROW_LEVEL, AttribLevelProc, FrParam(&p), u"Level");
        if (!FrFrameIsValid(f))
            return;
        const FrHandle name =
            FrFrameCreate(f, kNameStyle, ATTRIB_ROW_NAME, CtlTextProc,
                          FrParam(TextEncodeId(ConstAttributeName(p.attribute))), u"Name");
        if (FrFrameIsValid(name)) {
            FrFrameSetMouseMask(name, kNameMouseBit, 0);
            u32 colour = ATTRIB_COLOUR_NAME;
            // The message takes the address of the colour, not the colour, so it needs a variable
            // to point at.
            FrFrameSend(name, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
            if (FrFrameIsValid(name))
                FrFrameSend(name, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
            if (FrFrameIsValid(name))
                SetTip(name, 0, p.agent, p.attribute, {0, 0}, kTipAlignName);
        }
        // The form is applied last, when all four named children have been created.
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, kRowForm);
    }
};

// ---------------------------------------------------------------- buttons

// The two buttons share one procedure; the kind decides the rules.
class AttribBtn {
public:
    // Virtual because BtnProc destroys the object through a base pointer.
    virtual ~AttribBtn() = default;
    virtual void Refresh() = 0;
    virtual u32 Kind() const = 0;
    virtual void Apply() = 0;
    virtual void SetTooltip() = 0;

    void OnCreate(FrHandle frame, FrParam w) {
        const AttribRowParam p = ParamOf(w, "attribute button without its parameter");
        // The members are filled before anything else, since Refresh and SetTooltip work from
        // them.
        m_frame = frame;
        m_agent = p.agent;
        m_attribute = p.attribute;
        const FrHandle button = FrFrameCreate(frame, kButtonStyle, 0, CtlBtnProc, 0, nullptr);
        // The tests use the parameter, not m_frame: detaching the frame frees this object, and a
        // member could not be read after that.
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(button)) {
            // The kind is stored before the skin goes on, because the skin takes its sheet cell
            // and label shift from this value.
            FrFrameSetUserData(button, Kind());
            FrFramePushProc(button, AttribBtnSkinProc, 0);
        }
        if (FrFrameIsValid(frame))
            Refresh();
        if (FrFrameIsValid(frame))
            SetTooltip();
        // Both kinds listen for points, though only the raise look depends on them; for the lower
        // button it is one more refresh with the same result.
        for (const u32 id : {CH_ATTRIB_EVENT_POINTS, CH_ATTRIB_EVENT_ENTRY})
            if (FrFrameIsValid(frame))
                FrFrameSubscribe(frame, id);
    }

    u32 Agent() const { return m_agent; }
    u32 Attribute() const { return m_attribute; }

protected:
    FrHandle Button() const { return FrFrameGetChild(m_frame, 0); }
    // Visibility goes to the outer frame and the enabled state to the inner button, so a button
    // that is hidden takes its whole frame with it. Handles are copied to locals first because the
    // calls may end in a detach that frees this object.
    void Show(const AttribBtnLook& look) {
        const FrHandle f = m_frame, b = Button();
        if (!b)
            return;
        CtlBtnSetText(b, Number(look.label));
        if (FrFrameIsValid(f))
            FrFrameShow(f, look.shown);
        if (FrFrameIsValid(f) && FrFrameIsValid(b))
            FrFrameEnable(b, look.enabled);
    }
    void Tip(u32 flags, float dx) { SetTip(m_frame, flags, m_agent, m_attribute, {dx, 0}, kTipAlign); }

    FrHandle m_frame = 0;
    u32 m_agent = 0, m_attribute = 0;
};

class AttribBtnDec final : public AttribBtn {
public:
    void Refresh() override {
        Show(AttribDecLook(R().entry(m_agent, m_attribute), R().instanceType(), R().stateFlag0()));
    }
    u32 Kind() const override { return ATTRIB_BTN_DEC; }
    // The result is not used: the display changes when the client's entry or points event comes
    // back, so a refused request leaves the old numbers standing.
    void Apply() override { R().lower(m_agent, m_attribute); }
    void SetTooltip() override { Tip(GM_TIP_ATTRIB_LOWER, -13); }
};

class AttribBtnInc final : public AttribBtn {
public:
    void Refresh() override {
        // Reads four values anew each time, so the look never rests on numbers kept from an
        // earlier event.
        Show(AttribIncLook(R().entry(m_agent, m_attribute), R().points(m_agent), R().instanceType(),
                           R().mapFlags()));
    }
    u32 Kind() const override { return ATTRIB_BTN_INC; }
    void Apply() override { R().raise(m_agent, m_attribute); }
    void SetTooltip() override { Tip(GM_TIP_ATTRIB_RAISE, -46); }
};

// Does for the buttons what CtlInstanceProc does for the other classes, keeping the object in the
// frame's instance slot from attach to detach. The slot holds an AttribBtn pointer, which lets one
// body serve both kinds; T matters only when the object is built.
template <class T>
u32 BtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (!msg->instance)
        return FrFrameDefProc(msg, wparam, lparam);
    auto* self = static_cast<AttribBtn*>(*msg->instance);
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        if (self)
            AssertFatal("second attribute button object", "AttribList", __LINE__);
        // Raw memory from MemAlloc with the object constructed in it, which is why detach calls
        // the destructor by hand and then MemFree instead of using delete.
        self = new (MemAlloc(sizeof(T), 0, "AttribList", __LINE__)) T();
        *msg->instance = self;
        // The slot is already filled by now, so a message that arrives while the inner button is
        // being created finds the object.
        self->OnCreate(msg->frame, wparam);
        return 0;
    }
    // The slot is emptied before the object is destroyed, so nothing can reach it through the
    // frame during the teardown.
    case FR_MSG_DETACH:
        *msg->instance = nullptr;
        if (self) {
            self->~AttribBtn();
            MemFree(self);
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        // The inner button was created with id 0, so only its own click counts.
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (self && n && n->senderId == 0 && n->code == CTL_BTN_CLICKED)
            self->Apply();
        return 0;
    }
    // Points belong to the agent as a whole, so the attribute is not compared here, unlike in the
    // entry event below.
    case CH_ATTRIB_EVENT_POINTS: {
        const ChCliAttribEvent* e = EventOf(wparam);
        if (self && e && e->agent == self->Agent())
            self->Refresh();
        return 0;
    }
    case CH_ATTRIB_EVENT_ENTRY: {
        const ChCliAttribEvent* e = EventOf(wparam);
        const auto* entry = e ? reinterpret_cast<const ChCliAttribEntry*>(e->second) : nullptr;
        if (self && entry && e->agent == self->Agent() && entry->attribute == self->Attribute())
            self->Refresh();
        return 0;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ---------------------------------------------------------------- level

struct Level : CtlObject {
    u32 agent = 0, attribute = 0;

    // Makes the background procedure the base of this class, so the display draws its panel
    // through it.
    static void OnClassQuery(FrClassQuery* q) { q->base = UiCtlBackgroundProc; }

    FrHandle Text() const { return FrFrameGetChild(Frame(), 0); }

    void OnCreate(FrParam w) {
        const AttribRowParam p = ParamOf(w, "attribute level without its parameter");
        agent = p.agent;
        attribute = p.attribute;
        const FrHandle f = Frame();
        const FrHandle text = FrFrameCreate(f, kLevelTextStyle, 0, CtlTextProc, 0, nullptr);
        if (FrFrameIsValid(text))
            FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
        if (FrFrameIsValid(f))
            Refresh();
        // The tip goes on the display's own frame, not on the text inside it.
        if (FrFrameIsValid(f))
            SetTip(f, GM_TIP_ATTRIB_RANK, agent, attribute, {-79, 0}, kTipAlign);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, CH_ATTRIB_EVENT_ENTRY);
    }

    void Refresh() {
        const FrHandle text = Text();
        if (!text)
            return;
        // The number shown is never below 0: a stored 0xFFFFFFFE reads as -2 and shows as 0. The
        // colour is chosen from the entry itself, so with rank 0 that same entry still gets the
        // below colour. Without an entry the display shows 0 in the equal colour.
        const ChCliAttribEntry* e = R().entry(agent, attribute);
        const i32 value = e ? i32(e->value) : 0;
        CtlTextSetText(text, Number(value > 0 ? u32(value) : 0u));
        u32 colour = AttribLevelColour(e);
        if (FrFrameIsValid(text))
            FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    }

    // The text gets the whole client size but starts at -1 on the y axis, so it sits one unit
    // lower than the frame.
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (const FrHandle text = Text())
            FrFrameSetRect(text, {0, -1}, {s->clientWidth, s->clientHeight});
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        // This is the only event subscribed to; other messages need no answer here.
        if (msg->id != CH_ATTRIB_EVENT_ENTRY)
            return;
        const ChCliAttribEvent* e = EventOf(w);
        const auto* entry = e ? reinterpret_cast<const ChCliAttribEntry*>(e->second) : nullptr;
        if (entry && e->agent == agent && entry->attribute == attribute)
            Refresh();
    }
};

// ---------------------------------------------------------------- skin

bool g_sheetLive = false;
// One sheet is shared by all buttons. It exists between the skin's class register and unregister
// messages, and painting tests it for null.
HFrameImageList g_sheet = nullptr;

// The order is the rule: disabled wins over pressed, and pressed over hovered or focused. A
// disabled button under the mouse therefore gives 3, not 1.
u32 SkinState(FrHandle button) {
    if (!FrFrameIsEnabled(button))
        return 3;
    if (CtlBtnIsPressed(button))
        return 2;
    return FrFrameIsHovered(button) || FrFrameHasFocus(button) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- rules

const AttribReaders* AttribDefaultReaders() {
    return &kDefaults;
}
// The pointer is kept, not the table's contents, so a table passed in must outlive its use.
void AttribSetReaders(const AttribReaders* r) {
    g_readers = r ? r : &kDefaults;
}
const AttribReaders* AttribReadersInUse() {
    return g_readers;
}

// With rank 3, refund 2, instance type 1 and the flag at 0 the result is {1, 0, 2}: visible with
// its number, but disabled. Instance type 0 or a set flag enables it, and rank 0 hides it because
// there is nothing to take back.
AttribBtnLook AttribDecLook(const ChCliAttribEntry* e, u32 instanceType, u32 stateFlag0) {
    if (!e)
        return {0, 0, 0};
    return {e->rank != 0 ? 1u : 0u, instanceType == 0 || stateFlag0 ? 1u : 0u, e->refund};
}

// With cost 4 and 3 points the result is {1, 0, 4}, so the price stays visible while it is out of
// reach. The map flag locks only together with a nonzero instance type. An entry whose cost is
// CH_ATTRIB_NO_COST is hidden, whatever the other fields say.
AttribBtnLook AttribIncLook(const ChCliAttribEntry* e, u32 points, u32 instanceType, u32 mapFlags) {
    if (!e)
        return {0, 0, 0};
    const bool locked = (mapFlags & ATTRIB_MAP_FLAG_LOCKED) && instanceType != 0;
    return {e->cost != CH_ATTRIB_NO_COST ? 1u : 0u, points >= e->cost && !locked ? 1u : 0u, e->cost};
}

// Both numbers are compared as signed, so a value pushed below zero still counts as below its
// rank. Value 12 at rank 10 gives above, 9 gives below.
u32 AttribLevelColour(const ChCliAttribEntry* e) {
    if (!e)
        return ATTRIB_COLOUR_EQUAL;
    const i32 value = i32(e->value), rank = i32(e->rank);
    return value < rank ? ATTRIB_COLOUR_BELOW : value > rank ? ATTRIB_COLOUR_ABOVE : ATTRIB_COLOUR_EQUAL;
}

// Each kind owns four cells in a row: a pressed raise button is 2 + 4 * 1 = 6, a disabled lower
// button 3.
u32 AttribSkinCell(u32 state, u32 kind) {
    return state + 4 * kind;
}

u32 AttribSkinLabelColour(u32 state) {
    return state == 3 ? ATTRIB_COLOUR_LABEL_OFF : state == 0 ? ATTRIB_COLOUR_LABEL : ATTRIB_COLOUR_LABEL_HOVER;
}

// Hovered one pixel, pressed two; the raise art sits one deeper.
float AttribSkinLabelShift(u32 state, u32 kind) {
    // Normal and disabled labels stay in place. A pressed raise label moves 2 + 1 = 3, a hovered
    // lower label 1.
    if (state != 1 && state != 2)
        return 0;
    return float(state + (kind == ATTRIB_BTN_INC ? 1 : 0));
}

// ---------------------------------------------------------------- procedures

u32 AttribListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<List>(msg, wparam, lparam);
}
u32 AttribRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Row>(msg, wparam, lparam);
}
u32 AttribBtnDecProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return BtnProc<AttribBtnDec>(msg, wparam, lparam);
}
u32 AttribBtnIncProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return BtnProc<AttribBtnInc>(msg, wparam, lparam);
}

u32 AttribLevelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Answered before CtlInstanceProc, so the Level object does not see this message.
    if (msg->id == FR_MSG_MARGINS) {
        if (auto* m = reinterpret_cast<FrRect*>(lparam))
            *m = FrRect{0, 1, 0, 1};
        return 0;
    }
    return CtlInstanceProc<Level>(msg, wparam, lparam);
}

// Sits above the ordinary button procedure. Cases that return 0 keep the message from it; those
// that break let the button handle it as well.
u32 AttribBtnSkinProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&g_sheetLive, "AttribList", __LINE__);
        // 128 by 64 cut into 32 by 32 gives four cells across and two down, the eight that
        // AttribSkinCell can name.
        g_sheet = UiArtImageList(ATTRIB_BTN_SHEET, 32, 32, 128, 64, 8);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&g_sheetLive, "AttribList", __LINE__);
        // The handle is closed and then cleared, so a later paint request finds null and draws no
        // image.
        HandleCloseSafe(g_sheet);
        g_sheet = nullptr;
        return 0;
    case FR_MSG_PAINT:
        // The sheet is the face.
        if (wparam && *reinterpret_cast<const u32*>(wparam) == 0)
            return 0;
        break;
    case FR_MSG_PAINT_REQUEST: {
        // The image is added only when the art layer is dirty. Masking the user value with 1 keeps
        // the cell within 0 to 7.
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (g_sheet && (p->dirty & (1u << UI_LAYER_ART)))
            FrFrameAddImage(frame, p->frame, g_sheet, AttribSkinCell(SkinState(frame), FrFrameGetUserData(frame) & 1),
                            UI_LAYER_ART, nullptr);
        break;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        const auto* r = reinterpret_cast<const CtlBtnLabelRecord*>(wparam);
        if (!r || !r->text || r->flash)
            return 0;
        const u32 state = SkinState(frame);
        const float shift = AttribSkinLabelShift(state, FrFrameGetUserData(frame) & 1);
        // The y axis points up here, so adding to bottom and top raises the label while
        // subtracting from left and right moves it left. The size is unchanged: with a shift of 2,
        // left 10 becomes 8 and top 20 becomes 22.
        const FrRect rect{r->rect.left - shift, r->rect.bottom + shift, r->rect.right - shift, r->rect.top + shift};
        // A negative length means the text is terminated and has to be counted.
        FrFrameAddText(frame, r->text, u32(r->length < 0 ? CtlStrLen(r->text) : r->length), &rect, r->layoutFlags,
                       -1, r->textFlags, AttribSkinLabelColour(state), r->output, r->models, UI_LAYER_TEXT);
        return 0;
    }
    // Each of these can change SkinState, so cell and label must be drawn again; the button still
    // receives the message.
    case FR_MSG_HOVER:
    case FR_MSG_FOCUS:
    case FR_MSG_ENABLE:
        FrFrameInvalidateContent(frame);
        break;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
