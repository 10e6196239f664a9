// A guild request from the guild window through the guild client to the
// loopback game server and back: the scripted guild and join, the request
// arriving with its id, the server's result and the chat line it gives.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Base/os/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Text/TextCache.h"
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Client/Guild/GuildTestKit.h"

namespace guildloopbacktest {

namespace fs = std::filesystem;
using guildtest::Events;
using guildtest::Lines;
using guildtest::World;

// Writes a guild id as the script's JSON array, the same number sixteen times: Id(3) gives
// [3,3,...,3]. Using one number throughout lets an invitation, a guild record and a join refer to
// the same guild.
std::string Id(u32 id) {
    std::string out = "[";
    for (int i = 0; i < 16; ++i)
        out += std::to_string(id) + (i < 15 ? "," : "]");
    return out;
}

// The recording graphics and an archive for the pages' texts, made before
// the contexts and gone after them, and the guild context.
struct PageSetting {
    FakeFileLayer layer;
    HArchive archive = nullptr;
    // The file layer has to be set before the archive is opened, since the archive's path exists
    // only in the fake layer.
    PageSetting() {
        frtest::InstallRecorder();
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        GuildContextCreate();
    }
    // Undoes the constructor in reverse, so the archive is closed while the layer it was opened on
    // is still set.
    ~PageSetting() {
        GuildContextDestroy();
        HandleCloseSafe(archive);
        FileSetLayer(nullptr);
        frtest::RemoveRecorder();
    }
};
// A language without strings is enough for the pages' texts.
void PageTexts() {
    // The loader does nothing, so a string the pages ask for is never delivered. The tests compare
    // coded texts, which need no strings.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static, so the name is still there after this function returns.
    static char16_t stringFile[FILE_NAME_CHARS];
    FileIdToName(900001, stringFile);
    const char16_t* names[1] = {stringFile};
    TextSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
}

// One request is refused by the client and one travels to the server and back. Both take a
// transaction id, so the refused one is 1 and the sent one is 2, the number the script answers.
// The window never gets its content here, so no PageSetting is needed.
TEST(GuildLoopback, ARequestReachesTheServerAndItsResultTheChat) {
    World world;
    Events events;
    // The real clients; the error box is only written down.
    static std::vector<std::vector<TextWord>> errors;
    // The list is static so that the lambda for the error box can reach it without a capture; it
    // therefore has to be emptied for each run.
    errors.clear();
    // A copy of the default table with just the error box replaced, so requests still go through
    // the real client. Being static, the table also stays valid if a failed assertion leaves the
    // test before it is taken out again.
    static GuildOps ops = *GuildDefaultOps();
    ops.errorBox = [](const TextWord* coded) { errors.emplace_back(coded, coded + TextCodedLen(coded)); };
    GuildSetOps(&ops);
    const fs::path dir = peer::FreshDir("tl_guildwin_");
    // The own guild, joined at rank 4; success for request 2 once the
    // server received it.
    std::ofstream(dir / "script.json")
        << R"({"send": [["GuildShort", {"guild": 1, "guild_id": )" << Id(1)
        << R"(, "name": "Oak Guard", "tag": "OAK", "status": 40, "cape_1": 1, "cape_2": 2, "cape_3": 3,
 "cape_4": 4, "cape_5": 5, "cape_6": 6, "cape_7": 7, "value_s": 1, "value_t": 2, "flags": 0}],
 ["GuildJoined", {"guild": 1, "guild_id": )" << Id(1) << R"(, "rank": 4}]],
 "after": [[1, [["GuildResult", {"transaction": 2, "result": 0}]]]]})";
    // The script must be complete before this point. The stream that writes it is a temporary, so
    // the file is closed at the end of that statement.
    gamerun::GameRun run(dir, {GuCliMsgRegister});
    run.Connect();
    // The scripted rank doubles as the sign that the join has been handled.
    ASSERT_TRUE(run.PumpUntil([&] { return GuCliGetOwnRank() == 4; })) << run.Transcript();
    // Before the guild client's start-up data the window stays empty, but
    // owns the requests.
    const FrHandle window = FrFrameCreate(0, 0, 31, GuildWindowProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(window));
    EXPECT_FALSE(FrFrameGetChild(window, GUILD_WINDOW_CONTENT));
    // Throws away what connecting and opening the window raised, so the next Take shows only the
    // request's events.
    events.Take();

    // Refused by the guild client at rank 4: finished at once, never sent.
    EXPECT_EQ(GuildRequestBegin(6, GuildArgText(u"Rival"), u"Rival"), 0u);
    EXPECT_EQ(events.Take(), Lines{"0x100000dc 1 25"});
    const TextWord* refused = TextEncodeIdArgs(632, {TextArgStr(TEXT_ARG_STR_FIRST, u"Rival")});
    EXPECT_EQ(errors, (std::vector<std::vector<TextWord>>{{refused, refused + TextCodedLen(refused)}}));
    // Request 2 passes, reaches the server and comes back as a chat line.
    EXPECT_EQ(GuildRequestBegin(9, GuildArgText(u"Newbie"), u"Newbie"), 2u);
    // Waits for the chat line and not for the result, because the chat line is the last step. The
    // events that follow confirm the order: result 0 for transaction 2 first, then the chat.
    ASSERT_TRUE(run.PumpUntil([&] { return !events.chat.empty(); })) << run.Transcript();
    EXPECT_EQ(events.Take(), (Lines{"0x100000dc 2 0", "0x1000007e 10"}));
    const TextWord* expected = TextEncodeIdArgs(1840, {TextArgStr(TEXT_ARG_STR_FIRST, u"Newbie")});
    EXPECT_EQ(events.chat.back(), std::vector<TextWord>(expected, expected + TextCodedLen(expected)));
    EXPECT_TRUE(GuildTransactionListGet()->pending.Count() == 0);
    FrFrameDestroy(window);
    // What the server itself received. The single entry shows that transaction 1 was never sent.
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (std::vector<std::string>{"GuildRequest185 transaction=2 guild_name=\"Newbie\" kind=1"}))
        << run.Transcript();
    // Takes out the table with the recording error box, so later tests do not report into this
    // one's list.
    GuildSetOps(nullptr);
}

