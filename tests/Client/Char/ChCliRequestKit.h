/*
 * Pairs calls on the character client with the text a server is expected to decode from them, and
 * sets up the client state those calls run in. Requests() supplies the calls, States() the
 * situations, and Holds() decides from a request's condition whether its lines are due in a given
 * state. A Scope has to exist before the calls are made: it installs hooks whose answers come from
 * the one World behind W(), so a test steers them by writing to W(). Enter() moves the client into
 * a state and Restore() takes it back to a live character in instance 1.
 */
#pragma once
// The request operations of the character client as a table: each with its
// condition and the line the loopback game server's catalogue decodes from
// its message, and a scope with a controlled character (agent 5, player 3),
// a map rectangle, a path map that answers or refuses, item quantities and
// a skill table of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Client/Char/ChCliRequest.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Map/MapObject.h"
#include "tests/Client/Char/ChCliKit.h"

namespace chclirequestkit {

// Bits that are combined with OR, each adding one demand. kAny has no bit, so it holds everywhere;
// kInstance0 and kInstance1 together could hold nowhere.
enum : u32 {
    kAny = 0,
    kAlive = 1,
    kExists = 2,
    kInstance0 = 4,
    kInstance1 = 8,
};

// What a state offers: none, dead or alive controlled character, and the
// instance type.
enum class Own { None, Dead, Alive };
struct State {
    Own own;
    u32 instance;
};

// Each set bit can only veto, so the order of the tests does not matter. Example: kInstance1 |
// kExists is 10; a dead character in instance 1 passes all four tests, while no character in
// instance 1 fails at kExists.
inline bool Holds(u32 condition, const State& s) {
    if ((condition & kAlive) && s.own != Own::Alive)
        return false;
    if ((condition & kExists) && s.own == Own::None)
        return false;
    if ((condition & kInstance0) && s.instance != 0)
        return false;
    if ((condition & kInstance1) && s.instance != 1)
        return false;
    return true;
}

struct Request {
    const char* name;
    u32 condition;
    std::function<void()> call;
    // May be empty for a call that sends nothing even where its condition holds, as with the
    // secondary profession 11.
    std::vector<std::string> lines;  // what the server decodes when it holds
};

constexpr AgentId kOwn = 5;
constexpr u32 kTradeItems[2] = {11, 12};

// x 1.5, y -2.25, plane 3.
inline const AgentPos& Pos() {
    // Both coordinates are exact in binary, so the decoded text shows them without rounding.
    // PosText() spells out the same values and has to change along with them.
    static const AgentPos p{1.5f, -2.25f, 3, nullptr};
    return p;
}
inline std::string PosText() {
    return "position={1.5,-2.25} plane=3";
}

// The calls run after this function has returned, and their lambdas capture nothing, so the arrays
// they pass on must be static. A plain local array would need a capture and would be gone by then.
inline std::vector<Request> Requests() {
    static const u32 services[4] = {1, 2, 3, 4};
    // The sixth entry is given in hex but comes back in decimal: 0x1234 is design_6=4660.
    static const u32 design[7] = {1, 2, 3, 4, 5, 0x1234, 7};
    static const u32 quoted[1] = {31};
    // Each point travels as one number with x in the low and y in the high 16 bits, negatives in
    // two's complement. {-1, 2} becomes 0x0002FFFF, or 196607, and {3, -4} becomes 0xFFFC0003, or
    // 4294705155.
    static const ChCliPoint points[2] = {{-1, 2}, {3, -4}};
    static const u8 prefs[3] = {1, 2, 255};
    const std::string p = PosText();
    return {
        {"23", kAny, [] { ChCliRequest23(8, 2); }, {"HeroAiMode agent=8 ai_mode=2"}},
        {"24", kAny, [] { ChCliRequest24(8, 9); }, {"HeroTarget agent=8 target=9"}},
        {"25", kAny, [] { ChCliRequest25(8); }, {"HeroCommand agent=8"}},
        {"28", kAny, [] { ChCliRequest28(7, 3); }, {"SkillBarSlot agent=7 slot=3"}},
        {"30", kInstance1, [] { ChCliRequest30(8, Pos()); }, {"HeroFlag agent=8 " + p}},
        {"31", kInstance1, [] { ChCliRequest31(Pos()); }, {"HeroFlagAll " + p}},
        {"34", kInstance0, [] { ChCliRequest34(37); }, {"HeroRequestParty hero=37"}},
        {"35", kInstance0, [] { ChCliRequest35(5); }, {"HeroRequest hero=5"}},
        {"36", kAny, [] { ChCliRequest36(1); }, {"ViewRequestFlag flag=1"}},
        {"37", kAny, [] { ChCliRequest37(9, 6); }, {"EffectRequestAgent agent=9 value=6"}},
        {"38", kAny, [] { ChCliRequest38(9, 7); }, {"SkillRequestAgent agent=9 skill=7"}},
        {"39", kAny, [] { ChCliSendAnnounce(9, 10); }, {"Announce kind=9 agent=10"}},
        {"40", kAny, [] { ChCliRequest40(8, 77); }, {"SkillMonitorRequest agent=8 skill=77"}},
        {"41", kAny, [] { ChCliRequest41(7, 200, 201); }, {"WeaponSet agent=7 item_1=200 item_2=201"}},
        {"42", kInstance1 | kExists, [] { ChCliRequest42(9, 0); }, {"CoreAction42 agent=9 flag=0"}},
        {"44", kAlive, [] { ChCliRequest44(); }, {"ViewRequestAlive"}},
        {"45", kExists, [] { ChCliRequest45(8); }, {"EffectRequest value=8"}},
        {"47", kAny, [] { ChCliRequest47(5, 2, points); },
         {"CompassDraw value=5 points=[" + std::to_string(0x0002FFFFu) + "," + std::to_string(0xFFFC0003u) + "]"}},
        {"48", kInstance1, [] { ChCliRequest48(202); }, {"ItemRequestView item=202 flag=1"}},
        {"48 value", kInstance1, [] { ChCliRequest48Value(202, 0); }, {"ItemRequestView item=202 flag=0"}},
        {"51", kAny, [] { ChCliRequest51(1); }, {"ViewRequestValue value=1"}},
        {"52", kAny, [] { ChCliUseItem(203); }, {"UseItem item=203"}},
        {"53", kAny, [] { ChCliUseItemOn(9, 204); }, {"UseItemOn agent=9 item=204"}},
        {"54", kAny, [] { ChCliRequest54(3); }, {"WeaponSetChoose weapon_set=3"}},
        {"55", kAlive, [] { ChCliRequest55(9); }, {"CoreActionStop agent=9"}},
        {"56", kAlive, [] { ChCliRequest56(500, 2, 4, services); },
         {"GuildService gold=500 service=2 services=[1,2,3,4]"}},
        {"57", kAlive, [] { ChCliRequest57(0, 1, 5000); }, {"GuildFaction value=0 kind=1 amount=5000"}},
        {"58", kAlive, [] { ChCliRequest58(2, u"Ab", u"TAG"); },
         {"GuildRegister value=2 guild_name=\"Ab\" guild_tag=\"TAG\""}},
        {"60", kAlive, [] { ChCliRequest60(3, design); },
         {"GuildTabard value=3 design_1=1 design_2=2 design_3=3 design_4=4 design_5=5 design_6=4660 design_7=7"}},
        {"61", kAlive, [] { ChCliRequest61(9, 1); }, {"CoreAction61 agent=9 flag=1"}},
        {"63", kAlive, [] { ChCliRequest63(4); }, {"NpcServiceChoice code=4"}},
        {"64", kAlive, [] { ChCliRequest64(4); }, {"SkillPlacement slot=4"}},
        {"67", kAlive, [] { ChCliRequest67(9, 1); }, {"CoreAction67 agent=9 flag=1"}},
        {"69", kAny, [] { ChCliRequest69(7, 2); }, {"DeckRequest agent=7 value=2"}},
        {"secondary", kAny, [] { ChCliSetSecondaryProfession(7, 4); }, {"DeckRequest agent=7 value=4"}},
        {"secondary beyond 10", kAny, [] { ChCliSetSecondaryProfession(7, 11); }, {}},
        {"70", kAny, [] { ChCliRequest70(9); }, {"ViewRequestAgent agent=9"}},
        {"71", kAny, [] { ChCliRequest71(3); }, {"PanelRequest value=3"}},
        {"72", kAny, [] { ChCliRequest72(72); }, {"ViewRequestValue72 value=72"}},
        {"73", kExists, [] { ChCliRequest73(3, prefs); }, {"CharPreferences bytes=[1,2,255]"}},
        {"76", kAlive, [] { ChCliRequest76(Pos()); }, {"MapPositionRequest " + p}},
        {"77", kAlive, [] { ChCliRequest77(9); }, {"ViewRequestAgent77 agent=9"}},
        {"78", kAlive, [] { ChCliTrade(1, 100, 2, kTradeItems, nullptr, 0, 0, nullptr, nullptr); },
         {"Trade kind=1 gold_given=100 items_given=[11,12] gold_received=0 items_received=[]"}},
        {"79", kAlive, [] { ChCliRequest79(12); }, {"TraderRequest kind=12"}},
        {"80", kAlive, [] { ChCliRequest80(13, 7, 0, 1, quoted, 60, 0, nullptr); },
         {"TraderQuote kind=13 flag=1 gold_given=0 items_given=[31] gold_received=60 items_received=[]"}},
        {"82", kAlive, [] { ChCliRequest82(2, u"nn"); }, {"AccountNameRequest kind=2 name=\"nn\""}},
        {"83", kAny, [] { ChCliRequest83(1, 0xBEEF, 3); }, {"ItemRequest value_1=1 value_2=48879 value_3=3"}},
        {"84", kAny, [] { ChCliRequest84(9, 1, 2, 3); }, {"ItemRequestOn agent=9 value_1=1 value_2=2 value_3=3"}},
        {"85", kAlive, [] { ChCliRequest85(9, 1); }, {"CoreAction85 agent=9 flag=1"}},
        {"86", kAlive, [] { ChCliRequest86(9, 205); }, {"ItemRequestViewOn agent=9 item=205"}},
        {"87", kAlive, [] { ChCliRequest87(9); }, {"NpcRequest value=9"}},
        {"88", kAny, [] { ChCliRequest88(4); }, {"HairStyle value=4"}},
        {"90", kAny, [] { ChCliRequest90(5, 6); }, {"InventoryRequest value_1=5 value_2=6"}},
        {"91", kAny, [] { ChCliRequest91(7); }, {"TitleChoose value=7"}},
        {"92", kAny, [] { ChCliRequest92(); }, {"TitleRequest"}},
        {"93", kAny, [] { ChCliRequest93(); }, {"SkillCaptureRequest"}},
        {"94", kAny, [] { ChCliRequest94(55); }, {"SkillCapture skill=55"}},
        {"99", kAny, [] { ChCliRequest99(1, 2); }, {"CharCreateRequest value_1=1 value_2=2"}},
        {"101", kAny, [] { ChCliRequest101(u"Bob", 5); }, {"Vote name=\"Bob\" value=5"}},
        {"move direction", kAlive, [] {
             const float d[2] = {0.5f, 0.0f};
             // The vector is scaled by the fourth-from-last idea of length here, 200, so {0.5, 0}
             // is sent as direction={100,0}. Forward 1 with sideways -1 gives direction_code=2,
             // and the final 1 asks for the message to be sent.
             ChCliMoveDirection(d, 1.0f, 200.0f, -1.0f, 1);
         }, {"MoveDirection position={100,200} plane=0 direction={100,0} direction_code=2"}},
        {"move to point", kAlive, [] { ChCliMoveToPoint({300, 200, 0, nullptr}); },
         {"MoveToPoint position={300,200} plane=0"}},
    };
}

// Skills of the test's table: type by id, flag 0x800000 on 106.
inline const ConstSkillRecord* TestSkill(u32 skill) {
    // One record serves every lookup, so a returned pointer shows the latest skill asked for. Code
    // that compares two skills has to copy the first before it looks up the second.
    static ConstSkillRecord r;
    // Clears what the previous lookup left; without it the flags of 106 would stick to the next
    // skill.
    r = {};
    r.id = skill;
    switch (skill) {
    case 101: r.type = 14; break;
    case 103: r.type = 0; break;
    case 104: r.type = 17; break;
    case 105: r.type = 3; break;
    // Has the same type as the default skills and differs from them by the flag alone, so a
    // different outcome for 106 and 102 can be put down to the flag.
    case 106: r.type = 5; r.flags = 0x800000; break;
    default: r.type = 5; break;
    }
    return &r;
}

// The answers the hooks give. The defaults describe a map where each point can be reached and no
// item is known.
struct World {
    bool refuse = false;    // the path map gives no point
    bool pathable = true;
    bool hasMap = true;
    // Counts up over the whole life of a Scope; only a new Scope sets it back to 0.
    u32 pathableAsked = 0;
    std::map<u32, u32> quantities;
};
// The hook lambdas capture nothing, so they reach the test's settings through this function. Being
// inline, it gives all source files that include it the same object.
inline World& W() {
    static World w;
    return w;
}

// Stands in for a path search: the path is the target alone, or empty when refused. The count is
// set first, so the caller reads 0 on a refusal or with no capacity, and out is then left
// untouched.
inline void Walk(const AgentPos& to, u32 capacity, u32* count, AgentPos* out) {
    *count = 0;
    if (!W().refuse && capacity)
        out[(*count)++] = to;
}

class Scope : public chclikit::Scope {
public:
    Scope() {
        // The World outlives each Scope, so settings of an earlier test would otherwise carry
        // over.
        W() = {};
        // Starts from the recorder's operations, so those not replaced below still go to the
        // recorder.
        seam_ = chclikit::Recorder();
        // Fills in the rectangle even when it reports no map, so the return value alone tells
        // whether there is one.
        seam_.mapBounds = [](MapRect* out) -> u32 {
            *out = {-3072, -3072, 3072, 3072};
            return W().hasMap ? 1 : 0;
        };
        seam_.isPathable = [](const AgentPos&) -> u32 {
            ++W().pathableAsked;
            return W().pathable ? 1 : 0;
        };
        // Leaves the caller's quantity as it was when the item is unknown.
        seam_.itemQuantity = [](u32 item, u32* quantity) -> u32 {
            const auto it = W().quantities.find(item);
            if (it == W().quantities.end())
                return 0;
            *quantity = it->second;
            return 1;
        };
        ChCliSeamInstall(&seam_);
        // Copied from the defaults first, so that the hooks not replaced here keep working.
        hooks_ = *AgDefaultHooks();
        // The target is the start moved by v on the start's plane: from {100, 200} with v {100, 0}
        // it is {200, 200}.
        hooks_.pathTrace = [](const AgentPos& start, const float* v, u32, u32 capacity, u32* count,
                              AgentPos* out) { Walk({start.x + v[0], start.y + v[1], start.plane, nullptr}, capacity, count, out); };
        hooks_.pathTraceTo = [](const AgentPos&, const AgentPos& target, u32, u32 capacity, u32* count,
                                AgentPos* out) { Walk(target, capacity, count, out); };
        // Straight-line distance, capped just past the limit: for points 5 apart and a limit of 3
        // the result is 4, which still reads as too far.
        hooks_.pathDistance = [](const AgentPos& a, const AgentPos& b, float limit) {
            return std::fmin(std::hypot(a.x - b.x, a.y - b.y), limit + 1);
        };
        AgSetHooks(&hooks_);
        ChCliRequestSetSkillLookup(TestSkill);
        chclikit::PlayerNumber() = 3;
        // The player's entry has to be there before the agent can be written into it; the number
        // matches the player number set above.
        ChCliPlayerGrow(3)->agent = kOwn;
        own = MakeControlled(kOwn);
        // Gives the hero operations an entry for hero 5 to work on.
        HeroDataAdd(5, 10, 1, 2, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    }
    // The hooks live in this object, so they are uninstalled before its members go; otherwise the
    // client would hold a dangling pointer.
    ~Scope() {
        ChCliRequestSetSkillLookup(nullptr);
        AgSetHooks(nullptr);
    }
    // Puts the context into the state; Restore puts the character back.
    void Enter(const State& s) const {
        chclikit::InstanceType() = s.instance;
        // Overwrites all state flags rather than setting one bit, so a live state also clears an
        // earlier dead one.
        own->stateFlags = s.own == Own::Dead ? u32(CH_STATE_DISABLED) : 0u;
        // Only the context's pointer is taken away. The agent stays reachable through own, which
        // is how Restore() can put it back.
        Ctx()->controlled = s.own == Own::None ? nullptr : own;
    }
    // Always ends in instance 1, whatever the instance was before Enter(); a test that needs
    // instance 0 has to enter it again.
    void Restore() const {
        own->stateFlags = 0;
        Ctx()->controlled = own;
        chclikit::InstanceType() = 1;
    }

    ChCliAgent* own = nullptr;

private:
    ChCliSeamOps seam_{};
    AgHooks hooks_{};
};

// The three character states crossed with the two instance types, so each condition bit meets
// states where it holds and states where it fails.
inline const std::vector<State>& States() {
    static const std::vector<State> states = {
        {Own::None, 0}, {Own::Dead, 0}, {Own::Alive, 0}, {Own::None, 1}, {Own::Dead, 1}, {Own::Alive, 1},
    };
    return states;
}

inline std::string Describe(const State& s) {
    // Indexed by the value of Own, so the texts must keep the order of that enum.
    static const char* const own[] = {"no character", "dead", "alive"};
    return std::string(own[int(s.own)]) + ", instance " + std::to_string(s.instance);
}

}  // namespace chclirequestkit
