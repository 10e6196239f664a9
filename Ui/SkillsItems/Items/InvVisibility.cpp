/*
 * Shows one kind's two bits of the character flags word as a drop menu. Attaching creates the
 * menu, subscribes to PROGRESS_EVENT_FLAGS and reads the flags through the installed operations.
 * The drop menu helper calls Fill for the entries and Choose for a pick. Choose only sends a
 * request; the shown option changes when the flags event arrives and Show reads the word again.
 * The kOptions table serves both directions, from flags to option and from option to bits.
 */
#include "Ui/SkillsItems/Items/InvVisibility.h"

#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDropMenu.h"

namespace {

// Per kind, the options for: both bits, the low bit only, the high bit
// only, no bit.
constexpr u32 kOptions[INV_VISIBILITY_KINDS][4] = {{0, 2, 5, 6}, {0, 2, 4, 3}, {1, 2, 4, 3}, {1, 2, 4, 3}};
// Indexed by option number: seven entries for options 0 to 6, so INV_VISIBILITY_NO_OPTION (7)
// falls outside and gets label 0.
constexpr u32 kOptionLabels[] = {812, 89054, 813, 816, 814, 815, 817};
constexpr u32 kKindLabels[INV_VISIBILITY_KINDS] = {810, 811, 89052, 89053};
constexpr float kSide = 24;

// Without a character context the flags read as 0, so each control shows the last option of its
// row: 6 for kind 0, 3 for the others.
const InvVisibilityOps kDefaults = {
    [] { return ChCliGetContext() ? ChCliGetCharacterFlags() : 0u; },
    [](u32 bits, u32 mask) { ChCliRequest90(bits, mask); },
};
const InvVisibilityOps* s_ops = &kDefaults;
const InvVisibilityOps& Ops() { return *s_ops; }

struct Control {
    FrHandle frame = 0;
    u32 kind = 0;
    // The option last read from the flags, not the last one picked; Choose compares with it to
    // drop a pick that changes nothing.
    u32 shown = INV_VISIBILITY_NO_OPTION;
};

Control* Of(const FrMessage* msg) {
    auto* c = static_cast<Control*>(*msg->instance);
    ASSERT_MSG(c, "visibility control: no object");
    return c;
}

// The menu's button: a square that opens and closes the menu.
u32 ButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    u32 result = 0;
    if (UiDropMenuButtonMessage(msg, wparam, lparam, &result))
        return result;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = FrSize{kSide, kSide};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Updates c->shown even without a menu child. It leaves the frame's user data alone, so callers
// copy c->shown there afterwards for InvVisibilityShown.
void Show(Control* c) {
    c->shown = InvVisibilityOption(c->kind, Ops().characterFlags());
    if (const FrHandle menu = FrFrameGetChild(c->frame, INV_VISIBILITY_MENU))
        FrFrameSend(menu, UI_DROPMENU_MSG_BUTTON_VALUE, FrParam(c->shown), 0);
}

void Fill(const Control* c, FrHandle menu) {
    for (u32 i = 0; i < 4 && FrFrameIsValid(menu); ++i) {
        const u32 option = kOptions[c->kind][i];
        const UiDropMenuEntry entry{0, nullptr, 0, TextEncodeId(InvVisibilityOptionLabel(option))};
        const UiDropMenuAdd add{option, nullptr, FrParam(&entry)};
        FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&add), 0);
    }
}

// Leaves c->shown as it is until the flags event. Picking option 2 on kind 1 sends bits 0x4 under
// mask 0xC, which keeps the other kinds' bits out of the request.
void Choose(const Control* c, u32 option) {
    if (option == c->shown)
        return;
    u32 found = 0;
    const u32 bits = InvVisibilityBits(c->kind, option, &found);
    if (!found) {
        LogPrintfA(2, "Visibility: option %u is none of kind %u's", option, c->kind);
        return;
    }
    Ops().sendFlags(bits, InvVisibilityMask(c->kind));
}

}  // namespace

u32 InvVisibilityMask(u32 kind) {
    ASSERT_MSG(kind < INV_VISIBILITY_KINDS, "visibility kind");
    return 0x3u << (2 * kind);
}