// A membership invitation arrives, is accepted from the incoming page, the
// server lets the player in, and its message of the day shows on the
// status page that replaces the invitations.
TEST(GuildLoopback, AnInvitationIsAcceptedAndTheMessageOfTheDayShows) {
    // Declared first and so destroyed last, after the run, the events and the world have gone.
    PageSetting files;
    World world;
    Events events;
    // Drops any table an earlier test left in place, which can happen when that test stopped at a
    // failed assertion.
    GuildSetOps(nullptr);
    const fs::path dir = peer::FreshDir("tl_guildinv_");
    // The invitation has kind 2 and the guild id made from 5, and the guild record and the join
    // carry that same id. After the first request the result comes before the join, so the request
    // is completed while the invitation page is still the window's content.
    std::ofstream(dir / "script.json")
        << R"({"send": [["GuildConnect", {}],
 ["GuildInviteAdd", {"guild_id": )" << Id(5) << R"(, "guild_name": "Pine Guard", "tag": "PINE",
 "name": "Cato", "value_e": 3, "value_f": 42000000, "kind": 2}]],
 "after": [[1, [["GuildResult", {"transaction": 1, "result": 0}],
 ["GuildShort", {"guild": 1, "guild_id": )" << Id(5)
        << R"(, "name": "Pine Guard", "tag": "PINE", "status": 40, "cape_1": 1, "cape_2": 2, "cape_3": 3,
 "cape_4": 4, "cape_5": 5, "cape_6": 6, "cape_7": 7, "value_s": 1, "value_t": 2, "flags": 0}],
 ["GuildJoined", {"guild": 1, "guild_id": )" << Id(5) << R"(, "rank": 3}],
 ["GuildAnnouncement", {"text": "Welcome aboard", "author": "Ayla"}]]]]})";
    gamerun::GameRun run(dir, {GuCliMsgRegister});
    run.Connect();
    // Sets the language up before the window is created, because the pages take their texts from
    // it.
    PageTexts();
    // Waiting for the invitation before opening the window means the incoming page already has its
    // entry when it is built.
    ASSERT_TRUE(run.PumpUntil([&] { return GuCliGetInviteCount(2) == 1; })) << run.Transcript();
    const FrHandle window = FrFrameCreate(0, 0, 31, GuildWindowProc, 0, nullptr);
    const FrHandle incoming = FrFrameGetChild(window, GUILD_WINDOW_CONTENT);
    ASSERT_TRUE(FrFrameHasProc(incoming, GuildIncomingProc));
    // Child 2 is the list for invitations of kind 2, the kind the script sends.
    const FrHandle members = FrFrameGetChild(incoming, 2);
    const FrHandle entries = GuildInvitationListEntries(members);
    u32 index = 0;
    // The accept button works on the selected entry, so the click below relies on the list having
    // selected one by itself.
    ASSERT_TRUE(CtlFrameListGetSelection(entries, &index));  // the only entry, selected by the list
    FrFrameSend(FrFrameGetChild(members, GUILD_INVLIST_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    // The content is looked up anew on each pass, because joining replaces the invitation page
    // with the navigation page and there may be none in between. The announcement is the script's
    // last message, so waiting for it means the join is done as well.
    ASSERT_TRUE(run.PumpUntil([&] {
        const FrHandle c = FrFrameGetChild(window, GUILD_WINDOW_CONTENT);
        return c && FrFrameHasProc(c, GuildNavProc) && GuCliGetAnnouncement()[0];
    })) << run.Transcript();
    // Starts from the window again; the earlier handle belonged to the page that has been
    // replaced.
    const FrHandle pages = FrFrameGetChild(FrFrameGetChild(window, GUILD_WINDOW_CONTENT), GUILD_NAV_PAGES);
    const FrHandle motd = FrFrameGetChild(CtlPageGetPage(pages, GUILD_PAGE_STATUS), 0);
    char16_t text[300] = {};
    CtlEditGetText(FrFrameGetChild(motd, GUILD_MOTD_EDIT), 300, text);
    EXPECT_EQ(std::u16string(text), u"Welcome aboard");
    // The accept's success line was posted before the rebuild.
    const TextWord* joined = TextEncodeIdArgs(1845, {TextArgStr(TEXT_ARG_STR_FIRST, u"Pine Guard")});
    // Searches all the chat lines, since joining and the announcement may add lines of their own.
    EXPECT_NE(std::find(events.chat.begin(), events.chat.end(),
                        std::vector<TextWord>(joined, joined + TextCodedLen(joined))),
              events.chat.end());
    FrFrameDestroy(window);
    const std::vector<std::string> received = run.ReceivedAfterLeaving();
    ASSERT_EQ(received.size(), 1u) << run.Transcript();
    // rfind with position 0 matches only at the start, so this is a test of the prefix. The rest
    // of the answer is left unchecked.
    EXPECT_EQ(received[0].rfind("GuildInviteAnswer186 transaction=1 ", 0), 0u) << received[0];
}

// Builds one member message for the script. The minutes go into value_v and the online state into
// value_x, the two values the update message later changes. The name is pasted in unescaped, so it
// must not contain quotes or backslashes.
std::string Member(const char* name, u32 rank, u32 online, u32 minutes) {
    return std::string(R"(["GuildMemberAdd", {"name": ")") + name + R"(", "second_name": ")" + name +
           R"(", "third_name": "", "text": "", "unused": 0, "value_v": )" + std::to_string(minutes) +
           R"(, "value_w": 40000, "value_x": )" + std::to_string(online) + R"(, "rank": )" + std::to_string(rank) + "}]";
}

