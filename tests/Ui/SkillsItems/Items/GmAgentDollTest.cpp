// The agent equipment doll against a fake game state, with a preview that
// records what the doll tells it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace GmAgentDollTest {
namespace {

using namespace ctltest;

// The lookup tables in Fake make these agents differ. kHeroNoData is a known hero without a data
// record, kHero16 shares kHero's container, and kBare appears in no table at all.
constexpr u32 kOwn = 77, kPlayer = 78, kHero = 79, kHero16 = 80, kHeroNoData = 81, kNpc = 82, kBare = 83,
              kPet = 84;
constexpr u32 kOwnInv = 500, kHeroInv = 501;
// kBroken sits in the own container with its usable word at 0, so it should never show up on the
// preview.
constexpr u32 kSword = 900, kShield = 901, kArmour = 902, kBroken = 903;

struct Thing : RefObject {};
HandleRecord* NewComposite() { return HandleCreate(new Thing, "HCompositePlayer", 0, nullptr, nullptr); }

// The game state behind kOps. Tests change it directly, and the doll sees a change when it next
// calls the matching operation. The fixture holds a new one for each test, so nothing carries
// over.
struct Fake {
    std::vector<std::string> log;  // what the preview was told, in order
    std::map<u32, u32> words{{kPlayer, 0x00A30041}};
    std::map<u32, u32> heroes{{kHero, 5}, {kHero16, 16}, {kHeroNoData, 7}};
    std::set<u32> heroData{5, 16};
    std::set<u32> views{kNpc, kPet};
    std::set<u32> pets{};
    std::map<u32, u32> inventories{{kOwn, kOwnInv}, {kHero, kHeroInv}, {kHero16, kHeroInv}, {kPlayer, 502}};
    // (inventory, slot) -> {item, usable}
    std::map<std::pair<u32, u32>, std::pair<u32, u32>> equipped{
        {{kOwnInv, 0}, {kSword, 1}}, {{kOwnInv, 2}, {kArmour, 1}}, {{kOwnInv, 5}, {kBroken, 0}},
        {{502, 0}, {kSword, 1}},     {{502, 1}, {kShield, 1}},     {{502, 4}, {kArmour, 1}},
    };
    u32 cape[7] = {1, 2, 3, 4, 5, 6, 7};
    bool guildCape = false;
    u32 characterFlags = 0, instanceType = 0, mapFlags = 0, goldLimit = 0;
    // An item without an entry counts as not equippable; the drop test uses 999 for that.
    std::map<u32, u32> slotMasks{{kSword, 0x1}, {kShield, 0x2}, {kArmour, 0x4}};
    std::vector<std::string> sent;  // equip requests seen
};
// The operations and RecorderProc are plain functions without captures, so they reach the running
// test's Fake through this pointer. It is valid only between SetUp and TearDown.
Fake* g_fake = nullptr;
Fake& F() { return *g_fake; }

void Log(std::string s) { F().log.push_back(std::move(s)); }

// The preview stand-in: records its class messages.
u32 RecorderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Only the cases that index w treat wparam as a pointer to words. In the others it is a plain
    // value and must not be read through.
    const auto* w = reinterpret_cast<const u32*>(wparam);
    switch (msg->id) {
    // Answered before anything is logged, so class registration leaves no lines in the log that
    // tests compare.
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case GM_DOLL_APPEARANCE: Log("65 " + std::to_string(wparam)); return 0;
    case GM_DOLL_BACKDROP: Log("66 " + std::to_string(wparam) + " " + std::to_string(lparam)); return 0;
    // The cast keeps the mask to 32 bits, so all bits set prints as 4294967295 whatever the width
    // of FrParam.
    case GM_DOLL_HIDDEN_PARTS: Log("67 " + std::to_string(u32(wparam))); return 0;
    case GM_DOLL_OWNER_MODEL:
    case GM_DOLL_OWNER_MODEL_FIXED: {
        // The parameter is the address of a handle pointer. A null address and a null handle both
        // log as "none". The message number is logged too, which tells the two owner model
        // messages apart.
        const auto* c = reinterpret_cast<const HandleRecord* const*>(wparam);
        Log(std::to_string(msg->id) + (c && *c ? " composite" : " none"));
        return 0;
    }
    case GM_DOLL_SLOT: Log("70 " + std::to_string(w[0]) + " " + std::to_string(w[1])); return 0;
    // The three words are joined without spaces, so the view {1, 0, 4} reads "71 104".
    case GM_DOLL_VIEW: Log("71 " + std::to_string(w[0]) + std::to_string(w[1]) + std::to_string(w[2])); return 0;
    // Only the first word of the record is logged, so test capes need different first words to be
    // told apart.
    case GM_DOLL_OVERRIDE_RECORD: Log(w ? "73 " + std::to_string(w[0]) : "73 none"); return 0;
    case GM_DOLL_FLAGS: Log("75 " + std::to_string(u32(wparam)) + " " + std::to_string(lparam)); return 0;
    case GM_DOLL_PRESET: Log("76 " + std::to_string(wparam) + " " + std::to_string(lparam)); return 0;
    case GM_DOLL_COMPOSITE_ITEM:
        Log("77 " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Filled by position, so the entries must keep the field order of GmAgentDollOps. The last one,
// RecorderProc, makes the doll's preview child the recorder.
const GmAgentDollOps kOps = {
    [] { return kOwn; },
    [](u32 agent) {
        // Zero stands for an agent without a container, as with kNpc and kBare.
        const auto it = F().inventories.find(agent);
        return it == F().inventories.end() ? 0u : it->second;
    },
    [](u32 inventory, u32 slot, u32* usable) {
        // The item and its usable word are answered separately: slot 5 of the own container
        // returns kBroken with usable 0, while an empty slot returns 0 for both.
        const auto it = F().equipped.find({inventory, slot});
        *usable = it == F().equipped.end() ? 0 : it->second.second;
        return it == F().equipped.end() ? 0u : it->second.first;
    },
    [](u32 agent) { return F().words.count(agent) ? F().words[agent] : 0u; },
    [](u32 agent, u32 i) { return agent == kPlayer && i == 1 ? (3u << 16) | 44u : agent == kPlayer && i == 3 ? 12u : 0u; },
    [](u32 agent, u32 i) { return agent == kPlayer ? 100 + i : 0u; },
    [] { return 0x00B00001u; },
    [](u32 agent, u32* hero) -> u32 {
        // The return value tells whether the agent is a hero, and the hero number goes through the
        // pointer, set to 0 for anyone else.
        const auto it = F().heroes.find(agent);
        *hero = it == F().heroes.end() ? 0 : it->second;
        return it == F().heroes.end() ? 0 : 1;
    },
    [](u32 hero) { return F().heroData.count(hero) ? NewComposite() : nullptr; },
    [](u32 agent, u32* isPet) -> HandleRecord* {
        *isPet = F().pets.count(agent) ? 1 : 0;
        return *isPet ? NewComposite() : nullptr;
    },
    [](u32 agent) { return F().views.count(agent) ? NewComposite() : nullptr; },
    []() -> const u32* { return F().guildCape ? F().cape : nullptr; },
    [] { return F().characterFlags; },
    [] { return F().instanceType; },
    [] { return F().mapFlags; },
    [] { return F().goldLimit; },
    [](u32 item) -> u32 { return F().slotMasks.count(item) ? 1 : 0; },
    [](u32 item) { return F().slotMasks.count(item) ? F().slotMasks[item] : 0u; },
    [](u32) { return TextEncodeId(900); },
    RecorderProc,
};

// Joins the doll, the fake state and a listener for equip requests. A test usually makes a doll,
// sends it an agent, calls Take to discard the setup lines, then acts and compares what Take
// returns.
class AgentDoll : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Set before the operations are installed, because each of them that reads state goes
        // through F().
        g_fake = &m_fake;
        GmAgentDollInstall(&kOps);
        m_parent = Parent();
        OnMessage(3, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            // Other messages, and this one without a payload, return no value and are left to the
            // kit's own handling.
            if (m->id != 0x1000019Bu || !w)
                return std::nullopt;
            // The request carries the item first and the agent second, so a sword dropped on the
            // own character is kept as "900 on 77".
            const auto* p = reinterpret_cast<const u32*>(w);
            F().sent.push_back(std::to_string(p[0]) + " on " + std::to_string(p[1]));
            return 0;
        });
        // The listener is a separate frame with id 3, and it must subscribe to receive the
        // broadcast request.
        FrFrameSubscribe(Make(m_parent, 3), 0x1000019B);
    }
    void TearDown() override {
        GmAgentDollInstall(nullptr);
        CtlTest::TearDown();
        // Cleared last, so a preview that is still alive during the base teardown can go on
        // logging.
        g_fake = nullptr;
    }
    FrHandle MakeDoll(u32 style = 0) {
        const FrHandle d = Control(m_parent, GmAgentDollProc, style, 0, "doll", {100, 100, 300, 400});
        Paint();
        return d;
    }
    static FrHandle Preview(FrHandle doll) { return FrFrameGetChild(doll, GM_AGENT_DOLL_PREVIEW); }
    // Returns the lines since the previous call and empties the log, so each check covers one step
    // only.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(F().log);
        return out;
    }
    // Plays a drag over the doll and returns its answer. The answer starts at -1, so a doll that
    // never replies is told apart from one that refuses with 0. With drop set, the same message is
    // then sent as the actual drop, whatever the answer was.
    i32 Query(FrHandle doll, u32 kind, u32 item, bool drop = false) {
        i32 answer = -1;
        FrDragMsg d{};
        d.parameter = kind;
        d.payload = &item;
        // The result field carries the address of answer as an integer, and the doll writes its
        // reply through it.
        d.result = reinterpret_cast<intptr_t>(&answer);
        FrMsgSendTop(FrHandleToRecord(doll), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        if (drop)
            FrMsgSendTop(FrHandleToRecord(doll), FR_MSG_DROP, FrParam(&d), 0);
        return answer;
    }
    Fake m_fake;
    FrHandle m_parent = 0;
};

