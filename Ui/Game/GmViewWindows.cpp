// The game view's window table and what opens, closes, re-opens and places
// its windows.
#include "Ui/Game/GmViewWindows.h"

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/ConstChar.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmFriends.h"
#include "Ui/Game/GmHelpGuide.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmSelectMission.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"

namespace {

// Opens, closes, restores and places the view's dialog windows from one table, in which a window's
// kind is its row index and, offset by a first id, its child id. GmViewShowWindow does the central
// work: it records whether the window is wanted, creates it with the installed or table procedure,
// then sets title and placement. GmViewRestoreWindows reads the recorded state back through the
// same function. GmViewSavePlacement and GmViewApplyPlacement convert between frame layouts and
// stored records in opposite directions. Installed procedures take precedence over the table's and
// have to be set before a window is created.
constexpr u32 N_ = GM_VIEW_NO_VALUE;
// The owners of most of these windows are still to come: their rows get the
// stand-in.
constexpr FrMsgProc S = GmViewStandInWindowProc;

GmViewStandInObserver s_observer = nullptr;
// Owners living above the game view install their windows here.
FrMsgProc s_installed[GM_VIEW_WINDOW_KINDS] = {};
GmViewKeyNameSource s_keyName = ConstKeyName;

const GmViewWindowRow& Row(u32 kind) {
    // The kind is checked before it becomes an index. Callers that do not need the row call this
    // for the check alone.
    ASSERT_MSG(kind < GM_VIEW_WINDOW_KINDS, "game window kind");
    return GmViewWindowDef[kind];
}

// GmViewSavePlacement reverses this by subtracting the first id, so the ids of the table's windows
// must stay consecutive and in row order.
u32 ChildId(u32 kind) {
    return kind + GM_VIEW_WINDOW_FIRST_ID;
}

void ShowKeyName(FrHandle frame, u32 action) {
    u32 position = 0, key = 0;
    // The key is held below FR_KEY_COUNT before the name source sees it. An action without a key
    // leaves the title's hotkey as it is.
    if (FrKeyFindKeyForAction(action, &position, &key) && key < FR_KEY_COUNT)
        FrFrameSetTitleHotkey(frame, s_keyName(key));
}

void SetTitle(FrHandle frame, const GmViewWindowRow& row) {
    // A row without a title number leaves the frame's title alone, so such a window can set its
    // own.
    if (row.title != N_)
        FrFrameSetTitle(frame, TextEncodeId(row.title));
    if (row.action != N_)
        ShowKeyName(frame, row.action);
}

}  // namespace

