// The live game view answering the events about agents and overhead items,
// the camera and cinematics, chat notices, hints, the windows they open and
// the others: each row sends one event to a view in a given state and lists
// the children made or destroyed (id, style, layer), the class messages, the
// broadcasts, the chat lines and the calls to the camera, walking, agent
// view and post-processing, all recorded by the fakes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/OsUrl.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Chat/FriendApi.h"
#include "Client/Chat/FriendTable.h"
#include "Client/Gadget/GdCli.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/AtMonolog.h"
#include "Ui/Game/AtName.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmSkCaptureDialog.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace GmViewEvents6Test {

using namespace gmhudtest;

// The own player's agent is therefore 101.
constexpr u32 kOwnPlayer = 1;
// Players 1 to 99 own agents 101 to 199: player 4 has agent 104. Other player numbers give 0, no
// agent. The playerOfAgent fake is the inverse, so agent 50 belongs to nobody.
u32 AgentOf(u32 player) {
    return player >= 1 && player < 100 ? 100 + player : 0u;
}

// What the fakes answer from and record into. It is global because the fakes are lambdas without
// captures; SetUp replaces it whole, so nothing carries over from one test to the next.
struct World {
    GmViewMapInfo map{};
    // Everything the fakes and recording classes report, in the order it happened.
    std::vector<std::string> calls;
    std::map<u32, std::pair<u32, u32>> records;  // player -> {first word, size}
    // An agent not listed here counts as live, so a test names just the dead ones.
    std::set<u32> dead;
    std::map<u32, float> x;  // agent -> position x
    u32 progress = 0;
    // Post-processing is ready by default, so a test of its absence sets ready to 0.
    u32 focus = 0, target = 0, allegiance = 0, ready = 1, dev = 0;
    // The hero has the required item unless a test takes it away; otherwise the item notice would
    // turn up in unrelated rows.
    u32 points = 0, second = 0, skillsEmpty = 0, hasItem = 1;
    // Null means no custom name, and the notices then use the agent's name.
    const char16_t* customName = nullptr;
    // Amplitudes of distance shakes are kept as numbers because they come from an approximate root
    // and need a tolerance; the text log holds just the other argument.
    std::vector<float> shakes;
} w;

void Call(const std::string& s) {
    w.calls.push_back(s);
}

// Four significant digits hide float rounding in the expected strings: 0.757575 becomes 0.7576 and
// 4.0 becomes 4.
std::string Num(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", double(f));
    return b;
}

// Lower case without a prefix, the form in which the rows write child ids.
std::string Hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// Values from 0x10000 up are taken for addresses and logged as p, since an address differs from
// run to run. So 130 is logged as 130 and a record as p.
std::string Word(FrParam v) {
    return v < 0x10000 ? std::to_string(v) : std::string("p");
}

// A coded text that carries its characters as a string argument, so that no string file is needed.
const TextWord* Literal(const char16_t* s) {
    return TextEncodeIdArgs(kLiteral, {TextArgStr(7, s)});
}

// Recording classes: what they were made with.
u32 RecordingProc(const char* kind, const FrMessage* msg, FrParam wparam, FrParam lparam,
                  const std::function<std::string(FrParam)>& describe) {
    if (msg->id == FR_MSG_ATTACH) {
        // At attach the parameter points to the creation parameter, not to the record itself,
        // hence the extra dereference. A frame made with parameter 0 logs its kind alone, as the
        // completion window does.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        Call(std::string(kind) + (param ? " " + describe(param) : std::string()));
        return 0;
    }
    // Not logged: a child that goes shows up as a minus entry in the comparison of the children.
    if (msg->id == FR_MSG_DETACH)
        return 0;
    // Ids from 64 up to 0x10000000 are class messages, logged in decimal; from there up they are
    // events, logged in hex. Lower ids belong to the frame system and go on unlogged.
    if (msg->id >= 64 && msg->id < 0x10000000u)
        Call(std::string(kind) + " msg " + std::to_string(msg->id) + " " + Word(wparam));
    else if (msg->id >= 0x10000000u)
        Call(std::string(kind) + " event " + Hex(msg->id));
    // Messages are still handled after logging, so the frame behaves as an ordinary one.
    return FrFrameDefProc(msg, wparam, lparam);
}
// Logged as agent, lifetime and shorten: a chat line over agent 104 gives bubble 104 3000 0, while
// the plain bubble event gives 0 as the lifetime.
u32 BubbleProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("bubble", m, wp, lp, [](FrParam p) {
        const auto* r = reinterpret_cast<const AtMonologRecord*>(p);
        return std::to_string(r->agent) + " " + std::to_string(r->lifetimeMs) + " " + std::to_string(r->shorten);
    });
}
u32 PlateProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("plate", m, wp, lp,
                         [](FrParam p) { return std::to_string(reinterpret_cast<const AtNameRecord*>(p)->agent); });
}
// Logged as player, party size and colour in hex, for example marker 4 1 ffffffff.
u32 MarkerProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("marker", m, wp, lp, [](FrParam p) {
        const auto* r = reinterpret_cast<const AtPartyRecord*>(p);
        return std::to_string(r->player) + " " + std::to_string(r->size) + " " + Hex(r->colour);
    });
}
// Reads the first word of whatever record the frame was made with. RecordingProc calls it only for
// a non-null parameter.
std::string FirstWord(FrParam p) {
    return std::to_string(*reinterpret_cast<const u32*>(p));
}
// Text, number and model have a class each, although they share one id, so that a row shows which
// one replaced which.
u32 FloatTextProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("floatText", m, wp, lp, FirstWord);
}
u32 FloatNumberProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("floatNumber", m, wp, lp, FirstWord);
}
u32 FloatModelProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("floatModel", m, wp, lp, FirstWord);
}
u32 OverlayProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("overlay", m, wp, lp, FirstWord);
}
u32 CompletionProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("completion", m, wp, lp, FirstWord);
}
u32 CreditsProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("credits", m, wp, lp, FirstWord);
}
u32 ScoreProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("score", m, wp, lp, FirstWord);
}
u32 DialogueProc(const FrMessage* m, FrParam wp, FrParam lp) {
    return RecordingProc("dialogue", m, wp, lp, FirstWord);
}
// The HUD children without an owner yet: their class messages.
u32 PlainHudProc(const FrMessage* m, FrParam wp, FrParam lp) {
    // Events are left out: a broadcast reaching several HUD children would otherwise fill the
    // rows.
    if (m->id >= 64 && m->id < 0x10000000u)
        Call("hud " + std::to_string(FrFrameGetId(m->frame)) + " msg " + std::to_string(m->id));
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, wp, lp);
}

