/*
 * Exercises a spatial tree of axis-aligned boxes whose item nodes are owned by the caller and
 * linked in place. The fixture tests work on a pair of items with hand-computed cells, so the
 * exact shape of the tree can be stated after an insert, update or remove. The last test runs
 * random operations beside a plain set that mirrors the contents, then holds the tree against it
 * in CheckTree and line queries against the slab test in Crosses. A box is edited directly in its
 * node, and Update has to follow before the tree is checked or queried.
 */
#include "Sound/Engine/src/SndLibGeometryTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

struct Item {
    SndLibGeoNode node;
    int id = 0;
};

// The box holds minimum and maximum in turn, so a centre of 1024 on y with half 0.5 gives box[2] =
// 1023.5 and box[3] = 1024.5.
void SetBox(Item& it, float cx, float cy, float cz, float half) {
    const float c[3] = {cx, cy, cz};
    for (int a = 0; a < 3; ++a) {
        it.node.box[2 * a] = c[a] - half;
        it.node.box[2 * a + 1] = c[a] + half;
    }
}

// Scale 2^-20: one world unit is 2^10 in cells, so a box of extent 1 has key 2^10.
constexpr float kWorld = 1048576.0f;
// With this origin and scale a centre x lands in cell 2^30 + x * 1024, so 0 is the middle of the
// cell range and 5 maps to 2^30 + 5120.
const float kOrigin[3] = {0, 0, 0};

struct Recorder {
    std::vector<SndLibGeoNode*> visits;
    size_t stopAfter = SIZE_MAX;
};

uint32_t Record(SndLibGeoNode* item, void* user) {
    auto* r = static_cast<Recorder*>(user);
    r->visits.push_back(item);
    // 0x100 is non-zero as a whole but has a zero low byte, so a query that tested the full word
    // would carry on and the early-stop checks would fail.
    return r->visits.size() >= r->stopAfter ? 0x100 : 1;  // only the low byte counts
}

// Two items a y cell bit 2^20 apart, keys 2^10.
struct PairTree : testing::Test {
    Item a, b, c, big;  // outlive the tree
    // Members are destroyed in reverse order, so declaring the tree after the items makes it go
    // first, while the nodes it links still exist.
    SndLibGeometryTree tree{kOrigin, kWorld};
    void SetUp() override {
        SetBox(a, 0, 0, 0, 0.5f);
        SetBox(b, 0, 1024, 0, 0.5f);
        ASSERT_EQ(tree.Insert(&a.node), kSndLibOk);
        ASSERT_EQ(tree.Insert(&b.node), kSndLibOk);
    }
};

// The centres are 1024 units apart on y, which is 1024 * 1024 = 2^20 cells. Bit 20 is therefore
// the highest one in which the cells differ, and the root takes it as its key and y as its axis.
TEST_F(PairTree, TwoItemsSplitOnTheAxisAndBitWhereTheirCellsFirstDiffer) {
    EXPECT_EQ(a.node.key, 1024u);
    EXPECT_EQ(b.node.cell[1] ^ a.node.cell[1], 1u << 20);
    SndLibGeoNode* n = tree.Root();
    ASSERT_FALSE(n->flags & kSndLibGeoItem);
    EXPECT_EQ(n->flags & kSndLibGeoAxisMask, 1u);
    EXPECT_EQ(n->key, 1u << 20);
    EXPECT_EQ(n->child[0], &b.node);  // the one with the bit set
    EXPECT_EQ(n->child[1], &a.node);
    EXPECT_EQ(a.node.parent, n);
    EXPECT_TRUE(n->flags & kSndLibGeoBoundsValid);
    EXPECT_EQ(n->box[2], -0.5f);
    EXPECT_EQ(n->box[3], 1024.5f);
}

