// The world map's location rules over the demo map table with fixture rows
// laid over it, against a reference written from their description.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "tests/TestOracle.h"

namespace gmmaphelperstest {

namespace {

// The state the fake readers answer from; the fixture rows replace demo rows.
struct RulesState {
    // FakeRecord looks here first, so a test changes a map by storing a row under its id. The
    // pointers handed out stay good while more rows are added, since std::map does not move its
    // nodes.
    std::map<u32, ConstMissionRecord> rows;
    // Holds one flag per map id below GM_MAP_NONE, all locked at the start. The fake reader checks
    // the id against that bound before indexing.
    std::vector<bool> unlocked = std::vector<bool>(GM_MAP_NONE, false);
    u32 entries[6] = {GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE};
    u32 flag11 = 0, observing = 0, instanceType = 0, contest = 0, questMap = GM_MAP_NONE;
    bool recording = false;
    // Map ids in the order FakeRecord was asked for them, filled only while recording is true.
    std::vector<u32> recordReads;
};
// The readers are captureless lambdas and a plain function, so they can reach the running test's
// state only through this pointer. It is null outside SetUp and TearDown, and calling a fake
// reader then would dereference null.
RulesState* g_rules = nullptr;

// A fixture row wins over the demo table, and ids without one fall through to the real record. The
// read is logged before the lookup, so fall-through reads are recorded too.
const ConstMissionRecord* FakeRecord(u32 map) {
    if (g_rules->recording)
        g_rules->recordReads.push_back(map);
    const auto it = g_rules->rows.find(map);
    return it != g_rules->rows.end() ? &it->second : ConstMissionGet(map);
}

// The initialisers are positional, so their order has to follow the members of GmMapReaders. The
// campaign index is used unchecked and must stay below 6, the size of entries.
const GmMapReaders kFakeReaders = {
    FakeRecord,
    [](u32 c) { return g_rules->entries[c]; },
    [] { return g_rules->flag11; },
    [](u32 m) { return m < GM_MAP_NONE && g_rules->unlocked[m] ? 1u : 0u; },
    [] { return g_rules->questMap; },
    [] { return g_rules->instanceType; },
    [] { return g_rules->observing; },
    [] { return g_rules->contest; },
};

class GmMapHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_rules = &state;
        GmMapSetReaders(&kFakeReaders);
    }
    void TearDown() override {
        // The fake table is taken out before g_rules is cleared, so at no point do installed
        // readers face a null state.
        GmMapSetReaders(nullptr);
        g_rules = nullptr;
    }
    RulesState state;
};

// A compact form of the record fields the location rules depend on. Tag position and rectangles
// are signed here to let rows state negative coordinates directly.
struct Row {
    u32 id, world, type, flags, holder, side, alias;
    i32 tagX, tagY;
    i32 a[4], b[4];
};

ConstMissionRecord Record(const Row& r) {
    // Starting from the demo record keeps the fields that Row does not carry, such as the name, at
    // their table values.
    ConstMissionRecord m = *ConstMissionGet(r.id);
    m.continent = r.world;
    m.mapType = r.type;
    m.flags = r.flags;
    m.listIndex = r.holder;
    m.valueA = r.side;
    m.relatedMap = r.alias;
    // The record stores coordinates as u32, so a negative one wraps: -40 becomes 0xFFFFFFD8 and
    // reads back as -40 once cast to i32.
    m.worldMapX = static_cast<u32>(r.tagX);
    m.worldMapY = static_cast<u32>(r.tagY);
    for (u32 i = 0; i < 4; ++i) {
        m.area[i] = static_cast<u32>(r.a[i]);
        m.area2[i] = static_cast<u32>(r.b[i]);
    }
    return m;
}