// The answering entries read w, so a test changes an answer by setting a field; the acting entries
// log their arguments through Call.
GmViewEvents6Neighbours Fakes6() {
    GmViewEvents6Neighbours n = *GmViewEvents6DefaultNeighbours();
    n.playerOfAgent = [](u32 a) { return a > 100 && a < 200 ? a - 100 : 0u; };
    n.playerAgent = AgentOf;
    n.ownPlayer = [] { return kOwnPlayer; };
    n.agentLive = [](u32 a) { return w.dead.count(a) ? 0u : 1u; };
    // Without a record the answer is 0 and the output stays untouched.
    n.playerRecord = [](u32 player, u32* out) {
        const auto it = w.records.find(player);
        if (it == w.records.end())
            return 0u;
        out[0] = it->second.first;
        out[1] = it->second.second;
        return 1u;
    };
    n.allegiance = [](u32) { return w.allegiance; };
    // Agents differ in x alone, so the distance between two of them is the difference of their x.
    n.agentPosition = [](u32 a, float* out) {
        out[0] = w.x.count(a) ? w.x[a] : 0.0f;
        out[1] = out[2] = 0.0f;
    };
    n.focusAgent = [] { return w.focus; };
    n.target = [] { return w.target; };
    n.examine = [](u32 a) { Call("examine " + std::to_string(a)); };
    n.camAgentGone = [](u32 a) { Call("camGone " + std::to_string(a)); };
    n.camFocusAgent = [](u32 a) { Call("camFocus " + std::to_string(a)); };
    n.camFocusMarker = [](u32 m) { Call("camMarker " + std::to_string(m)); };
    // The three written values are distinct, so a test can see that the answer arrived in the
    // sender's own buffers.
    n.camView = [](float* eye, float* at, float* fov) {
        eye[0] = 1;
        at[0] = 2;
        if (fov)
            *fov = 3;
        Call("camView");
    };
    // The amplitude goes to w.shakes and only the second argument to the log, so that rows can
    // compare the log exactly.
    n.camShake = [](float a, float s) {
        w.shakes.push_back(a);
        Call("shake " + Num(s));
    };
    n.camShakeSmooth = [](float a, float p, float s) { Call("shakeSmooth " + Num(a) + " " + Num(p) + " " + Num(s)); };
    n.camRequest = [](u32 slot, i32 v) { Call("camRequest " + std::to_string(slot) + " " + std::to_string(v)); };
    n.camEffectAdded = [](u32 skill, u32 p, u32 i) {
        Call("camEffect+ " + std::to_string(skill) + " " + std::to_string(p) + " " + std::to_string(i));
    };
    n.camEffectRemoved = [](u32 i) { Call("camEffect- " + std::to_string(i)); };
    n.camInvertY = [](u32 on) { Call("invertY " + std::to_string(on)); };
    n.walkBegin = [](u32 a) { Call("walkBegin " + std::to_string(a)); };
    n.walkAutorunOff = [] { Call("autorunOff"); };
    n.walkStepNow = [] { Call("stepNow"); };
    n.walkDoubleTap = [](u32 on) { Call("doubleTap " + std::to_string(on)); };
    n.avFrameBegin = [] { Call("avBegin"); };
    n.avFrameEnd = [] { Call("avEnd"); };
    n.avSetting = [](u32 i, u32 v) { Call("avSetting " + std::to_string(i) + " " + std::to_string(v)); };
    n.secondFilter = [] { Call("secondFilter"); };
    n.labelShow = [](FrHandle, const GmNoticeLabel* l) { Call("label " + Num(l->seconds)); };
    n.labelRemoveAll = [] { Call("labelsOff"); };
    n.ppReady = [] { return w.ready; };
    n.ppFadeIn = [](float s) { Call("ppIn " + Num(s)); };
    n.ppFadeOut = [](float s) { Call("ppOut " + Num(s)); };
    n.ppPair = [](float a, float b) { Call("ppPair " + Num(a) + " " + Num(b)); };
    n.ppTint = [](const u8* c, float a, float s) {
        Call("ppTint " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + " " + Num(a) +
             " " + Num(s));
    };
    n.ppTriple = [](float a, float b, float c) { Call("ppTriple " + Num(a) + " " + Num(b) + " " + Num(c)); };
    // The text is copied at once, because the sender's coded buffer need not outlive the call. The
    // chat list belongs to the test kit, and Open clears it.
    n.postChat = [](u32 channel, const TextWord* coded) {
        Call("chat " + std::to_string(channel));
        g.chat.emplace_back(channel, Copy(coded));
    };
    n.uiSound = [](u32 f) { Call("uiSound " + std::to_string(f)); };
    // Feature 3 alone has a count, so a row that expects a line also proves which feature was
    // looked up.
    n.featureCount = [](u32 f) { return f == 3 ? 2u : 0u; };
    n.featureText = [](u32 f) { return TextId(900 + f); };
    n.agentName = [](u32) { return Literal(u"Koss"); };
    n.heroCustomName = [](u32) { return w.customName; };
    n.attribPoints = [](u32, u32* second) {
        *second = w.second;
        return w.points;
    };
    // The key's name is simply the action number as a text, so an expected line shows which action
    // was asked for.
    n.actionKeyName = [](u32 action) { return TextEncodeIdArgs(kLiteral, {TextArgNum(1, action)}); };
    n.heroSkillsEmpty = [](u32) { return w.skillsEmpty; };
    n.heroHasRequiredItem = [](u32) { return w.hasItem; };
    // Quest 5 has a name, quest 6 an empty one, and the others have none.
    n.questName = [](u32 id) -> const char16_t* { return id == 5 ? u"Ascent" : id == 6 ? u"" : nullptr; };
    n.guildOwnName = [] { return u"Me"; };
    // Only counter 9 has a value; the others read as 0.
    n.progressValue = [](u32 index) { return index == 9 ? w.progress : 0u; };
    // Hero 30 gets slot 2 and hero 31 slot 3; hero 32 gets slot 9, which is beyond the commander
    // windows. Other heroes have no entry and leave the slot unwritten.
    n.commanderSlot = [](u32 hero, u32* slot) {
        if (hero != 30 && hero != 31 && hero != 32)
            return 0u;
        *slot = hero == 32 ? 9u : hero - 28;
        return 1u;
    };
    // Hero 31 has a commander entry but no agent, the case in which a window must not open.
    n.heroAgent = [](u32 hero) { return hero == 30 ? 130u : 0u; };
    n.skillListUpdate = [](u32 a, u32 b) { Call("skillList " + std::to_string(a) + " " + std::to_string(b)); };
    n.personFirstText = [](u32 l, const char16_t*, const char16_t*) { Call("person1 " + std::to_string(l)); };
    n.personSecondText = [](u32 l, const char16_t*, const char16_t*) { Call("person2 " + std::to_string(l)); };
    n.developerFlag = [] { return w.dev; };
    n.startMenuIcons = [](FrHandle) { Call("icons"); };
    n.reregisterHotkeys = [](FrHandle) { Call("hotkeys"); };
    n.bubbleProc = BubbleProc;
    n.plateProc = PlateProc;
    n.markerProc = MarkerProc;
    n.floatTextProc = FloatTextProc;
    n.floatNumberProc = FloatNumberProc;
    n.floatModelProc = FloatModelProc;
    n.overlayProc = OverlayProc;
    n.completionProc = CompletionProc;
    n.creditsProc = CreditsProc;
    n.scoreProc = ScoreProc;
    n.dialogueItemProc = DialogueProc;
    return n;
}

// The fakes of the view itself, next to those of its event part. Every preference reads as on.
GmViewNeighbours FakesView() {
    GmViewNeighbours n = *GmViewDefaultNeighbours();
    n.mapInfo = [](GmViewMapInfo* out) { *out = w.map; };
    n.ownAgent = [] { return AgentOf(kOwnPlayer); };
    n.prefFlag = [](u32) { return 1u; };
    n.playSound = [](u32 f, u32 flags) { Call("sound " + std::to_string(f) + " " + std::to_string(flags)); };
    n.showMapTitle = [] { Call("mapTitle"); };
    n.setHovered = [](u32 a) { Call("hover " + std::to_string(a)); };
    return n;
}

// One child as the rows list it: "+id style layer" or "-id".
// Replaced: "~id style layer".
std::map<u32, std::pair<FrHandle, std::string>> Children(FrHandle view) {
    // Keyed by id, so the entries come out in ascending id. The handle is kept with the text so
    // that a frame made anew under the same id still counts as changed.
    std::map<u32, std::pair<FrHandle, std::string>> out;
    // Direct children only. An item inside a queue window does not appear here, which is why a
    // dialogue line shows a creation but no plus entry.
    for (FrHandle c = FrFrameGetRelative(view, 0, 0); c; c = FrFrameGetRelative(view, 2, c)) {
        const FrFrameRecord* r = FrHandleToRecord(c);
        // Id and the low 16 style bits in hex, then the sort key in decimal: 4000068 100 -7 is the
        // marker of agent 0x68 = 104 with sort key -7.
        out[FrFrameGetId(c)] = {c, Hex(FrFrameGetId(c)) + " " + Hex(r->style & 0xffff) + " " +
                                       std::to_string(r->relation.sortKey)};
    }
    return out;
}

// One step of a test. Rows are run in their order on one view, so a row may rely on what earlier
// ones left behind.
struct Row {
    const char* name;
    std::function<void()> send;
    std::vector<std::string> effects;  // calls, then children made and gone
};

// Puts the live view on top of the HUD test kit with the recording fakes in place. A test calls
// Open first, then sends events and compares what Effects reports.
class ViewEvents6 : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        GrPerfStoreStartup();
        OsUrlSetLanguage(0);  // the help guide's links
        // A fresh world before any fake can be asked.
        w = World{};
        // An ordinary map for tests that do not care which one it is.
        w.map.mapId = 7;
        // Static because its address is handed over and has to stay good after SetUp returns;
        // filled again for every test.
        static GmViewEvents6Neighbours n6;
        n6 = Fakes6();
        GmViewEvents6SetNeighbours(&n6);
        static GmViewNeighbours nv;
        nv = FakesView();
        GmViewSetNeighbours(&nv);
        GmViewSetPlainHudProc(PlainHudProc);
        GmStartMenuSetWorldSource([] { return GmStartMenuWorld{}; });
        GmViewSetStandInObserver([](FrHandle f, u32 id, FrParam wp) {
            if (id >= 64 && id < 0x7f000000u)
                Call("window " + std::to_string(FrFrameGetId(f) - GM_VIEW_WINDOW_FIRST_ID) + " msg " + Hex(id) + " " + Word(wp));
        });
        static PrNeighbours pr;
        // Silenced so that the preference store neither broadcasts into the view nor starts
        // timers; it must be in place before the store is reset and loaded.
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32, const void*, u32) {};
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        FrFrameSetRect(parent, {0, 0}, {1280, 1024});
    }
    void TearDown() override {
        // The view goes while the fakes are still installed, since closing it may call them. The
        // base class, which owns the parent frame, is taken down last.
        if (view)
            FrFrameDestroy(view);
        GmViewEvents6SetNeighbours(nullptr);
        GmViewSetNeighbours(nullptr);
        GmViewSetPlainHudProc(nullptr);
        GmStartMenuSetWorldSource(nullptr);
        GmViewSetStandInObserver(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
        HudTest::TearDown();
    }
    // Makes a new view, replacing the one before, so a test can change the map and open again.
    // Logs from the opening are dropped, but the rest of w stays as the test set it. Parameter 1
    // opens with the entry cinematic.
    void Open(u32 param = 0) {
        if (view)
            FrFrameDestroy(view);
        view = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, param, u"GmView");
        w.calls.clear();
        g.chat.clear();
    }
    // What one event does: the calls, then the children made and gone.
    std::vector<std::string> Effects(const std::function<void()>& send) {
        // The log is emptied first, so each row sees only its own calls.
        w.calls.clear();
        const auto before = Children(view);
        send();
        // Calls come first in the order they were made, then new and replaced children by
        // ascending id, then the removed ones. Expected lists have to keep to this order.
        std::vector<std::string> out = w.calls;
        const auto after = Children(view);
        for (const auto& [id, now] : after) {
            // An id that was not there before is new; one whose handle or description changed is
            // reported as replaced, which is how closing and opening within one event shows.
            const auto it = before.find(id);
            if (it == before.end())
                out.push_back("+" + now.second);
            else if (it->second != now)
                out.push_back("~" + now.second);
        }
        for (const auto& [id, was] : before)
            if (!after.count(id))
                out.push_back("-" + Hex(id));
        return out;
    }
    // A mismatch does not stop the run, so the rows after it still execute and may fail as a
    // consequence; look at the first failure.
    void RunRows(const std::vector<Row>& rows) {
        for (const Row& r : rows)
            EXPECT_EQ(Effects(r.send), r.effects) << r.name;
    }
    // Broadcasts the address of the payload, so its type must have the layout the receiver reads.
    // Temporaries are fine, as they live until the call returns. Given a pointer variable, it
    // sends the address of that variable.
    template <class T>
    static void Send(u32 code, const T& payload) {
        FrMsgBroadcast(code, FrParam(&payload), 0);
    }
    // For events whose parameter is the value itself, such as an agent number, or already a
    // pointer.
    static void Value(u32 code, FrParam value = 0) { FrMsgBroadcast(code, value, 0); }

    // Zero until Open has run; both Open and TearDown test it before destroying.
    FrHandle view = 0;
};

