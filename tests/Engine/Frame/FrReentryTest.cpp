// Handlers that create, destroy, focus, capture and drag frames from inside
// the creation, destruction, activation and focus messages of others: the
// framework refuses what it cannot do (with a log line), never ends the
// process, and leaves nothing behind.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;

namespace reentry {

using Log = std::vector<std::string>;

// Holds what ListenLog has caught since the last clear. SetUp empties it, and so does the refusal
// test before each case, so that Logged answers for the case at hand and not for an earlier one.
std::vector<std::string> g_logLines;
// Stores a line as its level, a colon and the text, so level 2 with the text "abc" becomes
// "2:abc". Each UTF-16 unit is cut down to one char, so tests should search for ASCII text.
void ListenLog(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + ":";
    for (; *text; ++text)
        s += char(*text);
    g_logLines.push_back(s);
}

// Looks for a case-sensitive substring in any caught line, so a caller can name part of a message
// and ignore the level prefix.
bool Logged(const char* what) {
    for (const std::string& s : g_logLines)
        if (s.find(what) != std::string::npos)
            return true;
    return false;
}

// Fixture that puts the graphics recorder around the base fixture and, once a test is over,
// requires that no key record, capture, focus or recorded object is left.
class FrReentryTest : public FrameTest {
protected:
    void SetUp() override {
        // The recorder goes in before the base fixture starts and comes out after the base fixture
        // and the final counts are done, so that objects made during setup are counted too.
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrRectRelayoutPass();
        // Lines from an earlier test are dropped, and the listener is added last so that what
        // setup itself logs is not caught.
        g_logLines.clear();
        LogAddListener(ListenLog);
    }
    void TearDown() override {
        LogRemoveListener(ListenLog);
        // Handlers hold references to locals of the test body, which are gone by now. When an
        // ASSERT leaves the body early nothing else has removed them, so this must come before any
        // call below that can send a message.
        for (int c = 0; c < kClasses; ++c)
            OnMessage(c, nullptr);
        // A test that stopped halfway may have left a drag running; it is ended while the frames
        // still exist.
        FrCancelDrag();
        FrameTest::TearDown();
        // These counts are read after the base teardown, so they show what outlived the frames and
        // not what live frames still rightly hold.
        EXPECT_EQ(FrKeyRecordCount(), 0u);
        EXPECT_EQ(FrMouseCaptureCount(), 0u);
        EXPECT_EQ(FrGetFocusFrame(), 0u);
        // The model cache is emptied before counting, since an object kept alive by the cache
        // would look like a leak.
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    // Returns the window handles from bottom to top: a newly opened or newly activated window
    // comes last in the expected lists.
    static std::vector<FrHandle> Windows() {
        TArray<FrFrameRecord*> list;
        FrWindowList(&list);
        std::vector<FrHandle> out;
        for (FrFrameRecord* r : list)
            out.push_back(r->chain.handle);
        return out;
    }
    // The log's activations (":2=") and detaches (":11"), frames by name.
    Log Named(const std::map<FrHandle, std::string>& names) {
        // A log entry such as "B@3:2=1" is split at '@' and the first ':': the number between
        // them, 3, is the frame's handle and ":2=1" is what happened to it. If handle 3 is named
        // w2, the result is "w2:2=1". Reading the log also drains it, so the entries filtered out
        // are lost to later checks.
        Log out;
        for (const std::string& s : TakeLog()) {
            size_t at = s.find('@'), colon = s.find(':');
            std::string rest = s.substr(colon);
            // The detach must match in full, while an activation matches by its start, so that
            // both ":2=0" and ":2=1" pass but a message such as ":21" does not.
            if (rest != ":11" && rest.rfind(":2=", 0) != 0)
                continue;
            // A frame missing from the map shows up as "?", so an unexpected window makes the
            // comparison fail instead of vanishing from it.
            auto it = names.find(FrHandle(std::stoul(s.substr(at + 1, colon - at - 1))));
            out.push_back((it == names.end() ? std::string("?") : it->second) + rest);
        }
        return out;
    }
};

// The top window's deactivation handler acts while the window is destroyed
// and the window below takes over.
TEST_F(FrReentryTest, TheActiveWindowsDeactivationHandlerActsWhileItIsDestroyed) {
    // The windows are expected from bottom to top and the log in the form that Named returns.
    struct Case {
        const char* what;
        int action;  // 0 destroy itself, 1 destroy the window below, 2 open a window
        std::vector<const char*> windows;
        Log log;
    };
    // The successor is chosen after the deactivation handler has run. When the handler destroys
    // w1, activation goes past it to w0. When it opens w3, that window takes activation itself,
    // which sends w2 a second ":2=0", and w1 below is then not activated at all. In all three
    // cases the detach of w2 comes last.
    const Case cases[] = {
        {"closes itself", 0, {"w0", "w1"}, {"w2:2=0", "w1:2=1", "w2:11"}},
        {"destroys the window below", 1, {"w0"}, {"w2:2=0", "w1:11", "w0:2=1", "w2:11"}},
        {"opens a window", 2, {"w0", "w1", "w3"}, {"w2:2=0", "w2:2=0", "w3:2=1", "w2:11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<FrHandle, std::string> names;
        FrHandle w0 = Make(0, 0, 1, FR_STYLE_WINDOW);
        FrHandle w1 = Make(0, 0, 2, FR_STYLE_WINDOW);
        // Only w2 is of class 1, so the hook on that class cannot fire for the windows below it.
        FrHandle w2 = Make(0, 1, 3, FR_STYLE_WINDOW);
        FrHandle w3 = 0;
        names = {{w0, "w0"}, {w1, "w1"}, {w2, "w2"}};
        // Lets the handler act once. In the third case opening w3 deactivates w2 again from inside
        // the handler, and without this flag that second message would open yet another window.
        bool fired = false;
        OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            // The first parameter of an activation message is 0 when the frame loses activation.
            if (m->id != FR_MSG_ACTIVATE || w != 0 || fired)
                return std::nullopt;
            fired = true;
            if (c.action == 0)
                FrFrameDestroy(m->frame);
            else if (c.action == 1)
                FrFrameDestroy(w1);
            else
                names[w3 = Make(0, 0, 4, FR_STYLE_WINDOW)] = "w3";
            return std::nullopt;
        });
        // Throws away the entries from creating the windows, so that the log starts with the
        // destruction.
        TakeLog();
        FrFrameDestroy(w2);
        EXPECT_FALSE(FrFrameIsValid(w2));
        // Names are turned into handles only now, because w3 has no handle until the handler has
        // opened it.
        std::vector<FrHandle> want;
        for (const char* n : c.windows)
            for (auto& [h, name] : names)
                if (name == n)
                    want.push_back(h);
        EXPECT_EQ(Windows(), want);
        EXPECT_EQ(Named(names), c.log);
        // The hook refers to locals of this loop pass, so it is removed before they go and before
        // the cleanup sends more messages.
        OnMessage(1, nullptr);
        // Empties the tree and gives the deferred handles back, so that the next case starts with
        // the root alone.
        FrFrameDestroyChildren(RootHandle());
        FrHandleReleaseDeferred();
    }
}

// A modal frame inside a window returns focus, as it dies, to an edit box
// whose focus handler destroys something on the way.
TEST_F(FrReentryTest, FocusReturnedByADyingModalFrameMayDestroyItsWindow) {
    // The letters stand for the frames made below: W for the window, E for the edit box and M for
    // the modal frame.
    struct Case {
        const char* what;
        char victim;                    // destroyed by the edit box on focus
        std::vector<char> alive;        // of W, E, M afterwards
        char focus;                     // the focus frame afterwards, or 0
    };
    // Destroying W takes E and M with it, although M is already on its way out. Destroying M a
    // second time changes nothing, so E keeps the focus it was just given. Destroying E leaves W
    // alive and nobody with focus.
    const Case cases[] = {
        {"the window", 'W', {}, 0},
        {"the modal frame again", 'M', {'W', 'E'}, 'E'},
        {"the edit box itself", 'E', {'W'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<char, FrHandle> f;
        f['W'] = Make(0, 0, 1, FR_STYLE_WINDOW);
        f['E'] = Make(f['W'], 1, 2);
        FrFrameSetFocus(f['E']);
        f['M'] = Make(f['W'], 0, 3, FR_STYLE_MODAL);
        // Creating the modal frame takes focus from the edit box. This is the precondition of the
        // test, since otherwise there would be no focus to hand back when M dies.
        EXPECT_EQ(FrGetFocusFrame(), 0u);
        // E is the only frame of class 1, and a first parameter of 1 means that it gains focus, so
        // losing focus does not set this off.
        OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_FOCUS && w == 1)
                FrFrameDestroy(f[c.victim]);
            return std::nullopt;
        });
        // The hook runs inside this call, so the victim is destroyed while M's own destruction is
        // still under way.
        FrFrameDestroy(f['M']);
        for (char n : {'W', 'E', 'M'}) {
            bool alive = std::find(c.alive.begin(), c.alive.end(), n) != c.alive.end();
            EXPECT_EQ(FrFrameIsValid(f[n]) != 0, alive) << n;
        }
        EXPECT_EQ(FrGetFocusFrame(), c.focus ? f[c.focus] : 0u);
        // The hook refers to the handle map and the case of this pass and must be gone before the
        // cleanup moves focus or destroys frames.
        OnMessage(1, nullptr);
        FrFrameSetFocus(0);
        FrFrameDestroyChildren(RootHandle());
        FrHandleReleaseDeferred();
        // TearDown makes the same check, but here a leftover record is reported under the case
        // that caused it.
        EXPECT_EQ(FrKeyRecordCount(), 0u);
    }
}

// The handles one case works with: the parent P, its child C, and the result of a creation that is
// expected to be refused. They start at 0, which stands for "never made".
struct World {
    FrHandle p = 0, c = 0, made = 0;
};

// C fills P, which fills the screen; the pointer rests on C, which has a
// tooltip, so the tooltip window is open.
void HoverWithTip(World& w) {
    FrFrameSetRect(w.p, FrPoint{0, 0}, FrSize{1600, 1200});
    // C gets the first test class and the tooltip below the third, so a hook on class 2 hears the
    // tooltip's messages and not those of C.
    w.c = FrFrameCreate(w.p, 0, 1, kProc[0], 0, nullptr);
    FrFrameSetRect(w.c, FrPoint{100, 100}, FrSize{200, 200});
    // The layout has to be brought up to date before the pointer moves, because finding the frame
    // under the pointer depends on the rectangles just set.
    FrRectRelayoutPass();
    FrFrameSetTip(w.c, 0, kProc[2], nullptr, 0);
    // The position is a fraction of the screen: 200/1600 and 200/1200 put the pointer at (200,
    // 200), the middle of C, which spans 100 to 300 both ways.
    FrMouseEvent e{5, 0, 200.0f / 1600.0f, 200.0f / 1200.0f, 0, 0};
    FrOnMouseMove(&e);
    // Without an open tooltip the detach hook of the calling case would never fire, and a case
    // that demands no log line could pass without testing anything.
    EXPECT_NE(FrGetTipWindow(), 0u);
}

// What a handler may not do to a frame being created or destroyed is
// refused with a log line; the rest goes on.
TEST_F(FrReentryTest, RequestsAFrameCannotHonourInItsLifecycleAreRefused) {
    // A case passes when the frames still valid afterwards are those listed in alive and, where a
    // text is given, some log line contains it.
    struct Case {
        const char* what;
        // Installs the hooks and does the deed.
        std::function<void(World&)> run;
        std::vector<char> alive;  // of P and C
        const char* logged;       // part of the refusal's log line, if any
    };
    // Installs a handler on a class that acts on one message, either whatever its first parameter
    // is (-1) or for one value of it. The action is copied into the handler because the handler
    // outlives this call. Returning no value lets the message take its normal course.
    auto hook = [](int cls, u32 id, FrParam want, std::function<void(const FrMessage*)> act) {
        OnMessage(cls, [id, want, act](const FrMessage* m, FrParam w,
                                       FrParam) -> std::optional<u32> {
            if (m->id == id && (want == FrParam(-1) || w == want))
                act(m);
            return std::nullopt;
        });
    };
    const FrParam any = FrParam(-1);
    // P is of class 1, C of class 0, and the tooltip or the old top window of class 2. Hooks are
    // set by class, so this split is what makes a hook fire for one role and not for the others.
    const Case cases[] = {
        {"a child's attach destroys its parent",
         [&](World& w) {
             // C is in the middle of its creation here, so its parent must stay as well; the
             // refusal leaves both alive.
             hook(0, FR_MSG_ATTACH, any, [&w](const FrMessage*) { FrFrameDestroy(w.p); });
             w.c = Make(w.p, 0);
         },
         {'P', 'C'}, "being created"},
        {"a frame's attach destroys itself",
         [&](World& w) {
             // The frame is taken from the message, since w.c is still 0 until Make returns.
             hook(0, FR_MSG_ATTACH, any, [](const FrMessage* m) { FrFrameDestroy(m->frame); });
             w.c = Make(w.p, 0);
         },
         {'P', 'C'}, "being created"},
        {"a new window's parent is destroyed when the old top window deactivates",
         [&](World& w) {
             // This window is on top when C opens as a window, so C's creation deactivates it, and
             // its handler goes for C's parent at that moment.
             Make(0, 2, 7, FR_STYLE_WINDOW);
             hook(2, FR_MSG_ACTIVATE, 0, [&w](const FrMessage*) { FrFrameDestroy(w.p); });
             w.c = Make(w.p, 0, 0, FR_STYLE_WINDOW);
         },
         {'P', 'C'}, "being created"},
        {"a detaching frame creates a child",
         [&](World& w) {
             hook(1, FR_MSG_DETACH, any,
                  [&w](const FrMessage* m) { w.made = FrFrameCreate(m->frame, 0, 5, kProc[0], 0, nullptr); });
             FrFrameDestroy(w.p);
             // The handle is 0 from the start as well, so it is the expected log line that shows
             // the handler really ran and was refused.
             EXPECT_EQ(w.made, 0u);
         },
         {}, "being destroyed"},
        // The dying frame owned the open tooltip; the tooltip window's
        // handler reaches back to the owner as the tooltip closes.
        {"the dying tooltip owner is destroyed again",
         [&](World& w) {
             HoverWithTip(w);
             // Destroying a frame that is already dying needs no refusal, so this case asks for no
             // log line, only that P survives and C is gone.
             hook(2, FR_MSG_DETACH, any, [&w](const FrMessage*) { FrFrameDestroy(w.c); });
             FrFrameDestroy(w.c);
         },
         {'P'}, nullptr},
        {"the dying tooltip owner is given focus",
         [&](World& w) {
             HoverWithTip(w);
             hook(2, FR_MSG_DETACH, any, [&w](const FrMessage*) { FrFrameSetFocus(w.c); });
             FrFrameDestroy(w.c);
         },
         {'P'}, "being destroyed"},
        {"the dying tooltip owner starts a drag",
         [&](World& w) {
             HoverWithTip(w);
             hook(2, FR_MSG_DETACH, any, [&w](const FrMessage*) {
                 FrFrameBeginDrag(w.c, 0, 0, 1, nullptr, 0);
             });
             FrFrameDestroy(w.c);
             // A drag accepted from the dying frame would leave its handle behind as the source.
             EXPECT_EQ(FrGetDragSource(), 0u);
         },
         {'P'}, "being destroyed"},
        {"the dying tooltip owner registers a hotkey",
         [&](World& w) {
             HoverWithTip(w);
             // Two requests are made, and one refusal is enough for the log check. A record left
             // by either of them is caught by the key record count after the case.
             hook(2, FR_MSG_DETACH, any, [&w](const FrMessage*) {
                 FrFrameAddHotkey(w.c, 66, 0);
                 FrFrameAddCharHook(w.c, 0);
             });
             FrFrameDestroy(w.c);
         },
         {'P'}, "being destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.p = Make(0, 1);
        // Cleared after P is made, so that only lines from the case itself can satisfy the log
        // check.
        g_logLines.clear();
        c.run(w);
        // The hooks hold a reference to w, which lives for one pass, and must not react to the
        // cleanup below.
        for (int cls = 0; cls < 3; ++cls)
            OnMessage(cls, nullptr);
        EXPECT_EQ(FrFrameIsValid(w.p) != 0,
                  std::find(c.alive.begin(), c.alive.end(), 'P') != c.alive.end());
        // In the case where a dying P tries to create a child, C is never made and there is
        // nothing to check.
        if (w.c) {
            EXPECT_EQ(FrFrameIsValid(w.c) != 0,
                      std::find(c.alive.begin(), c.alive.end(), 'C') != c.alive.end());
        }
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(g_logLines);
        }
        // Focus is let go before the tree is emptied, so that no destruction below has to deal
        // with a focused frame.
        FrFrameSetFocus(0);
        FrFrameDestroyChildren(RootHandle());
        FrHandleReleaseDeferred();
        // The one frame left is the root.
        EXPECT_EQ(FrLiveFrameCount(), 1);
        EXPECT_EQ(FrKeyRecordCount(), 0u);
    }
}

// ---------------------------------------------------------------- stress

// Seeds and steps come from FR_REENTRY_SEEDS and FR_REENTRY_STEPS; the
// defaults keep the normal suite quick.
u32 EnvCount(const char* name, u32 fallback) {
    const char* v = std::getenv(name);
    return v && *v ? u32(std::strtoul(v, nullptr, 10)) : fallback;
}

// Random traffic: every action may run at the top level or inside a
// handler of a lifecycle, activation, focus, key, mouse or drag message,
// on a random frame or on an ancestor of the frame handling the message.
struct Traffic {
    // The seed fixes the run of random numbers, so a failing seed can be run again by itself.
    explicit Traffic(u32 seed) : rng(seed) {}

