// The skill trainer page over recording character, mission and item
// clients: the price by points spent, when Accept is offered, the variants
// of variant maps both ways, a gained skill, failures, the own agent's
// profession change, and offered ids beyond the skill table.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/ConstTables.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace vnlearnskilltest {

namespace {

// Drives the skill trainer page through tables of fake clients whose answers come from the globals
// below. A test sets counters, gold, known skills and map values, then builds the page with
// Page(), picks a skill in its list, clicks Accept or broadcasts an event. It then checks the
// request codes, sounds, list entries and Accept's state that result. The page, the skill list and
// the icons all look skills up through Record(), so a record altered for a test looks the same to
// each. SetUp clears the globals for each test; a test that loops over cases has to reset what it
// compares.
constexpr u32 kOwn = 40;
std::map<u32, u32> g_progress;
std::set<u32> g_known;
u32 g_mapFlags = 0, g_mapType = 0, g_gold = 0;
std::vector<u32> g_requests, g_sounds;

// The compiled table, with a variant pair made of two of its skills.
std::map<u32, ConstSkillRecord> g_records;
// Gives null for ids outside the table. Otherwise the compiled record is copied into g_records on
// first use and the copy is returned, so tests can alter it and leave the compiled table alone.
// Map nodes do not move, so a returned pointer holds until SetUp clears the map.
const ConstSkillRecord* Record(u32 skill) {
    if (skill >= CONST_SKILL_COUNT)
        return nullptr;
    auto it = g_records.find(skill);
    if (it == g_records.end())
        it = g_records.emplace(skill, *ConstSkillGet(skill)).first;
    return &it->second;
}

// Filled by position. An absent counter reads as 0 and an absent skill as not known, so a test
// sets only what it needs. Requests are only logged; no answer follows until the test broadcasts
// one.
const VnLearnOps kFakeLearn = {
    Record,
    [](u32 index) { return g_progress.count(index) ? g_progress[index] : 0u; },
    [](u32 skill) { return g_known.count(skill) ? 1u : 0u; },
    [] { return g_mapFlags; },
    [] { return g_mapType; },
    [] { return kOwn; },
    [](u32) { return 1u; },
    [](u32) { return 11u; },
    [](u32 code) { g_requests.push_back(code); },
};
// The skill list's preferences, and no skill-set map.
std::map<u32, u32> g_prefs;
// Preferences written by the list are kept in g_prefs and read back from there; an index not yet
// written reads as 0.
const GmSkListCtlNeighbours kListNeighbours = {
    [](u32 index) { return g_prefs[index]; },
    [](u32 index, u32 value) {
        g_prefs[index] = value;
        return 1u;
    },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};
// Only the gold reader and the sound player do anything here; the other slots return 0 or nothing.
const VnMerchantOps kFakeMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return g_gold; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32 fileId) { g_sounds.push_back(fileId); },
};

// A skill with a linked variant (which carries the variant flag), and a
// plain skill without flag 0x10, from the compiled table.
struct Pair {
    // Both ids stay 0 when no pair could be made, which callers must check before use.
    u32 base = 0, variant = 0;
};
// Returns the first suitable id above after, or 0 for none. The search starts at after + 1, so id
// 0 is never a result and can stand for failure.
u32 FindPlain(u32 after = 0) {
    for (u32 s = after + 1; s < CONST_SKILL_COUNT; ++s) {
        const ConstSkillRecord* r = ConstSkillGet(s);
        // A link at or beyond the table size counts as no link. It reads the compiled record, not
        // the copy, so links made by MakeVariant() do not change what is found.
        if (!(r->flags & (0x10 | 0x400000)) && r->linkedSkill >= CONST_SKILL_COUNT)
            return s;
    }
    return 0;
}
Pair MakeVariant() {
    const u32 base = FindPlain(), variant = FindPlain(base);
    if (!base || !variant)
        return {};
    // Record() must run before g_records is indexed: it puts the compiled copy in place, where
    // indexing alone would create an empty record. The link is set both ways, but only the variant
    // gets flag 0x400000. SetUp empties g_records, so each test that needs the pair makes it
    // again.
    Record(base);
    g_records[base].linkedSkill = variant;
    Record(variant);
    g_records[variant].linkedSkill = base;
    g_records[variant].flags |= 0x400000;
    return {base, variant};
}

