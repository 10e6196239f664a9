// The text services framework mode against the scripted framework: the text
// store's answers, locks, compositions with their display attributes,
// candidate and reading elements, the open state, start-up failures, and
// every object let go after the stop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/os/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/Ctf.h"
#include "Engine/Controls/CtfDataOjb.h"
#include "Engine/Controls/ImeInput.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatIme.h"
#include "Platform/PlatTsf.h"
#include "Platform/PlatWindow.h"

namespace {

// Runs the program's text services code against a scripted framework and checks what comes out in
// three places: the queue of input records, the trace messages and the script's list of what the
// service was told. The CtfTest fixture installs the script, Start brings the code up and attaches
// it, Locked runs a step inside a lock granted by the service, and Records drains the queue into
// short strings. CtfLayerTest puts the input layer above it to test key handling and mode
// switches. The script must be in place before the start, and the code is stopped before the
// script goes.
std::vector<std::string> g_traces;
// Installed as the trace hook, which is why the messages go to a global list and not to a fixture
// member.
void Record(const char* text) {
    g_traces.push_back(text);
}

// Stops at n units or at the first zero, whichever comes first. A unit outside ASCII becomes one
// '?', so each unit gives exactly one character; Records counts on that to step through packed
// strings.
std::string NarrowRun(const char16_t* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && s[i]; ++i)
        out += s[i] < 128 ? char(s[i]) : '?';
    return out;
}

// Results are compared as eight hex digits so that a failed expectation prints a recognisable code
// and not a signed decimal number.
std::string Hex(PlatResult r) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", u32(r));
    return b;
}

// Only the entry that turns framework data into records is filled. Tests using it see the records
// of the text services code without the rest of the input layer taking part.
const OsImeLayer kRecordsOnly = {nullptr, nullptr, nullptr, ImeMakeFrameworkRecord,
                                 nullptr, nullptr, nullptr, nullptr};

// The queued records, each in a few words; their blocks are freed.
std::vector<std::string> Records() {
    std::vector<std::string> out;
    OsInputRecord r;
    while (OsInputNext(&r)) {
        std::string s;
        // Taking the block makes this function its owner, and it is freed after the switch.
        // Records without data go through with a null block, so their cases read only the fields
        // of r.
        void* block = r.data ? OsInputTakeBlock(r.data) : nullptr;
        switch (r.kind) {
        case OS_INPUT_IME_STATE: s = "state " + std::to_string(r.value) + " " + std::to_string(r.flags); break;
        case 11:
            s = "sel " + std::to_string(r.x) + " " + std::to_string(r.value) + "-" + std::to_string(r.flags);
            break;
        case OS_INPUT_COMPOSITION: {
            // The text follows the header directly. textBytes counts bytes, hence the division by
            // 2 for the number of units.
            auto* h = static_cast<const ImeCompositionRecord*>(block);
            const auto* text = reinterpret_cast<const char16_t*>(h + 1);
            s = "comp " + std::to_string(h->start) + "-" + std::to_string(h->end) + " cursor " +
                std::to_string(h->cursor) + " composing " + std::to_string(h->composing) + " '" +
                NarrowRun(text, h->textBytes / 2) + "'";
            // Clauses follow the text unaligned.
            const u8* raw = reinterpret_cast<const u8*>(text) + h->textBytes;
            for (u32 i = 0; i < h->clauseCount; ++i) {
                CtlEditClause c;
                // Copied out because a clause may start at an address that does not suit its type.
                std::memcpy(&c, raw + i * sizeof c, sizeof c);
                s += " " + std::to_string(c.start) + "-" + std::to_string(c.end) + ":" + std::to_string(c.attribute);
            }
            break;
        }
        case OS_INPUT_CANDIDATE_OPEN:
        case OS_INPUT_CANDIDATE_CHANGE: {
            // Opening and changing carry the same layout, so one case prints both. The selection
            // is printed as a signed number to make "none" readable should it be stored as -1.
            auto* h = static_cast<const ImeCandidateRecord*>(block);
            s = std::string(r.kind == OS_INPUT_CANDIDATE_OPEN ? "open" : "change") + " v" +
                std::to_string(h->vertical) + " n" + std::to_string(h->total) + " l" +
                std::to_string(h->firstLabel) + " sel" + std::to_string(i32(h->selected)) + " at" +
                std::to_string(h->pageStart) + " size" + std::to_string(h->pageSize) + " [";
            const auto* p = reinterpret_cast<const char16_t*>(h + 1);
            for (u32 i = 0; i < h->stringCount; ++i) {
                const std::string one = NarrowRun(p, 256);
                s += (i ? " " : "") + one;
                // The strings lie one after another, each closed by a zero: "cJ" takes three
                // units, so the next starts at p + 3. An empty string still advances by one.
                p += one.size() + 1;
            }
            s += "]";
            break;
        }
        case OS_INPUT_CANDIDATE_CLOSE: s = "close"; break;
        case OS_INPUT_IME_PRIVATE: {
            auto* h = static_cast<const ImeReadingRecord*>(block);
            s = "reading h" + std::to_string(h->horizontal) + " cursor" + std::to_string(i32(h->cursor)) + " '";
            const auto* u = reinterpret_cast<const u16*>(h + 1);
            // Each character of the reading takes two 16-bit values; only the first of the pair is
            // printed.
            for (u32 i = 0; i < h->count; ++i)
                s += char(u[i * 2]);
            s += "'";
            break;
        }
        case OS_INPUT_IME_OTHER: s = "reading closed"; break;
        default: s = "kind " + std::to_string(r.kind); break;
        }
        MemFree(block);
        out.push_back(s);
    }
    return out;
}

class CtfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Queue and trace list are process-wide, so what an earlier test left has to go before the
        // hook and the script are set.
        OsInputTestReset();
        g_traces.clear();
        CtfSetTraceHook(Record);
        PlatTsfUseScript(&script);
    }
    void TearDown() override {
        // Stopped while the script is still installed, so the release of its objects can be
        // counted below. Some tests have stopped already or never started, so CtfStop has to cope
        // with being called again.
        CtfStop();
        PlatTsfUseScript(nullptr);
        OsInputSetImeLayer(nullptr);
        OsInputTestReset();
        CtfSetTraceHook(nullptr);
        // Every framework object and every one of the program's went.
        EXPECT_EQ(PlatTsfLiveObjects(), 0u);
        // The counts are read last. A test that forgets to release a data object or free a global
        // block fails here and not at the line that leaked.
        EXPECT_EQ(CtfLiveObjects(), 0u);
        EXPECT_EQ(PlatGlobalLive(), 0u);
        EXPECT_EQ(PlatComThreadCount(), 0u);
    }
    // Started and attached, records translated as the layer does.
    void Start(PlatWnd wnd = 0) {
        // The assertions leave only this helper, not the test that called it; the test goes on
        // after a failed start.
        ASSERT_EQ(CtfStart(), 1u);
        ASSERT_EQ(CtfAttachWindow(wnd), 1u);
        OsInputSetImeLayer(&kRecordsOnly);
    }
    // The length passed includes the closing zero: "ab" is passed as 3. The selection is set after
    // the text, since its positions refer to the new one.
    void SetText(const std::u16string& t, u32 cursor, u32 a, u32 b) {
        CtfSetText(t.c_str(), u32(t.size() + 1));
        CtfSetSelection(cursor, a, b);
    }
    // Fetched from the framework at each call and not cached, so a restart within a test does not
    // leave an old pointer behind.
    static PlatTextStoreAcp* Store() { return PlatTsfStore(); }
    // Runs `f` inside a lock of that kind taken by the service.
    void Locked(u32 flags, const std::function<void()>& f) {
        // The step runs inside the callback with which the service receives its lock. The hook is
        // cleared afterwards because it refers to `f`, which is gone once this function returns,
        // and later locks must not run it again.
        script.onLock = [&](u32) { f(); };
        PlatResult session = 0;
        ASSERT_EQ(PlatTsfRequestLock(flags, &session), kPlatOk);
        script.onLock = nullptr;
    }
    // The store's text through GetText.
    std::string Text() {
        // Reads from 0 to -1, which means to the end, under a read lock of its own. It must
        // therefore not be called from inside Locked.
        std::string s;
        Locked(PLAT_TS_LF_READ, [&] {
            char16_t buf[512];
            u32 n = 0, runs = 0;
            i32 next = 0;
            PlatTsRunInfo run;
            Store()->GetText(0, -1, buf, 512, &n, &run, 1, &runs, &next);
            s = NarrowRun(buf, n);
        });
        return s;
    }
    PlatTsfScript script;
};

