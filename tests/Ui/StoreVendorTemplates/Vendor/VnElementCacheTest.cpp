// The material index against a Python model written from its rules
// (vn_element_oracle.py): after every step each kind's stacks in order, its
// total and the node array's length; then the kinds it leaves out and the
// uses that are programming errors.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/OsPath.h"
#include "Base/rtl/Log.h"
#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"
#include "tests/TestOracle.h"

namespace VnElementCacheTest {
namespace {

constexpr const char* kOracle = "tests/Ui/StoreVendorTemplates/Vendor/vn_element_oracle.py";

struct Item {
    u32 type, kind, units, held;
};
std::map<u32, Item>& World() {
    static std::map<u32, Item> world;
    return world;
}
std::vector<u32>& Inventory() {
    static std::vector<u32> inventory;
    return inventory;
}
std::vector<std::string>& Logs() {
    static std::vector<std::string> logs;
    return logs;
}

const VnElementCacheOps kOps = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (u32 id : Inventory())
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32 item) {
        const auto it = World().find(item);
        return it == World().end() ? 0xFFFFFFFFu : it->second.type;
    },
    [](u32 item) {
        const auto it = World().find(item);
        return it == World().end() ? 0u : it->second.units;
    },
    [](u32 item) {
        const auto it = World().find(item);
        return it == World().end() ? VN_ELEMENT_NO_KIND : it->second.kind;
    },
    [](u32 item) {
        const auto it = World().find(item);
        return it == World().end() ? 0u : it->second.held;
    },
};

class ElementCache : public ::testing::Test {
protected:
    void SetUp() override {
        World().clear();
        Inventory().clear();
        Logs().clear();
        VnElementCacheSetOps(&kOps);
        LogAddListener(OnLog);
    }
    void TearDown() override {
        LogRemoveListener(OnLog);
        VnElementCacheDestroy();
        VnElementCacheSetOps(nullptr);
    }
    static void OnLog(u32, const char16_t* text) { Logs().push_back(OsWideToUtf8(text)); }

    // The state as the model prints it, read through the cache's walk.
    static std::vector<std::string> State() {
        std::vector<std::string> lines{"nodes " + std::to_string(VnElementCacheNodeCount())};
        for (u32 kind = 0; kind < VN_ELEMENT_KINDS; ++kind) {
            u32 cursor = 0;
            std::string items;
            for (u32 item; (item = VnElementCacheNext(kind, &cursor)) != 0;)
                items += (items.empty() ? "" : ",") + std::to_string(item);
            EXPECT_EQ(cursor, VN_ELEMENT_CURSOR_END);
            EXPECT_EQ(VnElementCacheNext(kind, &cursor), 0u) << "the end stays the end";
            if (!items.empty())
                lines.push_back("kind " + std::to_string(kind) + " total " +
                                std::to_string(VnElementCacheTotal(kind)) + " items " + items);
            else
                EXPECT_EQ(VnElementCacheTotal(kind), 0u) << kind;
        }
        return lines;
    }
    static void Set(std::ostringstream& in, u32 id, Item it) {
        World()[id] = it;
        in << "item " << id << " " << it.type << " " << it.kind << " " << it.units << " " << it.held << "\n";
    }
};

