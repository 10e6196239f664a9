// The program's own main with a few test hands on the running interactive
// context: SIGUSR1 injects a driver internal error (event 8), SIGUSR2 a press
// of the key bound to the screenshot, SIGRTMIN one of Shift+F10; log lines go
// to standard output, and so does every change between frames where the
// performance overlay issues draws and frames where it issues none; once the
// run is over it says whether the interface's copy of the start block was
// wiped by the shut-down, and whether the engine's device hook held the
// context's device and let go of it. SIGRTMIN+1 prints the names in the
// character selector and its selected card. The first SIGRTMIN+2 renames
// "Aldo Brenn" to "Aldo Rowe" through the paid rename dialog, the second
// plays "Mira Tosk" and renames her to "Mira Vale" in the rename the server
// asks for, the third deletes "Aldo Rowe" with his name typed; each types
// into the dialogs and clicks their buttons. SIGRTMIN+6 plays "Aldo Brenn"
// from the selection (SIGRTMIN+3 is the crash handler's), SIGRTMIN+4 clicks
// "No" in the reconnect box, SIGRTMIN+7 clicks "Create" in the selection or,
// once they are up, "Next" on the play-type cards, SIGRTMIN+8 steps the
// creation window: "Next" while it is live, then the name "Tam Orr" typed
// (SIGRTMIN+9: "Tam Refused") and "Create" once it shows, or with the
// refusal box up its retry answer; SIGRTMIN+5 prints the screen mode and,
// with the loading screen up, the map name and server address it shows and
// whether the reconnect box is drawn over it or it has faded out ("loading
// faded"), with the creation window's
// refusal box up "refused", with an error box of the screen controller up
// "error box". SIGRTMIN+10 leaves the map for the selection as the leave
// box's answer does (0x1000009A {1, 1}, the access masks invalidated first);
// SIGRTMIN+11 prints the mission client's map, last map, in-game flag and
// connection state; SIGRTMIN+12 prints the chat log's lines, each with its
// channel, the coded words of its literal texts as they are and the others
// as '.'; SIGRTMIN+13 prints whether a map is loaded, its prop count, the
// terrain's altitude at the origin, whether a cinematic runs and whether the
// ground of the demo map's first house is on the path map, and the live
// models' count; SIGRTMIN+14 prints how often the mission
// client has reset each client module when it left a game server (counted
// around the program's own entries); SIGRTMIN+15 prints whether the agent
// view runs, its other views' count (gadgets, items), its character views'
// count and each one's agent with the
// view's and the displayed agent's positions, rounded, and its model's
// vertices (with the linked ones), sequence key and effect slots; SIGRTMIN+16 picks
// "Aldo Brenn" in the selection's selector; SIGRTMIN+17 opens the game
// view's world map (or closes it) as its key does and prints its state,
// world, tag count and whether its picture was built. SIGRTMIN+18 prints
// the score summary's team texts and the ids of the score boxes in the
// mission panel's tray; SIGRTMIN+19 answers the open vote dialog with its
// fifth answer and sends it; SIGRTMIN+20 selects agent 2 and puts the
// pointer over agent 1. SIGRTMIN+21 prints what the game screen's own
// equipment entry answers (professions, level, appearance word, campaign,
// item flag and the items as id:dye:flag) and the summary blob the
// character list holds for "Aldo Brenn", in hexadecimal. SIGRTMIN+22
// steps the creation window with "Next" up to its Body state ("host:
// creation body" once there) and there picks the torso's next dye on the
// colour page, as a click on its swatch does ("host: creation dyed N", the
// swatch's index). The creation draws its
// random sex, looks and dye from a fixed sequence, so that its pictures
// repeat. The headless screen is 1280 x 1024.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "App/AppMain.h"
#include "App/Evt.h"
#include "App/EvtInternal.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxPerfHud8.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9PerfHud.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Graphics/EvtGr.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/Props.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatGfx9.h"
#include "Program/ClientProgram.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiCrPages.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiCrColor.h"
#include "Ui/Pregame/UiCrContext.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiGameIntern.h"
#include "Ui/Pregame/UiPlayType.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Pregame/UiReconnect.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiRoot.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/PartyAgents/Competitive/ScoreBox.h"
#include "Ui/PartyAgents/Party/GmVote.h"

