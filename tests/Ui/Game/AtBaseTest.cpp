// Items over agents: projection, rectangle clamps, the upward overlap pass
// against its oracle, hit test, click and hover, the item hash and the
// module's set-up and tear-down.
#include <random>

#include "Base/rtl/HashBytes.h"
#include "Engine/Frame/FrMouse.h"
#include "tests/Ui/Game/AtKit.h"
#include "tests/Ui/Game/CamRigKit.h"

namespace at_base_test {

using namespace attest;

// Drives items over agents with a fake agent table and checks them against hand-worked numbers or
// an oracle script. A test fills Agents(), creates frames with Item() and reaches the object
// behind a frame with Of(). Update() on one item projects, offsets and clamps its rectangle, while
// AtAvoidUpdate() runs the whole pass and pushes overlapping items upwards. Sizes() feeds
// SizedProc and Events() collects what ListenerProc receives; both are shared statics, so tests
// that use them also clear them. The bucket count of the item hash survives a shutdown, so the
// hash test resets it first.
bool Shown(FrHandle f) {
    return FrFrameIsEnabled(f) != 0;
}

// w is worked out by hand: z + 2 at the feet, z - (height + 12) over the head, z - (0.75 x height
// + 12) over the body. With w = 1 the view point is ((x + 1) x 640, (y + 1) x 512), so 0.5 and
// -0.5 give 960 and 256. Had the body flag won in the fourth row, w would be 113 - 87 = 26 and the
// anchor's x about 628 instead of 320. A quotient of exactly 1 or -1 still counts as on screen.
TEST_F(AtTest, ProjectionTable) {
    struct Row {
        const char* name;
        u32 flags;
        float x, y, z;
        bool onScreen;
        FrPoint anchor;
    } rows[] = {
        {"feet + 2", 0, 0.5f, -0.5f, -1, true, {960, 256}},
        {"12 above the head", AT_ABOVE_HEAD, 0.5f, -0.5f, 113, true, {960, 256}},
        {"12 above three quarters", AT_ABOVE_BODY, 0.5f, -0.5f, 88, true, {960, 256}},
        {"head flag wins over the body flag", AT_ABOVE_HEAD | AT_ABOVE_BODY, -0.5f, 0.5f, 113, true, {320, 768}},
        {"behind the camera", 0, 0.0f, 0.0f, -5, false, {}},
        {"x / w exactly 1 is on screen", 0, 1.0f, 0.0f, -1, true, {1280, 512}},
        {"y / w exactly -1 is on screen", 0, 0.0f, -1.0f, -1, true, {640, 0}},
        {"just outside on the right", 0, 1.0001f, 0.0f, -1, false, {}},
        {"just outside at the top", 0, 0.0f, 1.0001f, -1, false, {}},
        {"w zero", 0, 0.0f, 0.0f, -2, false, {}},
    };
    // The items of earlier rows stay alive through the loop, so each row takes a fresh agent id to
    // keep its frame and hash entry its own.
    u32 agent = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeAgent a;
        a.pos[0] = r.x, a.pos[1] = r.y, a.pos[2] = r.z;
        a.height = 100;
        Agents()[agent] = a;
        const FrHandle f = Item(agent, 10, 10, r.flags);
        AtBase* item = Of(f);
        ASSERT_NE(item, nullptr);
        // Projection is called directly, without Update(), and must report its result in three
        // places that agree: the return value, the frame's enabled state and AT_OFF_SCREEN.
        EXPECT_EQ(AtBaseProject(item), r.onScreen ? 1u : 0u);
        EXPECT_EQ(Shown(f), r.onScreen);
        EXPECT_EQ((item->flags & AT_OFF_SCREEN) != 0, !r.onScreen);
        // Rows off screen leave the expected anchor empty, so it is compared just for those on
        // screen.
        if (r.onScreen) {
            EXPECT_FLOAT_EQ(item->anchor.x, r.anchor.x);
            EXPECT_FLOAT_EQ(item->anchor.y, r.anchor.y);
        }
        ++agent;
    }
}

