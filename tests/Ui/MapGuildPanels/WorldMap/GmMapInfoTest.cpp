// The world map's information pane on the recording back end: its children
// and forms by kind of map, the description and tabard by holder, the port
// list and its travel choice, the wedge to the tag, and travel through the
// world map.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Base/rtl/Str.h"
#include "Text/TextCoded.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "Ui/Pregame/UiGame.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmapinfotest {

using namespace ctltest;
using gmmapwindowkit::MapWindowScope;

// State that the reader tables below answer from and write to. SetUp assigns a fresh value before
// each test, so holders, unlocks and logged asks do not carry over from one test to the next.
struct InfoScript {
    std::map<u32, GuCliListEntry> holders;
    // Logs the maps in the order they were asked for, so a test can check both that a lookup
    // happened and that none did.
    std::vector<u32> holderAsks;
    // Indexed by campaign; GM_MAP_NONE stands for a campaign that offers no port.
    u32 entry[6] = {GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE};
    std::set<u32> unlocked;
};
// The reader tables hold lambdas without captures, so their state has to be reachable through a
// function like this one.
InfoScript& S() {
    static InfoScript s;
    return s;
}

const GmMapInfoReaders kInfoReaders = {
    [](u32 map) -> const GuCliListEntry* {
        // Logged before the lookup, so a map without an entry still counts as asked; the "no
        // entry" case depends on that.
        S().holderAsks.push_back(map);
        const auto it = S().holders.find(map);
        // The pointer goes into the std::map node, so it stays good while other maps are added and
        // ends when the holders are cleared.
        return it == S().holders.end() ? nullptr : &it->second;
    },
};

// A map's default district: region map % 3 and one of its languages.
void DefaultDistrict(u32 map, i32* region, u32* language) {
    *region = i32(map % 3);
    u32 n = 0;
    // For map 20 the region is 20 % 3 = 2 and the language is entry 20 % n of that region's list.
    // A region with no languages gives language 0 and avoids a modulo by zero.
    const u32* languages = DistrictRegionLanguages(*region, &n);
    *language = n ? languages[map % n] : 0;
}
// Runs the same function that is installed as the pane's reader, so expected values are derived
// the same way as the ones the pane receives. The region is widened to u32 to compare with the
// pane's state.
std::pair<u32, u32> RegionLanguage(u32 map) {
    i32 region = 0;
    u32 language = 0;
    DefaultDistrict(map, &region, &language);
    return {u32(region), language};
}

// Starts from a copy of the default table and replaces the entries these tests need fixed. An
// entry that is not replaced here keeps its default behaviour.
GmMapWorldReaders WorldReaders() {
    GmMapWorldReaders r = *GmMapWorldDefaultReaders();
    r.defaultDistrict = DefaultDistrict;
    r.missionFlag3 = [] { return 0u; };
    r.ownAgent = [] { return 0u; };
    r.activeQuest = [](u32*, ChCliMarkerPos*, u32*) { return 0u; };
    r.playerFlag11 = [] { return 1u; };
    r.ownGuildId = []() -> const u8* { return nullptr; };
    r.ownHallMap = [] { return GM_MAP_NONE; };
    r.prefFlag = [](u32) { return 0u; };
    r.setPrefFlag = [](u32, u32) {};
    r.requestPointMove = [](float, float) {};
    r.viewDirection = [](float out[3]) { out[0] = 0, out[1] = 1, out[2] = 0; };
    // The count is written as well as the null result, so a caller that loops up to the count
    // reads nothing.
    r.mapList = [](u32, u32* count) -> const u32* {
        *count = 0;
        return nullptr;
    };
    return r;
}
// Registered by address in SetUp, so it lives at namespace scope and outlasts the call that fills
// it.
GmMapWorldReaders g_world;

