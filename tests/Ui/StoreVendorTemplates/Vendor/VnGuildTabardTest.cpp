// The guild tabard page over faked guild, gold and doll: the accept rule by
// rank, gold and a design that differs from the guild's cape, capes the
// pickers cannot show, zoom, the request and its answers, the failure box
// and the switch between the designer and the help on guild events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Rand.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabardPickers.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Vendor/VnGuildKit.h"

namespace vnguildtabardtest {

namespace {

using vnguild::g_world;

constexpr u32 kPrice = 50000;
std::vector<std::string> g_doll;  // what reached the doll after the spy went on

// Page pushes this over the doll's own procedure, so it sees each message first, notes the two
// kinds the tests look at and still hands everything on; without the pass-on the doll would stop
// working under the spy. Focus entries keep both parameters, such as "84 6 0", while cape entries
// are a bare "83" that tests simply count.
u32 DollSpy(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->frame && msg->id == GM_AGENT_DOLL_MSG_FOCUS)
        g_doll.push_back("84 " + std::to_string(wparam) + " " + std::to_string(lparam));
    if (msg->frame && msg->id == GM_AGENT_DOLL_MSG_CAPE)
        g_doll.push_back("83");
    return msg->frame ? CtlPassOn(msg, wparam, lparam) : 0;
}
u32 PreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return msg->frame ? CtlPassOn(msg, wparam, lparam) : 0;
}

// Starts from the default operations and replaces the lookups with fixed answers, so the doll can
// be built without live agents, items or maps. Lookups that return through a pointer also set
// their out value to 0, so a caller never reads an unset variable. The table is static because its
// address is handed to GmAgentDollInstall.
const GmAgentDollOps kDoll = [] {
    GmAgentDollOps o = GmAgentDollDefaults();
    o.ownAgent = [] { return 40u; };
    o.itemRecord = [](u32) { return 0u; };
    o.equippedItem = [](u32, u32, u32* usable) {
        *usable = 0;
        return 0u;
    };
    o.agentAppearance = [](u32) { return 0u; };
    o.agentCompositeItem = [](u32, u32) { return 0u; };
    o.agentCompositeDye = [](u32, u32) { return 0u; };
    o.ownAppearance = [] { return 0u; };
    o.heroOf = [](u32, u32* hero) -> u32 {
        *hero = 0;
        return 0;
    };
    o.heroComposite = [](u32) -> HandleRecord* { return nullptr; };
    o.petComposite = [](u32, u32* isPet) -> HandleRecord* {
        *isPet = 0;
        return nullptr;
    };
    o.agentComposite = [](u32) -> HandleRecord* { return nullptr; };
    o.ownGuildCape = []() -> const u32* { return nullptr; };
    o.characterFlags = [] { return 0u; };
    o.instanceType = [] { return 0u; };
    o.mapFlags = [] { return 0u; };
    o.goldWithdrawLimit = [] { return 0u; };
    o.itemEquippable = [](u32) { return 0u; };
    o.itemSlotMask = [](u32) { return 0u; };
    o.agentName = [](u32) { return TextEncodeId(1); };
    o.previewProc = PreviewProc;
    return o;
}();

class VnGuildTabardTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        vnguild::Install();
        GmAgentDollInstall(&kDoll);
        // The log is a global and outlives a test, so entries of the test before would upset the
        // counts.
        g_doll.clear();
        // With a fixed seed, draws from this generator repeat from run to run, so checks on random
        // designs do not pass or fail by luck.
        RandSeed(5, 9);
        parent = Parent();
    }
    void TearDown() override {
        // Several tests destroy their pages themselves and leave w holding the old handle, hence
        // the validity check. The page goes before the doll operations and the guild fakes are
        // removed, so its own teardown still finds them.
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        GmAgentDollInstall(nullptr);
        vnguild::Remove();
        CtlTest::TearDown();
    }
    // A leader of guild 2 with the gold.
    void Leader(u32 rank = 5, u32 gold = kPrice) {
        // The defaults sit exactly on both limits: rank 5 is the lowest that may accept, and the
        // gold equals the price. One less of either must hide the button.
        g_world.guild = 2;
        g_world.rank = rank;
        g_world.gold = gold;
    }
    // The copy takes its length from the argument, so a caller must pass the seven design values
    // in the order State returns them.
    void Cape(std::vector<u32> c) {
        g_world.hasCape = true;
        std::copy(c.begin(), c.end(), g_world.cape);
    }
    FrHandle Page() {
        // The offer lives only until Page returns, so whatever the page needs later it must copy
        // while it is being created.
        const VnServiceOffer offer{VN_SERVICE_GUILD_TABARD, 40, kPrice, 1};
        w = Control(parent, VnGuildTabardProc, 0, reinterpret_cast<FrParam>(&offer), "page", {0, 0, 700, 500});
        // Drops the notes raised during creation, so that Closed judges only what happens
        // afterwards.
        TakeNotes();
        // The doll exists only in the designer, not in the help for players without a guild.
        // Because the spy goes on after creation, the cape and focus messages of the first fill
        // are not in g_doll, and counts start from zero.
        if (const FrHandle doll = Child(VN_TABARD_DOLL))
            FrFramePushProc(doll, DollSpy, 0);
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    u32 State(std::vector<u32>* design = nullptr, u32* flags = nullptr, u32* zoomed = nullptr) const {
        // The page answers with nine words: flags, zoom, then the seven design values from index 2
        // to 8. The return value of the send is the page's mode, designer or no guild.
        u32 out[9] = {};
        const u32 s = FrFrameSend(w, VN_TABARD_GET_STATE, 0, reinterpret_cast<FrParam>(out));
        if (design)
            design->assign(out + 2, out + 9);
        if (flags)
            *flags = out[0];
        if (zoomed)
            *zoomed = out[1];
        return s;
    }
    std::vector<u32> Design() const {
        std::vector<u32> d;
        State(&d);
        return d;
    }
    // A missing button counts as not shown, so the same check works when the page is showing the
    // help.
    bool AcceptShown() const {
        const FrHandle b = Child(VN_TABARD_ACCEPT);
        return b && FrFrameIsShown(b) && FrFrameIsEnabled(b);
    }
    void Click(u32 id) { FrFrameSend(Child(id), CTL_BTN_MSG_CLICK, 0, 0); }
    void Answer(u32 event, u32 kind, u32 code = 0) {
        // The kind names the service the answer belongs to, so a test can send the page an answer
        // meant for another one. The record is on the stack and is valid only during the
        // broadcast.
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    // Reading the notes also takes them, so a second call sees only what was raised since the
    // first.
    bool Closed() {
        for (const std::string& n : TakeNotes())
            if (n == "page6")
                return true;
        return false;
    }

    FrHandle parent = 0, w = 0;
};

TEST_F(VnGuildTabardTest, AcceptNeedsTheLeaderTheGoldAndAChangedDesign) {
    // The first row meets every condition. Each later row breaks just one: rank 4 with ten times
    // the gold, 49999 gold against a price of 50000, and a design equal to the guild's cape.
    const struct {
        const char* what;
        u32 rank, gold;
        bool cape;  // the guild has a cape and the designer starts from it
        bool shown;
    } kCases[] = {
        {"leader, no cape (status below 20)", 5, kPrice, false, true},
        {"officer", 4, kPrice * 10, false, false},
        {"gold one below", 5, kPrice - 1, false, false},
        {"the current cape unchanged", 5, kPrice, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // All rows share one world, so it is cleared first; otherwise the cape or gold of one row
        // would leak into the next.
        g_world = {};
        Leader(c.rank, c.gold);
        if (c.cape)
            Cape({0x12, 0x34, 0x56, 3, 7, 100, 9});
        Page();
        EXPECT_EQ(State(), u32(VN_TABARD_DESIGNER));
        const std::vector<u32> design = Design();
        if (c.cape) {
            EXPECT_EQ(design, (std::vector<u32>{0x12, 0x34, 0x56, 3, 7, 100, 9}));
        } else {
            // A random design within range, carrying 0.
            EXPECT_TRUE(VnCapeInRange(design.data()));
            EXPECT_EQ(design[6], 0u);
        }
        EXPECT_EQ(AcceptShown(), c.shown);
        // Changing a picker shows accept to a leader with the gold.
        FrFrameSend(FrFrameGetChild(Child(VN_TABARD_PATTERNS), VN_PATTERN_RIGHT), CTL_BTN_MSG_CLICK, 0, 0);
        // After the click the design differs from any cape, so only rank and gold still count. The
        // last row therefore goes from hidden to shown, while the officer and the short purse stay
        // hidden.
        EXPECT_EQ(AcceptShown(), c.rank >= 5 && c.gold >= kPrice);
        FrFrameDestroy(w);
    }
}

TEST_F(VnGuildTabardTest, RankAndGoldEventsMoveTheButtonAtOnce) {
    Leader(4);
    Page();
    EXPECT_FALSE(AcceptShown());
    g_world.rank = 5;
    // The events carry no data, so the page has to read rank and gold again from the client. That
    // is why the test changes the world first and broadcasts second.
    FrMsgBroadcast(GUCLI_EVENT_RANK, 0, 0);
    EXPECT_TRUE(AcceptShown());
    g_world.gold = kPrice - 1;
    FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
    EXPECT_FALSE(AcceptShown());
    g_world.gold = kPrice;
    FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
    EXPECT_TRUE(AcceptShown());
}

TEST_F(VnGuildTabardTest, ACapeOutOfRangeStartsARandomDesign) {
    // Each row has exactly one value the pickers cannot show, and the rest are acceptable, so a
    // range check missing for any one field makes its row fail.
    const std::vector<std::vector<u32>> kBad = {
        {0x12, 0x34, 0x56, 3, 7, 300, 9},  // emblem
        {256, 0x34, 0x56, 3, 7, 10, 9},    // colour
        {0x12, 0x34, 0x56, 9, 7, 10, 9},   // pattern
        {0x12, 0x34, 0x56, 3, 32, 10, 9},  // variant
    };
    for (const auto& bad : kBad) {
        SCOPED_TRACE(bad[5]);
        g_world = {};
        Leader();
        Cape(bad);
        Page();
        const std::vector<u32> design = Design();
        EXPECT_TRUE(VnCapeInRange(design.data()));
        EXPECT_NE(design, bad);
        // A valid cape of the guild would start unchanged and hide the button; here the
        // replacement already differs from it, so a leader may accept without touching a picker.
        EXPECT_TRUE(AcceptShown()) << "differs from the guild's cape";
        FrFrameDestroy(w);
    }
}

TEST_F(VnGuildTabardTest, RandomAndPickersWriteTheDesignAndThePreviewFollows) {
    Leader();
    Page();
    const std::vector<u32> first = Design();
    Click(VN_TABARD_RANDOM);
    EXPECT_NE(Design(), first);
    // One change of the design must bring exactly one cape message to the doll.
    EXPECT_EQ(std::count(g_doll.begin(), g_doll.end(), "83"), 1);
    // The colour picker on the pattern entry, a palette colour: value 1.
    const FrHandle colours = Child(VN_TABARD_COLOURS);
    // Checking an entry chooses which design value the palette edits next. It changes no colour
    // itself, so the count below rises by one only, for the palette.
    FrFrameNotifyParent(FrFrameGetChild(colours, VN_COLOUR_PATTERN), CTL_BTN_CHECKED, 0, 0);
    const std::vector<u32> before = Design();
    // The palette value sent must differ from the current one, or the check below could fail by
    // chance. If the colour is 0x34, its upper half is 3 and 4 is sent; for any other upper half 3
    // is sent.
    FrFrameNotifyParent(FrFrameGetChild(colours, VN_COLOUR_PALETTE), 6, (before[1] >> 4) == 3 ? 4 : 3, 0);
    const std::vector<u32> after = Design();
    EXPECT_NE(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(std::count(g_doll.begin(), g_doll.end(), "83"), 2);
    // The emblem picker's value 5.
    FrFrameSend(Child(VN_TABARD_EMBLEMS), VN_PICKER_TAKE, reinterpret_cast<FrParam>(std::vector<u32>{0, 0, 0, 0, 0, 42, 0}.data()), 0);
    FrFrameNotifyParent(Child(VN_TABARD_EMBLEMS), VN_PICKER_CHANGED, 42, 0);
    EXPECT_EQ(Design()[5], 42u);
}

TEST_F(VnGuildTabardTest, ZoomTogglesThePreviewsView) {
    Leader();
    Page();
    EXPECT_EQ(GmAgentDollAgent(Child(VN_TABARD_DOLL)), 40u);
    u32 zoomed = 0;
    State(nullptr, nullptr, &zoomed);
    // The page starts zoomed in, so three clicks go out, in and out again. That gives focus 6, 1,
    // 6 and ends with zoom 0.
    EXPECT_EQ(zoomed, 1u);
    Click(VN_TABARD_ZOOM);
    Click(VN_TABARD_ZOOM);
    Click(VN_TABARD_ZOOM);
    std::vector<std::string> focus;
    for (const std::string& s : g_doll)
        if (s.rfind("84", 0) == 0)
            focus.push_back(s);
    EXPECT_EQ(focus, (std::vector<std::string>{"84 6 0", "84 1 0", "84 6 0"}));
    State(nullptr, nullptr, &zoomed);
    EXPECT_EQ(zoomed, 0u);
}

TEST_F(VnGuildTabardTest, AcceptSendsTheDesignOnceAndTheAnswersFollow) {
    Leader();
    Page();
    ASSERT_TRUE(AcceptShown());
    const std::vector<u32> design = Design();
    Click(VN_TABARD_ACCEPT);
    // The kit records a request as one line: 60, the price and the seven design values, separated
    // by spaces.
    std::string want = "60 " + std::to_string(kPrice);
    for (const u32 v : design)
        want += " " + std::to_string(v);
    ASSERT_EQ(g_world.sent, std::vector<std::string>{want});
    // While the request is unanswered the button stays away, so neither a second click nor a gold
    // event, which normally reevaluates the button, may send or offer it again.
    EXPECT_FALSE(AcceptShown());
    Click(VN_TABARD_ACCEPT);
    FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
    EXPECT_FALSE(AcceptShown());
    EXPECT_EQ(g_world.sent.size(), 1u);
    // Failures: a box of its own beside the help, replacing the last.
    Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_REGISTER, 3);
    EXPECT_FALSE(Child(VN_TABARD_ERROR));
    Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_TABARD, 3);
    // The handle is kept to show below that a second failure destroys this box and builds a new
    // one instead of stacking them.
    const FrHandle box = Child(VN_TABARD_ERROR);
    ASSERT_TRUE(box);
    EXPECT_TRUE(Child(VN_TABARD_HELP));
    // A failure ends the wait, so the same design can be sent again at once.
    EXPECT_TRUE(AcceptShown());
    EXPECT_EQ(Design(), design) << "the design stays for a retry";
    Click(VN_TABARD_ACCEPT);
    Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_TABARD, 5);
    EXPECT_FALSE(FrFrameIsValid(box));
    EXPECT_TRUE(Child(VN_TABARD_ERROR));
    EXPECT_FALSE(Closed());
    // Success closes.
    Click(VN_TABARD_ACCEPT);
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_TABARD);
    EXPECT_TRUE(Closed());
}