    // Gives a number from 0 to n - 1; n must not be 0.
    u32 Pick(u32 n) { return u32(rng() % n); }

    // Chooses the target of an action. With a live context, one time in three it climbs 0 to 3
    // parents from it, stopping at the root, whose parent is 0. Otherwise it draws from the frames
    // created so far. Destroyed frames stay in that list, so a draw can come out as 0, and callers
    // must cope with that.
    FrHandle Frame(FrHandle context) {
        if (context && FrFrameIsValid(context) && Pick(3) == 0) {
            FrHandle h = context;
            for (u32 up = Pick(4); up && FrFrameGetParent(h); --up)
                h = FrFrameGetParent(h);
            return h;
        }
        if (known.empty())
            return 0;
        FrHandle h = known[Pick(u32(known.size()))];
        return FrFrameIsValid(h) ? h : 0;
    }

    // Makes an event at a random spot, from 0.000 to 0.999 of the screen each way. It copies the
    // held mask, so callers update the mask first: a press then reports its own button as down and
    // a release reports it as up.
    FrMouseEvent Mouse(u32 button) {
        return FrMouseEvent{button, 0, float(Pick(1000)) / 1000.0f,
                            float(Pick(1000)) / 1000.0f, held, 0};
    }

    void Create(FrHandle parent) {
        // Creations are drawn more often than destructions, so without a limit the tree would keep
        // growing and slow the run down.
        if (FrLiveFrameCount() > 120)
            return;
        // Three of the eight entries are 0, so plain frames are the most common kind.
        static const u32 kStyles[] = {0, 0, 0, FR_STYLE_WINDOW, FR_STYLE_MODAL, FR_STYLE_POPUP,
                                      FR_STYLE_WINDOW | FR_STYLE_MODAL, FR_STYLE_HIDDEN};
        u32 style = kStyles[Pick(8)];
        FrHandle h = FrFrameCreate(parent, style, Pick(4), kProc[Pick(3)], 0, nullptr);
        // Handlers run during the creation and may have destroyed something it needs, or the
        // creation may have been refused, so the handle is checked before it is used.
        if (!FrFrameIsValid(h))
            return;
        known.push_back(h);
        FrFrameSetRect(h, FrPoint{float(Pick(1400)), float(Pick(1000))},
                       FrSize{float(50 + Pick(400)), float(50 + Pick(400))});
        // Checked again, as the frame may not have survived the calls above.
        if (FrFrameIsValid(h))
            FrFrameSetMouseMask(h, Pick(2) ? 0x0Du : 0u, 0);
    }