// The entries are positional, so their order has to match the members of GmMapReaders. The
// campaign reader checks its index against the six slots of entry before reading, and the unlock
// reader answers from the script's set.
const GmMapReaders kRules = {
    gmmapwindowkit::KitRecord,
    [](u32 campaign) { return campaign < 6 ? S().entry[campaign] : GM_MAP_NONE; },
    [] { return 0u; },
    [](u32 map) { return S().unlocked.count(map) ? 1u : 0u; },
    [] { return GM_MAP_NONE; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
};

// Ids of the maps SetUp places. The alias and its target are separate rows, so a test can tell
// which of the two a value came from.
constexpr u32 kTown = 20, kHall = 21, kPort = 22, kAlias = 23, kAliasTarget = 24;
constexpr u32 kPortA = 30, kPortB = 31, kPortSame = 32;  // worlds 1, 2 and 0

// Builds a holder record with a fixed name and tag. The faction goes into kind and the count into
// valueB, and the cape values run upward from emblem: 40 gives 40, 41, 42 and so on, so each
// differs from the next.
GuCliListEntry Holder(u32 faction, u32 count, u32 emblem) {
    GuCliListEntry e{};
    e.kind = faction;
    e.valueB = count;
    const char16_t name[] = u"Oak Guard", tag[] = u"OAK";
    // Stops before the terminator; the zero that ends the copied name comes from the
    // value-initialised record.
    for (u32 i = 0; name[i]; ++i)
        e.name[i] = name[i];
    for (u32 i = 0; tag[i]; ++i)
        e.tag[i] = tag[i];
    for (u32 i = 0; i < GUCLI_CAPE_VALUES; ++i)
        e.cape[i] = emblem + i;
    return e;
}

// Copies coded text into a vector so that comparisons go by content and not by pointer. Null text
// becomes an empty vector.
std::vector<TextWord> Words(const TextWord* coded) {
    return coded ? std::vector<TextWord>(coded, coded + TextCodedLen(coded)) : std::vector<TextWord>{};
}

// Fixture that opens information panes under one parent view. It installs the three reader tables,
// places a small set of maps in the scope's rows and registers the forms a pane can pick.
class MapInfoTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The script and the reader tables are in place before any map is placed or any pane
        // opened, since the pane asks them while it is being created.
        S() = InfoScript{};
        g_world = WorldReaders();
        GmMapWorldSetReaders(&g_world);
        GmMapInfoSetReaders(&kInfoReaders);
        GmMapSetReaders(&kRules);
        Place(kTown, 1, 0, 0);
        Place(kHall, 4, 0, 0);
        Place(kPort, 1, GM_MAP_FLAG_PORT, 0);
        // Place resets relatedMap to GM_MAP_NONE, so the alias link is set afterwards through the
        // returned row.
        Place(kAlias, 1, GM_MAP_FLAG_ALIAS, 0).relatedMap = kAliasTarget;
        Place(kAliasTarget, 1, 0, 0);
        Place(kPortA, 1, 0, 1);
        Place(kPortB, 1, 0, 2);
        Place(kPortSame, 1, 0, 0);
        // All three forms have the same size and a single title control, so the pane's form hash
        // is what tells them apart in the tests.
        for (const char16_t* form : {u"GmMapInfo", u"GmMapInfo-GuildHall", u"GmMapInfo-UsingPortList"}) {
            const FrFormControl title{GM_INFO_TITLE, 0, 0, 100, 20, FR_FORM_BY_ID | FR_FORM_TOP, 0, 0, 0};
            FrFormRegister(0, form, {300, 200}, 1, &title);
        }
        view = Parent();
    }
    // The frames go first, while the readers are still installed, so whatever a pane asks for on
    // its way out still gets an answer. The tables are cleared after that.
    void TearDown() override {
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        GmMapInfoSetReaders(nullptr);
        GmMapWorldSetReaders(nullptr);
        CtlTest::TearDown();
    }
    // Copies the map's constant record into the scope's row and overrides the fields the pane
    // tests depend on; the rest keep their real values. Text ids are derived from the map, so
    // kTown has name 1020 and description 2020, which the expected texts below rebuild. The
    // returned reference lets a caller change the row further.
    ConstMissionRecord& Place(u32 map, u32 type, u32 flags, u32 world) {
        ConstMissionRecord& m = scope.state.rows[map] = *ConstMissionGet(map);
        m.mapType = type;
        m.flags = flags;
        m.continent = world;
        m.listIndex = 0;
        m.relatedMap = GM_MAP_NONE;
        m.name = 1000 + map;
        m.description = 2000 + map;
        return m;
    }
    // Creates a pane for the map with its anchor at (x, y) in the parent's coordinates. The
    // parameter block is a local, so the pane can use it during creation and not later.
    FrHandle Open(u32 map, float x = 100, float y = 100) {
        const GmWorldPaneParam param{map, x, y};
        const FrHandle pane = FrFrameCreate(view, 0, GM_WORLD_PANE, GmMapInfoProc, FrParam(&param), nullptr);
        // The result is checked for validity as well as for zero before it is placed, so a pane
        // that did not survive its creation is not touched.
        if (pane && FrFrameIsValid(pane))
            FrFrameSetRect(pane, {300, 200}, {300, 200});
        return pane;
    }
    // A failed query is recorded without stopping the test and leaves the zeroed state as the
    // result.
    static GmMapInfoState State(FrHandle pane) {
        GmMapInfoState s{};
        EXPECT_TRUE(GmMapInfoGetState(pane, &s));
        return s;
    }
    // The list is the content of the scrolling child, not the child itself. A pane without that
    // child gives 0.
    static FrHandle PortList(FrHandle pane) {
        const FrHandle v = FrFrameGetChild(pane, GM_INFO_PORTS);
        return v ? CtlViewGetContent(v) : 0;
    }
    // Walks the list item by item: first the head, then whatever follows the last id seen. An
    // empty list leaves item at 0 and gives an empty vector.
    static std::vector<u32> PortIds(FrHandle pane) {
        std::vector<u32> out;
        const FrHandle list = PortList(pane);
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back(id);
            // The id is copied because the call both needs the old one and writes the new one.
            const u32 at = id;
            // Reset before each step, so a call that finds nothing further leaves 0 here and ends
            // the loop.
            item = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return out;
    }
    // Collects the ids in ascending order, which is why the case table lists them sorted. Ids
    // above GM_INFO_TITLE are not looked at.
    static std::vector<u32> Children(FrHandle pane) {
        std::vector<u32> out;
        for (u32 id = 0; id <= GM_INFO_TITLE; ++id)
            if (FrFrameGetChild(pane, id))
                out.push_back(id);
        return out;
    }
    // Ports 30 and 31 of other worlds and 32 of the port's own, all unlocked.
    void OfferPorts(std::initializer_list<u32> maps) {
        S().unlocked.insert(0);  // campaign 0 stays out: its entry is none
        // Ports fill the campaigns from 1 upward in argument order: {30, 32, 31} puts 30 in
        // entry[1], 32 in entry[2] and 31 in entry[3]. With six entries there is room for five
        // maps.
        u32 c = 1;
        for (u32 m : maps) {
            S().entry[c++] = m;
            S().unlocked.insert(m);
        }
    }
    FrHandle view = 0;
    // A fixture member, so it is built before SetUp runs and destroyed after TearDown; the rows
    // are usable in both.
    MapWindowScope scope;
};