// Rows for every class, hiding reason, alias, rectangle choice and side.
std::vector<Row> FixtureRows() {
    // The value 877 in the alias column names no map. Only rows 27 and 28 carry the alias flag
    // 0x8000000, and they point at rows 22 and 26, whose types differ.
    std::vector<Row> rows = {
        {20, 0, 2, 0, 0, 0, 877, 0, 0, {}, {}},
        {21, 0, 14, 0x10000, 0, 0, 877, 5, 5, {}, {}},
        {22, 0, 17, 0, 0, 0, 877, 100, 200, {}, {}},
        {23, 0, 17, 0x10000, 0, 0, 877, 0, 0, {}, {}},
        {24, 0, 18, 0, 0, 0, 877, -40, 7, {}, {}},
        {25, 0, 1, 0x20, 0, 0, 877, 9, 9, {}, {}},
        {26, 0, 1, 0x10000, 0, 0, 877, 5, 5, {}, {}},
        {27, 0, 1, 0x8000000, 0, 0, 22, 0, 0, {}, {}},
        {28, 0, 1, 0x8000000, 0, 0, 26, 0, 0, {}, {}},
        {29, 0, 4, 0, 0, 0, 877, 0, 0, {}, {}},
        {30, 0, 4, 0, 0, 0, 877, 3, 0, {-100, -50, 100, 50}, {}},
        {31, 0, 1, 0, 0, 0, 877, 0, 3, {}, {1, 2, 3, 4}},
        {32, 0, 1, 0, 0, 0, 877, 1, 1, {10, 20, 30, 40}, {-1, 0, 0, 0}},
        {33, 0, 2, 0x20, 0, 0, 877, 0, 0, {0, 0, 0, 7}, {0, 0, 5, 0}},
        {380, 2, 1, 0, 5, 4, 877, 0, 0, {}, {}},
        {381, 2, 1, 0, 0x80000000, 4, 877, 0, 0, {}, {}},
        {382, 2, 1, 0, 0xFFFFFFFF, 4, 877, 0, 0, {}, {}},
        {383, 2, 1, 0, 0, 4, 877, 0, 0, {}, {}},
        {384, 2, 1, 0, 7, 0, 877, 0, 0, {}, {}},
        {385, 2, 1, 0, 0, 1, 877, 0, 0, {}, {}},
        {386, 2, 1, 0, 1, 4, 877, 0, 0, {}, {}},
        {387, 2, 1, 0, 0, 3, 877, 0, 0, {}, {}},
        {20 + 700, 4, 1, 0, 9, 4, 877, 0, 0, {}, {}},
    };
    // A run of tagged rows through the types and flags.
    const u32 types[] = {1, 2, 14, 17, 18, 4, 0};
    const u32 flags[] = {0, 0x20, 0x10000, 0x10020, 0x100};
    // Seven types and five flag values share no factor, so the first 35 rows meet every pairing
    // once. The last five repeat the first pairings with another tagY: row 100 has tagY 0, row 135
    // has the same type and flags with tagY 2. tagX is the id and so never zero.
    for (u32 i = 0; i < 40; ++i) {
        const u32 id = 100 + i;
        rows.push_back({id, 0, types[i % 7], flags[i % 5], 0, 0, 877, static_cast<i32>(id), static_cast<i32>(i % 3),
                        {}, {}});
    }
    return rows;
}