// Agent 104 is 0x68, hence the child ids ending in 68 in the rows.
constexpr u32 kPlayer = 4, kAgent = 104;

TEST_F(ViewEvents6, AgentsAndOverheadItems) {
    Open();
    // First word and party size. The first word must equal the player, or the record counts as
    // someone else's.
    w.records[kPlayer] = {kPlayer, 1};
    w.records[5] = {5, 3};
    w.records[6] = {7, 1};  // the record of another player
    // The own player has a valid record too, so the empty row shows that it is left out for being
    // the own one.
    w.records[kOwnPlayer] = {kOwnPlayer, 1};
    // Player 8 has a good record and a dead agent, which leaves the agent as the sole reason for
    // no marker.
    w.dead.insert(AgentOf(8));
    w.records[8] = {8, 1};
    // Has to outlive the rows, since coded and the plate record both point into it.
    const Words text = Lit(u"Halt!");
    const char16_t* coded = reinterpret_cast<const char16_t*>(text.data());
    const u32 id9[1] = {9};
    const AtNameRecord plate{kAgent, 0, 0, text.data(), 0, 0, 0, 0, nullptr, 0, 0};
    // The rows build on one another: the second marker for player 4 replaces the first, hence the
    // tilde, and text, number and model follow each other under id 1000009. A plate update is
    // passed on to the plate as 1000001c only while one exists. The controlled event carries
    // player 4, but walking starts with that player's agent, 104.
    RunRows({
        {"a player's character: its marker, white for a party of one", [] { Value(GM_EVENT_AGENT_CREATED, kAgent); },
         {"marker 4 1 ffffffff", "+4000068 100 -7"}},
        {"a party of three: the other colour", [] { Value(GM_EVENT_PLAYER_GROUP, 5); },
         {"marker 5 3 ff00ffff", "+4000069 100 -7"}},
        {"the marker is made again", [] { Value(GM_EVENT_PLAYER_GROUP, kPlayer); },
         {"marker 4 1 ffffffff", "~4000068 100 -7"}},
        {"not a player's character", [] { Value(GM_EVENT_AGENT_CREATED, 50); }, {}},
        {"a record of another player: the old marker only goes", [] { Value(GM_EVENT_PLAYER_GROUP, 6); }, {}},
        {"never the own player", [] { Value(GM_EVENT_PLAYER_GROUP, kOwnPlayer); }, {}},
        {"a dead agent", [] { Value(GM_EVENT_PLAYER_GROUP, 8); }, {}},
        {"agent gone: the camera", [] { Value(GM_EVENT_AGENT_REMOVED, 77); }, {"camGone 77"}},
        {"state flags: nothing", [] { Send(GM_EVENT_AGENT_STATE, std::array<u32, 3>{77, 0x10, 0x10}); }, {}},
        {"camera focus", [] { Value(GM_EVENT_FOCUS_AGENT, 77); }, {"camFocus 77"}},
        {"floating text", [&] { Send(GM_EVENT_FLOAT_TEXT, id9); }, {"floatText 9", "+1000009 0 -7"}},
        {"floating number replaces it", [&] { Send(GM_EVENT_FLOAT_NUMBER, id9); }, {"floatNumber 9", "~1000009 0 -7"}},
        {"floating model", [&] { Send(GM_EVENT_FLOAT_MODEL, id9); }, {"floatModel 9", "~1000009 0 -7"}},
        {"its end", [&] { Send(GM_EVENT_FLOAT_MODEL_END, id9); }, {"-1000009"}},
        {"speech bubble", [&] { Send(GM_EVENT_BUBBLE, GmBubbleEvent{kAgent, coded}); },
         {"bubble 104 0 0", "+2000068 0 -7"}},
        {"its end", [] { Send(GM_EVENT_BUBBLE_END, kAgent); }, {"-2000068"}},
        {"name plate", [&] { Send(GM_EVENT_PLATE, plate); }, {"plate 104", "+3000068 100 0"}},
        {"its update, forwarded", [&] { Send(GM_EVENT_PLATE_UPDATE, plate); }, {"plate event 1000001c"}},
        {"its end", [] { Value(GM_EVENT_PLATE_END, kAgent); }, {"-3000068"}},
        {"an update without a plate", [&] { Send(GM_EVENT_PLATE_UPDATE, plate); }, {}},
        {"an agent beyond the family: nothing", [] { Send(GM_EVENT_FLOAT_TEXT, GM_VIEW_FLOAT_BASE + 3); }, {}},
        {"colour overlay without a colour: none", [] { Send(GM_EVENT_OVERLAY, 0u); }, {}},
        {"colour overlay", [] { Send(GM_EVENT_OVERLAY, 3u); }, {"overlay 3", "+9 80 1"}},
        {"the controlled player walks", [] { Send(GM_EVENT_CONTROLLED, kPlayer); }, {"walkBegin 104"}},
    });
    // Fade flags 5 from 0.5.
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(FrFrameGetChild(view, GM_VIEW_OVERLAY)), 0.5f);
}

// Each refusing row differs from the allowed outpost in a single field, so it shows that this
// field alone forbids the markers. The last row shows that the neighbouring bit 0x40000 does not.
TEST_F(ViewEvents6, MarkersOnlyOnMapsThatAllowThem) {
    const struct {
        const char* name;
        u32 instanceType, field4, field12, field16;
        bool made;
    } rows[] = {
        {"an outpost", 0, 0, 0, 0, true},
        {"field 4 is 1", 0, 1, 0, 0, false},
        {"an instance", 1, 0, 0, 0, false},
        {"field 12 is 19", 0, 0, 19, 0, false},
        {"field 12 is 13", 0, 0, 13, 0, false},
        {"field 16 has 0x80000", 0, 0, 0, 0x80000, false},
        {"field 16 has 0x10", 0, 0, 0, 0x10, false},
        {"field 16 has other bits", 0, 0, 0, 0x40000, true},
    };
    // The view is opened again after the map is changed, so nothing from the row before can decide
    // the result.
    for (const auto& r : rows) {
        w.map = {};
        w.map.instanceType = r.instanceType;
        // The columns are named by byte offset and the fields are 4 bytes each: offset 4 is field
        // 1, offset 12 field 3 and offset 16 field 4.
        w.map.field[1] = r.field4;
        w.map.field[3] = r.field12;
        w.map.field[4] = r.field16;
        Open();
        w.records[kPlayer] = {kPlayer, 2};
        Value(GM_EVENT_AGENT_CREATED, kAgent);
        // A marker's child id is the base of its family plus the agent, not the player.
        EXPECT_EQ(FrFrameGetChild(view, GM_VIEW_MARKER_BASE + kAgent) != 0, r.made) << r.name;
    }
}

