// The help guide: its recent lists, its groups over scripted clients, the
// mission label table, the marked counts, the kept open state and the
// search.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/os/OsUrl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Pregame/UiApi.h"
#include "tests/Ui/Game/GmHelpKit.h"

namespace gm_help_test {

using namespace gmhelptest;

// Broadcast counts by message id. The map is static and outlives a test, so SetUp empties it.
// Reading an id that was not heard adds it with the count 0.
std::map<u32, u32>& Heard() {
    static std::map<u32, u32> heard;
    return heard;
}
std::string& Opened() {
    static std::string opened;
    return opened;
}

// Counts the guide's two change events and keeps the last address asked to be opened. The address
// is copied into a string, so the tests can read it after the broadcast is over. Messages go on to
// the default handling afterwards.
u32 HelpListenerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GM_HELP_EVENT_MISSIONS || msg->id == GM_HELP_EVENT_SKILLS)
        ++Heard()[msg->id];
    if (msg->id == UI_BROADCAST_OPEN_URL)
        Opened() = reinterpret_cast<const char*>(wparam);
    return FrFrameDefProc(msg, wparam, lparam);
}

class GuideTest : public HelpTest {
protected:
    void SetUp() override {
        HelpTest::SetUp();
        Heard().clear();
        Opened().clear();
        // The listener hangs under the parent and goes with it in TearDown. It hears just the
        // three events it subscribes to here.
        const FrHandle listener = FrFrameCreate(parent, 0, 99, HelpListenerProc, 0, nullptr);
        for (u32 id : {GM_HELP_EVENT_MISSIONS, GM_HELP_EVENT_SKILLS, UI_BROADCAST_OPEN_URL})
            FrFrameSubscribe(listener, id);
    }
    // Builds one group of the given kind. The id tells two groups under the same parent apart. The
    // name "G" is what the fixture's log puts before a notification, as in "G6=1", and the
    // rectangle gives the list room to lay out its entries.
    FrHandle Group(u32 kind, u32 id = 1) {
        const FrHandle g = FrFrameCreate(parent, GM_HELP_GROUPED, id, GmHelpEntryGroupProc, FrParam(kind), nullptr);
        names[g] = "G";
        FrFrameSetRect(g, {0, 0}, {400, 600});
        return g;
    }
    // The labels of a group's entries in list order, once their texts are in.
    std::vector<std::string> Labels(FrHandle group) {
        // Texts are delivered before the list is read, because the labels and any order based on
        // them depend on the decoded text.
        Deliver();
        Paint();
        std::vector<std::string> out;
        const FrHandle list = FrFrameGetChild(group, GM_HELP_GROUP_LIST);
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id)) {
            TArray<char16_t> label;
            FrFrameSend(item, UI_WEBLINK_MSG_GET_LABEL, FrParam(&label), 0);
            out.push_back(Narrow(label.Ptr()));
        }
        return out;
    }
    // The buffer has the full capacity, and the returned count says how much of it was filled.
    static std::vector<u32> Skills() {
        u32 s[GM_HELP_MAX_SKILLS];
        const u32 n = GmHelpGuideRecentSkills(s);
        return std::vector<u32>(s, s + n);
    }
    // Packs an entry into one number, map times ten plus flag, so map 2 with flag 1 reads 21 and
    // map 10 with flag 0 would read 100.
    static std::vector<u32> Missions() {
        GmHelpMission m[GM_HELP_MAX_MISSIONS];
        const u32 n = GmHelpGuideRecentMissions(m);
        std::vector<u32> out;
        for (u32 i = 0; i < n; ++i)
            out.push_back(m[i].map * 10 + m[i].flag);
        return out;
    }
};

