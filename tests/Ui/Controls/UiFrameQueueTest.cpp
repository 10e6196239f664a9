// Frame queue containers: which waiting frame becomes active across
// containers of equal and lower priority, what the children are told, the
// closing of waiting and active frames, the sequence counter; and the
// placement container's side and its children's places.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Ui/Controls/UiFrameQueue.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

class UiFrameQueueTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Class B: the queued frames. They log what the queue tells them,
        // answer measure with 100 x 50, and opt out while created when their
        // name starts with 'x'.
        OnMessage(1, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            const std::string n = names.count(m->frame) ? Name(m->frame) : creating;
            switch (m->id) {
            case FR_MSG_ATTACH:
                if (!creating.empty() && creating[0] == 'x')
                    FrFrameSetUserData(m->frame, UI_QUEUE_NOT_QUEUED);
                break;
            case UI_QUEUE_CHILD_ACTIVE:
                heard.push_back(n + ":active");
                return 0;
            case UI_QUEUE_CHILD_CLOSE:
                heard.push_back(n + ":close");
                if (keepShown.count(n))
                    *reinterpret_cast<u32*>(w) = 0;
                return 0;
            case UI_QUEUE_CHILD_WAITING:
                heard.push_back(n + ":waiting");
                return 0;
            case FR_MSG_MEASURE:
                *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = FrSize{100, 50};
                return 0;
            default:
                break;
            }
            return std::nullopt;
        });
        // Class C: hears the queue's broadcast.
        watcher = Make(0, 2);
        FrFrameSubscribe(watcher, UI_QUEUE_BROADCAST);
        OnMessage(2, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == UI_QUEUE_BROADCAST)
                heard.push_back("bc" + std::to_string(w));
            return std::nullopt;
        });
    }
    void TearDown() override {
        FrFrameDestroy(watcher);
        EXPECT_EQ(UiFrameQueueActive(), 0u);
        CtlTest::TearDown();
    }

public:
    FrHandle Container(u32 priority, u32 style = 0) {
        return FrFrameCreate(0, style, 0, UiFrameQueueProc, priority, nullptr);
    }
    FrHandle Add(FrHandle container, const std::string& name, u32 id) {
        const UiPlacementChild c{0, id, frtest::kProc[1], 0};
        creating = name;
        FrHandle out = 0;
        const FrHandle f = FrFrameSend(container, UI_QUEUE_MSG_ADD, reinterpret_cast<FrParam>(&c),
                                       reinterpret_cast<FrParam>(&out));
        creating.clear();
        EXPECT_EQ(f, out);
        names[f] = name;
        return f;
    }
    std::string Active() { return UiFrameQueueActive() ? Name(UiFrameQueueActive()) : "-"; }
    Log Heard() {
        Log out;
        out.swap(heard);
        return out;
    }
    u32 Ask(FrHandle child, u32 code) {
        u32 answer = 7;
        FrFrameNotifyParent(child, code, reinterpret_cast<FrParam>(&answer), 0);
        return answer;
    }

    FrHandle watcher = 0;
    std::string creating;
    std::set<std::string> keepShown;
    Log heard;
};

TEST_F(UiFrameQueueTest, PriorityThenArrivalAcrossContainers) {
    FrHandle low = Container(1), p = Container(5), q = Container(5);
    FrHandle a1 = Add(low, "a1", 1);
    EXPECT_EQ(Heard(), Log({"a1:active", "bc1"}));
    EXPECT_TRUE(FrFrameIsShown(a1));
    // Frames added while another is active wait hidden; only the active
    // frame's own container tells it that someone waits.
    FrHandle p1 = Add(p, "p1", 1);
    FrHandle q1 = Add(q, "q1", 1);
    FrHandle p2 = Add(p, "p2", 2);
    FrHandle a2 = Add(low, "a2", 2);
    EXPECT_EQ(Heard(), Log({"a1:waiting"}));
    for (FrHandle f : {p1, q1, p2, a2})
        EXPECT_FALSE(FrFrameIsShown(f));
    EXPECT_EQ(Active(), "a1");

    // a1 is done: the higher priority goes first, and of the two containers
    // of priority 5 the earlier arrival.
    FrFrameNotifyParent(a1, UI_QUEUE_DONE, 0, 0);
    EXPECT_EQ(Heard(), Log({"bc0", "p1:active", "bc1"}));
    EXPECT_FALSE(FrFrameIsShown(a1));
    Add(p, "p3", 3);
    Add(q, "q2", 2);
    EXPECT_EQ(Heard(), Log({"p1:waiting"}));
    std::vector<std::string> order;
    while (UiFrameQueueActive()) {
        order.push_back(Active());
        FrFrameNotifyParent(UiFrameQueueActive(), UI_QUEUE_DONE, 0, 0);
    }
    // The lower priority only when neither container of 5 holds a frame.
    EXPECT_EQ(order, (std::vector<std::string>{"p1", "q1", "p2", "p3", "q2", "a2"}));
    for (FrHandle f : {low, p, q})
        FrFrameDestroy(f);
}