TEST_F(ViewEvents6, SelectionAndChatBubbles) {
    Open();
    const Words text = Lit(u"Hi");
    const u32 other = AgentOf(4), own = AgentOf(kOwnPlayer);
    // Asks about a single hide reason, so the result does not depend on whether the button is
    // hidden for another one.
    const auto tradeShown = [] { return GmViewIsChildAllowed(GM_VIEW_TRADE_BUTTON, GM_HIDE_UNAVAILABLE); };
    // The first word is the selected agent; the second is 0 until the hover and examine row sends
    // 1.
    Send(GM_EVENT_SELECTION, std::array<u32, 6>{other, 0});
    EXPECT_TRUE(tradeShown()) << "another player's character";
    Send(GM_EVENT_SELECTION, std::array<u32, 6>{own, 0});
    EXPECT_FALSE(tradeShown()) << "the own character";
    Send(GM_EVENT_SELECTION, std::array<u32, 6>{50, 0});
    EXPECT_FALSE(tradeShown()) << "not a player's";
    // The same agent as in the first check, so only the allegiance can hide the button.
    w.allegiance = 3;
    Send(GM_EVENT_SELECTION, std::array<u32, 6>{other, 0});
    EXPECT_FALSE(tradeShown()) << "allegiance 3";
    w.allegiance = 0;
    // With the trade window open the view asks it through message 65, which the next row logs as
    // window 53 msg 41.
    GmViewShowWindow(view, GM_WINDOW_TRADE, 1, 0);  // a stand-in answers 0 to message 65
    Send(GM_EVENT_SELECTION, std::array<u32, 6>{other, 0});
    EXPECT_TRUE(tradeShown()) << "the trade window answers 0";
    // Set by hand to reach the hover and examine calls, which the selections above did not make.
    GmViewGetState()->flags |= GM_VIEW_POINTER_MOVED | GM_VIEW_EXAMINE;
    RunRows({
        {"hover and examine", [&] { Send(GM_EVENT_SELECTION, std::array<u32, 6>{other, 1}); },
         {"window 53 msg 41 0", "hover 104", "examine 104"}},
    });
    // The event uses up the pointer flag. The examine flag is cleared by hand on the next line, so
    // that later events do not examine.
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_POINTER_MOVED);
    GmViewGetState()->flags &= ~GM_VIEW_EXAMINE;

    const u32 a = AgentOf(4);
    // The agent event names an agent and the player event a player, whose agent then gets the
    // bubble: player 5 gives agent 105, child 2000069. Kind 3 makes a bubble only in its player
    // form, and a last field of 1 suppresses the bubble.
    RunRows({
        {"chat of kind 1 over an agent", [&] { Send(GM_EVENT_CHAT_AGENT, GmChatAgentEvent{1, text.data(), nullptr, a, 0}); },
         {"bubble 104 3000 0", "+2000068 0 -7"}},
        {"suppressed", [&] { Send(GM_EVENT_CHAT_AGENT, GmChatAgentEvent{11, text.data(), nullptr, a, 1}); }, {}},
        {"kind 3 is not an agent's", [&] { Send(GM_EVENT_CHAT_AGENT, GmChatAgentEvent{3, text.data(), nullptr, a, 0}); },
         {}},
        {"kind 3 of a player", [&] { Send(GM_EVENT_CHAT_PLAYER, GmChatPlayerEvent{3, text.data(), 5}); },
         {"bubble 105 3000 0", "+2000069 0 -7"}},
        {"kind 2 of a player", [&] { Send(GM_EVENT_CHAT_PLAYER, GmChatPlayerEvent{2, text.data(), 6}); }, {}},
    });
    // An instance whose field 4 has bit 0x40000 set; a kind 11 line from a player makes no bubble
    // there.
    w.map.instanceType = 1;
    w.map.field[4] = 0x40000;
    RunRows({
        {"the map exception", [&] { Send(GM_EVENT_CHAT_PLAYER, GmChatPlayerEvent{11, text.data(), 6}); }, {}},
    });
}

// A dialogue line goes to its window unless the player's layout hides it;
// then it becomes a speech bubble through 0x1000007f.
TEST_F(ViewEvents6, DialogueLinesGoToTheirWindowOrABubble) {
    Open();
    const Words name = Lit(u"Guard"), line = Lit(u"Move along");
    // The last member picks the window: 1 for queue 91, 0 for queue 92.
    const GmSpeechEvent first{kAgent, reinterpret_cast<const char16_t*>(name.data()),
                              reinterpret_cast<const char16_t*>(line.data()), 1};
    const GmSpeechEvent second{kAgent, first.name, first.text, 0};
    // The items are made inside the queues, so no plus entry appears. Message 64 goes to the first
    // item only, the one that is shown at once.
    RunRows({
        {"flag set: window 91, shown at once", [&] { Send(GM_EVENT_NPC_SPEECH, first); },
         {"dialogue 104", "dialogue msg 64 0"}},
        {"flag 0: window 92", [&] { Send(GM_EVENT_NPC_SPEECH, second); }, {"dialogue 104"}},
    });
    const FrHandle q91 = FrFrameGetChild(view, GM_VIEW_NPC_QUEUE_1), q92 = FrFrameGetChild(view, GM_VIEW_NPC_QUEUE_2);
    FrHandle item = 0;
    // The queue finds the item by its key, here the agent, and writes the handle through the last
    // parameter.
    FrFrameSend(q91, UI_QUEUE_MSG_GET, kAgent, FrParam(&item));
    // Style bit 1024 tells the two apart: clear on the item shown at once, set on the one put into
    // window 92.
    EXPECT_FALSE(FrFrameTestStyle(item, 1024));
    FrFrameSend(q92, UI_QUEUE_MSG_GET, kAgent, FrParam(&item));
    EXPECT_TRUE(FrFrameTestStyle(item, 1024));
    // Both queues are now hidden, but for different reasons; just the layout reason turns the line
    // into a bubble.
    GmViewSetChildShown(view, GM_VIEW_NPC_QUEUE_1, 0, GM_HIDE_LAYOUT);
    GmViewSetChildShown(view, GM_VIEW_NPC_QUEUE_2, 0, GM_HIDE_CINEMATIC);  // not the layout: still the window
    RunRows({
        {"window 91 hidden by the layout", [&] { Send(GM_EVENT_NPC_SPEECH, first); },
         {"bubble 104 3000 0", "+2000068 0 -7"}},
        {"window 92 hidden for another reason", [&] { Send(GM_EVENT_NPC_SPEECH, second); }, {"dialogue 104"}},
    });
}

TEST_F(ViewEvents6, CameraAndCinematics) {
    Open();
    // Buffers for the view answer, read again after the rows.
    float eye[3] = {}, at[3] = {}, fov = 0;
    // The character client's whole record: the view reads its first words,
    // the effect monitor among the HUD children all of it.
    const BuffTarget whole{12, 3, 77, 0, 0.0f, 0};
    // Both records begin with the same words, so 12, 3 and 77 come back in the camera effect call.
    const GmEffectRecord& effect = *reinterpret_cast<const GmEffectRecord*>(&whole);
    // Orbit uses request slot 1, and turning it on or off also drives the fade and a sound. An
    // effect reaches the camera only when it lands on the own agent, 101. The completion window is
    // made without a parameter, so its creation logs no value, and it is then handed the event
    // that opened it.
    RunRows({
        {"the view answer", [&] { Send(GM_EVENT_CAMERA_VIEW, GmCameraViewEvent{eye, at, &fov}); }, {"camView"}},
        {"marker focus", [] { Send(GM_EVENT_FOCUS_MARKER, std::array<u32, 4>{6, 0, 0, 0}); }, {"camMarker 6"}},
        {"shake", [] { Send(GM_EVENT_SHAKE, std::array<float, 2>{0.5f, 2.0f}); }, {"shake 2"}},
        {"smooth shake", [] { Send(GM_EVENT_SHAKE_SMOOTH, std::array<float, 3>{0.5f, 0.25f, 2.0f}); },
         {"shakeSmooth 0.5 0.25 2"}},
        {"orbit on", [] { Value(GM_EVENT_ORBIT_ON); },
         {"camRequest 1 1", "ppIn 4", "ppTint 0,0,0 0 0.4", "sound 265625 65"}},
        {"orbit off", [] { Value(GM_EVENT_ORBIT_OFF); },
         {"camRequest 1 0", "autorunOff", "ppOut 1", "sound 265626 65"}},
        {"an effect on the own character", [&] { Send(GM_EVENT_EFFECT_ADDED, GmEffectEvent{AgentOf(1), &effect}); },
         {"camEffect+ 12 3 77"}},
        {"on another agent", [&] { Send(GM_EVENT_EFFECT_ADDED, GmEffectEvent{kAgent, &effect}); }, {}},
        {"removed", [] { Value(GM_EVENT_EFFECT_REMOVED, 77); }, {"camEffect- 77"}},
        {"completion: child 8 made", [] { Send(0x1000014e, 4u); },
         {"completion", "completion event 1000014e", "+8 80 6"}},
        // The open window hears the next events itself.
        {"not told again", [] { Send(0x10000152, 4u); }, {}},
        {"the notice label", [] { Send(GM_EVENT_NOTICE_LABEL, GmNoticeLabel{nullptr, nullptr, 0, 2.5f, 0}); },
         {"label 2.5"}},
    });
    // The camera fake wrote 1 and 3 straight into the sender's buffers, so the event's pointers
    // were passed on and not replaced by copies.
    EXPECT_EQ(eye[0], 1.0f);
    EXPECT_EQ(fov, 3.0f);
    // While observing, just the camera request remains: no fade, tint or sound.
    GmViewGetState()->observing = 1;
    RunRows({
        {"orbit while observing", [] { Value(GM_EVENT_ORBIT_ON); }, {"camRequest 1 1"}},
    });
}