// clang-format off
const GmViewWindowRow GmViewWindowDef[GM_VIEW_WINDOW_KINDS] = {
    {S, u"AgentCommander0",    0x63, 0x20, 1, N_,    220, N_, 50},
    {S, u"AgentCommander1",    0x63, 0x20, 1, N_,    221, N_, 51},
    {S, u"AgentCommander2",    0x63, 0x20, 1, N_,    222, N_, 52},
    {S, u"AgentCommander3",    0x63, 0x20, 1, N_,    258, N_, 93},
    {S, u"AgentCommander4",    0x63, 0x20, 1, N_,    259, N_, 94},
    {S, u"AgentCommander5",    0x63, 0x20, 1, N_,    260, N_, 95},
    {S, u"AgentCommander6",    0x63, 0x20, 1, N_,    261, N_, 96},
    {GmAnnouncementProc, u"Announcement", 0x59, 0x20, 0, 823, N_, N_, N_},
    {S, u"Attributes",         0x59, 0x20, 1, 706,   138, 1,  53},
    {S, u"AutoTourn",          0x59, 0x20, 0, N_,    N_,  N_, 54},
    {S, u"DeckBuilder",        0x59, 0x20, 1, N_,    143, 2,  55},
    {S, u"Dye",                0x59, 0x20, 0, 56399, N_,  N_, 56},
    {S, u"FeatBoard",          0x59, 0x20, 0, N_,    N_,  N_, N_},
    {GmFriendsProc, u"Friends",  0x59, 0x20, 1, 1343,  185, 4,  57},
    {S, u"Guild",              0x59, 0x20, 1, 1344,  186, 5,  58},
    {S, u"HairStyle",          0x41, 0x20, 0, 84433, N_,  N_, 59},
    {GmHelpGuideProc, u"HelpGuide", 0x59, 0x20, 1, 69097, 228, 6,  60},
    {S, u"Inventory",          0x41, 0x20, 1, N_,    139, 7,  61},
    {S, u"InvAccount",         0x41, 0x20, 0, 795,   N_,  N_, 62},
    {S, u"InvAggregate",       0x41, 0x20, 1, 843,   184, 0,  63},
    {S, u"InvAuxiliary",       0x41, 0,    0, 802,   N_,  N_, 64},
    {S, u"InvEquipSet",        0x41, 0x20, 0, 1161,  N_,  N_, N_},
    {S, u"InvUpgrade",         0x41, 0x30, 0, 39909, N_,  N_, 90},
    {GmMapWindowProc, u"MapWindow", 0x59, 0x20, 1, N_, 182, 9,  65},
    {GmMercenaryRosterProc, u"MercenaryRoster", 0x41, 0x20, 0, 93655, N_, N_, N_},
    {GmNpcInteractProc, u"NPCInteract", 0x01, 0x20, 0, N_, N_, N_, N_},
    {S, u"ObserveSelect",      0x59, 0x20, 1, 827,   194, 10, 67},
    {S, u"PartyBattle",        0x59, 0x20, 0, N_,    N_,  N_, 70},
    {S, u"PartyMinions",       0x59, 0x20, 1, 88052, 253, N_, 92},
    {S, u"PartySearch",        0x59, 0x20, 1, 52266, 191, 14, 72},
    {S, u"PetCommanderPlayer", 0x63, 0x20, 0, N_,    223, N_, 73},
    {S, u"PetCommanderHero0",  0x63, 0x20, 0, N_,    224, N_, 74},
    {S, u"PetCommanderHero1",  0x63, 0x20, 0, N_,    225, N_, 75},
    {S, u"PetCommanderHero2",  0x63, 0x20, 0, N_,    226, N_, 76},
    {S, u"PetCommanderHero3",  0x63, 0x20, 0, N_,    254, N_, 97},
    {S, u"PetCommanderHero4",  0x63, 0x20, 0, N_,    255, N_, 98},
    {S, u"PetCommanderHero5",  0x63, 0x20, 0, N_,    256, N_, 99},
    {S, u"PetCommanderHero6",  0x63, 0x20, 0, N_,    257, N_, 100},
    {S, u"PvpItemCreate",      0x59, 0x20, 0, 50515, 218, N_, 77},
    {S, u"Quest",              0x59, 0x20, 1, 1116,  142, 15, 78},
    {S, u"Salvage",            0x41, 0x30, 0, 38526, N_,  N_, 79},
    {S, u"ScoreChart",         0x59, 0x20, 1, 1151,  189, 16, 80},
    {GmSelectMissionProc, u"SelectMission", 0x59, 0x20, 0, 836,   N_,  N_, 82},
    {GmSkCaptureProc, u"DlgSkillCapture", 0x59, 0x20, 0, 860, N_, N_, N_},
    {S, u"DlgSkillPlace",      0x01, 0x20, 0, N_,    N_,  N_, N_},
    {S, u"SkillTome",          0x59, 0x20, 0, N_,    N_,  N_, 83},
    {S, u"TempltCodeEquip",    0x41, 0x20, 0, 50525, 209, N_, N_},
    {S, u"TempltCodeSkill",    0x41, 0x20, 0, 50526, 210, N_, N_},
    {S, u"TempltLoadEquip",    0x59, 0x20, 0, 50525, 209, N_, 84},
    {S, u"TempltLoadSkill",    0x59, 0x20, 0, 50526, 210, N_, 84},
    {S, u"TempltManage",       0x59, 0x20, 0, 54203, 211, N_, 86},
    {S, u"TempltSaveEquip",    0x59, 0x20, 0, 50530, 212, N_, 87},
    {S, u"TempltSaveSkill",    0x59, 0x20, 0, 50531, 213, N_, 88},
    {S, u"DlgTrade",           0x41, 0x20, 0, N_,    N_,  N_, 89},
    {S, u"Vendor",             0x59, 0x20, 0, N_,    N_,  N_, N_},
    {S, u"NPCInteract",        0x41, 0x20, 0, N_,    N_,  N_, N_},
    {S, u"Vote",               0,    0x30, 0, N_,    N_,  N_, N_},
};
// clang-format on

