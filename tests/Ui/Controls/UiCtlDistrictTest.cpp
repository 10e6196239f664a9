// District choice: item codes and region mappings, the picker's lists over
// fake regions and counts, its wait for counts, reports and layout; the
// compact selector's entries, reports, travel mode and the server values it
// refuses.
#include <map>
#include <tuple>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/DlgMsg.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Differs from the instance map that Fakes starts with, so no location on this map is the running
// instance until Traveller sets g.instanceMap to it.
constexpr i32 kMap = 10;
constexpr u32 kRow = 2;  // the language row of the district texts
// A text file's id is this base plus its number, so the row covers kFileBase to kFileBase + 66.
constexpr u32 kFileBase = 0x49000;
// The numbers whose contents SetUp writes into the archive. The other numbers below kRowFiles get
// a name but no contents from here.
constexpr u32 kStringFiles[] = {0, 1, 2, 43, 56, 57, 66};
// One more than the highest number in kStringFiles. Adding a file numbered 67 or above means
// raising this too, or its name will not be in the row.
constexpr u32 kRowFiles = 67;

// What the fake services answer and what they were asked.
struct Fakes {
    i32 home = 0, current = 0;
    // Keyed by map and region. A missing key is answered as 0, the state of unknown counts.
    std::map<std::pair<u32, i32>, u32> state;
    // Keyed by map, region and language.
    std::map<std::tuple<u32, i32, u32>, u32> counts;
    // Each request for counts as "map/region", in the order they were made.
    std::vector<std::string> requests;
    // -1 stands for no language selected, the same answer the default services give.
    i32 text = -1;
    u32 instanceMap = 877, instanceLanguage = 0, instanceDistrict = 0;
    u32 prefLanguage = 0, prefRegion = 0;
    u32 mapType = 1;
};
// Global because the lambdas in kFakes capture nothing. SetUp and the table-driven tests assign a
// fresh Fakes, so that no answer carries over from an earlier case.
Fakes g;

// Filled by position, so the order of the lambdas has to match the order of the members of
// UiDistrictServices.
const UiDistrictServices kFakes = {
    [](u32 map, i32 region) -> u32 {
        auto it = g.state.find({map, region});
        return it == g.state.end() ? 0 : it->second;
    },
    [](u32 map, i32 region, u32 language) -> u32 {
        // Holds the controls to an order of calls: ask for the state first, and read counts only
        // if there is a record. A read for a region with state 0 fails the test here.
        EXPECT_TRUE(g.state.count({map, region})) << "counts read without a record";
        EXPECT_LE(language, 10u);
        // operator[] adds a missing key with the value 0, so a language without a set count has no
        // districts.
        return g.counts[{map, region, language}];
    },
    [](u32 map, i32 region) {
        // Nothing is answered here. A test plays the answer itself by filling state and counts and
        // then broadcasting DISTRICT_EVENT_COUNTS.
        g.requests.push_back(std::to_string(map) + "/" + std::to_string(region));
    },
    [](u32 slot) -> i32 { return slot == 0 ? g.text : -1; },
    []() { return g.instanceMap; },
    []() { return g.instanceLanguage; },
    []() { return g.instanceDistrict; },
    []() { return g.home; },
    []() { return g.current; },
    [](u32 index) -> u32 {
        // Preference indexes other than these two read as 0.
        return index == DISTRICT_PREF_LANGUAGE ? g.prefLanguage
               : index == DISTRICT_PREF_REGION ? g.prefRegion
                                               : 0;
    },
    [](u32) { return g.mapType; },
};

std::vector<std::string> g_logged;
void Listen(u32, const char16_t* text) {
    const std::string s = Narrow(text);
    // Lines of other modules are dropped, because tests count the entries: one for a refused
    // value, none for a valid one.
    if (s.find("District") != std::string::npos)
        g_logged.push_back(s);
}

// "kind:region/language/district".
std::string Code(u32 data) {
    // For example, 0xFE0A3007 becomes "3:-2/10/7". Kind 0 is a region and language with any
    // district, kind 2 opens the picker and kind 3 is one numbered district.
    const DistrictItem e = DistrictItemUnpack(data);
    return std::to_string(e.kind) + ":" + std::to_string(e.region) + "/" +
           std::to_string(e.language) + "/" + std::to_string(e.district);
}

// Map, region, language and district in that order, so {10, -2, 0, 1} becomes "10 -2 0 1".
std::string Where(const DistrictLocation& l) {
    return std::to_string(l.map) + " " + std::to_string(l.region) + " " +
           std::to_string(l.language) + " " + std::to_string(l.district);
}

// Lets a braced list stand inside EXPECT_EQ. The preprocessor would split a bare {"a", "b"} at its
// comma, while the parentheses of this call keep it as one macro argument.
std::vector<std::string> D(std::initializer_list<std::string> l) { return l; }

class UiCtlDistrictTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        // Reset before the services are installed and before a test makes a control, so that a
        // control sees just what its own test has set.
        g = Fakes();
        g_logged.clear();
        UiDistrictSetServices(&kFakes);
        LogAddListener(Listen);
        // The texts' files go into the archive as ids of their own.
        for (u32 file : kStringFiles) {
            std::ifstream in(std::string(TL_TEST_BUILD_DIR) +
                                 "/tests/Ui/Controls/district_strings/2/" + std::to_string(file) +
                                 ".bin",
                             std::ios::binary);
            // A missing file ends this function at once, and gtest then does not run the test
            // body.
            ASSERT_TRUE(in.good()) << file;
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            u32 error = 0;
            HFile f = FileOpenById(kFileBase + file, FILE_WRITE, &error);
            ASSERT_TRUE(f);
            FileWrite(f, bytes.data(), u32(bytes.size()));
            HandleClose(f);
        }
        // The pointers lead into m_names, a member, so the names stay valid for the whole test and
        // not just for this function.
        const char16_t* names[kRowFiles];
        for (u32 i = 0; i < kRowFiles; ++i) {
            FileIdToName(kFileBase + i, m_names[i]);
            names[i] = m_names[i];
        }
        TextSetLanguageFiles(kRow, kRowFiles, names);
        Language(kRow);
        parent = Parent();
        // A note is kept if it carries a location, has one of the three codes and comes from a
        // control named by MakePicker or MakeSelector. The null check must come first, as the
        // parameter is read through as a DistrictLocation. A picker's change to region 2 is kept
        // as "P66 10 2 0 0".
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->first && (n->code == DISTRICT_PICKER_CHOSEN || n->code == DISTRICT_PICKER_CHANGED ||
                             n->code == DISTRICT_SELECTOR_CHOSEN) &&
                (Name(n->sender) == "P" || Name(n->sender) == "S"))
                reports.push_back(Name(n->sender) + std::to_string(n->code) + " " +
                                  Where(*reinterpret_cast<const DistrictLocation*>(n->first)));
        };
    }
    void TearDown() override {
        // Undoes the registration in SetUp, so the next test does not add Listen on top of an old
        // one.
        LogRemoveListener(Listen);
        UiDistrictSetServices(nullptr);
        CtlTest::TearDown();
    }

    // The item data in list order. In the picker these are plain group, language and district
    // numbers, in the selector they are packed item codes.
    static std::vector<u32> Data(FrHandle list) {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            out.push_back(CtlDropListGetItemData(list, i32(i)));
        return out;
    }
    static std::vector<std::string> Codes(FrHandle list) {
        std::vector<std::string> out;
        for (u32 d : Data(list))
            out.push_back(Code(d));
        return out;
    }
    // Returns the data of the selected entry, not its index, or -1 if nothing is selected. Packed
    // codes with a negative region turn negative as i32, so callers cast back to u32 before
    // unpacking.
    static i32 Selected(FrHandle list) {
        const i32 s = CtlDropListGetSelection(list);
        return s < 0 ? -1 : i32(CtlDropListGetItemData(list, s));
    }
    std::vector<std::string> ItemTexts(FrHandle list) {
        Deliver();
        std::vector<std::string> out;
        char16_t buffer[128];
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
            CtlDropListGetItemText(list, i32(i), 128, buffer);
            out.push_back(Narrow(buffer));
        }
        return out;
    }
    // The player picks entry `index` of a list.
    static void Choose(FrHandle list, i32 index) {
        // The selection moves first and the parent is told second, so the parent finds the new
        // entry in place when it handles the notification.
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(index), 0);
        FrFrameNotifyParent(list, CTL_DROP_SELECTED, FrParam(index), 0);
    }
    // Finds an entry by its data, so tests do not depend on positions. A missing entry is recorded
    // as a failure and index 0 is returned, which lets the test run on.
    static i32 IndexOf(FrHandle list, u32 data) {
        const std::vector<u32> d = Data(list);
        for (size_t i = 0; i < d.size(); ++i)
            if (d[i] == data)
                return i32(i);
        ADD_FAILURE() << "no entry " << data;
        return 0;
    }
    // A button's label as drawn.
    std::string Label(FrHandle button) {
        // Takes the first text found among the button's drawn models, and so has to deliver and
        // paint before it looks. A button without text gives an empty string.
        Deliver();
        Paint();
        for (RecModel* m : Models(button, 6))
            if (m->isText)
                return Narrow(reinterpret_cast<const char16_t*>(m->text.c_str()));
        return "";
    }
    // Presses on a list's field, as the player opens its popup.
    void PressOn(FrHandle list) {
        // The centre of the list is worked out in its own coordinates and converted to the root's,
        // where the click is made. A field of 300 by 30 is pressed at its point 150, 15.
        Paint();
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(list, &pos, &size, nullptr, nullptr);
        FrPoint at{};
        FrFramePointToFrame(&at, list, FrPoint{size.width / 2, size.height / 2}, RootHandle());
        Click(at.x, at.y);
    }

    // The picker is made without a location and gets it by message, so each case runs through the
    // range checks behind DISTRICT_MSG_SET_LOCATION. The name "P" is what onNotify looks for.
    FrHandle MakePicker(const DistrictLocation& l, u32 style = 0) {
        FrHandle p = Control(parent, UiCtlDistrictPickerProc, style, 0, "P", {100, 100, 700, 300});
        FrFrameSend(p, DISTRICT_MSG_SET_LOCATION, 0, FrParam(&l));
        return p;
    }
    // The name "S" is what onNotify looks for. The rectangle is 300 wide, the width that the
    // full-width style is later expected to fill.
    FrHandle MakeSelector(const DistrictLocation& l, u32 style = 0) {
        FrHandle s = Control(parent, UiCtlDistrictProc, style, 0, "S", {100, 800, 400, 830});
        FrFrameSend(s, DISTRICT_MSG_SET_LOCATION, 0, FrParam(&l));
        return s;
    }

    FrHandle parent = 0;
    std::vector<std::string> reports;

private:
    char16_t m_names[kRowFiles][FILE_NAME_CHARS];
};

// ------------------------------------------------------------------ codes and mappings

TEST_F(UiCtlDistrictTest, ItemCodesRoundTripForEveryKind) {
    // Region -2 checks that the sign survives packing, and 4095 is the largest district that fits
    // its 12 bits.
    for (u32 kind = 0; kind <= 3; ++kind)
        for (i32 region : {-2, 0, 2, 6})
            for (i32 language : {0, 3, 10})
                for (u32 district : {0u, 1u, 4095u}) {
                    const DistrictItem e =
                        DistrictItemUnpack(DistrictItemPack(kind, region, language, district));
                    EXPECT_EQ(e.kind, kind);
                    EXPECT_EQ(e.region, region);
                    EXPECT_EQ(e.language, language);
                    EXPECT_EQ(e.district, district);
                }
    // From the top: 8 bits of region (-2 is 0xFE), 8 of language (10 is 0x0A), 4 of kind (3) and
    // 12 of district (7 is 0x007).
    EXPECT_EQ(DistrictItemPack(3, -2, 10, 7), 0xFE0A3007u);
    // Each field is cut to its width.
    EXPECT_EQ(DistrictItemPack(0x13, 0, 0, 0x1005), 0x3005u);
}