// Writes the whole map table and 2000 drawn states as one text, has the reference script answer
// all of them in a single run, then replays the same states through the fake readers and compares.
// The states are kept in drawn because the answers arrive only after the last one has been
// written.
TEST_F(GmMapHelpersTest, RandomStatesAgreeWithTheReference) {
    for (const Row& r : FixtureRows())
        state.rows[r.id] = Record(r);

    std::ostringstream in;
    for (u32 m = 0; m < GM_MAP_NONE; ++m) {
        // Reading through FakeRecord gives the script the same overlaid table that the code under
        // test will see.
        const ConstMissionRecord& r = *FakeRecord(m);
        in << "M " << m << " " << r.continent << " " << r.mapType << " " << r.flags << " " << r.listIndex << " "
           << r.valueA << " " << r.relatedMap << " " << static_cast<i32>(r.worldMapX) << " "
           << static_cast<i32>(r.worldMapY);
        // Tag positions are printed signed but rectangle words unsigned, so a left edge of -100
        // goes out as 4294967196. The script has to read them that way.
        for (u32 v : r.area)
            in << " " << v;
        for (u32 v : r.area2)
            in << " " << v;
        in << "\n";
    }
    struct Drawn {
        u32 flag11, observing, instanceType, contest, questMap, entries[6];
        std::vector<bool> unlocked;
    };
    // The fixed seed and the plain use of modulo make the states the same on every run and
    // standard library. Adding or reordering a draw changes all states after it.
    std::mt19937 rng(306);
    const u32 entryPool[] = {GM_MAP_NONE, 1, 4, 7, 10, 26, 853, 860, 857, 400, 600};
    // The values on both sides of 0x80000000 tell an unsigned comparison with the holder from a
    // signed one.
    const u32 contestPool[] = {0, 1, 4, 5, 6, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
    const u32 questPool[] = {GM_MAP_NONE, 20, 22, 23, 25, 26, 29, 33, 105, 110, 1};
    std::vector<Drawn> drawn;
    for (u32 s = 0; s < 2000; ++s) {
        Drawn d{};
        d.flag11 = rng() % 2;
        d.observing = rng() % 8 == 0;
        d.instanceType = rng() % 3;
        // Three draws in four come from the boundary values, the rest from the full 32-bit range.
        d.contest = rng() % 4 ? contestPool[rng() % 9] : static_cast<u32>(rng());
        d.questMap = rng() % 2 ? questPool[rng() % 11] : rng() % GM_MAP_NONE;
        for (u32& e : d.entries)
            e = entryPool[rng() % 11];
        // Drawn once per state and applied to all its maps: 0 unlocks none, 1 about one in
        // sixteen, 2 half, 3 seven in eight. A fresh draw per map would leave nearly all states
        // half unlocked.
        const u32 density = rng() % 4;  // none, a few, half, most
        d.unlocked.resize(GM_MAP_NONE);
        for (u32 m = 0; m < GM_MAP_NONE; ++m)
            d.unlocked[m] = density == 0 ? false : density == 1 ? rng() % 16 == 0 : density == 2 ? rng() % 2 == 0
                                                                                                  : rng() % 8 != 0;
        in << "S " << d.flag11 << " " << d.observing << " " << d.instanceType << " " << d.contest << " "
           << d.questMap;
        for (u32 e : d.entries)
            in << " " << e;
        in << " ";
        // Packs the unlocked flags four to a hex digit, lowest map in the lowest bit: maps 0 and 2
        // alone give 1 + 4, the digit 5. The count rounds up, and the inner bound keeps the last
        // digit from reading past the vector.
        for (u32 n = 0; n < (GM_MAP_NONE + 3) / 4; ++n) {
            u32 nib = 0;
            for (u32 b = 0; b < 4 && n * 4 + b < GM_MAP_NONE; ++b)
                nib |= d.unlocked[n * 4 + b] ? 1u << b : 0u;
            in << "0123456789abcdef"[nib];
        }
        in << "\n";
        drawn.push_back(std::move(d));
    }
    // Starts as a failure, so a status that was never set cannot pass the check below.
    int status = -1;
    const auto want = TestOracleLines("tests/Ui/MapGuildPanels/WorldMap/world_rules_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    constexpr size_t kLines = 12;  // flags and sides in five lines each
    ASSERT_EQ(want.size(), kLines * drawn.size());
    // Puts a string that the script split over five lines back together, starting at line at.
    const auto joined = [&want](size_t at) {
        std::string s;
        for (size_t i = 0; i < 5; ++i)
            s += want[at + i];
        return s;
    };

    // One list serves all states and worlds, so the comparison also fails if the builder leaves
    // old entries in it.
    TArray<u32> list;
    for (size_t s = 0; s < drawn.size(); ++s) {
        const Drawn& d = drawn[s];
        state.flag11 = d.flag11;
        state.observing = d.observing;
        state.instanceType = d.instanceType;
        state.contest = d.contest;
        state.questMap = d.questMap;
        std::copy(std::begin(d.entries), std::end(d.entries), state.entries);
        state.unlocked = d.unlocked;
        std::string flags, sides, ports, rects;
        for (u32 m = 0; m < GM_MAP_NONE; ++m) {
            // Adds one character per map, so the position in the string is the map id and a
            // mismatch shows which map differs.
            flags += static_cast<char>('0' + GmMapLocationGetFlags(m));
            sides += static_cast<char>('0' + GmMapLocationGetSide(m));
            const GmMapRectI r = GmMapLocationGetRect(m);
            // Only rectangles with a nonzero edge are listed, as id:x0,y0,x1,y1 with single spaces
            // between them. The longest entry takes 59 characters and a terminator, well within
            // the buffer.
            if (r.x0 || r.y0 || r.x1 || r.y1) {
                char buf[80];
                std::snprintf(buf, sizeof buf, "%s%u:%d,%d,%d,%d", rects.empty() ? "" : " ", m, r.x0, r.y0, r.x1,
                              r.y1);
                rects += buf;
            }
        }
        // A bar goes before each world but the first, so an empty world still holds its place
        // between two bars.
        for (u32 w = 0; w <= GM_MAP_WORLD_MAX; ++w) {
            GmMapPortListBuild(w, &list);
            ports += w ? "|" : "";
            for (u32 i = 0; i < list.Count(); ++i)
                ports += (i ? "," : "") + std::to_string(list[i]);
        }
        // Stops at the first state that differs, since its number is enough to reproduce it with
        // the fixed seed.
        ASSERT_EQ(flags, joined(kLines * s)) << "state " << s;
        ASSERT_EQ(sides, joined(kLines * s + 5)) << "state " << s;
        ASSERT_EQ(ports, want[kLines * s + 10]) << "state " << s;
        ASSERT_EQ(rects, want[kLines * s + 11]) << "state " << s;
    }
}

TEST_F(GmMapHelpersTest, EdgeCases) {
    struct FlagCase {
        const char* what;
        Row row;
        bool unlocked;
        u32 questMap;
        // The whole flag value, not a mask: 7 means the bits 1, 2 and 4 together, and a stray bit
        // fails the case.
        u32 want;
    };
    const FlagCase flagCases[] = {
        {"type 14 whatever else holds", {40, 0, 14, 0x10000, 0, 0, 877, 5, 5, {}, {}}, true, 40, 0},
        {"locked default type, the quest's map", {40, 0, 1, 0, 0, 0, 877, 5, 5, {}, {}}, false, 40, 4},
        {"locked default type", {40, 0, 1, 0, 0, 0, 877, 5, 5, {}, {}}, false, 41, 0},
        {"unlocked default type", {40, 0, 1, 0, 0, 0, 877, 5, 5, {}, {}}, true, 877, 7},
        {"a port map counts as unlocked", {40, 0, 1, 0x10000, 0, 0, 877, 5, 5, {}, {}}, false, 877, 7},
        {"type 17 without tag position", {40, 0, 17, 0x10000, 0, 0, 877, 0, 0, {}, {}}, true, 40, 0},
        {"type 18 with a tag on one axis", {40, 0, 18, 0, 0, 0, 877, 0, -3, {}, {}}, true, 877, 2},
        {"default type without tag keeps no label", {40, 0, 1, 0, 0, 0, 877, 0, 0, {}, {}}, true, 877, 0},
        {"type 2 needs no tag", {40, 0, 2, 0, 0, 0, 877, 0, 0, {}, {}}, true, 877, 4},
        {"never shown, the quest's map", {40, 0, 1, 0x20, 0, 0, 877, 5, 5, {}, {}}, true, 40, 4},
    };
    for (const FlagCase& c : flagCases) {
        state.rows[40] = Record(c.row);
        // Row, unlocked flag and quest are all set anew for each case, so the cases do not depend
        // on their order.
        state.unlocked[40] = c.unlocked;
        state.questMap = c.questMap;
        EXPECT_EQ(GmMapLocationGetFlags(40), c.want) << c.what;
    }

    // An alias reads its target's record, bit and quest.
    state.rows[41] = Record({41, 0, 17, 0x8000000, 0, 0, 40, 0, 0, {}, {}});
    state.rows[40] = Record({40, 0, 1, 0, 0, 0, 877, 5, 5, {}, {}});
    state.unlocked[40] = false;
    // The alias itself is unlocked while its target is locked and is the quest's map. The expected
    // 4 is the target's answer, as in the second case above; using the alias's own bit or quest id
    // would not give it.
    state.unlocked[41] = true;
    state.questMap = 40;
    // Recording covers just this one call, so the list below holds its reads alone: the alias
    // first, then the target, each once. An extra record lookup in the flags code would fail here.
    state.recording = true;
    EXPECT_EQ(GmMapLocationGetFlags(41), 4u);
    state.recording = false;
    EXPECT_EQ(state.recordReads, (std::vector<u32>{41, 40}));

    // With player flag 11 set world 3 lists nothing, other worlds campaign 0.
    state.flag11 = 1;
    state.entries[0] = 1;
    state.unlocked[857] = true;
    TArray<u32> list;
    // A leftover entry shows that the builder empties the list even when the world has nothing to
    // add.
    list.Push(99);
    GmMapPortListBuild(3, &list);
    EXPECT_EQ(list.Count(), 0u);
    GmMapPortListBuild(4, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], 1u);

    struct SideCase {
        u32 world, side, holder, contest, want;
    };
    // A contest value below the holder turns side 4 into 1, while an equal or higher one gives 0.
    // With holder 0 the side stays 4.
    const SideCase sideCases[] = {
        {2, 4, 0x80000000, 1, 1},   // unsigned: 1 is below the holder
        {2, 4, 1, 0x80000000, 0},
        {2, 4, 5, 5, 0},
        {2, 4, 0, 0, 4},
        {2, 0, 9, 0, 0},
        {3, 1, 9, 0, 4},
    };
    for (const SideCase& c : sideCases) {
        state.rows[42] = Record({42, c.world, 1, 0, c.holder, c.side, 877, 0, 0, {}, {}});
        state.contest = c.contest;
        EXPECT_EQ(GmMapLocationGetSide(42), c.want) << c.side << " " << c.holder << " " << c.contest;
    }
    // Pairs of side and expected team colour. Side 2 and the out-of-range 0xFFFFFFFF share colour
    // 5 with side 4.
    const u32 colours[][2] = {{0, 1}, {1, 2}, {4, 5}, {2, 5}, {0xFFFFFFFF, 5}};
    for (const auto& c : colours)
        EXPECT_EQ(GmMapSideToTeamColor(c[0]), c[1]);
}

TEST_F(GmMapHelpersTest, AliasesWithoutTargetShowNothingAndBadCallsAreFatal) {
    // The table's data: an alias naming no map, or one beyond the table.
    for (u32 target : {877u, 5000u}) {
        // The row has a tag position and a default type of its own, yet the answer must be 0 for
        // both kinds of missing target.
        state.rows[40] = Record({40, 0, 1, 0x8000000, 0, 0, target, 10, 10, {}, {}});
        EXPECT_EQ(GmMapLocationGetFlags(40), 0u) << target;
    }
    TArray<u32> list;
    // A death test runs its statement in a child process, so the abort leaves this process, its
    // list and its readers as they were.
    EXPECT_DEATH(GmMapPortListBuild(8, &list), "");
    EXPECT_DEATH(GmMapPortListBuild(0, nullptr), "");
}

// Uses no fixture, so g_rules is null here and the default readers must be in place.
TEST(GmMapHelpersDefaults, TheDefaultReadersReadTheDemoTables) {
    GmMapSetReaders(nullptr);
    const GmMapReaders* r = GmMapDefaultReaders();
    EXPECT_EQ(r->mapRecord(81), ConstMissionGet(81));
    EXPECT_EQ(r->campaignEntryMap(0), 1u);
    EXPECT_EQ(r->campaignEntryMap(5), GM_MAP_NONE);
    // Map list of a world: ascending, all on that world.
    u32 n = 0;
    const u32* maps = ConstWorldMapList(1, &n);
    // With fewer than two maps the order check below would compare nothing and pass.
    ASSERT_GT(n, 1u);
    for (u32 i = 0; i < n; ++i) {
        EXPECT_EQ(GmMapRecWorld(*ConstMissionGet(maps[i])), 1u);
        if (i) {
            EXPECT_LT(maps[i - 1], maps[i]);
        }
    }
    // The corners span 8192 by 24576 units, from an origin that is negative on both axes.
    const GmMapRectI w = GmMapWorldRect(*ConstWorldGet(2));
    EXPECT_EQ(w.x0, -2000);
    EXPECT_EQ(w.y0, -1000);
    EXPECT_EQ(w.x1, 6192);
    EXPECT_EQ(w.y1, 23576);
}

}  // namespace

}  // namespace gmmaphelperstest
