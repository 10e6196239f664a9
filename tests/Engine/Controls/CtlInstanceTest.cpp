// Plain objects bound to frames: which handler each message reaches and
// with what, measure after the procedures below, a declared base, lifetime
// in the instance slot, frames destroyed from handlers, and misuse.
#include <string>
#include <vector>

#include "Engine/Controls/CtlInstance.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// Shared by the bound objects and by class A below them, so one list shows the order in which a
// message passes through both.
Log g_log;
// Objects built minus objects freed. An object freed twice would make it negative, a leaked one
// positive; both fail the check for 0.
int g_live;

void Note(const std::string& what, FrParam arg) {
    g_log.push_back(what + " " + std::to_string(arg));
}

FrParam W(u32 id) {
    // W and L give each id its own pair of words, so a handler that gets the wrong word or another
    // message's word shows in the log: id 8 has 0x10008 and 0x20008.
    return 0x10000 + id;
}
FrParam L(u32 id) {
    // The mask cuts large ids down to the low half: 0x20000007 gives 0x20007, the same as id 7,
    // and the two are then told apart by W.
    return 0x20000 + (id & 0xFFFF);
}

// Attach, detach and the class messages are left out: the first two build and free the object, the
// others come without a frame. The two ids after 63 stand for messages that have no handler of
// their own.
std::vector<u32> SendableIds() {
    std::vector<u32> ids;
    for (u32 id = 1; id <= 63; ++id) {
        if (id != FR_MSG_ATTACH && id != FR_MSG_DETACH &&
            (id < FR_MSG_CLASS_QUERY || id > FR_MSG_CLASS_UNREGISTER))
            ids.push_back(id);
    }
    ids.push_back(64);
    ids.push_back(0x20000007);
    return ids;
}

// Class A below records what reaches it and answers 1000 + id.
void RecordBelow() {
    // Class messages return nullopt, which leaves the answer to the test kit and keeps them out of
    // the log. The answer 1000 + id lets a test see whether the object above changed the result on
    // its way back.
    OnMessage(0, [](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
        if (m->id >= FR_MSG_CLASS_QUERY && m->id <= FR_MSG_CLASS_UNREGISTER)
            return std::nullopt;
        g_log.push_back("below " + std::to_string(m->id) + " " + std::to_string(w) + " " +
                        std::to_string(l));
        return 1000 + m->id;
    });
}

// Objects that sit on class A.
template <class Self>
struct OnA : CtlObject {
    // The constructor and destructor keep g_live, so a test object only has to derive from OnA to
    // be counted.
    OnA() { ++g_live; }
    ~OnA() { --g_live; }
    // Static because the class query comes before there is a frame or an object. Naming kProc[0]
    // as the base puts class A below each of these objects.
    static void OnClassQuery(FrClassQuery* q) { q->base = kProc[0]; }
};

// Has no handlers, so whatever reaches class A through it must look as if it were not there.
struct Nothing : OnA<Nothing> {};

