// The guild registrar over the loopback game server (tools/login/game_server.py
// --script): the server names an NPC and offers the hall services (kind 5)
// and the registration (kind 8); both pages open in one service window; a
// purchase goes out as 56 and a registration as 58 with their fields, and
// the server's answers (205 success, 199 failure) come back to each page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Text/ConstWorld.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace vnguildloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// Hall services 1 and 2 on offer, 1 owned; the registration for 5000
// gold. The purchase succeeds; the first registration is refused (14), the
// second succeeds.
constexpr const char* kScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerPair", {"kind": 5, "value_1": 6, "value_2": 2}],
  ["SpeakerEvent", {"kind": 8, "value": 5000}]
], "after": [
  [1, [["DialogueKind", {"kind": 5}]]],
  [2, [["DialogueValue", {"kind": 8, "value": 14}]]],
  [3, [["DialogueKind", {"kind": 8}]]]
]})";

// A registrar offering the tabard for 20000; the purchase succeeds.
constexpr const char* kTabardScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerEvent", {"kind": 9, "value": 20000}]
], "after": [
  [1, [["DialogueKind", {"kind": 9}]]]
]})";

// A faction NPC of faction 0; the donation succeeds.
constexpr const char* kFactionScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerByte", {"kind": 6, "value": 0}]
], "after": [
  [1, [["DialogueKind", {"kind": 6}]]]
]})";

// A name vendor; the change succeeds.
constexpr const char* kAccountScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerEvent", {"kind": 0, "value": 0}]
], "after": [
  [1, [["DialogueKind", {"kind": 0}]]]
]})";

// Counts the calls of the sixth entry of kAcctOps and kOps. Those entries are captureless lambdas,
// so the count has to live at file scope, and SetUp sets it back to 0. kMemberOps and kLeaderOps
// do not count, so a test that runs on them cannot wait on it.
u32 s_posted = 0;
// The account is named "Bram"; the own character "Cora [Wardens]".
const VnAcctOps kAcctOps = {
    []() -> const char16_t* { return u"Bram"; },
    []() -> const char16_t* { return u"Cora [Wardens]"; },
    [] { return 0u; },
    [](u32, u32*, char16_t*) { return false; },
    [](const char16_t* name) { ChCliRequest82(0, name); },
    [](u32, const TextWord*) { ++s_posted; },
};
// A member of an alliance of faction 0 with 6000 points, named "ab" (the
// control kit's text 11).
const VnGuildOps kMemberOps = {
    [] { return 1u; },
    [](u32) -> const char16_t* { return u"Guild"; },
    [] { return 0u; },
    ChCliRequest58,
    [](u32 service, u32 price) { ChCliRequest56(price, service, 0, nullptr); },
    [](u32, const TextWord*) {},
    [](u32) -> const u32* { return nullptr; },
    [] { return 1u; },
    ChCliRequest60,
    [] { return 40u; },
    [](u32 counter) { return counter == 1 ? 6000u : 0u; },
    [] { return 4u; },
    [](u32* faction, u32* points) {
        *faction = 0;
        *points = 100;
    },
    []() -> const char16_t* { return u"Guild"; },
    []() -> const TextWord* { return TextEncodeId(11); },
    ChCliRequest57,
};
// The tabard's leader: guild 1, rank 5, no cape yet.
const VnGuildOps kLeaderOps = {
    [] { return 1u; },
    [](u32) -> const char16_t* { return nullptr; },
    [] { return 1000000u; },
    ChCliRequest58,
    [](u32 service, u32 price) { ChCliRequest56(price, service, 0, nullptr); },
    [](u32, const TextWord*) {},
    [](u32) -> const u32* { return nullptr; },
    [] { return 5u; },
    ChCliRequest60,
    [] { return 40u; },    [](u32) { return 0u; },
    [] { return 4u; },
    [](u32* faction, u32* points) { *faction = *points = 0; },
    []() -> const char16_t* { return nullptr; },
    []() -> const TextWord* { return nullptr; },
    [](u32, u32, u32) {},
};
// Starts from the default table and overrides entries by name, so that the tabard page finds an
// own agent 40 with no items, composites, hero or cape. Entries not named here keep their
// defaults. The tabard test installs it before the offer arrives and takes it out again itself.
const GmAgentDollOps kDoll = [] {
    GmAgentDollOps o = GmAgentDollDefaults();
    o.ownAgent = [] { return 40u; };
    o.itemRecord = [](u32) { return 0u; };
    // Callbacks with an out parameter write it before they return, so the caller does not read an
    // unset value.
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
    // The preview frame gets the default frame behaviour and nothing more, so the page can create
    // it without a character to show.
    o.previewProc = [](const FrMessage* m, FrParam w, FrParam l) { return FrFrameDefProc(m, w, l); };
    return o;
}();

