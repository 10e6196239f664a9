// The frame tree, child lookups and the window activation order.
#include <random>
#include <tuple>

#include "Base/rtl/Str.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// Fixture that reads the tree through the public lookups, so that tests can compare whole orders
// as lists of handles.
class FrRelationTest : public FrameTest {
protected:
    // Starts with the child that the first kind yields and follows the next kind from child to
    // child until 0 comes back.
    std::vector<FrHandle> Walk(FrHandle parent, u32 first, u32 next) {
        std::vector<FrHandle> out;
        for (FrHandle h = FrFrameGetRelative(parent, first, 0); h;
             h = FrFrameGetRelative(parent, next, h))
            out.push_back(h);
        return out;
    }
    std::vector<FrHandle> Layers(FrHandle parent) { return Walk(parent, 0, 2); }
    // Lists the windows from bottom to top, so the one activated last is normally at the end.
    std::vector<FrHandle> Windows() {
        TArray<FrFrameRecord*> list;
        FrWindowList(&list);
        std::vector<FrHandle> out;
        for (FrFrameRecord* r : list)
            out.push_back(r->chain.handle);
        return out;
    }
    using V = std::vector<FrHandle>;
};

TEST_F(FrRelationTest, SortKeysOrderLayersAndEqualKeysKeepCreationOrder) {
    FrHandle p = Make(0, 0);
    FrHandle a = Make(p, 0), b = Make(p, 0), c = Make(p, 0);
    struct Step {
        FrHandle frame;
        i32 key;
        std::vector<FrHandle> layers;
    };
    // Each step starts from the order the previous one left. A changed key puts the frame behind
    // those with an equal key: when b gets 5 it lands behind a, which already has 5. Setting the
    // key it already has moves nothing.
    const Step steps[] = {
        {a, 5, {b, c, a}},
        {b, 5, {c, a, b}},  // equal keys: in creation order... of re-insertion
        {c, 5, {a, b, c}},
        {c, 5, {a, b, c}},  // unchanged: nothing moves
        {a, 6, {b, c, a}},  // a raised key moves the frame behind
        {c, -1, {c, b, a}},
    };
    for (const Step& s : steps) {
        FrFrameSetLayer(s.frame, s.key);
        EXPECT_EQ(Layers(p), s.layers) << s.frame << " to " << s.key;
    }
    // The creation order is not touched.
    EXPECT_EQ(Walk(p, 1, 5), (V{a, b, c}));
    // Children created with equal keys keep creation order.
    FrHandle d = Make(p, 0);
    // The keys are now c -1, b 5 and a 6, and the new frame lands between c and b.
    EXPECT_EQ(Layers(p), (V{c, d, b, a}));
}

