/*
 * Checks animation sets against stored oracle answers and against small hand-made models, then the
 * pending ghosts that belong to character views. Tests build fake models through the fixture, get
 * a set for each, and compare lookups, cache entries and reference counts. Time, region and file
 * readiness come from fake state that a test sets before the call it should affect. Log lines are
 * gathered in one shared list, so a test can count warnings. The fixture's teardown closes the
 * models and then requires that no set and no pending ghost is left, so a missed release fails the
 * test that caused it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGhost.h"
#include "Text/ConstTables.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvCharAnimTest {

std::vector<std::string> s_logs;

void Listen(u32, const char16_t* text) {
    std::u16string t(text);
    // Narrows unit by unit, which keeps ASCII text intact; the searched phrases are ASCII.
    s_logs.emplace_back(t.begin(), t.end());
}

// Counts messages holding the text, not occurrences: two hits in one line add 1.
u32 Logged(const std::string& part) {
    u32 n = 0;
    for (const std::string& l : s_logs)
        n += l.find(part) != std::string::npos;
    return n;
}

// "KEYxCOUNT" words of the oracle as the model's sequences, in order.
std::vector<FakeSequence> Sequences(const std::vector<std::string>& words) {
    // "16x3" becomes three sequences in a row, all with key 16. Equal keys side by side form one
    // group of variants.
    std::vector<FakeSequence> out;
    for (const std::string& w : words) {
        const size_t x = w.find('x');
        const u32 key = u32(std::strtoul(w.substr(0, x).c_str(), nullptr, 10));
        const u32 count = u32(std::strtoul(w.substr(x + 1).c_str(), nullptr, 10));
        for (u32 i = 0; i < count; ++i)
            out.push_back({key, 1.0f, {}});
    }
    return out;
}

class AvCharAnimTest : public AvLiveTest {
protected:
    void SetUp() override {
        // Clears and listens before the base setup, so messages logged during that setup are kept
        // too.
        s_logs.clear();
        LogAddListener(Listen);
        AvLiveTest::SetUp();
    }
    void TearDown() override {
        // The counts below are read only after the base teardown, since views and cached sets may
        // still hold references until then.
        for (HModel m : m_models)
            HandleClose(m);
        AvLiveTest::TearDown();
        EXPECT_EQ(AvCharAnimCount(), 0u);
        EXPECT_EQ(AvCharPendingGhostCount(), 0u);
        LogRemoveListener(Listen);
        s_logs.clear();
    }
    // The fixture keeps the handle and closes it in TearDown, so tests must not close it
    // themselves.
    HModel Model(const char16_t* file, std::vector<FakeSequence> seqs) {
        HModel m = FakeModelCreate(file);
        FakeOf(m)->sequences = std::move(seqs);
        m_models.push_back(m);
        return m;
    }
    AvCharView* View(AgentId agent, const char16_t* file, std::vector<FakeSequence> seqs = {}) {
        // Agents stand 100 units apart along x: agent 2 is at 200.
        Fake().agents[agent].pos = {100.0f * float(agent), 0, 0, nullptr};
        AvCreateCharView(agent, 30 + agent);
        AvCharView* v = AvCharViewOf(agent);
        HModel m = Model(file, std::move(seqs));
        // The reference from the get passes to the view, so there is no release here; removing the
        // view gives it back.
        v->SetModel(m);
        AvCharSetBaseSet(v, AvCharAnimGet(m, 0));
        return v;
    }
    std::vector<HModel> m_models;
};

TEST_F(AvCharAnimTest, KeyRuleAgreesWithTheOracle) {
    EXPECT_EQ(AvAnimKey(0x33e46f23, 0), 0x8985FC38u);
    // An empty case list would let the loop pass without checking anything, hence the assert.
    const std::vector<OracleCase> cases = OracleCases("key", AV_ANIM_ORACLE);
    ASSERT_FALSE(cases.empty());
    for (const OracleCase& c : cases)
        EXPECT_EQ(AvAnimKey(u32(c.in[0]), u32(c.in[1])), u32(std::stoul(c.out[0]))) << c.line;
}

// Every {type, class} of five models against the oracle's whole lookup;
// the cache then answers the same.
TEST_F(AvCharAnimTest, LookupAgreesWithTheOracleOverFiveModels) {
    const std::vector<OracleCase> models = OracleCases("model", AV_ANIM_ORACLE);
    const std::vector<OracleCase> lookups = OracleCases("lookup", AV_ANIM_ORACLE);
    ASSERT_EQ(models.size(), 5u);
    // One case per cache slot and model, so no {type, class} pair goes untested.
    ASSERT_EQ(lookups.size(), 5u * AV_ANIM_CACHE);
    for (const OracleCase& mc : models) {
        const std::u16string file = u"model" + std::u16string(1, char16_t(u'0' + u32(mc.in[0])));
        HModel m = Model(file.c_str(), Sequences(mc.out));
        AvCharAnim* set = AvCharAnimGet(m, 0);
        std::vector<u32> firsts;  // first index of every group
        // A running sum of group sizes: counts 2, 3, 1 give first indices 0, 2, 5.
        for (u32 g = 0, at = 0; g < set->groups.Count(); at += set->groups[g].count, ++g)
            firsts.push_back(at);
        // The first pass fills the cache entries, the second is answered with them in place; both
        // must meet the same expectations.
        for (u32 pass = 0; pass < 2; ++pass) {
            for (const OracleCase& c : lookups) {
                if (c.in[0] != mc.in[0])
                    continue;
                const u32 type = u32(c.in[1]), cls = u32(c.in[2]);
                u32 key = 0, index = 0;
                const u32 found = AvCharAnimLookup(set, cls, type, &key, &index);
                // Twelve classes per type: class 3 of type 2 is slot 27. It is read after the
                // lookup, which is what fills it.
                const u16 cached = set->cache[cls + 12 * type];
                if (c.out[0] == "none") {
                    // A miss must still write both outputs, all ones for the key and 0 for the
                    // index, and is itself remembered in the cache.
                    EXPECT_EQ(found, 0u) << c.line;
                    EXPECT_EQ(key, 0xFFFFFFFFu) << c.line;
                    EXPECT_EQ(index, 0u) << c.line;
                    EXPECT_EQ(cached, AV_ANIM_NOT_FOUND) << c.line;
                    continue;
                }
                // The oracle's three words are the group, its key and its number of sequences.
                const u32 group = u32(std::stoul(c.out[0]));
                const u32 want = u32(std::stoul(c.out[1]));
                const u32 count = u32(std::stoul(c.out[2]));
                ASSERT_EQ(found, 1u) << c.line;
                EXPECT_EQ(key, want) << c.line;
                // The lookup picks among variants at random, so only the group's range can be
                // checked, not one exact index.
                EXPECT_GE(index, firsts[group]) << c.line;
                EXPECT_LT(index, firsts[group] + count) << c.line;
                // Results in group 0 or 255 are expected to leave 0 in the slot, and the second
                // pass must find them all the same.
                EXPECT_EQ(cached, group == 0 || group == 255 ? 0u : group) << c.line;
            }
        }
        AvCharAnimRelease(set);
    }
}

TEST_F(AvCharAnimTest, VariantsOfThreeAreUniform) {
    const u32 key = AvAnimKey(0x33e46f23, 0);
    // The leading 0x10 sequence moves the variants to indices 1 to 3, so an index counted from the
    // group's start instead of the model's would show up as 0.
    HModel m = Model(u"variants", {{0x10, 1, {}}, {key, 1, {}}, {key, 1, {}}, {key, 1, {}}});
    AvCharAnim* set = AvCharAnimGet(m, 0);
    u32 counts[3] = {};
    constexpr u32 kDraws = 30000;
    for (u32 i = 0; i < kDraws; ++i) {
        u32 k = 0, index = 0;
        ASSERT_EQ(AvCharAnimLookup(set, 0, 2, &k, &index), 1u);
        ASSERT_GE(index, 1u);
        ASSERT_LE(index, 3u);
        ++counts[index - 1];
    }
    // Chi-square against 10000 expected draws each: counts of 10100, 9900 and 10000 give 1 + 1 + 0
    // = 2, well under the limit.
    double chi = 0;
    for (u32 c : counts) {
        const double d = double(c) - kDraws / 3.0;
        chi += d * d / (kDraws / 3.0);
    }
    EXPECT_LT(chi, 13.82) << counts[0] << " " << counts[1] << " " << counts[2];  // p = 0.001, 2 dof
    AvCharAnimRelease(set);
}

TEST_F(AvCharAnimTest, TooManyGroupsLeaveTheSetEmpty) {
    std::vector<FakeSequence> seqs;
    // The <= makes one key more than the limit. The keys rise by one, so none repeat and each
    // needs its own group.
    for (u32 i = 0; i <= AV_ANIM_MAX_GROUPS; ++i)
        seqs.push_back({AvAnimKey(0x33e46f23, 0) - 40000 + i, 1.0f, {}});
    AvCharAnim* set = AvCharAnimGet(Model(u"huge", std::move(seqs)), 0);
    EXPECT_EQ(Logged("animation groups"), 1u);
    EXPECT_EQ(set->groups.Count(), 0u);
    // With no groups left, lookups must miss cleanly rather than search a half-built set.
    for (u32 type : {0u, 2u, 44u, 62u}) {
        u32 key = 0, index = 0;
        EXPECT_EQ(AvCharAnimLookup(set, 0, type, &key, &index), 0u);
        EXPECT_EQ(key, 0xFFFFFFFFu);
    }
    AvCharAnimRelease(set);
}

TEST_F(AvCharAnimTest, FindBaseVariationsAttachPointsAndEffectFiles) {
    // Class 3 (h) falls back to 4 (b), 2 (w), then class 0 (u).
    const u32 base = 0x3712868a;
    HModel m = Model(u"base", {{0x3036f616, 1, {}},
                               {0x3036f616, 1, {}},
                               {0x3036f617, 1, {}},
                               {AvAnimKey(base, 0), 1, {}},
                               {AvAnimKey(base, 2), 1, {}},
                               {AvAnimKey(base, 2), 1, {}}});
    // The order of the derived keys is not evident from the list, so the sequences are sorted by
    // key before the set is built from them.
    std::sort(FakeOf(m)->sequences.begin(), FakeOf(m)->sequences.end(),
              [](const FakeSequence& a, const FakeSequence& b) { return a.key < b.key; });
    FakeOf(m)->points[0x30] = {{0, 0, 0}};
    FakeOf(m)->points[0x10] = {{0, 0, 0}};
    // The 1 asks for idle variations to be collected as the set is built.
    AvCharAnim* set = AvCharAnimGet(m, 1);
    // Only classes 0 and 2 have this base. Class 3 finds nothing for itself or 4 and lands on 2; 6
    // and 11 end at class 0.
    const struct {
        u32 cls;
        u32 found;
        u32 key;  // of the sequence found
    } rows[] = {{3, 1, AvAnimKey(base, 2)}, {2, 1, AvAnimKey(base, 2)}, {0, 1, AvAnimKey(base, 0)},
                {6, 1, AvAnimKey(base, 0)}, {11, 1, AvAnimKey(base, 0)}};
    for (const auto& r : rows) {
        u32 index = 99;
        EXPECT_EQ(AvCharAnimFindBase(set, r.cls, base, &index), r.found) << r.cls;
        EXPECT_EQ(FakeOf(m)->sequences[index].key, r.key) << r.cls;
        // Class 2 has two equal sequences, and the base search must give the first, unlike the
        // random pick of a lookup. At index 0 there is no earlier one to compare.
        if (index > 0) {
            EXPECT_NE(FakeOf(m)->sequences[index - 1].key, r.key) << "first of the run";
        }
    }
    u32 index = 0;
    EXPECT_EQ(AvCharAnimFindBase(set, 0, 0x12345, &index), 0u);
    // Only listed keys of the right residue count as idle variations.
    ASSERT_EQ(set->variations.Count(), 1u);
    // 0x3036f616 is in the model twice but listed once, and 0x3036f617 is left out, so the random
    // pick has a single possible answer.
    EXPECT_EQ(AvCharAnimRandomVariation(set), 0x3036f616u);
    EXPECT_EQ(AvCharAnimHasAttachPoint(set, 0x10), 1u);
    EXPECT_EQ(AvCharAnimHasAttachPoint(set, 0x30), 1u);
    EXPECT_EQ(AvCharAnimHasAttachPoint(set, 0x20), 0u);
    AvCharAnimRelease(set);

    // Without collection the same file (already shared) keeps its list; a
    // new file without collection has none.
    AvCharAnim* other = AvCharAnimGet(Model(u"other", {{0x3036f616, 1, {}}}), 0);
    EXPECT_EQ(AvCharAnimRandomVariation(other), 0xFFFFFFFFu);
    AvCharAnimRelease(other);

    // Looks for an effect with two different files, as otherwise the region's choice could not be
    // seen. 0 doubles as "none found", so effect 0 is never chosen.
    u32 effect = 0;
    for (u32 e = 0; e < CONST_EFFECT_COUNT && !effect; ++e)
        if (ConstEffectGet(e)->file2 && ConstEffectGet(e)->file2 != ConstEffectGet(e)->file)
            effect = e;
    ASSERT_NE(effect, 0u);
    const ConstEffectRecord* r = ConstEffectGet(effect);
    // 4 and 7 sit just outside the two regions that take file2, so both ends of the range are
    // tested.
    for (i32 region : {0, 4, 5, 6, 7}) {
        FakeAnim().homeRegion = region;
        EXPECT_EQ(AvCharEffectFile(effect), region == 5 || region == 6 ? r->file2 : r->file)
            << region;
    }
    // The first id past the table must give 0 instead of reading beyond it.
    EXPECT_EQ(AvCharEffectFile(CONST_EFFECT_COUNT), 0u);
}

TEST_F(AvCharAnimTest, TwoViewsShareOneSetThatOutlivesThemBySixtySeconds) {
    FakeAnim().nowMs = 1000;
    AvCharView* a = View(1, u"Char\\Body.mdl");
    // Same path in other letter case: it must lead to the same set, although the model handle is a
    // different one.
    AvCharView* b = View(2, u"char\\BODY.MDL");
    ASSERT_NE(a->m_baseSet, nullptr);
    EXPECT_EQ(a->m_baseSet, b->m_baseSet);
    AvCharAnim* set = a->m_baseSet;
    EXPECT_EQ(AvCharAnimCount(), 1u);
    // One reference for each view and one for the cache, which alone remains once both views are
    // gone.
    EXPECT_EQ(set->refs, 3u);
    AvRemoveView(a);
    AvRemoveView(b);
    AvFrame(0.1f);
    EXPECT_EQ(set->refs, 1u);
    EXPECT_EQ(set->idle, 1u);

    // Sets are pruned at most every 15 s, at the next get or release.
    struct Step {
        u32 at;
        u32 alive;
    };
    // Idle since 1000, the set is still there at 61000. At 61100 the last pruning is only 100 ms
    // old, so nothing happens; at 76000 the 15 seconds are up and it goes.
    const Step steps[] = {{30000, 1}, {61000, 1}, {61100, 1}, {76000, 0}};
    u32 n = 0;
    for (const Step& s : steps) {
        FakeAnim().nowMs = s.at;
        // A new name each time forces a new set. Released probes stay cached too, the oldest being
        // 46 seconds idle at the end, so the expected count is the body's set plus n.
        const std::u16string file = u"probe" + std::u16string(1, char16_t(u'a' + n++));
        AvCharAnim* probe = AvCharAnimGet(Model(file.c_str(), {}), 0);
        bool found = false;
        for (const HModel m : m_models)
            found = found || (FakeOf(m)->file == u"Char\\Body.mdl");
        ASSERT_TRUE(found);
        EXPECT_EQ(AvCharAnimCount(), s.alive + n) << s.at;
        AvCharAnimRelease(probe);
    }
    // A set asked for again leaves the idle list with the cache's reference.
    AvCharAnim* again = AvCharAnimGet(m_models.back(), 0);
    // This is the last probe's set, released in the loop's final step: the cache's reference plus
    // the new one.
    EXPECT_EQ(again->refs, 2u);
    EXPECT_EQ(again->idle, 0u);
    AvCharAnimRelease(again);
}

TEST_F(AvCharAnimTest, PendingGhostsWaitForTheirFileAndDieWithTheirOwner) {
    AvCharView* a = View(1, u"a");
    AvCharView* b = View(2, u"b");
    for (u32 id : {9167u, 51367u, 74041u, 153614u})
        Fake().fileSequences[FakeFileName(id)] = {{0, 5.0f, {}}};
    // Keeps the requests waiting until the test marks files as ready.
    Fake().preloadReady = 0;
    // Making the views may already have created models, so later checks compare with this count.
    const u32 before = Fake().created;
    AvCharRequestGhostById(a, 9167, 0);
    AvCharRequestGhostById(b, 51367, 1);  // follows agent 1
    AvCharRequestGhostById(b, 74041, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 3u);
    AvFrame(0.1f);
    EXPECT_EQ(AvCharPendingGhostCount(), 3u);
    EXPECT_EQ(Fake().created, before);

    // Agent 1 goes: its own ghost and the one following it are dropped.
    AvRemoveView(a);
    // Of three, agent 1's own request and agent 2's request following it are gone; 74041 remains.
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    Fake().preloadReady = 1;
    AvFrame(0.1f);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    ASSERT_EQ(Fake().created, before + 1);
    EXPECT_EQ(Fake().createdFiles.back(), FakeFileName(74041));
    EXPECT_EQ(AvGhostGetCounts().active, 1u);

    // A ready file is made at once; a file id no archive has is refused.
    AvCharRequestGhostById(b, 153614, 0);
    // No frame runs in between, so the ghost must come from the request call itself.
    EXPECT_EQ(Fake().created, before + 2);
    AvCharRequestGhostById(b, 0, 0);
    EXPECT_EQ(Fake().created, before + 2);
    AvRemoveView(b);
}

}  // namespace AvCharAnimTest

namespace AvCharAnimTest {

// Effects at the character attach to its model at the effect's link
// location (the paired location twice); unlinkable ones become ghosts.
TEST_F(AvCharAnimTest, PendingGhostsAttachOrBecomeGhostsByTheirFile) {
    AvCharView* v = View(1, u"a");
    // Of attached, only the number of entries is compared; the locations are checked further down.
    // The third row has a link but flag 0x200, which makes it a ghost all the same; the fourth has
    // no link.
    const struct {
        u32 file, link, flags;
        std::vector<std::string> attached;
        u32 ghosts;
    } rows[] = {
        {9167, 0x44, 0, {"attach child " + std::string("x") + " at 68 flags 3"}, 0},
        {51367, 0x1d0cf4fe, 0, {"second", "first"}, 0},
        {74041, 0x44, 0x200, {}, 1},
        {153614, 0, 0, {}, 1},
    };
    u32 ghosts = 0;
    for (const auto& r : rows) {
        const std::u16string name = FakeFileName(r.file);
        // The file's sequences and link must be in place before the request, which acts on them at
        // once.
        Fake().fileSequences[name] = {{0, 5.0f, {}}};
        Fake().fileLinks[name] = {r.link, r.flags};
        // All rows share one model, so its recorded calls are cleared to count this row's alone.
        FakeCallsOf(v->m_model).clear();
        AvCharRequestGhostById(v, r.file, 0);
        const std::vector<std::string> calls = FakeCallsLike(v->m_model, "attach child");
        ASSERT_EQ(calls.size(), r.attached.size()) << r.file;
        // The paired link is never attached to under its own value: two other locations are used,
        // in this order. The fake writes locations in decimal, so 0x44 reads as 68.
        if (r.link == 0x1d0cf4fe) {
            EXPECT_NE(calls[0].find(" at 1595533979 "), std::string::npos) << calls[0];
            EXPECT_NE(calls[1].find(" at " + std::to_string(0x932b878) + " "), std::string::npos)
                << calls[1];
        } else if (!calls.empty()) {
            EXPECT_NE(calls[0].find(" at 68 "), std::string::npos) << calls[0];
        }
        // Ghosts from earlier rows are still active, so the expected number is a running total: 0,
        // 0, 1, 2.
        ghosts += r.ghosts;
        EXPECT_EQ(AvGhostGetCounts().active, ghosts) << r.file;
    }
    AvRemoveView(v);
}

}  // namespace AvCharAnimTest