// The table SetUp installs for each test: no guild and 1000000 gold, enough for the registration
// at 5000. Entries 56 and 58 are the real requests, so a click reaches the server. The page passes
// service then price, while ChCliRequest56 takes the price first, hence the swap in the lambda.
// The faction and tabard requests do nothing here; the tests that need them install another table.
const VnGuildOps kOps = {
    [] { return 0u; },
    [](u32) -> const char16_t* { return nullptr; },
    [] { return 1000000u; },
    ChCliRequest58,
    [](u32 service, u32 price) { ChCliRequest56(price, service, 0, nullptr); },
    [](u32, const TextWord*) { ++s_posted; },
    [](u32) -> const u32* { return nullptr; },
    [] { return 0u; },
    [](u32, const u32*) {},
    [] { return 0u; },    [](u32) { return 0u; },
    [] { return 4u; },
    [](u32* faction, u32* points) { *faction = *points = 0; },
    []() -> const char16_t* { return nullptr; },
    []() -> const TextWord* { return nullptr; },
    [](u32, u32, u32) {},
};
// Stands in for the name rules: any text with at least one character passes with result 0, and an
// empty one fails with 1. The terminator is written even when nothing is copied, so size must be
// at least 1.
void Check(u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
    u32 n = 0;
    // Stopping at n + 1 leaves room for the terminator: with size 5, "LAMPS" is copied as "LAMP"
    // and out[4] becomes 0.
    while (name[n] && n + 1 < size) {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    *result = n ? 0 : 1;
    *left = 0;
}
const UiNameCreatorOps kNames = {[] { return i32(0); }, Check};

// Shared between ViewProc, which has no other way to hand the window out, and the wait conditions
// of the tests. A zero s_window means that no offer has come yet. It is not cleared when the
// window closes itself, so each test zeroes both handles at its end.
FrHandle s_view = 0, s_window = 0;

// What the game view does with an offer: open the service window, hand it on.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The seam's broadcast passes its first argument as wparam, so here wparam is the address of
    // the offer. A zero one holds no offer and goes to the default handling.
    if (msg->id == DIALOGUE_EVENT && wparam) {
        // The first offer creates the window and later ones join it. This is why the two offers of
        // kScript give one window with a count of 2.
        if (!s_window)
            s_window = FrFrameCreate(s_view, 0x20, 71, VnFrameProc, 0, nullptr);
        VnFrameAddService(s_window, reinterpret_cast<const VnServiceOffer*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Runs the real pages and requests against a scripted server. A test chooses its ops tables first,
// then calls Start, waits for the offer to open the window, clicks, and compares the lines the
// server received. The order matters because a page is created as soon as its offer arrives.
class VnGuildLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        // The static object outlives a test, so it is filled afresh each time before its three
        // entries are replaced.
        n = *PrDefaultNeighbours();
        // Preference changes are not announced and start no timers, so nothing from the store
        // fires while a test pumps messages.
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        s_posted = 0;
        // A default that a test may replace with its own table before Start; TearDown removes
        // whichever is installed.
        VnGuildSetOps(&kOps);
        UiNameCreatorInstall(&kNames);
    }
    void TearDown() override {
        UiNameCreatorInstall(nullptr);
        VnGuildSetOps(nullptr);
        TextRegisterSlot();
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // The character client over the script's server, as the program has it.
    std::unique_ptr<gamerun::GameRun> Start(const char* script, chclirequestkit::Scope& s) {
        const std::filesystem::path dir = peer::FreshDir("tl_vn_guild_");
        // The stream is a temporary and closes at the end of this statement, so the script is
        // complete on disk before the run is built on the directory.
        std::ofstream(dir / "script.json") << script;
        // Comes before the seam and the message table are installed below, so this call cannot
        // undo either.
        s.Restore();
        // Static storage keeps the name pointers handed to the text system valid after the
        // function returns.
        static char16_t names[2][FILE_NAME_CHARS];
        TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
        for (u32 row = 0; row < 2; ++row) {
            FileIdToName(ctltest::kFiles[row], names[row]);
            const char16_t* files[1] = {names[row]};
            TextSetLanguageFiles(row, 1, files);
        }
        TextSetLanguage(0);
        // Starts from the recorder and replaces the broadcast alone, so that what the client
        // announces reaches the real frames. Without this no offer or answer would get to ViewProc
        // or the pages.
        static ChCliSeamOps seam = [] {
            ChCliSeamOps o = chclikit::Recorder();
            o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
            return o;
        }();
        ChCliSeamInstall(&seam);
        // The trace table with the text handlers laid over it. Both tables are static because they
        // must outlast this function while the run is in use.
        static const ChCliMsgOps ops = [] {
            ChCliMsgOps o = *ChCliMsgTraceOps();
            ChCliTextApplyOps(&o);
            return o;
        }();
        ChCliMsgSetOps(&ops);
        // A handle left from an earlier test would make ViewProc add the offer to a window that is
        // gone, so it is cleared before anything can arrive.
        s_window = 0;
        s_view = FrFrameCreate(Parent(), 0, 1, ViewProc, 0, nullptr);
        // The view must be subscribed before Connect, since the script sends its offers without
        // waiting for a request.
        FrFrameSubscribe(s_view, DIALOGUE_EVENT);
        auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
        run->Connect();
        return run;
    }
    // Setting the text from code is followed by a hand-sent change notice to the edit's parent,
    // the name creator, which takes the place of real typing. The creator then checks the entry
    // and passes the change on.
    static void Type(FrHandle input, u32 creator, const char16_t* text) {
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(input, creator), UI_NAME_CHILD_EDIT);
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
};

// The script's answers are numbered by request: 1 is the purchase, 2 the refused registration, 3
// the accepted one. The clicks must keep that order, or an answer would reach a page that is not
// waiting for it. The setup repeats the steps of Start in place.
TEST_F(VnGuildLoopback, APurchaseAndARegistrationLeaveWithTheirFields) {
    const std::filesystem::path dir = peer::FreshDir("tl_vn_guild_");
    std::ofstream(dir / "script.json") << kScript;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();
    static char16_t names[2][FILE_NAME_CHARS];
    TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
    for (u32 row = 0; row < 2; ++row) {
        FileIdToName(ctltest::kFiles[row], names[row]);
        const char16_t* files[1] = {names[row]};
        TextSetLanguageFiles(row, 1, files);
    }
    TextSetLanguage(0);
    static ChCliSeamOps seam = [] {
        ChCliSeamOps o = chclikit::Recorder();
        o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
        return o;
    }();
    ChCliSeamInstall(&seam);
    static const ChCliMsgOps ops = [] {
        ChCliMsgOps o = *ChCliMsgTraceOps();
        ChCliTextApplyOps(&o);
        return o;
    }();
    ChCliMsgSetOps(&ops);
    s_window = 0;
    s_view = FrFrameCreate(Parent(), 0, 1, ViewProc, 0, nullptr);
    FrFrameSubscribe(s_view, DIALOGUE_EVENT);

    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    // The two offers are separate messages, so the window alone is not enough; the wait lasts
    // until both have become pages.
    ASSERT_TRUE(run->PumpUntil([] {
        return s_window && FrFrameSend(s_window, VN_FRAME_GET_COUNT, 0, 0) == 2;
    })) << run->Transcript();
    const FrHandle pages = FrFrameGetChild(s_window, VN_FRAME_PAGES);
    // Pages stand in the order of the offers, so kind 5 is page 0 and kind 8 is page 1.
    const FrHandle hall = CtlPageGetPage(pages, 0), reg = CtlPageGetPage(pages, 1);
    ASSERT_TRUE(FrFrameHasProc(hall, VnGuildAddServiceProc));
    ASSERT_TRUE(FrFrameHasProc(reg, VnGuildRegisterProc));

    // The hall: service 1 owned, 2 bought.
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(hall, VN_GSERVICE_LIST));
    CtlFrameListSelect(list, 2);
    FrFrameSend(FrFrameGetChild(hall, VN_GSERVICE_BUY), CTL_BTN_MSG_CLICK, 0, 0);
    // The success is seen through the sixth entry of kOps, which the page calls when the answer
    // comes.
    ASSERT_TRUE(run->PumpUntil([] { return s_posted == 1; })) << run->Transcript();
    u32 owned = 0;
    EXPECT_EQ(FrFrameSend(hall, VN_GSERVICE_GET_STATE, 0, reinterpret_cast<FrParam>(&owned)), VN_GSERVICE_NONE);
    // Services are bits by number. The offer had 2 as owned, which is service 1 (1 << 1); buying
    // service 2 adds 4, giving 6.
    EXPECT_EQ(owned, 6u);

    // The registration: refused, then accepted, which closes the window.
    const FrHandle input = CtlViewGetContent(FrFrameGetChild(reg, VN_GREG_INPUT));
    Type(input, VN_GINPUT_NAME, u"Lamplighters");
    Type(input, VN_GINPUT_TAG, u"LAMP");
    const FrHandle accept = FrFrameGetChild(reg, VN_GREG_ACCEPT);
    // The button needs all of it at once: no guild, gold of at least 5000 and two valid entries.
    ASSERT_TRUE(FrFrameIsShown(accept) && FrFrameIsEnabled(accept));
    FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
    // The error box is a child that appears with the refusal, so its presence marks the arrival of
    // answer 2.
    ASSERT_TRUE(run->PumpUntil([&] { return FrFrameGetChild(reg, VN_GREG_ERROR) != 0; })) << run->Transcript();
    // The form kept both entries after the refusal, so a second click sends the same registration
    // again without retyping.
    FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
    const FrHandle window = s_window;
    ASSERT_TRUE(run->PumpUntil([&] { return !FrFrameIsValid(window); })) << run->Transcript();

    Lines guild;
    // Both requests start with "Guild", so comparing the whole filtered list checks their order
    // and also that no extra one was sent.
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("Guild", 0) == 0)
            guild.push_back(line);
    // The offer carries no price for a hall service; the client takes it from its constants, and
    // so does the expectation.
    const std::string price = std::to_string(ConstGuildServicePrice(2));
    const std::string registration = "GuildRegister value=5000 guild_name=\"Lamplighters\" guild_tag=\"LAMP\"";
    EXPECT_EQ(guild, (Lines{"GuildService gold=" + price + " service=2 services=[]", registration, registration}))
        << run->Transcript();
    // The run goes first, so that no message can arrive once the handlers and the view are gone.
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

// The leader's table and the doll must be in place before Start, because the page is built while
// the offer is handled.
TEST_F(VnGuildLoopback, ATabardPurchaseLeavesAs60WithTheSevenValues) {
    VnGuildSetOps(&kLeaderOps);
    GmAgentDollInstall(&kDoll);
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    auto run = Start(kTabardScript, s);
    ASSERT_TRUE(run->PumpUntil([] { return s_window && FrFrameSend(s_window, VN_FRAME_GET_COUNT, 0, 0) == 1; }))
        << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(FrFrameHasProc(page, VnGuildTabardProc));
    // Two leading words, then the seven design values. They are read before the click, so the
    // comparison is between what the page showed and what it sent.
    u32 state[9] = {};
    ASSERT_EQ(FrFrameSend(page, VN_TABARD_GET_STATE, 0, reinterpret_cast<FrParam>(state)), u32(VN_TABARD_DESIGNER));
    const FrHandle accept = FrFrameGetChild(page, VN_TABARD_ACCEPT);
    ASSERT_TRUE(FrFrameIsShown(accept) && FrFrameIsEnabled(accept));
    FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
    const FrHandle window = s_window;
    ASSERT_TRUE(run->PumpUntil([&] { return !FrFrameIsValid(window); })) << run->Transcript();
    Lines tabard;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("GuildTabard", 0) == 0)
            tabard.push_back(line);
    // Skips the two leading words: d[0] is state[2] and goes out as design_1, d[6] is state[8] and
    // goes out as design_7.
    const u32* d = state + 2;
    std::string want = "GuildTabard value=20000";
    for (u32 i = 0; i < 5; ++i)
        want += " design_" + std::to_string(i + 1) + "=" + std::to_string(d[i]);
    want += " design_6=" + std::to_string(d[5]) + " design_7=" + std::to_string(d[6]);
    EXPECT_EQ(tabard, Lines{want}) << run->Transcript();
    run.reset();
    ChCliMsgSetOps(nullptr);
    // TearDown does not touch the doll table, so it is removed here.
    GmAgentDollInstall(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

// The member has 6000 points, enough for the fixed donation of 5000, and has to type the own name
// to confirm it.
TEST_F(VnGuildLoopback, ADonationLeavesAs57With5000) {
    VnGuildSetOps(&kMemberOps);
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    auto run = Start(kFactionScript, s);
    ASSERT_TRUE(run->PumpUntil([] { return s_window && FrFrameSend(s_window, VN_FRAME_GET_COUNT, 0, 0) == 1; }))
        << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(FrFrameHasProc(page, VnGuildAdjustFactionProc));
    Deliver();  // the own name
    const FrHandle edit = FrFrameGetChild(FrFrameGetChild(page, VN_FACTION_NAME_BOX), VN_NAMEBOX_EDIT);
    // Equal to the own name in kMemberOps. The page learns of it from the change notice, not from
    // the text call, which is why the first Enter finds nothing to confirm.
    CtlEditSetText(edit, u"ab");
    FrFrameNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);  // Enter before the change: nothing
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    FrFrameNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);
    // A clear bit 2 alone would not show that a donation went out, so the transcript must name the
    // request as well.
    ASSERT_TRUE(run->PumpUntil([&] { return (FrFrameSend(page, VN_FACTION_GET_STATE, 0, 0) & 2) == 0 &&
                                            run->Transcript().find("GuildFaction") != std::string::npos; }))
        << run->Transcript();
    EXPECT_TRUE(FrFrameIsValid(page)) << "the page stays open";
    Lines faction;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("GuildFaction", 0) == 0)
            faction.push_back(line);
    // Exactly one line also proves that the Enter before the change notice sent nothing.
    EXPECT_EQ(faction, Lines{"GuildFaction value=0 kind=0 amount=5000"}) << run->Transcript();
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