TEST_F(UiCtlDistrictTest, RegionGroupsAndDisplayLanguages) {
    // Regions 1, 3 and 4 share group 3 and are told apart by the language they show: 1, 6 and 8.
    // Regions 5 and 6 both show language 7 and are told apart by their group. Regions 0, 2 and -2
    // pass the given language through.
    const struct {
        i32 region;
        u32 group;
        u32 display;  // of language 3
    } rows[] = {{0, 0, 3}, {1, 3, 1}, {2, 4, 3}, {3, 3, 6}, {4, 3, 8}, {5, 2, 7}, {6, 1, 7}, {-2, 5, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.region);
        EXPECT_EQ(DistrictGroupOfRegion(r.region), r.group);
        EXPECT_EQ(DistrictDisplayLanguage(r.region, 3), r.display);
        // Every region comes back from its group and the language it shows.
        EXPECT_EQ(DistrictRegionOfGroup(r.group, DistrictDisplayLanguage(r.region, 3)), r.region);
    }
    // Group 3 knows the languages 1, 6 and 8, so language 0 leads to no region.
    EXPECT_EQ(DistrictRegionOfGroup(3, 0), DISTRICT_REGION_NONE);
    // 7 lies just past the last region. -1 is refused as well, although -2 below it is valid, so a
    // plain lower bound would not be enough.
    EXPECT_FR_FATAL(DistrictGroupOfRegion(7), "UiCtlDistrict");
    EXPECT_FR_FATAL(DistrictGroupOfRegion(-1), "UiCtlDistrict");
}

// ------------------------------------------------------------------ picker

struct PickerCase {
    const char* name;
    i32 home;
    DistrictLocation at;
    // State 0 puts no record into the fakes, so count is then not used.
    u32 state, count;  // of the location's map, region and language
    std::vector<u32> groups, languages, districts;
    // The data of the expected selected entries, not their positions.
    i32 group, language, district;
    // One digit for each list, 1 for enabled. "101" means that just the language list is disabled.
    const char* enabled;  // groups, languages, districts
    bool languagesShown;
};

TEST_F(UiCtlDistrictTest, PickerListsFollowHomeRegionAndCounts) {
    // The district list holds 0 for any, then 1 up to the count. With count 3 and own district 5
    // it is 0, 1, 2, 3, 5: the own district is added without filling the gap. District 1 is
    // offered even if the count is 0 or unknown. Homes 5 and 6 get their own group alone, the
    // other homes here get four groups. In these cases a list with a single entry is disabled, and
    // the language list is hidden for region -2.
    const PickerCase cases[] = {
        {"counts unknown", 0, {kMap, 0, 0, 0}, 0, 0, {0, 4, 3, 5}, {0}, {0, 1}, 0, 0, 0, "101", true},
        {"seven languages", 2, {kMap, 2, 3, 1}, 1, 2, {0, 4, 3, 5}, {0, 2, 3, 4, 5, 9, 10}, {0, 1, 2},
         4, 3, 1, "111", true},
        {"own district above the count", 1, {kMap, 3, 0, 5}, 1, 3, {0, 4, 3, 5}, {1, 6, 8},
         {0, 1, 2, 3, 5}, 3, 6, 5, "111", true},
        {"count 0 offers district 1", 0, {kMap, 0, 0, 1}, 1, 0, {0, 4, 3, 5}, {0}, {0, 1}, 0, 0, 1,
         "101", true},
        {"international", 0, {kMap, -2, 0, 0}, 0, 0, {0, 4, 3, 5}, {0}, {0, 1}, 5, 0, 0, "101", false},
        {"home 5", 5, {kMap, 5, 0, 0}, 0, 0, {2}, {7}, {0, 1}, 2, 7, 0, "001", true},
        {"home 6", 6, {kMap, 6, 0, 2}, 1, 4, {1}, {7}, {0, 1, 2, 3, 4}, 1, 7, 2, "001", true},
    };
    for (const PickerCase& c : cases) {
        SCOPED_TRACE(c.name);
        g = Fakes();
        g.home = g.current = c.home;
        // Without a state there must be no record at all, so that the fake can catch a picker that
        // reads counts too early.
        if (c.state) {
            g.state[{u32(kMap), c.at.region}] = c.state;
            g.counts[{u32(kMap), c.at.region, u32(c.at.language)}] = c.count;
        }
        FrHandle p = MakePicker(c.at);
        const FrHandle groups = FrFrameGetChild(p, DISTRICT_PICKER_GROUPS);
        const FrHandle languages = FrFrameGetChild(p, DISTRICT_PICKER_LANGUAGES);
        const FrHandle districts = FrFrameGetChild(p, DISTRICT_PICKER_DISTRICTS);
        EXPECT_EQ(Data(groups), c.groups);
        EXPECT_EQ(Data(languages), c.languages);
        EXPECT_EQ(Data(districts), c.districts);
        EXPECT_EQ(Selected(groups), c.group);
        EXPECT_EQ(Selected(languages), c.language);
        EXPECT_EQ(Selected(districts), c.district);
        std::string enabled;
        for (FrHandle l : {groups, languages, districts})
            enabled += FrFrameIsEnabled(l) ? "1" : "0";
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(bool(FrFrameIsShown(languages)), c.languagesShown);
        // Valid locations must pass without a log line; one is written when a value is refused.
        EXPECT_TRUE(g_logged.empty());
        FrFrameDestroy(p);
    }
}

