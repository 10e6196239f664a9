// The party window frame and its stand-in bodies.
#include "Ui/PartyAgents/Party/PtFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/rtl/Assert.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/PartyAgents/Party/PtFormation.h"
#include "Ui/PartyAgents/Party/PtObserve.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace {

constexpr u32 kViewStyle = 0x8380, kBodyStyle = 0x380;

// The context is tested first, so the instance type is read only while a mission context exists.
// Without one the answer is false, and RealTeamColour then reports no colour.
bool TeamsMap() {
    return MsCliGetContext() && MsCliGetInstanceType() == 1;
}

// Gives 0 in each case that has no team colour: outside instance type 1, for a key that is no
// team's, and for a team whose value is 0. Tint passes that 0 on as no tint.
u32 RealTeamColour(u32 key) {
    if (!TeamsMap() || !MsCliIsTeamKey(key))
        return 0;
    const u32 value = MsCliGetTeamValue(MsCliFindTeam(key, 0));
    return value ? ConstTeamColor(value) : 0;
}

// The table is filled by position, so its entries must stay in the order of the fields in
// PtFrameNeighbours. The client lambdas test for a context before they ask and answer 0 without
// one, so the window can be built before a mission or party is there.
const PtFrameNeighbours kFrameDefaults = {
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return PtIsFormationMap(); },
    [] { return PtPartySize(0); },
    [] { return PtMapMaxPartySize(); },
    [] { return PyCliGetContext() && PyCliGetParty(0) ? PyCliGetOwnPartyId() : 0u; },
    RealTeamColour,
    [](u32 index) { return index ? ConstTeamColor(index) : 0u; },
    PtTeamName,
    [](u32 action) -> const TextWord* {
        u32 position = 0, key = 0;
        // The key code is checked against FR_KEY_COUNT before it is used to look up a name; an
        // unbound action or a code out of range gives null, which means no hotkey.
        return FrKeyFindKeyForAction(action, &position, &key) && key < FR_KEY_COUNT ? ConstKeyName(key) : nullptr;
    },
    [] { return u32(std::rand()); },
    PtFormationProc,
    PtRosterProc,
    PtObserveProc,
};
// Not null at any time, since PtFrameSetNeighbours turns null into the defaults; N() can therefore
// dereference it unchecked.
const PtFrameNeighbours* g_frameN = &kFrameDefaults;
const PtFrameNeighbours& N() {
    return *g_frameN;
}

// The dialog skin takes the tint as its look; without the skin the message
// would reach nothing.
void SendTint(FrHandle frame, u32 colour) {
    ASSERT_MSG(FrFrameHasProc(frame, UiCtlDlgProc), "PtFrame: tint without the dialog skin");
    // The colour's own top byte is replaced by the window's alpha of 190, so 0xFF102030 goes out
    // as 0xBE102030. Zero is left alone: with the alpha added, "no tint" would become a
    // translucent black.
    if (colour)
        colour = (colour & 0xFFFFFF) | PT_FRAME_TINT_ALPHA << 24;
    FrFrameSend(frame, UI_DLG_MSG_SET_LOOK, colour, 0);
}

// An observe panel decides the tint by the team key in its user value, whatever the instance type.
// Without a panel the own team counts, and just in instance type 1; elsewhere the key stays 0 and
// the tint is cleared.
void Tint(FrHandle frame) {
    u32 key = 0;
    if (const FrHandle observe = FrFrameGetChild(frame, PT_FRAME_OBSERVE))
        key = FrFrameGetUserData(observe);
    else if (N().instanceType() == 1)
        key = N().ownTeamKey();  // the game view opens the window only with an own party
    SendTint(frame, key ? N().teamColour(key) : 0);
}

void Retitle(FrHandle frame) {
    const TextWord* hotkey = nullptr;
    const TextWord* title = PtFrameTitle(frame, &hotkey);
    FrFrameSetTitle(frame, title);
    if (hotkey && FrFrameIsValid(frame))
        FrFrameSetTitleHotkey(frame, hotkey);
}