// Losing the agent hides the item and takes it out of the sorted lists, but neither the frame nor
// the item object is destroyed. That is what lets the same pointer work again when the agent
// returns.
TEST_F(AtTest, AgentThatIsNotLiveHidesItsItemUntilItComesBack) {
    Agents()[7] = AgentAt(400, 300);
    const FrHandle f = Item(7, 97, 17);
    AtBase* item = Of(f);
    EXPECT_FALSE(Shown(f)) << "off screen until the first pass";
    AtAvoidUpdate();
    EXPECT_TRUE(Shown(f));
    // With no buffer and a capacity of 0 the call serves as a count of the sorted items.
    EXPECT_EQ(AtAvoidSortedItems(nullptr, 0), 1u);

    Agents()[7].live = false;
    AtAvoidUpdate();
    EXPECT_FALSE(Shown(f));
    EXPECT_TRUE(item->flags & AT_OFF_SCREEN);
    EXPECT_EQ(AtAvoidSortedItems(nullptr, 0), 0u) << "off screen leaves both lists";
    EXPECT_TRUE(FrFrameIsValid(f));

    // w is -10 + 2 = -8 here, so being live again is not enough: the projection has to succeed as
    // well before the item is shown.
    Agents()[7].pos[2] = -10;  // live again, but behind the camera
    Agents()[7].live = true;
    AtAvoidUpdate();
    EXPECT_FALSE(Shown(f));
    EXPECT_EQ(AtAvoidSortedItems(nullptr, 0), 0u);

    Agents()[7] = AgentAt(400, 300);
    AtAvoidUpdate();
    EXPECT_TRUE(Shown(f));
    EXPECT_EQ(Of(f), item) << "the same item, not a new one";
    // The rectangle is 3 larger than the measured 97 x 17 both ways, that is 100 x 20, centred on
    // the anchor: 400 - 50 = 350 and 300 - 10 = 290.
    EXPECT_FLOAT_EQ(item->rect.left, 350);
    EXPECT_FLOAT_EQ(item->rect.bottom, 290);
    EXPECT_EQ(AtAvoidLiveCount(), 1u);
}

// The clamp shifts the rectangle sideways and keeps its width: 1270 + 50 = 1320 passes 1279, so
// both edges move left by 41. The right edge goes first, and a rectangle moved by it is not
// clamped on the left again, which is why the 1400 wide one ends at -121. Nothing holds the top or
// bottom inside the view.
TEST_F(AtTest, RectangleTable) {
    struct Row {
        const char* name;
        float ax, ay, w, h;
        FrRect want;
    } rows[] = {
        {"inside", 640, 512, 100, 20, {590, 502, 690, 522}},
        {"near the right edge", 1270, 512, 100, 20, {1179, 502, 1279, 522}},
        {"near the left edge", 10, 512, 100, 20, {1, 502, 101, 522}},
        {"wider than the view: right clamp only", 640, 512, 1400, 20, {-121, 502, 1279, 522}},
        {"over the top: never clamped", 640, 1020, 100, 40, {590, 1000, 690, 1040}},
        {"under the bottom: never clamped", 640, 5, 100, 40, {590, -15, 690, 25}},
    };
    u32 agent = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Agents()[agent] = AgentAt(r.ax, r.ay);
        // Update() adds 3 to the measured width and height, so 3 is taken off here to make the
        // table's sizes those of the finished rectangle.
        const FrHandle f = Item(agent, r.w - 3, r.h - 3);
        AtBase* item = Of(f);
        ASSERT_EQ(item->Update(), 1u);
        EXPECT_FLOAT_EQ(item->rect.left, r.want.left);
        EXPECT_FLOAT_EQ(item->rect.bottom, r.want.bottom);
        EXPECT_FLOAT_EQ(item->rect.right, r.want.right);
        EXPECT_FLOAT_EQ(item->rect.top, r.want.top);
        EXPECT_FLOAT_EQ(item->position.x, r.want.left);
        EXPECT_FLOAT_EQ(item->position.y, r.want.bottom);
        // The offset moves the rectangle before the clamp.
        item->offset = FrPoint{-2000, 7};
        // Moved 2000 to the left, every row's rectangle starts left of the view, even the 1400
        // wide one, whose right edge is then at -660. So the left clamp applies to all of them and
        // gives 1.
        item->Update();
        EXPECT_FLOAT_EQ(item->rect.left, 1);
        EXPECT_FLOAT_EQ(item->rect.bottom, r.want.bottom + 7);
        ++agent;
    }
}

