// The game view's clicks and the core-action menu over a random agent
// world: agents turn live and dead and change kind, allegiance and state
// between menu opens, chooses, target changes, mouse messages, agent-clicked
// events, interactions, drag queries and drops. Nothing may crash or
// assert, the allowed list always ends with the announcement (or is empty)
// and its values come from the menu table.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewMouse.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/Compass/CompassKit.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

using Reader = FuzzReader;

// The agents are filled by position in LLVMFuzzerTestOneInput, so the order of these fields
// matters there.
struct Agent {
    u32 kind, allegiance, state, player, flag10, live, gadgetFlags;
};
// The whole state that the neighbour functions below answer from. It is one global because those
// functions are captureless and cannot carry state of their own.
struct World {
    std::map<u32, Agent> agents;
    u32 observing, instance, own, modifier, slot, bundle, autoTarget, cinematic, now;
    GmViewMapInfo map;
    // The index is the item id. The lookups below do not check it, so only ids 0 to 3, the ones
    // itemExists accepts, may reach them.
    u32 items[4];
} g;

// Null for an agent outside the world. AgentOf produces such ids deliberately, so each caller has
// to allow for it.
const Agent* Find(AgentId a) {
    auto it = g.agents.find(a);
    return it == g.agents.end() ? nullptr : &it->second;
}

// Agents 1 to 8; the own one is 1 or none.
AgentId AgentOf(Reader& r) {
    // One byte value in sixteen draws a whole word, which is nearly always an unknown agent. The
    // rest give 0 to 8, where 0 is no agent: byte 14 gives agent 5, while byte 31 has remainder 15
    // and draws the word.
    const u32 b = r.Byte();
    return b % 16 == 15 ? r.Word() : b % 9;
}

// Queries answer from the world, with a fixed default for unknown agents. The action calls do
// nothing but check that what the menu code hands them is allowed.
GmCoreActionNeighbours Core() {
    GmCoreActionNeighbours n{};
    n.live = [](AgentId a) { return Find(a) && Find(a)->live ? 1u : 0u; };
    n.viewKind = [](AgentId a) { return Find(a) ? Find(a)->kind : 0u; };
    n.allegiance = [](AgentId a) { return Find(a) ? Find(a)->allegiance : 7u; };
    n.stateFlags = [](AgentId a) { return Find(a) ? Find(a)->state : 0u; };
    n.playerNumber = [](AgentId a) { return Find(a) ? Find(a)->player : 0u; };
    n.recordFlag10 = [](AgentId a) { return Find(a) ? Find(a)->flag10 : 0u; };
    n.autoTarget = [] { return g.autoTarget; };
    n.select = [](AgentId) {};
    n.observing = [] { return g.observing; };
    n.instanceType = [] { return g.instance; };
    n.ownAgent = [] { return g.own; };
    n.modifierDown = [] { return g.modifier; };
    n.slotItemFlags = [](u32* flags) {
        *flags = g.slot;
        return g.slot ? 1u : 0u;
    };
    n.bundleItem = [](AgentId) { return g.bundle; };
    // Every action is done on a live agent.
    n.send42 = [](AgentId a, u32 m) { FuzzCheck(Find(a) && Find(a)->live && m <= 1); };
    n.goToCharacter = [](AgentId a) { FuzzCheck(Find(a) && Find(a)->live); };
    // These sends share one check: a live agent and a mode of 0 or 1.
    n.send61 = n.send42;
    n.send67 = n.send42;
    n.send85 = n.send42;
    n.announce = [](u32 kind, AgentId) { FuzzCheck(kind == 0 || kind == 3 || kind == 10); };
    n.position = [](AgentId a) { return AgentPos{float(a), 0, 0, nullptr}; };
    n.walkTo = [](const AgentPos&) {};
    // Only the trade request may be broadcast from here, and its first word must be an agent of
    // the world, though unlike for the sends it need not be live.
    n.broadcast = [](u32 code, const u32* words) { FuzzCheck(code == GM_CORE_TRADE_REQUEST && Find(words[0])); };
    return n;
}

