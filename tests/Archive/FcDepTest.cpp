/*
 * Installs small hand-made dependency lists and compares the return code, the entry count and the
 * order that expansion gives. A list is a run of 32-bit words: a leading 0, then records of file
 * id, base id, dependency bases and a closing 0. The installed table outlives a call, so the
 * fixture clears it after each test and the case loops clear it between lists. The later tests
 * check how Dn sorts records by their first bytes, when its completion callback runs and which
 * requests abort.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Archive/Dn.h"
#include "Archive/Fc.h"

namespace {

// Copies the words in the machine's own byte order, four bytes each, so {0, 0x5000} becomes 8
// bytes.
std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out(words.size() * 4);
    std::memcpy(out.data(), std::data(words), out.size());
    return out;
}

// Each base goes in with file id 0; FcDepExpand rewrites the same array in place, filling in file
// ids and adding dependencies unless noDeps is set.
std::vector<std::pair<u32, u32>> Expand(std::initializer_list<u32> bases, bool noDeps = false) {
    TArray<FcPair> pairs;
    for (u32 b : bases)
        pairs.Push({0, b});
    FcDepExpand(&pairs, noDeps);
    std::vector<std::pair<u32, u32>> out;
    for (const FcPair& p : pairs)
        out.push_back({p.fileId, p.baseId});
    return out;
}

class FcDep : public ::testing::Test {
protected:
    void TearDown() override { FcDepClear(); }
    u32 Install(const std::vector<u8>& bytes) { return FcDepInstall(u32(bytes.size()), bytes.data()); }
};

TEST_F(FcDep, ParseErrorsOfTheListFormat) {
    // {0} is a valid list without records. After the leading 0, another 0 stands where a file id
    // belongs, and {0, 0x5000, 0, 0} lacks the base id. A record that runs to the end without its
    // 0 is unterminated, with or without dependencies.
    const struct {
        std::vector<u8> bytes;
        u32 error;
    } cases[] = {
        {Words({0}), FC_DEP_OK},
        {{}, FC_DEP_SHORT},
        {{0, 0}, FC_DEP_SHORT},
        {Words({1}), FC_DEP_FIRST_WORD},
        {Words({0, 0x5000}), FC_DEP_SHORT},
        {Words({0, 0, 0x2000, 0}), FC_DEP_NO_FILE_ID},
        {Words({0, 0x5000, 0, 0}), FC_DEP_NO_BASE_ID},
        {Words({0, 0x5000, 0x2000, 0x2100}), FC_DEP_UNTERMINATED},
        {Words({0, 0x5000, 0x2000}), FC_DEP_UNTERMINATED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Install(c.bytes), c.error) << c.bytes.size();
        EXPECT_EQ(FcDepCount(), 0u);
        FcDepClear();
    }
}

// What the plain format allows but would make the client loop, touch its own
// files or expand without end is refused whole.
TEST_F(FcDep, ListsTheClientMustNotFollowAreRefusedWhole) {
    // In the first case 0x2000 needs 0x2100 and 0x2100 needs 0x2000; a base naming itself counts
    // as a cycle as well. The last case has file id 0x1fff below its base 0x2000.
    const struct {
        std::vector<u8> bytes;
        u32 error;
    } cases[] = {
        {Words({0, 0x5000, 0x2000, 0x2100, 0, 0x5001, 0x2100, 0x2000, 0}), FC_DEP_CYCLE},
        {Words({0, 0x5000, 0x2000, 0x2000, 0}), FC_DEP_CYCLE},
        {Words({0, 0x5000, 0x2000, 0, 0x5001, 0x2000, 0}), FC_DEP_DUPLICATE_BASE},
        {Words({0, 0x5000, 0x2000, 0x2100, 0}), FC_DEP_MISSING_DEPENDENCY},
        {Words({0, 0x5000, 3, 0}), FC_DEP_FORBIDDEN_ID},
        {Words({0, 0x5000, 2, 0}), FC_DEP_FORBIDDEN_ID},
        {Words({0, 0x5000, 0x1001, 0}), FC_DEP_FORBIDDEN_ID},
        {Words({0, 0x80005000, 0x2000, 0}), FC_DEP_FORBIDDEN_ID},
        {Words({0, 0x5000, 0x2000, 0x80002100, 0}), FC_DEP_FORBIDDEN_ID},
        {Words({0, 0x1fff, 0x2000, 0}), FC_DEP_FILE_ID_ORDER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Install(c.bytes), c.error);
        EXPECT_EQ(FcDepCount(), 0u);
        FcDepClear();
    }
    // A second list over the first is refused too.
    ASSERT_EQ(Install(Words({0, 0x5000, 0x2000, 0})), FC_DEP_OK);
    // The first list's entry must survive the refusal, so the base still maps to 0x5000, not
    // 0x5001.
    EXPECT_EQ(Install(Words({0, 0x5001, 0x2000, 0})), FC_DEP_DUPLICATE_BASE);
    EXPECT_EQ(Expand({0x2000}), (std::vector<std::pair<u32, u32>>{{0x5000, 0x2000}}));
}

// File servers carry the message-of-the-day profile (10) among the start
// files; refusing the list for it left the start-up download waiting.
TEST_F(FcDep, TheMessageOfTheDayProfileIsAnOrdinaryEntry) {
    // File id and base id are both 10 here, so equal ids pass the order check that refuses a file
    // id below its base.
    ASSERT_EQ(Install(Words({0, 10, 10, 0, 0x5000, 0x2000, 10, 0})), FC_DEP_OK);
    EXPECT_EQ(Expand({10}), (std::vector<std::pair<u32, u32>>{{10, 10}}));
    EXPECT_EQ(Expand({0x2000}), (std::vector<std::pair<u32, u32>>{{10, 10}, {0x5000, 0x2000}}));
}

TEST_F(FcDep, ExpansionPutsDependenciesFirstAndEachBaseOnce) {
    ASSERT_EQ(Install(Words({0, 0x5000, 0x2000, 0x2100, 0x2200, 0, 0x5001, 0x2100, 0x2300, 0, 0x5002,
                             0x2200, 0x2300, 0, 0x5003, 0x2300, 0, 0x5004, 0x2400, 0x2300, 0})),
              FC_DEP_OK);
    EXPECT_EQ(Expand({0x2100}), (std::vector<std::pair<u32, u32>>{{0x5003, 0x2300}, {0x5001, 0x2100}}));
    EXPECT_EQ(Expand({0x2100}, true), (std::vector<std::pair<u32, u32>>{{0x5001, 0x2100}}));
    // The last dependency is expanded first; the shared one comes once.
    EXPECT_EQ(Expand({0x2000}), (std::vector<std::pair<u32, u32>>{
                                    {0x5003, 0x2300}, {0x5002, 0x2200}, {0x5001, 0x2100}, {0x5000, 0x2000}}));
    // Requested order, a missing base left out.
    EXPECT_EQ(Expand({0x2400, 0x9999, 0x2100}),
              (std::vector<std::pair<u32, u32>>{{0x5003, 0x2300}, {0x5004, 0x2400}, {0x5001, 0x2100}}));
    TArray<FcPair> all;
    FcDepAllPairs(&all);
    ASSERT_EQ(all.Count(), 5u);
    EXPECT_EQ(all[4].baseId, 0x2400u);
}

// A ladder of diamonds: every level depends twice on the next. Expanding
// the top must not walk the 2^n paths.
TEST_F(FcDep, SharedDependenciesAreExpandedOnce) {
    // Level i holds bases 0x4000 + 2i and 0x4000 + 2i + 1. The even one needs its odd neighbour
    // and the next even one, the odd one needs the next even one, so each level doubles the paths
    // down.
    std::vector<u32> words{0};
    constexpr u32 kLevels = 60;
    for (u32 i = 0; i < kLevels; ++i) {
        words.insert(words.end(), {0x10000 + 2 * i, 0x4000 + 2 * i});
        // The last level names no dependency, since a base without a record would have the list
        // refused.
        if (i + 1 < kLevels)
            words.insert(words.end(), {0x4000 + 2 * i + 1, 0x4000 + 2 * i + 2});
        words.push_back(0);
        words.insert(words.end(), {0x10000 + 2 * i + 1, 0x4000 + 2 * i + 1});
        if (i + 1 < kLevels)
            words.push_back(0x4000 + 2 * i + 2);
        words.push_back(0);
    }
    std::vector<u8> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    ASSERT_EQ(Install(bytes), FC_DEP_OK);
    const auto out = Expand({0x4000});
    // 60 levels give 120 records, but the last level's odd base 0x4077 is needed by nobody, which
    // leaves 119.
    EXPECT_EQ(out.size(), 2 * kLevels - 1);
    EXPECT_EQ(out.back().second, 0x4000u);
}

TEST(DnBloat, RecordKindsByTheirFirstBytes) {
    auto riff = [](u8 version) { return std::vector<u8>{'f', 'f', 'l', 't', version}; };
    const struct {
        std::vector<u8> bytes;
        u32 kind;
    } cases[] = {
        {{}, DN_KIND_PLAIN},           {{'A', 'T', 'E'}, DN_KIND_PLAIN},
        {{'A', 'T', 'E', 'X'}, DN_KIND_IMAGE}, {{'A', 'T', 'T', 'X', 1}, DN_KIND_MAP_TEXTURE},
        {riff(1), DN_KIND_SERVER_MAP}, {riff(2), DN_KIND_MODEL},
        {riff(3), DN_KIND_MAP},        {riff(5), DN_KIND_MODEL5},
        {riff(8), DN_KIND_STORED},     {riff(4), DN_KIND_INVALID},
        {riff(9), DN_KIND_PLAIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DnBloatType(u32(c.bytes.size()), c.bytes.data()), c.kind) << c.bytes.size();
}

// A server map or a chunked file of an unknown version is refused, not fatal;
// the stand-ins record their calls and leave the record as it arrived.
TEST(DnBloat, RefusedKindsFailAndStandInsRecordTheirCalls) {
    // Takes whatever calls were recorded before, so the count below covers this test alone.
    TArray<DnBloatCall> calls;
    DnTakeBloatCalls(&calls);
    for (u8 version : {1, 4, 6, 7}) {
        const std::vector<u8> bytes{'f', 'f', 'l', 't', version};
        TArray<u8> out;
        void* job = nullptr;
        u32 failed = 0;
        EXPECT_EQ(DnBloatFile(0x7000, u32(bytes.size()), bytes.data(), &failed, &out, &job), 0u);
        EXPECT_EQ(failed, 1u);
    }
    for (u8 version : {2, 3, 8}) {
        const std::vector<u8> bytes{'f', 'f', 'l', 't', version};
        TArray<u8> out;
        void* job = nullptr;
        // Starts at 1 so the check sees that success clears it.
        u32 failed = 1;
        EXPECT_EQ(DnBloatFile(0x7000 + version, u32(bytes.size()), bytes.data(), &failed, &out, &job), 1u);
        EXPECT_EQ(failed, 0u);
        EXPECT_EQ(out.Count(), 0u);
    }
    calls = TArray<DnBloatCall>();
    DnTakeBloatCalls(&calls);
    // Three files succeeded but only versions 2 and 3 were recorded; the stored kind, version 8,
    // leaves no call.
    ASSERT_EQ(calls.Count(), 2u);
    EXPECT_EQ(calls[0].kind, u32(DN_KIND_MODEL));
    EXPECT_EQ(calls[0].fileId, 0x7002u);
    EXPECT_EQ(calls[1].kind, u32(DN_KIND_MAP));
}

int g_doneCalls = 0;
void Done() {
    ++g_doneCalls;
}

TEST(DnApi, WhenDoneRunsAtOnceWithNothingOutstanding) {
    DnReset();
    DnSetEnabled(1);
    g_doneCalls = 0;
    DnWhenDone(Done, 0);
    DnWhenDone(Done, 1);
    EXPECT_EQ(g_doneCalls, 2);
    DnReset();
}

// gtest runs the EXPECT_DEATH statement in a child process, so DnSetEnabled(1) there does not
// reach the parent, and the second request still finds Dn disabled.
TEST(DnApiDeathTest, LowPriorityOnlyForTrackedRequests) {
    const u32 base = 0x2000;
    EXPECT_DEATH(
        {
            DnSetEnabled(1);
            DnRequestNow(1, &base, DN_LOW);
        },
        "");
    EXPECT_DEATH(DnRequestNow(1, &base, 0), "");  // disabled
}

}  // namespace