namespace {

std::atomic<bool> s_driverError{false};
std::atomic<bool> s_print{false};
std::atomic<bool> s_graphs{false};
std::atomic<bool> s_selector{false};
std::atomic<int> s_renames{0};
std::atomic<bool> s_screen{false};
std::atomic<bool> s_playAldo{false};
std::atomic<bool> s_declineReconnect{false};
std::atomic<bool> s_create{false};
std::atomic<bool> s_leave{false};
std::atomic<bool> s_mission{false};
std::atomic<bool> s_chat{false};
std::atomic<bool> s_map{false};
std::atomic<bool> s_resets{false};
std::atomic<bool> s_views{false};
std::atomic<bool> s_selectAldo{false};
std::atomic<bool> s_worldMap{false};
std::atomic<bool> s_score{false};
std::atomic<bool> s_vote{false};
std::atomic<bool> s_pick{false};
std::atomic<bool> s_ownSummary{false};
std::atomic<bool> s_dye{false};

// The vertices a model draws, with the models linked to it.
u32 Vertices(const ModelObject* m, u32 depth = 0) {
    u32 n = 0;
    if (GrModel* g = m->grModel ? GrModelFromHandle(m->grModel) : nullptr)
        for (u32 p = 0; p < g->parts.size(); ++p)
            if (const auto* set = dynamic_cast<const GrGeoset*>(GrModelGetPartGeometry(g, p)))
                n += set->vertexCount;
    for (const ModelAttachState& a : m->attach)
        for (const ModelObject* child : a.children)
            if (child && depth < 4)
                n += Vertices(child, depth + 1);
    return n;
}

// " verts N seq K fx A.B.C.D": a view model's vertices, the key of the
// sequence it plays (0: none) and its four effect slots.
std::string ModelState(HModel model) {
    if (!model)
        return " verts 0 seq 0 fx 0.0.0.0";
    const ModelObject* m = ModelFromHandle(model);
    char text[96];
    std::snprintf(text, sizeof text, " verts %u seq %u fx %u.%u.%u.%u", Vertices(m),
                  m->current.sequence ? m->current.sequence->key : 0u, m->effects[0], m->effects[1], m->effects[2],
                  m->effects[3]);
    return text;
}

// The leave entries of the mission client's neighbours, counted on the way
// to the program's own.
struct ResetCount {
    const char* name;
    void (*MsCliNeighbours::*entry)();
    void (*real)();
    u32 calls;
};
ResetCount s_resetCounts[] = {
    {"manifest", &MsCliNeighbours::manifestSave, nullptr, 0},
    {"account", &MsCliNeighbours::acctReset, nullptr, 0},
    {"cinematic", &MsCliNeighbours::ciLeaveGame, nullptr, 0},
    {"comm", &MsCliNeighbours::commReset, nullptr, 0},
    {"party", &MsCliNeighbours::pyReset, nullptr, 0},
    {"character", &MsCliNeighbours::chLeaveGame, nullptr, 0},
    {"item", &MsCliNeighbours::itReset, nullptr, 0},
    {"guild", &MsCliNeighbours::guForgetGuilds, nullptr, 0},
    {"trade", &MsCliNeighbours::trdReset, nullptr, 0},
};

template <size_t I>
void CountedReset() {
    ++s_resetCounts[I].calls;
    s_resetCounts[I].real();
}

template <size_t... I>
void CountResets(MsCliNeighbours* n, std::index_sequence<I...>) {
    ((s_resetCounts[I].real = n->*s_resetCounts[I].entry, n->*s_resetCounts[I].entry = CountedReset<I>), ...);
}

// Once, after the program has installed its neighbours.
void WrapResets() {
    static bool s_done = false;
    static MsCliNeighbours s_counted;
    if (s_done)
        return;
    s_done = true;
    s_counted = MsCliNeighboursInUse();
    CountResets(&s_counted, std::make_index_sequence<std::size(s_resetCounts)>());
    MsCliSetNeighbours(&s_counted);
}
std::atomic<int> s_creationStep{0};  // 1: the accepted name, 2: the refused one
int s_renamesDone = 0;
bool s_createChosen = false;

FrHandle ChildOf(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

void TypeInto(FrHandle edit, const char16_t* text) {
    if (!edit)
        return;
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
}

void Click(FrHandle button) {
    if (button && FrFrameIsShown(button))
        FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
}

void Say(const char* what) {
    std::printf("host: %s\n", what);
    std::fflush(stdout);
}

void PaidRename() {
    const FrHandle screen = UiCharSelectScreen();
    if (!screen)
        return Say("paid rename without the screen");
    FrFrameSend(screen, UI_CHSEL_MSG_SELECT_NAME, reinterpret_cast<FrParam>(u"Aldo Brenn"), 0);
    Click(ChildOf(screen, UI_CHSEL_RENAME));
    const FrHandle dialog = ChildOf(screen, UI_CHSEL_RENAME_DIALOG);
    if (!dialog)
        return Say("no paid rename dialog");
    TypeInto(ChildOf(dialog, UI_CHREN_PAID_OLD), u"aldo brenn");
    TypeInto(ChildOf(ChildOf(dialog, UI_CHREN_PAID_ENTRY), UI_NAME_CHILD_EDIT), u"Aldo Rowe");
    Click(ChildOf(dialog, UI_CHREN_RENAME));
    const FrHandle confirm = ChildOf(dialog, UI_CHREN_PAID_CONFIRM);
    if (!confirm)
        return Say("paid rename not confirmable");
    Click(ChildOf(confirm, DLG_MSG_BUTTON_6));
    Say(ChildOf(dialog, UI_CHREN_WAIT) ? "paid rename sent" : "paid rename not sent");
}

void FreeRename() {
    const FrHandle screen = UiCharSelectScreen();
    if (!screen)
        return Say("rename without the screen");
    FrFrameSend(screen, UI_CHSEL_MSG_PLAY_NAME, reinterpret_cast<FrParam>(u"Mira Tosk"), 0);
    const FrHandle dialog = ChildOf(screen, UI_CHSEL_RENAME_REQUIRED);
    if (!dialog)
        return Say("no rename dialog");
    TypeInto(ChildOf(ChildOf(dialog, UI_CHREN_ENTRY), UI_NAME_CHILD_EDIT), u"Mira Vale");
    Click(ChildOf(dialog, UI_CHREN_RENAME));
    Say(ChildOf(dialog, UI_CHREN_WAIT) ? "rename sent" : "rename not sent");
}

void Delete() {
    const FrHandle screen = UiCharSelectScreen();
    if (!screen)
        return Say("delete without the screen");
    FrFrameSend(screen, UI_CHSEL_MSG_SELECT_NAME, reinterpret_cast<FrParam>(u"Aldo Rowe"), 0);
    Click(ChildOf(screen, UI_CHSEL_DELETE));
    const FrHandle dialog = ChildOf(screen, UI_CHSEL_DELETE_DIALOG);
    if (!dialog)
        return Say("no delete dialog");
    TypeInto(ChildOf(dialog, UI_CHDEL_EDIT), u"aldo rowe");
    Click(ChildOf(dialog, UI_CHDEL_DELETE));
    Say(ChildOf(screen, UI_CHSEL_WAIT_DELETE) ? "delete sent" : "delete not sent");
}

void PrintSelector() {
    std::string line = "host: selector";
    const FrHandle screen = UiCharSelectScreen();
    const FrHandle selector = screen ? FrFrameGetChild(screen, UI_CHSEL_SELECTOR) : 0;
    char16_t name[20];
    for (u32 i = 0; selector && UiChSelectorItemName(selector, i, name); ++i)
        line += (i ? "|" : " ") + OsWideToUtf8(name);
    i32 index = -1;
    if (selector)
        FrFrameSend(selector, UI_CHSELECTOR_INDEX, 0, reinterpret_cast<FrParam>(&index));
    std::printf("%s selected %d\n", line.c_str(), index);
    std::fflush(stdout);
}

void PressScreenshotKey(EvtContext* context) {
    u32 position = 0, key = 0;
    if (!FrKeyFindKeyForAction(UI_ACTION_SCREENSHOT, &position, &key))
        return;
    const u32 press[3] = {key, 0, 0};
    EvtPostInput(context, EvtIdKeyDown, sizeof press, press);
    EvtPostInput(context, EvtIdKeyUp, sizeof press, press);
}

// "Next" while it is live; in the last state the name typed into the name
// page, which makes "Create" show, and "Create" pressed; with the refusal
// box up, its retry answer.
void StepCreation(const char16_t* name) {
    const FrHandle window = UiGameChild(UI_GAME_CHAR_CREATE);
    if (!window || FrFrameIsClosing(window))
        return Say("no creation window");
    if (const FrHandle retry = ChildOf(ChildOf(ChildOf(window, CR_CHILD_REFUSAL), 0), DLG_MSG_BUTTON_5)) {
        Click(retry);
        return Say("creation retried");
    }
    const FrHandle next = ChildOf(window, CR_PAGE_NEXT);
    if (next && FrFrameIsShown(next) && FrFrameIsEnabled(next)) {
        Click(next);
        return Say("creation next");
    }
    const FrHandle page = ChildOf(window, CR_PAGE_NAME);
    if (!page || !FrFrameIsEnabled(page))
        return Say("creation without its name page");
    // The page's name entry: its edit box takes the name.
    const FrHandle edit = ChildOf(ChildOf(page, CR_NAME_CHILD_ENTRY), UI_NAME_CHILD_EDIT);
    if (!edit)
        return Say("creation without a name entry");
    TypeInto(edit, name);
    const FrHandle create = ChildOf(window, CR_PAGE_CREATE);
    if (!create || !FrFrameIsShown(create) || !FrFrameIsEnabled(create))
        return Say("creation not ready");
    Click(create);
    Say("creation submitted");
}

// The swatches picked in turn from the second; the first comes last.
u32 s_dyes = 0;
bool s_atBody = false;

void DyeCreation() {
    const FrHandle window = UiGameChild(UI_GAME_CHAR_CREATE);
    if (!window || FrFrameIsClosing(window))
        return Say("no creation window");
    const FrHandle page = ChildOf(window, CR_PAGE_ITEM_COLOUR);
    if (!page || !FrFrameIsEnabled(page)) {
        const FrHandle next = ChildOf(window, CR_PAGE_NEXT);
        if (!next || !FrFrameIsShown(next) || !FrFrameIsEnabled(next))
            return Say("creation not ready");
        Click(next);
        return Say("creation next");
    }
    if (!s_atBody) {
        s_atBody = true;
        return Say("creation body");
    }
    const FrHandle list = ChildOf(ChildOf(page, 1), CR_COLOR_CHILD_LIST);
    if (!list)
        return Say("creation without the torso's colours");
    const u32 index = (1 + s_dyes++) % CR_DYES;
    FrFrameSend(list, GM_COLOR_PICK_MSG_CLICK, index, 0);
    std::printf("host: creation dyed %u\n", index);
    std::fflush(stdout);
}

u32 StoredLength(FrHandle text) {
    TArray<char16_t> stored;
    if (text)
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
    return stored.Count() && stored.Ptr()[0] ? u32(stored.Count()) : 0;
}

// The text a label shows, "-" while it shows none.
std::string Displayed(FrHandle text) {
    TArray<char16_t> shown;
    if (text)
        CtlTextGetDisplayText(text, &shown);
    return shown.Count() && shown.Ptr()[0] ? OsWideToUtf8(shown.Ptr()) : "-";
}

// Whether the frame is drawn, and drawn over every frame of the other tree.
bool DrawnOver(FrHandle frame, FrHandle other) {
    FrFrameRecord* rec = frame ? FrHandleToRecord(frame) : nullptr;
    FrFrameRecord* below = other ? FrHandleToRecord(other) : nullptr;
    if (!rec)
        return false;
    u32 count = 0;
    FrFrameRecord* const* list = FrCacheGetRenderList(&count);
    bool drawn = false;
    u32 top = 0;
    for (u32 i = 0; i < count; ++i) {
        drawn |= list[i] == rec;
        for (FrFrameRecord* r = list[i]; below && r; r = FrRelationParent(&r->relation))
            if (r == below)
                top = std::max(top, FrCacheGetDepth(list[i]));
    }
    return drawn && FrCacheGetDepth(rec) > top;
}

// The mode; with the loading screen up, the name its name line shows, the
// address its server line shows once enabled, and whether the reconnect box
// is drawn over it, and whether it has faded out; any error box of the
// controller.
void PrintScreen() {
    std::string line = "host: screen " + std::to_string(UiGetScreenMode());
    if (const FrHandle window = UiGameChild(UI_GAME_CHAR_CREATE); ChildOf(window, CR_CHILD_REFUSAL))
        line += " refused";
    if (const FrHandle loading = LdLoadingFrame()) {
        char16_t address[64] = {};
        const FrHandle ip = FrFrameGetChild(loading, LD_CHILD_SERVER_IP);
        const bool shown = ip && FrFrameIsEnabled(ip) && StoredLength(ip) && ClientGameServerAddress(address, 64);
        line += " name " + Displayed(FrFrameGetChild(loading, LD_CHILD_MISSION)) + " address " +
                (shown ? OsWideToUtf8(address) : std::string("-"));
        if (const FrHandle box = UiGameChild(UI_GAME_RECONNECT))
            line += DrawnOver(box, loading) ? " reconnect box drawn" : " reconnect box hidden";
        if (FrFrameGetAlpha(loading) <= 0.0f)
            line += " loading faded";
    }
    for (u32 id : {UI_GAME_ERROR_ACCOUNT, UI_GAME_ERROR_TRAVEL, UI_GAME_ERROR_MAP})
        if (const FrHandle box = UiGameChild(id); box && !FrFrameIsClosing(box))
            line += " error box";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void PressGraphKey(EvtContext* context) {
    const u32 press[3] = {UI_KEY_F10, 0, 4};  // Shift held
    EvtPostInput(context, EvtIdKeyDown, sizeof press, press);
    EvtPostInput(context, EvtIdKeyUp, sizeof press, press);
}

// The back end's own overlay draw, watched through the device's call log:
// the draw calls it added this frame.
template <class T>
void WatchedOverlayDraw(typename T::Device* dev) {
    const size_t before = PlatGfxLog().size();
    DxPerfHudGlue<T>::Draw(dev);
    const std::vector<PlatGfxLogEntry>& log = PlatGfxLog();
    // A long run's log drops its older half when full.
    const size_t from = log.size() >= before ? before : before > 100000 ? before - 100000 : 0;
    bool drew = false;
    for (size_t i = from; i < log.size() && !drew; ++i)
        drew = log[i].call.compare(0, 13, "DrawPrimitive") == 0;
    static int s_drew = -1;
    if (int(drew) != s_drew) {
        s_drew = drew;
        std::printf("host: overlay %s\n", drew ? "drawn" : "not drawn");
        std::fflush(stdout);
    }
}

void WatchDeviceHook(EvtContext* context) {
    static bool s_said = false;
    HGrDevice held = EvtGrHeldDevice();
    if (s_said || !held || !context->device)
        return;
    s_said = true;
    std::printf("host: device hook %s\n",
                held->object == context->device->object ? "holds the context's device" : "holds another device");
    std::fflush(stdout);
}

u32 Pump(EvtContext* context) {
    WrapResets();
    WatchDeviceHook(context);
    if (s_driverError.exchange(false))
        EvtPostInput(context, UI_EVENT_DRIVER_ERROR, 0, nullptr);
    if (s_print.exchange(false))
        PressScreenshotKey(context);
    if (s_graphs.exchange(false))
        PressGraphKey(context);
    if (s_selector.exchange(false))
        PrintSelector();
    if (s_selectAldo.exchange(false)) {
        // As a click on his card: the selector's pick.
        const FrHandle screen = UiCharSelectScreen();
        const FrHandle selector = ChildOf(screen, UI_CHSEL_SELECTOR);
        const UiChSelectorPick pick{u"Aldo Brenn", 0, 0};
        if (selector)
            FrFrameNotifyParent(selector, 7, reinterpret_cast<FrParam>(&pick), 0);
        Say(selector ? "selected Aldo Brenn" : "select without the screen");
    }
    if (s_playAldo.exchange(false)) {
        const FrHandle screen = UiCharSelectScreen();
        if (screen)
            FrFrameSend(screen, UI_CHSEL_MSG_PLAY_NAME, reinterpret_cast<FrParam>(u"Aldo Brenn"), 0);
        Say(screen ? "played Aldo Brenn" : "play without the screen");
    }
    if (s_declineReconnect.exchange(false)) {
        const FrHandle box = ChildOf(UiGameChild(UI_GAME_RECONNECT) ? UiGameChild(UI_GAME_RECONNECT) : 0, UI_RECONNECT_NO);
        Click(box);
        Say(box ? "reconnect declined" : "no reconnect box");
    }
    if (s_screen.exchange(false))
        PrintScreen();
    if (s_leave.exchange(false)) {
        if (MsCliGetContext())
            MsCliInvalidateAccessMasks();
        const u32 leave[2] = {1, 1};
        FrMsgBroadcast(UI_MSG_LEAVE, reinterpret_cast<FrParam>(leave), 0);
        Say("left for the selection");
    }
    if (s_chat.exchange(false)) {
        u32 cursor = 0, channel = 0;
        u32 lines = 0;
        while (const TextWord* line = CtChatLogNextLine(&cursor, &channel)) {
            std::string text;
            for (const TextWord* w = line; *w; ++w)
                text += *w >= 0x20 && *w < 0x7F ? char(*w) : '.';
            std::printf("host: chat %u %s\n", channel, text.c_str());
            ++lines;
        }
        std::printf("host: chat lines %u\n", lines);
        std::fflush(stdout);
    }
    if (s_mission.exchange(false)) {
        const MsCliContext* c = MsCliGetContext();
        std::printf("host: mission map %u last %u in game %u connection %#x\n", c ? MsCliGetMapId() : 0u,
                    c ? MsCliGetLastMapId() : 0u, c ? MsCliIsInGame() : 0u, c ? c->connectionState : 0u);
        std::fflush(stdout);
    }
    if (s_map.exchange(false)) {
        const MapObject* map = MapIsLoaded() ? MapGetCurrent() : nullptr;
        float z = 0;
        const bool ground = map && MapTerrainAltitude(0, 0, 0, &z);
        const u32 cinematic = CiCliGetContext() ? CiCliIsRunning() : 0u;
        const u32 house = map && MapIsOnPath(AgentPos{-1800.0f, -1500.0f, 0, nullptr}) ? 1u : 0u;
        std::printf("host: map loaded %u props %u altitude %s cinematic %u house on path %u models %u\n",
                    map ? 1u : 0u, map ? PropsGetCount(map->props) : 0u,
                    ground ? std::to_string(int(std::lround(z))).c_str() : "-", cinematic, house, ModelLiveCount());
    }
    if (s_worldMap.exchange(false)) {
        const GmViewState* v = GmViewGetState();
        const FrHandle view = v && v->frame && FrFrameIsValid(v->frame) ? v->frame : 0;
        if (view)
            GmViewToggleWorldMap(view);
        const CMapWorld* w = view ? GmMapWorldGet(FrFrameGetChild(view, GM_VIEW_WORLD_MAP)) : nullptr;
        if (w)
            std::printf("host: world map state %u world %u tags %zu picture %u\n", w->state, w->world,
                        w->tags.size(), w->viewReady);
        else
            std::printf("host: world map none\n");
        std::fflush(stdout);
    }
    if (s_score.exchange(false)) {
        const GmViewState* v = GmViewGetState();
        const FrHandle view = v && v->frame && FrFrameIsValid(v->frame) ? v->frame : 0;
        const FrHandle summary = view ? FrFrameGetChild(view, GM_VIEW_SCORE_SUMMARY) : 0;
        const FrHandle place = view ? FrFrameGetChild(view, 84) : 0;
        const FrHandle panel = place ? FrFrameGetChild(place, 0) : 0;
        const FrHandle tray = panel ? FrFrameGetChild(panel, GM_STATUS_SCORE) : 0;
        std::string line = "host: score summary";
        for (u32 id : {SCORE_SUMMARY_TEAM_0, SCORE_SUMMARY_TEAM_1, SCORE_SUMMARY_HEADLINE})
            if (summary && FrFrameGetChild(summary, id))
                line += " " + std::to_string(id);
        line += tray ? " boxes" : " no tray";
        for (u32 id = 0; tray && id < 8; ++id)
            if (FrFrameGetChild(tray, id))
                line += " " + std::to_string(id);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (s_vote.exchange(false)) {
        const GmViewState* v = GmViewGetState();
        const FrHandle view = v && v->frame && FrFrameIsValid(v->frame) ? v->frame : 0;
        const FrHandle dialog = view ? FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + GM_WINDOW_VOTE) : 0;
        if (dialog) {
            FrFrameNotifyParent(FrFrameGetChild(dialog, 4), CTL_BTN_CLICKED, 0, 0);
            FrFrameNotifyParent(FrFrameGetChild(dialog, GM_VOTE_SEND), CTL_BTN_CLICKED, 0, 0);
        }
        std::printf("host: vote %s\n", dialog ? "sent" : "none");
        std::fflush(stdout);
    }
    if (s_views.exchange(false)) {
        std::string line = "host: agent view " + std::to_string(ClientAgentViewLive());
        if (ClientAgentViewLive()) {
            const TList<AvAgent>& views = AvCharViewList();
            u32 n = 0;
            std::string each;
            for (const AvAgent* v = views.Head(); v; v = views.Next(v), ++n) {
                float at[3];
                AvGetAgentPosition(v->m_agent, at);
                const AgentPos shown = AgWorldGet() && AgentIsActive(v->m_agent) ? AgentGetPosition(v->m_agent)
                                                                                 : AgentPosNone();
                each += " agent " + std::to_string(v->m_agent) + " view " + std::to_string(std::lround(at[0])) +
                        "," + std::to_string(std::lround(at[1])) + " displayed " +
                        std::to_string(std::lround(shown.x)) + "," + std::to_string(std::lround(shown.y)) +
                        ModelState(v->m_model);
            }
            u32 others = 0;
            for (const AvAgent* v = AvOtherViewList().Head(); v; v = AvOtherViewList().Next(v))
                ++others;
            line += " others " + std::to_string(others) + " chars " + std::to_string(n) + each;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (s_pick.exchange(false)) {
        // The selection and the pointer on the walker.
        if (ClientAgentViewLive()) {
            AvSelectAgent(2);
            AvSetHoveredAgent(2);
        }
        std::printf("host: picked %u %u\n", AvGetSelectedAgent(), AvGetHoveredAgent());
        std::fflush(stdout);
    }
    if (s_ownSummary.exchange(false)) {
        UiSummaryEquipment e{};
        const u32 own = UiGameNeighboursInUse()->equipment(&e);
        std::string line = "host: own equipment " + std::to_string(own);
        if (own) {
            line += " professions " + std::to_string(e.profession[0]) + "/" + std::to_string(e.profession[1]) +
                    " level " + std::to_string(e.level) + " appearance " + std::to_string(e.values[0]) +
                    " campaign " + std::to_string(e.values[1]) + " flag " + std::to_string(e.values[2]) + " items";
            for (u32 i = 0; i < e.itemCount && i < UI_SUMMARY_ITEMS; ++i)
                line += " " + std::to_string(e.items[i]) + ":" + std::to_string(e.dyes[i]) + ":" +
                        std::to_string(e.itemFlags[i]);
        }
        GcCharacter record{};
        std::string blob;
        if (GcFindCharacter(u"Aldo Brenn", &record))
            for (u32 i = 0; i < record.dataSize && i < sizeof record.data; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", record.data[i]);
                blob += hex;
            }
        std::printf("%s\nhost: summary %s\n", line.c_str(), blob.empty() ? "-" : blob.c_str());
        std::fflush(stdout);
    }
    if (s_resets.exchange(false)) {
        std::string line = "host: resets";
        for (const ResetCount& r : s_resetCounts)
            line += std::string(" ") + r.name + " " + std::to_string(r.calls);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (s_dye.exchange(false))
        DyeCreation();
    if (const int step = s_creationStep.exchange(0))
        StepCreation(step == 2 ? u"Tam Refused" : u"Tam Orr");
    if (s_create.exchange(false)) {
        const FrHandle screen = UiCharSelectScreen();
        const FrHandle next =
            ChildOf(ChildOf(screen ? FrFrameGetParent(screen) : 0, UI_PREGAME_CHILD_PLAY_TYPE), UI_PLAY_TYPE_NEXT);
        if (next && FrFrameIsShown(next) && !s_createChosen) {
            s_createChosen = true;
            Click(next);
            Say("create chosen");
        } else if (!next) {
            // Without a selected character the other of the two buttons is the live one.
            for (u32 id : {UI_CHSEL_CREATE, UI_CHSEL_CREATE_NO_CHAR})
                if (const FrHandle create = ChildOf(screen, id); create && FrFrameIsEnabled(create))
                    Click(create);
        }
    }
    if (s_renames.load() > s_renamesDone) {
        const int step = s_renamesDone++;
        if (step == 0)
            PaidRename();
        else if (step == 1)
            FreeRename();
        else
            Delete();
    }
    return EvtPumpOs(context);
}

void Listener(u32 level, const char16_t* text) {
    std::printf("log %u: %s\n", level, OsWideToUtf8(text).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGUSR1, [](int) { s_driverError = true; });
    std::signal(SIGUSR2, [](int) { s_print = true; });
    std::signal(SIGRTMIN, [](int) { s_graphs = true; });
    std::signal(SIGRTMIN + 1, [](int) { s_selector = true; });
    std::signal(SIGRTMIN + 2, [](int) { ++s_renames; });
    std::signal(SIGRTMIN + 6, [](int) { s_playAldo = true; });
    std::signal(SIGRTMIN + 4, [](int) { s_declineReconnect = true; });
    std::signal(SIGRTMIN + 5, [](int) { s_screen = true; });
    std::signal(SIGRTMIN + 7, [](int) { s_create = true; });
    std::signal(SIGRTMIN + 8, [](int) { s_creationStep = 1; });
    std::signal(SIGRTMIN + 9, [](int) { s_creationStep = 2; });
    std::signal(SIGRTMIN + 10, [](int) { s_leave = true; });
    std::signal(SIGRTMIN + 11, [](int) { s_mission = true; });
    std::signal(SIGRTMIN + 12, [](int) { s_chat = true; });
    std::signal(SIGRTMIN + 13, [](int) { s_map = true; });
    std::signal(SIGRTMIN + 14, [](int) { s_resets = true; });
    std::signal(SIGRTMIN + 15, [](int) { s_views = true; });
    std::signal(SIGRTMIN + 16, [](int) { s_selectAldo = true; });
    std::signal(SIGRTMIN + 17, [](int) { s_worldMap = true; });
    std::signal(SIGRTMIN + 18, [](int) { s_score = true; });
    std::signal(SIGRTMIN + 19, [](int) { s_vote = true; });
    std::signal(SIGRTMIN + 20, [](int) { s_pick = true; });
    std::signal(SIGRTMIN + 21, [](int) { s_ownSummary = true; });
    std::signal(SIGRTMIN + 22, [](int) { s_dye = true; });
    static RandLcg creationDraws;
    RandLcgSeed(&creationDraws, 0);
    static UiCrContextOps creation = *UiCrContextDefaultOps();
    creation.random = [] { return RandLcgNext(&creationDraws); };
    UiCrContextSetOps(&creation);
    Dx9GetHooks()->overlayDraw = &WatchedOverlayDraw<Dx9Traits>;
    DxGetHooks()->overlayDraw = &WatchedOverlayDraw<DxTraits>;
    PlatHeadlessScreen screen = PlatHeadlessDefault();
    screen.desktop = PlatDisplayMode{1280, 1024, 60, PLAT_FORMAT_X8R8G8B8};
    screen.modes.push_back(screen.desktop);
    screen.workArea = PlatRect{0, 0, 1280, 1024};
    PlatHeadlessConfigure(screen);
    LogAddListener(Listener);
    EvtSetOsPump(Pump);
    ClientSetModules(ClientProgramModules());
    const int code = ClientProcessMain(argc, argv);
    std::printf("host: start block %s\n", UiGetStartParams()->password[0] ? "still held" : "wiped");
    std::printf("host: device hook %s, device %s\n", EvtGrHeldDevice() ? "still holds" : "let go",
                GrDeviceExists() ? "still open" : "closed");
    std::fflush(stdout);
    return code;
}