TEST_F(UiFrameQueueTest, ClosingWaitingAndActiveFrames) {
    FrHandle c = Container(3);
    FrHandle f1 = Add(c, "f1", 1);
    FrHandle f2 = Add(c, "f2", 2);
    Heard();
    // A waiting frame goes at once, unasked.
    FrFrameSend(c, UI_QUEUE_MSG_CLOSE, 2, 0);
    EXPECT_FALSE(FrFrameIsValid(f2));
    EXPECT_EQ(Heard(), Log({"bc0"}));  // its destruction takes it off, hidden
    EXPECT_EQ(Active(), "f1");
    // The active one is asked and, left at 1, hidden and taken off.
    FrHandle f3 = Add(c, "f3", 3);
    FrFrameSend(c, UI_QUEUE_MSG_CLOSE, 1, 0);
    EXPECT_EQ(Heard(), Log({"f1:waiting", "f1:close", "bc0", "f3:active", "bc1"}));
    EXPECT_TRUE(FrFrameIsValid(f1));
    EXPECT_FALSE(FrFrameIsShown(f1));
    EXPECT_EQ(FrFrameGetUserData(f1), UI_QUEUE_NOT_QUEUED);
    // A frame that clears the flag stays shown, off the queue.
    keepShown.insert("f3");
    FrFrameSend(c, UI_QUEUE_MSG_CLOSE, 3, 0);
    EXPECT_EQ(Heard(), Log({"f3:close"}));
    EXPECT_TRUE(FrFrameIsShown(f3));
    EXPECT_EQ(Active(), "-");
    // Closing it again: shown but not queued, nothing happens.
    FrFrameSend(c, UI_QUEUE_MSG_CLOSE, 3, 0);
    EXPECT_TRUE(Heard().empty());
    FrHandle got = 0;
    FrFrameSend(c, UI_QUEUE_MSG_GET, 3, reinterpret_cast<FrParam>(&got));
    EXPECT_EQ(got, f3);
    FrFrameSend(c, UI_QUEUE_MSG_CLEAR, 0, 0);
    EXPECT_EQ(FrFrameGetRelative(c, 1, 0), 0u);
    FrFrameDestroy(c);
}

TEST_F(UiFrameQueueTest, ChildNotificationsAndOptingOut) {
    FrHandle c = Container(0, UI_QUEUE_STYLE_TRANSIENT);
    FrHandle x = Add(c, "x", 9);  // opts out: never queued, shown or activated
    EXPECT_FALSE(FrFrameIsShown(x));
    EXPECT_EQ(Active(), "-");
    FrHandle a = Add(c, "a", 1);
    FrHandle b = Add(c, "b", 2);
    Heard();
    EXPECT_EQ(Ask(a, UI_QUEUE_IS_ACTIVE), 1u);
    EXPECT_EQ(Ask(b, UI_QUEUE_IS_ACTIVE), 0u);
    EXPECT_EQ(Ask(a, UI_QUEUE_HAS_FOLLOWER), 1u);
    EXPECT_EQ(Ask(b, UI_QUEUE_HAS_FOLLOWER), 0u);
    // Hidden, still queued and active.
    FrFrameNotifyParent(a, UI_QUEUE_HIDE, 0, 0);
    EXPECT_EQ(Heard(), Log({"bc0"}));
    EXPECT_FALSE(FrFrameIsShown(a));
    EXPECT_EQ(Active(), "a");
    // Off the queue but left shown: b's turn.
    FrFrameNotifyParent(a, UI_QUEUE_DONE_SHOWN, 0, 0);
    EXPECT_EQ(Heard(), Log({"b:active", "bc1"}));
    // Queued again behind b; the active frame and a queued one cannot be.
    FrFrameNotifyParent(a, UI_QUEUE_REQUEUE, 0, 0);
    const u32 seq = FrFrameGetUserData(a);
    FrFrameNotifyParent(a, UI_QUEUE_REQUEUE, 0, 0);
    FrFrameNotifyParent(b, UI_QUEUE_REQUEUE, 0, 0);
    EXPECT_EQ(FrFrameGetUserData(a), seq);
    EXPECT_EQ(FrFrameGetRelative(c, 3, 0), a);  // moved to the end
    EXPECT_EQ(Ask(b, UI_QUEUE_HAS_FOLLOWER), 1u);
    // A destroyed active frame hands over; the last child takes the
    // container of style 0x400 with it.
    FrFrameDestroy(b);
    EXPECT_EQ(Heard(), Log({"bc0", "a:active", "bc1"}));
    FrFrameDestroy(x);
    EXPECT_TRUE(FrFrameIsValid(c));
    FrFrameDestroy(a);
    EXPECT_FALSE(FrFrameIsValid(c));
}