TEST_F(UiCtlDistrictTest, PickerTextsAreNestedRegionAndLanguageNames) {
    g.home = 2;
    FrHandle p = MakePicker({kMap, 2, 4, 0});
    EXPECT_EQ(ItemTexts(FrFrameGetChild(p, DISTRICT_PICKER_GROUPS)),
              D({"America", "Europe", "Asia", "International"}));
    EXPECT_EQ(ItemTexts(FrFrameGetChild(p, DISTRICT_PICKER_LANGUAGES)),
              D({"en", "fr", "de", "it", "es", "pl", "pt"}));
    const std::vector<std::string> districts = ItemTexts(FrFrameGetChild(p, DISTRICT_PICKER_DISTRICTS));
    // Fatal, because the two entries are indexed next. With no counts set, the list is "any" and
    // district 1.
    ASSERT_EQ(districts.size(), 2u);
    EXPECT_EQ(districts[0], "any");
    EXPECT_EQ(districts[1].rfind("#1", 0), 0u) << districts[1];
    FrFrameDestroy(p);
}

TEST_F(UiCtlDistrictTest, PickerRefusesServerValuesOutOfRange) {
    // Each refused value has a fallback. Region 9 gives way to the current region 2, which is
    // group 4, or to the first group if the current region is not offered to this home. Language
    // 18 and district 5000 become 0, since 4095 is the largest district a code can hold. A home of
    // 21 is replaced by the current region, and by region 0 if that is out of range too.
    const struct {
        const char* name;
        i32 home, current;
        DistrictLocation at;
        i32 group, language;
    } cases[] = {
        {"region 9: the current region's group", 0, 2, {kMap, 9, 0, 0}, 4, 0},
        {"region 9, current region not offered: the first group", 0, 5, {kMap, 9, 0, 0}, 0, 0},
        {"region not offered", 0, 6, {kMap, 6, 0, 0}, 0, 0},
        {"language 18", 2, 2, {kMap, 2, 18, 0}, 4, 0},
        {"district beyond the codes", 0, 0, {kMap, 0, 0, 5000}, 0, 0},
        {"home region out of range: the current one stands in", 21, 2, {kMap, 2, 0, 0}, 4, 0},
        {"home and current region out of range: region 0", 21, 21, {kMap, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g.home = c.home;
        g.current = c.current;
        g_logged.clear();
        FrHandle p = MakePicker(c.at);
        EXPECT_EQ(Selected(FrFrameGetChild(p, DISTRICT_PICKER_GROUPS)), c.group);
        EXPECT_EQ(Selected(FrFrameGetChild(p, DISTRICT_PICKER_LANGUAGES)), c.language);
        EXPECT_EQ(Selected(FrFrameGetChild(p, DISTRICT_PICKER_DISTRICTS)), 0);
        // Exactly one line for each case, even where both home and current region are out of
        // range.
        EXPECT_EQ(g_logged.size(), 1u);
        FrFrameDestroy(p);
    }
}

TEST_F(UiCtlDistrictTest, PickerAsksForCountsWhenItsPopupOpens) {
    // State 0 (no record) and state 2 both make the picker ask. With state 1 the popup opens
    // without a request, as the end of the loop shows.
    for (u32 state : {0u, 2u}) {
        SCOPED_TRACE(state);
        g = Fakes();
        if (state)
            g.state[{u32(kMap), 0}] = state;
        FrHandle p = MakePicker({kMap, 0, 0, 0});
        const FrHandle districts = FrFrameGetChild(p, DISTRICT_PICKER_DISTRICTS);
        const FrHandle groups = FrFrameGetChild(p, DISTRICT_PICKER_GROUPS);
        PressOn(districts);
        // The press does not open the popup yet. The picker sends one request and disables its
        // lists, so the choice cannot change while it waits.
        EXPECT_FALSE(CtlDropListIsOpen(districts));
        EXPECT_EQ(g.requests, D({"10/0"}));
        EXPECT_FALSE(FrFrameIsEnabled(districts));
        EXPECT_FALSE(FrFrameIsEnabled(groups));
        // Counts of another map or region change nothing.
        i32 other[2] = {kMap, 2};
        FrMsgBroadcast(DISTRICT_EVENT_COUNTS, FrParam(other), 0);
        EXPECT_FALSE(FrFrameIsEnabled(districts));
        // State and count have to be in place before the broadcast, because the picker reads them
        // while it handles the event.
        g.state[{u32(kMap), 0}] = 1;
        g.counts[{u32(kMap), 0, 0}] = 3;
        // The event's first parameter points at two i32, the map and then the region.
        i32 key[2] = {kMap, 0};
        FrMsgBroadcast(DISTRICT_EVENT_COUNTS, FrParam(key), 0);
        EXPECT_EQ(Data(districts), (std::vector<u32>{0, 1, 2, 3}));
        EXPECT_TRUE(FrFrameIsEnabled(districts));
        EXPECT_TRUE(FrFrameIsEnabled(groups));
        // The popup opens by itself once the counts are in, without a second press.
        EXPECT_TRUE(CtlDropListIsOpen(districts));
        // Fresh counts: the popup is refilled and opens at once.
        CtlDropListClose(districts);
        // The count changes from 3 to 4 without an event. Five entries after the press show that
        // the list is read again on opening, and the request total stays at 1.
        g.counts[{u32(kMap), 0, 0}] = 4;
        PressOn(districts);
        EXPECT_TRUE(CtlDropListIsOpen(districts));
        EXPECT_EQ(Data(districts).size(), 5u);
        EXPECT_EQ(g.requests.size(), 1u);
        FrFrameDestroy(p);
    }
}

TEST_F(UiCtlDistrictTest, PickerReportsChangesThenOkOrCancelAndGoes) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        reports.clear();
        // Drops the notes of the previous round, so that the last note checked below belongs to
        // this picker.
        TakeNotes();
        FrHandle p = MakePicker({kMap, 0, 0, 0});
        const FrHandle groups = FrFrameGetChild(p, DISTRICT_PICKER_GROUPS);
        const FrHandle languages = FrFrameGetChild(p, DISTRICT_PICKER_LANGUAGES);
        // Group 4 is region 2, which brings seven languages. Group 5 then moves to region -2 and
        // sets the language back to 0, and group 3 ends on region 1.
        Choose(groups, IndexOf(groups, 4));
        EXPECT_EQ(Data(languages), (std::vector<u32>{0, 2, 3, 4, 5, 9, 10}));
        EXPECT_TRUE(FrFrameIsEnabled(languages));
        Choose(languages, IndexOf(languages, 3));
        Choose(groups, IndexOf(groups, 5));
        Choose(groups, IndexOf(groups, 3));
        EXPECT_EQ(Selected(languages), 1);  // 3 is gone: the first entry
        FrFrameSend(FrFrameGetChild(p, ok ? DISTRICT_PICKER_OK : DISTRICT_PICKER_CANCEL),
                    CTL_BTN_MSG_CLICK, 0, 0);
        // In the last change the list shows language 1, yet the report says region 1 and language
        // 0: in group 3 the shown language picks the region and is not reported as a language.
        std::vector<std::string> want = {"P66 10 2 0 0", "P66 10 2 3 0", "P66 10 -2 0 0",
                                         "P66 10 1 0 0"};
        // OK reports the last location once more under code 64. Cancel adds no location here,
        // because onNotify does not collect its code 65.
        if (ok)
            want.push_back("P64 10 1 0 0");
        EXPECT_EQ(reports, want);
        const Log notes = TakeNotes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back().substr(0, 3), ok ? "P64" : "P65");
        // The picker destroys itself after either button, so this loop has no FrFrameDestroy.
        EXPECT_FALSE(FrFrameIsValid(p));
    }
}