TEST_F(ViewEvents6, CinematicStartAndEnd) {
    const Words text = Lit(u"Lo");
    Open(1);  // the entry cinematic: the label waits, the hold is set
    // Without the hold the rows below would prove nothing, so the test stops here if it is
    // missing.
    ASSERT_TRUE(GmViewGetState()->flags & GM_VIEW_ENTRY_HOLD);
    // A cinematic uses request slot 0, where orbit uses slot 1. Between start and end bubbles are
    // refused; the end releases the waiting label as the map title, and the same bubble event
    // works again.
    RunRows({
        {"start", [] { Value(GM_EVENT_CINEMATIC_BEGUN); }, {"camRequest 0 1", "autorunOff", "avBegin", "labelsOff"}},
        {"no bubbles meanwhile", [&] { Send(GM_EVENT_BUBBLE, GmBubbleEvent{kAgent, reinterpret_cast<const char16_t*>(text.data())}); },
         {}},
        {"end: the waiting label shows", [] { Value(GM_EVENT_CINEMATIC_ENDED); },
         {"camRequest 0 0", "avEnd", "mapTitle"}},
        {"bubbles again", [&] { Send(GM_EVENT_BUBBLE, GmBubbleEvent{kAgent, reinterpret_cast<const char16_t*>(text.data())}); },
         {"bubble 104 0 0", "+2000068 0 -7"}},
    });
    // Both flags have to be gone, or a later release event would show the title a second time.
    EXPECT_FALSE(GmViewGetState()->flags & (GM_VIEW_ENTRY_HOLD | GM_VIEW_LABEL_WAITS));
    EXPECT_TRUE(GmViewIsChildShown(50));
    // The match introduction was offered at the end, once.
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_INTRO_OFFERED);
}

// 0x100000c8 after the cinematic's end shows the held label; before it,
// it only clears the hold.
TEST_F(ViewEvents6, TheHeldLabelWaitsForBoth) {
    w.map.field[3] = 4;  // a map that holds the label
    // First order: release, then end. The release alone shows nothing, and the end brings the
    // title.
    Open(1);
    RunRows({
        {"release before the end: the hold only", [] { Value(GM_EVENT_LABEL_RELEASE); }, {}},
        {"the end shows it", [] { Value(GM_EVENT_CINEMATIC_ENDED); }, {"camRequest 0 0", "avEnd", "mapTitle"}},
    });
    // Opened again to set the hold and the waiting label anew for the opposite order. Either
    // release event may bring the title, but it comes only once.
    Open(1);
    RunRows({
        {"the end while held", [] { Value(GM_EVENT_CINEMATIC_ENDED); }, {"camRequest 0 0", "avEnd"}},
        {"release after the end shows it", [] { Value(GM_EVENT_LABEL_RELEASE_2); }, {"mapTitle"}},
        {"a second release: nothing", [] { Value(GM_EVENT_LABEL_RELEASE); }, {}},
    });
}

// Farther than amplitude / 0.0032 nothing; nearer amplitude - 0.0032 d.
TEST_F(ViewEvents6, DistanceShakes) {
    Open();
    // The focus agent stands at x 0, so the x given to agent 150 below is the distance itself.
    w.focus = 101;
    w.x[101] = 0;
    // With amplitude 1 the limit is 1 / 0.0032 = 312.5, so 300 still shakes, at 1 - 0.96 = 0.04,
    // and 320 does not. Distance 0 gives the full amplitude.
    const struct {
        float amplitude, distance;
        bool shakes;
    } rows[] = {{1.0f, 100.0f, true}, {1.0f, 300.0f, true}, {1.0f, 320.0f, false}, {1.0f, 400.0f, false},
                {0.5f, 0.0f, true}};
    for (const auto& r : rows) {
        // Every row is sent in both forms, once naming an agent and once giving a point, and both
        // must follow the same rule.
        for (const bool point : {false, true}) {
            w.shakes.clear();
            w.x[150] = r.distance;
            if (point) {
                // The point form: two floats, amplitude first, then the x and y of the source.
                struct {
                    float a, s, x, y;
                } const e{r.amplitude, 1.0f, r.distance, 0.0f};
                Send(GM_EVENT_SHAKE_POINT, e);
            } else {
                // The agent form: the same two floats followed by the agent, whose position the
                // view asks for.
                struct {
                    float a, s;
                    u32 agent;
                } const e{r.amplitude, 1.0f, 150};
                Send(GM_EVENT_SHAKE_AGENT, e);
            }
            // Stops on a wrong count, because the next check reads the first element.
            ASSERT_EQ(w.shakes.size(), r.shakes ? 1u : 0u) << r.distance << " " << point;
            if (r.shakes) {  // the approximate root is within 1%
                // The allowed error is 1% of the distance term: at distance 300 it is 0.0096
                // around 0.04. The small constant keeps the tolerance above zero at distance 0.
                EXPECT_NEAR(w.shakes[0], r.amplitude - 0.0032f * r.distance, 0.0032f * r.distance * 0.01f + 1e-6f);
            }
        }
    }
    // The last row left agent 150 at distance 0, where amplitude 1 would shake if it were alive,
    // so only its death can explain the silence.
    w.dead.insert(150);
    w.shakes.clear();
    struct {
        float a, s;
        u32 agent;
    } const e{1.0f, 1.0f, 150};
    Send(GM_EVENT_SHAKE_AGENT, e);
    EXPECT_TRUE(w.shakes.empty()) << "a dead agent";
}

TEST_F(ViewEvents6, ScreenEffectPresets) {
    Open();
    // Sends a kind followed by an intensity, the layout the view reads.
    const auto effect = [](u32 kind, float i) {
        struct {
            u32 kind;
            float intensity;
        } const e{kind, i};
        Send(GM_EVENT_SCREEN_EFFECT, e);
    };
    // Kind 4 works with the square, so 0.5 gives the 0.25 seen in its tint, while kind 0 uses 0.5
    // directly. Intensity 0 only fades out, whatever the kind. Kind 8 is the last one with a
    // preset here and 9 the first without; 0xffffffff would slip through a signed comparison.
    RunRows({
        {"kind 0 at 0.5: the intensity as it is", [&] { effect(0, 0.5f); },
         {"ppPair 0.3 1.005", "ppTint 0,92,255 0.375 1", "ppTriple 0.0075 3.4 2", "ppIn 1"}},
        {"kind 4 at 0.5: its square", [&] { effect(4, 0.5f); },
         {"ppPair 0.2 1.005", "ppTint 28,240,248 0.25 1", "ppTriple 0.01 1.2 2", "ppIn 1"}},
        {"kind 8 at 1", [&] { effect(8, 1.0f); },
         {"ppPair 0.6 1.01", "ppTint 120,120,252 1 1", "ppTriple 0.01 0.7576 0.5", "ppIn 1"}},
        {"intensity 0 removes it", [&] { effect(3, 0.0f); }, {"ppOut 1"}},
        {"a kind beyond the table: logged", [&] { effect(9, 1.0f); }, {}},
        {"a kind far beyond", [&] { effect(0xffffffffu, 1.0f); }, {}},
    });
    // The kind and intensity are valid, so the empty result comes from the missing post-processing
    // alone.
    w.ready = 0;
    RunRows({{"without post-processing", [&] { effect(1, 1.0f); }, {}}});
}

// A channel-7 line replaces the previous one, fades from 1.5 s, is
// destroyed, and never reaches the chat log.
TEST_F(ViewEvents6, TheErrorLine) {
    Open();
    const Words first = Lit(u"Too far"), second = Lit(u"Out of range");
    RunRows({
        {"a line", [&] { Send(GM_EVENT_CHAT_LINE, GmChatLineEvent{7, first.data()}); },
         {"uiSound 230194", "+4 9020 1"}},
        {"another channel: not the view's", [&] { Send(GM_EVENT_CHAT_LINE, GmChatLineEvent{3, first.data()}); }, {}},
    });
    // Kept to show below that the second line is a new frame and not the old one with another
    // text.
    const FrHandle line = FrFrameGetChild(view, GM_VIEW_ERROR_LINE);
    EXPECT_TRUE(FrFrameHasProc(line, UiCtlTextProc));
    // The first line is 1 second old when the second one replaces it, still before its fade.
    Tick(1.0f);
    Send(GM_EVENT_CHAT_LINE, GmChatLineEvent{7, second.data()});
    const FrHandle next = FrFrameGetChild(view, GM_VIEW_ERROR_LINE);
    // Both lines use the same child id, so the old handle is what proves that the first frame is
    // gone.
    EXPECT_FALSE(FrFrameIsValid(line));
    ASSERT_TRUE(next);
    // Two seconds after the first line but only one after the second: a timer carried over would
    // be past 1.5 by now and the line already fading.
    Tick(1.0f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(next), 1.0f) << "the timer started again with the new line";
    // Now the second line is 2 seconds old, past the 1.5 at which the fade begins.
    Tick(1.0f);
    EXPECT_LT(FrFrameGetAlpha(next), 1.0f);
    // These two ticks take the line to 4.1 seconds, by when the fade is over and the frame
    // destroyed.
    Tick(2.0f);
    Tick(0.1f);
    EXPECT_FALSE(FrFrameGetChild(view, GM_VIEW_ERROR_LINE)) << "faded out and destroyed";
    EXPECT_TRUE(g.chat.empty());
}