    // Performs one random action, which may send messages whose handlers call Act again. Going by
    // the depth count, at most four calls can be nested; deeper ones return at once, which keeps
    // the recursion finite.
    void Act(FrHandle context) {
        if (depth > 3)
            return;
        ++depth;
        FrHandle f = Frame(context);
        bool some = f && FrFrameIsValid(f);
        // The root is kept out of destruction, closing, hiding and the like, since the rest of the
        // run needs it.
        bool notRoot = some && FrFrameGetParent(f);
        // Of 25 draws, 0 to 5 become case 0 and 6 to 24 become cases 1 to 19. Creation thus gets 8
        // in 25, destruction 2 in 25, and each remaining action 1 in 25.
        switch (u32 a = Pick(25); a < 6 ? 0 : a - 5) {
        case 0:
        case 1:
        case 2:
            Create(f);
            break;
        case 3:
        case 4:
            if (notRoot)
                FrFrameDestroy(f);
            break;
        case 5:
            if (notRoot)
                FrFrameClose(f);
            break;
        case 6:
            // One time in four focus is cleared; f itself may also be 0 or the root.
            FrFrameSetFocus(Pick(4) ? f : 0);
            break;
        case 7: {
            u32 b = Pick(2) ? 0 : 2;
            // Marked before the event goes out, so that an action nested in its handlers can
            // already release this button.
            held |= 1u << b;
            FrMouseEvent e = Mouse(b);
            FrOnMouseDown(&e);
            break;
        }
        case 8:
            if (held) {
                // Takes the lowest held button: with buttons 0 and 2 down the mask is 5, so 0 goes
                // first and 4 remains. The test for a nonzero mask is needed because the builtin
                // is undefined for 0.
                u32 b = u32(__builtin_ctz(held));
                // Cleared before the event, so that a nested action does not release the same
                // button a second time.
                held &= ~(1u << b);
                FrMouseEvent e = Mouse(b);
                FrOnMouseUp(&e);
            }
            break;
        case 9: {
            FrMouseEvent e = Mouse(5);
            FrOnMouseMove(&e);
            break;
        }
        case 10:
            // The root may be a drag source too. The size is 0 or 2, so the drag carries either
            // nothing or both characters.
            if (some)
                FrFrameBeginDrag(f, 0, Pick(2), 1, "xy", Pick(2) * 2);
            break;
        case 11:
            FrCancelDrag();
            break;
        case 12: {
            // Keys 65 and 66 are also the ones that hotkeys are registered for below, so some
            // presses meet a hotkey.
            static const u32 kKeys[] = {9, 36, 65, 66};
            u32 key = kKeys[Pick(4)];
            FrKeyEvent e{key, 0, 0};
            keys.push_back(key);
            FrOnKeyEvent(20, &e, sizeof e);
            break;
        }
        case 13:
            if (!keys.empty()) {
                // The key is copied and taken off the list before the event is sent, because a
                // nested action may add to or shrink the list meanwhile.
                FrKeyEvent e{keys.back(), 0, 0};
                keys.pop_back();
                FrOnKeyEvent(21, &e, sizeof e);
            }
            break;
        case 14:
            if (notRoot) {
                static const u32 kFlags[] = {0, FR_HOTKEY_PRIORITY, FR_HOTKEY_ANY_MODIFIERS,
                                             FR_HOTKEY_REPEAT};
                FrFrameAddHotkey(f, 65 + Pick(2), kFlags[Pick(4)]);
                // The frame is checked again between the two registrations.
                if (FrFrameIsValid(f) && Pick(3) == 0)
                    FrFrameAddCharHook(f, 0);
            }
            break;
        case 15:
            if (some)
                FrFrameClearHotkeys(f);
            break;
        case 16:
            if (some)
                FrFrameActivate(f);
            break;
        case 17:
            if (notRoot) {
                if (Pick(2))
                    FrFrameShow(f, !FrFrameIsShown(f));
                else
                    FrFrameEnable(f, !FrFrameIsEnabled(f));
            }
            break;
        case 18:
            if (notRoot)
                FrFrameFade(f, Pick(4), 1.0f, 0.0f, 0.1f);
            break;
        default:
            if (notRoot)
                FrFrameSetTip(f, 0, kProc[Pick(3)], nullptr, 0);
            break;
        }
        // Reached from every case, since they all break. A case that returned instead would leave
        // the depth raised, and after four of those Act would do nothing more.
        --depth;
    }