GmViewMouseNeighbours Mouse() {
    // Starts from the real table, so a member that is not replaced below keeps its default
    // behaviour.
    GmViewMouseNeighbours n = *GmViewMouseDefaultNeighbours();
    n.camRequest = [](u32, i32) {};
    n.pointerLock = [](u32 mode) { FuzzCheck(mode == 1 || mode == 2); };
    n.camMouseLook = [](u32, float, float) {};
    n.camWheel = [](i32) {};
    n.camNoteClickMove = [] {};
    n.camNoteInteract = [] {};
    n.camFocus = [](AgentId a) { FuzzCheck(Find(a) && Find(a)->live); };
    n.walkMouseHold = [] {};
    n.walkMouseRelease = [] {};
    n.walkMouseMove = [](const float*) {};
    n.walkSetMouseButtons = [](u32, u32) {};
    n.walkClickGround = [](const float*) {};
    n.cameraPickSwitch = [] { return g.modifier; };
    n.pick = [](u32, const float* p) { return u32(p[0] * 7) & 15; };
    // The item windows' dialogs read the item client, which the fuzz's
    // items are not in.
    n.goldDialog = [](FrHandle, u32, u32) {};
    n.quantityDialog = [](FrHandle, u32 item, u32, u32) { FuzzCheck(item != 0); };
    n.removalConfirm = [](FrHandle, u32 item, u32) { FuzzCheck(item != 0); };
    n.hoverAgent = [] { return g.autoTarget; };
    n.select = [](AgentId) {};
    n.isPartyPlayer = [](u32 p) { return p & 1; };
    n.isPartyAgent = [](AgentId a) { return a & 1; };
    n.playerAgent = [](u32 p) { return p % 9; };
    n.request72 = [](u32) {};
    n.request70 = [](AgentId) {};
    n.setNameFilter = [](u32) {};
    n.setSecondFilter = [](u32) {};
    // Items 0 to 3 exist whatever their contents; the contents only change flags, quantity and
    // model info.
    n.itemExists = [](u32 item) { return item < 4 ? 1u : 0u; };
    n.itemFlags = [](u32 item) { return g.items[item]; };
    // Quantity is the low two bits, 0 to 3, of the same word that serves as the flags. Model info
    // below uses bits 8 and 9, so 0x0302 is a quantity of 2 with both answers 1.
    n.itemQuantity = [](u32 item) { return g.items[item] & 3; };
    n.itemModelInfo = [](u32 item, u32* second) {
        *second = g.items[item] >> 8 & 1;
        return g.items[item] >> 9 & 1;
    };
    n.itemName = [](u32) -> const TextWord* { return nullptr; };
    n.gold = [] { return g.now & 3; };
    n.gadgetFlags = [](AgentId a) { return Find(a) ? Find(a)->gadgetFlags : 0u; };
    // The gold above can be up to 3, yet a drop that arrives here must be of exactly one, and the
    // same goes for the quantity of an item.
    n.dropGold = [](u32 amount) { FuzzCheck(amount == 1); };
    n.dropItem = [](u32 item, u32 q) { FuzzCheck(item < 4 && q == 1); };
    n.skillOnGadget = [](AgentId a, u32) { FuzzCheck(Find(a) && Find(a)->live); };
    return n;
}

FakeFileLayer g_files;
FrHandle g_parent;

