// The operations on handles: misuse ends the process in this layer, the
// records of the paint and draw-text sends, content helpers that snap to
// pixels, and the solid paint class.
#include <functional>
#include <string>
#include <vector>

#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;

namespace {

class FrApiTest : public FrameTest {
protected:
    // The recorder goes in before the base set-up, so graphics objects made from then on are
    // counted. The relayout and the content tick after the size change settle the root at 1600 x
    // 1200 before a test body starts.
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrRectRelayoutPass();
        FrContentTick(0);
    }
    // Mirrors SetUp in reverse, and the order matters. The base tear-down comes first, then the
    // tick and the cache flush let go of models that are still held, and only then can the live
    // count be expected to be 0. The recorder is removed last because the count is read from it. A
    // handle that a test forgets to close shows up here as a failure.
    void TearDown() override {
        FrameTest::TearDown();
        FrContentTick(0);
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
};

using FrApiDeathTest = FrApiTest;

// Says how a function treats two bad handles, 0 and one whose frame was destroyed. The test
// handles kZeroRoot and kZeroClears alike: the dead handle must be fatal and the call with 0 must
// return. They are kept apart to record what 0 means to the function.
enum Zero : int {
    kZeroFatal,  // 0 is fatal like any dead handle
    kZeroRoot,   // 0 names the root
    kTolerant,   // 0 is fatal, a dead handle is ignored
    kZeroClears, // 0 is accepted (clears), a dead handle is fatal
};

// One function under test. The lambda fixes every argument except the handle, so the handle is
// what the test varies. The name is printed when an expectation fails, since the loop gives no
// other hint which row it was.
struct Row {
    const char* name;
    Zero zero;
    std::function<void(FrHandle)> call;
};

// A procedure that adds nothing and forwards to the default one. It serves where a call needs a
// non-null procedure, so that a fatal exit can't be blamed on a missing one; OtherPreconditions
// tests the null case for tips.
u32 Nop(const FrMessage* m, FrParam w, FrParam l) {
    return FrFrameDefProc(m, w, l);
}

// Builds the table once, on the first call, and returns the same vector afterwards. The shared
// block, rectangle and control are static, so the lambdas can use them without capturing and they
// outlive the call. Row order counts where 0 means the root: FormRegister stands before ApplyForm,
// so the form "ApiForm" is registered on the root by the time it is applied there. A new function
// needs a row with the right Zero kind, and its other arguments must be valid ones.
const std::vector<Row>& Rows() {
    static const FrLayoutBlock block{FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM, 0, 0, 10, 10};
    static const FrRect rect{0, 0, 10, 10};
    static const FrFormControl control{1, 0, 0, 10, 10, 0, 0, 0, 0};
    static const std::vector<Row> rows = {
        {"Close", kZeroFatal, [](FrHandle h) { FrFrameClose(h); }},
        {"Destroy", kTolerant, [](FrHandle h) { FrFrameDestroy(h); }},
        {"DestroyChildren", kTolerant, [](FrHandle h) { FrFrameDestroyChildren(h); }},
        {"IsClosing", kZeroFatal, [](FrHandle h) { FrFrameIsClosing(h); }},
        {"Send", kZeroFatal, [](FrHandle h) { FrFrameSend(h, 64, 0, 0); }},
        {"NotifyParent", kZeroFatal, [](FrHandle h) { FrFrameNotifyParent(h, 6, 0, 0); }},
        {"Subscribe", kZeroFatal, [](FrHandle h) { FrFrameSubscribe(h, 64); }},
        {"Unsubscribe", kZeroFatal, [](FrHandle h) { FrFrameUnsubscribe(h, 64); }},
        {"PushProc", kZeroFatal, [](FrHandle h) { FrFramePushProc(h, Nop, 0); }},
        {"ReplaceProc", kZeroFatal, [](FrHandle h) { FrFrameReplaceProc(h, 0, Nop, 0); }},
        {"PopProc", kZeroFatal, [](FrHandle h) { FrFramePopProc(h, 0); }},
        {"HasProc", kZeroFatal, [](FrHandle h) { FrFrameHasProc(h, Nop); }},
        {"SetProcFlags", kZeroFatal, [](FrHandle h) { FrFrameSetProcFlags(h, Nop, 1, 0); }},
        {"Show", kZeroFatal, [](FrHandle h) { FrFrameShow(h, 0); }},
        {"Enable", kZeroFatal, [](FrHandle h) { FrFrameEnable(h, 0); }},
        {"EnableDraw", kZeroFatal, [](FrHandle h) { FrFrameEnableDraw(h, 0); }},
        {"SetOwnAlpha", kZeroFatal, [](FrHandle h) { FrFrameSetOwnAlpha(h, 1); }},
        {"SetUiLayer", kZeroFatal, [](FrHandle h) { FrFrameSetUiLayer(h, 1); }},
        {"IsShown", kZeroFatal, [](FrHandle h) { FrFrameIsShown(h); }},
        {"IsEnabledInWindow", kZeroFatal, [](FrHandle h) { FrFrameIsEnabledInWindow(h); }},
        {"IsEnabled", kZeroFatal, [](FrHandle h) { FrFrameIsEnabled(h); }},
        {"IsShownInTree", kZeroFatal, [](FrHandle h) { FrFrameIsShownInTree(h); }},
        {"HasFocus", kZeroFatal, [](FrHandle h) { FrFrameHasFocus(h); }},
        {"IsHovered", kZeroFatal, [](FrHandle h) { FrFrameIsHovered(h); }},
        {"TestStyle", kZeroFatal, [](FrHandle h) { FrFrameTestStyle(h, 1); }},
        {"SetUserData", kZeroFatal, [](FrHandle h) { FrFrameSetUserData(h, 1); }},
        {"GetUserData", kZeroFatal, [](FrHandle h) { FrFrameGetUserData(h); }},
        {"GetChild", kZeroRoot, [](FrHandle h) { FrFrameGetChild(h, 1); }},
        {"GetParent", kZeroFatal, [](FrHandle h) { FrFrameGetParent(h); }},
        {"GetId", kZeroFatal, [](FrHandle h) { FrFrameGetId(h); }},
        {"GetRelative", kZeroFatal, [](FrHandle h) { FrFrameGetRelative(h, 0, 0); }},
        {"IsAncestor", kZeroFatal, [](FrHandle h) { FrFrameIsAncestor(h, 0); }},
        {"MoveSibling", kZeroFatal, [](FrHandle h) { FrFrameMoveSibling(h, 0, 0); }},
        {"SetLayer", kZeroFatal, [](FrHandle h) { FrFrameSetLayer(h, 1); }},
        {"Activate", kZeroFatal, [](FrHandle h) { FrFrameActivate(h); }},
        {"SetRect", kZeroFatal, [](FrHandle h) { FrFrameSetRect(h, {0, 0}, {1, 1}); }},
        {"SetRectEx", kZeroFatal, [](FrHandle h) { FrFrameSetRectEx(h, {0, 0}, {1, 1}, 6); }},
        {"SetPos", kZeroFatal, [](FrHandle h) { FrFrameSetPos(h, {0, 0}); }},
        {"SetSize", kZeroFatal, [](FrHandle h) { FrFrameSetSize(h, {1, 1}); }},
        {"SetScroll", kZeroFatal, [](FrHandle h) { FrFrameSetScroll(h, {1, 1}); }},
        {"SetMinSize", kZeroFatal, [](FrHandle h) { FrFrameSetMinSize(h, 1, 1); }},
        {"SetWidth", kZeroFatal, [](FrHandle h) { FrFrameSetWidth(h, 1); }},
        {"SetHeight", kZeroFatal, [](FrHandle h) { FrFrameSetHeight(h, 1); }},
        {"SetLayout", kZeroFatal, [](FrHandle h) { FrFrameSetLayout(h, &block); }},
        {"GetLayout", kZeroFatal, [](FrHandle h) { FrLayoutBlock b; FrFrameGetLayout(h, &b); }},
        {"GetMinSize", kZeroFatal, [](FrHandle h) { FrSize s; FrFrameGetMinSize(&s, h); }},
        {"SetMaxSize", kZeroFatal, [](FrHandle h) { FrFrameSetMaxSize(h, 1, 1); }},
        {"Measure", kZeroFatal, [](FrHandle h) { FrSize s; FrFrameMeasure(&s, h, {1, 1}); }},
        {"GetGeometry", kZeroRoot,
         [](FrHandle h) { FrFrameGetGeometry(h, nullptr, nullptr, nullptr, nullptr); }},
        {"GetMargins", kZeroFatal, [](FrHandle h) { FrRect r; FrFrameGetMargins(&r, h); }},
        {"GetVisibleRect", kZeroFatal, [](FrHandle h) { FrRect r; FrFrameGetVisibleRect(&r, h); }},
        {"UpdateLayout", kZeroFatal, [](FrHandle h) { FrFrameUpdateLayout(h); }},
        {"QueueLayout", kZeroFatal, [](FrHandle h) { FrFrameQueueLayout(h); }},
        {"UnitToLocal", kZeroFatal, [](FrHandle h) { FrPoint p; FrFrameUnitToLocal(&p, h, {0, 0}); }},
        {"AddLayoutRule", kZeroFatal, [](FrHandle h) { FrFrameAddLayoutRule(h, 1, 0, 0); }},
        {"SetPerspective", kZeroFatal, [](FrHandle h) { FrFrameSetPerspective(h, 1, 1); }},
        {"FormRegister", kZeroRoot,
         [](FrHandle h) { FrFormRegister(h, u"ApiForm", {10, 10}, 1, &control); }},
        {"ApplyForm", kZeroRoot, [](FrHandle h) { FrFrameApplyForm(h, u"ApiForm"); }},
        {"SetFont", kZeroFatal, [](FrHandle h) { FrFrameSetFont(h, 0); }},
        {"GetFontHeight", kZeroFatal, [](FrHandle h) { FrFrameGetFontHeight(h); }},
        {"MeasureText", kZeroFatal,
         [](FrHandle h) { FrSize s; FrFrameMeasureText(&s, h, u"a", 1, &rect, 0, -1, 0, nullptr); }},
        {"LayoutText", kZeroFatal,
         [](FrHandle h) { FrFrameLayoutText(h, u"a", 1, &rect, 0, -1, 0, 0, nullptr, nullptr); }},
        {"AddText", kZeroFatal,
         [](FrHandle h) { FrFrameAddText(h, u"a", 1, &rect, 0, -1, 0, 0, nullptr, nullptr, 6); }},
        {"AddTextRecord", kZeroFatal,
         [](FrHandle h) {
             // A complete record with real text, so the handle is the one thing wrong. The null
             // record is tried in OtherPreconditions.
             FrTextDrawRecord r{u"a", 1, rect, 0, 0, 0, nullptr, nullptr};
             FrFrameAddTextRecord(h, &r);
         }},
        {"AddQuad", kZeroFatal,
         [](FrHandle h) { FrFrameAddQuad(h, rect, nullptr, {1, 1}, {0, 0}, 0, nullptr); }},
        {"AddImage", kZeroFatal, [](FrHandle h) { FrFrameAddImage(h, rect, nullptr, 0, 0, nullptr); }},
        {"AddOutline", kZeroFatal,
         [](FrHandle h) {
             // The third field is the layer; 0 lies within the permitted 0 to 9, while
             // OtherPreconditions passes 10.
             FrOutlineRecord o{0xFFFFFFFFu, ~0u, 0, nullptr};
             FrFrameAddOutline(h, rect, &o);
         }},
        {"AddModels", kZeroFatal, [](FrHandle h) { FrFrameAddModels(h, 0, nullptr, 0); }},
        {"AddTexturedQuad", kZeroFatal,
         [](FrHandle h) {
             // 64 x 64 meets the texture size rules that OtherPreconditions breaks: both sides are
             // powers of two and the height does not exceed the width.
             FrFrameAddTexturedQuad(h, rect, u"t", 64, 64, {0, 0}, {8, 8}, 0, 0, 0, nullptr);
         }},
        {"AddNineGrid", kZeroFatal,
         [](FrHandle h) {
             FrFrameAddNineGrid(h, rect, {1, 1, 1, 1}, u"t", 64, 64, 0, 0, 0, nullptr);
         }},
        {"AddNineGridThirds", kZeroFatal,
         [](FrHandle h) { FrFrameAddNineGridThirds(h, rect, u"t", 64, 64, 0, 0, 0, nullptr); }},
        {"InvalidateContent", kZeroFatal, [](FrHandle h) { FrFrameInvalidateContent(h); }},
        {"InvalidateLayers", kZeroFatal, [](FrHandle h) { FrFrameInvalidateLayers(h, 1); }},
        {"Fade", kZeroFatal, [](FrHandle h) { FrFrameFade(h, 0, 1, 0, 1); }},
        {"SetAlpha", kZeroFatal, [](FrHandle h) { FrFrameSetAlpha(h, 1); }},
        {"GetAlpha", kZeroFatal, [](FrHandle h) { FrFrameGetAlpha(h); }},
        {"SetTip", kZeroFatal, [](FrHandle h) { FrFrameSetTip(h, 0, Nop, nullptr, 0); }},
        {"SetTipPlacement", kZeroFatal, [](FrHandle h) { FrFrameSetTipPlacement(h, 0, 0, {0, 0}); }},
        {"ClearTip", kZeroFatal, [](FrHandle h) { FrFrameClearTip(h); }},
        {"HasTip", kZeroFatal, [](FrHandle h) { FrFrameHasTip(h); }},
        {"SetTimer", kZeroFatal, [](FrHandle h) { FrFrameSetTimer(h, 1, 1); }},
        {"KillTimer", kZeroFatal, [](FrHandle h) { FrFrameKillTimer(h, 1); }},
        {"SetFocus", kZeroClears, [](FrHandle h) { FrFrameSetFocus(h); }},
        {"AddHotkey", kZeroFatal, [](FrHandle h) { FrFrameAddHotkey(h, 65, 0); }},
        {"RemoveHotkey", kZeroFatal, [](FrHandle h) { FrFrameRemoveHotkey(h, 65, 0); }},
        {"ClearHotkeys", kZeroFatal, [](FrHandle h) { FrFrameClearHotkeys(h); }},
        {"AddCharHook", kZeroFatal, [](FrHandle h) { FrFrameAddCharHook(h, 0); }},
        {"RemoveCharHook", kZeroFatal, [](FrHandle h) { FrFrameRemoveCharHook(h); }},
        {"SetMouseMask", kZeroFatal, [](FrHandle h) { FrFrameSetMouseMask(h, 1, 0); }},
        {"BeginDrag", kZeroFatal, [](FrHandle h) { FrFrameBeginDrag(h, 0, 0, 0, nullptr, 0); }},
        {"SetCursor", kZeroFatal, [](FrHandle h) { FrFrameSetCursor(h, 1); }},
        {"SetCursorImage", kZeroFatal, [](FrHandle h) { FrFrameSetCursorImage(h, u"c", 0, 0); }},
        {"ClearCursor", kZeroFatal, [](FrHandle h) { FrFrameClearCursor(h); }},
        {"SendPaint", kZeroFatal, [](FrHandle h) { FrFrameSendPaint(h, 0, 0, rect, 0, nullptr); }},
        {"SendDrawText", kZeroFatal,
         [](FrHandle h) { FrFrameSendDrawText(h, 64, u"a", 1, rect, 0, 0, 0, nullptr, nullptr); }},
    };
    return rows;
}

// Runs the statement in a child process, so the test process survives and keeps its state
// unchanged. The pattern must match the child's error output, which ties the exit to a check in
// FrApi.cpp itself: a crash, or a check that fires in a deeper source file, does not satisfy it.
// The double backslashes leave a literal dot and parenthesis in the regular expression. The
// trailing stream adds the case name to a failure.
#define EXPECT_API_FATAL(stmt, what) EXPECT_DEATH(stmt, "File: FrApi\\.cpp\\(") << what

// Goes through the table twice. The first pass covers the fatal combinations in child processes,
// plus the tolerant calls on the dead handle, which run in the test process and must simply
// return. The second pass makes the calls that accept 0, also in the test process, so their
// effects on the root and the focus are real and last until tear-down.
TEST_F(FrApiDeathTest, ZeroAndDeadHandles) {
    FrHandle dead = Make(0, 0);
    FrFrameDestroy(dead);  // not released before the next tick: dying, not free
    for (const Row& row : Rows()) {
        if (row.zero == kZeroFatal || row.zero == kTolerant) {
            EXPECT_API_FATAL(row.call(0), row.name);
        }
        // A tolerant row is fatal for 0 but must ignore the dead handle, so this call is made
        // directly; if it ended the process, the whole test program would go down with it.
        if (row.zero == kTolerant) {
            row.call(dead);
        } else {
            EXPECT_API_FATAL(row.call(dead), row.name);
        }
    }
    // 0 read as the root, or as "none".
    for (const Row& row : Rows())
        if (row.zero == kZeroRoot || row.zero == kZeroClears)
            row.call(0);
    // The validity query is the way to ask about a doubtful handle without ending the process: it
    // answers 0 for the zero handle and for the dying one.
    EXPECT_EQ(FrFrameIsValid(0), 0u);
    EXPECT_EQ(FrFrameIsValid(dead), 0u);
    // Moves the handle from dying to released, the second way of being dead. Both the query and
    // the fatal check must give the same answer as before, so callers can't tell the two states
    // apart by them.
    FrHandleReleaseDeferred();
    EXPECT_EQ(FrFrameIsValid(dead), 0u);
    EXPECT_API_FATAL(FrFrameShow(dead, 1), "released");
}

// Here the frame is valid and one other argument breaks a rule. Many values sit right at the edge:
// layer 10 where 9 is the highest, message id 63 where 64 is the lowest, notify code 5 where 6 is
// the lowest. Texture sizes fail for different reasons: 96 x 64 has a side that is not a power of
// two, while 64 x 128 has two good sides but is taller than wide. The last image list case asks
// for 16 x 16 cells from a sheet 8 high, which can't hold one row.
TEST_F(FrApiDeathTest, OtherPreconditions) {
    FrHandle f = Make(0, 0);
    const FrRect rect{0, 0, 10, 10};
    // The lambdas that need the frame or the rectangle capture these locals by reference, which is
    // sound because the array is used up before the test returns.
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"layer above 9", [&] { FrFrameAddQuad(f, rect, nullptr, {1, 1}, {0, 0}, 10, nullptr); }},
        {"paint layer above 9", [&] { FrFrameSendPaint(f, 0, 0, rect, 10, nullptr); }},
        {"text layer above 9",
         [&] { FrFrameAddText(f, u"a", 1, &rect, 0, -1, 0, 0, nullptr, nullptr, 10); }},
        {"outline layer above 9",
         [&] {
             FrOutlineRecord o{0, 0, 10, nullptr};
             FrFrameAddOutline(f, rect, &o);
         }},
        {"no outline record", [&] { FrFrameAddOutline(f, rect, nullptr); }},
        {"no models", [&] { FrFrameAddModels(f, 1, nullptr, 0); }},
        {"no layout out", [&] { FrFrameGetLayout(f, nullptr); }},
        {"no tip procedure", [&] { FrFrameSetTip(f, 0, nullptr, nullptr, 0); }},
        {"tip block missing", [&] { FrFrameSetTip(f, 0, Nop, nullptr, 4); }},
        {"no text", [&] { FrFrameLayoutText(f, nullptr, 0, &rect, 0, -1, 0, 0, nullptr, nullptr); }},
        {"no text record", [&] { FrFrameAddTextRecord(f, nullptr); }},
        {"no form name", [&] { FrFrameApplyForm(f, nullptr); }},
        {"no form file", [&] { FrFormLoadFile(nullptr); }},
        {"no texture name",
         [&] { FrFrameAddTexturedQuad(f, rect, nullptr, 64, 64, {0, 0}, {8, 8}, 0, 0, 0, nullptr); }},
        {"id below 64", [&] { FrFrameSend(f, 63, 0, 0); }},
        {"draw-text id below 64",
         [&] { FrFrameSendDrawText(f, 63, u"a", 1, rect, 0, 0, 0, nullptr, nullptr); }},
        {"broadcast below 64", [&] { FrMsgBroadcast(63, 0, 0); }},
        {"code below 6", [&] { FrFrameNotifyParent(f, 5, 0, 0); }},
        {"texture width not a power of two",
         [&] { FrFrameAddTexturedQuad(f, rect, u"t", 96, 64, {0, 0}, {8, 8}, 0, 0, 0, nullptr); }},
        {"texture taller than wide",
         [&] { FrFrameAddTexturedQuad(f, rect, u"t", 64, 128, {0, 0}, {8, 8}, 0, 0, 0, nullptr); }},
        {"nine-grid texture size",
         [&] { FrFrameAddNineGrid(f, rect, {1, 1, 1, 1}, u"t", 64, 48, 0, 0, 0, nullptr); }},
        {"empty layer mask", [&] { FrFrameInvalidateLayers(f, 0); }},
        {"alpha above 1", [&] { FrFrameSetAlpha(f, 1.5f); }},
        {"negative fade", [&] { FrFrameFade(f, 0, 1, 0, -1); }},
        {"negative timer", [&] { FrFrameSetTimer(f, 1, -1); }},
        {"relation kind 8", [&] { FrFrameGetRelative(f, 8, 0); }},
        {"relation walk without a child", [&] { FrFrameGetRelative(f, 2, 0); }},
        {"cursor index 6", [&] { FrFrameSetCursor(f, 6); }},
        {"font style -1", [&] { FrFontGetHeight(0xFFFFFFFFu); }},
        {"perspective", [&] { FrFrameSetPerspective(f, 0, 1); }},
        {"same frame", [&] { FrPoint p; FrFramePointToFrame(&p, f, {0, 0}, f); }},
        {"key position", [&] { u32 k; FrKeyFindKeyForAction(128, nullptr, &k); }},
        {"key code 117", [] { FrIsKeyDown(117); }},
        {"toggle of another key", [] { FrIsKeyToggled(4); }},
        {"button 5", [] { FrIsMouseButtonDown(5); }},
        {"null image list", [] { FrImageListAllocIndex(nullptr); }},
        {"image list without a file",
         [] { FrImageListCreateFromFile(0, 0, 0, 8, 8, 64, 64, nullptr, 1); }},
        {"image cell side 0", [] { FrImageListCreateFromFile(0, 0, 0, 0, 8, 64, 64, u"f", 1); }},
        {"image sheet below the cell",
         [] { FrImageListCreateFromFile(0, 0, 0, 16, 16, 64, 8, u"f", 1); }},
    };
    // Each case dies in its own child, so none can disturb the state the next one starts from.
    for (const auto& c : cases)
        EXPECT_API_FATAL(c.call(), c.name);
}