// Changing the shown agent first empties all nine slots, 0 to 8. Each line holds the item, here 0,
// and then the slot.
const std::vector<std::string> kEmptied = {"70 0 0", "70 0 1", "70 0 2", "70 0 3", "70 0 4",
                                           "70 0 5", "70 0 6", "70 0 7", "70 0 8"};

// Takes the first list by value, so the shared kEmptied is not altered when the second is
// appended.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each kind of agent: the look the preview gets, the cape, the flags and
// the items it is dressed in.
TEST_F(AgentDoll, EachKindOfAgentGetsItsLookCapeFlagsAndItems) {
    // For the player, composite word 1 is (3 << 16) &#124; 44 and its companion value is 101,
    // which gives "77 44 3 101"; word 3 is 12 and gives "77 12 0 103". Words of 0 give no line.
    // The own row lacks kBroken because it is not usable, and the player row lacks the armour in
    // slot 4.
    const struct {
        const char* what;
        u32 agent;
        std::vector<std::string> told;
    } rows[] = {
        // Own: its composite and word, every usable item of its inventory.
        {"own", kOwn, {"68 none", "65 11534337", "73 none", "75 4294967295 15", "70 900 0", "70 902 2"}},
        // Another player: its word and composite items, then only the weapons.
        {"player", kPlayer, {"68 none", "65 10682433", "77 44 3 101", "77 12 0 103", "73 none", "75 4294967295 0",
                             "70 900 0", "70 901 1"}},
        {"hero", kHero, {"68 composite", "73 none", "75 4294967295 0"}},
        {"hero 16", kHero16, {"69 composite", "73 none", "75 4294967295 0"}},
        // Its data record has not arrived: the look stays.
        {"hero without data", kHeroNoData, {"73 none", "75 4294967295 0"}},
        {"npc", kNpc, {"68 composite", "73 none", "75 4294967295 0"}},
        {"npc without a view", kBare, {"73 none", "75 4294967295 0"}},
    };
    for (const auto& r : rows) {
        // Each row gets its own doll, since sending an agent that is already shown does nothing
        // and an earlier look would otherwise remain.
        const FrHandle doll = MakeDoll();
        Take();
        FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, r.agent, 0);
        EXPECT_EQ(Take(), Then(kEmptied, r.told)) << r.what;
        EXPECT_TRUE(FrFrameIsShown(Preview(doll))) << r.what;
        EXPECT_EQ(GmAgentDollAgent(doll), r.agent);
        FrFrameDestroy(doll);
    }
}