// The request runs from the page's button through a confirmation dialog. The ops table is
// installed before Start and removed at the end of the test, as TearDown knows only the guild one.
TEST_F(VnGuildLoopback, AnAccountNameChangeLeavesAs82AndItsSuccessCloses) {
    VnAcctSetOps(&kAcctOps);
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    auto run = Start(kAccountScript, s);
    ASSERT_TRUE(run->PumpUntil([] { return s_window && FrFrameSend(s_window, VN_FRAME_GET_COUNT, 0, 0) == 1; }))
        << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(FrFrameHasProc(page, VnAcctNameSetProc));
    FrFrameSend(FrFrameGetChild(page, VN_ACCT_SET), CTL_BTN_MSG_CLICK, 0, 0);
    // The dialog is created within the click, as a child of the page, so it can be looked up
    // without pumping.
    const FrHandle dialog = FrFrameGetChild(page, VN_ACCT_CONFIRM);
    ASSERT_TRUE(dialog);
    const FrHandle edit = FrFrameGetChild(dialog, VN_ACCT_CONFIRM_EDIT);
    // The own character's name without the bracketed part, and different from the current account
    // name "Bram".
    CtlEditSetText(edit, u"Cora");
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    FrFrameSend(FrFrameGetChild(dialog, VN_ACCT_CONFIRM_OK), CTL_BTN_MSG_CLICK, 0, 0);
    // The handle is copied so that the wait watches this very window, whatever s_window holds
    // later.
    const FrHandle window = s_window;
    ASSERT_TRUE(run->PumpUntil([&] { return !FrFrameIsValid(window); })) << run->Transcript();
    // The success is posted once, even though the same answer also closes the window.
    EXPECT_EQ(s_posted, 1u);
    Lines change;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("AccountName", 0) == 0)
            change.push_back(line);
    // The kind 0 is the constant that kAcctOps passes to ChCliRequest82 along with the typed name.
    EXPECT_EQ(change, Lines{"AccountNameRequest kind=0 name=\"Cora\""}) << run->Transcript();
    run.reset();
    ChCliMsgSetOps(nullptr);
    VnAcctSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

}  // namespace

}  // namespace vnguildloopbacktest