// Both setters compare truth values, not numbers. A new frame is already shown and enabled, so
// Show with 1 and Enable with 7 send nothing, and a repeated 0 sends nothing the second time.
// Messages 44 and 12 are the ones that report a real change.
TEST_F(FrApiTest, ShowAndEnableSendOncePerChange) {
    FrHandle f = Make(0, 0);
    // Drops what creating the frame logged, so the comparisons below see the setters' messages
    // alone.
    TakeLog();
    FrFrameShow(f, 1);
    FrFrameEnable(f, 7);
    EXPECT_TRUE(TakeLog().empty());
    FrFrameShow(f, 0);
    FrFrameShow(f, 0);
    FrFrameEnable(f, 0);
    FrFrameEnable(f, 0);
    const std::string at = "A@" + std::to_string(f);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{at + ":44=0", at + ":12=0"}));
    // The frame was hidden, so 5 counts as a change and travels unaltered in the message, while
    // IsShown below still answers a plain 1. Showing does not enable: the frame stays disabled
    // from the earlier call.
    FrFrameShow(f, 5);  // the argument as given
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{at + ":44=5"}));
    EXPECT_EQ(FrFrameIsShown(f), 1u);
    EXPECT_EQ(FrFrameIsEnabled(f), 0u);
}

// The senders pack their arguments into a record and pass its address as the first message
// parameter. The hook turns the fields it receives into text, so a swapped or dropped argument
// changes the string.
TEST_F(FrApiTest, PaintAndDrawTextRecordsReachTheTopClass) {
    FrHandle f = Make(0, 0);
    const FrRect rect{1, 2, 3, 4};
    HGrModel out = nullptr;
    std::vector<std::string> seen;
    OnMessage(0, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_PAINT) {
            auto* r = reinterpret_cast<FrPartPaintRecord*>(w);
            // Left and top are written without a space between them. The rectangle {1, 2, 3, 4} is
            // left, bottom, right, top, so the text reads "14", not "12".
            seen.push_back("paint " + std::to_string(r->part) + " " + std::to_string(r->partValue) +
                           " " + std::to_string(int(r->rect.left)) +
                           std::to_string(int(r->rect.top)) + " layer " + std::to_string(r->layer));
            // The caller's own address must arrive, so that a handler can deliver a model straight
            // into the caller's variable.
            EXPECT_EQ(r->out, &out);
            return 0u;
        }
        if (m->id == 70) {
            auto* r = reinterpret_cast<FrTextDrawRecord*>(w);
            seen.push_back("text " + std::string(1, char(r->text[0])) + " " +
                           std::to_string(r->length) + " " + std::to_string(r->layoutFlags) + " " +
                           std::to_string(r->drawFlags) + " " + std::to_string(r->word));
            // An arbitrary value that the sender must hand back; the expectation on
            // FrFrameSendDrawText below looks for the same 33.
            return 33u;
        }
        return std::nullopt;
    });
    FrFrameSendPaint(f, 2, 9, rect, 5, &out);
    EXPECT_EQ(FrFrameSendDrawText(f, 70, u"x", 1, rect, 4, 8, 99, nullptr, nullptr), 33u);
    EXPECT_EQ(seen, (std::vector<std::string>{"paint 2 9 14 layer 5", "text x 1 4 8 99"}));
}

