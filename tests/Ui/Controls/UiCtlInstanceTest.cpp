// Controllers bound to frames: slot routing and arguments, the class
// message table, lifetime in the instance slot, chain order beside a bound
// control, frames destroyed from handlers, and misuse.
#include <string>
#include <vector>

#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// Binds small controllers to frames through UiCtlInstanceProc and compares the order, arguments
// and results of what they log. A message sent to the top of the chain goes through the
// controller's message table, then its virtual slot, then the procedures below, where RecordBelow
// logs it. Controllers and the procedure below write to the same log, so one comparison checks
// content and order together; tests clear it after setup steps that would add lines. Constructors
// and destructors keep g_live, which has to be back at 0 when a test ends.
Log g_log;
int g_live;

void Note(const std::string& what, FrParam arg) {
    g_log.push_back(what + " " + std::to_string(arg));
}

// Class A below the bound procedures records what reaches it and answers
// 1000 + id.
void RecordBelow() {
    OnMessage(0, [](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
        // Class messages get no answer here, so they keep their usual handling and stay out of the
        // log.
        if (m->id >= FR_MSG_CLASS_QUERY && m->id <= FR_MSG_CLASS_UNREGISTER)
            return std::nullopt;
        g_log.push_back("below " + std::to_string(m->id) + " " + std::to_string(w) + " " +
                        std::to_string(l));
        return 1000 + m->id;
    });
}

// Every id a frame can be sent outside attach and detach, and a class
// message, and a game-event broadcast.
std::vector<u32> SendableIds() {
    std::vector<u32> ids;
    // Attach and detach are left out because they make and free the controller; sent by hand they
    // would upset the one already bound.
    for (u32 id = 1; id <= 63; ++id) {
        if (id != FR_MSG_ATTACH && id != FR_MSG_DETACH &&
            (id < FR_MSG_CLASS_QUERY || id > FR_MSG_CLASS_UNREGISTER))
            ids.push_back(id);
    }
    ids.push_back(64);
    ids.push_back(0x10000003);
    return ids;
}

FrParam W(u32 id) {
    return 0x10000 + id;
}
// The mask keeps a large id out of the upper half: for 0x10000003, W gives 0x10010003 and L gives
// 0x20003. The two differ for each id sent, so swapped arguments show up in the log.
FrParam L(u32 id) {
    return 0x20000 + (id & 0xFFFF);
}

class UiCtlInstanceTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        K().logging = false;
        g_log.clear();
        g_live = 0;
    }
    void TearDown() override {
        FrameTest::TearDown();
        // Read after the base teardown, so that a controller freed there counts as freed. A leak
        // leaves a value above 0, a double free one below.
        EXPECT_EQ(g_live, 0);
    }
    // Sends every sendable id with distinct arguments; returns the results.
    std::vector<u32> SendAll(FrHandle f) {
        std::vector<u32> results;
        for (u32 id : SendableIds())
            results.push_back(FrMsgSendTop(FrHandleToRecord(f), id, W(id), L(id)));
        return results;
    }
};

struct Empty : UiCtlBase {
    Empty() { ++g_live; }
    ~Empty() { --g_live; }
};

TEST_F(UiCtlInstanceTest, AControllerThatOverridesNothingChangesNothingBelow) {
    RecordBelow();
    FrHandle bare = Make(0, 0);
    g_log.clear();
    std::vector<u32> bareResults = SendAll(bare);
    Log bareLog = std::move(g_log);
    // A moved-from vector has no promised content, so it is emptied before reuse.
    g_log.clear();

    FrHandle bound = Make(0, 0);
    FrFramePushProc(bound, UiCtlInstanceProc<Empty>, 0);
    EXPECT_EQ(g_live, 1);
    g_log.clear();
    EXPECT_EQ(SendAll(bound), bareResults);
    EXPECT_EQ(g_log, bareLog);
    // Without this, two empty logs would compare equal and the test would prove nothing.
    EXPECT_EQ(bareLog.size(), SendableIds().size());
    FrFrameDestroy(bound);
    EXPECT_EQ(g_live, 0);
}