// Runs once per process. The neighbour tables are static because their addresses are handed over
// and used for every later input.
void Start() {
    gmfuzz::StartFrames(&g_files, 200);
    compasstest::Install();
    skkit::Install();  // the skill bar's icons
    GrPerfStoreStartup();
    gmfuzz::StartPrefs();
    static GmViewNeighbours view = *GmViewDefaultNeighbours();
    view.mapInfo = [](GmViewMapInfo* out) { *out = g.map; };
    view.observing = [] { return g.observing; };
    view.ownAgent = [] { return g.own; };
    // The preferences are the bits of the current time, repeated every 32 indices: with now at 4,
    // flags 2 and 34 are set. A new time therefore also switches preferences.
    view.prefFlag = [](u32 index) { return (g.now >> (index % 32)) & 1u; };
    view.now = [] { return g.now; };
    view.cinematicRuns = [] { return g.cinematic; };
    GmViewSetNeighbours(&view);
    static GmViewKeyNeighbours keys = *GmViewKeyDefaultNeighbours();
    keys.developerFlag = [] { return 0u; };
    keys.freeCamera = [] { return 0u; };
    keys.walkRegisterKeys = [](FrHandle) {};
    GmViewKeySetNeighbours(&keys);
    static const GmCoreActionNeighbours core = Core();
    GmCoreActionSetNeighbours(&core);
    static const GmViewMouseNeighbours mouse = Mouse();
    GmViewMouseSetNeighbours(&mouse);
    g_parent = gmfuzz::MakeParent();
}