// One call of the store: its result and its outputs in words.
struct StoreCase {
    // One row of the table: the call stores its result through the pointer and returns its outputs
    // as a string, so that a single comparison covers all the output parameters.
    const char* name;
    u32 lock;  // 0: none held, else the kind the service holds
    std::function<std::string(PlatTextStoreAcp*, PlatResult*)> call;
    PlatResult result;
    std::string outputs;
};

// The outputs start as 99 and '#', so a value the store did not write stays visible: without a
// lock the row expects "n99 '####' runs99 run99 next99". With size 0 the store gets a null buffer,
// and the four '#' printed are those of the local array.
std::string GetTextCall(PlatTextStoreAcp* s, PlatResult* r, i32 start, i32 end, u32 size) {
    char16_t buf[64] = {u'#', u'#', u'#', u'#'};
    u32 n = 99, runs = 99;
    i32 next = 99;
    PlatTsRunInfo run{99, 99};
    *r = s->GetText(start, end, size ? buf : nullptr, size, &n, &run, 1, &runs, &next);
    return "n" + std::to_string(n) + " '" + NarrowRun(buf, std::min<u32>(n, size ? n : 4)) + "' runs" +
           std::to_string(runs) + (runs ? " run" + std::to_string(run.count) : "") + " next" +
           std::to_string(next);
}

// The selection is printed only when exactly one was fetched; otherwise the count is the answer.
// The names are indexed by the active end: 0 none, 1 start, 2 end.
std::string SelectionCall(PlatTextStoreAcp* s, PlatResult* r, u32 index, u32 count) {
    PlatTsSelection sel{-1, -1, 9, true};
    u32 fetched = 99;
    *r = s->GetSelection(index, count, &sel, &fetched);
    if (fetched != 1)
        return "fetched" + std::to_string(fetched);
    const char* ae[] = {"none", "start", "end"};
    return std::to_string(sel.start) + "-" + std::to_string(sel.end) + " " + ae[sel.activeEnd] +
           (sel.interim ? " interim" : "");
}

// All outputs start at -1, so "-1--1 change -1,-1,-1" means that the store wrote none of them. A
// null text is passed with length 0.
std::string InsertCall(PlatTextStoreAcp* s, PlatResult* r, u32 flags, const char16_t* text) {
    i32 a = -1, b = -1;
    PlatTsTextChange c{-1, -1, -1};
    *r = s->InsertTextAtSelection(flags, text, text ? u32(std::char_traits<char16_t>::length(text)) : 0,
                                  &a, &b, &c);
    return std::to_string(a) + "-" + std::to_string(b) + " change " + std::to_string(c.start) + "," +
           std::to_string(c.oldEnd) + "," + std::to_string(c.newEnd);
}

// Cuts out the text with both its quotes. It relies on the string having a quote, as the results
// of GetTextCall do.
std::string Quoted(const std::string& s) {
    const size_t a = s.find('\''), b = s.rfind('\'');
    return s.substr(a, b - a + 1);
}

std::string LastTrace() {
    return g_traces.empty() ? "" : g_traces.back();
}

// Retrieving also empties the store's list of pending attributes, so a second call gives an empty
// string. Each entry shows four characters of the identifier, the value's type and the value.
std::string Attrs(PlatTextStoreAcp* s) {
    PlatTsAttrVal v[3];
    u32 n = 0;
    s->RetrieveRequestedAttrs(3, v, &n);
    std::string out;
    for (u32 i = 0; i < n; ++i)
        out += (i ? " " : "") + PlatGuidToText(v[i].id).substr(1, 4) + ":" + std::to_string(v[i].value.vt) +
               "=" + std::to_string(v[i].value.value);
    return out;
}