// A frame that measures to a fixed size; for the children of a plate.
std::map<FrHandle, FrSize>& Sizes() {
    // Keyed by frame handle. A frame without an entry measures 0 x 0, since the lookup inserts an
    // empty size.
    static std::map<FrHandle, FrSize> sizes;
    return sizes;
}
// Answers a measure request by writing through the record's pointer and returning 1; other
// messages go to the default procedure.
u32 SizedProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_MEASURE) {
        *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = Sizes()[msg->frame];
        return 1;
    }
    return FrFrameDefProc(msg, w, l);
}

// When child 0 exists, its size and not the plate's makes the rectangle: 57 x 17 gives 60 x 20
// around (640, 512). The frame still has its full height of 50, so it starts 50 - 17 = 33 below
// the rectangle's bottom, leaving the name line where the overlap pass reserved room for it.
TEST_F(AtTest, ChildZeroGivesTheRectangleAndTheFrameReachesBelow) {
    Agents()[3] = AgentAt(640, 512);
    const FrHandle f = Item(3, 80, 50);  // the whole plate measures 80 x 50
    const FrHandle name = FrFrameCreate(f, 0, 0, SizedProc, 0, nullptr);
    // The size has to be known before Update(), which measures the child.
    Sizes()[name] = FrSize{57, 17};
    AtBase* item = Of(f);
    ASSERT_EQ(item->Update(), 1u);
    EXPECT_FLOAT_EQ(item->rect.left, 610);
    EXPECT_FLOAT_EQ(item->rect.right, 670);
    EXPECT_FLOAT_EQ(item->rect.bottom, 502);
    EXPECT_FLOAT_EQ(item->rect.top, 522);
    EXPECT_FLOAT_EQ(item->position.y, 502 - 33);
    Sizes().clear();
}

// Rectangles of every item before the pass, creation order.
std::vector<FrRect> PrePass(const std::vector<FrHandle>& items) {
    // Update() alone projects and clamps without looking at other items, so these rectangles are
    // the input the overlap pass starts from. The low 24 bits of a frame's id are the agent id
    // that the hash is searched by.
    std::vector<FrRect> out;
    for (FrHandle f : items) {
        AtBase* it = AtAvoidFind(FrFrameGetId(f) & 0xFFFFFF);
        it->Update();
        out.push_back(it->rect);
    }
    return out;
}

void AppendLayout(std::string* script, const std::vector<FrRect>& rects) {
    char buf[160];
    // One header line with the item count, then left, bottom, right and top for each item. Nine
    // significant digits bring a float back unchanged, which the exact comparison with the oracle
    // needs.
    std::snprintf(buf, sizeof buf, "layout %zu\n", rects.size());
    *script += buf;
    for (const FrRect& r : rects) {
        std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g %.9g\n", double(r.left), double(r.bottom), double(r.right),
                      double(r.top));
        *script += buf;
    }
}

// The comparisons are strict, so plates that merely touch do not overlap: 490 to 510 and 510 to
// 530 is a correct stack.
bool AnyOverlap(const std::vector<FrRect>& r) {
    for (size_t i = 0; i < r.size(); ++i)
        for (size_t j = i + 1; j < r.size(); ++j)
            if (std::max(r[i].left, r[j].left) < std::min(r[i].right, r[j].right) &&
                std::max(r[i].bottom, r[j].bottom) < std::min(r[i].top, r[j].top))
                return true;
    return false;
}