TEST_F(GuideTest, RecentListsKeepTheNewestFirstAndDropTheOldest) {
    // The event counts show which notes changed the list. Two new entries give 2, the repeat of
    // the newest adds none, and the two that follow make 4.
    GmHelpGuideNoteMission(1, 0);
    GmHelpGuideNoteMission(2, 1);
    EXPECT_EQ(Heard()[GM_HELP_EVENT_MISSIONS], 2u);
    GmHelpGuideNoteMission(2, 1);  // the newest again: nothing
    EXPECT_EQ(Heard()[GM_HELP_EVENT_MISSIONS], 2u);
    GmHelpGuideNoteMission(2, 0);  // another flag is another entry
    GmHelpGuideNoteMission(1, 0);  // an older one moves to the front
    EXPECT_EQ(Missions(), (std::vector<u32>{10, 20, 21}));
    EXPECT_EQ(Heard()[GM_HELP_EVENT_MISSIONS], 4u);
    // Three more maps bring six different entries to a list of five. Map 2 with flag 1 had become
    // the oldest, so 21 is the one that falls out, and the count reaches 7.
    for (u32 map = 3; map <= 5; ++map)
        GmHelpGuideNoteMission(map, 1);
    EXPECT_EQ(Missions(), (std::vector<u32>{51, 41, 31, 10, 20}));  // the sixth dropped the oldest
    // Nineteen skills go into eighteen places: skill 1 is dropped and 2 becomes the last. Noting
    // 10 again moves it to the front without growing the list, and that is the twentieth event.
    for (u32 skill = 1; skill <= 19; ++skill)
        GmHelpGuideNoteSkill(skill);
    ASSERT_EQ(Skills().size(), GM_HELP_MAX_SKILLS);
    EXPECT_EQ(Skills().front(), 19u);
    EXPECT_EQ(Skills().back(), 2u);
    GmHelpGuideNoteSkill(10);
    EXPECT_EQ(Skills()[0], 10u);
    EXPECT_EQ(Skills()[1], 19u);
    EXPECT_EQ(Heard()[GM_HELP_EVENT_SKILLS], 20u);
    // Ids from the server beyond the tables are not noted.
    GmHelpGuideNoteSkill(3410);
    GmHelpGuideNoteMission(877, 0);
    // The flag is checked as well as the map: map 3 is accepted above with flag 1 but refused with
    // flag 2.
    GmHelpGuideNoteMission(3, 2);
    EXPECT_EQ(Heard()[GM_HELP_EVENT_SKILLS], 20u);
    EXPECT_EQ(Heard()[GM_HELP_EVENT_MISSIONS], 7u);
    GmHelpGuideContextClear();
    EXPECT_TRUE(Skills().empty());
    EXPECT_TRUE(Missions().empty());
}

TEST_F(GuideTest, GroupsListWhatThePlayerDoes) {
    // Fourteen skills are noted, more than the ten a group shows, so a skill that is left out lets
    // an older one move up.
    for (u32 skill : {5u, 6u, 7u})
        GmHelpGuideNoteSkill(skill);
    for (u32 skill = 11; skill <= 21; ++skill)
        GmHelpGuideNoteSkill(skill);
    // Skill 20 lies on the bar from the start but is still listed at first, because the bar counts
    // only once there is a player agent. With player 4 it disappears and skill 11 fills the tenth
    // place.
    hw.bar[2] = 20;
    // Without a player agent: the newest ten noted skills.
    FrHandle g = Group(3);
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Skill 21", "Skill 20", "Skill 19", "Skill 18", "Skill 17",
                                                   "Skill 16", "Skill 15", "Skill 14", "Skill 13", "Skill 12"}));
    FrFrameDestroy(g);
    hw.player = 4;
    // The group is built anew because changing hw by itself tells an existing group nothing.
    g = Group(3);
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Skill 21", "Skill 19", "Skill 18", "Skill 17", "Skill 16",
                                                   "Skill 15", "Skill 14", "Skill 13", "Skill 12", "Skill 11"}));
    FrFrameDestroy(g);

    // The professions, then the bar's skills; nothing without a player.
    hw.primary = 1;
    hw.secondary = 2;
    // Slot 2 still holds skill 20 from above, so the bar reads 5, 20, 7 in slot order and its
    // empty slots add no entries.
    hw.bar[0] = 5;
    hw.bar[3] = 7;
    g = Group(4);
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Warrior skills", "Ranger skills", "Mending Light", "Skill 20",
                                                   "Flame Ward"}));
    FrFrameDestroy(g);
    hw.player = 0;
    g = Group(4);
    EXPECT_TRUE(Labels(g).empty());
    FrFrameDestroy(g);

    // Guild names once each, in natural order.
    hw.guilds = {u"Map 10", u"Alpha"};
    hw.invites = {u"Map 2", u"Alpha"};
    g = Group(1);
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Alpha", "Map 2", "Map 10"}));
    FrFrameDestroy(g);

    // Quests (a quest id out of range left out), then the current map.
    hw.quests = {{3, Lit(u"Zebra hunt")}, {2000, Lit(u"Too far")}, {4, Lit(u"Find the key")}};
    // One named id, 0, is offered too and adds no label. The instance type 1 makes the current map
    // read as a mission. Quests and the map are sorted together by their text.
    hw.namedIds = 1;
    hw.map = 10;
    hw.instanceType = 1;
    g = Group(0);
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Find the key", "Map 10 (mission)", "Zebra hunt"}));
    FrFrameDestroy(g);

    // The general topics need no player and keep their fixed order instead of being sorted.
    g = Group(5);
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Getting started", "Professions", "Trading", "Glossary"}));
    FrFrameDestroy(g);
}