TEST_F(UiFrameQueueTest, SequenceCounterNeverHandsOutMinusOne) {
    FrHandle c = Container(0);  // registering into an empty table resets it
    EXPECT_EQ(UiFrameQueueNextSequence(), 1u);
    UiFrameQueueSetSequence(0xFFFFFFFDu);
    EXPECT_EQ(UiFrameQueueNextSequence(), 0xFFFFFFFEu);
    EXPECT_EQ(UiFrameQueueNextSequence(), 0u);
    EXPECT_EQ(UiFrameQueueNextSequence(), 1u);
    // A frame added at the top is queued, never taken for "not queued".
    UiFrameQueueSetSequence(0xFFFFFFFEu);
    FrHandle f = Add(c, "f", 1);
    EXPECT_EQ(FrFrameGetUserData(f), 0u);
    EXPECT_EQ(Active(), "f");
    FrFrameDestroy(c);
}

TEST_F(UiFrameQueueTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrHandle c = Container(0);
    EXPECT_FR_FATAL(FrFrameSend(c, UI_PLACE_MSG_DESTROY, 4, 0), "UiFrameQueue");
    FrFrameDestroy(c);
}

struct SideCase {
    FrRect container;  // inside a 1600 x 1200 parent
    FrPoint child;     // where the 100 x 50 child lands in the 400 x 200 container
};

TEST_F(UiFrameQueueTest, PlacementContainerKeepsChildrenOnItsNearSide) {
    const SideCase cases[] = {
        {{0, 0, 400, 200}, {0, 0}},              // flags 2 | 4
        {{1200, 1000, 1600, 1200}, {300, 150}},  // 8 | 0x10
        {{600, 500, 1000, 700}, {150, 75}},      // centred both ways: 0
        {{100, 500, 500, 700}, {0, 75}},         // 2, centred vertically
        {{1150, 50, 1550, 250}, {300, 0}},       // 8 | 4
        {{600, 980, 1000, 1180}, {150, 150}},    // centred, 0x10
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.container.left << "," << c.container.bottom);
        FrHandle owner = Parent();
        FrHandle box = FrFrameCreate(owner, 0, 0, UiPlacementContainerProc, 0, nullptr);
        FrFrameSetRect(box, {c.container.left, c.container.bottom}, {400, 200});
        const UiPlacementChild spec{0, 1, frtest::kProc[1], 0};
        FrHandle child = FrFrameSend(box, UI_PLACE_MSG_CREATE, reinterpret_cast<FrParam>(&spec), 0);
        EXPECT_EQ(FrFrameTestStyle(child, 0x300), 0x300u);
        Paint();
        Paint();
        FrPoint pos{};
        FrSize size{}, parent{};
        u32 flags = 0;
        FrFrameGetGeometry(child, &pos, &size, &parent, &flags);
        EXPECT_EQ(pos.x, c.child.x);
        EXPECT_EQ(pos.y, c.child.y);
        EXPECT_EQ(size.width, 100);
        EXPECT_EQ(size.height, 50);
        FrFrameSend(box, UI_PLACE_MSG_DESTROY, 1, 0);
        EXPECT_FALSE(FrFrameIsValid(child));
        FrFrameDestroy(owner);
    }
}

}  // namespace