TEST_F(FrRelationTest, RelationKinds) {
    FrHandle p = Make(0, 0);
    FrHandle a = Make(p, 0), b = Make(p, 0), c = Make(p, 0);
    // Layer order b c a now differs from creation order a b c, so a kind that follows the wrong
    // order gives a wrong answer below.
    FrFrameSetLayer(a, 1);  // layers: b c a
    struct Case {
        u32 kind;
        FrHandle ref;
        FrHandle want;
    };
    // Kinds 0 and 7 give the ends of the layer order, and 2 and 4 step forwards and backwards in
    // it. Kinds 1 and 3 give the ends of the creation order, and 5 and 6 step in that. Stepping
    // past an end gives 0: from a, kind 2 finds nothing, while kind 5 finds b.
    const Case cases[] = {
        {0, 0, b}, {1, 0, a}, {3, 0, c}, {7, 0, a}, {2, b, c}, {2, a, 0}, {4, c, b},
        {4, b, 0}, {5, a, b}, {5, c, 0}, {6, b, a}, {6, a, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(FrFrameGetRelative(p, k.kind, k.ref), k.want) << k.kind << " from " << k.ref;
    FrHandle empty = Make(0, 0);
    // The kinds that need no reference give 0 for a parent without children.
    for (u32 kind : {0u, 1u, 3u, 7u})
        EXPECT_EQ(FrFrameGetRelative(empty, kind, 0), 0u);
}

TEST_F(FrRelationTest, MovesInCreationOrder) {
    FrHandle p = Make(0, 0);
    FrHandle a = Make(p, 0), b = Make(p, 0), c = Make(p, 0);
    struct Step {
        FrHandle frame;
        u32 mode;
        FrHandle sibling;
        std::vector<FrHandle> order;
    };
    // The steps build on each other. Mode 0 puts the frame right behind the sibling, or at the
    // front without one; mode 1 puts it right before the sibling, or at the end without one. From
    // a b c, moving a with mode 0 and sibling b gives b a c. Mode 7 is expected to leave the order
    // as it was.
    const Step steps[] = {
        {c, 0, 0, {c, a, b}}, {c, 1, 0, {a, b, c}}, {a, 0, b, {b, a, c}},
        {c, 1, b, {c, b, a}}, {a, 7, 0, {c, b, a}},
    };
    for (const Step& s : steps) {
        FrFrameMoveSibling(s.frame, s.mode, s.sibling);
        EXPECT_EQ(Walk(p, 1, 5), s.order);
    }
    // Moves in the creation order leave the layer order alone.
    EXPECT_EQ(Layers(p), (V{a, b, c}));
}

TEST_F(FrRelationTest, LookupsByIdAndByName) {
    FrHandle p = Make(0, 0, 40);
    FrHandle first = Make(p, 0, 7, 0, u"Close");
    FrHandle second = Make(p, 0, 8, 0, u"CLOSE");
    FrHandle other = Make(0, 0, 7, 0, u"close");  // same id and name under another parent
    FrFrameRecord* prec = FrHandleToRecord(p);
    // The hash ignores case, so this one value stands for "Close" and "CLOSE" alike.
    u32 hash = StrHashIW(u"close");
    EXPECT_EQ(FrFrameGetChild(0, 40), p);
    EXPECT_EQ(FrFrameGetChild(p, 7), first);
    EXPECT_EQ(FrFrameGetChild(0, 7), other);
    EXPECT_EQ(FrFrameGetChild(p, 9), 0u);
    EXPECT_EQ(FrRelationFindChildByName(&prec->relation, hash)->chain.handle, first);
    FrFrameDestroy(first);
    // The second child, whose name differs only in case, is still alive, yet the name lookup finds
    // nothing once the first is gone. The lookup by id still finds it.
    EXPECT_EQ(FrRelationFindChildByName(&prec->relation, hash), nullptr);
    EXPECT_EQ(FrFrameGetChild(p, 8), second);
    EXPECT_EQ(FrFrameGetParent(second), p);
    EXPECT_EQ(FrFrameGetParent(RootHandle()), 0u);
    EXPECT_EQ(FrFrameGetId(second), 8u);
    EXPECT_EQ(FrFrameIsAncestor(p, second), 1u);
    // A frame counts as its own ancestor.
    EXPECT_EQ(FrFrameIsAncestor(second, second), 1u);
    EXPECT_EQ(FrFrameIsAncestor(second, p), 0u);
    EXPECT_EQ(FrFrameIsAncestor(p, 0), 0u);
}

// Against a model: the child found by id is the first created of the live
// children with that id, through growth and removals of the index.
TEST_F(FrRelationTest, LookupByIdMatchesAModelUnderRandomChurn) {
    // The fixed seed makes a failure repeat at the same step.
    std::mt19937 rng(77);
    // The two parents have ids outside the 0 to 39 used for the children, so a lookup under the
    // root cannot hit them by accident.
    V parents = {RootHandle(), Make(0, 0, 1000), Make(0, 0, 1001)};
    std::vector<std::tuple<FrHandle, u32, FrHandle>> live;  // parent, id, child in creation order
    for (int step = 0; step < 6000; ++step) {
        // Up to 50 live children each step creates one; after that about two steps in three create
        // and one destroys. The index therefore grows by about a third of a child per step, to
        // some 2000 by the end.
        if (live.size() < 50 || rng() % 3) {
            FrHandle p = parents[rng() % parents.size()];
            u32 id = rng() % 40;
            live.emplace_back(p, id, Make(p, 0, id));
        } else {
            size_t k = rng() % live.size();
            FrFrameDestroy(std::get<2>(live[k]));
            // Erasing in place keeps the rest in creation order, which the search below relies on
            // to meet the oldest match first.
            live.erase(live.begin() + long(k));
        }
        if (step % 500 == 0)
            FrHandleReleaseDeferred();
        FrHandle p = parents[rng() % parents.size()];
        u32 id = rng() % 40;
        FrHandle want = 0;
        for (auto& [lp, lid, child] : live) {
            if (lp == p && lid == id) {
                want = child;
                break;
            }
        }
        ASSERT_EQ(FrFrameGetChild(p, id), want) << "step " << step;
    }
}

TEST_F(FrRelationTest, SafeWalkGoesOnPastDestroyedChildren) {
    FrHandle p = Make(0, 0);
    struct Case {
        u32 first, next;
        bool backwards;
    };
    // Kinds 1 and 5 walk from the first created child on, 3 and 6 from the last one back. The walk
    // destroys all it visits, so the second pass starts with a childless parent again.
    for (const Case& c : {Case{1, 5, false}, Case{3, 6, true}}) {
        V kids = {Make(p, 0), Make(p, 0), Make(p, 0), Make(p, 0)};
        if (c.backwards)
            kids = V(kids.rbegin(), kids.rend());
        // Keeps the walk's position: the child just visited is destroyed before the next call, so
        // it could not serve as the reference itself.
        FrRelation placeholder;
        FrFrameRecord* prec = FrHandleToRecord(p);
        V seen;
        for (FrFrameRecord* r = FrRelationGetSafe(&prec->relation, c.first, &placeholder); r;
             r = FrRelationGetSafe(&prec->relation, c.next, &placeholder)) {
            seen.push_back(r->chain.handle);
            FrFrameDestroy(r->chain.handle);
        }
        EXPECT_EQ(seen, kids);
        // Once the walk has run to its end the placeholder is out of the list and may go out of
        // scope.
        EXPECT_FALSE(placeholder.creationLink.IsLinked());
    }
}

// ---------------------------------------------------------------- windows

TEST_F(FrRelationTest, NewWindowsTakeActivationAndClosingHandsItDown) {
    FrHandle w1 = Make(0, 0, 1, FR_STYLE_WINDOW);
    TakeLog();
    FrHandle w2 = Make(0, 1, 2, FR_STYLE_WINDOW);
    // An entry reads class letter, handle and message. The old window's "A@2:2=0" comes before the
    // new window's "B@3:2=1", so the two are never told they are active at the same time.
    EXPECT_EQ(TakeLog(), (Log{"B@0:5", "B@0:4", "A@2:2=0", "B@3:9", "B@3:2=1", "B@3:41/2",
                              "H@1:40/2<3", "B@3:10"}));
    EXPECT_EQ(Windows(), (V{w1, w2}));
    FrHandle inner = Make(w1, 2);
    TakeLog();
    FrFrameActivate(inner);  // the window that holds the frame
    // Activation goes to w1, which holds the frame; the inner frame itself gets no message.
    EXPECT_EQ(TakeLog(), (Log{"B@3:2=0", "A@2:2=1"}));
    EXPECT_EQ(Windows(), (V{w2, w1}));
    FrFrameClose(w1);
    Log log = TakeLog();
    // The child goes first, then activation passes from w1 to w2, and only then is w1 itself
    // detached.
    Log want = {"C@4:11", "A@2:2=0", "B@3:2=1", "A@2:11"};
    Log got;
    for (const std::string& s : log) {
        if (s.ends_with(":11") || s.find(":2=") != std::string::npos)
            got.push_back(s);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(Windows(), (V{w2}));
    FrFrameActivate(Make(0, 0));  // outside any window: only deactivates
    EXPECT_EQ(TakeLog().back(), "B@3:2=0");
}

TEST_F(FrRelationTest, TooltipWindowAndDragImageStayAboveOrdinaryWindows) {
    FrHandle w1 = Make(0, 0, 1, FR_STYLE_WINDOW);
    FrHandle tip = Make(0, 0, 0xFFFFFFFF, FR_STYLE_WINDOW);
    FrHandle drag = Make(0, 0, 3, FR_STYLE_WINDOW);
    FrWindowSetDragImage(FrHandleToRecord(drag));
    // The tooltip window was made before the drag image and still ends up above it.
    EXPECT_EQ(Windows(), (V{w1, drag, tip}));
    FrHandle w2 = Make(0, 0, 4, FR_STYLE_WINDOW);
    EXPECT_EQ(Windows(), (V{w1, w2, drag, tip}));
    FrFrameActivate(w1);
    EXPECT_EQ(Windows(), (V{w2, w1, drag, tip}));
    // Activating the drag image does not lift it over the tooltip.
    FrFrameActivate(drag);
    EXPECT_EQ(Windows(), (V{w2, w1, drag, tip}));
    FrFrameActivate(tip);
    EXPECT_EQ(FrWindowTop(), FrHandleToRecord(tip));
    FrFrameDestroy(drag);
    FrHandle w3 = Make(0, 0, 5, FR_STYLE_WINDOW);
    // With the drag image gone, a new window goes directly below the tooltip.
    EXPECT_EQ(Windows(), (V{w2, w1, w3, tip}));
}

using FrRelationDeathTest = FrRelationTest;

TEST_F(FrRelationDeathTest, KindsWithoutReferenceAndUnknownKindsAreFatal) {
    FrHandle p = Make(0, 0);
    FrHandle nested = Make(p, 0);
    // These kinds step from a child, so a reference of 0 leaves them nowhere to start.
    for (u32 kind : {2u, 4u, 5u, 6u})
        EXPECT_FR_FATAL(FrFrameGetRelative(p, kind, 0), "FrApi");
    // One past 7, the highest kind in use.
    EXPECT_FR_FATAL(FrFrameGetRelative(p, 8, 0), "FrApi");
    EXPECT_FR_FATAL(FrRelationGetSafe(&FrHandleToRecord(p)->relation, 1, nullptr), "FrRelation");
    // The root has no parent and so no siblings to move among.
    EXPECT_FR_FATAL(FrFrameMoveSibling(RootHandle(), 0, 0), "FrRelation");
    // The reference must be a sibling, and nested is a child of p.
    EXPECT_FR_FATAL(FrFrameMoveSibling(p, 0, nested), "FrRelation");
}

}  // namespace