// Each row starts from the same state: "hello world", cursor 5, selection 2 to 5. An end of -1, or
// one below the start, reads to the end of the text: start 3 with end 1 gives the 8 units "lo
// world" and next position 11.
TEST_F(CtfTest, TextStoreCalls) {
    constexpr u32 R = PLAT_TS_LF_READ, W = PLAT_TS_LF_READWRITE;
    const PlatGuid font = kPlatTfAttrFont, readOnly = kPlatTfAttrReadOnly, scope = kPlatTfAttrInputScope;
    const StoreCase cases[] = {
        {"GetText without a lock", 0, [](auto s, auto r) { return GetTextCall(s, r, 0, -1, 64); }, kPlatTsNoLock,
         "n99 '####' runs99 run99 next99"},
        {"GetText all", R, [](auto s, auto r) { return GetTextCall(s, r, 0, -1, 64); }, kPlatOk,
         "n11 'hello world' runs1 run11 next11"},
        {"GetText past the end", R, [](auto s, auto r) { return GetTextCall(s, r, 12, -1, 64); },
         kPlatTsInvalidPos, "n0 '' runs0 next12"},
        {"GetText before the start", R, [](auto s, auto r) { return GetTextCall(s, r, -1, 3, 64); },
         kPlatTsInvalidPos, "n0 '' runs0 next-1"},
        {"GetText at the end", R, [](auto s, auto r) { return GetTextCall(s, r, 11, -1, 64); }, kPlatOk,
         "n0 '' runs0 next11"},
        {"GetText end -1 to the end", W, [](auto s, auto r) { return GetTextCall(s, r, 6, -1, 64); }, kPlatOk,
         "n5 'world' runs1 run5 next11"},
        {"GetText end below start", R, [](auto s, auto r) { return GetTextCall(s, r, 3, 1, 64); }, kPlatOk,
         "n8 'lo world' runs1 run8 next11"},
        {"GetText short buffer", R, [](auto s, auto r) { return GetTextCall(s, r, 6, -1, 3); }, kPlatOk,
         "n3 'wor' runs1 run3 next9"},
        {"GetText a range", R, [](auto s, auto r) { return GetTextCall(s, r, 1, 4, 64); }, kPlatOk,
         "n3 'ell' runs1 run3 next4"},
        {"GetText buffer length 0", R, [](auto s, auto r) { return GetTextCall(s, r, 2, -1, 0); }, kPlatOk,
         "n9 '####' runs1 run9 next11"},
        {"GetSelection without a lock", 0, [](auto s, auto r) { return SelectionCall(s, r, 0, 1); },
         kPlatTsNoLock, "fetched0"},
        {"GetSelection", R, [](auto s, auto r) { return SelectionCall(s, r, 0, 1); }, kPlatOk, "2-5 end"},
        {"GetSelection default", R,
         [](auto s, auto r) { return SelectionCall(s, r, PLAT_TS_DEFAULT_SELECTION, 1); }, kPlatOk, "2-5 end"},
        {"GetSelection index 1", R, [](auto s, auto r) { return SelectionCall(s, r, 1, 1); }, kPlatOk, "2-5 end"},
        {"GetSelection index 2", R, [](auto s, auto r) { return SelectionCall(s, r, 2, 1); }, kPlatInvalidArg,
         "fetched0"},
        {"GetSelection count 0", R, [](auto s, auto r) { return SelectionCall(s, r, 0, 0); }, kPlatOk,
         "fetched0"},
        {"SetSelection clamped, start active", W,
         [](auto s, auto r) {
             // An end past the text is cut to its length: 40 becomes 11.
             const PlatTsSelection sel{1, 40, PLAT_TS_AE_START, false};
             *r = s->SetSelection(1, &sel);
             // The read-back writes its result here so that the one under test, already stored
             // through r, is not overwritten.
             PlatResult ignored;
             return SelectionCall(s, &ignored, 0, 1);
         },
         kPlatOk, "1-11 start"},
        {"SetSelection interim", W,
         [](auto s, auto r) {
             // An interim selection loses its active end: it is set with the start active and read
             // back as none.
             const PlatTsSelection sel{4, 5, PLAT_TS_AE_START, true};
             *r = s->SetSelection(1, &sel);
             PlatResult ignored;
             return SelectionCall(s, &ignored, 0, 1);
         },
         kPlatOk, "4-5 none interim"},
        {"SetSelection without a lock", 0,
         [](auto s, auto r) {
             const PlatTsSelection sel{1, 2, PLAT_TS_AE_END, false};
             *r = s->SetSelection(1, &sel);
             return std::string();
         },
         kPlatTsNoLock, ""},
        {"GetEndACP without a lock", 0,
         [](auto s, auto r) {
             i32 e = -7;
             *r = s->GetEndACP(&e);
             return std::to_string(e);
         },
         kPlatTsNoLock, "-7"},
        {"GetEndACP is the selection end", R,
         [](auto s, auto r) {
             // With the selection at 2 to 5 the answer is 5 and not the text length 11. Callers
             // must not take this value for the length.
             i32 e = -7;
             *r = s->GetEndACP(&e);
             return std::to_string(e);
         },
         kPlatOk, "5"},
        {"Insert NOQUERY without text", W,
         [](auto s, auto r) { return InsertCall(s, r, PLAT_TS_IAS_NOQUERY, nullptr); }, kPlatInvalidArg,
         "-1--1 change -1,-1,-1"},
        {"Insert NOQUERY with QUERYONLY", W,
         [](auto s, auto r) { return InsertCall(s, r, PLAT_TS_IAS_NOQUERY | PLAT_TS_IAS_QUERYONLY, u"x"); },
         kPlatInvalidArg, "-1--1 change -1,-1,-1"},
        {"Insert QUERYONLY", W, [](auto s, auto r) { return InsertCall(s, r, PLAT_TS_IAS_QUERYONLY, nullptr); },
         kPlatOk, "2-5 change -1,-1,-1"},
        {"Insert QUERYONLY without a lock", 0,
         [](auto s, auto r) { return InsertCall(s, r, PLAT_TS_IAS_QUERYONLY, nullptr); }, kPlatTsNoLock,
         "-1--1 change -1,-1,-1"},
        {"Insert replaces the selection", W,
         [](auto s, auto r) {
             // "XY" takes the place of units 2 to 5, "llo". The change is reported as start 2, old
             // end 5, new end 4, and the inserted text becomes the selection, 2 to 4.
             std::string out = InsertCall(s, r, 0, u"XY");
             PlatResult ignored;
             const std::string text = Quoted(GetTextCall(s, &ignored, 0, -1, 64));
             return out + " " + text + " " + SelectionCall(s, &ignored, 0, 1);
         },
         kPlatOk, "2-4 change 2,5,4 'heXY world' 2-4 end"},
        {"SetText", W,
         [](auto s, auto r) {
             PlatTsTextChange c{};
             *r = s->SetText(0, 0, 5, u"Hi", 2, &c);
             PlatResult ignored;
             return std::to_string(c.start) + "," + std::to_string(c.oldEnd) + "," + std::to_string(c.newEnd) +
                    " " + Quoted(GetTextCall(s, &ignored, 0, -1, 64));
         },
         kPlatOk, "0,5,2 'Hi world'"},
        {"SetText clamped", W,
         [](auto s, auto r) {
             // The range 9 to 50 is cut to 9 to 11 before the two units are replaced by one, so
             // the old end is reported as 11 and the new one as 10.
             PlatTsTextChange c{};
             *r = s->SetText(0, 9, 50, u"!", 1, &c);
             return std::to_string(c.start) + "," + std::to_string(c.oldEnd) + "," + std::to_string(c.newEnd);
         },
         kPlatOk, "9,11,10"},
        {"SetText without a lock", 0,
         [](auto s, auto r) {
             PlatTsTextChange c{};
             *r = s->SetText(0, 0, 5, u"Hi", 2, &c);
             return std::string();
         },
         kPlatTsNoLock, ""},
        {"QueryInsert inside", 0,
         [](auto s, auto r) {
             i32 a = -1, b = -1;
             *r = s->QueryInsert(2, 5, 1, &a, &b);
             return std::to_string(a) + "-" + std::to_string(b);
         },
         kPlatOk, "2-5"},
        {"QueryInsert past the end", 0,
         [](auto s, auto r) {
             // The text has 11 units, so an end of 12 is refused and both outputs keep their -1.
             // Asking needs no lock.
             i32 a = -1, b = -1;
             *r = s->QueryInsert(2, 12, 1, &a, &b);
             return std::to_string(a) + "-" + std::to_string(b);
         },
         kPlatInvalidArg, "-1--1"},
        {"GetStatus", 0,
         [](auto s, auto r) {
             PlatTsStatus st{9, 9};
             *r = s->GetStatus(&st);
             return std::to_string(st.dynamicFlags) + " " + std::to_string(st.staticFlags);
         },
         kPlatOk, "0 2"},
        {"GetWnd", 0,
         [](auto s, auto r) {
             // Start was called without a window, so the 0 written over the 9 is the attached
             // handle.
             PlatWnd w = 9;
             *r = s->GetWnd(0, &w);
             return std::to_string(w);
         },
         kPlatOk, "0"},
        {"GetActiveView", 0,
         [](auto s, auto r) {
             u32 v = 9;
             *r = s->GetActiveView(&v);
             return std::to_string(v);
         },
         kPlatOk, "0"},
        {"GetTextExt without a window", R,
         [](auto s, auto r) {
             PlatRect rc{};
             bool clipped = false;
             *r = s->GetTextExt(0, 0, 1, &rc, &clipped);
             return LastTrace();
         },
         kPlatTsNoLayout, "CoTextStoreACP::GetTextExt Not supported"},
        {"GetTextExt of view 1", R,
         [](auto s, auto r) {
             PlatRect rc{};
             bool clipped = false;
             *r = s->GetTextExt(1, 0, 1, &rc, &clipped);
             return std::string();
         },
         kPlatInvalidArg, ""},
        {"GetScreenExt without a window", 0,
         [](auto s, auto r) {
             PlatRect rc{};
             *r = s->GetScreenExt(0, &rc);
             return std::string();
         },
         kPlatTsNoLayout, ""},
        {"GetScreenExt null", 0, [](auto s, auto r) { *r = s->GetScreenExt(0, nullptr); return std::string(); },
         kPlatInvalidArg, ""},
        {"GetEmbedded", R,
         [](auto s, auto r) {
             PlatUnknown* u = nullptr;
             *r = s->GetEmbedded(0, PlatGuid{}, PlatGuid{}, &u);
             return LastTrace();
         },
         kPlatNotImplemented, "CoTextStoreACP::GetEmbedded Not implemented"},
        {"InsertEmbedded", W,
         [](auto s, auto r) { *r = s->InsertEmbedded(0, 0, 0, nullptr, nullptr); return LastTrace(); },
         kPlatNotImplemented, "CoTextStoreACP::InsertEmbedded Not implemented"},
        {"RequestAttrsTransitioningAtPosition", 0,
         [](auto s, auto r) {
             *r = s->RequestAttrsTransitioningAtPosition(0, 0, nullptr, 0);
             return LastTrace();
         },
         kPlatNotImplemented, "CoTextStoreACP::RequestAttrsTransitioningAtPosition Not implemented"},
        {"FindNextAttrTransition", 0,
         [](auto s, auto r) {
             *r = s->FindNextAttrTransition(0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr);
             return LastTrace();
         },
         kPlatNotImplemented, "CoTextStoreACP::FindNextAttrTransition Not implemented"},
        {"GetACPFromPoint", 0,
         [](auto s, auto r) { *r = s->GetACPFromPoint(0, 0, 0, 0, nullptr); return LastTrace(); },
         kPlatNotImplemented, "CoTextStoreACP::GetACPFromPoint Not implemented"},
        {"InsertEmbeddedAtSelection", W,
         [](auto s, auto r) {
             *r = s->InsertEmbeddedAtSelection(0, nullptr, nullptr, nullptr, nullptr);
             return LastTrace();
         },
         kPlatNotImplemented, "CoTextStoreACP::InsertEmbeddedAtSelection Not supported"},
        {"QueryInsertEmbedded", 0,
         [](auto s, auto r) {
             bool can = true;
             *r = s->QueryInsertEmbedded(nullptr, nullptr, &can);
             return std::to_string(can);
         },
         kPlatOk, "0"},
        {"Supported attributes with their defaults", 0,
         [&](auto s, auto r) {
             const PlatGuid ids[] = {font, readOnly, scope};
             *r = s->RequestSupportedAttrs(0, 3, ids);
             // The first retrieval returns the requested attributes, the second nothing, as the
             // list was handed out and emptied.
             const std::string first = Attrs(s);
             return first + " then '" + Attrs(s) + "'";
         },
         kPlatOk, "372E:3=1 6BAB:3=0 6BBA:11=0 then ''"},
        {"Attributes asked for by GUID only", 0,
         [&](auto s, auto r) {
             // Even with the flag that asks for values, the attribute comes back with type 0 and
             // value 0.
             const PlatGuid ids[] = {readOnly};
             *r = s->RequestAttrsAtPosition(3, 1, ids, PLAT_TS_ATTR_FIND_WANT_VALUE);
             return Attrs(s);
         },
         kPlatOk, "6BBA:0=0"},
        {"Attributes past the end", 0,
         [&](auto s, auto r) {
             // Position 12 is past the 11 units of the text, so the request fails and leaves
             // nothing to retrieve.
             const PlatGuid ids[] = {font};
             *r = s->RequestAttrsAtPosition(12, 1, ids, 0);
             return Attrs(s);
         },
         kPlatTsInvalidPos, ""},
        {"GetFormattedText without a lock", 0,
         [](auto s, auto r) {
             PlatUnknown* d = nullptr;
             *r = s->GetFormattedText(0, 5, &d);
             return std::to_string(d != nullptr);
         },
         kPlatTsNoLock, "0"},
        {"GetFormattedText", R,
         [](auto s, auto r) {
             PlatUnknown* u = nullptr;
             *r = s->GetFormattedText(6, -1, &u);
             // The store returns the base interface. The object behind it is the program's data
             // object, and the reference belongs to the caller.
             auto* d = static_cast<PlatDataObject*>(u);
             const PlatFormatEtc fe{PLAT_CF_UNICODETEXT, nullptr, PLAT_DVASPECT_CONTENT, -1, PLAT_TYMED_HGLOBAL};
             PlatStgMedium m{};
             d->GetData(&fe, &m);
             const std::string text = NarrowRun(static_cast<const char16_t*>(PlatGlobalLock(m.global)), 64);
             PlatGlobalUnlock(m.global);
             // Both the block and the object are the caller's to give back; TearDown counts the
             // live ones.
             PlatGlobalFree(m.global);
             d->Release();
             return text;
         },
         kPlatOk, "world"},
    };
    Start();
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(u"hello world", 5, 2, 5);
        // A marker value that no row expects, so a call that leaves its result unwritten is
        // noticed.
        PlatResult result = 0x7777;
        std::string outputs;
        if (c.lock) {
            // Rows with a lock run inside the service's grant; the others call the store directly,
            // which is how the refusals without a lock are reached.
            Locked(c.lock, [&] { outputs = c.call(Store(), &result); });
        } else {
            outputs = c.call(Store(), &result);
        }
        EXPECT_EQ(Hex(result), Hex(c.result));
        EXPECT_EQ(outputs, c.outputs);
    }
}