FrHandle GmViewShowWindow(FrHandle view, u32 kind, u32 open, FrParam param) {
    const GmViewWindowRow& row = Row(kind);
    // The wish is recorded before any frame is touched, so it stands even if creation fails below.
    // Rows without the remember mark or without a placement record nothing.
    if (row.remember && row.placement != N_)
        PrSetPlacementShown(row.placement, open != 0);
    const u32 id = ChildId(kind);
    FrHandle child = FrFrameGetChild(view, id);
    if (!open) {
        // Destroys the frame outright, unlike GmViewCloseAllWindows, which goes through the
        // framework's close.
        if (child)
            FrFrameDestroy(child);
        return 0;
    }
    if (child) {
        // The parameter is handed over at creation only. Without one an open window is just
        // brought forward; with one it has to be destroyed and built again to receive it.
        if (!param) {
            FrFrameActivate(child);
            return child;
        }
        FrFrameDestroy(child);
        if (FrFrameIsValid(child))
            return 0;  // refused while it is being created
    }
    child = FrFrameCreate(view, row.style, id, GmViewWindowProc(kind), param, row.name);
    if (!child || !FrFrameIsValid(child))
        return 0;
    // A window whose id is not to be shown at present is still created, but disabled.
    if (!GmViewIsChildShown(id))
        FrFrameEnable(child, 0);
    // The dialog procedure goes on top of the window's own. Creation, this push and the form below
    // can each end with the frame gone, which is why its validity is tested again after them.
    FrFramePushProc(child, UiCtlDlgProc, row.dialogFlags);
    if (!FrFrameIsValid(child))
        return 0;
    SetTitle(child, row);
    FrFrameApplyForm(view, u"GmView-Dialog");
    // Comes after the form, so the stored layout is set last. The resize bits decide whether the
    // stored width and height are kept.
    if (row.placement != N_ && FrFrameIsValid(child))
        GmViewApplyPlacement(child, row.dialogFlags & UI_DLG_RESIZE_X, row.dialogFlags & UI_DLG_RESIZE_Y,
                             row.placement);
    // Callers get either a frame that is still valid or 0.
    return FrFrameIsValid(child) ? child : 0;
}

void GmViewToggleWindow(FrHandle view, u32 kind) {
    Row(kind);
    GmViewShowWindow(view, kind, FrFrameGetChild(view, ChildId(kind)) ? 0u : 1u, 0);
}

void GmViewCloseAllWindows(FrHandle view) {
    for (u32 kind = 0; kind < GM_VIEW_WINDOW_KINDS; ++kind) {
        // The trade window is left open here.
        if (kind == GM_WINDOW_TRADE)
            continue;
        // The close is asked for, not forced, and this loop does not write the remembered shown
        // state, so GmViewRestoreWindows can still find the windows marked as shown.
        if (const FrHandle child = FrFrameGetChild(view, ChildId(kind)))
            FrFrameClose(child);
    }
    if (const FrHandle chat = FrFrameGetChild(view, GM_VIEW_CHAT))
        FrFrameSend(chat, FR_MSG_CLASS_FIRST, 0, 0);
}

void GmViewRestoreWindows(FrHandle view) {
    for (u32 kind = 0; kind < GM_VIEW_WINDOW_KINDS; ++kind) {
        const GmViewWindowRow& row = GmViewWindowDef[kind];
        // A window comes back only if its row is marked to be remembered and has both a start menu
        // slot and a placement. A remembered row without a slot is skipped, though its shown state
        // is recorded.
        if (!row.remember || row.slot == N_ || row.placement == N_)
            continue;
        PrPlacement p{};
        PrGetPlacement(row.placement, &p);
        // When the slot is unavailable nothing is written, so the shown mark survives for a later
        // call. The parameter 0 means a window already open is only brought forward.
        if ((p.flags & PR_PLACEMENT_SHOWN) && GmStartMenuSlotAvailable(row.slot))
            GmViewShowWindow(view, kind, 1, 0);
    }
}

