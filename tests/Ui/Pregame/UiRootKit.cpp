/*
 * Builds the fixture behind the root frame tests. SetUp brings up a text slot, a property context,
 * a device and the frame framework, then creates the root with a neighbours table whose entries
 * write lines to the log of one shared Root and answer from fields the test sets. Some entries
 * also carry the call out, such as subscribing a frame or selecting a device bank, so the root's
 * later behaviour follows from its calls as well as its log. Tests reach the state through R(),
 * which is valid only between SetUp and TearDown. TearDown destroys the frames before it removes
 * the tables they call through.
 */
#include "tests/Ui/Pregame/UiRootKit.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "Base/os/OsStr.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrText.h"
#include "Base/os/File.h"
#include "tests/Ui/Pregame/UiGameKit.h"

namespace roottest {
namespace {

// Owned by the fixture and null between tests. The table's lambdas capture nothing, so this
// pointer is how they find the current test's state.
Root* g_root = nullptr;

std::string N(u64 v) {
    return std::to_string(v);
}

// A missing key reads as a zero value and is not inserted, as operator[] would do, so a preference
// the test never set answers 0 and the map stays as it was.
template <class Map>
auto Get(const Map& map, u32 key) {
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
}

// The recorder's message box: a plain frame that keeps its labels.
u32 BoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    // Class messages are taken as label setters: wparam is a coded string, copied into the box
    // under the message id, so a test can ask for labels.at(71).
    if (msg->id >= FR_MSG_CLASS_FIRST) {
        // Matching goes by frame id, so when two boxes were recorded under one id, both records
        // take the label.
        for (Box& b : R().boxes)
            if (b.id == FrFrameGetId(msg->frame))
                b.labels[msg->id] = W(reinterpret_cast<const TextWord*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Art files open as a blank texture while no archive is the default; the
// real opener would stop at the missing archive.
FrGraphicsOps g_graphics;
HGrTexture OpenArt(const char16_t* name, u32 flags) {
    // Goes to the opener in the original table. The installed g_graphics is a patched copy, so
    // this call does not come back here.
    if (ArchiveHasDefault())
        return UiFrameGraphicsOps()->textureOpenFile(name, flags);
    // Sixteen 32-bit pixels fill the 4 by 4 ARGB texture created below; the two sizes must change
    // together.
    u32 pixels[16];
    std::fill(std::begin(pixels), std::end(pixels), 0xFFFFFFFFu);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, pixels);
}

// The real implementations, for entries that must act or answer from the device rather than only
// record.
const UiRootNeighbours* Defaults() {
    return UiRootDefaultNeighbours();
}

}  // namespace

Root& R() {
    return *g_root;
}

const UiRootNeighbours* RecorderTable() {
    // Entries are positional and must keep the order of the fields in UiRootNeighbours. The table
    // is built once, yet serves each test, because R() is looked up at the time of the call.
    static const UiRootNeighbours table = {
        [](FrHandle frame, u32 id) {
            // Logged, then really subscribed, so that broadcasts made by a test reach the frame.
            R().L("subscribe " + N(id));
            FrFrameSubscribe(frame, id);
        },
        [](FrHandle frame, u32 id) {
            R().L("unsubscribe " + N(id));
            FrFrameUnsubscribe(frame, id);
        },
        [](FrHandle, u32 code, u32 flags) { R().L("hotkey " + N(code) + " " + N(flags)); },
        [](u32 id, EvtHandler h) {
            R().L("handler " + N(id));
            // Kept by id so that a test can fire the event itself.
            R().handlers[id] = h;
        },
        [](u32 id, EvtHandler) {
            R().L("unhandler " + N(id));
            R().handlers.erase(id);
        },
        [](u32 index, u32 file, i32 x, i32 y) {
            R().L("cursor " + N(index) + " " + N(file) + " " + std::to_string(x) + "," + std::to_string(y));
        },
        [](u32 file) { R().L("box icons " + N(file)); },
        [](u32 file) -> u32 { return file == UI_MALFUNCTION_FILE ? 1 : 0; },
        [](const char* name, u32 word) { R().L(std::string("product ") + name + " " + N(word)); },
        [](u32 budget) -> u32 {
            R().L("self-test " + N(budget));
            return R().selfTest;
        },
        [](u32 file, u64 time) {
            R().L("write time " + N(file));
            // The time is kept apart from the log, whose line names only the file.
            R().timeWrites.push_back({file, time});
        },
        [] { return u64(131000000000000000ull); },
        [] {
            R().L("report");
            // The hook is optional, and calling an empty std::function would throw.
            if (R().onReport)
                R().onReport();
        },
        [] { R().L("quit"); },
        [](u32 ms) { R().L("steps " + N(ms)); },
        [] { return Defaults()->deviceExists(); },
        [] { return Defaults()->deviceBank(); },
        [](u32 bank, u32 k) { return Defaults()->deviceBankSetting(bank, k); },
        [](u32 bank) {
            R().L("select bank " + N(bank));
            Defaults()->deviceSelectBank(bank);
        },
        [](u32 bank, u32 k, u32 value) {
            R().L("device set " + N(bank) + " " + N(k) + " " + N(value));
            Defaults()->deviceSetSetting(bank, k, value);
        },
        [] {
            R().L("validate");
            return 1u;
        },
        [] { R().L("minimise"); },
        [](u32 mode) { R().L("debug mode " + N(mode)); },
        [](const char16_t* title, u32 count, const char16_t* const* names, const u32* colours) {
            std::string line = "graph " + OsWideToUtf8(title);
            for (u32 i = 0; i < count; ++i) {
                char c[16];
                // Eight digits with leading zeros, so 0x00CDCD would print as 0000CDCD.
                std::snprintf(c, sizeof c, "%08X", colours[i]);
                line += " [" + OsWideToUtf8(names[i]) + " " + c + "]";
            }
            R().L(line);
            static const float range[2] = {0, 0};
            return GrPerfGraphCreate(title, count, names, colours, range, 0, nullptr);
        },
        [](HGrPerfGraph graph, const u32* samples) { R().samples[graph].push_back({samples[0], samples[1]}); },
        [](HGrPerfGraph graph) {
            R().L("graph closed");
            // The samples go with the graph, so a test has to read them before the root is
            // destroyed.
            R().samples.erase(graph);
            HandleClose(graph);
        },
        [](EvtTimerFn fn, u32, float seconds) {
            char s[16];
            // %g drops trailing zeros: 1.0f is logged as "evt timer 1".
            std::snprintf(s, sizeof s, "%g", double(seconds));
            R().L(std::string("evt timer ") + s);
            // There is one slot, so arming again replaces the former function; tests fire the
            // timer by calling it.
            R().timer = fn;
        },
        [](EvtTimerFn, u32) {
            R().L("evt timer killed");
            R().timer = nullptr;
        },
        [](u32* sent, u32* received) { *sent = R().sent, *received = R().received; },
        [](u32* now, u32* average) { *now = R().pingNow, *average = R().pingAverage; },
        [] { return R().missionState; },
        [] { R().L("mission step"); },
        [] { R().L("access invalidated"); },
        [] { return R().observing; },
        [](u32 player) -> const TextWord* { return player == 3 ? TextEncodeId(4242) : nullptr; },
        [] { return R().chat; },
        [](u32 channel, const TextWord* coded) { R().chatLines.push_back({channel, W(coded)}); },
        [] { R().L("chat closed"); },
        [] { R().L("chat reset"); },
        [](u32 entries) { R().L("chat history cleared " + N(entries)); },
        [](u32 entry, u32 id, FrParam, FrParam) -> u32 {
            R().L("chat edit " + N(entry) + " " + N(id));
            return 7;
        },
        [](u32 running) { R().L("connection indicator " + N(running)); },
        [] { R().L("language temporary"); },
        [] { R().L("language restored"); },
        [](u32 i) { return Get(R().flags, i); },
        [](u32 i, u32 v) {
            // Getter and setter share the map, so the root reads back what it wrote, and a test
            // can check either the map or the log.
            R().flags[i] = v;
            R().L("flag " + N(i) + " " + N(v));
            return v;
        },
        [](u32 i) { return Get(R().values, i); },
        [](u32 i, u32 v) {
            R().values[i] = v;
            R().L("value " + N(i) + " " + N(v));
            return v;
        },
        [](u32 i) { return Get(R().choices, i); },
        [](u32 i) { return Get(R().options, i); },
        [] { return R().scale; },
        [](i32 tier) {
            R().scale = tier;
            // The tier can be -1. N() takes an unsigned value and would print that as a huge
            // number, hence std::to_string.
            R().L("scale " + std::to_string(tier));
        },
        [](u32 show) { R().L("show ui " + N(show)); },
        [](const char* url) -> u32 {
            R().opened.push_back(url);
            R().L(std::string("open ") + url);
            return 1;
        },
        [](FrHandle root, u32 id, u32 style, const TextWord* text, u32 checkLabel) {
            // Recorded before the frame is created, so that BoxProc finds the entry as soon as a
            // label message arrives.
            R().boxes.push_back(Box{id, style, checkLabel, W(text), {}});
            R().L("box " + N(id));
            return FrFrameCreate(root, style, id, BoxProc, 0, nullptr);
        },
        [](FrHandle) { return R().checked; },
        [] { return R().minutes; },
        [] { return R().playStart; },
        [] { return R().lastNotice; },
        [](u32 m) { R().lastNotice = m; },
        [] { return R().home; },
        [](u32 kind) { return Get(R().details, kind); },
        [](u32 kind, u32 value) {
            R().details[kind] = value;
            R().L("detail " + N(kind) + " " + N(value));
        },
        [] { R().L("apply detail"); },
        [](u32 show) { R().L("cursor shown " + N(show)); },
        [](u32 on) { R().L("impostors suspended " + N(on)); },
        [](char16_t* out, u32 size) { StrCopyW(out, OsUtf8ToWide(R().documents).c_str(), size); },
    };
    return &table;
}

void RootTest::SetUp() {
    GrTest::SetUp();
    delete g_root;
    g_root = new Root;
    TextRegisterSlot();
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(m_context);
    device = Create();
    UiFrameGraphicsInstall(device);
    // The table is copied after the install and only the copy's opener is replaced. It has static
    // storage because the framework is given its address and uses it after SetUp returns.
    g_graphics = *UiFrameGraphicsOps();
    g_graphics.textureOpenFile = OpenArt;
    FrGraphicsInstall(&g_graphics);
    FrScreenSetSize(1024, 768);
    FrFrameRecord* top = FrFrameRecordCreate(nullptr, 0, 0, nullptr, 0, nullptr);
    FrFrameChangeState(top, FR_STATE_CREATED, 0, 0);
    // Both tables must be in place before UiCreateRoot, because attaching the root already calls
    // through them; its hotkeys and subscriptions are in the log when a test body begins.
    UiSetRootNeighbours(RecorderTable());
    gametest::GameReset();
    UiSetGameNeighbours(gametest::GameRecorder());
    root = UiCreateRoot();
}

void RootTest::TearDown() {
    // Detach still logs through the recorder, so this has to come before the tables are removed
    // and g_root is deleted. A test may have destroyed the root frame already; the top record is
    // separate from it.
    if (FrFrameRecord* top = FrRootRecordOrNull())
        FrFrameRecordDestroy(top);
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    FrFormShutdown();
    FrContentTick(0);
    FrModelFlushCache();
    UiSetRootNeighbours(nullptr);
    UiSetGameNeighbours(nullptr);
    UiFrameGraphicsInstall(nullptr);
    GrTest::TearDown();
    // Unset before it is destroyed, so that the current context does not point at freed memory.
    PropSetContext(nullptr);
    PropContextDestroy(m_context);
    delete g_root;
    g_root = nullptr;
}

// Addressed to the root's own record, so the message arrives even after the root has unsubscribed
// from it.
u32 RootTest::Send(u32 id, FrParam wparam, FrParam lparam) {
    return FrMsgSendTop(FrHandleToRecord(root), id, wparam, lparam);
}

void RootTest::Key(u32 id, u32 key, u32 modifiers) {
    // The event lives on this stack frame, so it can be read only while Send is running.
    FrKeyEvent e{key, 0, modifiers};
    Send(id, reinterpret_cast<FrParam>(&e));
}

}  // namespace roottest