TEST_F(AtTest, OverlapPassMatchesTheOracleOnRandomLayouts) {
    // The fixed seed makes the same 200 layouts on each run, and taking remainders of the raw
    // generator avoids the standard distributions, whose results differ between libraries.
    std::mt19937 rng(275);
    // So few positions for up to 60 items force deep stacks and exact ties. 1270 also brings in
    // the right clamp, and equal sizes at equal places test the order among identical plates.
    const float xs[] = {200, 230, 600, 640, 1000, 1270};
    const float ys[] = {300, 310, 320, 500, 12};
    const FrSize sizes[] = {{97, 17}, {57, 11}, {97, 17}, {197, 37}};
    std::string script;
    std::vector<std::vector<FrRect>> got;
    for (int layout = 0; layout < 200; ++layout) {
        const u32 n = 2 + rng() % 59;
        std::vector<FrHandle> items;
        for (u32 i = 0; i < n; ++i) {
            const AgentId agent = 100 + i;
            float x = xs[rng() % std::size(xs)], y = ys[rng() % std::size(ys)];
            // About a third of the items leave the grid by up to 39 across and 1.75 up, in quarter
            // steps, for partial overlaps.
            if (rng() % 3 == 0)
                x += float(rng() % 40), y += float(rng() % 8) * 0.25f;
            Agents()[agent] = AgentAt(x, y);
            const FrSize s = sizes[rng() % std::size(sizes)];
            items.push_back(Item(agent, s.width, s.height));
        }
        // The starting rectangles must be written down before the pass, because the pass changes
        // them in place.
        AppendLayout(&script, PrePass(items));
        AtAvoidUpdate();
        std::vector<FrRect> after;
        for (FrHandle f : items) {
            after.push_back(Of(f)->rect);
            EXPECT_FLOAT_EQ(Of(f)->position.y, Of(f)->rect.bottom);
        }
        EXPECT_FALSE(AnyOverlap(after)) << "layout " << layout;
        got.push_back(after);
        // The next layout uses the same agent ids from 100 on, and leftover items would take part
        // in its pass.
        for (FrHandle f : items)
            FrFrameDestroy(f);
        Agents().clear();
    }
    // The oracle runs once for all layouts and answers one line per item, in creation order, so a
    // single running index walks both sides.
    const std::vector<std::string> lines = camtest::RunOracle(script, "avoid_oracle.py");
    size_t line = 0;
    for (size_t l = 0; l < got.size(); ++l)
        for (const FrRect& r : got[l]) {
            ASSERT_LT(line, lines.size());
            const std::vector<double> want = camtest::Numbers(lines[line++]);
            ASSERT_EQ(want.size(), 4u);
            // Exact equality is intended: the pass has to reach the very same float as the oracle,
            // not a close one.
            EXPECT_EQ(r.left, float(want[0])) << "layout " << l;
            EXPECT_EQ(r.bottom, float(want[1])) << "layout " << l;
            EXPECT_EQ(r.right, float(want[2])) << "layout " << l;
            EXPECT_EQ(r.top, float(want[3])) << "layout " << l;
        }
    // A surplus of answers would mean that the two sides disagree on the number of items.
    EXPECT_EQ(line, lines.size());
}

TEST_F(AtTest, IdenticalPlatesStackAndTheBackwardScanRestarts) {
    // Two identical plates: the later one's bottom on the earlier one's top.
    Agents()[1] = AgentAt(640, 500);
    Agents()[2] = AgentAt(640, 500);
    const FrHandle a = Item(1, 97, 17), b = Item(2, 97, 17);
    AtAvoidUpdate();
    EXPECT_FLOAT_EQ(Of(b)->rect.bottom, Of(a)->rect.top);
    EXPECT_FLOAT_EQ(Of(a)->rect.bottom, 490);
    // The first pair has to go, or its stack around x = 640 would push the next three plates too.
    FrFrameDestroy(a);
    FrFrameDestroy(b);

    // Centres 500, 501, 502: d moves onto c; the short e misses d but hits
    // c, and moving onto c puts it into d: the scan must restart.
    Agents()[3] = AgentAt(600, 500);
    Agents()[4] = AgentAt(650, 501);
    Agents()[5] = AgentAt(620, 502);
    const FrHandle c = Item(3, 97, 17), d = Item(4, 97, 17), e = Item(5, 57, 7);
    AtAvoidUpdate();
    // Traced: c keeps 490 to 510. d starts at 491 and moves to 510 to 530. e starts at 497 to 507,
    // clear of d, hits c and moves to 510 to 520, which now lies inside d. Just a fresh scan finds
    // that and lifts e to 530.
    std::vector<FrRect> r = {Of(c)->rect, Of(d)->rect, Of(e)->rect};
    EXPECT_FALSE(AnyOverlap(r));
    EXPECT_FLOAT_EQ(Of(c)->rect.bottom, 490);
    EXPECT_FLOAT_EQ(Of(d)->rect.bottom, 510);
    EXPECT_FLOAT_EQ(Of(e)->rect.bottom, 530);
    // The frames were moved where the pass put them.
    FrRectRelayoutPass();
    FrPoint pos{};
    FrSize size{}, parent{};
    u32 fl = 0;
    FrFrameGetGeometry(e, &pos, &size, &parent, &fl);
    // The frame sits at the rectangle's corner, 620 - 30 = 590 across and 530 up, but has its
    // measured width of 57, not the rectangle's 60.
    EXPECT_FLOAT_EQ(pos.y, 530);
    EXPECT_FLOAT_EQ(pos.x, 590);
    EXPECT_FLOAT_EQ(size.width, 57) << "sized to its measure";
}