// Overrides every slot and notes the argument each one gets.
struct Spy : UiCtlBase {
    Spy() { ++g_live; }
    ~Spy() { --g_live; }
    void OnRender(FrParam a) override { Note("Render", a); }
    void OnTick(FrParam a) override { Note("Tick", a); }
    void OnPaint(FrParam a) override { Note("Paint", a); }
    void OnChar(FrParam a) override { Note("Char", a); }
    void OnQueryClose(FrParam a) override { Note("QueryClose", a); }
    void OnPaintRequest(FrParam a) override { Note("PaintRequest", a); }
    void OnAttach(FrParam a) override {
        // The attach argument points to the parameter given to FrFramePushProc, so reading through
        // it yields the 0 passed by the test.
        Note("Attach", *reinterpret_cast<FrParam*>(a));
        Note("frame", Frame());
    }
    void OnDetach() override { Note("Detach", 0); }
    void OnEnable(FrParam a) override { Note("Enable", a); }
    void OnMargins(FrParam a) override { Note("Margins", a); }
    void OnKeyDown(FrParam a) override { Note("KeyDown", a); }
    void OnBindingsChanged() override { Note("BindingsChanged", 0); }
    void OnLanguageChanged(FrParam a) override { Note("LanguageChanged", a); }
    void OnMouseDown(FrParam a) override { Note("MouseDown", a); }
    void OnHover(FrParam a) override { Note("Hover", a); }
    void OnMouseMove(FrParam a) override { Note("MouseMove", a); }
    void OnMouseUp(FrParam a) override { Note("MouseUp", a); }
    void OnPostedEvent(FrParam a) override { Note("PostedEvent", a); }
    void OnChildNotify(FrParam a) override { Note("ChildNotify", a); }
    // The sum puts both arguments into one number: for id 41 it is 0x10029 + 0x20029 = 0x30052,
    // logged as 196690.
    void OnNotify(FrParam a, FrParam b) override { Note("Notify", a + b); }
    void OnPlaced(FrParam a) override { Note("Placed", a); }
    void OnUpdate(FrParam a) override { Note("Update", a); }
    void OnDraw(FrParam a) override { Note("Draw", a); }
    void OnShow(FrParam a) override { Note("Show", a); }
    void OnResized(FrParam a) override { Note("Resized", a); }
    void OnMeasure(FrParam a) override { Note("Measure", a); }
    void OnTextReady(FrParam a) override { Note("TextReady", a); }
    void OnTimer(FrParam a) override { Note("Timer", a); }
};