// The hook paints during the content tick: a solid model for each dirty layer from 1 to 9, then
// one green quad on layer 9. Afterwards the test reads the models stored in the frame record and
// the quad's recorded row.
TEST_F(FrApiTest, ContentHelpersSnapToPixelsAndSolidPaintColoursEachLayer) {
    // Class A derives from the solid paint class and asks it for every
    // dirty layer above 0 (the content part asks for layer 0 itself).
    K().classes[0].base = FrSolidPaintProc;
    HGrModel snapped = nullptr;
    // The captured variable receives the quad's model from inside the tick, which is how the test
    // body can examine it later.
    OnMessage(0, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_PAINT_REQUEST)
            return std::nullopt;
        auto* p = reinterpret_cast<FrPaintRecord*>(w);
        for (u32 layer = 1; layer < 10; ++layer) {
            // Bit n of the dirty mask stands for layer n, so layer 3 is tested with 0x8. Clean
            // layers are skipped because they were not asked to be repainted.
            if (!(p->dirty & (1u << layer)))
                continue;
            // The model field starts null and is filled in by whoever answers the paint message.
            // The send is synchronous, so a record on the stack is enough and the result can be
            // checked straight after it.
            FrPaintLayerRecord r{layer, nullptr, p->client};
            FrMsgSendTop(FrHandleToRecord(m->frame), FR_MSG_PAINT, reinterpret_cast<FrParam>(&r),
                         0);
            EXPECT_NE(r.model, nullptr);
        }
        HGrMaterial mat = FrGr().buildColorMaterial(0xFF00FF00u, 992);
        // The edges are deliberately off the pixel grid. At one unit per pixel each moves up to
        // the next whole number: 0.3 becomes 1, 10.2 becomes 11 and 5.5 becomes 6. The first
        // texture pair is the extent and the second the origin, so u runs from 0.25 to 0.25 + 0.5
        // = 0.75, and v from 0.25 down to 0. Snapping leaves these coordinates alone.
        FrFrameAddQuad(m->frame, FrRect{0.3f, 0.3f, 10.2f, 5.5f}, mat, {0.5f, 0.25f}, {0.25f, 0},
                       9, &snapped);
        // Gives up the hook's own reference. The quad keeps its material, as the colour in the
        // last expectation shows, and without this close the live count in TearDown would not
        // reach 0.
        HandleClose(mat);
        return std::nullopt;
    });
    FrHandle f = Make(0, 0);
    // The size has to be set and laid out before the tick, since the tick is what sends the paint
    // request and the layers are filled for the size the frame has by then.
    FrFrameSetRect(f, FrPoint{0, 0}, FrSize{20, 20});
    FrRectRelayoutPass();
    FrContentTick(0);
    // Indexed by layer. Layers 8 and 9 are a mostly transparent black with alpha 0x20; the others
    // are opaque greys, black or white.
    const u32 expected[10] = {0xFF000000u, 0xFF202020u, 0xFF808080u, 0xFFFFFFFFu, 0xFF808080u,
                              0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x20000000u, 0x20000000u};
    const FrFrameRecord* rec = FrHandleToRecord(f);
    for (u32 layer = 0; layer < 10; ++layer) {
        // The two count checks must stop the test before the indexing below would run past the
        // end. At least one model is asked for, not exactly one, because layer 9 holds the green
        // quad as well; the solid one was added first and so is at index 0.
        ASSERT_GE(rec->content.layers.Count(), layer + 1);
        ASSERT_GE(rec->content.layers[layer].Count(), 1u) << layer;
        const RecMaterial* mat = ModelOf(rec->content.layers[layer][0])->materials.at(0);
        EXPECT_TRUE(mat->isColour);
        EXPECT_EQ(mat->colour, expected[layer]) << layer;
        // 0x3E0 is 992, the same flags the hook passes for its own quad.
        EXPECT_EQ(mat->flags, 0x3E0u) << layer;
    }
    // A null here would mean the hook never ran or the quad was not added, so stop before the row
    // is read. The test does not close this model: the pointer is borrowed, and the frame's
    // content keeps the model alive.
    ASSERT_NE(snapped, nullptr);
    EXPECT_EQ(RowOf(snapped), "frme 6 [1 1 11 6] uv(0.25 0.25)-(0.75 0) #FF00FF00");
}

}  // namespace