TEST_F(GuideTest, GroupsFollowTheirBroadcasts) {
    // Two groups are alive at once, so this also shows that each one follows its own event.
    const FrHandle missions = Group(2, 1);
    const FrHandle skills = Group(3, 2);
    EXPECT_TRUE(Labels(missions).empty());
    GmHelpGuideNoteMission(2, 0);
    GmHelpGuideNoteMission(10, 1);
    GmHelpGuideNoteSkill(6);
    EXPECT_EQ(Labels(missions), (std::vector<std::string>{"Map 10 (mission)", "Map 2 (outpost)"}));
    EXPECT_EQ(Labels(skills), (std::vector<std::string>{"Storm Call"}));
    // The bar's change of the own agent takes the skill out.
    hw.player = 4;
    hw.bar[0] = 6;
    const u32 other = 9, own = 4;
    // The payload is the address of an agent id. Although the bar has already changed, agent 9
    // leaves the list as it was. Only the message for agent 4, the player, makes the group read
    // the bar again and drop skill 6.
    FrMsgBroadcast(0x1000005E, FrParam(&other), 0);
    EXPECT_EQ(Labels(skills).size(), 1u);
    FrMsgBroadcast(0x1000005E, FrParam(&own), 0);
    EXPECT_TRUE(Labels(skills).empty());
}

// The log shows changes, not totals. The second mission rebuilds the list, so the value falls to 0
// and rises to 1 again, although the group then has two entries.
TEST_F(GuideTest, MarkedCountsRaiseAndLowerCodeSix) {
    const FrHandle g = Group(2);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(GmHelpGroupMarked(g), 0u);
    GmHelpGuideNoteMission(10, 1);
    EXPECT_EQ(notes, (Log{"G6=1"}));
    EXPECT_EQ(GmHelpGroupMarked(g), 1u);
    GmHelpGuideNoteMission(2, 0);  // rebuilt: emptied, then filled again
    EXPECT_EQ(notes, (Log{"G6=1", "G6=0", "G6=1"}));
    EXPECT_EQ(GmHelpGroupEntryCount(g), 2u);
}