// An invitation of the guild client: names in their arrays.
const GuCliInvite& Invite(u32 kind) {
    // One static record for all calls: the reference is good until the next call, so only one
    // invitation can be in use at a time.
    static GuCliInvite i;
    // Cleared first, which also supplies the zeros after the copied names, as copy_n adds no
    // terminator.
    i = GuCliInvite{};
    std::copy_n(u"Oaks", 4, i.guildName);
    std::copy_n(u"Bo", 2, i.name);
    i.kind = kind;
    return i;
}

TEST_F(ViewEvents6, ChatNotices) {
    // A marked map; the row for hero 16 needs the flag, and it is set before the view opens.
    w.map.field[4] = 0x40000;
    Open();
    // Builds the expected line with the same encoder and copies it at once, so that later encoding
    // cannot disturb it.
    const auto line = [](TextId id, TextArgs args) { return Copy(TextEncodeIdArgs(id, args)); };
    // Each row expects its channel and the exact coded words. Feature 44 is turned into 3, whose
    // fake count 2 and text 900 + 3 = 903 appear in the line. Hero mode goes to channel 11, the
    // others to 10. Invitation kind 0 names the guild only; kinds 1 and 2 also name the person.
    const struct {
        const char* name;
        std::function<void()> send;
        std::vector<std::pair<u32, Words>> chat;
    } rows[] = {
        {"feature 44 is feature 3", [] { Send(GM_EVENT_FEATURE_COUNT, 44u); },
         {{10, line(1728, {TextArgNum(1, 2), TextArgCoded(10, TextEncodeId(903))})}}},
        {"a feature without a count", [] { Send(GM_EVENT_FEATURE_COUNT, 4u); }, {}},
        {"an index without a feature", [] { Send(GM_EVENT_FEATURE_COUNT, 130u); }, {}},
        {"hero mode 1", [] { Send(GM_EVENT_HERO_MODE, GmHeroEvent{3, 120, 0, 1}); },
         {{11, line(1643, {TextArgCoded(10, Literal(u"Koss")), TextArgCoded(11, TextEncodeId(56360))})}}},
        {"hero mode 3: nothing, logged", [] { Send(GM_EVENT_HERO_MODE, GmHeroEvent{3, 120, 0, 3}); }, {}},
        {"guild invitation 0", [] { Value(GM_EVENT_GUILD_RECORD, FrParam(&Invite(0))); },
         {{10, line(32919, {TextArgStr(7, u"Oaks")})}}},
        {"guild invitation 2", [] { Value(GM_EVENT_GUILD_RECORD, FrParam(&Invite(2))); },
         {{10, line(32920, {TextArgStr(7, u"Oaks"), TextArgStr(8, u"Bo")})}}},
        {"guild invitation 1", [] { Value(GM_EVENT_GUILD_RECORD, FrParam(&Invite(1))); },
         {{10, line(1844, {TextArgStr(7, u"Oaks"), TextArgStr(8, u"Bo")})}}},
        {"guild invitation 3: logged", [] { Value(GM_EVENT_GUILD_RECORD, FrParam(&Invite(3))); }, {}},
        {"hero 16 activated on a marked map", [] { Send(GM_EVENT_HERO_ACTIVATED, GmHeroEvent{16, 120, 0, 0}); },
         {{10, line(82876, {TextArgCoded(10, TextEncodeId(82779))})}}},
    };
    for (const auto& r : rows) {
        g.chat.clear();
        r.send();
        EXPECT_EQ(g.chat, r.chat) << r.name;
    }
    // Quest names become notify texts; the queue gets them.
    w.calls.clear();
    // An empty name and a missing one must both leave the queue without an item.
    Send(GM_EVENT_QUEST_ADDED, 6u);  // an empty name
    Send(GM_EVENT_QUEST_ADDED, 9u);  // none
    const FrHandle queue = FrFrameGetChild(view, GM_VIEW_NOTIFY_QUEUE);
    EXPECT_EQ(FrFrameGetRelative(queue, 1, 0), 0u);
    Send(GM_EVENT_QUEST_ADDED, 5u);
    const FrHandle item = FrFrameGetRelative(queue, 1, 0);
    ASSERT_TRUE(item);
    EXPECT_TRUE(FrFrameHasProc(item, GmNotifyTextProc));
}

// At activation: the unspent-attribute notice; at creation on instances
// also the skill-bar and item notices.
TEST_F(ViewEvents6, HeroNotices) {
    Open();
    // The key argument as the fake names it, by action number: 143 in the attribute and skill-bar
    // notices, 139 in the item notice.
    const auto key = [](u32 a) { return TextArgCoded(10, TextEncodeIdArgs(kLiteral, {TextArgNum(1, a)})); };
    // All hero notices share one frame text, 1643, with the hero's name first and the notice
    // itself second.
    const auto hero = [](const TextWord* what) {
        return Copy(TextEncodeIdArgs(1643, {TextArgCoded(10, Literal(u"Koss")), TextArgCoded(11, what)}));
    };
    // The attribute notice appears from 10 points on but not when the second value is 20. The rows
    // with an empty bar and no item show that those two notices need both a creation and an
    // instance.
    const struct {
        const char* name;
        u32 points, second, instance, creation, empty, item;
        std::vector<Words> lines;
    } rows[] = {
        {"10 points of 18", 10, 18, 0, 0, 0, 1, {hero(TextEncodeIdArgs(56362, {TextArgNum(1, 10), key(143)}))}},
        {"9 points", 9, 0, 0, 0, 0, 1, {}},
        {"10 points of 20", 10, 20, 0, 0, 0, 1, {}},
        {"activation ignores the bar", 0, 0, 1, 0, 1, 0, {}},
        {"creation on an outpost", 0, 0, 0, 1, 1, 0, {}},
        {"creation on an instance", 0, 0, 1, 1, 1, 0,
         {hero(TextEncodeIdArgs(56560, {key(143)})), hero(TextEncodeIdArgs(56561, {key(139)}))}},
    };
    for (const auto& r : rows) {
        w.points = r.points;
        w.second = r.second;
        w.skillsEmpty = r.empty;
        w.hasItem = r.item;
        // Changed without opening the view again: the last two rows differ only in this, so the
        // map is asked for when the notices are made.
        w.map.instanceType = r.instance;
        g.chat.clear();
        // Creation calls the notice function directly with 1 as the last argument, while
        // activation goes through the event.
        if (r.creation)
            GmViewHeroNotices(3, 120, 1);
        else
            Send(GM_EVENT_HERO_ACTIVATED, GmHeroEvent{3, 120, 0, 0});
        std::vector<Words> lines;
        for (const auto& c : g.chat) {
            // Hero notices belong to channel 11 without exception.
            EXPECT_EQ(c.first, 11u);
            lines.push_back(c.second);
        }
        EXPECT_EQ(lines, r.lines) << r.name;
    }
    // The custom name wins over the agent's.
    w.customName = u"Rook";
    // The last row left an empty bar, no item and an instance; activation passes over all three,
    // so one line is expected.
    w.points = 12;
    g.chat.clear();
    Send(GM_EVENT_HERO_ACTIVATED, GmHeroEvent{3, 120, 0, 0});
    ASSERT_EQ(g.chat.size(), 1u);
    EXPECT_EQ(g.chat[0].second, Copy(TextEncodeIdArgs(1643, {TextArgCoded(10, Literal(u"Rook")),
                                                            TextArgCoded(11, TextEncodeIdArgs(56362, {TextArgNum(1, 12), key(143)}))})));
}

TEST_F(ViewEvents6, Hints) {
    Open();
    const Words text = Lit(u"Press a key");
    const GmHintEvent hint{40, reinterpret_cast<const char16_t*>(text.data()), 0, 5000, 0};
    const FrHandle queue = FrFrameGetChild(view, GM_VIEW_HINT_QUEUE);
    // Counts only children of the hint class, so other frames in the queue do not matter.
    const auto count = [&] {
        u32 n = 0;
        for (FrHandle c = FrFrameGetRelative(queue, 1, 0); c; c = FrFrameGetRelative(queue, 5, c))
            n += FrFrameHasProc(c, GmHintProc) ? 1 : 0;
        return n;
    };
    Send(GM_EVENT_HINT, hint);
    EXPECT_EQ(count(), 1u);
    // The same id again while the first hint is still there must not add a second item.
    Send(GM_EVENT_HINT, hint);
    EXPECT_EQ(count(), 1u) << "not twice";
    FrHandle item = 0;
    FrFrameSend(queue, UI_QUEUE_MSG_GET, 40, FrParam(&item));
    ASSERT_TRUE(item);
    EXPECT_TRUE(GmHintIsActive(item));
    // The end event names the hint by its id and makes the item inactive.
    Send(GM_EVENT_HINT_END, 40u);
    EXPECT_FALSE(GmHintIsActive(item)) << "removed";
    GmViewSetChildShown(view, GM_VIEW_HINT_QUEUE, 0, GM_HIDE_LAYOUT);
    // A new id, so that it cannot be refused as a repeat of hint 40.
    const GmHintEvent other{41, hint.text, 0, 5000, 0};
    Send(GM_EVENT_HINT, other);
    FrHandle gone = 0;
    FrFrameSend(queue, UI_QUEUE_MSG_GET, 41, FrParam(&gone));
    EXPECT_EQ(gone, 0u) << "hidden by the layout";
}