u32 ToView(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

// Checks the list for one target directly, without needing a menu control. An empty list is
// accepted only for an unknown or dead target or while observing.
void CheckList(AgentId target) {
    const std::vector<u32> list = GmCoreActionList(target);
    if (list.empty()) {
        FuzzCheck(!Find(target) || !Find(target)->live || g.observing);
        return;
    }
    FuzzCheck(list.back() == GM_CORE_MENU_ANNOUNCE);
    u32 seen = 0;
    // Stops before the last entry, which was checked as the announcement. The values 24 to 29 each
    // get a bit in seen, so a repeated action fails as well as one out of range.
    for (size_t k = 0; k + 1 < list.size(); ++k) {
        FuzzCheck(list[k] >= 24 && list[k] <= 29 && !(seen & (1u << list[k])));
        seen |= 1u << list[k];
    }
}

// Goes from the control to its drop menu, child 0, and on to the list, child 1 of that menu. Zero
// means that a link is missing, which the callers read as a closed menu.
FrHandle Popup(FrHandle control) {
    const FrHandle menu = control ? FrFrameGetChild(control, 0) : 0;
    return menu ? FrFrameGetChild(menu, 1) : 0;
}

// Walks from the first entry, using the id from each step as the anchor of the next. The walk
// stops early once a step yields no item, so the result can be zero for a position past the end.
FrHandle Entry(FrHandle popup, u32 position) {
    FrHandle item = 0;
    u32 id = 0;
    CtlFrameListGetRelative(popup, CTL_FRAMELIST_FIRST, 0, &item, &id);
    for (u32 k = 0; k < position && item; ++k)
        CtlFrameListGetRelative(popup, CTL_FRAMELIST_AFTER, id, &item, &id);
    return item;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The explicit length keeps the zero byte, which would otherwise end the string. These four
    // bytes feed the reads before the loop: observing, instance, own agent and map field. The
    // second seed starts with observing off instead.
    std::string s = std::string("\x01\x01\x01\x00", 4);
    // Steps use different numbers of bytes, so the ten fillers also act as operations. Step 0
    // takes 3, 1 and 2 as its arguments, and the 5 after them is then read as the next step.
    for (u32 op = 0; op < 14; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x02\x05\x04\x09\x06\x07\x08\x02", 10);
    seeds->push_back(s);
    std::string t = std::string("\x00\x00\x01\x01", 4);
    // 5 and 14 share no factor, so the 28 rounds write each operation twice in a mixed order: 0,
    // 5, 10, 1, 6, 11 and so on.
    for (u32 op = 0; op < 28; ++op)
        t += std::string(1, char((op * 5) % 14)) + std::string("\x02\x02\x07\x01\x03\x09\x04\x0b\x05\x01", 10);
    seeds->push_back(t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The frame system and the parent frame live on across inputs, so only the world and the view
    // are made anew for each one.
    static bool once = [] {
        Start();
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // Cleared so that the result of an input does not depend on the agents, flags or time left by
    // the one before.
    g = World{};
    g.observing = r.Byte() & 1;
    g.instance = r.Byte() & 1;
    g.own = r.Byte() & 1;
    g.map.instanceType = g.instance;
    g.map.field[2] = (r.Byte() & 1) ? 7 : 0;
    // All eight start live. Agent 4 has kind 512, agent 5 has 1024 and the others 219; agent 6,
    // for example, has allegiance 6, player 2, flag10 0 and gadget flags 4.
    for (u32 a = 1; a <= 8; ++a)
        g.agents[a] = {a % 3 == 0 ? 219u : a == 4 ? 512u : a == 5 ? 1024u : 219u, a % 8, 0, a & 2, a & 1, 1, a & 4};
    const FrHandle view = FrFrameCreate(g_parent, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, 0, u"GmView");
    FuzzCheck(view != 0);
    FrHandle control = 0;
    // Ends with the input or after 128 steps, which bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 128; ++steps) {
        switch (r.Byte() % 14) {
        case 0: {
            // The index stays within 1 to 8, so the map's operator never adds an agent.
            Agent& a = g.agents[1 + r.Byte() % 8];
            a.live = r.Byte() & 1;
            a.state = (r.Byte() & 1) ? GM_CHAR_STATE_DEAD : 0;
            break;
        }
        case 1: {
            Agent& a = g.agents[1 + r.Byte() % 8];
            static constexpr u32 kKinds[] = {0, 219, 512, 1024};
            a.kind = kKinds[r.Byte() % 4];
            a.allegiance = r.Byte() % 9;
            a.player = r.Byte() % 3;
            a.flag10 = r.Byte() & 1;
            a.gadgetFlags = r.Byte();
            break;
        }
        case 2:
            if (!control || !FrFrameIsValid(control)) {
                control = FrFrameCreate(view, 0, 200, GmCoreActionProc, 0, nullptr);
                FrFrameSetRect(control, {100, 100}, {120, 24});
            }
            break;
        case 3: {
            // May be no agent or an unknown one. The list is checked for it even when no control
            // exists.
            const AgentId a = AgentOf(r);
            if (control && FrFrameIsValid(control))
                FrFrameSend(control, GM_CORE_MSG_SET_AGENT, a, 0);
            CheckList(a);
            break;
        }
        case 4:
            // The menu button asks to open only while the list is closed.
            if (control && FrFrameIsValid(control) && !Popup(control)) {
                FrHandle button = 0;
                FrFrameSend(FrFrameGetChild(control, 0), UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
                if (button)
                    FrFrameNotifyParent(button, UI_MENUBTN_OPEN, 0, 0);
            }
            break;
        case 5:
            // The byte for the position is read only when a list is open, so the same input bytes
            // can mean different steps depending on the menu. Disabled entries are passed over.
            if (const FrHandle popup = Popup(control))
                if (const FrHandle entry = Entry(popup, r.Byte() % 5))
                    if (FrFrameIsEnabled(entry))
                        FrFrameNotifyParent(entry, UI_DROPENTRY_CHOSEN, 0, 0);
            break;
        case 6:
            if (control && FrFrameIsValid(control)) {
                static const char16_t* kNames[] = {u"", u"Kim", u"Lee", u"aaaaaaaaaaaaaaaaaaaaaaaa"};
                // Only the addresses are handed over. They are static so that a reference kept by
                // the control stays valid after this step.
                static int refs[2];
                switch (r.Byte() % 4) {
                case 0: FrFrameSend(control, GM_CORE_MSG_SET_NAME, FrParam(kNames[r.Byte() % 4]), 0); break;
                case 1: FrFrameSend(control, GM_CORE_MSG_SET_REF_A, (r.Byte() & 1) ? FrParam(&refs[0]) : 0, 0); break;
                case 2: FrFrameSend(control, GM_CORE_MSG_SET_REF_B, (r.Byte() & 1) ? FrParam(&refs[1]) : 0, 0); break;
                default: FrFrameSend(FrFrameGetChild(control, 0), UI_DROPMENU_MSG_CLEAR, 0, 0); break;
                }
            }
            break;
        case 7:
            if (control && FrFrameIsValid(control))
                FrFrameDestroy(control);
            // Forgetting the handle lets a later create step build a new control.
            control = 0;
            break;
        case 8: {
            static constexpr u32 kIds[] = {FR_MSG_MOUSE_DOWN, FR_MSG_MOUSE_UP, FR_MSG_MOUSE_MOVE, FR_MSG_LOCKED_MOVE,
                                           FR_MSG_WHEEL};
            const u32 id = kIds[r.Byte() % 5];
            // Maps a byte to the range from -1 up to just below 1: 0 gives -1, 128 gives 0 and 255
            // gives about 0.99.
            float x = float(r.Byte()) / 128.0f - 1.0f;
            if (r.Byte() % 8 == 0)
                x = __builtin_inff();
            // Braces evaluate their items from left to right, so the bytes are consumed in field
            // order and an input replays identically.
            const FrMouseMsg m{r.Byte() % 4, r.Byte() & 1, x, float(r.Byte()) / 128.0f - 1.0f, r.Byte() & 1,
                               r.Byte() & 7, r.Byte() & 7};
            ToView(view, id, FrParam(&m), 0);
            break;
        }
        case 9: {
            const u32 words[2] = {r.Byte() & 7, AgentOf(r)};
            FrMsgBroadcast((r.Byte() & 1) ? GM_VIEW_SELECT_AGENT : GM_VIEW_SELECT_PLAYER, FrParam(words), 0);
            break;
        }
        case 10: {
            // A double click is sent only together with the single flag.
            static constexpr u32 kFlags[] = {0, GM_CLICK_SINGLE, GM_CLICK_SINGLE | GM_CLICK_DOUBLE};
            GmViewInteract(AgentOf(r), r.Byte() & 1, kFlags[r.Byte() % 3]);
            break;
        }
        case 11: {
            const u32 payload[3] = {r.Byte() % 6, r.Byte(), r.Byte() % 10};
            // Starts with an arbitrary value, and its address travels in the message. It is a
            // local, so it has to outlive the send below, which it does within this block.
            i32 answer = i32(r.Byte() % 16);
            FrDragMsg d{0.1f, 0.2f, r.Byte() % 17, (r.Byte() & 1) ? payload : nullptr,
                        reinterpret_cast<intptr_t>(&answer), 0, 0};
            ToView(view, (r.Byte() & 1) ? FR_MSG_DROP : FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
            break;
        }
        case 12:
            g.modifier = r.Byte() & 1;
            g.slot = (r.Byte() & 1) ? GM_CORE_SLOT_ITEM_FLAG : 0;
            g.autoTarget = AgentOf(r);
            g.cinematic = r.Byte() % 5 == 0;
            g.now = r.Word();
            // The mask limits the flips to bits 7, 10, 14, 15 and 16 of the view's state and
            // leaves the other bits as the view has them.
            GmViewGetState()->flags ^= r.Word() & 0x1c480;
            for (u32& item : g.items)
                item = r.Byte() | r.Byte() << 8;
            break;
        default: {
            const FrTickRecord tick{float(r.Byte()) / 16.0f, 0.0f};
            ToView(view, FR_MSG_TICK, FrParam(&tick), 0);
            break;
        }
        }
        // Timers move on after every step, so work they hold back runs between the operations and
        // can meet a world that has changed since.
        FrTimerTickAll(0.1f);
    }
    FrFrameDestroy(view);
    // The slot must be free again, because the next input creates its view under the same child
    // id.
    FuzzCheck(FrFrameGetChild(g_parent, 6) == 0);
    // Handles and text buffers are given back after the view is gone, so they do not pile up over
    // many inputs in one process.
    FrHandleReleaseDeferred();
    TextBuffersRecycle();
    return 0;
}