TEST_F(GuideTest, TheOpenStateOutlivesTheGroups) {
    FrHandle g = Group(4);
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(g, GM_HELP_GROUP_LIST)));
    // Sent in the header's name, so the group handles it as a real toggle. The open state is held
    // outside the group, which is why the second group of kind 4 starts open and hands that state
    // to its header.
    FrFrameNotifyParent(FrFrameGetChild(g, GM_HELP_GROUP_HEADER), UI_GROUP_TOGGLED, 1, 0);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(g, GM_HELP_GROUP_LIST)));
    EXPECT_EQ(GmHelpGuideGroupOpen(4), 1u);
    FrFrameDestroy(g);
    g = Group(4);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(g, GM_HELP_GROUP_LIST)));
    u32 open = 0;
    FrFrameSend(FrFrameGetChild(g, GM_HELP_GROUP_HEADER), UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 1u);
    FrFrameNotifyParent(FrFrameGetChild(g, GM_HELP_GROUP_HEADER), UI_GROUP_TOGGLED, 0, 0);
    EXPECT_EQ(GmHelpGuideGroupOpen(4), 0u);
    EXPECT_EQ(GmHelpGuideGroupWords(), 0u);  // trailing zero words dropped
}

// Runs without the fixture, since the lookup needs no frames or texts. The first column is for
// flag 1 and the second for flag 0: type 0 gives 70143 as a mission and 70144 otherwise.
TEST(GmHelpGuideLabel, TypeTextsFollowTheMapTypeAndTheFlag) {
    constexpr u32 X = 3;  // no text of its own
    const u32 table[21][2] = {
        {70143, 70144}, {70150, 70151}, {70145, X},     {70146, X}, {X, 70147},     {70148, 70149}, {70148, 70149},
        {70148, 70149}, {70148, 70149}, {70148, 70149}, {X, 70152}, {70153, 70154}, {70150, 70151}, {X, 70155},
        {X, X},         {X, 70142},     {70140, 70141}, {X, X},     {71286, X},     {X, 77604},     {3, X},
    };
    for (u32 type = 0; type < 21; ++type) {
        EXPECT_EQ(GmHelpGuideMissionTypeText(type, 1), table[type][0]) << type;
        EXPECT_EQ(GmHelpGuideMissionTypeText(type, 0), table[type][1]) << type;
    }
    // A type past the table and a flag the server should not send.
    EXPECT_EQ(GmHelpGuideMissionTypeText(21, 0), X);
    EXPECT_EQ(GmHelpGuideMissionTypeText(0, 2), X);
}

TEST_F(GuideTest, TheWindowSearchesTheWiki) {
    OsUrlSetLanguage(0);
    const FrHandle w = FrFrameCreate(parent, 0, 33, GmHelpGuideProc, 0, nullptr);
    FrFrameSetRect(w, {0, 0}, {400, 600});
    Paint();
    // The guide list: the general topics, then the player's groups in order.
    const FrHandle content = CtlViewGetContent(FrFrameGetChild(w, GM_HELP_VIEW));
    ASSERT_NE(content, 0u);
    std::vector<u32> kinds;
    // List 0 gives the single entry without a header and list 1 the five groups, which makes six
    // kinds in all.
    for (u32 listId : {0u, 1u}) {
        const FrHandle list = FrFrameGetChild(content, listId);
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
            kinds.push_back(FrFrameGetChild(item, GM_HELP_GROUP_HEADER) ? 1 : 0);
    }
    EXPECT_EQ(kinds, (std::vector<u32>{0, 1, 1, 1, 1, 1}));  // the general topics have no header

    char start[UI_WEBLINK_ADDRESS_SIZE];
    OsUrlGet(OS_URL_WIKI, sizeof start, start);
    const FrHandle edit = FrFrameGetChild(w, GM_HELP_EDIT);
    // With the search field empty, the button opens the wiki's start address unchanged.
    FrFrameSend(FrFrameGetChild(w, GM_HELP_SEARCH), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(Opened(), start);
    CtlEditSetText(edit, u"fire & ice");
    FrFrameNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);  // Enter clicks the button
    // The space becomes a plus and the ampersand %26. Left raw, the ampersand would end the search
    // value after "fire ".
    EXPECT_NE(Opened().find("?search=fire+%26+ice"), std::string::npos) << Opened();
    FrFrameDestroy(w);
}

}  // namespace gm_help_test