// Events of the items, as a subscriber sees them.
std::vector<std::vector<u32>>& Events() {
    static std::vector<std::vector<u32>> events;
    return events;
}
// A select event carries two words and a hover event one, so each is copied with its own length;
// reading a second word of a hover record could run past its end.
u32 ListenerProc(const FrMessage* msg, FrParam w, FrParam l) {
    const u32* p = reinterpret_cast<const u32*>(w);
    if (msg->id == AT_EVENT_SELECT) {
        Events().push_back({msg->id, p[0], p[1]});
        return 1;
    }
    if (msg->id == AT_EVENT_HOVER) {
        Events().push_back({msg->id, p[0]});
        return 1;
    }
    return FrFrameDefProc(msg, w, l);
}

u32 Send(FrHandle frame, u32 id, FrParam w) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, 0);
}

u32 Hit(FrHandle frame, float x, float y, float w, float h) {
    // 99 is neither answer, so a frame that leaves the result untouched fails whichever value the
    // test expects.
    u32 result = 99;
    FrHitRecord rec{x, y, w, h, &result};
    Send(frame, FR_MSG_HIT_TEST_CLIENT, reinterpret_cast<FrParam>(&rec));
    return result;
}

// The name is 60 x 12 and the clickable band reaches 10 further both ways, hence the limits 70 and
// 40 - 22 = 18. The points at 69 and 70 across and at 19 and 18 up sit on either side of those
// limits.
TEST_F(AtTest, HitTestClickAndHover) {
    const FrHandle listener = FrFrameCreate(0, 0, 77, ListenerProc, 0, nullptr);
    FrFrameSubscribe(listener, AT_EVENT_SELECT);
    FrFrameSubscribe(listener, AT_EVENT_HOVER);
    Events().clear();
    Agents()[5] = AgentAt(640, 500);
    Agents()[6] = AgentAt(200, 500);
    const FrHandle plate = Item(5, 120, 40, AT_CLICKABLE);
    const FrHandle name = FrFrameCreate(plate, 0, 0, SizedProc, 0, nullptr);
    const FrHandle desc = FrFrameCreate(plate, 0, 1, SizedProc, 0, nullptr);
    Sizes()[name] = FrSize{60, 12};
    Sizes()[desc] = FrSize{120, 20};

    // The band over the name line: y > 40 - 22 and x < 70.
    EXPECT_EQ(Hit(plate, 10, 30, 120, 40), 1u);
    EXPECT_EQ(Hit(plate, 69, 19, 120, 40), 1u);
    EXPECT_EQ(Hit(plate, 10, 18, 120, 40), 0u) << "on the description";
    EXPECT_EQ(Hit(plate, 70, 30, 120, 40), 0u) << "right of the name";
    FrFrameEnable(desc, 0);
    EXPECT_EQ(Hit(plate, 100, 5, 120, 40), 1u) << "a hidden description: the whole frame";
    FrFrameEnable(desc, 1);

    FrMouseMsg down{0, 0, 10, 30, 1, 1, 0};
    Send(plate, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&down));
    // The same press marked as a double click must arrive as 3 instead of 2. The two sends after
    // it, with another button and with the pointer not over the plate, must add no event.
    down.doubleClick = 1;
    Send(plate, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&down));
    down.button = 1;
    Send(plate, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&down));
    down.button = 0, down.over = 0;
    Send(plate, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&down));
    Send(plate, FR_MSG_HOVER, 1);
    // Leaving is reported as a hover of agent 0.
    Send(plate, FR_MSG_HOVER, 0);
    EXPECT_EQ(Events(), (std::vector<std::vector<u32>>{{AT_EVENT_SELECT, 2, 5},
                                                       {AT_EVENT_SELECT, 3, 5},
                                                       {AT_EVENT_HOVER, 5},
                                                       {AT_EVENT_HOVER, 0}}));
    Events().clear();

    // A dead agent's plate, and a plate that is not clickable: nothing.
    Agents()[5].live = false;
    // Built anew because the last press above had cleared over; otherwise a missing event would
    // prove nothing about the dead agent.
    down = FrMouseMsg{0, 0, 10, 30, 1, 1, 0};
    Send(plate, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&down));
    Send(plate, FR_MSG_HOVER, 1);
    const FrHandle plain = Item(6, 50, 20, 0);
    EXPECT_EQ(Hit(plain, 10, 10, 50, 20), 0u);
    Send(plain, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&down));
    Send(plain, FR_MSG_HOVER, 1);
    EXPECT_TRUE(Events().empty());
    FrFrameDestroy(listener);
    Sizes().clear();
}