TEST_F(AgentDoll, TheSameAgentAgainChangesNothingAndNoneHidesThePreview) {
    const FrHandle doll = MakeDoll(GM_AGENT_DOLL_NAME_TIP);
    EXPECT_FALSE(FrFrameIsShown(Preview(doll))) << "nothing shown yet";
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, kNpc, 0);
    EXPECT_TRUE(FrFrameHasTip(Preview(doll))) << "the name tooltip";
    // Drops the lines from the first selection, so the repeat below must leave the log empty.
    Take();
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, kNpc, 0);
    EXPECT_TRUE(Take().empty());
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, 0, 0);
    EXPECT_TRUE(Take().empty()) << "the preview keeps what it showed";
    EXPECT_FALSE(FrFrameIsShown(Preview(doll)));
    EXPECT_FALSE(FrFrameHasTip(Preview(doll)));
    // Broadcasts reach nothing while no agent is shown.
    const u32 equipped[4] = {kOwnInv, kSword, 0, 1};
    // The payload names the own container, yet with agent 0 the doll has no container to match it
    // with.
    FrMsgBroadcast(GM_AGENT_DOLL_EVENT_EQUIPPED, FrParam(equipped), 0);
    FrMsgBroadcast(GM_AGENT_DOLL_EVENT_GUILD_A, 0, 0);
    EXPECT_TRUE(Take().empty());
}