// Follows one sink through being advised, refused, changed and removed. The framework's own sink
// is already advised after Start, so a different one hits the limit, and removing one that was
// never advised fails.
TEST_F(CtfTest, OneSinkAtATime) {
    Start();
    PlatUnknown* other = PlatTsfNewStoreSink();
    EXPECT_EQ(Hex(Store()->AdviseSink(kPlatTfTextStoreSink, other, 0xFF)), Hex(kPlatConnectAdviseLimit));
    EXPECT_EQ(Hex(Store()->UnadviseSink(other)), "80040200");
    other->Release();
    // The advised one again only changes its mask; without it no lock is granted.
    PlatUnknown* sink = PlatTsfContextSink();
    PlatResult session = 0;
    EXPECT_EQ(Store()->AdviseSink(kPlatTfTextStoreSink, sink, 0x1), kPlatOk);
    // A missing place for the session result is refused even though a sink is advised.
    EXPECT_EQ(Store()->RequestLock(PLAT_TS_LF_READ, nullptr), kPlatInvalidArg);
    // The extra reference keeps the sink alive between the store dropping it and being given it
    // again; it is released after the second advise.
    sink->AddRef();
    EXPECT_EQ(Store()->UnadviseSink(sink), kPlatOk);
    EXPECT_EQ(Hex(Store()->RequestLock(PLAT_TS_LF_READ, &session)), Hex(kPlatUnexpected));
    EXPECT_EQ(Store()->AdviseSink(kPlatTfStoreServices, sink, 0xFF), kPlatInvalidArg);
    EXPECT_EQ(Store()->AdviseSink(kPlatTfTextStoreSink, sink, 0xFF), kPlatOk);
    sink->Release();
    EXPECT_EQ(PlatTsfRequestLock(PLAT_TS_LF_READ, &session), kPlatOk);
    // The lock granted after the second advise shows that the store calls the sink again.
    EXPECT_EQ(script.told.back(), "Lock 2");
}

// Requests made while a lock is held are sorted out by kind: the synchronous one fails at once, a
// write is queued until the current lock ends, and a further read is refused.
TEST_F(CtfTest, LockProtocol) {
    Start();
    SetText(u"abc", 3, 3, 3);
    std::vector<std::string> seen;
    PlatResult sync = 0, async = 0, read = 0;
    script.onLock = [&](u32 flags) {
        seen.push_back("granted " + std::to_string(flags));
        // The hook runs again for the queued write. Returning here keeps that second grant from
        // making the three nested requests anew.
        if (seen.size() > 1)
            return;
        // Inside the read lock: a synchronous request, a queued write, a second read.
        EXPECT_EQ(PlatTsfRequestLock(PLAT_TS_LF_SYNC | PLAT_TS_LF_READWRITE, &sync), kPlatOk);
        EXPECT_EQ(PlatTsfRequestLock(PLAT_TS_LF_READWRITE, &async), kPlatOk);
        EXPECT_EQ(PlatTsfRequestLock(PLAT_TS_LF_READ, &read), kPlatFail);
        // The program's own changes wait for no one: refused.
        CtfSetText(u"zzz", 4);
        // While the service holds a lock, the program's text and selection changes are dropped,
        // not queued. The text is still "abc" afterwards.
        EXPECT_EQ(CtfSetSelection(0, 0, 1), 0u);
        seen.push_back("read lock ends");
    };
    PlatResult session = 0;
    ASSERT_EQ(PlatTsfRequestLock(PLAT_TS_LF_READ, &session), kPlatOk);
    script.onLock = nullptr;
    EXPECT_EQ(Hex(sync), Hex(kPlatTsSynchronous));
    EXPECT_EQ(Hex(async), Hex(kPlatTsAsync));
    EXPECT_EQ(Hex(read), Hex(kPlatFail));
    // The order matters: the write, flags 6, is granted only after the read callback has finished.
    EXPECT_EQ(seen, (std::vector<std::string>{"granted 2", "read lock ends", "granted 6"}));
    EXPECT_EQ(Text(), "abc");

    // A text change under a lock reports a layout change at its release.
    script.told.clear();
    // The insertion gives "Lock 6" and then one layout notice. Outside a lock, the new text and
    // selection together add just one more.
    Locked(PLAT_TS_LF_READWRITE, [&] { InsertCall(Store(), &session, 0, u"d"); });
    CtfSetText(u"xyz", 4);
    CtfSetSelection(1, 1, 1);
    EXPECT_EQ(script.told, (std::vector<std::string>{"Lock 6", "Layout 2 0", "Layout 2 0"}));
    EXPECT_EQ(Text(), "xyz");
}