// Flags 0x20 with kind 2: masked with 0x30 and shifted down by 4 this is pair 2, which gives
// option 4.
u32 InvVisibilityOption(u32 kind, u32 flags) {
    const u32 shift = 2 * kind;
    const u32 pair = (flags & InvVisibilityMask(kind)) >> shift;
    // Rows: both bits (3), low only (1), high only (2), none (0).
    switch (pair) {
    case 3: return kOptions[kind][0];
    case 1: return kOptions[kind][1];
    case 2: return kOptions[kind][2];
    default: return kOptions[kind][3];
    }
}

const u32* InvVisibilityOptions(u32 kind) {
    ASSERT_MSG(kind < INV_VISIBILITY_KINDS, "visibility kind");
    return kOptions[kind];
}

u32 InvVisibilityBits(u32 kind, u32 option, u32* found) {
    // Follows the column order of kOptions, so the two must change together. Option 5 of kind 0 is
    // in column 2 and gives bits 2. Column 3 gives bits 0, so only *found tells that valid result
    // from an unknown option.
    constexpr u32 kPairs[4] = {3, 1, 2, 0};
    const u32* row = InvVisibilityOptions(kind);
    for (u32 i = 0; i < 4; ++i)
        if (row[i] == option) {
            *found = 1;
            return kPairs[i] << (2 * kind);
        }
    *found = 0;
    return 0;
}

u32 InvVisibilityOptionLabel(u32 option) {
    return option < std::size(kOptionLabels) ? kOptionLabels[option] : 0u;
}

u32 InvVisibilityKindLabel(u32 kind) {
    return kind < INV_VISIBILITY_KINDS ? kKindLabels[kind] : 0u;
}

// Keeps the pointer, not a copy, so the caller's table must outlive its use here.
void InvVisibilityInstall(const InvVisibilityOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const InvVisibilityOps& InvVisibilityDefaults() {
    return kDefaults;
}

const InvVisibilityOps& InvVisibilityInUse() {
    return Ops();
}

u32 InvVisibilityShown(FrHandle control) {
    return control ? FrFrameGetUserData(control) : INV_VISIBILITY_NO_OPTION;
}

u32 InvVisibilityStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "visibility control: attached twice");
        const u32 kind = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0u;
        ASSERT_MSG(kind < INV_VISIBILITY_KINDS, "visibility kind");
        auto* c = new Control{frame, kind};
        *msg->instance = c;
        static const UiDropMenuButton kButton{ButtonProc, 0};
        FrFrameCreate(frame, INV_VISIBILITY_MENU_STYLE, INV_VISIBILITY_MENU, UiCtlDropMenuProc, FrParam(&kButton),
                      nullptr);
        // If the frame went away during the menu's creation, its detach has deleted c, so nothing
        // below may use it.
        if (!FrFrameIsValid(frame))
            return 0;
        FrFrameSubscribe(frame, PROGRESS_EVENT_FLAGS);
        Show(c);
        FrFrameSetUserData(frame, c->shown);
        return 0;
    }
    case FR_MSG_DETACH:
        delete static_cast<Control*>(*msg->instance);
        *msg->instance = nullptr;
        return 0;
    case PROGRESS_EVENT_FLAGS: {
        // The character client sends {mask, new flags}.
        Control* c = Of(msg);
        // The mask only filters out changes to other kinds; the new flags are read through Ops()
        // in Show. A null record counts as an empty mask.
        const u32 mask = wparam ? reinterpret_cast<const u32*>(wparam)[0] : 0u;
        if (mask & InvVisibilityMask(c->kind)) {
            Show(c);
            FrFrameSetUserData(frame, c->shown);
        }
        return 0;
    }
    default:
        // The control itself is the context of both callbacks. A message the helper does not take
        // goes on to FrFrameDefProc.
        if (msg->id == FR_MSG_CHILD_NOTIFY || msg->id == FR_MSG_MEASURE) {
            const UiDropMenuOwner owner{
                INV_VISIBILITY_MENU, *msg->instance,
                [](const void* c, FrHandle menu) { Fill(static_cast<const Control*>(c), menu); },
                [](const void* c, u32 value) { Choose(static_cast<const Control*>(c), value); }};
            u32 result = 0;
            if (UiDropMenuOwnerMessage(msg, wparam, owner, &result))
                return result;
        }
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