// Has a handler for each route in the table below and a general one for the rest. Each notes its
// own name with the word it was given, so a message sent to the wrong handler or with the wrong
// word changes the log.
struct Every : OnA<Every> {
    // The word at attach points to the creation parameter. Adding that parameter, 0 in these
    // tests, to Frame() notes the plain frame handle and proves that Frame() already works here.
    void OnCreate(FrParam a) { Note("Create", *reinterpret_cast<FrParam*>(a) + Frame()); }
    void OnDestroy() { Note("Destroy", 0); }
    void OnPaint(FrParam a) { Note("Paint", a); }
    void OnChar(FrParam a) { Note("Char", a); }
    void OnQueryClose(FrParam a) { Note("QueryClose", a); }
    void OnPaintRequest(FrParam a) { Note("PaintRequest", a); }
    void OnEnable(FrParam a) { Note("Enable", a); }
    void OnMargins(FrParam a) { Note("Margins", a); }
    void OnKeyDown(FrParam a) { Note("KeyDown", a); }
    void OnMouseDown(FrParam a) { Note("MouseDown", a); }
    void OnHover(FrParam a) { Note("Hover", a); }
    void OnDragEnd(FrParam a) { Note("DragEnd", a); }
    void OnDragProgress(FrParam a) { Note("DragProgress", a); }
    void OnDrop(FrParam a) { Note("Drop", a); }
    void OnDragOver(FrParam a) { Note("DragOver", a); }
    void OnDropProgress(FrParam a) { Note("DropProgress", a); }
    void OnMouseMove(FrParam a) { Note("MouseMove", a); }
    void OnMouseUp(FrParam a) { Note("MouseUp", a); }
    void OnChildNotify(FrParam a) { Note("ChildNotify", a); }
    // Both words go into the sum, so a lost one would show: id 41 must give W(41) + L(41).
    void OnNotify(FrParam a, FrParam b) { Note("Notify", a + b); }
    void OnPlaced(FrParam a) { Note("Placed", a); }
    void OnDraw(FrParam a) { Note("Draw", a); }
    void OnShow(FrParam a) { Note("Show", a); }
    void OnResized(FrParam a) { Note("Resized", a); }
    void OnMeasure(FrParam a) { Note("Measure", a); }
    void OnTextReady(FrParam a) { Note("TextReady", a); }
    void OnTimer(FrParam a) { Note("Timer", a); }
    void OnRender(FrParam a) { Note("Render", a); }
    void OnTick(FrParam a) { Note("Tick", a); }
    void OnBindingsChanged(FrParam a) { Note("BindingsChanged", a); }
    void OnLanguageChanged(FrParam a) { Note("LanguageChanged", a); }
    void OnHoverChanged(FrParam a) { Note("HoverChanged", a); }
    void OnPostedEvent(FrParam a) { Note("PostedEvent", a); }
    void OnUpdate(FrParam a) { Note("Update", a); }
    // Catches the ids that have no named handler and puts the id into the note, as the name alone
    // would not tell them apart.
    void OnMessage(const FrMessage* m, FrParam w, FrParam l) {
        Note("Message " + std::to_string(m->id), w + l);
    }
};

class CtlInstanceTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        K().logging = false;
        g_log.clear();
        g_live = 0;
        // Set after the logs are cleared and before a test makes its first frame, so that even the
        // attach message is recorded.
        RecordBelow();
    }
    void TearDown() override {
        FrameTest::TearDown();
        // Checked after the base class has torn down, so an object still counted here has outlived
        // its frame for good.
        EXPECT_EQ(g_live, 0);
    }
    // The results come in the order of SendableIds, which the tests rely on when they compare them
    // by position.
    std::vector<u32> SendAll(FrHandle f) {
        std::vector<u32> results;
        for (u32 id : SendableIds())
            results.push_back(FrMsgSendTop(FrHandleToRecord(f), id, W(id), L(id)));
        return results;
    }
    // Binds T by using its instance procedure as the frame's class; class A joins below through
    // OnClassQuery. No parent is given and the creation parameter is null.
    template <class T>
    FrHandle Bound() {
        return FrFrameCreate(0, 0, 0, CtlInstanceProc<T>, 0, nullptr);
    }
};

TEST_F(CtlInstanceTest, AClassWithoutHandlersChangesNothingBelow) {
    FrHandle bare = Make(0, 0);
    g_log.clear();
    std::vector<u32> bareResults = SendAll(bare);
    // A moved-from vector may hold anything, so the clear after this line is needed before the log
    // is used again.
    Log bareLog = std::move(g_log);
    g_log.clear();
    FrHandle bound = Bound<Nothing>();
    EXPECT_EQ(g_live, 1);
    // Drops what the creation logged, so that both logs hold just the sent messages. These lines
    // name ids and words but no frame, which makes the two frames comparable.
    g_log.clear();
    EXPECT_EQ(SendAll(bound), bareResults);
    EXPECT_EQ(g_log, bareLog);
    FrFrameDestroy(bound);
}