TEST_F(PairTree, MovingWithinTheCellOnlyRefreshesBounds) {
    SndLibGeoNode* n = tree.Root();
    // Placing the item again would clear this owner's bit.
    a.node.flags |= kSndLibGeoReleased;
    // 0.3 and 0.2 units are about 307 and 205 cells, both below the key of 1024, so the cell bits
    // from the key upwards stay the same and the item keeps its place.
    SetBox(a, 0.3f, 0.2f, 0, 0.5f);  // cell bits below the key only
    ASSERT_EQ(tree.Update(&a.node), kSndLibOk);
    EXPECT_TRUE(a.node.flags & kSndLibGeoReleased);
    EXPECT_EQ(tree.Root(), n);
    EXPECT_EQ(n->child[1], &a.node);
    EXPECT_EQ(n->box[1], 0.3f + 0.5f);
    EXPECT_EQ(n->box[2], 0.2f - 0.5f);
    // Out of its cell on x: the item is placed again and a node splits on x above.
    SetBox(a, 4096, 0, 0, 0.5f);
    ASSERT_EQ(tree.Update(&a.node), kSndLibOk);
    EXPECT_FALSE(a.node.flags & kSndLibGeoReleased);
    EXPECT_EQ(tree.Root()->flags & kSndLibGeoAxisMask, 0u);
    float box[6];
    tree.OverallBounds(box);
    EXPECT_EQ(box[1], 4096.5f);
}

// c lies 2^26 cells away on x, so its node sits above the pair's. Taking b out leaves a alone
// under the y node, and a moves up into the root's slot; the root dissolves the same way when c
// goes.
TEST_F(PairTree, RemovingTheOnlyItemOfAChildSlotDissolvesTheNode) {
    SetBox(c, 1 << 16, 0, 0, 0.5f);  // splits above the y node on x
    ASSERT_EQ(tree.Insert(&c.node), kSndLibOk);
    SndLibGeoNode* root = tree.Root();
    SndLibGeoNode* ynode = a.node.parent;
    ASSERT_NE(root, ynode);
    ASSERT_EQ(ynode->parent, root);
    tree.Remove(&b.node);
    EXPECT_EQ(a.node.parent, root);
    EXPECT_TRUE(root->child[0] == &a.node || root->child[1] == &a.node);
    EXPECT_FALSE(b.node.flags & kSndLibGeoInTree);
    EXPECT_EQ(b.node.parent, nullptr);
    EXPECT_EQ(root->box[3], 0.5f);  // b's box is gone from the bounds
    tree.Remove(&c.node);
    EXPECT_EQ(tree.Root(), &a.node);
    tree.Remove(&a.node);
    EXPECT_EQ(tree.Root(), nullptr);
    float box[6];
    tree.OverallBounds(box);
    for (float v : box)
        EXPECT_EQ(v, 0.0f);
}

// The root's box guards its children but not its chain. It spans x from -1024 to 1024, so the
// segment from x = 5000 to 6000 misses it, yet big is still reported.
TEST_F(PairTree, ASegmentOutsideTheRootsBoxVisitsOnlyTheRootsChain) {
    SetBox(big, 0, 512, 0, 1024);  // key 2^21: joins the root's chain
    ASSERT_EQ(tree.Insert(&big.node), kSndLibOk);
    ASSERT_EQ(tree.Root()->next, &big.node);
    EXPECT_EQ(tree.Root()->box[3], 1536.0f);
    Recorder rec;
    const float p0[3] = {5000, 0, 0}, p1[3] = {6000, 100, 0};
    EXPECT_EQ(tree.LineQuery(Record, &rec, p0, p1), 1);
    EXPECT_EQ(rec.visits, std::vector<SndLibGeoNode*>{&big.node});
    // Through a: the chain, then a only.
    rec.visits.clear();
    const float q0[3] = {0, -10, 0}, q1[3] = {0, 10, 0};
    EXPECT_EQ(tree.LineQuery(Record, &rec, q0, q1), 1);
    EXPECT_EQ(rec.visits, (std::vector<SndLibGeoNode*>{&big.node, &a.node}));
    rec.visits.clear();
    rec.stopAfter = 1;
    EXPECT_EQ(tree.LineQuery(Record, &rec, q0, q1), 0);
    EXPECT_EQ(rec.visits.size(), 1u);
}