TEST_F(CtfTest, DataObject) {
    // The length excludes the closing zero, which the object adds itself: 3 units and the zero
    // make the block of 8 bytes checked below.
    PlatDataObject* d = CtfDataObjectCreate(u"abc", 3);
    // The device pointer is set to something other than null so that the canonical format can be
    // seen to clear it.
    PlatFormatEtc fe{PLAT_CF_UNICODETEXT, reinterpret_cast<void*>(8), PLAT_DVASPECT_CONTENT, -1, PLAT_TYMED_HGLOBAL};
    EXPECT_EQ(d->QueryGetData(&fe), kPlatOk);
    PlatStgMedium m{};
    ASSERT_EQ(d->GetData(&fe, &m), kPlatOk);
    EXPECT_EQ(m.tymed, PLAT_TYMED_HGLOBAL);
    EXPECT_EQ(PlatGlobalSize(m.global), 8u);
    EXPECT_EQ(NarrowRun(static_cast<const char16_t*>(PlatGlobalLock(m.global)), 8), "abc");
    PlatGlobalUnlock(m.global);
    PlatGlobalFree(m.global);
    // Errors of the format, the medium and the block.
    struct Case {
        // `here` is the expected result of GetDataHere and `query` that of QueryGetData. They
        // differ because only the query looks at the aspect: the row with aspect 2 and a 6-byte
        // block gets as far as the size check in the one and fails on the aspect in the other.
        PlatFormatEtc fe;
        u32 mediumTymed;
        size_t block;
        PlatResult here, query;
    };
    const Case cases[] = {
        {{1, nullptr, PLAT_DVASPECT_CONTENT, -1, PLAT_TYMED_HGLOBAL}, PLAT_TYMED_HGLOBAL, 8, kPlatDvFormatEtc,
         kPlatDvFormatEtc},
        {{PLAT_CF_UNICODETEXT, nullptr, PLAT_DVASPECT_CONTENT, -1, 4}, PLAT_TYMED_HGLOBAL, 8, kPlatDvTymed,
         kPlatDvTymed},
        {{PLAT_CF_UNICODETEXT, nullptr, 2, -1, PLAT_TYMED_HGLOBAL}, 4, 8, kPlatDvTymed, kPlatDvAspect},
        {{PLAT_CF_UNICODETEXT, nullptr, 2, -1, PLAT_TYMED_HGLOBAL}, PLAT_TYMED_HGLOBAL, 6, kPlatStgMediumFull,
         kPlatDvAspect},
    };
    for (const Case& c : cases) {
        // The caller supplies the block for GetDataHere, so the test allocates and frees it. Six
        // bytes are too few for the 8 that "abc" needs.
        PlatStgMedium here{c.mediumTymed, PlatGlobalAlloc(0, c.block), nullptr};
        EXPECT_EQ(Hex(d->GetDataHere(&c.fe, &here)), Hex(c.here));
        EXPECT_EQ(Hex(d->QueryGetData(&c.fe)), Hex(c.query));
        PlatGlobalFree(here.global);
    }
    // Makes just the next allocation fail, which has to come back as an out-of-memory result.
    PlatGlobalFailNext();
    EXPECT_EQ(Hex(d->GetData(&fe, &m)), Hex(kPlatOutOfMemory));
    PlatFormatEtc canonical{};
    EXPECT_EQ(d->GetCanonicalFormatEtc(&fe, &canonical), kPlatOk);
    EXPECT_EQ(canonical.device, nullptr);
    EXPECT_EQ(canonical.format, PLAT_CF_UNICODETEXT);
    EXPECT_EQ(d->SetData(&fe, &m, false), kPlatNotImplemented);
    EXPECT_EQ(d->EnumFormatEtc(1, nullptr), kPlatNotImplemented);
    EXPECT_EQ(d->DAdvise(&fe, 0, nullptr, nullptr), kPlatNotImplemented);
    EXPECT_EQ(d->DUnadvise(0), kPlatNotImplemented);
    EXPECT_EQ(d->EnumDAdvise(nullptr), kPlatNotImplemented);
    d->Release();
    // An empty string is not stored, but still handed out terminated.
    d = CtfDataObjectCreate(nullptr, 0);
    EXPECT_EQ(PlatGlobalLive(), 0u);
    ASSERT_EQ(d->GetData(&fe, &m), kPlatOk);
    EXPECT_EQ(PlatGlobalSize(m.global), 2u);
    PlatGlobalFree(m.global);
    d->Release();
}

// The service writes text in a write lock and reports the composition.
void Compose(PlatTextStoreAcp* store, i32 at, const std::u16string& text) {
    // Start and end are both `at`, so the text is inserted and nothing replaced. No lock is taken
    // here: callers wrap the call in Locked.
    PlatTsTextChange c;
    store->SetText(0, at, at, text.c_str(), u32(text.size()), &c);
}

// Each ended edit gives one record. The service writes the text first, then reports the
// composition's range, then ends the edit with attributes given as start, length and value: {2, 2,
// 0} becomes the clause 2-4:0 and {4, 3, 1} becomes 4-7:1.
TEST_F(CtfTest, CompositionRecordsWithAttributeClauses) {
    Start();
    CtfSetFocus();
    SetText(u"ab", 2, 2, 2);
    // Discards what focus and text setup may have queued, so that the final comparison sees only
    // the composition's records.
    Records();
    PlatTsfStartComposition(2, 0);
    Locked(PLAT_TS_LF_READWRITE, [&] { Compose(Store(), 2, u"kanji"); });
    PlatTsfUpdateComposition(2, 5);
    PlatTsfEndEdit({{2, 2, 0}, {4, 3, 1}});
    // An attribute the display-attribute manager does not call 0 to 5.
    PlatTsfUpdateComposition(2, 5);
    // The value 7 at position 3 is reported as 6. The entry {7, 2, 1} starts where the composition
    // from 2 to 7 ends and gives no clause.
    PlatTsfEndEdit({{2, 1, 0}, {3, 1, 7}, {4, 3, 1}, {7, 2, 1}});
    PlatTsfEndComposition();
    // The record for the end carries the text but no clauses and has composing 0.
    PlatTsfEndEdit({});
    EXPECT_EQ(Records(), (std::vector<std::string>{
                             "comp 2-7 cursor 7 composing 1 'abkanji' 2-4:0 4-7:1",
                             "comp 2-7 cursor 7 composing 1 'abkanji' 2-3:0 3-4:6 4-7:1",
                             "comp 2-7 cursor 7 composing 0 'abkanji'",
                         }));
}

TEST_F(CtfTest, CompositionFarIntoTheText) {
    // Attributes at position 300 and beyond stay inside the table.
    Start();
    CtfSetFocus();
    // The 300 units put the composition at 300 to 305, and its clauses must come out at those same
    // positions.
    const std::u16string base(300, u'a');
    SetText(base, 300, 300, 300);
    Records();
    PlatTsfStartComposition(300, 0);
    Locked(PLAT_TS_LF_READWRITE, [&] { Compose(Store(), 300, u"xyzzy"); });
    PlatTsfUpdateComposition(300, 5);
    PlatTsfEndEdit({{300, 2, 1}, {302, 3, 0}});
    const std::vector<std::string> r = Records();
    ASSERT_EQ(r.size(), 1u);
    const std::string tail = "xyzzy' 300-302:1 302-305:0";
    ASSERT_GT(r[0].size(), tail.size());
    // Only head and tail are compared, as the middle is a long run of 'a'. The tail holds the
    // clauses 300-302 and 302-305.
    EXPECT_EQ(r[0].substr(r[0].size() - tail.size()), tail);
    EXPECT_EQ(r[0].substr(0, 40), "comp 300-305 cursor 305 composing 1 'aaa");
}

// The cursor follows the reported range under two rules, while the start and end in the record
// stay those of the selection set by the program, 1 to 6.
TEST_F(CtfTest, UpdateRangeRules) {
    Start();
    CtfSetFocus();
    SetText(u"abcdef", 6, 6, 6);
    Records();
    PlatTsfStartComposition(0, 6);
    PlatTsfUpdateComposition(0, 6);
    // A later, shorter range moves the active end up to its start.
    CtfSetSelection(1, 1, 6);
    // The range now starts at 3, past the cursor at 1, so the cursor moves to 3. The attribute
    // entry {0, 3, 0} lies before the range and is left out; only 3-5:1 remains.
    PlatTsfUpdateComposition(3, 2);
    PlatTsfEndEdit({{3, 2, 1}, {0, 3, 0}});
    EXPECT_EQ(Records(), (std::vector<std::string>{"comp 1-6 cursor 3 composing 1 'abcdef' 3-5:1"}));
    // Ending a composition with a length puts the active end at the selection end.
    PlatTsfEndComposition();
    PlatTsfEndEdit({});
    EXPECT_EQ(Records(), (std::vector<std::string>{"comp 1-6 cursor 6 composing 0 'abcdef'"}));
}