TEST_F(UiCtlInstanceTest, EachSlotGetsItsMessageAndArgumentBeforeTheProceduresBelow) {
    enum Arg { kW, kL, kBoth, kNone };
    // Ids without a row, such as 64, must reach just the procedure below. kL marks the slots that
    // get the second parameter.
    const struct {
        u32 id;
        const char* slot;
        Arg arg;
    } routes[] = {
        {54, "Render", kW},       {55, "Tick", kW},         {1, "Paint", kW},
        {3, "Char", kW},          {7, "QueryClose", kL},    {8, "PaintRequest", kW},
        {12, "Enable", kW},       {13, "Margins", kL},      {24, "KeyDown", kW},
        {57, "BindingsChanged", kNone},                     {58, "LanguageChanged", kW},
        {28, "MouseDown", kW},    {29, "Hover", kW},        {36, "MouseMove", kW},
        {38, "MouseUp", kW},      {60, "PostedEvent", kW},  {40, "ChildNotify", kW},
        {41, "Notify", kBoth},    {42, "Placed", kW},       {61, "Update", kW},
        {43, "Draw", kW},         {44, "Show", kW},         {45, "Resized", kW},
        {46, "Measure", kW},      {48, "TextReady", kW},    {49, "Timer", kW},
    };
    RecordBelow();
    FrHandle f = Make(0, 0);
    g_log.clear();
    FrFramePushProc(f, UiCtlInstanceProc<Spy>, 0);
    EXPECT_EQ(g_log, (Log{"Attach 0", "frame " + std::to_string(f)}));
    g_log.clear();
    std::vector<u32> results = SendAll(f);
    Log want;
    std::vector<u32> wantResults;
    // Builds the expected log in sending order, the slot's line ahead of the line from below. For
    // id 7 that is "QueryClose 131079", then "below 7 65543 131079".
    for (u32 id : SendableIds()) {
        for (const auto& r : routes) {
            if (r.id != id)
                continue;
            FrParam arg = r.arg == kW ? W(id) : r.arg == kL ? L(id) : r.arg == kBoth ? W(id) + L(id) : 0;
            want.push_back(std::string(r.slot) + " " + std::to_string(arg));
        }
        want.push_back("below " + std::to_string(id) + " " + std::to_string(W(id)) + " " +
                       std::to_string(L(id)));
        // Slots return nothing, so the result must be the one from below, 1007 for id 7, even
        // though a slot ran first.
        wantResults.push_back(1000 + id);
    }
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(results, wantResults);
    g_log.clear();
    FrFrameDestroy(f);
    // The destroyed notification reaches the slot too; the base detaches last.
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(Log(g_log.end() - 2, g_log.end()), (Log{"Detach 0", "below 11 0 0"}));
}

struct Table : UiCtlBase {
    Table() { ++g_live; }
    ~Table() { --g_live; }
    u32 Answer(FrParam a) {
        Note("answer", a);
        return u32(a) * 2;
    }
    void Observe(FrParam a) { Note("observe", a); }
    // Odd arguments give 1 and let the message go on; even ones give 0 and end it there with
    // result 0.
    u32 Filter(FrParam a) {
        Note("filter", a);
        return a % 2;
    }
    static void Free(FrParam a) { Note("free", a); }
    void OnMouseDown(FrParam a) override { Note("slot", a); }

    // Entries that share an id run in the order listed: for 67 the filter has to stand before the
    // answer, which would otherwise consume the message first. Without UI_CTL_LPARAM a handler
    // gets the first parameter.
    static constexpr UiCtlMsgEntry<Table> kMessages[] = {
        UiCtlAnswer(64, &Table::Answer),
        UiCtlObserve(0x10000003, &Table::Observe, UI_CTL_LPARAM),
        UiCtlObserveFn<Table>(0x10000003, &Table::Free),
        UiCtlFilter(65, &Table::Filter),
        UiCtlObserve(FR_MSG_MOUSE_DOWN, &Table::Observe),
        UiCtlAnswer(66, &Table::Answer, UI_CTL_LPARAM),
        UiCtlFilter(67, &Table::Filter),
        UiCtlAnswer(67, &Table::Answer),
    };
};