TEST_F(UiCtlDistrictTest, PickerLayoutClosesTheGapOfTheHiddenLanguageList) {
    g.home = 2;
    FrHandle p = MakePicker({kMap, 2, 0, 0});
    const FrHandle groups = FrFrameGetChild(p, DISTRICT_PICKER_GROUPS);
    const FrHandle languages = FrFrameGetChild(p, DISTRICT_PICKER_LANGUAGES);
    const FrHandle districts = FrFrameGetChild(p, DISTRICT_PICKER_DISTRICTS);
    Deliver();
    // Measured while the language list is still shown, to be compared with the size after it is
    // hidden.
    FrSize wanted{};
    FrFrameMeasure(&wanted, p, FrSize{1000, 1000});
    Paint();
    auto width = [](FrHandle f) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(f, &pos, &size, nullptr, nullptr);
        return size.width;
    };
    const float g1 = width(groups), l1 = width(languages), d1 = width(districts);
    EXPECT_GT(l1, 0.0f);
    EXPECT_GT(g1, 0.0f);
    Choose(groups, IndexOf(groups, 5));
    EXPECT_FALSE(FrFrameIsShown(languages));
    Paint();
    EXPECT_EQ(width(districts), d1);
    // The group list takes over the whole width of the hidden language list, and the district list
    // keeps its own. With widths of, say, 120 and 80, the group list grows to 200.
    EXPECT_EQ(width(groups), g1 + l1);
    // Remembered widths never shrink: a shorter language list keeps its room.
    FrSize again{};
    FrFrameMeasure(&again, p, FrSize{1000, 1000});
    EXPECT_GE(again.width, wanted.width);
    FrFrameDestroy(p);
}

// ------------------------------------------------------------------ compact selector

struct SelectorCase {
    const char* name;
    i32 home;
    DistrictLocation at;
    u32 state, count;
    // The language the text service answers with, -1 for none.
    i32 text;
    u32 prefRegion, prefLanguage, mapType;
    // The entries as Code() writes them, in list order.
    std::vector<std::string> entries;
    std::string selected;
};

TEST_F(UiCtlDistrictTest, SelectorEntriesOverRegionsCountsAndLanguages) {
    // The order is the own region and language with any district, its numbered districts, other
    // languages of the region, international and last the picker. With home 2, location 2/3/1,
    // count 2 and text language 4 that gives 2/3 with 0, 1, 2, then 2/0, 2/4, -2 and the picker.
    // From region -2 the way back follows the preferences, or the home region and text language if
    // these are out of range or outside the home group. Map type 19 and a home of 21 leave just
    // the location's own entries.
    const SelectorCase cases[] = {
        {"counts unknown, own district listed", 0, {kMap, 0, 0, 2}, 0, 0, -1, 0, 0, 1,
         {"0:0/0/0", "3:0/0/1", "3:0/0/2", "0:-2/0/0", "2:0/0/0"}, "3:0/0/2"},
        {"other languages: 0 and the text language", 2, {kMap, 2, 3, 1}, 1, 2, 4, 0, 0, 1,
         {"0:2/3/0", "3:2/3/1", "3:2/3/2", "0:2/0/0", "0:2/4/0", "0:-2/0/0", "2:0/0/0"}, "3:2/3/1"},
        {"home 5: no international entry, no other choice", 5, {kMap, 5, 0, 1}, 1, 2, -1, 0, 0, 1,
         {"0:5/0/0", "3:5/0/1", "3:5/0/2"}, "3:5/0/1"},
        {"home 6", 6, {kMap, 6, 0, 0}, 0, 0, -1, 0, 0, 1, {"0:6/0/0", "3:6/0/1"}, "0:6/0/0"},
        {"home 6 elsewhere: the picker only", 6, {kMap, 0, 0, 0}, 0, 0, -1, 0, 0, 1,
         {"0:0/0/0", "3:0/0/1", "2:0/0/0"}, "0:0/0/0"},
        {"international, preferences out of range: home in the text language", 2,
         {kMap, -2, 0, 1}, 0, 0, 3, 9, 18, 1, {"0:-2/0/0", "3:-2/0/1", "0:2/3/0", "2:0/0/0"},
         "3:-2/0/1"},
        {"international, preferences valid", 0, {kMap, -2, 0, 1}, 0, 0, 3, 2, 4, 1,
         {"0:-2/0/0", "3:-2/0/1", "0:2/4/0", "2:0/0/0"}, "3:-2/0/1"},
        {"international, preferences of a region outside the home group", 5, {kMap, -2, 0, 0}, 0, 0,
         -1, 0, 0, 1, {"0:-2/0/0", "3:-2/0/1", "0:5/0/0", "2:0/0/0"}, "0:-2/0/0"},
        {"a map of fixed districts", 0, {kMap, 0, 0, 1}, 0, 0, -1, 0, 0, 19,
         {"0:0/0/0", "3:0/0/1"}, "3:0/0/1"},
        {"home region out of range: no choice offered", 21, {kMap, -2, 0, 0}, 0, 0, 3, 0, 0, 1,
         {"0:-2/0/0", "3:-2/0/1"}, "0:-2/0/0"},
    };
    for (const SelectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        g = Fakes();
        g.home = g.current = c.home;
        g.text = c.text;
        g.prefRegion = c.prefRegion;
        g.prefLanguage = c.prefLanguage;
        g.mapType = c.mapType;
        if (c.state) {
            g.state[{u32(kMap), c.at.region}] = c.state;
            g.counts[{u32(kMap), c.at.region, u32(c.at.language)}] = c.count;
        }
        FrHandle s = MakeSelector(c.at);
        const FrHandle list = FrFrameGetChild(s, DISTRICT_SELECTOR_LIST);
        EXPECT_EQ(Codes(list), c.entries);
        EXPECT_EQ(Code(u32(Selected(list))), c.selected);
        EXPECT_TRUE(FrFrameIsEnabled(list));
        // Filling the list must not alter the location itself: what was set is still pending,
        // unchanged.
        EXPECT_EQ(Where(UiCtlDistrictPending(s)), Where(c.at));
        FrFrameDestroy(s);
    }
}