TEST_F(CtfTest, SelectionRecordsWhenFocusedAndNotComposing) {
    Start();
    SetText(u"hello", 5, 5, 5);
    const PlatTsSelection sel{1, 3, PLAT_TS_AE_START, false};
    // The same selection is set three times under different conditions; only the one made with
    // focus and outside a composition gives a record.
    Locked(PLAT_TS_LF_READWRITE, [&] { Store()->SetSelection(1, &sel); });
    EXPECT_TRUE(Records().empty());  // not focused
    CtfSetFocus();
    Records();
    Locked(PLAT_TS_LF_READWRITE, [&] { Store()->SetSelection(1, &sel); });
    // The start is the active end, so the cursor is reported as 1, followed by the range 1 to 3.
    EXPECT_EQ(Records(), (std::vector<std::string>{"sel 1 1-3"}));
    // While composing, the composition records carry the cursor, and no separate selection record
    // is sent.
    PlatTsfStartComposition(1, 2);
    Locked(PLAT_TS_LF_READWRITE, [&] { Store()->SetSelection(1, &sel); });
    EXPECT_TRUE(Records().empty());
}

// A list gives a record when it is updated, not when it begins. The program divides it into pages
// of its own and tells the service their starts.
TEST_F(CtfTest, CandidatePagesAndReadings) {
    Start();
    PlatTsfCandidates list;
    for (int i = 0; i < 25; ++i)
        list.items.push_back(u"c" + std::u16string(1, char16_t('A' + i)) + u" \t");
    // Five pages of five as the service has them. The program sets them to start at 0, 9 and 18,
    // so current page 1 begins at item 9, "cJ", and runs to "cR". The trailing space and tab of
    // each item are missing from the records.
    list.pages = {0, 5, 10, 15, 20};
    list.updatedFlags = PLAT_TF_CLUIE_PAGEINDEX;
    list.selection = 10;
    list.currentPage = 1;
    const u32 id = PlatTsfBeginCandidates(list);
    // Not shown means that the program draws the list and the service keeps its own window hidden.
    EXPECT_FALSE(PlatTsfElementShown(id));
    PlatTsfUpdateElement(id);
    EXPECT_EQ(script.told.back(), "SetPageIndex 0 9 18");
    PlatTsfCandidateData(id)->currentPage = 2;
    // Without the page flag the new page is just reported: page 2 starts at 18 and holds the
    // remaining 7 of the 25 items.
    PlatTsfCandidateData(id)->updatedFlags = 0;
    PlatTsfUpdateElement(id);
    // A second list open at once: only the last one's end closes.
    const u32 second = PlatTsfBeginCandidates(PlatTsfCandidates{{u"x"}, {0}, 0, 0, 0, kPlatTfCandidateListElement});
    // The first list is still open, so this end gives no record. The single "close" comes from the
    // end of the first.
    PlatTsfEndElement(second);
    PlatTsfEndElement(id);
    EXPECT_EQ(Records(), (std::vector<std::string>{
                             "open v1 n25 l1 sel10 at9 size9 [cJ cK cL cM cN cO cP cQ cR]",
                             "change v1 n25 l1 sel10 at18 size9 [cS cT cU cV cW cX cY]",
                             "close",
                         }));

    // One page of 12 makes pages of 10; the next list opens afresh.
    PlatTsfCandidates twelve;
    for (int i = 0; i < 12; ++i)
        twelve.items.push_back(std::u16string(1, char16_t('a' + i)));
    // With a single page from the service the page size is 10 and not 9, so the 12 items start
    // pages at 0 and 10, and ten strings are sent.
    twelve.pages = {0};
    twelve.updatedFlags = PLAT_TF_CLUIE_PAGEINDEX;
    const u32 t = PlatTsfBeginCandidates(twelve);
    PlatTsfUpdateElement(t);
    EXPECT_EQ(script.told.back(), "SetPageIndex 0 10");
    CtfSelectCandidate(3);
    EXPECT_EQ(script.told.back(), "SetSelection 3");
    // Closing only asks the service to abort. The close record comes when the service ends the
    // element.
    CtfCloseCandidates();
    EXPECT_EQ(script.told.back(), "Abort");
    PlatTsfEndElement(t);
    EXPECT_EQ(Records(), (std::vector<std::string>{"open v1 n12 l1 sel0 at0 size10 [a b c d e f g h i j]", "close"}));

    const u32 r = PlatTsfBeginReading(PlatTsfReading{u"ka", 1, false});
    EXPECT_FALSE(PlatTsfElementShown(r));
    PlatTsfUpdateElement(r);
    PlatTsfEndElement(r);
    // An element that is neither a candidate list nor a reading is left to the service, so it
    // stays shown and adds no records.
    const u32 other = PlatTsfBeginOther();
    EXPECT_TRUE(PlatTsfElementShown(other));
    PlatTsfEndElement(other);
    EXPECT_EQ(Records(), (std::vector<std::string>{"reading h1 cursor1 'ka'", "reading closed"}));

    // While the window is inactive the services keep their own windows.
    CtfSetShowOwnUi(true);
    const u32 own = PlatTsfBeginCandidates(twelve);
    EXPECT_TRUE(PlatTsfElementShown(own));
    PlatTsfUpdateElement(own);
    EXPECT_TRUE(Records().empty());
    CtfSetShowOwnUi(false);
}

// The vertical flag depends on the language and, for 0x0804, on the kind of list as well: the
// ordinary one is vertical, the Pinyin one is not. The unknown language 0 falls back to
// horizontal.
TEST_F(CtfTest, CandidateOrientationByLanguage) {
    Start();
    struct Case {
        u16 language;
        PlatGuid kind;
        u32 vertical;
    };
    const Case cases[] = {
        {0x0411, kPlatTfCandidateListElement, 1},   {0x0412, kPlatTfCandidateListElement, 0},
        {0x0404, kPlatTfCandidateListElement, 1},   {0x0804, kPlatTfCandidateListElement, 1},
        {0x0804, kPlatTfCandidatePinyinElement, 0}, {0x0409, kPlatTfCandidateListElement, 0},
        {0, kPlatTfCandidateListElement, 0},
    };
    for (const Case& c : cases) {
        script.language = c.language;
        const u32 id = PlatTsfBeginCandidates(PlatTsfCandidates{{u"x"}, {0}, 0, 0, 0, c.kind});
        PlatTsfUpdateElement(id);
        PlatTsfEndElement(id);
        // One record for the opening and one for the close. The queue must be emptied in each
        // round or the next would start with old records.
        const std::vector<std::string> r = Records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].substr(0, 7), "open v" + std::to_string(c.vertical)) << c.language;
    }
}