    // Handlers act now and then on the messages of a frame's lifecycle and
    // of activation, focus, keys, the mouse and drags.
    void Install() {
        K().classes[2].base = FrSolidPaintProc;  // these paint models
        // The handlers keep a pointer to this object, so they must be removed before it goes; the
        // test does so by resetting the classes at the end of each seed.
        for (int cls = 0; cls < 3; ++cls) {
            OnMessage(cls, [this](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
                switch (m->id) {
                case FR_MSG_ATTACH:
                case FR_MSG_CREATED:
                case FR_MSG_DETACH:
                case FR_MSG_NOTIFY:
                case FR_MSG_CHILD_NOTIFY:
                case FR_MSG_QUERY_CLOSE:
                case FR_MSG_ACTIVATE:
                case FR_MSG_FOCUS:
                case FR_MSG_KEY_DOWN:
                case FR_MSG_KEY_UP:
                case FR_MSG_MOUSE_DOWN:
                case FR_MSG_MOUSE_UP:
                case FR_MSG_HOVER:
                case FR_MSG_DRAG_END:
                case FR_MSG_DRAG_OVER:
                    // About one listed message in three sets off an action on the frame that
                    // received it, until Finish turns this off.
                    if (!quiet && Pick(3) == 0)
                        Act(m->frame);
                    break;
                default:
                    break;
                }
                return std::nullopt;
            });
        }
    }