TEST_F(UiCtlDistrictTest, SelectorEntryTexts) {
    g.home = 2;
    g.text = 4;
    FrHandle s = MakeSelector({kMap, 2, 0, 0});
    const std::vector<std::string> texts = ItemTexts(FrFrameGetChild(s, DISTRICT_SELECTOR_LIST));
    // Fatal, as the texts are indexed next. The text language 4 adds one entry; language 0 is
    // already the location's own and is not listed twice.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Europe (en) any");
    EXPECT_EQ(texts[1].rfind("Europe (en) #1", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2], "Europe (it) any");
    EXPECT_EQ(texts[3], "International any");
    EXPECT_EQ(texts[4], "Other...");
    FrFrameDestroy(s);
}

TEST_F(UiCtlDistrictTest, SelectorReportsDistrictZeroWhereTheLanguageHasNone) {
    // The player picks district 1 each time. Once a record is there, state 1 or 2, and its count
    // is 0, the report says district 0. Unknown counts (state 0) are not taken as none, so 1 is
    // reported.
    const struct {
        u32 state, count;
        i32 district;
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.count));
        g = Fakes();
        reports.clear();
        if (c.state) {
            g.state[{u32(kMap), 0}] = c.state;
            g.counts[{u32(kMap), 0, 0}] = c.count;
        }
        FrHandle s = MakeSelector({kMap, 0, 0, 0});
        const FrHandle list = FrFrameGetChild(s, DISTRICT_SELECTOR_LIST);
        Choose(list, IndexOf(list, DistrictItemPack(3, 0, 0, 1)));
        EXPECT_EQ(reports, D({"S6 10 0 0 " + std::to_string(c.district)}));
        // The replacement touches the report alone. The pending location keeps the district that
        // was picked.
        EXPECT_EQ(Where(UiCtlDistrictPending(s)), "10 0 0 1");
        FrFrameDestroy(s);
    }
}

TEST_F(UiCtlDistrictTest, SelectorKeepsItsLocationForServerValuesOutOfRange) {
    // Values are also refused in combination: language 3 is valid in region 2 but not in region 0.
    // District 4096 is the first that no longer fits an item code.
    const DistrictLocation bad[] = {
        {kMap, 9, 0, 1}, {kMap, 0, 18, 1}, {kMap, 0, 3, 1}, {kMap, -3, 0, 1}, {900, 0, 0, 1},
        {kMap, 0, 0, 4096}, {kMap, 0, 0, -1}, {877, 0, 0, 1},
    };
    FrHandle s = MakeSelector({kMap, 2, 3, 1});
    const FrHandle list = FrFrameGetChild(s, DISTRICT_SELECTOR_LIST);
    // Compared after each refused location, so a refusal that still refilled the list with other
    // entries would be noticed.
    const std::vector<u32> before = Data(list);
    for (const DistrictLocation& l : bad) {
        SCOPED_TRACE(Where(l));
        g_logged.clear();
        FrFrameSend(s, DISTRICT_MSG_SET_LOCATION, 0, FrParam(&l));
        // Both the current and the pending location have to stay. A refused value is dropped as a
        // whole and not mended in part, unlike in the picker.
        EXPECT_EQ(Where(UiCtlDistrictCurrent(s)), "10 2 3 1");
        EXPECT_EQ(Where(UiCtlDistrictPending(s)), "10 2 3 1");
        EXPECT_EQ(Data(list), before);
        EXPECT_EQ(g_logged.size(), 1u);
    }
    FrFrameDestroy(s);
}

TEST_F(UiCtlDistrictTest, SelectorAsksForCountsWhenItsPopupOpens) {
    FrHandle s = MakeSelector({kMap, 0, 0, 0});
    const FrHandle list = FrFrameGetChild(s, DISTRICT_SELECTOR_LIST);
    PressOn(list);
    EXPECT_FALSE(CtlDropListIsOpen(list));
    EXPECT_EQ(g.requests, D({"10/0"}));
    // The busy value is a mask with one bit for each reason to wait, and 0 means idle.
    EXPECT_EQ(UiCtlDistrictBusy(s), 1u << DISTRICT_BUSY_COUNTS);
    EXPECT_FALSE(FrFrameIsEnabled(list));
    g.state[{u32(kMap), 0}] = 1;
    g.counts[{u32(kMap), 0, 0}] = 2;
    i32 key[2] = {kMap, 0};
    FrMsgBroadcast(DISTRICT_EVENT_COUNTS, FrParam(key), 0);
    EXPECT_EQ(UiCtlDistrictBusy(s), 0u);
    EXPECT_TRUE(FrFrameIsEnabled(list));
    EXPECT_TRUE(CtlDropListIsOpen(list));
    // The count of 2 adds district 2, which was not listed while the counts were unknown.
    EXPECT_EQ(Codes(list), D({"0:0/0/0", "3:0/0/1", "3:0/0/2", "0:-2/0/0", "2:0/0/0"}));
    FrFrameDestroy(s);
}