TEST_F(UiCtlInstanceTest, TheMessageTableAnswersObservesAndFilters) {
    RecordBelow();
    FrHandle f = Make(0, 0);
    FrFramePushProc(f, UiCtlInstanceProc<Table>, 0);
    // The broadcast at the end goes to subscribed frames, so the frame signs up for the event
    // first.
    FrFrameSubscribe(f, 0x10000003);
    // The results tell who answered: 14 and 18 are doubled arguments, 1065 and 1028 come from
    // RecordBelow, and 0 from a filter that stopped the message. With 67, argument 3 passes the
    // filter and gives 3 * 2 = 6, while 2 ends at the filter.
    const struct {
        const char* what;
        u32 id;
        FrParam w, l;
        u32 result;
        Log log;
    } cases[] = {
        {"answer consumes", 64, 7, 9, 14, {"answer 7"}},
        {"answer with lparam", 66, 7, 9, 18, {"answer 9"}},
        {"filter stops on 0", 65, 4, 9, 0, {"filter 4"}},
        {"filter passes on non-zero", 65, 5, 9, 1065, {"filter 5", "below 65 5 9"}},
        {"observer before the slot", FR_MSG_MOUSE_DOWN, 3, 9, 1028,
         {"observe 3", "slot 3", "below 28 3 9"}},
        {"filter, then an answer", 67, 3, 0, 6, {"filter 3", "answer 3"}},
        {"filtered before the answer", 67, 2, 0, 0, {"filter 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        EXPECT_EQ(FrMsgSendTop(FrHandleToRecord(f), c.id, c.w, c.l), c.result);
        EXPECT_EQ(g_log, c.log);
    }
    // A game event observed by a member and a free function goes on below.
    g_log.clear();
    FrMsgBroadcast(0x10000003, 1, 2);
    // The member takes the second parameter and logs 2, the free function takes the first and logs
    // 1; 268435459 is 0x10000003 in decimal.
    EXPECT_EQ(g_log, (Log{"observe 2", "free 1", "below 268435459 1 2"}));
    FrFrameDestroy(f);
}

struct Life : UiCtlBase {
    Life() {
        ++g_live;
        // Frame() is still 0 in the constructor and is set by the time OnAttach runs, so work that
        // needs the frame belongs in OnAttach.
        Note("constructed on", Frame());
    }
    ~Life() { --g_live; }
    void OnAttach(FrParam) override { Note("attach on", Frame() != 0); }
    void OnMouseDown(FrParam a) override { Note("down", a); }
};

TEST_F(UiCtlInstanceTest, TheSlotHoldsTheControllerFromAttachToDetach) {
    RecordBelow();
    FrHandle f = Make(0, 0);
    g_log.clear();
    u32 index = FrFramePushProc(f, UiCtlInstanceProc<Life>, 0);
    EXPECT_EQ(g_log, (Log{"constructed on 0", "attach on 1"}));
    FrFrameRecord* rec = FrHandleToRecord(f);
    void** slot = &rec->chain.entries[index].instance;
    ASSERT_NE(*slot, nullptr);
    // A hand-made detach, passed straight to the procedure, empties the slot while the entry stays
    // in the chain, which is the state the calls below examine.
    FrMessage msg{f, FR_MSG_DETACH, slot, 0, 0, index};
    UiCtlInstanceProc<Life>(&msg, 0, 0);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(g_live, 0);
    // The entry is still in the chain: nothing reaches a controller and
    // nothing is passed on, without failing.
    g_log.clear();
    msg.id = FR_MSG_MOUSE_DOWN;
    EXPECT_EQ(UiCtlInstanceProc<Life>(&msg, 5, 0), 0u);
    msg.id = 64;
    EXPECT_EQ(UiCtlInstanceProc<Life>(&msg, 5, 0), 0u);
    EXPECT_TRUE(g_log.empty());
    // The real detach now finds an empty slot and must not free again; a second free would leave
    // g_live at -1 for TearDown.
    FrFrameDestroy(f);
    EXPECT_EQ(g_log, (Log{"below 11 0 0"}));  // the destroyed notification stopped above
}

struct Control : CtlObject {
    Control() { ++g_live; }
    ~Control() { --g_live; }
    void OnCreate(FrParam) { Note("control create", 0); }
    void OnDestroy() { Note("control destroy", 0); }
    // Puts the control on top of the kit's class 0 procedure, the one OnMessage(0, ...) hooks, so
    // the base notes come from beneath it.
    static void OnClassQuery(FrClassQuery* q) { q->base = kProc[0]; }
};

struct Controller : UiCtlBase {
    Controller() { ++g_live; }
    ~Controller() { --g_live; }
    void OnAttach(FrParam) override { Note("controller attach", 0); }
    void OnDetach() override { Note("controller detach", 0); }
};

TEST_F(UiCtlInstanceTest, AControllerAboveAControlAttachesAfterItAndDetachesBeforeIt) {
    OnMessage(0, [](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            Note("base", m->id);
        return std::nullopt;
    });
    FrHandle f = FrFrameCreate(0, 0, 0, CtlInstanceProc<Control>, 0, nullptr);
    FrFramePushProc(f, UiCtlInstanceProc<Controller>, 0);
    // Attach, id 9, climbs from the base to the controller, and detach, id 11, goes the other way,
    // so the control beneath is there for the controller's whole life.
    EXPECT_EQ(g_log, (Log{"base 9", "control create 0", "controller attach 0"}));
    g_log.clear();
    FrFrameDestroy(f);
    EXPECT_EQ(g_log, (Log{"controller detach 0", "control destroy 0", "base 11"}));
}

// Handlers that destroy their own frame.
struct SelfDestroying : UiCtlBase {
    SelfDestroying() { ++g_live; }
    ~SelfDestroying() { --g_live; }
    void OnMouseDown(FrParam) override { FrFrameDestroy(Frame()); }
    // Runs while the frame is already being destroyed, so this second destroy must change nothing.
    void OnDetach() override { FrFrameDestroy(Frame()); }
    u32 Observe(FrParam) {
        FrFrameDestroy(Frame());
        // Non-zero tells the procedure to go on with the message although its frame has just been
        // destroyed, which it has to survive.
        return 1;
    }
    static const UiCtlMsgEntry<SelfDestroying> kMessages[];
};
// A table may also be defined apart from its class.
constexpr UiCtlMsgEntry<SelfDestroying> SelfDestroying::kMessages[] = {
    UiCtlFilter(64, &SelfDestroying::Observe),
};

TEST_F(UiCtlInstanceTest, AFrameDestroyedFromItsControllerFreesItOnce) {
    // 0 is not sent as a message: it selects destroying the frame from outside. The cast gives the
    // list one element type.
    for (u32 id : {u32(FR_MSG_MOUSE_DOWN), 64u, 0u}) {
        SCOPED_TRACE(id);
        FrHandle f = Make(0, 0);
        FrFramePushProc(f, UiCtlInstanceProc<SelfDestroying>, 0);
        if (id)
            FrMsgSendTop(FrHandleToRecord(f), id, 0, 0);
        else
            FrFrameDestroy(f);  // destroyed again from its detach
        EXPECT_EQ(FrFrameIsValid(f), 0u);
        EXPECT_EQ(g_live, 0);
        FrHandleReleaseDeferred();
    }
}

TEST_F(UiCtlInstanceTest, Misuse) {
    FrHandle f = Make(0, 0);
    FrParam word = 0;
    void* slot = &word;  // already holds something
    FrMessage attach{f, FR_MSG_ATTACH, &slot, 0, 0, 0};
    // The pattern contains the assertion's line number, so moving that assertion within
    // UiCtlInstance means updating it here. The call runs in a child process, so a controller
    // built there leaves g_live in the test unchanged.
    EXPECT_DEATH(UiCtlInstanceProc<Empty>(&attach, reinterpret_cast<FrParam>(&word), 0),
                 "Assertion failed: \r\nFile: UiCtlInstance\\(90\\)");
    // No frame and no slot, as for a message to the class. Table lists id 64 and needs a
    // controller for it, so it must stop; Empty has no entry for it and returns 0.
    FrMessage classLevel{0, 64, nullptr, 0, 0, 0};
    EXPECT_DEATH(UiCtlInstanceProc<Table>(&classLevel, 0, 0),
                 "Assertion failed: \r\nFile: UiCtlInstance\\(109\\)");
    void* empty = nullptr;
    // Here there is a frame but its slot is empty. Life, without a table, returned 0 for 64 in
    // that state; Table has an entry for it and must stop.
    FrMessage unbound{f, 64, &empty, 0, 0, 0};
    EXPECT_DEATH(UiCtlInstanceProc<Table>(&unbound, 0, 0),
                 "Assertion failed: \r\nFile: UiCtlInstance\\(111\\)");
    // The class-level messages pass through a controller class untouched.
    EXPECT_EQ(UiCtlInstanceProc<Empty>(&classLevel, 0, 0), 0u);
}

}  // namespace