    // The top level of a step: now and then what the frame system's tick
    // does between events.
    void Step() {
        // One step in eight plays the tick and the others perform an action. Deferred handles are
        // given back here at the top level, where no handler is still at work on a frame.
        if (Pick(8) == 0) {
            FrRectRelayoutPass();
            FrContentTick(0.05f);
            FrMouseRefresh();
            FrHandleReleaseDeferred();
        } else {
            // No message is being handled at the top level, so the target comes from the known
            // frames alone.
            Act(0);
        }
    }

    // Lets every button and key go and destroys everything under the root.
    void Finish() {
        // From here on handlers no longer act, so the cleanup cannot create new frames or press
        // new buttons and is sure to come to an end.
        quiet = true;
        while (held) {
            u32 b = u32(__builtin_ctz(held));
            held &= ~(1u << b);
            FrMouseEvent e = Mouse(b);
            FrOnMouseUp(&e);
        }
        // Walking the list directly works only because the quiet handlers no longer change it.
        for (u32 key : keys) {
            FrKeyEvent e{key, 0, 0};
            FrOnKeyEvent(21, &e, sizeof e);
        }
        keys.clear();
        FrCancelDrag();
        FrFrameSetFocus(0);
        FrFrameDestroyChildren(FrRootRecord()->chain.handle);
        FrContentTick(0.05f);
        FrHandleReleaseDeferred();
    }