TEST_F(UiCtlDistrictTest, SelectorListTakesItsWidthAndFollowsTheSelectorsState) {
    for (u32 style : {0u, u32(DISTRICT_SELECTOR_FULL_WIDTH)}) {
        SCOPED_TRACE(style);
        FrHandle s = MakeSelector({kMap, 0, 0, 0}, style);
        const FrHandle list = FrFrameGetChild(s, DISTRICT_SELECTOR_LIST);
        Deliver();
        Paint();
        FrSize own{};
        FrFrameMeasure(&own, list, FrSize{1000, 1000});
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(list, &pos, &size, nullptr, nullptr);
        // By default the list is as wide as it measures itself. With the full-width style it fills
        // the selector's 300.
        EXPECT_EQ(size.width, style ? 300.0f : own.width);
        EXPECT_EQ(size.height, own.height);
        FrSize wanted{};
        FrFrameMeasure(&wanted, s, FrSize{250, 1000});
        // The selector asks for the height of its list.
        EXPECT_EQ(wanted.height, own.height);
        // Disabled with its selector, enabled again with it.
        FrFrameEnable(s, 0);
        EXPECT_FALSE(FrFrameIsEnabled(list));
        FrFrameEnable(s, 1);
        EXPECT_TRUE(FrFrameIsEnabled(list));
        FrFrameDestroy(s);
    }
}

TEST_F(UiCtlDistrictTest, MisuseIsFatal) {
    // This kind of code has no text, so asking for one counts as a programming error.
    EXPECT_FR_FATAL(DistrictItemText(DistrictItemPack(DISTRICT_ITEM_REGION_PICKER, 0, 0, 0)),
                    "UiCtlDistrict");
    // A picker fed no map cannot report one.
    FrHandle p = MakePicker({DISTRICT_MAP_NONE, 0, 0, 0});
    // Setting a location without a map is accepted. The fatal error comes with OK, which would
    // have to report it.
    EXPECT_FR_FATAL(FrFrameSend(FrFrameGetChild(p, DISTRICT_PICKER_OK), CTL_BTN_MSG_CLICK, 0, 0),
                    "UiCtlDistrict");
    FrFrameDestroy(p);
    // The defaults stand in for the services that do not exist yet.
    const UiDistrictServices* d = UiDistrictDefaultServices();
    EXPECT_EQ(d->countsState(kMap, 0), 0u);
    EXPECT_EQ(d->languageSelection(0), -1);
    EXPECT_EQ(d->instanceMap(), u32(DISTRICT_MAP_NONE));
}

// The running instance is 10 0 0 1, the selector starts at the same place in travel mode, and
// district 2 is there as a destination. The watcher collects the broadcast journeys in travels,
// while reports stays for notes to the parent.
class Traveller : public UiCtlDistrictTest {
public:
    void SetUp() override {
        // Has to come first, because it resets g and would wipe the values set below.
        UiCtlDistrictTest::SetUp();
        g.state[{u32(kMap), 0}] = 1;
        g.counts[{u32(kMap), 0, 0}] = 2;
        g.instanceMap = kMap;
        g.instanceDistrict = 1;
        watcher = Make(0, 1);
        // Journeys are sent out as an event and not as a note to the parent, so a subscribed frame
        // is needed to see them.
        FrFrameSubscribe(watcher, DISTRICT_EVENT_TRAVEL);
        OnMessage(1, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == DISTRICT_EVENT_TRAVEL)
                travels.push_back(Where(*reinterpret_cast<const DistrictLocation*>(w)));
            return std::nullopt;
        });
        s = MakeSelector({kMap, 0, 0, 1}, DISTRICT_SELECTOR_TRAVEL);
        list = FrFrameGetChild(s, DISTRICT_SELECTOR_LIST);
    }
    // The selector and the watcher go while the fake services are still installed; the base class
    // removes those afterwards.
    void TearDown() override {
        FrFrameDestroy(s);
        FrFrameDestroy(watcher);
        UiCtlDistrictTest::TearDown();
    }
    // Clicks a button of the open confirmation box. The box has to be gone as soon as the click
    // returns.
    void Answer(u32 button) {
        const FrHandle box = FrFrameGetChild(s, DISTRICT_SELECTOR_CONFIRM);
        ASSERT_TRUE(box);
        FrFrameSend(FrFrameGetChild(box, button), CTL_BTN_MSG_CLICK, 0, 0);
        EXPECT_FALSE(FrFrameIsValid(box));
    }
    FrHandle watcher = 0, s = 0, list = 0;
    std::vector<std::string> travels;
};