// The leader acts on a member from the roster: the request reaches the
// server, whose answer posts the success line; the member then comes online
// and moves to the top of the members.
TEST(GuildLoopback, ARosterActionReachesTheServerAndAMemberComesOnline) {
    // Lead has rank 5, Ann and Bo rank 3. Ann begins offline with 30 in value_v and Bo begins
    // online, so their order in the group shows when the update has arrived. The script never
    // removes Ann: it only confirms the request and then brings her online.
    PageSetting files;
    World world;
    Events events;
    GuildSetOps(nullptr);
    const fs::path dir = peer::FreshDir("tl_guildroster_");
    // In the answer the new values come first and the message after them names the member they
    // belong to.
    std::ofstream(dir / "script.json")
        << R"({"send": [["GuildConnect", {}],
 ["GuildShort", {"guild": 1, "guild_id": )" << Id(3)
        << R"(, "name": "Oak Guard", "tag": "OAK", "status": 40, "cape_1": 1, "cape_2": 2, "cape_3": 3,
 "cape_4": 4, "cape_5": 5, "cape_6": 6, "cape_7": 7, "value_s": 1, "value_t": 2, "flags": 0}],
 ["GuildJoined", {"guild": 1, "guild_id": )" << Id(3) << R"(, "rank": 5}], )"
        << Member("Lead", 5, 1, 0) << ", " << Member("Ann", 3, 0, 30) << ", " << Member("Bo", 3, 1, 0) << R"(],
 "after": [[1, [["GuildResult", {"transaction": 1, "result": 0}],
 ["GuildUpdateValues", {"value_v": 0, "value_x": 1}], ["GuildUpdateApply", {"name": "Ann"}]]]]})";
    gamerun::GameRun run(dir, {GuCliMsgRegister});
    run.Connect();
    PageTexts();
    // The count reaches 3 when all three scripted members are in. Rank alone would not do, as the
    // join is sent before the members.
    ASSERT_TRUE(run.PumpUntil([&] { return GuCliGetOwnRank() == 5 && GuCliCountOfficers() == 3; })) << run.Transcript();
    const FrHandle window = FrFrameCreate(0, 0, 31, GuildWindowProc, 0, nullptr);
    const FrHandle pages = FrFrameGetChild(FrFrameGetChild(window, GUILD_WINDOW_CONTENT), GUILD_NAV_PAGES);
    const FrHandle roster = CtlPageGetPage(pages, GUILD_PAGE_ROSTER);
    ASSERT_TRUE(roster && FrFrameHasProc(roster, GuildRosterProc));
    const FrHandle groups = GuildMemberListGroups(FrFrameGetChild(roster, GUILD_ROSTER_MEMBERS));
    // Group 3 holds the members of rank 3, here Ann and Bo.
    const FrHandle members = GuildMemberCategoryEntries(CtlFrameListGetItem(groups, 3));
    // Reads the names in display order. The entry ids are member indices, so each can be passed to
    // the client for its name.
    auto order = [&] {
        std::vector<std::u16string> names;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(members, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            names.emplace_back(GuCliGetMemberName(id));
            FrHandle next = 0;
            CtlFrameListGetRelative(members, CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        return names;
    };
    // Online members stand above offline ones: Bo is online, Ann is not.
    EXPECT_EQ(order(), (std::vector<std::u16string>{u"Bo", u"Ann"}));
    // The leader removes Ann from the guild: her menu, then the confirmation.
    u32 position = 0, ann = 0;
    // The call moves position past the member it returns, so that member's index is position - 1:
    // if position is 3 once Ann is returned, her entry id is 2.
    while (const char16_t* name = GuCliNextMember(&position))
        if (std::u16string(name) == u"Ann")
            ann = position - 1;
    const FrHandle entry = CtlFrameListGetItem(members, ann);
    ASSERT_TRUE(entry);
    // Choosing item 13 of her menu opens the confirmation as a child of the entry. The box can
    // therefore be fetched only after this notification.
    FrFrameNotifyParent(FrFrameGetChild(entry, GUILD_MEMBER_MENU), UI_DROPMENU_CHOSEN, 13, 0);
    FrFrameNotifyParent(FrFrameGetChild(entry, GUILD_MEMBER_CONFIRM), DLG_MSG_CLICKED_6, 0, 0);
    // With both online, Ann comes before Bo. The same list handle is read throughout, so the
    // entries have to be sorted again in place.
    ASSERT_TRUE(run.PumpUntil([&] { return order() == std::vector<std::u16string>{u"Ann", u"Bo"}; })) << run.Transcript();
    const TextWord* done = TextEncodeIdArgs(1849, {TextArgStr(TEXT_ARG_STR_FIRST, u"Ann")});
    EXPECT_NE(std::find(events.chat.begin(), events.chat.end(), std::vector<TextWord>(done, done + TextCodedLen(done))),
              events.chat.end());
    FrFrameDestroy(window);
    const std::vector<std::string> received = run.ReceivedAfterLeaving();
    ASSERT_EQ(received.size(), 1u) << run.Transcript();
    // The whole line is compared: the request names the member and carries the first transaction
    // id.
    EXPECT_EQ(received[0], "GuildRequest190 transaction=1 name=\"Ann\"");
}

// Builds the message with a guild's record. The number serves both as the guild's index and,
// through Id, as its guild id, so Short(2, ...), Allied(2, ...) and Id(2) all mean the same guild.
// No comma follows; the script adds it.
std::string Short(u32 guild, const char* name, const char* tag) {
    return std::string(R"(["GuildShort", {"guild": )") + std::to_string(guild) + R"(, "guild_id": )" + Id(guild) +
           R"(, "name": ")" + name + R"(", "tag": ")" + tag +
           R"(", "status": 40, "cape_1": 1, "cape_2": 2, "cape_3": 3, "cape_4": 4, "cape_5": 5, "cape_6": 6,
 "cape_7": 7, "value_s": 1, "value_t": 2, "flags": 0}])";
}
// Builds the message that enters a guild into the alliance. Kind 3 is the leading guild and kind 2
// a member.
std::string Allied(u32 guild, u32 kind) {
    return std::string(R"(["GuildAllianceAdd", {"guild": )") + std::to_string(guild) + R"(, "guild_id": )" + Id(guild) +
           R"(, "kind": )" + std::to_string(kind) + R"(, "value": 40000}])";
}