    std::mt19937 rng;
    // Grows with each creation and is never trimmed, so it also offers handles of dead frames,
    // which Frame turns into 0.
    std::vector<FrHandle> known;
    // Keys pressed and not yet released, the newest last. A key pressed twice is listed twice.
    std::vector<u32> keys;
    // One bit for each button that is down, by button number.
    u32 held = 0;
    int depth = 0;
    bool quiet = false;
};

TEST_F(FrReentryTest, RandomReentrantTrafficLeavesNoFrameRecordCaptureOrObject) {
    const u32 seeds = EnvCount("FR_REENTRY_SEEDS", 10);
    const u32 steps = EnvCount("FR_REENTRY_STEPS", 500);
    // The test reads no message log, which would only grow over thousands of steps.
    K().logging = false;
    for (u32 seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Traffic t(seed);
        t.Install();
        for (u32 step = 0; step < steps; ++step) {
            t.Step();
            // A role may be empty, but it must not name a dead frame, not even between two steps.
            // Checking after each step ties a stale handle to the step that left it.
            for (FrHandle role : {FrGetHoverFrame(), FrGetPointerFrame(), FrGetPopupFrame(),
                                  FrGetDragSource(), FrGetDropTarget(), FrGetTipWindow(),
                                  FrGetFocusFrame()})
                ASSERT_TRUE(role == 0 || FrFrameIsValid(role)) << "step " << step;
        }
        t.Finish();
        EXPECT_EQ(FrLiveFrameCount(), 1);
        EXPECT_TRUE(Windows().empty());
        EXPECT_EQ(FrKeyRecordCount(), 0u);
        EXPECT_EQ(FrMouseCaptureCount(), 0u);
        // The pointer may rest on the root.
        for (FrHandle role : {FrGetHoverFrame(), FrGetPointerFrame(), FrGetPopupFrame(),
                              FrGetDragSource(), FrGetDropTarget(), FrGetFocusFrame()})
            EXPECT_TRUE(role == 0 || role == FrRootRecord()->chain.handle) << role;
        // Drops the handlers, which point into this seed's Traffic object, and the paint base
        // before that object goes out of scope.
        for (int cls = 0; cls < 3; ++cls)
            K().classes[cls] = ClassDef();
        // The root takes the cursor's objects with it; the next seed starts
        // from a new one.
        FrFrameRecordDestroy(FrRootRecord());
        FrHandleReleaseDeferred();
        EXPECT_EQ(FrLiveFrameCount(), 0);
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        // The fixture's root is replaced as well, so the next seed, or TearDown after the last
        // one, finds a live root.
        root = FrFrameRecordCreate(nullptr, 0, 0, kProc[kRootClass], 0, nullptr);
        FrRectRelayoutPass();
        // Stops at the first failing seed, so that its report is not buried under later ones. This
        // comes after the new root is made, so TearDown still works.
        if (HasFatalFailure() || HasFailure())
            break;
    }
}

}  // namespace reentry