TEST_F(CtlInstanceTest, EachMessageReachesItsHandlerFirstAndMeasureLast) {
    // Tells which word a handler receives: the first, the second as for QueryClose and Margins,
    // which write their answer through it, or both for Notify.
    enum Arg { kW, kL, kBoth };
    const struct {
        u32 id;
        const char* handler;
        Arg arg;
    } routes[] = {
        {1, "Paint", kW},          {3, "Char", kW},          {7, "QueryClose", kL},
        {8, "PaintRequest", kW},   {12, "Enable", kW},       {13, "Margins", kL},
        {24, "KeyDown", kW},       {28, "MouseDown", kW},    {29, "Hover", kW},
        {30, "DragEnd", kW},       {31, "DragProgress", kW}, {32, "Drop", kW},
        {33, "DragOver", kW},      {34, "DropProgress", kW}, {36, "MouseMove", kW},
        {38, "MouseUp", kW},       {40, "ChildNotify", kW},  {41, "Notify", kBoth},
        {42, "Placed", kW},        {43, "Draw", kW},         {44, "Show", kW},
        {45, "Resized", kW},       {48, "TextReady", kW},    {49, "Timer", kW},
        {54, "Render", kW},        {55, "Tick", kW},         {57, "BindingsChanged", kW},
        {58, "LanguageChanged", kW}, {59, "HoverChanged", kW}, {60, "PostedEvent", kW},
        {61, "Update", kW},
    };
    FrHandle f = Bound<Every>();
    // The base attaches first; the object knows its frame (the param word is 0).
    ASSERT_GE(g_log.size(), 2u);
    // Attach runs the other way round from ordinary messages: the lower class is set up first, so
    // OnCreate can count on it.
    EXPECT_TRUE(g_log[0].starts_with("below 9 "));
    EXPECT_EQ(g_log[1], "Create " + std::to_string(f));
    g_log.clear();
    std::vector<u32> results = SendAll(f);
    Log want;
    for (u32 id : SendableIds()) {
        std::string below = "below " + std::to_string(id) + " " + std::to_string(W(id)) + " " +
                            std::to_string(L(id));
        // Measure goes down first, so the handler sees the size the lower procedures worked out
        // and can correct it; the other ids meet the handler before class A.
        if (id == FR_MSG_MEASURE) {
            want.push_back(below);
            want.push_back("Measure " + std::to_string(W(id)));
            continue;
        }
        // Assumes the general handler with both words, and the table then overrides it for routed
        // ids. A message missing from the table must therefore arrive in OnMessage.
        std::string handler = "Message " + std::to_string(id) + " " + std::to_string(W(id) + L(id));
        for (const auto& r : routes) {
            if (r.id == id)
                handler = std::string(r.handler) + " " +
                          std::to_string(r.arg == kW ? W(id) : r.arg == kL ? L(id) : W(id) + L(id));
        }
        want.push_back(handler);
        want.push_back(below);
    }
    EXPECT_EQ(g_log, want);
    // The handlers return nothing, so class A's answer has to come back unchanged: id 8 gives
    // 1008.
    for (u32 i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], 1000 + SendableIds()[i]);
    g_log.clear();
    FrFrameDestroy(f);
    // Destroying a frame may log other messages first, so the last two lines are what counts: the
    // object hears of its end before class A is detached (11), while what lies below it still
    // stands.
    Log tail(g_log.end() - 2, g_log.end());
    EXPECT_EQ(tail, (Log{"Destroy 0", "below 11 0 0"}));
}

// Corrects the measured size; vetoes a close; reports margins.
struct Sized : OnA<Sized> {
    void OnMeasure(FrParam w) {
        // The lower procedures have already written here: 30 is noted and becomes 60.
        FrSize* wanted = reinterpret_cast<FrMeasureRecord*>(w)->wanted;
        Note("measured", u32(wanted->width));
        wanted->width *= 2;
        wanted->height *= 2;
    }
    // The word points to the veto flag; setting it to 1 is what makes FrFrameClose answer 0 and
    // leave the frame alive.
    void OnQueryClose(FrParam veto) { *reinterpret_cast<u32*>(veto) = 1; }
    // The rectangle's order is left, bottom, right, top, as the margin checks below confirm: 1 + 3
    // = 4 is added to the width and 2 + 4 = 6 to the height.
    void OnMargins(FrParam out) { *reinterpret_cast<FrRect*>(out) = FrRect{1, 2, 3, 4}; }
};