// AT_DARK just picks the material and makes no quad without AT_BACKGROUND. The layer count shows
// whether a quad exists; the colours of the two materials are checked apart at the end.
TEST_F(AtTest, BackgroundQuadOnLayerZeroWithTheFlagsMaterial) {
    Agents()[5] = AgentAt(640, 500);
    const struct {
        u32 flags;
        u32 count;
    } rows[] = {{AT_BACKGROUND, 1}, {AT_BACKGROUND | AT_DARK, 1}, {0, 0}, {AT_DARK, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.flags);
        const FrHandle f = Item(5, 47, 17, r.flags);
        AtAvoidUpdate();
        FrRectRelayoutPass();
        // The quad is counted after a relayout and a content tick, once the frame has its size and
        // has been painted.
        FrContentTick(0);
        EXPECT_EQ(FrContentLayerCount(f, 0), r.count);
        // The next row makes an item for the same agent, so this one has to go first.
        FrFrameDestroy(f);
    }
    EXPECT_EQ(MaterialOf(AtBackgroundMaterial(0))->colour, AT_BACKGROUND_NORMAL);
    EXPECT_EQ(MaterialOf(AtBackgroundMaterial(1))->colour, AT_BACKGROUND_DARK);
}

TEST_F(AtTest, HashDoublesUpTo1024WhenABucketHoldsFour) {
    // The expected counts start from 8 buckets, and an earlier test may have left a larger table
    // behind.
    AtTestResetHash();
    // Agents whose hashes share the low ten bits share a bucket at every size.
    std::vector<AgentId> ids;
    u32 target = 0;
    // These are the bytes of agent id 1 in little-endian order, so id 1 is itself the first match
    // of the search.
    HashBytes(&target, "\x01\x00\x00\x00", 4);
    for (AgentId id = 1; ids.size() < 13; ++id) {
        u32 h = 0;
        HashBytes(&h, &id, 4);
        if ((h & 1023) == (target & 1023))
            ids.push_back(id);
    }
    // Agent ids share the frame id with a kind in its top byte, so they must fit into 24 bits.
    ASSERT_LT(ids.back(), 0x1000000u);
    // Four items fit into one bucket at size 8. The fifth finds it full and doubles the table to
    // 16, but all of them still fall together, so each further item doubles it again until the
    // eleventh reaches 1024. From there the bucket just grows longer.
    const u32 want[] = {8, 8, 8, 8, 16, 32, 64, 128, 256, 512, 1024, 1024, 1024};
    std::vector<FrHandle> frames;
    for (size_t i = 0; i < ids.size(); ++i) {
        Agents()[ids[i]] = AgentAt(640, 500);
        frames.push_back(Item(ids[i], 10, 10));
        EXPECT_EQ(AtAvoidBucketCount(), want[i]) << "after item " << i;
        // Each doubling redistributes the items, so those added earlier are looked up again after
        // every step.
        for (size_t k = 0; k <= i; ++k)
            ASSERT_NE(AtAvoidFind(ids[k]), nullptr) << "item " << k << " after item " << i;
        EXPECT_EQ(AtAvoidFind(ids[i])->agent, ids[i]);
    }
    EXPECT_EQ(AtAvoidLiveCount(), 13u);
    EXPECT_EQ(AtAvoidFind(ids.back() + 1), nullptr);
    // Removing an item from the middle of the shared bucket must not cut off the ones behind it.
    FrFrameDestroy(frames[3]);
    EXPECT_EQ(AtAvoidFind(ids[3]), nullptr);
    EXPECT_NE(AtAvoidFind(ids[4]), nullptr);
    EXPECT_EQ(AtAvoidLiveCount(), 12u);
}