class VnLearnSkillTest : public ctltest::CtlTest {
protected:
    // The kits are installed first and the tables that use Record are set after them, so these are
    // the ones left in force. Both tables are static because their addresses are handed over and
    // must outlive this call.
    void SetUp() override {
        CtlTest::SetUp();
        g_progress.clear();
        g_known.clear();
        g_mapFlags = g_mapType = 0;
        g_gold = 0;
        g_requests.clear();
        g_sounds.clear();
        g_records.clear();
        VnLearnSetOps(&kFakeLearn);
        VnMerchantSetOps(&kFakeMerchant);
        skkit::Install();
        skhelp::Install();
        // The compiled skill table stands behind the list and its icons.
        static GmSkHelpersNeighbours helpers = [] {
            GmSkHelpersNeighbours n = skhelp::kNeighbours;
            n.skill = Record;
            return n;
        }();
        GmSkHelpersSetNeighbours(&helpers);
        static GmCtlSkImageNeighbours images = [] {
            GmCtlSkImageNeighbours n = skkit::kNeighbours;
            n.skill = Record;
            return n;
        }();
        GmCtlSkImageSetNeighbours(&images);
        sklist::Install();
        sklist::L().player = kOwn;
        g_prefs.clear();
        GmSkListCtlSetNeighbours(&kListNeighbours);
    }
    // The page goes first, while the tables it works with are still installed. Tests that loop
    // destroy their own pages, so w may name a frame that is already gone; hence the validity
    // check.
    void TearDown() override {
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        GmSkListCtlSetNeighbours(nullptr);
        sklist::Remove();
        skhelp::Remove();
        skkit::Remove();
        VnMerchantSetOps(nullptr);
        VnLearnSetOps(nullptr);
        CtlTest::TearDown();
    }
    // The offered pairs are moved into the fixture, so the pointer in the event stays good after
    // this returns, while the event itself lasts only for the creation. Calling again overwrites
    // w, so destroy the earlier page first; TearDown knows only the last one.
    FrHandle Page(std::vector<DialoguePairEntry> offered) {
        m_offered = std::move(offered);
        DialogueAnyEvent e{};
        e.pairs.h = {VN_SERVICE_LEARN_SKILL, 40, 0, 1};
        e.pairs.count = u32(m_offered.size());
        e.pairs.pairs = m_offered.data();
        w = Control(Parent(), VnLearnSkillProc, 0, reinterpret_cast<FrParam>(&e.h), "learn");
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    // The count starts at 0, so a list that writes nothing reads as holding no copy.
    u32 Copies(u32 skill) const {
        u32 n = 0;
        FrFrameSend(Child(VN_LEARN_LIST), GM_SKLISTCTL_MSG_COPIES, skill, reinterpret_cast<FrParam>(&n));
        return n;
    }
    void Select(u32 skill) { FrFrameSend(Child(VN_LEARN_LIST), GM_SKLISTCTL_MSG_SELECT, skill, 0); }
    GmSkListItem Selected() const {
        GmSkListItem s{};
        FrFrameSend(Child(VN_LEARN_LIST), GM_SKLISTCTL_MSG_SELECTED, reinterpret_cast<FrParam>(&s), 0);
        return s;
    }
    // Accept counts as offered only when it is both shown and enabled; hidden or greyed out are
    // the same to the tests.
    bool Offered() const { return FrFrameIsShown(Child(VN_LEARN_ACCEPT)) && FrFrameIsEnabled(Child(VN_LEARN_ACCEPT)); }

    FrHandle w = 0;
    std::vector<DialoguePairEntry> m_offered;
};

TEST_F(VnLearnSkillTest, ThePriceRisesWithThePointsSpent) {
    // The price depends on spent minus points: 3 - 1 = 2 gives 70, and from 20 on it stays at
    // 1000. For 0 - 1 the unsigned result is 0xFFFFFFFF, far past 20, so it also gives 1000.
    const struct {
        u32 spent, points, gold;
    } kCases[] = {
        {0, 0, 50}, {3, 1, 70}, {10, 0, 250}, {20, 0, 1000}, {25, 0, 1000},
        // More unspent than spent: the unsigned difference takes the last price.
        {0, 1, 1000}, {5, 9, 1000},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(VnLearnSkillPrice(c.spent, c.points), c.gold) << c.spent << " " << c.points;
}

TEST_F(VnLearnSkillTest, AcceptNeedsASelectionPointsGoldAndAnUnknownSkill) {
    const u32 skill = FindPlain();
    ASSERT_NE(skill, 0u);
    // With 11 spent and 1 unspent the difference is 10, hence 250 gold, and the second row misses
    // it by one. The third row keeps the difference at 10 with no point left, so the missing point
    // alone decides.
    const struct {
        const char* what;
        u32 points, spent, gold;
        bool known, flagged, select;
        bool offered;
    } kCases[] = {
        // 10 spent: 250 gold.
        {"points and gold", 1, 11, 250, false, false, true, true},
        {"gold one short", 1, 11, 249, false, false, true, false},
        {"no points, any gold", 0, 10, 100000, false, false, true, false},
        {"known", 1, 11, 250, true, false, true, false},
        // The offer's flag (state 4) alone does not stop it.
        {"flagged", 1, 11, 250, false, true, true, true},
        {"known and flagged (7)", 1, 11, 250, true, true, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Counters, gold and known skills are set before the page is built, so it starts from this
        // case's values.
        g_progress = {{VN_LEARN_POINTS, c.points}, {VN_LEARN_SPENT, c.spent}};
        g_gold = c.gold;
        g_known.clear();
        if (c.known)
            g_known.insert(skill);
        Page({{skill, c.flagged ? 1u : 0u}});
        if (c.select)
            Select(skill);
        else
            FrFrameSend(w, ITCLI_EVENT_GOLD, 0, 0);
        if (c.select) {
            // The two marks add up: flagged is 4 and known is 3, so both together give the 7 named
            // in the last row.
            EXPECT_EQ(Selected().flags, (c.flagged ? VN_LEARN_FLAGGED : 0) + (c.known ? VN_LEARN_KNOWN : 0));
        }
        EXPECT_EQ(Offered(), c.offered);
        FrFrameDestroy(w);
    }
}

// The cost line as the text control decodes it: the parts that cannot be
// paid stand in warning markup.
TEST_F(VnLearnSkillTest, TheCostWrapsWhatCannotBePaidInWarningMarkup) {
    const u32 skill = FindPlain();
    ASSERT_NE(skill, 0u);
    // 10 gold is under the lowest price of 50 and 1000 equals the highest, so the gold part is
    // decided whatever the exact price. Points and gold are marked separately, so lacking both
    // gives two warnings.
    const struct {
        const char* what;
        u32 points, gold;
        size_t warnings;
    } kCases[] = {
        {"both paid", 1, 1000, 0},
        {"no points", 0, 1000, 1},
        {"gold short", 1, 10, 1},
        {"neither", 0, 10, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_progress = {{VN_LEARN_POINTS, c.points}, {VN_LEARN_SPENT, 5}};
        g_gold = c.gold;
        Page({{skill, 0}});
        TArray<char16_t> source;
        FrFrameSend(Child(VN_LEARN_COST), CTLTEXTML_MSG_GET_SOURCE, 0, reinterpret_cast<FrParam>(&source));
        const std::u16string text(source.begin(), source.end());
        size_t n = 0;
        // Searching again from at + 1 counts each further occurrence and ends when find() returns
        // npos.
        for (size_t at = text.find(u"<c=@Warning>"); at != std::u16string::npos; at = text.find(u"<c=@Warning>", at + 1))
            ++n;
        EXPECT_EQ(n, c.warnings) << std::string(text.begin(), text.end());
        // Every opening closes.
        size_t closes = 0;
        for (size_t at = text.find(u"</c>"); at != std::u16string::npos; at = text.find(u"</c>", at + 1))
            ++closes;
        EXPECT_EQ(closes, c.warnings);
        FrFrameDestroy(w);
    }
}

TEST_F(VnLearnSkillTest, VariantMapsShowTheVariantAndLearnTheBase) {
    const Pair p = MakeVariant();
    ASSERT_NE(p.base, 0u) << "the skill table holds no linked variant";
    // The base skill is offered in all three cases. Either the map flag or the map type alone is
    // enough to make the list show the variant instead.
    const struct {
        const char* what;
        u32 flags, type;
        u32 shown;
    } kCases[] = {
        {"a plain map", 0, 0, p.base},
        {"map flag 0x40000", 0x40000, 0, p.variant},
        {"map type 4", 0, 4, p.variant},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_mapFlags = c.flags;
        g_mapType = c.type;
        // 1 spent less 1 unspent is 0, so the price is 50 and 100 gold covers it.
        g_progress = {{VN_LEARN_POINTS, 1}, {VN_LEARN_SPENT, 1}};
        g_gold = 100;
        // SetUp runs once for the whole loop, so the logs are emptied here; otherwise the exact
        // comparisons below would also see the previous case's entries.
        g_requests.clear();
        g_sounds.clear();
        Page({{p.base, 0}});
        EXPECT_EQ(Copies(c.shown), 1u);
        Select(c.shown);
        ASSERT_TRUE(Offered());
        FrFrameSend(Child(VN_LEARN_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
        // The request names the base skill in its low bits, with 10 in the top byte, even when the
        // variant was the one selected.
        EXPECT_EQ(g_requests, std::vector<u32>{10u << 24 | p.base});
        // While a request is pending Accept is withdrawn, so a second click cannot send it again.
        EXPECT_FALSE(Offered());
        EXPECT_EQ(FrFrameSend(w, VN_LEARN_GET_PENDING, 0, 0), p.base);
        // The base skill gained: the shown entry turns known, the sound plays.
        const u32 gained[3] = {p.base, 0, 0xFFFFFFFF};
        FrMsgBroadcast(SKILL_EVENT_AVAILABLE_ADDED, reinterpret_cast<FrParam>(gained), 0);
        EXPECT_EQ(FrFrameSend(w, VN_LEARN_GET_PENDING, 0, 0), 0u);
        EXPECT_EQ(g_sounds, std::vector<u32>{VN_LEARN_SOUND});
        Select(c.shown);
        // g_known stays empty in this test, so the known mark can only come from the broadcast.
        // The event names the base, which the page has to match to the variant it shows.
        EXPECT_EQ(Selected().flags, VN_LEARN_KNOWN);
        EXPECT_FALSE(Offered());
        FrFrameDestroy(w);
    }
}

TEST_F(VnLearnSkillTest, FailuresProfessionsAndIdsBeyondTheTable) {
    const u32 skill = FindPlain();
    ASSERT_NE(skill, 0u);
    g_progress = {{VN_LEARN_POINTS, 1}, {VN_LEARN_SPENT, 1}};
    g_gold = 100;
    // Ids beyond the table and 0 are left out, the others listed.
    Page({{9999, 0}, {skill, 0}, {0x7FFFFFFF, 1}, {0, 0}});
    EXPECT_EQ(Copies(skill), 1u);
    // A failure shows the box with nothing pending; another kind's does not.
    const u32 other[2] = {VN_SERVICE_SELL, 5};
    // The first word of the event is the service that failed; a page for learning skills must
    // ignore a failed sale.
    FrMsgBroadcast(VN_EVENT_FAILED, reinterpret_cast<FrParam>(other), 0);
    EXPECT_FALSE(Child(VN_LEARN_ERROR));
    const u32 failed[2] = {VN_SERVICE_LEARN_SKILL, 5};
    FrMsgBroadcast(VN_EVENT_FAILED, reinterpret_cast<FrParam>(failed), 0);
    EXPECT_TRUE(Child(VN_LEARN_ERROR));
    // A pending request is cleared by its failure and Accept returns.
    Select(skill);
    FrFrameSend(Child(VN_LEARN_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(Offered());
    FrMsgBroadcast(VN_EVENT_FAILED, reinterpret_cast<FrParam>(failed), 0);
    EXPECT_EQ(FrFrameSend(w, VN_LEARN_GET_PENDING, 0, 0), 0u);
    // The selection outlives the failure, and with the point and the gold still there Accept comes
    // back without a new choice.
    EXPECT_TRUE(Offered());
    // Points spent elsewhere: counter 13 at 0 takes Accept away.
    g_progress[VN_LEARN_POINTS] = 0;
    // The message carries only the counter's index, so the new value has to be in g_progress
    // before it is sent.
    FrMsgBroadcast(PROGRESS_EVENT_COUNTER, VN_LEARN_POINTS, 0);
    EXPECT_FALSE(Offered());
    // Gained ids beyond the table are skipped.
    const u32 beyond[3] = {9999, 0, 0};
    // Nothing is checked after this; the step passes if handling an id with no record does no
    // harm.
    FrMsgBroadcast(SKILL_EVENT_AVAILABLE_ADDED, reinterpret_cast<FrParam>(beyond), 0);
    // Another agent's professions leave the page; the own agent's close it.
    const u32 someone[3] = {kOwn + 1, 1, 2};
    FrMsgBroadcast(CH_CLI_EVENT_PROFESSIONS, reinterpret_cast<FrParam>(someone), 0);
    EXPECT_TRUE(FrFrameIsValid(w));
    notes.clear();
    const u32 own[3] = {kOwn, 1, 2};
    FrMsgBroadcast(CH_CLI_EVENT_PROFESSIONS, reinterpret_cast<FrParam>(own), 0);
    // The page closes by notifying its parent: the note is the control's name followed by code 6.
    // The notes were cleared just before, so this is the only one the event caused.
    EXPECT_EQ(notes, std::vector<std::string>{"learn6"});
}

}  // namespace
}  // namespace vnlearnskilltest