// The display preference bits, instance type, map flags and cape override.
TEST_F(AgentDoll, FlagsFollowPreferenceBitsInstanceTypeAndMapFlags) {
    // In the own rows without a cape, f holds two bits for each flag, lowest pair first. With type
    // 0 a pair of 0 or 1 sets the flag and 2 clears it: 0x08 puts 2 in the second pair, so 0xF
    // becomes 0xD. With type 1 a pair of 1 clears it too, so 0x01 gives 0xE. In the cape rows bits
    // 2 and 3 end up set and bit 0 clear, turning 0xF into 0xE and 0x0 into 0xC.
    const struct {
        u32 f, type, map;
        bool own, cape;
        u32 flags;
    } rows[] = {
        {0x00, 0, 0, true, false, 0xF},         {0xAA, 0, 0, true, false, 0x0},
        {0x08, 0, 0, true, false, 0xD},         {0x55, 0, 0, true, false, 0xF},
        {0x55, 1, 0, true, false, 0x0},         {0x01, 1, 0, true, false, 0xE},
        {0x55, 1, 0x40000, true, false, 0xC},   {0x55, 1, 0x40040000, true, false, 0x0},
        {0x55, 2, 0, true, false, 0x0},         {0x00, 0, 0, false, false, 0x0},
        {0x00, 0, 0, true, true, 0xE},          {0xAA, 0, 0, true, true, 0xC},
        {0x00, 3, 0, false, true, 0xC},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GmAgentDollFlags(r.f, r.type, r.map, r.own, r.cape), r.flags)
            << std::hex << r.f << " type " << r.type << " map " << r.map << " own " << r.own << " cape " << r.cape;
    // Through the doll: the own character follows the flags broadcast and
    // the override; another agent takes only the override.
    const FrHandle doll = MakeDoll();
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, kOwn, 0);
    Take();
    // These are the inputs of the table row that yields 0xC, so the broadcast should pass on 12.
    // The doll reads them when the broadcast arrives, not when they are set.
    F().instanceType = 1;
    F().characterFlags = 0x55;
    F().mapFlags = 0x40000;
    FrMsgBroadcast(GM_AGENT_DOLL_EVENT_FLAGS, 0, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"75 4294967295 12"}));
    // Starts with 9 where the guild's cape starts with 1, so the logged word shows which of the
    // two was sent.
    const u32 cape[7] = {9, 8, 7, 6, 5, 4, 3};
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_CAPE, FrParam(cape), 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"73 9", "75 4294967295 12"}));
    // A null record ends the override. Without this step the guild cape broadcast below could not
    // show the guild's own cape.
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_CAPE, 0, 0);
    F().guildCape = true;
    Take();
    FrMsgBroadcast(GM_AGENT_DOLL_EVENT_GUILD_CAPE, 0, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"73 1"})) << "the own guild's cape";
    // guildCape is still true here, so "73 none" shows that the own guild's cape is kept off other
    // agents.
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, kNpc, 0);
    Take();
    FrMsgBroadcast(GM_AGENT_DOLL_EVENT_FLAGS, 0, 0);
    FrMsgBroadcast(GM_AGENT_DOLL_EVENT_GUILD_B, 0, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"73 none"})) << "no guild cape and no flags for another agent";
}