// Runs through the windows that events open, close or toggle, in one long sequence on one view, so
// moving a row changes what the rows after it find open.
TEST_F(ViewEvents6, WindowsOpenedByEvents) {
    Open();
    // A window is the child whose id is the first window id, 17, plus its kind.
    const auto open = [this](u32 kind) { return FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + kind) != 0; };
    // Four plain words, enough for the events here that carry a record of numbers.
    const u32 record[4] = {1, 2, 3, 4};
    // The capture offer's shape; its dialog's own handlers are tested on their own.
    const u32 sources[1] = {9}, offered[1] = {11};
    const GmSkCaptureOffer offer{1, sources, 1, offered};
    // A local table, unlike a static one, so it has to be taken out again before the test returns;
    // the last lines do so.
    const GmSkCaptureHandlers quiet{[](GmSkCapture*, FrParam) {}, [](GmSkCapture*) {},
                                    [](GmSkCapture*, const FrNotifyRecord*) {},
                                    [](GmSkCapture*, const FrSizeRecord*) {}, [](GmSkCapture*) {}};
    GmSkCaptureSetHandlers(&quiet);
    // Same event, different text: a text opens the dialog and an empty one closes it.
    const GmNpcDialogEvent dialog{0, 140, u"Welcome"}, empty{0, 141, u""};
    // None of the recorded children reports event 0x1000017c, so a separate frame listens for it
    // and logs the value.
    const FrHandle listener = FrFrameCreate(parent, 0, 0, [](const FrMessage* m, FrParam wp, FrParam lp) -> u32 {
        if (m->id == GM_EVENT_BROADCAST_TOGGLE)
            Call("17c " + std::to_string(*reinterpret_cast<const u32*>(wp)));
        return m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH ? 0 : FrFrameDefProc(m, wp, lp);
    }, 0, nullptr);
    // Subscribed before the rows run, or the broadcast in the last row would be missed.
    FrFrameSubscribe(listener, GM_EVENT_BROADCAST_TOGGLE);
    // Plus entries are child ids in hex: 1a is 26, and 26 - 17 is window 9. A tilde means closed
    // and opened within one event. A window that gets a record is told before the row compares the
    // children, hence window 9 msg 40 p ahead of its plus entry. Windows that a row leaves open
    // stay open for the check after the rows.
    RunRows({
        {"announcement", [] { Value(GM_EVENT_ANNOUNCEMENT, FrParam(u"News")); }, {"+18 20 0"}},
        {"announcement again: closed and opened", [] { Value(GM_EVENT_ANNOUNCEMENT, FrParam(u"More")); },
         {"~18 20 0"}},
        {"auto tournament with the record", [&] { Send(GM_EVENT_AUTO_TOURN_RECORD, record); },
         {"window 9 msg 40 p", "+1a 20 0"}},
        {"toggled closed", [] { Value(GM_EVENT_AUTO_TOURN_TOGGLE); }, {"-1a"}},
        {"feats", [&] { Send(GM_EVENT_FEATS, record); }, {"window 12 msg 10000042 p", "+1d 20 0"}},
        {"feats while open: nothing", [&] { Send(GM_EVENT_FEATS, record); }, {}},
        {"account inventory", [&] { Send(GM_EVENT_INV_ACCOUNT, record); }, {"+23 20 0"}},
        {"and again: closed and opened", [&] { Send(GM_EVENT_INV_ACCOUNT, record); }, {"~23 20 0"}},
        {"auto tournament", [&] { Send(GM_EVENT_AUTO_TOURN, record); }, {"+1a 20 0"}},
        {"toggled closed", [] { Value(GM_EVENT_AUTO_TOURN_TOGGLE); }, {"-1a"}},
        {"toggled open", [] { Value(GM_EVENT_AUTO_TOURN_TOGGLE); }, {"+1a 20 0"}},
        {"hair style", [] { Value(GM_EVENT_HAIR_STYLE); }, {"+20 20 0"}},
        {"hair style, the other event: already open", [] { Value(GM_EVENT_HAIR_STYLE_2); }, {}},
        {"mercenaries", [] { Value(GM_EVENT_MERCENARIES); }, {"+29 20 0"}},
        {"help guide", [] { Value(GM_EVENT_HELP_GUIDE); }, {"+21 20 0"}},
        {"deck builder toggled open", [] { Send(GM_EVENT_DECK_BUILDER, 3u); }, {"+1b 20 0"}},
        {"and closed", [] { Send(GM_EVENT_DECK_BUILDER, 3u); }, {"-1b"}},
        {"a vote without a subject: nothing", [] { Send(GM_EVENT_VOTE, NameByteEvent{nullptr, 1}); }, {}},
        {"vote", [] { Send(GM_EVENT_VOTE, NameByteEvent{u"Ann", 1}); }, {"+49 30 0"}},
        {"skill capture", [&] { Send(GM_EVENT_SKILL_CAPTURE, offer); }, {"+3c 20 0"}},
        {"NPC dialog", [&] { Send(GM_EVENT_NPC_DIALOG, dialog); }, {"+2a 20 0"}},
        {"its window holds the dialog's view",
         [&] {
             // Looks inside the window: the dialog's own view must exist there, not just the frame
             // around it.
             const FrHandle w = FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + GM_WINDOW_NPC_INTERACT);
             EXPECT_TRUE(w && FrFrameGetChild(w, GM_NPC_VIEW));
         },
         {}},
        {"an empty one closes it", [&] { Send(GM_EVENT_NPC_DIALOG, empty); }, {"-2a"}},
        {"skill place", [&] { Send(GM_EVENT_SKILL_PLACE, record); }, {"+3d 20 0"}},
        {"credits: child 2", [] { Send(GM_EVENT_CREDITS, 6u); }, {"credits", "credits msg 64 6", "+2 80 -4"}},
        {"credits again: nothing", [] { Send(GM_EVENT_CREDITS, 7u); }, {}},
        {"credits dialog: child 3", [] { Value(GM_EVENT_CREDITS_DIALOG); }, {"credits", "credits msg 64 5", "+3 420 0"}},
        {"score summary made", [&] { Send(GM_EVENT_SCORE_SUMMARY, record); }, {"score 1", "+63 100 3"}},
        {"and told", [&] { Send(GM_EVENT_SCORE_SUMMARY, record); }, {"score msg 64 p"}},
        {"0x10000045 broadcasts 0x1000017c", [] { Value(GM_EVENT_BROADCAST_17C); }, {"17c 1"}},
    });
    // The second word of record, which was sent after the NPC dialogs with agents 140 and 141, so
    // the later event has set the dialog agent.
    EXPECT_EQ(GmViewGetState()->dialogAgent, 2u);
    // The windows that no later row closed: announcement 7, feats 12, hair style 15, help guide
    // 16, mercenaries 24, vote 56, skill capture 43 and skill place 44.
    EXPECT_TRUE(open(7) && open(12) && open(15) && open(24) && open(16) && open(56) && open(43) && open(44));

    // A gadget's dialog comes in the same record: its id is the dialog agent.
    const GdChoiceEvent gadget{0, 150, u"A sign"};
    Send(GM_EVENT_NPC_DIALOG, gadget);
    EXPECT_EQ(GmViewGetState()->dialogAgent, 150u);
    // The skill capture window is closed while its quiet handlers are still installed, and only
    // then is the local table withdrawn.
    GmViewShowWindow(view, 43, 0, 0);
    GmSkCaptureSetHandlers(nullptr);
}

TEST_F(ViewEvents6, ProgressStopAndDistrict) {
    Open();
    const auto open = [this](u32 kind) { return FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + kind) != 0; };
    // Counter 9 opens window 10, the deck builder, once its value is 2; with 1 nothing opens.
    w.progress = 1;
    Value(GM_EVENT_PROGRESS, 9);
    EXPECT_FALSE(open(10));
    w.progress = 2;
    // The event names counter 8, so the 2 stored for counter 9 must not open the window.
    Value(GM_EVENT_PROGRESS, 8);
    EXPECT_FALSE(open(10)) << "another counter";
    Value(GM_EVENT_PROGRESS, 9);
    EXPECT_TRUE(open(10));
    // Closed by hand, so that the next two checks can show that the window stays shut.
    GmViewShowWindow(view, 10, 0, 0);
    w.map.mapId = 212;
    Value(GM_EVENT_PROGRESS, 9);
    EXPECT_FALSE(open(10)) << "map 212";
    // Back to the ordinary map, so that the marked flag alone explains the next refusal.
    w.map.mapId = 7;
    w.map.field[4] = 0x40000;
    Value(GM_EVENT_PROGRESS, 9);
    EXPECT_FALSE(open(10)) << "a marked map";

    // The dialog is opened and its agent set directly, without going through the dialog event.
    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 1, 0);
    GmViewGetState()->dialogAgent = 140;
    // Stopping while the target is the dialog's agent keeps the window; with another target the
    // same event closes it, child 2a being 25 + 17.
    w.target = 140;
    RunRows({{"stopped at the dialog agent", [] { Value(GM_EVENT_STOPPED); }, {"stepNow"}}});
    w.target = 9;
    RunRows({{"stopped elsewhere", [] { Value(GM_EVENT_STOPPED); }, {"stepNow", "-2a"}}});
}