TEST_F(ElementCache, EveryStepAgreesWithTheModel) {
    std::ostringstream in;
    // Kind 3: stacks of 5, 2 and 5; kind 7: one of 9; a weapon (type 2) and
    // a material of no kind (41) in the inventory.
    Set(in, 10, {11, 3, 5, 1});
    Set(in, 11, {11, 3, 2, 1});
    Set(in, 12, {11, 3, 5, 1});
    Set(in, 13, {11, 7, 9, 1});
    Set(in, 14, {2, 3, 4, 1});
    Set(in, 15, {11, 41, 4, 1});
    Inventory() = {10, 11, 12, 13, 14, 15};
    in << "create 10 11 12 13 14 15\n";

    struct Step {
        const char* op;
        u32 item;
        Item change;  // type 0: no change before the step
    };
    const Step steps[] = {
        {"update", 11, {11, 3, 7, 1}},   // 2 grows to 7: behind both fives
        {"update", 12, {}},              // no change
        {"update", 10, {11, 3, 1, 0}},   // out of the bags: left as it is
        {"remove", 10, {}},              // its node is kept...
        {"add", 16, {11, 3, 5, 1}},      // ...and taken again: no growth
        {"add", 17, {11, 7, 9, 1}},      // equal units: after the other nine
        {"add", 17, {11, 7, 1, 1}},      // already there: moves, counted once
        {"add", 14, {}},                 // a weapon
        {"update", 14, {}},
        {"remove", 14, {}},
        {"remove", 99, {}},              // unknown to the item client
        {"add", 0, {}},
        {"remove", 13, {}},
        {"remove", 17, {}},              // kind 7 empty again
        {"add", 18, {11, 40, 250, 1}},   // the last kind
        {"add", 19, {11, 0, 0, 1}},      // an empty stack of the first
        {"remove", 16, {}},
        {"remove", 11, {}},
        {"remove", 12, {}},              // kind 3 empty
        {"add", 20, {11, 3, 3, 1}},
        {"add", 21, {11, 3, 3, 1}},
        {"add", 22, {11, 3, 3, 1}},
        {"add", 23, {11, 3, 3, 1}},      // beyond the freed nodes: the array grows
    };
    VnElementCacheCreate();
    std::vector<std::vector<std::string>> got{State()};
    std::vector<u32> results;
    for (const Step& s : steps) {
        if (s.change.type)
            Set(in, s.item, s.change);
        in << s.op << " " << s.item << "\n";
        const std::string op = s.op;
        results.push_back(op == "add" ? VnElementCacheAdd(s.item)
                          : op == "update" ? VnElementCacheUpdate(s.item)
                                           : VnElementCacheRemove(s.item));
        got.push_back(State());
    }

    int status = -1;
    const std::vector<std::string> want = TestOracleLines(kOracle, in.str(), &status);
    ASSERT_EQ(status, 0);
    size_t at = 0;
    const auto block = [&](size_t* line) {
        std::vector<std::string> b;
        if (*line < want.size())
            b.push_back(want[(*line)++]);  // the node count
        while (*line < want.size() && want[*line].rfind("kind ", 0) == 0)
            b.push_back(want[(*line)++]);
        return b;
    };
    EXPECT_EQ(got[0], block(&at)) << "after creation";
    for (size_t i = 0; i < std::size(steps); ++i) {
        ASSERT_LT(at, want.size());
        EXPECT_EQ(std::to_string(results[i]), want[at++]) << i << " " << steps[i].op << " " << steps[i].item;
        EXPECT_EQ(got[i + 1], block(&at)) << i << " " << steps[i].op << " " << steps[i].item;
    }
    EXPECT_EQ(at, want.size());
}

// The cases by name: the order of equal stacks, the total, the node that
// a removal frees and the next add takes, an empty kind's walk.
TEST_F(ElementCache, StacksWalkSmallestFirstAndFreedNodesComeBack) {
    World() = {{1, {11, 5, 5, 1}}, {2, {11, 5, 2, 1}}, {3, {11, 5, 5, 1}}};
    Inventory() = {1, 2, 3};
    VnElementCacheCreate();
    EXPECT_EQ(State(), (std::vector<std::string>{"nodes 4", "kind 5 total 12 items 2,1,3"}));
    World()[2].units = 7;
    EXPECT_EQ(VnElementCacheUpdate(2), 1u);
    EXPECT_EQ(State(), (std::vector<std::string>{"nodes 4", "kind 5 total 17 items 1,3,2"}));
    EXPECT_EQ(VnElementCacheRemove(1), 1u);
    World()[4] = {11, 6, 1, 1};
    EXPECT_EQ(VnElementCacheAdd(4), 1u);
    EXPECT_EQ(VnElementCacheNodeCount(), 4u) << "the freed node was taken";
    u32 cursor = 0;
    EXPECT_EQ(VnElementCacheNext(9, &cursor), 0u);
    EXPECT_EQ(cursor, VN_ELEMENT_CURSOR_END);
}

// A kind from the server beyond the 41 is logged and left out; 41 is no
// material and says nothing.
TEST_F(ElementCache, KindsBeyondTheLastAreLeftOutWithALogLine) {
    World() = {{1, {11, 50, 5, 1}}, {2, {11, 41, 5, 1}}, {3, {11, 0xFFFFFFFFu, 5, 1}}};
    Inventory() = {1, 2, 3};
    VnElementCacheCreate();
    EXPECT_EQ(State(), (std::vector<std::string>{"nodes 1"}));
    EXPECT_EQ(Logs().size(), 2u);
    for (u32 item : {1u, 2u, 3u}) {
        EXPECT_EQ(VnElementCacheAdd(item), 0u) << item;
        EXPECT_EQ(VnElementCacheUpdate(item), 0u) << item;
        EXPECT_EQ(VnElementCacheRemove(item), 0u) << item;
    }
}

TEST_F(ElementCache, MisuseIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VnElementCacheTotal(0), "cache");
    EXPECT_DEATH(VnElementCacheAdd(1), "cache");
    VnElementCacheDestroy();  // none: nothing happens
    VnElementCacheCreate();
    EXPECT_DEATH(VnElementCacheCreate(), "second");
    EXPECT_DEATH(VnElementCacheTotal(VN_ELEMENT_KINDS), "kind");
}

}  // namespace
}  // namespace VnElementCacheTest