// An alliance invitation arrives and its list appears on the alliance page;
// the leader accepts it; the alliance arrives with a further ally, and
// leaving takes that ally away again.
TEST(GuildLoopback, AnAllianceInvitationIsAcceptedAndAnAllyComesAndGoes) {
    // Two exchanges in one session. Accepting the invitation is the first request and brings an
    // alliance led by Pine Guard, with the own Oak Guard and Elm Guard as members. Leaving is the
    // second, which the script answers by removing Elm Guard alone.
    PageSetting files;
    World world;
    Events events;
    GuildSetOps(nullptr);
    // Chosen before the window exists, so that it opens on the alliance page. The context belongs
    // to PageSetting, which therefore has to be made first.
    GuildContextGet()->page = GUILD_PAGE_ALLIANCE;
    const fs::path dir = peer::FreshDir("tl_guildally_");
    // Elm Guard's record is sent ahead of its alliance entry. That entry is the last message of
    // the first answer, so once it is listed the two entries before it have been handled too.
    std::ofstream(dir / "script.json")
        << R"({"send": [["GuildConnect", {}], )" << Short(1, "Oak Guard", "OAK") << ", "
        << Short(2, "Pine Guard", "PINE") << R"(, ["GuildJoined", {"guild": 1, "guild_id": )" << Id(1)
        << R"(, "rank": 5}], ["GuildInviteAdd", {"guild_id": )" << Id(2)
        << R"(, "guild_name": "Pine Guard", "tag": "PINE", "name": "Cato", "value_e": 3, "value_f": 0, "kind": 0}]],
 "after": [[1, [["GuildResult", {"transaction": 1, "result": 0}], )"
        << Short(3, "Elm Guard", "ELM") << ", " << Allied(2, 3) << ", " << Allied(1, 2) << ", " << Allied(3, 2)
        << R"(]], [2, [["GuildResult", {"transaction": 2, "result": 0}],
 ["GuildAllianceRemove", {"guild_id": )" << Id(3) << R"(}]]]]})";
    gamerun::GameRun run(dir, {GuCliMsgRegister});
    run.Connect();
    PageTexts();
    // Kind 0 is the alliance invitation, as in the script. With the invitation already there, the
    // page has its list of invitations as soon as it opens.
    ASSERT_TRUE(run.PumpUntil([&] { return GuCliGetOwnRank() == 5 && GuCliGetInviteCount(0) == 1; })) << run.Transcript();
    const FrHandle window = FrFrameCreate(0, 0, 31, GuildWindowProc, 0, nullptr);
    const FrHandle pages = FrFrameGetChild(FrFrameGetChild(window, GUILD_WINDOW_CONTENT), GUILD_NAV_PAGES);
    const FrHandle page = CtlPageGetPage(pages, GUILD_PAGE_ALLIANCE);
    ASSERT_TRUE(page && FrFrameHasProc(page, GuildAllianceProc));
    const FrHandle invites = FrFrameGetChild(page, GUILD_ALLY_INVITES);
    ASSERT_TRUE(invites && FrFrameHasProc(invites, GuildInvitationListProc));
    // Nothing is selected by hand; the list selects its only entry, and the button accepts that
    // one.
    FrFrameSend(FrFrameGetChild(invites, GUILD_INVLIST_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    const FrHandle groups = GuildAllianceListGroups(FrFrameGetChild(page, GUILD_ALLY_LIST));
    // True while Elm Guard, index 3, is listed among the members. Before the alliance arrives
    // there may be no group of kind 2, hence the test of entries first.
    auto members = [&] {
        const FrHandle entries = GuildAllianceCategoryEntries(CtlFrameListGetItem(groups, 2));
        return entries && CtlFrameListGetItem(entries, 3) != 0;
    };
    ASSERT_TRUE(run.PumpUntil(members)) << run.Transcript();
    // Pine Guard, which sent the invitation, leads the alliance and so has the group of kind 3.
    EXPECT_TRUE(CtlFrameListGetItem(groups, 3));
    // The alliance invitation went with the joining.
    EXPECT_FALSE(FrFrameGetChild(page, GUILD_ALLY_INVITES));
    // The own guild selected: leave the alliance, confirmed.
    CtlFrameListSelect(GuildAllianceCategoryEntries(CtlFrameListGetItem(groups, 2)), 1);
    // Leaving is offered only with the own guild selected, so the selection above has to come
    // first. The click opens the box, and the request begins with its confirmation.
    FrFrameSend(FrFrameGetChild(page, GUILD_ALLY_LEAVE), CTL_BTN_MSG_CLICK, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(page, GUILD_ALLY_CONFIRM), DLG_MSG_CLICKED_6, 0, 0);
    // The same condition reversed: the wait ends when the server's removal has taken Elm Guard out
    // of the list.
    ASSERT_TRUE(run.PumpUntil([&] { return !members(); })) << run.Transcript();
    FrFrameDestroy(window);
    const std::vector<std::string> received = run.ReceivedAfterLeaving();
    ASSERT_EQ(received.size(), 2u) << run.Transcript();
    EXPECT_EQ(received[0].rfind("GuildInviteAnswer186 transaction=1 ", 0), 0u) << received[0];
    // Leaving needs no argument, so the line holds just the transaction. Its id is 2 because
    // accepting the invitation took 1.
    EXPECT_EQ(received[1], "GuildRequest192 transaction=2");
}

}  // namespace guildloopbacktest