// Drops: gold only on the own character while gold can be withdrawn; an
// item when the agent has a container and the item is equippable, armour
// never on a hero; a taken item becomes the equip request.
TEST_F(AgentDoll, DropsOfGoldAndItems) {
    // Accepted gold answers 5 and an accepted item 6; each refusal is 0. kNpc is refused for want
    // of a container, 999 for want of a slot mask, and kinds 6 and 8 are refused even with a
    // sword. The last row has no agent shown.
    const struct {
        u32 agent, kind, item, goldLimit;
        i32 accept;
    } rows[] = {
        {kOwn, 4, 0, 100, 5},      {kOwn, 4, 0, 0, 0},        {kHero, 4, 0, 100, 0},    {kOwn, 5, kSword, 0, 6},
        {kOwn, 5, kArmour, 0, 6},  {kHero, 5, kSword, 0, 6},  {kHero, 5, kArmour, 0, 0}, {kHero, 5, 999, 0, 0},
        {kNpc, 5, kSword, 0, 0},   {kOwn, 6, kSword, 0, 0},   {kOwn, 8, kSword, 0, 0},   {0, 5, kSword, 0, 0},
    };
    for (const auto& r : rows) {
        const FrHandle doll = MakeDoll();
        FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, r.agent, 0);
        F().goldLimit = r.goldLimit;
        // The Fake lasts for the whole test, so requests from the previous row have to be cleared.
        F().sent.clear();
        // The drop is sent for refused rows as well, which checks that the doll itself holds back
        // the request.
        EXPECT_EQ(Query(doll, r.kind, r.item, true), r.accept) << r.agent << " kind " << r.kind << " item " << r.item;
        // Only an accepted item leads to an equip request. Accepted gold must leave the list
        // empty.
        const std::vector<std::string> request =
            r.kind == 5 && r.accept == 6 ? std::vector<std::string>{std::to_string(r.item) + " on " + std::to_string(r.agent)}
                                         : std::vector<std::string>{};
        EXPECT_EQ(F().sent, request) << r.agent << " kind " << r.kind;
        FrFrameDestroy(doll);
    }
}

// The item client's equipment broadcasts for the shown container, the
// look broadcasts for the shown agent; others change nothing.
TEST_F(AgentDoll, BroadcastsOfTheShownAgentReachThePreview) {
    const FrHandle doll = MakeDoll();
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, kOwn, 0);
    Take();
    // The equipped words are container, item, slot and usable; with usable 0 the slot is emptied,
    // so the second row expects "70 0 1". Slot 9 lies past the last slot, 8, and is ignored. The
    // created broadcast names its agent in the first word, the look broadcast in the second, so
    // {kOwn, 0} matches nothing.
    const struct {
        u32 id;
        std::vector<u32> words;
        std::vector<std::string> told;
    } rows[] = {
        {GM_AGENT_DOLL_EVENT_EQUIPPED, {kOwnInv, kShield, 1, 1}, {"70 901 1"}},
        {GM_AGENT_DOLL_EVENT_EQUIPPED, {kOwnInv, kShield, 1, 0}, {"70 0 1"}},
        {GM_AGENT_DOLL_EVENT_EQUIPPED, {kHeroInv, kShield, 1, 1}, {}},
        {GM_AGENT_DOLL_EVENT_EQUIPPED, {kOwnInv, kShield, 9, 1}, {}},
        {GM_AGENT_DOLL_EVENT_REMOVED, {kOwnInv, kSword, 0}, {"70 0 0"}},
        {GM_AGENT_DOLL_EVENT_REMOVED, {kHeroInv, kSword, 0}, {}},
        {GM_AGENT_DOLL_EVENT_CREATED, {kOwn, 0, 0}, {"68 none", "65 11534337"}},
        {GM_AGENT_DOLL_EVENT_CREATED, {kNpc, 0, 0}, {}},
        {GM_AGENT_DOLL_EVENT_LOOK, {0, kOwn}, {"68 none", "65 11534337"}},
        {GM_AGENT_DOLL_EVENT_LOOK, {kOwn, 0}, {}},
    };
    // The rows share one doll, and Take empties the log after each, so an unexpected line is
    // reported against the row that caused it.
    for (const auto& r : rows) {
        FrMsgBroadcast(r.id, FrParam(r.words.data()), 0);
        EXPECT_EQ(Take(), r.told) << std::hex << r.id << " " << r.words[0];
    }
}