// Needed after key bindings change, as the key name is written into the title when the window is
// created. Closed kinds are passed over.
void GmViewRefreshWindowTitles(FrHandle view) {
    for (u32 kind = 0; kind < GM_VIEW_WINDOW_KINDS; ++kind)
        if (const FrHandle child = FrFrameGetChild(view, ChildId(kind)))
            SetTitle(child, GmViewWindowDef[kind]);
}

void GmViewApplyPlacement(FrHandle frame, u32 keepWidth, u32 keepHeight, u32 placement) {
    PrPlacement record{};
    PrGetPlacement(placement, &record);
    PrFrameLayout converted{};
    PrPlacementToLayout(&record, &converted);
    // The block takes left, bottom, right, top in that order. GmViewSavePlacement has to undo
    // exactly this order.
    const FrLayoutBlock block{converted.flags, converted.left, converted.bottom, converted.right, converted.top};
    FrFrameSetLayout(frame, &block);
    // Has to follow the layout, which brings the stored width with it: a frame that does not keep
    // its width gets 0 in its place. The height is treated the same way.
    if (!keepWidth)
        FrFrameSetWidth(frame, 0);
    if (!keepHeight)
        FrFrameSetHeight(frame, 0);
}

void GmViewSavePlacement(FrHandle view, FrHandle frame) {
    // Only direct children of the view are saved; a frame nested deeper could carry an id that
    // looks like a window's.
    if (!view || !FrFrameIsValid(frame) || FrFrameGetParent(frame) != view)
        return;
    const u32 id = FrFrameGetId(frame);
    u32 placement = N_;
    if (id >= GM_VIEW_WINDOW_FIRST_ID && id <= GM_VIEW_WINDOW_LAST_ID)
        placement = GmViewWindowDef[id - GM_VIEW_WINDOW_FIRST_ID].placement;
    // The vendor's row has no placement, so its number is supplied here in place of the table's.
    // The party window is not in the table at all and is recognised by its own child id.
    if (id == ChildId(GM_WINDOW_VENDOR))
        placement = GM_VIEW_VENDOR_PLACEMENT;
    else if (id == GM_VIEW_PARTY_WINDOW)
        placement = GM_VIEW_PARTY_WINDOW_PLACEMENT;
    if (placement == N_)
        return;
    FrLayoutBlock block{};
    FrFrameGetLayout(frame, &block);
    // Fields b and d change places because the block holds bottom before top, while this structure
    // takes top before bottom.
    const PrFrameLayout layout{block.flags, block.a, block.d, block.c, block.b};
    PrPlacement record{};
    PrPlacementFromLayout(placement, &layout, &record);
    PrSetPlacement(placement, &record);
}

void GmViewSetWindowProc(u32 kind, FrMsgProc proc) {
    // Checks the kind before the write below, which would otherwise go past the array for a bad
    // one.
    Row(kind);
    // Null removes the installed procedure and brings the row's own back. An open window keeps the
    // procedure it was created with; the change shows at the next creation.
    s_installed[kind] = proc;
}

FrMsgProc GmViewWindowProc(u32 kind) {
    const GmViewWindowRow& row = Row(kind);
    return s_installed[kind] ? s_installed[kind] : row.proc;
}

void GmViewSetKeyNameSource(GmViewKeyNameSource source) {
    // Null restores the default source, so ShowKeyName can call through the pointer without a
    // test.
    s_keyName = source ? source : ConstKeyName;
}

void GmViewSetStandInObserver(GmViewStandInObserver observer) {
    s_observer = observer;
}

u32 GmViewStandInWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        // The creation parameter arrives by address.
        FrFrameSetUserData(msg->frame, wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0u);
        return 0;
    case FR_MSG_DETACH:
        return 0;
    case FR_MSG_QUERY_CLOSE:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = 0;
        return 0;
    case GM_VIEW_STANDIN_ASK_CLOSE:
        // The framework's close raises code 1 to the parent, which may veto.
        FrFrameClose(msg->frame);
        return 0;
    default:
        // The window's own messages are shown to the observer, if one is set, and answered with 0
        // without reaching the default procedure. Lower ids, and messages without a frame, go to
        // the default.
        if (msg->id >= FR_MSG_CLASS_FIRST && msg->frame) {
            if (s_observer)
                s_observer(msg->frame, msg->id, wparam);
            return 0;
        }
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