TEST_F(CtfTest, OpenStateFromCompartmentsAndProfiles) {
    Start();
    script.language = 0x0411;
    CtfSetFocus();
    PlatTsfSetCompartment(kPlatTfCompartmentOpenClose, 1);
    PlatTsfSetCompartment(kPlatTfCompartmentKorean, 1);
    // The first record comes from taking the focus, with the state still 0. For this language a
    // change of either compartment then gives a record.
    EXPECT_EQ(Records(), (std::vector<std::string>{"state 0 4", "state 1 4", "state 1 4"}));

    // Korean follows only its own compartment.
    script.language = 0x0412;
    // Four changes give only two records: the open/close compartment is ignored for this language,
    // even though the framework still reports it.
    PlatTsfSetCompartment(kPlatTfCompartmentKorean, 0);
    PlatTsfSetCompartment(kPlatTfCompartmentOpenClose, 0);
    PlatTsfSetCompartment(kPlatTfCompartmentOpenClose, 1);
    PlatTsfSetCompartment(kPlatTfCompartmentKorean, 1);
    EXPECT_EQ(Records(), (std::vector<std::string>{"state 0 1", "state 1 1"}));

    // Profiles: active keyboard profiles only; the first label follows.
    PlatTsfActivateProfile(PLAT_TF_PROFILETYPE_INPUTPROCESSOR, 0x0411, kPlatTfKeyboardCategory,
                           kPlatTfProfileNoLabel, 0);
    // Active, but not in the keyboard category, so it gives no record; the profile before it had
    // the category but not the active flag.
    PlatTsfActivateProfile(PLAT_TF_PROFILETYPE_INPUTPROCESSOR, 0x0411, PlatGuid{}, kPlatTfProfileNoLabel,
                           PLAT_TF_IPSINK_FLAG_ACTIVE);
    EXPECT_TRUE(Records().empty());
    PlatTsfActivateProfile(PLAT_TF_PROFILETYPE_INPUTPROCESSOR, 0x0404, kPlatTfKeyboardCategory,
                           kPlatTfProfileNoLabel, PLAT_TF_IPSINK_FLAG_ACTIVE);
    PlatTsfActivateProfile(2, 0x0409, kPlatTfKeyboardCategory, PlatGuid{}, PLAT_TF_IPSINK_FLAG_ACTIVE);
    // The list opened after the profile changes reports first label 0, where the lists in other
    // tests report 1.
    const u32 id = PlatTsfBeginCandidates(PlatTsfCandidates{{u"x"}, {0}, 0, 0, 0, kPlatTfCandidateListElement});
    PlatTsfUpdateElement(id);
    // The compartments are watched anew: still one record a change.
    PlatTsfSetCompartment(kPlatTfCompartmentOpenClose, 0);
    EXPECT_EQ(Records(), (std::vector<std::string>{"state 1 2", "state 1 0", "open v1 n1 l0 sel0 at0 size9 [x]",
                                                   "state 0 2"}));
}

// The documents are numbered: 0 for none focused yet, 1 for the empty document, 2 for the one
// holding the program's text.
TEST_F(CtfTest, FocusSwitchesDocumentsAndKeysGoToTheService) {
    Start();
    EXPECT_EQ(PlatTsfFocusedDocument(), 0u);
    CtfSetFocus();
    EXPECT_EQ(PlatTsfFocusedDocument(), 2u);
    CtfKillFocus();
    EXPECT_EQ(PlatTsfFocusedDocument(), 1u);
    // A window focus event puts back the document chosen last: the empty one after CtfKillFocus,
    // the text's after CtfSetFocus.
    CtfOnWindowFocus();
    EXPECT_EQ(PlatTsfFocusedDocument(), 1u);
    CtfSetFocus();
    CtfOnWindowFocus();
    EXPECT_EQ(PlatTsfFocusedDocument(), 2u);
    script.wantedKeys = {0x41};
    // An answer of 1 means that the service took the key. For 0x42 the answer is 0 and the service
    // is told nothing, so the last entry is still the release of key 65.
    EXPECT_EQ(CtfKeyDown(PlatMsg{0, 0x100, 0x41, 0}), 1u);
    EXPECT_EQ(CtfKeyUp(PlatMsg{0, 0x101, 0x41, 0}), 1u);
    EXPECT_EQ(CtfKeyDown(PlatMsg{0, 0x100, 0x42, 0}), 0u);
    EXPECT_EQ(script.told.back(), "KeyUp 65");
    // Ending the composition asks the context to end them all.
    PlatTsfStartComposition(0, 0);
    // The request goes to the framework's context, which ends its compositions.
    CtfEndComposition();
    EXPECT_EQ(script.told.back(), "Terminate");
}

// The stop comes with a composition and a candidate list still open. Neither gets a closing
// record, and events the service sends afterwards reach nobody.
TEST_F(CtfTest, StopPostsNothing) {
    Start();
    CtfSetFocus();
    SetText(u"ab", 2, 2, 2);
    PlatTsfStartComposition(2, 0);
    const u32 id = PlatTsfBeginCandidates(PlatTsfCandidates{{u"x"}, {0}, 0, 0, 0, kPlatTfCandidateListElement});
    // Emptied right before the stop, so a record found after it can only come from the stop
    // itself.
    Records();
    CtfStop();
    EXPECT_TRUE(Records().empty());
    PlatTsfEndElement(id);
    PlatTsfSetCompartment(kPlatTfCompartmentOpenClose, 1);
    EXPECT_TRUE(Records().empty());
}

// Each row makes one framework call fail and runs the start twice: directly, then through the
// input layer, which must fall back to the classic mode with the same messages. Rows with started
// 1 and framework 0 fail only when attaching the window. The missing key manager is not fatal: the
// framework mode still comes up.
TEST_F(CtfTest, StartFailingAtEachStepLeavesTheClassicMode) {
    PlatImeScript ime;
    ime.layout = 0x04110411;
    PlatImeUseScript(&ime);
    struct Case {
        const char* call;
        const char* text;  // what the trace says, with the result
        u32 started;       // CtfStart's answer
        u32 framework;     // the layer's mode after attaching
        const char* then = nullptr;  // what attaching says next
    };
    const Case cases[] = {
        {"ThreadMgr", "Creating CLSID_TF_ThreadMgr failed (%d)", 0, 0},
        {"CategoryMgr", "Creating CLSID_TF_CategoryMgr failed (%d)", 0, 0},
        {"KeystrokeMgr", "Creating KeyMgr failed (%d)", 1, 1},
        {"MessagePump", "Creating MsgPump failed (%d)", 0, 0},
        {"DisplayAttributeMgr", "Create Display AttrMgr failed (%d)", 0, 0},
        {"EmptyDocumentMgr", "Create Empty DocumentMgr failed (%d)", 0, 0},
        {"DocumentMgr", "Create DocumentMgr failed (%d)", 1, 0, "CreateContext failed (-2147418113)"},
        {"AdviseUIElementSink", "UIElementSink failed (%d)", 0, 0},
        {"Profiles", "Create CLSID_TF_InputProcessorProfiles failed (%d)", 0, 0},
        {"AdviseActivationSink", "Create ITfInputProcessorProfileActivationSink Advise failed (%d)", 0, 0},
        {"ThreadMgrEx", "Creating ThreadMgrEx failed (%d)", 1, 0},
        {"ActivateEx", "Activate ThreadMgr failed (%d)", 1, 0},
        {"CreateContext", "CreateContext failed (%d)", 1, 0},
        {"Push", "Push context failed (%d)", 1, 0},
        {"AdviseTextEditSink", "Create TextEditNotifySink Advise failed (%d)", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        script.failCall = c.call;
        script.failResult = int32_t(0x80004005u);
        char text[128];
        // The traces print the code as a signed decimal, so 0x80004005 appears as -2147467259.
        std::snprintf(text, sizeof text, c.text, int32_t(0x80004005u));
        std::vector<std::string> expected{text};
        // Without its document manager the start still succeeds, and attaching then fails with a
        // second message; 0x8000FFFF reads -2147418113 there.
        if (c.then)
            expected.push_back(c.then);
        g_traces.clear();
        EXPECT_EQ(CtfStart(), c.started);
        if (c.started) {
            EXPECT_EQ(CtfAttachWindow(0), c.framework);
        }
        EXPECT_EQ(g_traces, expected);
        // Stopping must also clear up after a start that broke off halfway, which the three counts
        // check.
        CtfStop();
        EXPECT_EQ(PlatTsfLiveObjects(), 0u);
        EXPECT_EQ(CtfLiveObjects(), 0u);
        EXPECT_EQ(PlatComThreadCount(), 0u);
        // The layer: the classic mode takes over.
        g_traces.clear();
        // The failure is still set in the script, so the layer meets the same one, and the trace
        // must match once more.
        ImeInitialize();
        ImeAttachWindow(3);
        EXPECT_EQ(ImeIsFrameworkMode(), c.framework);
        EXPECT_EQ(g_traces, expected);
        ImeDetachWindow();
    }
    // With the failure removed, the same process reaches framework mode, so none of the failed
    // rounds left anything that blocks a later start.
    script.failCall.clear();
    ImeInitialize();
    ImeAttachWindow(3);
    EXPECT_EQ(ImeIsFrameworkMode(), 1u);
    ImeDetachWindow();
    // The script object is local to this test, so it is taken out before it goes out of scope.
    PlatImeUseScript(nullptr);
}

// With no script there is no framework to create: the start answers 0, and the layer keeps the
// classic mode without an error.
TEST_F(CtfTest, WithoutTheFrameworkTheLayerStaysClassic) {
    PlatTsfUseScript(nullptr);
    PlatImeScript ime;
    ime.layout = 0x04110411;
    PlatImeUseScript(&ime);
    EXPECT_EQ(CtfStart(), 0u);
    ImeInitialize();
    ImeAttachWindow(3);
    EXPECT_EQ(ImeIsFrameworkMode(), 0u);
    ImeDetachWindow();
    PlatImeUseScript(nullptr);
}

}  // namespace