TEST_F(AgentDoll, ViewFocusBackdropAndNotificationsPassToThePreview) {
    const FrHandle doll = MakeDoll(GM_AGENT_DOLL_BACKDROP);
    EXPECT_TRUE(FrFrameTestStyle(Preview(doll), 0x400)) << "the preview draws the backdrop";
    Take();
    // The colour 0x11223344 is logged in decimal as 287454020, followed by the second parameter.
    // This message needs the backdrop style given to MakeDoll above.
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_BACKDROP, 0x11223344, 1);
    // No agent: the default word (profession 1) and every part hidden.
    EXPECT_EQ(Take(), (std::vector<std::string>{"66 287454020 1", "65 1048576", "67 4294967295"}));
    // For kind 3 the second value decides which parts are hidden: 1 gives 65392, which is 0xFF70,
    // and 0 hides none. Kind 2 hides none even with 1. Each focus message sends the preset before
    // the hidden parts.
    const struct {
        u32 kind, snap;
        std::vector<std::string> told;
    } focus[] = {
        {3, 1, {"76 3 1", "67 65392"}},
        {3, 0, {"76 3 0", "67 0"}},
        {2, 1, {"76 2 1", "67 0"}},
    };
    for (const auto& f : focus) {
        FrFrameSend(doll, GM_AGENT_DOLL_MSG_FOCUS, f.kind, f.snap);
        EXPECT_EQ(Take(), f.told) << f.kind << " " << f.snap;
    }
    const u32 view[3] = {1, 0, 4};
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_VIEW, FrParam(view), 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"71 104"}));
    // The preview's notifications 6 and 7 reach the doll's parent renumbered as 8 and 9; the kit
    // puts the name given in MakeDoll in front.
    notes.clear();
    FrFrameNotifyParent(Preview(doll), 6, 0, 0);
    FrFrameNotifyParent(Preview(doll), 7, 0, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"doll8", "doll9"}));
    // The overlay comes on first need and keeps its two flags.
    EXPECT_EQ(FrFrameGetChild(doll, GM_AGENT_DOLL_OVERLAY), FrHandle(0));
    // Flag 1 goes on, flag 0 goes on, then flag 1 goes off again. The user data of 1 checked below
    // shows that flag 0 is bit 0 and that clearing one flag keeps the other.
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_FRAME_1, 1, 0);
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_FRAME_0, 1, 0);
    FrFrameSend(doll, GM_AGENT_DOLL_MSG_FRAME_1, 0, 0);
    const FrHandle overlay = FrFrameGetChild(doll, GM_AGENT_DOLL_OVERLAY);
    // Stops the test here if there is no overlay, because the next check reads from its handle.
    ASSERT_NE(overlay, FrHandle(0));
    EXPECT_EQ(FrFrameGetUserData(overlay), 1u);
    // Draws once with the overlay present, which the earlier paint in MakeDoll could not cover.
    Paint();
}

TEST_F(AgentDoll, PreviewMessagesAndABackdropWithoutOneAreFatal) {
    const FrHandle plain = MakeDoll();
    // These numbers belong to the preview's message range, as the 70 and 77 in its log show, and
    // the doll must not accept them itself. Each death check runs in a child process, so the same
    // doll serves all of them.
    for (u32 id : {64u, 70u, 77u})
        EXPECT_DEATH(FrFrameSend(plain, id, 0, 0), "") << id;
    EXPECT_DEATH(FrFrameSend(plain, GM_AGENT_DOLL_MSG_BACKDROP, 0, 0), "");
}

}  // namespace
}  // namespace GmAgentDollTest