TEST_F(CtlInstanceTest, MeasureCorrectsTheLowerProceduresAndOutRecordsArrive) {
    // Replaces the recorder of SetUp, so the log holds just the two measure steps. It returns
    // nullopt after writing the size, so it gives no answer of its own.
    OnMessage(0, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_MEASURE) {
            Note("below measures", 0);
            *reinterpret_cast<FrMeasureRecord*>(w)->wanted = FrSize{30, 20};
        }
        return std::nullopt;
    });
    FrHandle f = Bound<Sized>();
    FrSize got{};
    FrFrameMeasure(&got, f, FrSize{100, 100});
    EXPECT_EQ(g_log, (Log{"below measures 0", "measured 30"}));
    EXPECT_EQ(got.width, 4 + 60);  // the margins are added around the class's size
    EXPECT_EQ(got.height, 6 + 40);
    FrRect m;
    FrFrameGetMargins(&m, f);
    EXPECT_EQ(m.left, 1);
    EXPECT_EQ(m.top, 4);
    EXPECT_EQ(FrFrameClose(f), 0u);
    EXPECT_EQ(FrFrameIsValid(f), 1u);
    FrFrameDestroy(f);
}

struct Kept : OnA<Kept> {
    // State kept in the object itself, so a count of 2 later shows that both mouse messages
    // reached the same instance.
    u32 downs = 0;
    void OnCreate(FrParam) { Note("frame known", Frame() != 0); }
    void OnMouseDown(FrParam) { ++downs; }
    void OnMessage(const FrMessage* m, FrParam, FrParam) {
        if (m->id == 64)
            Note("downs", downs);
    }
};

TEST_F(CtlInstanceTest, TheSlotHoldsTheObjectFromAttachToDetach) {
    FrHandle f = Bound<Kept>();
    ASSERT_GE(g_log.size(), 2u);
    // Entry 0 is class A's attach, so the object's own note comes second.
    EXPECT_EQ(g_log[1], "frame known 1");
    FrFrameRecord* rec = FrHandleToRecord(f);
    // The bound procedure is the last entry of the chain, above class A, and its instance field is
    // the slot under test.
    u32 top = rec->chain.entries.Count() - 1;
    void** slot = &rec->chain.entries[top].instance;
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ(static_cast<CtlObject*>(*slot)->Frame(), f);
    FrMsgSendTop(rec, FR_MSG_MOUSE_DOWN, 0, 0);
    FrMsgSendTop(rec, FR_MSG_MOUSE_DOWN, 0, 0);
    g_log.clear();
    FrMsgSendTop(rec, 64, 0, 0);
    EXPECT_EQ(g_log, (Log{"downs 2", "below 64 0 0"}));
    // Destroying an empty slot only clears it.
    FrMessage msg{f, FR_MSG_DETACH, slot, 0, 0, top};
    CtlInstanceProc<Kept>(&msg, 0, 0);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(g_live, 0);
    // A second destroy meets a null slot and has to leave g_live at 0 instead of freeing again.
    CtlInstanceDestroyObject<Kept>(&msg);
    EXPECT_EQ(*slot, nullptr);
    // Bound again, so that the frame's own destruction finds an object.
    FrParam zero = 0;
    msg.id = FR_MSG_ATTACH;
    CtlInstanceProc<Kept>(&msg, reinterpret_cast<FrParam>(&zero), 0);
    EXPECT_EQ(g_live, 1);
    FrFrameDestroy(f);
}