TEST_F(AtTest, ShutdownDeletesItemsAndCloseEverythingAndSetUpAgainKeepsTheHash) {
    const int before = RecLiveObjects();
    EXPECT_NE(AtPartyIconList(), nullptr);
    EXPECT_NE(AtBackgroundMaterial(0), nullptr);
    for (AgentId a = 1; a <= 3; ++a) {
        Agents()[a] = AgentAt(300.0f * float(a), 500);
        Item(a, 50, 20, AT_BACKGROUND);
    }
    AtAvoidUpdate();
    FrCacheDraw(0);
    // Remembered before the shutdown, since the table keeps its size through it.
    const u32 buckets = AtAvoidBucketCount();
    AtShutdown();
    FrContentTick(0);
    EXPECT_EQ(AtAvoidLiveCount(), 0u);
    EXPECT_EQ(AtPartyIconList(), nullptr);
    EXPECT_EQ(AtBackgroundMaterial(0), nullptr);
    EXPECT_EQ(AtBackgroundMaterial(1), nullptr);
    EXPECT_EQ(FrFrameGetChild(view, 0x3000001), 0u) << "the item's frame went with it";
    // Fewer than before the items were made, because the icon list and the background materials of
    // the set-up are released as well.
    EXPECT_LT(RecLiveObjects(), before);

    AtInitialize();
    // Set-up has to create exactly as many objects as the first one did; a higher count would
    // point to a leak across the shutdown.
    EXPECT_EQ(RecLiveObjects(), before);
    EXPECT_EQ(AtAvoidBucketCount(), buckets);
    const FrHandle f = Item(9, 50, 20);
    AtAvoidUpdate();
    EXPECT_EQ(Of(f)->agent, 9u) << "items work after the second set-up";
}

// An item whose placement runs the pass again: the other list is not empty.
class ReentrantItem : public AtAvoid {
public:
    using AtAvoid::AtAvoid;
    // Stays false for the first pass, so that the item can enter the sorted list in the ordinary
    // way.
    static inline bool reenter = false;
    u32 Update() override {
        if (reenter)
            AtAvoidUpdate();
        // Reached directly when reenter is false, which makes the item behave like a plain
        // AtAvoid.
        return AtAvoid::Update();
    }
};

// The set-up has already initialized the module, so one more AtInitialize() is the first fatal
// case. The rows are lambdas without captures, as a plain function pointer requires, and get the
// view as an argument.
TEST_F(AtTest, ConsistencyChecksAreFatal) {
    Agents()[1] = AgentAt(300, 500);
    Agents()[2] = AgentAt(600, 500);
    Item(1, 50, 20);
    Item(2, 50, 20);
    AtAvoidUpdate();
    const struct {
        const char* name;
        void (*run)(FrHandle view);
    } rows[] = {
        {"a second party icon list", [](FrHandle) { AtInitialize(); }},
        {"a sorted list not empty when it becomes current",
         [](FrHandle v) {
             const FrHandle f = FrFrameCreate(v, 0, 0x3000003, FrFrameDefProc, 0, nullptr);
             ReentrantItem* item = new ReentrantItem(f, 3);
             // Borrows the live agent 1, so that the item projects onto the screen and is sorted
             // by the first pass. The second pass then calls itself from within Update() while a
             // list is still filled.
             item->agent = 1;
             AtAvoidUpdate();
             ReentrantItem::reenter = true;
             AtAvoidUpdate();
         }},
    };
    // In this style the child process runs the test again from its start, so reenter and the extra
    // item never exist in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FR_FATAL(r.run(view), "AtBase");
    }
}

}  // namespace at_base_test