// Build creates one of the three bodies, so the first child found is the body and the order of the
// ids does not matter. The result is 0 until that child exists.
FrHandle Body(FrHandle frame) {
    for (u32 id : {PT_FRAME_ROSTER, PT_FRAME_FORMATION, PT_FRAME_OBSERVE})
        if (const FrHandle c = FrFrameGetChild(frame, id))
            return c;
    return 0;
}

// Rounds to the nearest whole number and clamps before narrowing: 49.6 gives 50, -3 gives 0 and
// 70000 gives 65535. Without the clamp the cast would wrap a large height round to a small one.
u16 SizeWord(float v) {
    return u16(std::clamp(std::lround(v), 0l, 0xFFFFl));
}

// Sets the minimum size from the body, then fits the window to what it measures at its present
// width. The formation reports its inner list's height through 65 and the observe panel through
// 64; a roster body is not asked and keeps the minimum height of 50.
void Resize(FrHandle frame) {
    float list = 0, minHeight = PT_FRAME_COMPACT_HEIGHT;
    FrHandle inner = FrFrameGetChild(frame, PT_FRAME_FORMATION);
    if (inner)
        FrFrameSend(inner, 65, 0, FrParam(&list));
    else if ((inner = FrFrameGetChild(frame, PT_FRAME_OBSERVE)))
        FrFrameSend(inner, 64, 0, FrParam(&list));
    if (inner && FrFrameIsValid(inner)) {
        FrSize measured{0, 0};
        FrFrameMeasure(&measured, inner, FrSize{0, 0});
        // Swaps the list's present height for 100, so the window can shrink until 100 is left for
        // the list. A body measuring 180 with a list of 60 gives 180 - 60 + 100 = 220.
        minHeight = measured.height - list + 100;
    }
    if (!FrFrameIsValid(frame))
        return;
    const u16 minWord = SizeWord(minHeight);
    FrFrameSetMinSize(frame, u16(PT_FRAME_MIN_WIDTH), minWord);
    FrSize now{0, 0};
    FrFrameGetGeometry(frame, nullptr, &now, nullptr, nullptr);
    // A width of 0 gives nothing to measure against, so the call ends with just the minimum size
    // set.
    if (now.width == 0 || !FrFrameIsValid(frame))
        return;
    FrSize measured{0, 0};
    FrFrameMeasure(&measured, frame, FrSize{now.width, 0});
    // The height is compared with the rounded word that was given as the minimum, so the two
    // agree: 180 measured against a minimum of 220 gives 220.
    if (FrFrameIsValid(frame))
        FrFrameSetSize(frame, FrSize{std::max(measured.width, PT_FRAME_MIN_WIDTH), std::max(float(minWord), measured.height)});
}

void Build(FrHandle frame) {
    const u32 instance = N().instanceType();
    const bool formation = N().formationMap();
    // Instance type 0 off a formation map. Such a window still gets the formation body below, but
    // a smaller fixed width at the end.
    const bool compact = instance == 0 && !formation;
    // The skin goes first: the tint needs it.
    FrFramePushProc(frame, UiCtlDlgProc, PtFrameDialogFlags(instance, formation));
    if (!FrFrameIsValid(frame))
        return;
    // Observing is tested before the instance type, so an observer gets the observe panel even in
    // instance type 1.
    if (N().observing()) {
        FrFrameCreate(frame, kBodyStyle, PT_FRAME_OBSERVE, N().observeProc, 0, nullptr);
    } else if (instance == 1) {
        const CtlViewContent content{0, N().rosterProc, 0};
        FrFrameCreate(frame, kViewStyle, PT_FRAME_ROSTER, UiCtlViewProc, FrParam(&content), nullptr);
    } else {
        FrFrameCreate(frame, kBodyStyle, PT_FRAME_FORMATION, N().formationProc, 0, nullptr);
    }
    if (!FrFrameIsValid(frame))
        return;
    // Tint and title both look at which body child exists, so they have to come after its
    // creation.
    Tint(frame);
    Retitle(frame);
    if (!FrFrameIsValid(frame))
        return;
    FrFrameSubscribe(frame, PT_FRAME_RETINT);
    PtSubscribePartyChanges(frame);
    // The compact window is measured at a fixed width of 150, where Resize would use the current
    // width and at least 200.
    if (compact) {
        FrFrameSetMinSize(frame, u16(PT_FRAME_COMPACT_WIDTH), u16(PT_FRAME_COMPACT_HEIGHT));
        FrSize size{0, 0};
        FrFrameMeasure(&size, frame, FrSize{PT_FRAME_COMPACT_WIDTH, 0});
        if (FrFrameIsValid(frame))
            FrFrameSetSize(frame, size);
    }
}