// Destroys its own frame from inside its methods, so the object can lose its frame while one of
// its calls is still running. OnDestroy asks for it once more, during the destruction, and that
// nested call must not free the object again.
struct SelfDestroying : OnA<SelfDestroying> {
    void OnMouseDown(FrParam) { FrFrameDestroy(Frame()); }
    void OnDestroy() { FrFrameDestroy(Frame()); }
    void OnMessage(const FrMessage* m, FrParam, FrParam) {
        if (m->id == 64)
            FrFrameDestroy(Frame());
    }
};

TEST_F(CtlInstanceTest, AFrameDestroyedFromItsObjectFreesItOnce) {
    // The value 0 stands for no message: the frame is then destroyed directly, and the nested call
    // comes from OnDestroy alone.
    for (u32 id : {u32(FR_MSG_MOUSE_DOWN), 64u, u32(FR_MSG_MEASURE), 0u}) {
        SCOPED_TRACE(id);
        FrHandle f = Bound<SelfDestroying>();
        if (id == FR_MSG_MEASURE) {
            // Measure reaches the object last, so here the frame is already gone by the time the
            // instance procedure gets control back; it must notice that instead of using the freed
            // object.
            OnMessage(0, [](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
                if (m->id == FR_MSG_MEASURE)
                    FrFrameDestroy(m->frame);  // before the class's measure handler
                return std::nullopt;
            });
            FrMsgSendTop(FrHandleToRecord(f), id, 0, 0);
            // Puts the recorder back, as the lambda above would go on destroying frames on measure
            // in the next round.
            RecordBelow();
        } else if (id) {
            FrMsgSendTop(FrHandleToRecord(f), id, 0, 0);
        } else {
            FrFrameDestroy(f);
        }
        EXPECT_EQ(FrFrameIsValid(f), 0u);
        // Checked before the deferred handles are released, so the object must be freed with the
        // frame and not at that later point. A double free would show as -1.
        EXPECT_EQ(g_live, 0);
        FrHandleReleaseDeferred();
    }
}

TEST_F(CtlInstanceTest, Misuse) {
    FrHandle f = Make(0, 0);
    FrParam word = 0;
    void* slot = &word;  // already holds something
    // Attaching over a slot that is in use would lose the pointer in it, so the procedure stops
    // instead. EXPECT_DEATH runs the call in a child process, and nothing it changes reaches the
    // checks that follow.
    FrMessage attach{f, FR_MSG_ATTACH, &slot, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<Nothing>(&attach, reinterpret_cast<FrParam>(&word), 0),
                 "Assertion failed: \r\nFile: CtlInstance\\(137\\)");
    // The next two cases differ in what is missing: here there is no slot at all, below there is a
    // slot with no object in it. Each has its own assertion.
    FrMessage noSlot{f, FR_MSG_MOUSE_DOWN, nullptr, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<Nothing>(&noSlot, 0, 0),
                 "Assertion failed: \r\nFile: CtlInstance\\(33\\)");
    void* empty = nullptr;
    FrMessage routed{f, FR_MSG_MOUSE_DOWN, &empty, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<Nothing>(&routed, 0, 0),
                 "Assertion failed: \r\nFile: CtlInstance\\(34\\)");
    // An id without a route takes another path through the procedure, which needs its own check
    // for the object.
    FrMessage unrouted{f, 64, &empty, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<Nothing>(&unrouted, 0, 0),
                 "Assertion failed: \r\nFile: CtlInstance\\(255\\)");
    // Class-level messages need no object; only the base query is answered.
    FrClassQuery q{};
    // Frame and slot are both null, as no frame exists at this stage; the same null slot is fatal
    // for the mouse message above. The answer comes through q, and the result itself is 0.
    FrMessage query{0, FR_MSG_CLASS_QUERY, nullptr, 0, 0, 0};
    EXPECT_EQ(CtlInstanceProc<Nothing>(&query, reinterpret_cast<FrParam>(&q), 0), 0u);
    EXPECT_EQ(q.base, kProc[0]);
    FrMessage reg{0, FR_MSG_CLASS_REGISTER, nullptr, 0, 0, 0};
    EXPECT_EQ(CtlInstanceProc<Nothing>(&reg, 0, 0), 0u);
}

}  // namespace