TEST(SndLibGeometryTree, DegenerateBoxesGetDefinedKeysAndClampedCells) {
    SndLibGeometryTree tree(kOrigin, kWorld);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The key is 1 when a box has no positive extent and 2^31 for an infinite one. Cells clamp to
    // 0 and 2^31, and a centre that is not a number, such as that of -inf and inf, gives 0. The
    // inverted box 3, 1 still has its centre at 2, hence 2^30 + 2048.
    struct Case {
        float box[6];
        uint32_t key;
        uint32_t cell[3];
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 1u, {1u << 30, 1u << 30, 1u << 30}},
        {{5, 5, -1, -1, 2, 2}, 1u, {(1u << 30) + 5120, (1u << 30) - 1024, (1u << 30) + 2048}},
        {{1e30f, 1e30f, -1e30f, -1e30f, 0, 0}, 1u, {1u << 31, 0, 1u << 30}},
        {{-inf, inf, 0, 0, nan, nan}, 1u << 31, {0, 1u << 30, 0}},
        {{3, 1, 0, 0, 0, 0}, 1u, {(1u << 30) + 2048, 1u << 30, 1u << 30}},  // inverted: no extent
    };
    for (const Case& c : cases) {
        uint32_t key, cell[3];
        tree.ComputeKeyAndCell(c.box, &key, cell);
        EXPECT_EQ(key, c.key) << c.box[0];
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(cell[a], c.cell[a]) << c.box[0] << " axis " << a;
    }
}

// Every item reachable once, parents consistent, every internal box holding its subtree.
void CheckTree(const SndLibGeometryTree& tree, const std::set<SndLibGeoNode*>& expected) {
    std::multiset<SndLibGeoNode*> seen;
    std::vector<const SndLibGeoNode*> all;
    auto contains = [](const SndLibGeoNode* outer, const SndLibGeoNode* inner) {
        for (int a = 0; a < 3; ++a)
            if (inner->box[2 * a] < outer->box[2 * a] || inner->box[2 * a + 1] > outer->box[2 * a + 1])
                return false;
        return true;
    };
    // Returns every item below n (chains included) to check the node's box.
    std::function<std::vector<const SndLibGeoNode*>(const SndLibGeoNode*)> walk =
        [&](const SndLibGeoNode* n) -> std::vector<const SndLibGeoNode*> {
        std::vector<const SndLibGeoNode*> below;
        const SndLibGeoNode* prev = n;
        for (const SndLibGeoNode* c = n->next; c; prev = c, c = c->next) {
            EXPECT_EQ(c->parent, prev);
            EXPECT_TRUE(c->flags & kSndLibGeoChained);
            // Keys must not fall along a chain. An internal node's key is a split bit and not an
            // item's size, so its first link is compared with 0 and may have any key.
            EXPECT_LE(prev == n && !(n->flags & kSndLibGeoItem) ? 0u : prev->key, c->key);
            seen.insert(const_cast<SndLibGeoNode*>(c));
            below.push_back(c);
        }
        if (n->flags & kSndLibGeoItem) {
            seen.insert(const_cast<SndLibGeoNode*>(n));
            below.push_back(n);
            return below;
        }
        // An internal node must have both children, since a node left with one is dissolved on
        // removal.
        for (const SndLibGeoNode* ch : n->child) {
            EXPECT_NE(ch, nullptr);
            if (!ch)
                continue;
            EXPECT_EQ(ch->parent, n);
            EXPECT_FALSE(ch->flags & kSndLibGeoChained);
            for (const SndLibGeoNode* x : walk(ch))
                below.push_back(x);
        }
        for (const SndLibGeoNode* x : below)
            EXPECT_TRUE(contains(n, x)) << "internal box misses an item";
        return below;
    };
    if (tree.Root()) {
        EXPECT_EQ(tree.Root()->parent, nullptr);
        walk(tree.Root());
    }
    EXPECT_EQ(seen.size(), expected.size());
    for (SndLibGeoNode* e : expected)
        EXPECT_EQ(seen.count(e), 1u);
}