// The codes mean different things by sender. A 6 from the formation is a mission choice and goes
// to the parent as PT_FRAME_NOTE_CHOICE, while a 6 from the observe panel brings a new team key
// and stays here.
void ChildNotify(FrHandle frame, const FrNotifyRecord* n) {
    switch (n->senderId) {
    case PT_FRAME_FORMATION:
        if (n->code == 6)
            FrFrameNotifyParent(frame, PT_FRAME_NOTE_CHOICE, n->first, 0);
        else if (n->code == 7 || n->code == 8)
            Resize(frame);
        break;
    case PT_FRAME_OBSERVE:
        if (n->code == 6) {
            // The key is stored first because Tint and Retitle read it back from the panel's user
            // value.
            FrFrameSetUserData(n->sender, u32(n->first));
            Tint(frame);
            Retitle(frame);
        } else if (n->code == 7) {
            FrFrameNotifyParent(frame, PT_FRAME_NOTE_OBSERVE, n->first, 0);
        } else if (n->code == 8) {
            Resize(frame);
        }
        break;
    case PT_FRAME_ROSTER:
        if (n->code == CTL_VIEW_CONTENT_SIZE && FrFrameSend(n->sender, 65, 0, 0) && FrFrameIsValid(frame))
            Resize(frame);
        break;
    default:
        break;
    }
}

// A message for a body the window does not have is dropped and answered with 0, so PtFrameProc can
// forward without asking which body is present.
u32 SendChild(FrHandle frame, u32 id, u32 message, FrParam wparam) {
    const FrHandle c = FrFrameGetChild(frame, id);
    return c ? FrFrameSend(c, message, wparam, 0) : 0;
}

// ------------------------------------------------------------ stand-in body

struct StandIn : CtlObject {
    FrSize size{PT_STANDIN_WIDTH, PT_STANDIN_HEIGHT};

    void OnMeasure(FrParam w) {
        if (auto* m = reinterpret_cast<const FrMeasureRecord*>(w); m && m->wanted)
            *m->wanted = size;
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
        switch (msg->id) {
        case 64:
        case 65:
            if (msg->id == 64 && wparam && FrFrameGetId(Frame()) == PT_FRAME_FORMATION)
                *reinterpret_cast<u32*>(wparam) = 2;
            if (lparam)
                *reinterpret_cast<float*>(lparam) = PT_STANDIN_LIST;
            break;
        case PT_STANDIN_MSG_SIZE:
            if (wparam)
                size = *reinterpret_cast<const FrSize*>(wparam);
            break;
        case PT_STANDIN_MSG_RAISE:
            FrFrameNotifyParent(Frame(), u32(wparam), lparam, 0);
            break;
        default:
            break;
        }
    }
};

}  // namespace

// The instance handles the message first; for 64 and 65 its result is then replaced by 1, which
// tells the sender that the height was answered.
u32 PtBodyStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const u32 r = CtlInstanceProc<StandIn>(msg, wparam, lparam);
    return msg->id == 64 || msg->id == 65 ? 1u : r;
}

// The instance type outranks the map: any non-zero type gives 91, even on a formation map. With
// type 0 a formation map gives 88 and other maps 64.
u32 PtFrameDialogFlags(u32 instanceType, bool formationMap) {
    return instanceType != 0 ? PT_FRAME_DLG_TEAMS : formationMap ? PT_FRAME_DLG_FORMATION : PT_FRAME_DLG_COMPACT;
}