namespace {

// Global because the window procedure below has no other way to report to the test.
u32 g_dispatched = 0;
intptr_t CountingProc(PlatWnd, u32 msg, uintptr_t, intptr_t) {
    // Counts only key down and key up, so other messages the window receives do not disturb the
    // expected number.
    if (msg == 0x100 || msg == 0x101)
        ++g_dispatched;
    return 0;
}

// Adds the input layer to the base fixture. The base sets its framework script first, so that
// ImeInitialize finds it; on the way out the layer detaches before the base checks for objects
// still alive.
class CtfLayerTest : public CtfTest {
  protected:
    void SetUp() override {
        CtfTest::SetUp();
        ime.layout = 0x04110411;
        PlatImeUseScript(&ime);
        ImeInitialize();
    }
    void TearDown() override {
        ImeDetachWindow();
        PlatImeUseScript(nullptr);
        CtfTest::TearDown();
    }
    PlatImeScript ime;
};

TEST_F(CtfLayerTest, KeysTheServiceWantsAreSwallowedByThePump) {
    PlatWindowRegisterClass("CtfKeys", CountingProc);
    const PlatWnd wnd = PlatWindowCreate("CtfKeys", "k");
    ImeAttachWindow(wnd);
    ASSERT_EQ(ImeIsFrameworkMode(), 1u);
    script.wantedKeys = {0x41};
    g_dispatched = 0;
    // Key 0x41 goes down and up, and 0x42 goes down only: three messages in all.
    PlatPostMessage(wnd, 0x100, 0x41, 0x1E0001);
    PlatPostMessage(wnd, 0x100, 0x42, 0x300001);
    PlatPostMessage(wnd, 0x101, 0x41, intptr_t(0xC01E0001u));
    u32 quit = 0, pumped = 0;
    while (OsInputPumpOne(&quit))
        ++pumped;
    // The pump handles all three messages, but the two for 0x41 end at the service, so the window
    // procedure counts one.
    EXPECT_EQ(pumped, 3u);
    EXPECT_EQ(g_dispatched, 1u);  // only B reached the window
    EXPECT_EQ(script.told[script.told.size() - 2], "KeyDown 65");
    EXPECT_EQ(script.told.back(), "KeyUp 65");
    // Detached before the window is destroyed, so the layer never holds a handle that is gone.
    // TearDown detaches once more.
    ImeDetachWindow();
    PlatWindowDestroy(wnd);
}

// The enabled state belongs to the layer and not to a mode. It is switched while the classic mode
// runs and must then decide which document the returning framework focuses: the empty one while
// disabled, the text's once enabled.
TEST_F(CtfLayerTest, LayoutChangesSwitchModesKeepingTheEnabledState) {
    ImeAttachWindow(3);
    ASSERT_EQ(ImeIsFrameworkMode(), 1u);
    ImeCommand(1, 0, 0);
    EXPECT_EQ(PlatTsfFocusedDocument(), 2u);
    OsInputRecord r;
    // A legacy input-method layout: the classic mode, its context associated.
    OsInputWndMessage(3, 0x51, 0, intptr_t(0xE0010411u));
    // Only empties the queue; what the layout change queued is not checked.
    while (OsInputNext(&r)) {
    }
    EXPECT_EQ(ImeIsFrameworkMode(), 0u);
    EXPECT_TRUE(ime.associated);
    EXPECT_EQ(ImeIsEnabled(), 1u);
    // Disabled meanwhile, an ordinary layout brings the framework back with
    // the empty document focused.
    ImeCommand(0, 0, 0);
    EXPECT_FALSE(ime.associated);
    OsInputWndMessage(3, 0x51, 0, 0x04110411);
    while (OsInputNext(&r)) {
    }
    EXPECT_EQ(ImeIsFrameworkMode(), 1u);
    EXPECT_EQ(PlatTsfFocusedDocument(), 1u);
    ImeCommand(1, 0, 0);
    EXPECT_EQ(PlatTsfFocusedDocument(), 2u);
    // The window's deactivation shows the services' own windows and ends the composition.
    PlatTsfStartComposition(0, 0);
    // Deactivation ends the composition and lets the services show their own windows, so the list
    // begun next stays shown. After the activation message below, a new list is hidden again.
    OsInputWndMessage(3, 0x06, 0, 0);
    EXPECT_EQ(script.told.back(), "Terminate");
    const u32 id = PlatTsfBeginCandidates(PlatTsfCandidates{{u"x"}, {0}, 0, 0, 0, kPlatTfCandidateListElement});
    EXPECT_TRUE(PlatTsfElementShown(id));
    OsInputWndMessage(3, 0x06, 1, 0);
    const u32 hidden = PlatTsfBeginCandidates(PlatTsfCandidates{{u"x"}, {0}, 0, 0, 0, kPlatTfCandidateListElement});
    EXPECT_FALSE(PlatTsfElementShown(hidden));
}

}  // namespace

namespace {

// Checks how the caret rectangle, given in client coordinates, reaches the service in screen
// coordinates.
TEST_F(CtfTest, ExtentsOfAWindow) {
    PlatDisplayStart(false);
    PlatHeadlessScreen screen = PlatHeadlessDefault();
    // The insets are the window's frame: 8 left, 30 above, 8 right and 8 below. A window at (100,
    // 50) of 416 by 338 therefore has its client area at (108, 80), measuring 400 by 300.
    screen.insets = PlatRect{8, 30, 8, 8};
    PlatHeadlessConfigure(screen);
    PlatWindowRegisterClass("CtfExtents", CountingProc);
    // Client area 400 x 300 at (108, 80) on the screen.
    const PlatWnd wnd = PlatWindowCreateEx("CtfExtents", "e", PLAT_WS_OVERLAPPEDWINDOW, 100, 50, 416, 338, 0, nullptr);
    Start(wnd);
    // Adding the client origin (108, 80) gives 118, 100, 120, 116. The asked text range 0 to 5
    // plays no part in this result.
    CtfSetCaretRect(10, 20, 12, 36);
    PlatRect r{};
    bool clipped = true;
    Locked(PLAT_TS_LF_READ, [&] { EXPECT_EQ(Store()->GetTextExt(0, 0, 5, &r, &clipped), kPlatOk); });
    EXPECT_EQ(r.left, 118);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 116);
    EXPECT_FALSE(clipped);
    // A caret past the client area is clipped.
    CtfSetCaretRect(398, 20, 405, 36);
    Locked(PLAT_TS_LF_READ, [&] { EXPECT_EQ(Store()->GetTextExt(0, 0, 5, &r, &clipped), kPlatOk); });
    EXPECT_TRUE(clipped);
    // The text's extent needs a lock, while the extent of the whole area below is answered without
    // one.
    EXPECT_EQ(Store()->GetTextExt(0, 0, 5, &r, &clipped), kPlatTsNoLock);
    ASSERT_EQ(Store()->GetScreenExt(0, &r), kPlatOk);
    EXPECT_EQ(r.left, 108);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right, 508);
    EXPECT_EQ(r.bottom, 380);
    PlatWnd got = 0;
    EXPECT_EQ(Store()->GetWnd(0, &got), kPlatOk);
    EXPECT_EQ(got, wnd);
    // Stopped before the window and the display go, since the store is still attached to that
    // window.
    CtfStop();
    PlatWindowDestroy(wnd);
    PlatDisplayStop();
}

}  // namespace