// Slab test in double; the box is shrunk a little so that grazing segments
// are not demanded of the float clipping.
bool Crosses(const float box[6], const float p0[3], const float p1[3]) {
    // t0 and t1 bound the part of the segment that is inside the slabs handled so far. For a slab
    // from 0 to 10 and a segment from -5 to 15 they become about 0.25 and 0.75.
    double t0 = 0, t1 = 1;
    for (int a = 0; a < 3; ++a) {
        const double lo = box[2 * a] + 1e-3, hi = box[2 * a + 1] - 1e-3;
        // A box thinner than 0.002 on an axis turns inside out after shrinking and is not demanded
        // of the query, which covers the flat boxes of the random test.
        if (lo > hi)
            return false;
        const double d = double(p1[a]) - p0[a];
        if (std::fabs(d) < 1e-12) {
            if (p0[a] < lo || p0[a] > hi)
                return false;
            continue;
        }
        double ta = (lo - p0[a]) / d, tb = (hi - p0[a]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

TEST(SndLibGeometryTree, RandomInsertMoveRemoveKeepsTheTreeWholeAndTheQueryComplete) {
    std::vector<Item> items(120);  // outlives the tree
    const float origin[3] = {10, -20, 5};
    SndLibGeometryTree tree(origin, 4096.0f);
    std::mt19937 rng(273);
    std::uniform_real_distribution<float> pos(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::set<SndLibGeoNode*> in;
    auto randomBox = [&](Item& it) {
        // Mostly small, now and then large or flat boxes.
        const float size = unit(rng) < 0.1f ? 600.0f * unit(rng) : 20.0f * unit(rng);
        for (int a = 0; a < 3; ++a) {
            const float c = pos(rng), h = unit(rng) < 0.05f ? 0.0f : size * unit(rng);
            it.node.box[2 * a] = c - h;
            it.node.box[2 * a + 1] = c + h;
        }
    };
    for (int step = 0; step < 1500; ++step) {
        Item& it = items[rng() % items.size()];
        const float op = unit(rng);
        if (!in.count(&it.node)) {
            randomBox(it);
            ASSERT_EQ(tree.Insert(&it.node), kSndLibOk);
            in.insert(&it.node);
        } else if (op < 0.5f) {
            if (op < 0.25f) {  // a small move
                for (float& v : it.node.box)
                    v += 0.01f;
            } else {
                randomBox(it);
            }
            ASSERT_EQ(tree.Update(&it.node), kSndLibOk);
        } else {
            tree.Remove(&it.node);
            in.erase(&it.node);
        }
        if (step % 25 == 0) {
            CheckTree(tree, in);
            if (testing::Test::HasFailure())
                return;
        }
        if (step % 10 == 0 && !in.empty()) {
            float p0[3], p1[3];
            for (int a = 0; a < 3; ++a)
                p0[a] = pos(rng), p1[a] = pos(rng);
            Recorder rec;
            ASSERT_EQ(tree.LineQuery(Record, &rec, p0, p1), 1);
            std::set<SndLibGeoNode*> visited(rec.visits.begin(), rec.visits.end());
            EXPECT_EQ(visited.size(), rec.visits.size()) << "an item visited twice";
            // The check goes one way: a crossed box must be visited, while extra visits are
            // allowed because the query may report items whose boxes the segment misses.
            for (SndLibGeoNode* n : in)
                if (Crosses(n->box, p0, p1)) {
                    EXPECT_TRUE(visited.count(n)) << "step " << step;
                }
            // Record pushes before it compares, so the smallest count it can stop at is 1, and a
            // single visit halved would ask for 0. With 5 visits the rerun stops after 2.
            if (rec.visits.size() > 1) {
                Recorder stop;
                stop.stopAfter = rec.visits.size() / 2;
                EXPECT_EQ(tree.LineQuery(Record, &stop, p0, p1), 0);
                EXPECT_EQ(stop.visits.size(), stop.stopAfter);
            }
        }
    }
    CheckTree(tree, in);
}

}  // namespace