// An observed team's name comes first, then the size title on a formation map: 3 members of at
// most 8 fill arguments 1 and 2 with 3 and 8. A team without a known name falls back to the plain
// title, like all the other cases.
const TextWord* PtFrameTitle(FrHandle frame, const TextWord** hotkey) {
    const TextWord* title = nullptr;
    if (const FrHandle observe = FrFrameGetChild(frame, PT_FRAME_OBSERVE))
        title = N().teamName(FrFrameGetUserData(observe));
    else if (FrFrameGetChild(frame, PT_FRAME_FORMATION) && N().formationMap())
        title = TextEncodeIdArgs(PT_FRAME_TITLE_SIZE,
                                 {TextArgNum(1, N().partySize()), TextArgNum(2, N().maxPartySize())});
    if (!title)
        title = TextEncodeId(PT_FRAME_TITLE_PLAIN);
    // Depends on the instance type alone, not on the title chosen. The pointer is written in both
    // cases, so the caller gets null when there is no hotkey.
    if (hotkey)
        *hotkey = N().instanceType() == 1 ? N().actionKey(PT_FRAME_TITLE_ACTION) : nullptr;
    return title;
}

u32 PtFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        Build(frame);
        break;
    // The window does not close itself. The parent gets the veto pointer from lparam and decides,
    // and the default handler is not reached.
    case FR_MSG_QUERY_CLOSE:
        FrFrameNotifyParent(frame, PT_FRAME_NOTE_CLOSE, 0, lparam);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (wparam)
            ChildNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const FrHandle body = Body(frame);
        // Without a body or a place for the result, the default handler measures instead.
        if (!m || !m->wanted || !body)
            break;
        FrSize size{0, 0};
        FrFrameMeasure(&size, body, FrSize{m->offeredWidth, m->offeredHeight});
        *m->wanted = size;
        return 1;
    }
    case PT_FRAME_MSG_MODE:
        // The formation fills in its own mode. For the other bodies the window writes the value
        // itself and so has to check the pointer here.
        if (FrFrameGetChild(frame, PT_FRAME_FORMATION))
            SendChild(frame, PT_FRAME_FORMATION, 64, wparam);
        else if (wparam)
            *reinterpret_cast<u32*>(wparam) = FrFrameGetChild(frame, PT_FRAME_OBSERVE) ? 1u : 0u;
        return 0;
    case PT_FRAME_MSG_ENTER_MAP:
        SendChild(frame, PT_FRAME_FORMATION, 66, wparam);
        return 0;
    case PT_FRAME_MSG_TEAM:
        SendChild(frame, PT_FRAME_OBSERVE, 65, wparam);
        return 0;
    case PT_FRAME_MSG_HOLD:
        SendChild(frame, PT_FRAME_FORMATION, 67, wparam);
        return 0;
    case PT_FRAME_RETINT:
        // The mask gives 0 to 7 and the added 1 moves that to the table's range of 1 to 8: a
        // random 13 gives 5, then colour 6. Index 0 would mean no colour.
        SendTint(frame, N().colour((N().random() & 7) + 1));
        return 0;
    default:
        if (PtIsPartyChangeCode(msg->id)) {
            // The title shows the own party's size, which is party 0, so changes to other parties
            // leave it alone. The size is worked out again for a change in any party, as the body
            // may show them.
            if (wparam && *reinterpret_cast<const u32*>(wparam) == 0)
                Retitle(frame);
            if (FrFrameIsValid(frame))
                Resize(frame);
            return 0;
        }
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

const PtFrameNeighbours* PtFrameDefaultNeighbours() {
    return &kFrameDefaults;
}

void PtFrameSetNeighbours(const PtFrameNeighbours* n) {
    // The table is kept by pointer, not copied, so it must outlive its use here.
    g_frameN = n ? n : &kFrameDefaults;
}

const PtFrameNeighbours& PtFrameN() {
    return *g_frameN;
}