// ---------------------------------------------------------------- children and forms

TEST_F(MapInfoTest, ChildrenAndFormByKindOfMap) {
    // The port of the same world sits between the two others, so leaving it out means skipping an
    // entry in the middle and carrying on.
    OfferPorts({kPortA, kPortSame, kPortB});
    struct Case {
        u32 map;
        std::vector<u32> children;
        const char16_t* form;
        std::vector<u32> ports;
        // The map the pane's state reports, which for the port map is a listed port and not the
        // map the pane was opened for.
        u32 shown;
    };
    // The town lacks children 4, 5 and 9, the hall lacks 3 as well, and the port map has all
    // eleven.
    const Case cases[] = {
        {kTown, {0, 1, 2, 3, 6, 7, 8, 10}, u"GmMapInfo", {}, kTown},
        {kHall, {0, 1, 2, 6, 7, 8, 10}, u"GmMapInfo-GuildHall", {}, kHall},
        // Only ports of other worlds; the first listed is shown.
        {kPort, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, u"GmMapInfo-UsingPortList", {kPortB, kPortA}, kPortB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        const FrHandle pane = Open(c.map);
        ASSERT_TRUE(pane && FrFrameIsValid(pane));
        EXPECT_EQ(Children(pane), c.children);
        EXPECT_EQ(FrHandleToRecord(pane)->form.formHash, i32(StrHashIW(c.form)));
        // Comparing with the whole mask requires both bits of 0x28; a plain truth test would pass
        // with one of them.
        EXPECT_TRUE(FrFrameTestStyle(pane, 0x28) == 0x28);
        const struct {
            u32 id;
            FrMsgProc proc;
        } procs[] = {{GM_INFO_BORDER, UiCtlBackgroundProc}, {GM_INFO_CANCEL, UiCtlBtnProc},
                     {GM_INFO_TRAVEL, UiCtlBtnProc},        {GM_INFO_DISTRICT, UiCtlDistrictProc},
                     {GM_INFO_GAP, UiCtlDividerProc},       {GM_INFO_PORTS, UiCtlViewProc},
                     {GM_INFO_IMAGE, UiCtlMissionImageProc}, {GM_INFO_TABARD, GmMapInfoTabardProc},
                     {GM_INFO_DESC, UiCtlViewProc}};
        // Absent children are skipped here because the list of ids above has already settled which
        // ones exist.
        for (const auto& p : procs) {
            if (const FrHandle child = FrFrameGetChild(pane, p.id)) {
                EXPECT_TRUE(FrFrameHasProc(child, p.proc)) << p.id;
            }
        }
        // Both sides are sorted, so this compares which ports are listed. Their order is covered
        // by the shown map, which has to be the first one listed.
        if (!c.ports.empty()) {
            std::vector<u32> listed = PortIds(pane);
            std::sort(listed.begin(), listed.end());
            std::vector<u32> want = c.ports;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(listed, want);
        }
        const GmMapInfoState s = State(pane);
        EXPECT_EQ(s.map, c.shown);
        EXPECT_EQ(s.district, 0);
        // The defaults belong to the shown map: region 2 for map 20, 0 for map 21, and 1 for port
        // 31.
        EXPECT_EQ(s.region, RegionLanguage(c.shown).first);
        EXPECT_EQ(s.language, RegionLanguage(c.shown).second);
        EXPECT_FLOAT_EQ(s.anchorX, 100);
        EXPECT_FLOAT_EQ(s.anchorY, 100);
        FrFrameDestroy(pane);
        FrHandleReleaseDeferred();
    }
}

// ---------------------------------------------------------------- description and tabard

TEST_F(MapInfoTest, DescriptionAndTabardFollowTheHolder) {
    scope.state.rows[kTown].listIndex = 3;  // a town alliances hold
    // Rebuilds the expected text from the inside out: name and tag go into 510, that into 692,
    // then 2, then 694 with the faction's name and the count, then 7, and last the map's own
    // description. Each append hands back the text to go on with, so h is reassigned at every
    // step.
    const auto headWith = [](u32 faction, TextId factionName, u32 count) {
        std::vector<TextWord> w;
        const TextWord* name = TextEncodeIdArgs(510, {TextArgStr(7, u"Oak Guard"), TextArgStr(8, u"OAK")});
        const TextWord* h = TextEncodeIdArgs(692, {TextArgCoded(10, name)});
        h = TextAppendId(h, 2);
        h = TextAppendIdArgs(h, 694, {TextArgCoded(10, TextEncodeId(factionName)), TextArgNum(1, count)});
        h = TextAppendId(h, 7);
        (void)faction;
        return Words(TextConcat(h, TextEncodeId(2000 + kTown)));
    };
    // Two switches separate three situations: holds decides whether the pane asks for a holder at
    // all, and hasEntry whether the answer is a record or null.
    struct Case {
        const char* what;
        bool holds;
        bool hasEntry;
        u32 faction, count;
        std::vector<TextWord> want;
        bool tabard;
    };
    // Factions 0 and 1 bring their own name texts, while faction 5 gets text 3 and still shows its
    // count of 0. An asked but missing entry gives the shorter 693 heading, and a map without a
    // holder just its description.
    const Case cases[] = {
        {"faction 0", true, true, 0, 12, headWith(0, 27709, 12), true},
        {"faction 1", true, true, 1, 7, headWith(1, 27710, 7), true},
        {"faction 5", true, true, 5, 0, headWith(5, 3, 0), true},
        {"no entry", true, false, 0, 0, Words(TextConcat(TextAppendId(TextEncodeId(693), 7), TextEncodeId(2000 + kTown))), false},
        {"no holder", false, false, 0, 0, Words(TextEncodeId(2000 + kTown)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scope.state.rows[kTown].listIndex = c.holds ? 3 : 0;
        S().holders.clear();
        S().holderAsks.clear();
        if (c.hasEntry)
            S().holders[kTown] = Holder(c.faction, c.count, 40);
        const FrHandle pane = Open(kTown);
        ASSERT_TRUE(pane);
        // Opening the pane asks for the holder exactly once, and not at all when listIndex is 0.
        EXPECT_EQ(S().holderAsks, c.holds ? std::vector<u32>{kTown} : std::vector<u32>{});
        EXPECT_EQ(Words(GmMapInfoDescription(kTown, c.hasEntry ? &S().holders[kTown] : nullptr)), c.want);
        const FrHandle tabard = FrFrameGetChild(pane, GM_INFO_TABARD);
        ASSERT_TRUE(tabard);
        // The tabard child exists in every case; what follows the holder is whether it is enabled.
        EXPECT_EQ(FrFrameIsEnabled(tabard) != 0, c.tabard);
        FrFrameDestroy(pane);
        FrHandleReleaseDeferred();
    }
}

TEST_F(MapInfoTest, AliasMapChooserGetsItsTarget) {
    const FrHandle pane = Open(kAlias);
    ASSERT_TRUE(pane);
    const FrHandle chooser = FrFrameGetChild(pane, GM_INFO_DISTRICT);
    ASSERT_TRUE(chooser);
    // The chooser works on map 24 while the pane's own state stays on alias 23.
    EXPECT_EQ(UiCtlDistrictCurrent(chooser).map, i32(kAliasTarget));
    EXPECT_EQ(State(pane).map, kAlias);
    // A chooser's choice becomes the travel choice.
    const DistrictLocation picked{i32(kAliasTarget), 4, 9, 3};
    FrFrameNotifyParent(chooser, 6, FrParam(&picked), 0);
    u32 c[4] = {};
    FrFrameSend(pane, GM_INFO_MSG_CHOICE, FrParam(c), 0);
    // The choice comes back as language, district, map, region. The map is still the alias,
    // although the chooser's location named the target.
    EXPECT_EQ((std::vector<u32>{c[0], c[1], c[2], c[3]}), (std::vector<u32>{9, 3, kAlias, 4}));
}

// ---------------------------------------------------------------- ports and buttons

TEST_F(MapInfoTest, PortSelectionDoubleClickAndCancel) {
    OfferPorts({kPortA, kPortB});
    const FrHandle pane = Open(kPort);
    ASSERT_TRUE(pane);
    const FrHandle ports = FrFrameGetChild(pane, GM_INFO_PORTS);
    const FrHandle chooser = FrFrameGetChild(pane, GM_INFO_DISTRICT);
    ASSERT_TRUE(ports && chooser);
    // Gives the pane a district of 5 first, so the return to 0 after the port change is visible.
    const DistrictLocation picked{i32(kPortB), 6, 2, 5};
    FrFrameNotifyParent(chooser, 6, FrParam(&picked), 0);
    EXPECT_EQ(State(pane).district, 5);
    // Another port: district 0, its own default region and language.
    const FrHandle list = PortList(pane);
    CtlFrameListSelect(list, kPortA);
    // The notification is sent by hand from the ports child, as the pane listens to that child and
    // not to the list inside it.
    FrFrameNotifyParent(ports, CTL_FRAMELIST_SELECTED, kPortA, 0);
    u32 c[4] = {};
    FrFrameSend(pane, GM_INFO_MSG_CHOICE, FrParam(c), 0);
    // Port 30 has region 30 % 3 = 0, and neither the earlier district 5 nor language 2 and region
    // 6 are carried over.
    EXPECT_EQ((std::vector<u32>{c[0], c[1], c[2], c[3]}), (std::vector<u32>{RegionLanguage(kPortA).second, 0, kPortA, RegionLanguage(kPortA).first}));
    EXPECT_EQ(UiCtlDistrictCurrent(chooser).map, i32(kPortA));
    // A double click on a port travels, a single one does not.
    TakeNotes();
    // The single click goes first and the double click second; the log afterwards holds one travel
    // note for the pair.
    for (const bool twice : {false, true}) {
        FrMouseMsg mouse{};
        mouse.doubleClick = twice ? 1 : 0;
        const CtlFrameListNote note{0, kPortA, CTL_TEXTSEL_ACTIVATED, FrParam(&mouse), 0};
        FrFrameNotifyParent(ports, CTL_FRAMELIST_ITEM_NOTE, FrParam(&note), 0);
    }
    EXPECT_EQ(TakeNotes(), Log{"?6"});
    // Travel notifies, Cancel destroys.
    FrFrameNotifyParent(FrFrameGetChild(pane, GM_INFO_TRAVEL), 6, 0, 0);
    EXPECT_EQ(TakeNotes(), Log{"?6"});
    // Cancel destroys the pane from within its own notification, so the handle is good for nothing
    // but the validity check afterwards.
    FrFrameNotifyParent(FrFrameGetChild(pane, GM_INFO_CANCEL), 6, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(pane));
}

// The ports follow unlocks the server may change: a port list with nothing
// of another world shows the port itself and cannot travel.
TEST_F(MapInfoTest, PortMapWithoutOtherWorldsShowsItselfAndCannotTravel) {
    // Reaches the empty list in two ways: with one unlocked port that lies in the map's own world,
    // and with no campaign offering any port.
    for (const bool sameWorld : {true, false}) {
        SCOPED_TRACE(sameWorld);
        S() = InfoScript{};
        if (sameWorld)
            OfferPorts({kPortSame});
        const FrHandle pane = Open(kPort);
        ASSERT_TRUE(pane && FrFrameIsValid(pane));
        EXPECT_TRUE(PortIds(pane).empty());
        EXPECT_EQ(State(pane).map, kPort);
        const FrHandle travel = FrFrameGetChild(pane, GM_INFO_TRAVEL);
        ASSERT_TRUE(travel);
        EXPECT_FALSE(FrFrameIsEnabled(travel));
        TakeNotes();
        // Sent straight to the pane, past the disabled button, so this checks that the pane itself
        // refuses to travel.
        FrFrameNotifyParent(travel, 6, 0, 0);
        EXPECT_TRUE(TakeNotes().empty());
        u32 c[4] = {};
        FrFrameSend(pane, GM_INFO_MSG_CHOICE, FrParam(c), 0);
        // The travel choice names no map, even though the pane's state still shows the port
        // itself.
        EXPECT_EQ(c[2], GM_MAP_NONE);
        FrFrameDestroy(pane);
        FrHandleReleaseDeferred();
    }
}

// ---------------------------------------------------------------- wedge

// Index lists turn clockwise (the interface draws one winding only).

TEST(MapInfoWedge, TrianglesFromTheAnchorToTheNearerSide) {
    // Spans x from 10 to 110 and y from 20 to 80, with y growing upward: the "above" anchor has y
    // 100.
    const FrRect r{10, 20, 110, 80};
    struct Case {
        const char* what;
        FrPoint anchor;
        std::vector<u16> indices;
        std::vector<std::pair<float, float>> corners;  // vertices 1..
    };
    // An anchor beside one edge gives one triangle onto that edge. One off a corner gives two that
    // share the nearest corner, vertex 1, and run to its neighbours. For "left", the path (0, 50),
    // (10, 80), (10, 20) turns clockwise; the corners of "right" are also listed bottom to top, so
    // its indices run the other way.
    const Case cases[] = {
        {"left", {0, 50}, {0, 2, 1}, {{10, 20}, {10, 80}}},
        {"right", {200, 50}, {0, 1, 2}, {{110, 20}, {110, 80}}},
        {"above", {50, 100}, {0, 2, 1}, {{10, 80}, {110, 80}}},
        {"below", {50, 0}, {0, 1, 2}, {{10, 20}, {110, 20}}},
        {"below left", {0, 0}, {0, 2, 1, 0, 1, 3}, {{10, 20}, {10, 80}, {110, 20}}},
        {"above right", {200, 100}, {0, 2, 1, 0, 1, 3}, {{110, 80}, {110, 20}, {10, 80}}},
        {"inside", {50, 50}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four vertices and six indices hold the largest result, the two triangles of a corner
        // case.
        FrPoint v[4]{};
        u16 idx[6]{};
        const u32 n = GmMapInfoWedge(c.anchor, r, v, idx);
        EXPECT_EQ(std::vector<u16>(idx, idx + n), c.indices);
        // An anchor inside the rectangle yields no indices, and its vertices are left unchecked.
        if (!n)
            continue;
        EXPECT_FLOAT_EQ(v[0].x, c.anchor.x);
        EXPECT_FLOAT_EQ(v[0].y, c.anchor.y);
        for (size_t i = 0; i < c.corners.size(); ++i) {
            EXPECT_FLOAT_EQ(v[i + 1].x, c.corners[i].first) << i;
            EXPECT_FLOAT_EQ(v[i + 1].y, c.corners[i].second) << i;
        }
    }
}

TEST_F(MapInfoTest, WedgeIsDrawnInContentLayerOne) {
    // The anchor left of and below the pane (at 300, 200 of its parent).
    const FrHandle pane = Open(kTown, 250, 150);
    ASSERT_TRUE(pane);
    Paint();
    // The skin draws into the layer too: the wedge is the one plain colour.
    std::vector<RecModel*> models;
    for (RecModel* m : Models(pane, GM_INFO_WEDGE_LAYER))
        if (m->materials.size() == 1 && m->materials[0]->colour == GM_INFO_WEDGE_COLOUR)
            models.push_back(m);
    ASSERT_EQ(models.size(), 1u);
    ASSERT_EQ(models[0]->geosets.size(), 1u);
    const RecGeoset* g = models[0]->geosets[0];
    // The same indices as the "below left" case of the wedge table, since 250 < 300 and 150 < 200.
    EXPECT_EQ(g->indices, (std::vector<u16>{0, 2, 1, 0, 1, 3}));
    // Four vertices of five floats each, so vertex 1 starts at index 5.
    ASSERT_EQ(g->vertices.size(), 20u);
    // The anchor in the pane's coordinates, then the corner {+5, +4}.
    EXPECT_FLOAT_EQ(g->vertices[0], -50);
    EXPECT_FLOAT_EQ(g->vertices[1], -50);
    EXPECT_FLOAT_EQ(g->vertices[5], 5);
    EXPECT_FLOAT_EQ(g->vertices[6], 4);
    ASSERT_EQ(models[0]->materials.size(), 1u);
    EXPECT_EQ(models[0]->materials[0]->colour, GM_INFO_WEDGE_COLOUR);
}

}  // namespace gmmapinfotest