// 0x10000195 and 0x10000196 for a hero that lost its commander entry, its
// data or its agent since the sender looked: nothing, logged.
TEST_F(ViewEvents6, CommanderWindows) {
    Open();
    const auto open = [this](u32 kind) { return FrFrameGetChild(view, GM_VIEW_WINDOW_FIRST_ID + kind) != 0; };
    // Hero 30 has slot 2 and agent 130, so window 2, child 17 + 2 = 19 = 0x13, is told the agent
    // in message 0x40. The refused cases each lack one thing: hero 40 an entry, hero 31 an agent,
    // and hero 32 a slot that has a window.
    RunRows({
        {"open hero 30 in slot 2", [] { Send(GM_EVENT_COMMANDER_OPEN, 30u); }, {"window 2 msg 40 130", "+13 20 0"}},
        {"close it", [] { Send(GM_EVENT_COMMANDER_CLOSE, 30u); }, {"-13"}},
        {"toggle opens", [] { Send(GM_EVENT_COMMANDER_TOGGLE, 30u); }, {"window 2 msg 40 130", "+13 20 0"}},
        {"toggle closes", [] { Send(GM_EVENT_COMMANDER_TOGGLE, 30u); }, {"-13"}},
        {"no entry: open", [] { Send(GM_EVENT_COMMANDER_OPEN, 40u); }, {}},
        {"no entry: close", [] { Send(GM_EVENT_COMMANDER_CLOSE, 40u); }, {}},
        {"no entry: toggle", [] { Send(GM_EVENT_COMMANDER_TOGGLE, 40u); }, {}},
        {"no data or agent", [] { Send(GM_EVENT_COMMANDER_OPEN, 31u); }, {}},
        {"a slot beyond the windows", [] { Send(GM_EVENT_COMMANDER_OPEN, 32u); }, {}},
    });
    // Slot 3 is hero 31's, and no half-opened window may remain there.
    EXPECT_FALSE(open(3));
}

TEST_F(ViewEvents6, OtherEvents) {
    Open();
    // Read through a pointer: one attribute event carries its number directly, the other the
    // address of an entry whose first word is the number.
    const u32 entry = 44;
    const ChCliAttribEvent dropped{3, 9}, pointed{3, uintptr_t(&entry)};
    FriendRecord online{}, offline{}, notFriend{};
    // The first value is the kind, 1 for a friend, and the second the status, 0 for offline. The
    // third record is online but of kind 2, so only its kind can keep it quiet.
    online = {1, 1, u"t", u"n", 0, 0, {}, {}};
    offline = {1, 0, u"t", u"n", 0, 0, {}, {}};
    notFriend = {2, 1, u"t", u"n", 0, 0, {}, {}};
    // The members differ in the second name and in valueX, which is 1 for a member who is present.
    // The events pass a pointer to name, inside the record.
    GuCliMember present{}, absent{}, me{};
    std::copy_n(u"Ann", 3, present.secondName);
    present.valueX = 1;
    std::copy_n(u"Ann", 3, absent.secondName);
    std::copy_n(u"Me", 2, me.secondName);
    me.valueX = 1;
    // A variable of its own, because the event carries the address of the pointer and not the
    // characters.
    const char16_t* name = u"Ann";
    // A friend is announced only when the event's state and the record agree: state 0 with an
    // online record, or state 2 with an offline one. Guild members follow the same pattern with
    // the flag 0 or 1, and the own name, Me, is skipped. Preferences go to different receivers by
    // number, and 40 has none.
    RunRows({
        {"attribute dropped", [&] { Send(GM_EVENT_ATTRIB_DROPPED, dropped); }, {"skillList 3 9"}},
        {"attribute entry", [&] { Send(GM_EVENT_ATTRIB_ENTRY, pointed); }, {"skillList 3 44"}},
        {"friend online", [&] { Send(GM_EVENT_FRIEND, FriendChangedEvent{&online, 0, 0}); }, {"person1 1"}},
        {"friend offline", [&] { Send(GM_EVENT_FRIEND, FriendChangedEvent{&offline, 0, 2}); }, {"person1 0"}},
        {"friend state 4", [&] { Send(GM_EVENT_FRIEND, FriendChangedEvent{&offline, 0, 4}); }, {}},
        {"friend online, state 2", [&] { Send(GM_EVENT_FRIEND, FriendChangedEvent{&online, 0, 2}); }, {}},
        {"not a friend", [&] { Send(GM_EVENT_FRIEND, FriendChangedEvent{&notFriend, 0, 0}); }, {}},
        {"guild member came", [&] { Send(GM_EVENT_GUILD_MEMBER, GuCliMemberUpdateEvent{present.name, 0, 0}); },
         {"person2 1"}},
        {"guild member left", [&] { Send(GM_EVENT_GUILD_MEMBER, GuCliMemberUpdateEvent{absent.name, 0, 1}); },
         {"person2 0"}},
        {"guild member still there", [&] { Send(GM_EVENT_GUILD_MEMBER, GuCliMemberUpdateEvent{present.name, 0, 1}); },
         {}},
        {"oneself", [&] { Send(GM_EVENT_GUILD_MEMBER, GuCliMemberUpdateEvent{me.name, 0, 0}); }, {}},
        // Child 12 is the chat window now, which starts the whisper (its own tests).
        {"private message", [&] { Send(GM_EVENT_PRIVATE_MESSAGE, name); }, {}},
        {"preference 21 off", [] { Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{21, 0}); }, {}},
        {"preference 22", [] { Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{22, 1}); }, {"invertY 1"}},
        {"preference 17", [] { Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{17, 5}); }, {"avSetting 17 5"}},
        {"preference 58", [] { Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{58, 2}); }, {"avSetting 58 2"}},
        {"preference 59", [] { Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{59, 1}); }, {"secondFilter"}},
        {"preference 66", [] { Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{66, 1}); }, {"doubleTap 1"}},
        {"preference 40", [] { Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{40, 1}); }, {}},
        {"gadget record: logged only", [] { Value(GM_EVENT_GADGET_RECORD, 1); }, {}},
    });
    // Preference 21 makes no call, so its effect shows just in the flag.
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_PREF21_OFF);
    // The flag is the reverse of the preference: value 0 sets it and value 1 clears it.
    Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{23, 0});
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_GROUND_NO_WALK);
    Send(GM_EVENT_PREFERENCE, std::array<u32, 2>{23, 1});
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_GROUND_NO_WALK);
    // Set by hand because both hotkey rows make the same calls; whether this flag survives is the
    // difference between a developer and anyone else.
    GmViewGetState()->flags |= GM_VIEW_EXAMINE;
    w.dev = 1;
    RunRows({{"hotkeys, developer", [] { Value(GM_EVENT_HOTKEYS); }, {"hotkeys", "icons"}}});
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_EXAMINE);
    w.dev = 0;
    RunRows({{"hotkeys", [] { Value(GM_EVENT_HOTKEYS); }, {"hotkeys", "icons"}}});
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_EXAMINE);
}

// The district selector learns where it is and the value; placement
// events re-apply a HUD element's stored placement.
TEST_F(ViewEvents6, DistrictAndPlacement) {
    Open();
    ASSERT_TRUE(FrFrameGetChild(view, 13));  // the compass: placement 6
    PrPlacement p{};
    // Starts from the stored placement, so that the test alters nothing but the shown flag.
    PrGetPlacement(6, &p);
    p.flags |= PR_PLACEMENT_SHOWN;
    // The store is changed first and the event sent after it, since the view applies what is
    // stored. SetUp silences the store's broadcasts, so the event has to be sent by hand.
    PrSetPlacement(6, &p);
    Send(GM_EVENT_PLACEMENT, PrPlacementEvent{6, &p});
    // Asks about the layout reason alone, the one a placement controls; clearing the flag below
    // must turn the answer round.
    EXPECT_TRUE(GmViewIsChildAllowed(13, GM_HIDE_LAYOUT));
    p.flags &= ~PR_PLACEMENT_SHOWN;
    PrSetPlacement(6, &p);
    Send(GM_EVENT_PLACEMENT, PrPlacementEvent{6, &p});
    EXPECT_FALSE(GmViewIsChildAllowed(13, GM_HIDE_LAYOUT));
    Send(GM_EVENT_PLACEMENT, PrPlacementEvent{900, &p});  // no element has it
    // The district selector learns where it is and the value.
    w.map.instanceType = 0;
    w.map.district = 2;
    w.map.regionServer = 3;
    w.map.regionDistrict = 4;
    // Opened again so that the view is built with the district values set just above.
    Open();
    ASSERT_TRUE(FrFrameGetChild(view, GM_VIEW_DISTRICT));
    Value(GM_EVENT_DISTRICT, 5);
}

}  // namespace GmViewEvents6Test