TEST_F(Traveller, TheRunningInstanceIsNoJourney) {
    // The entry matches the running instance in map, region, language and district, so there is
    // nothing to confirm and nowhere to travel.
    Choose(list, IndexOf(list, DistrictItemPack(3, 0, 0, 1)));
    EXPECT_FALSE(FrFrameGetChild(s, DISTRICT_SELECTOR_CONFIRM));
    EXPECT_EQ(UiCtlDistrictBusy(s), 0u);
    EXPECT_TRUE(travels.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(Traveller, DecliningRestoresTheCurrentEntry) {
    Choose(list, IndexOf(list, DistrictItemPack(3, 0, 0, 2)));
    const FrHandle box = FrFrameGetChild(s, DISTRICT_SELECTOR_CONFIRM);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrFrameHasProc(box, DlgMsgProc));
    // While the box is open the list is locked, so the destination being confirmed cannot change.
    EXPECT_EQ(UiCtlDistrictBusy(s), 1u << DISTRICT_BUSY_CONFIRM);
    EXPECT_FALSE(FrFrameIsEnabled(list));
    EXPECT_EQ(Label(FrFrameGetChild(box, DLG_MSG_BUTTON_6)), "Yes");
    EXPECT_EQ(Label(FrFrameGetChild(box, DLG_MSG_BUTTON_4)), "No");
    Answer(DLG_MSG_BUTTON_4);
    EXPECT_EQ(UiCtlDistrictBusy(s), 0u);
    EXPECT_TRUE(FrFrameIsEnabled(list));
    // The list had moved to district 2. Declining puts both the selection and the pending location
    // back to the current district 1.
    EXPECT_EQ(Code(u32(Selected(list))), "3:0/0/1");
    EXPECT_EQ(Where(UiCtlDistrictPending(s)), "10 0 0 1");
    EXPECT_TRUE(travels.empty());
}

TEST_F(Traveller, ConfirmingTravelsOnceUntilAnEndingEvent) {
    // The rows share one selector and their order matters. Party state 1 leaves the journey
    // running, so the next row, party state 0, has to end that same journey.
    const struct {
        const char* name;
        u32 event;
        std::vector<u32> record;
        bool ends;
    } events[] = {
        {"party changed", DISTRICT_EVENT_PARTY_CHANGED, {5, 0}, true},
        {"travel ended", DISTRICT_EVENT_TRAVEL_ENDED, {0}, true},
        {"party state 1", DISTRICT_EVENT_PARTY_STATE, {1}, false},
        {"party state 0", DISTRICT_EVENT_PARTY_STATE, {0}, true},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.name);
        travels.clear();
        // Starts a new journey if the previous row ended the last one. After a row that did not
        // end it, the selector is still busy and its list disabled.
        if (!UiCtlDistrictBusy(s)) {
            Choose(list, IndexOf(list, DistrictItemPack(3, 0, 0, 2)));
            Answer(DLG_MSG_BUTTON_6);
            EXPECT_EQ(travels, D({"10 0 0 2"}));
            EXPECT_EQ(UiCtlDistrictBusy(s), 1u << DISTRICT_BUSY_TRAVEL);
            EXPECT_FALSE(FrFrameIsEnabled(list));
        }
        std::vector<u32> record = e.record;
        FrMsgBroadcast(e.event, FrParam(record.data()), 0);
        EXPECT_EQ(UiCtlDistrictBusy(s), e.ends ? 0u : 1u << DISTRICT_BUSY_TRAVEL);
        EXPECT_EQ(bool(FrFrameIsEnabled(list)), e.ends);
        if (e.ends) {
            // Ending the wait brings back the current location, since nothing here has set a new
            // one.
            EXPECT_EQ(Code(u32(Selected(list))), "3:0/0/1");
            EXPECT_EQ(Where(UiCtlDistrictPending(s)), "10 0 0 1");
        }
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(Traveller, ThePickerTravelsStraightAway) {
    Choose(list, IndexOf(list, DistrictItemPack(2, 0, 0, 0)));
    const FrHandle p = FrFrameGetChild(s, DISTRICT_SELECTOR_PICKER);
    ASSERT_TRUE(p);
    EXPECT_TRUE(FrFrameTestStyle(p, DISTRICT_PICKER_TRAVEL | FR_STYLE_MODAL | FR_STYLE_WINDOW));
    EXPECT_EQ(UiCtlDistrictBusy(s), 1u << DISTRICT_BUSY_PICKER);
    EXPECT_EQ(Label(FrFrameGetChild(p, DISTRICT_PICKER_OK)), "Travel");
    EXPECT_EQ(Label(FrFrameGetChild(p, DISTRICT_PICKER_CANCEL)), "Cancel");
    // Each change in the picker is the pending location, listed.
    const FrHandle groups = FrFrameGetChild(p, DISTRICT_PICKER_GROUPS);
    // Group 4 is region 2, which had no entry in the selector. The list is filled anew around the
    // pending location and then selects it.
    Choose(groups, IndexOf(groups, 4));
    EXPECT_EQ(Where(UiCtlDistrictPending(s)), "10 2 0 0");
    EXPECT_EQ(Code(u32(Selected(list))), "0:2/0/0");
    FrFrameSend(FrFrameGetChild(p, DISTRICT_PICKER_OK), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(p));
    EXPECT_EQ(travels, D({"10 2 0 0"}));
    EXPECT_EQ(UiCtlDistrictBusy(s), 1u << DISTRICT_BUSY_TRAVEL);
    // OK in the picker already counts as consent, so no confirmation box follows.
    EXPECT_FALSE(FrFrameGetChild(s, DISTRICT_SELECTOR_CONFIRM));
}

TEST_F(UiCtlDistrictTest, CancellingThePickerRestoresTheCurrentEntry) {
    g.home = 2;
    FrHandle s = MakeSelector({kMap, 2, 0, 0});
    const FrHandle list = FrFrameGetChild(s, DISTRICT_SELECTOR_LIST);
    Choose(list, IndexOf(list, DistrictItemPack(2, 0, 0, 0)));
    const FrHandle p = FrFrameGetChild(s, DISTRICT_SELECTOR_PICKER);
    ASSERT_TRUE(p);
    EXPECT_FALSE(FrFrameTestStyle(p, DISTRICT_PICKER_TRAVEL));
    EXPECT_EQ(Label(FrFrameGetChild(p, DISTRICT_PICKER_OK)), "OK");
    const FrHandle languages = FrFrameGetChild(p, DISTRICT_PICKER_LANGUAGES);
    Choose(languages, IndexOf(languages, 9));
    // Language 9 was not among the selector's entries before. The change reported by the picker
    // adds and selects it while the picker is still open.
    EXPECT_EQ(Code(u32(Selected(list))), "0:2/9/0");
    FrFrameSend(FrFrameGetChild(p, DISTRICT_PICKER_CANCEL), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(p));
    EXPECT_EQ(UiCtlDistrictBusy(s), 0u);
    // Cancelling drops the pending language 9 and goes back to the location that was set, without
    // a report to the parent.
    EXPECT_EQ(Code(u32(Selected(list))), "0:2/0/0");
    EXPECT_TRUE(reports.empty());
    FrFrameDestroy(s);
}

}  // namespace