TEST_F(VnGuildTabardTest, GuildEventsSwitchTheHelpAndTheDesigner) {
    // Leader is not called, so the page opens with no guild and shows the help.
    Page();
    EXPECT_EQ(State(), u32(VN_TABARD_NO_GUILD));
    EXPECT_TRUE(Child(VN_TABARD_HELP));
    EXPECT_TRUE(Child(VN_TABARD_LEAVE));
    EXPECT_FALSE(Child(VN_TABARD_DOLL));
    // Events of the designer mean nothing here.
    FrMsgBroadcast(GUCLI_EVENT_LEFT, 0, 0);
    FrMsgBroadcast(GUCLI_EVENT_RANK, 0, 0);
    EXPECT_EQ(State(), u32(VN_TABARD_NO_GUILD));
    // The guild is set before the event, because the page decides between help and designer from
    // the client's state.
    Leader();
    FrMsgBroadcast(GUCLI_EVENT_JOINED, 0, 0);
    EXPECT_EQ(State(), u32(VN_TABARD_DESIGNER));
    EXPECT_TRUE(Child(VN_TABARD_DOLL));
    EXPECT_TRUE(AcceptShown());
    // A second join while the designer is open must leave the designer in place.
    FrMsgBroadcast(GUCLI_EVENT_JOINED, 0, 0);
    EXPECT_EQ(State(), u32(VN_TABARD_DESIGNER));
    g_world.guild = 0;
    FrMsgBroadcast(GUCLI_EVENT_LEFT, 0, 0);
    EXPECT_EQ(State(), u32(VN_TABARD_NO_GUILD));
    EXPECT_FALSE(Child(VN_TABARD_ACCEPT));
    // Gold and rank no longer reach a button; leave closes.
    FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
    Click(VN_TABARD_LEAVE);
    EXPECT_TRUE(Closed());
}

}  // namespace

}  // namespace vnguildtabardtest
