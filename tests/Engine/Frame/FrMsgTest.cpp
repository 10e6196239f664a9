// Frame records, handles, procedure chains, notifications and broadcasts.
#include <random>

#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// Exercises a frame's life from creation to teardown, checking the exact order in which procedures
// see messages as well as the end state. The tests build small trees, install a handler per class
// with OnMessage, and compare the text log taken by TakeLog. A log entry reads class letter,
// handle, message id, then any notification code or value: "B@2:40/1<3" is class B on frame 2 told
// of code 1 by child 3, and handle 0 marks class messages. A handler that returns nothing lets the
// message go on down the chain. Expected handles are literal numbers, so the order of creation and
// destruction inside a test matters.
class FrRecordTest : public FrameTest {};

TEST_F(FrRecordTest, HandlesStartAtOneAndComeBackAfterTheTickLastReleasedFirst) {
    EXPECT_EQ(RootHandle(), 1u);
    EXPECT_EQ(FrFrameIsValid(0), 0u);
    FrHandle a = Make(0, 0), b = Make(0, 0);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    FrFrameDestroy(a);
    FrFrameDestroy(b);
    FrFrameDestroy(a);  // dead handles are ignored
    EXPECT_EQ(FrFrameIsValid(a), 0u);
    EXPECT_EQ(Make(0, 0), 4u);  // not reused within the same tick
    // Released handles become usable only here. 2 was released before 3, so the next frames get 3,
    // then 2, and then the unused 5.
    FrHandleReleaseDeferred();
    EXPECT_EQ(FrFrameIsValid(b), 0u);
    EXPECT_EQ(Make(0, 0), 3u);
    EXPECT_EQ(Make(0, 0), 2u);
    EXPECT_EQ(Make(0, 0), 5u);
}

// Closing runs in stages: the frame gets message 7, then code 1 goes to the frame and its parent,
// and only then does destruction start with code 3. A veto at one stage suppresses the later ones,
// which is why the expected logs stop at different points.
TEST_F(FrRecordTest, CloseVetoesAndSelfDestruction) {
    struct Case {
        const char* what;
        std::function<void(FrHandle child)> setup;
        u32 result;
        bool alive;
        Log log;
    };
    auto vetoInFrame = [](FrHandle) {
        OnMessage(0, [](const FrMessage* m, FrParam, FrParam l) -> std::optional<u32> {
            // The query carries a pointer to a u32 in its last parameter. Writing a nonzero value
            // there refuses the close; the return value plays no part.
            if (m->id == FR_MSG_QUERY_CLOSE)
                *reinterpret_cast<u32*>(l) = 1;
            return std::nullopt;
        });
    };
    auto vetoInParent = [](FrHandle) {
        OnMessage(1, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            // For a child notification the first parameter points to the record, and for a close
            // request the record's second value is itself a pointer to the veto flag.
            auto* note = reinterpret_cast<FrNotifyRecord*>(w);
            if (m->id == FR_MSG_CHILD_NOTIFY && note->code == FR_NOTIFY_CLOSE_REQUEST)
                *reinterpret_cast<u32*>(note->second) = 1;
            return std::nullopt;
        });
    };
    auto selfDestroy = [](FrHandle) {
        OnMessage(0, [](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
            // The frame is gone when the query returns, so the close must skip its request to the
            // parent, must not destroy again, and still reports 1.
            if (m->id == FR_MSG_QUERY_CLOSE)
                FrFrameDestroy(m->frame);
            return std::nullopt;
        });
    };
    const Case cases[] = {
        {"no veto", [](FrHandle) {}, 1, false,
         {"A@3:7", "A@3:41/1", "B@2:40/1<3", "A@3:41/3", "B@2:40/3<3", "A@3:11"}},
        {"frame vetoes", vetoInFrame, 0, true, {"A@3:7"}},
        {"parent vetoes", vetoInParent, 0, true, {"A@3:7", "A@3:41/1", "B@2:40/1<3"}},
        {"destroyed inside 7", selfDestroy, 1, false,
         {"A@3:7", "A@3:41/3", "B@2:40/3<3", "A@3:11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logs expect parent 2 and child 3 in every case. That holds because the child is
        // released before the parent, whether by the close or with the parent, so after the
        // deferred release 2 is handed out first again.
        FrHandle parent = Make(0, 1);
        FrHandle child = Make(parent, 0);
        c.setup(child);
        // Drops the creation messages so the comparison covers the close alone.
        TakeLog();
        EXPECT_EQ(FrFrameClose(child), c.result);
        EXPECT_EQ(FrFrameIsValid(child) != 0, c.alive);
        EXPECT_EQ(TakeLog(), c.log);
        // Handlers are cleared before the parent goes, so a veto or self-destruction from this
        // case cannot leak into the cleanup or the next case.
        OnMessage(0, nullptr);
        OnMessage(1, nullptr);
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
    }
}

// Three orders are fixed together: a frame announces its end before its children are touched,
// children go newest first with their whole subtree, and a frame's own procedures detach last.
// Here that means frames lose their procedures in the order 5, 4, 3, 2.
TEST_F(FrRecordTest, DestroyNotifiesThenTakesChildrenNewestFirstThenDetachesTopFirst) {
    Derive(1, 0);  // B on A
    FrHandle p = Make(0, 1);
    FrHandle c1 = Make(p, 2);
    FrHandle c2 = Make(p, 2);
    FrHandle g = Make(c2, 3);
    EXPECT_EQ((std::vector<FrHandle>{p, c1, c2, g}), (std::vector<FrHandle>{2, 3, 4, 5}));
    TakeLog();
    FrFrameDestroy(p);
    // Unhandled messages go on down the chain (B to A).
    Log want = {
        "B@2:41/3", "A@2:41/3", "H@1:40/3<2",      // the parent tells its own parent first
        "C@4:41/3", "B@2:40/3<4", "A@2:40/3<4",    // the newest child
        "D@5:41/3", "C@4:40/3<5", "D@5:11",        // with its own subtree first
        "C@4:11",   "C@3:41/3",   "B@2:40/3<3", "A@2:40/3<3", "C@3:11",
        "B@2:11",   "A@2:11",                      // top of the chain first
    };
    EXPECT_EQ(TakeLog(), want);
    for (FrHandle h : {p, c1, c2, g})
        EXPECT_EQ(FrFrameIsValid(h), 0u);
}

// Re-entry case: B calls destroy again while the chain is already being taken apart. Message 11
// must still reach C, B and A once apiece, and code 3 must not be announced a second time.
TEST_F(FrRecordTest, AFrameDestroyedWhileItDetachesLosesEachProcedureOnce) {
    Derive(2, 1);
    Derive(1, 0);
    OnMessage(1, [](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_DETACH)
            FrFrameDestroy(m->frame);
        return std::nullopt;
    });
    FrHandle f = Make(0, 2);
    // The child shows that the nested destroy does not visit the subtree again either: frame 3
    // appears in one teardown only.
    Make(f, 0);
    TakeLog();
    FrFrameDestroy(f);
    Log want = {"C@2:41/3", "B@2:41/3", "A@2:41/3", "H@1:40/3<2", "A@3:41/3", "C@2:40/3<3",
                "B@2:40/3<3", "A@2:40/3<3", "A@3:11", "C@2:11", "B@2:11", "A@2:11"};
    EXPECT_EQ(TakeLog(), want);
    EXPECT_EQ(FrFrameIsValid(f), 0u);
}

// The state is sampled inside the attach message, so a procedure can already rely on the hidden
// and disabled bits there. FR_STATE_CREATED is absent at that point and present once creation has
// returned.
TEST_F(FrRecordTest, StyleBitsHideAndDisableBeforeAttach) {
    struct Case {
        u32 style;
        u32 state;
    };
    const Case cases[] = {{0, 0}, {FR_STYLE_HIDDEN, FR_STATE_HIDDEN},
                          {FR_STYLE_DISABLED, FR_STATE_DISABLED},
                          {FR_STYLE_HIDDEN | FR_STYLE_DISABLED, FR_STATE_HIDDEN | FR_STATE_DISABLED}};
    for (const Case& c : cases) {
        // A value no expected state equals, so the check fails if the attach message never
        // arrives.
        u32 seen = 0xFFFFFFFF;
        OnMessage(0, [&seen](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_ATTACH)
                seen = FrHandleToRecord(m->frame)->state;
            return std::nullopt;
        });
        FrHandle f = Make(0, 0, 0, c.style);
        EXPECT_EQ(seen, FR_STATE_INITIAL | c.state) << c.style;
        EXPECT_EQ(FrFrameIsShown(f), !(c.state & FR_STATE_HIDDEN));
        EXPECT_EQ(FrFrameIsEnabled(f), !(c.state & FR_STATE_DISABLED));
        EXPECT_EQ(FrRecordTestState(FrHandleToRecord(f), 0xFFFFFFFF),
                  FR_STATE_INITIAL | FR_STATE_CREATED | c.state);
        FrFrameDestroy(f);
    }
}

// A new frame is shown and enabled, so Show(1) and Enable(5) send nothing. Any nonzero value
// counts as enabled, but the message carries it as given: the last call logs 12=7, not 12=1.
TEST_F(FrRecordTest, ShowAndEnableSendOnlyOnChange) {
    FrHandle f = Make(0, 0);
    TakeLog();
    FrFrameShow(f, 1);
    FrFrameShow(f, 0);
    FrFrameShow(f, 0);
    FrFrameEnable(f, 5);
    FrFrameEnable(f, 0);
    FrFrameEnable(f, 0);
    FrFrameEnable(f, 7);
    EXPECT_EQ(TakeLog(), (Log{"A@2:44=0", "A@2:12=0", "A@2:12=7"}));
    FrHandle window = Make(0, 1, 0, FR_STYLE_WINDOW);
    FrHandle inner = Make(window, 1);
    FrHandle leaf = Make(inner, 1);
    FrFrameEnable(f, 1);
    FrFrameEnable(RootHandle(), 0);  // above the window: does not count
    EXPECT_EQ(FrFrameIsEnabledInWindow(leaf), 1u);
    // The walk up from the leaf includes the window itself and stops there, which is why disabling
    // the root had no effect and this does. Visibility is tracked separately and stays 1 until an
    // ancestor is hidden.
    FrFrameEnable(window, 0);
    EXPECT_EQ(FrFrameIsEnabledInWindow(leaf), 0u);
    EXPECT_EQ(FrFrameIsShownInTree(leaf), 1u);
    FrFrameShow(inner, 0);
    EXPECT_EQ(FrFrameIsShownInTree(leaf), 0u);
}

// ---------------------------------------------------------------- chains

TEST_F(FrRecordTest, BaseClassesGetTheDerivedFlagsAndAttachFromTheBaseUp) {
    Derive(2, 1, 0x5);  // C on B, B's entry flags 0x5
    Derive(1, 0, 0x30);
    // Set on C only, yet both B and A attach with 77; C itself gets the 5 passed to the create
    // call.
    K().classes[2].baseParam = 77;
    std::vector<std::pair<std::string, FrParam>> attaches;
    for (int cls : {0, 1, 2}) {
        OnMessage(cls, [cls, &attaches](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_ATTACH)
                attaches.emplace_back(std::string(ClassName(cls)) + " flags " + std::to_string(m->flags),
                                      *reinterpret_cast<FrParam*>(w));
            return std::nullopt;
        });
    }
    FrHandle f = FrFrameCreate(0, 0, 9, kProc[2], 5, nullptr);
    EXPECT_EQ(TakeLog(), (Log{"C@0:5", "C@0:4", "B@0:5", "B@0:4", "A@0:5", "A@0:4", "A@2:9",
                              "B@2:9", "C@2:9", "C@2:41/2", "B@2:41/2", "A@2:41/2", "H@1:40/2<2",
                              "C@2:10", "B@2:10", "A@2:10"}));
    using P = std::pair<std::string, FrParam>;
    EXPECT_EQ(attaches, (std::vector<P>{{"A flags 48", 77}, {"B flags 5", 77}, {"C flags 0", 5}}));
    const TArray<FrProcEntry>& e = FrHandleToRecord(f)->chain.entries;
    ASSERT_EQ(e.Count(), 3u);
    EXPECT_EQ(e[0].proc, kProc[0]);
    EXPECT_EQ(e[0].flags, 0x30u | FR_ENTRY_ATTACHED);
    EXPECT_EQ(e[1].flags, 0x5u | FR_ENTRY_ATTACHED);
    EXPECT_EQ(e[2].flags, FR_ENTRY_ATTACHED);
    // A second frame of known classes registers nothing again.
    Make(0, 2);
    // Message 5 is sent once per registration, but message 4 again for a new frame, so the log now
    // opens with 4.
    EXPECT_EQ(TakeLog()[0], "C@0:4");
}

// No style is passed in, so the hidden bit can come only from the class. The frame is also not
// shown, which means the rewritten style is what the initial state is derived from.
TEST_F(FrRecordTest, ClassQueryMayRewriteTheStyle) {
    K().classes[0].setStyle = FR_STYLE_HIDDEN;
    FrHandle f = Make(0, 0);
    EXPECT_EQ(FrFrameTestStyle(f, FR_STYLE_HIDDEN), FR_STYLE_HIDDEN);
    EXPECT_EQ(FrFrameIsShown(f), 0u);
}

// Attach and detach are delivered to procedures one by one, so forwarding them by hand must do
// nothing and yield 0; otherwise A would see them twice. Ordinary messages do pass down, and one
// that no procedure handles yields 0.
TEST_F(FrRecordTest, DefProcPassesDownAndReachesNothingForAttachDetachAndBelowTheBase) {
    Derive(1, 0);
    std::vector<u32> results;
    OnMessage(1, [&results](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            results.push_back(FrFrameDefProc(m, w, l));
        return std::nullopt;
    });
    OnMessage(0, [](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
        if (m->id == 64)
            return 40;
        if (m->id == 65)
            return std::nullopt;  // goes below the base
        return 0;
    });
    FrHandle f = Make(0, 1);
    TakeLog();
    EXPECT_EQ(FrFrameSend(f, 64, 0, 0), 40u);
    EXPECT_EQ(FrFrameSend(f, 65, 0, 0), 0u);
    EXPECT_EQ(TakeLog(), (Log{"B@2:64", "A@2:64", "B@2:65", "A@2:65"}));
    FrFrameDestroy(f);
    EXPECT_EQ(results, (std::vector<u32>{0, 0}));
    // B's default in 9 and 11 reached nothing: A saw only its own.
    EXPECT_EQ(std::count(K().log.begin(), K().log.end(), "A@2:11"), 1);
}

// Changes the chain of a live frame. Pushing registers the class and attaches it, replacing
// detaches the old procedure before the new one is registered and attached, and the index from the
// push stays valid throughout.
TEST_F(FrRecordTest, PushReplacePopAndFlags) {
    FrHandle f = Make(0, 0);
    TakeLog();
    u32 index = FrFramePushProc(f, kProc[1], 0x3);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(TakeLog(), (Log{"B@0:5", "B@2:9"}));
    EXPECT_EQ(FrFrameHasProc(f, kProc[1]), 1u);
    EXPECT_EQ(FrFrameSend(f, 70, 0, 0), 0u);
    EXPECT_EQ(TakeLog(), (Log{"B@2:70", "A@2:70"}));
    // The third argument sets bits and the fourth clears them: 0x3 with 0x8 set and 0x1 cleared
    // gives 0xA. The attached bit is untouched.
    FrFrameSetProcFlags(f, kProc[1], 0x8, 0x1);
    EXPECT_EQ(FrHandleToRecord(f)->chain.entries[1].flags, 0xAu | FR_ENTRY_ATTACHED);
    FrFrameReplaceProc(f, index, kProc[2], 0);
    EXPECT_EQ(TakeLog(), (Log{"B@2:11", "C@0:5", "C@2:9"}));
    // Replacing with null detaches C and leaves an empty slot, so the pop after it has nothing to
    // detach and message 11 is logged once.
    FrFrameReplaceProc(f, index, nullptr, 0);
    FrFramePopProc(f, index);
    EXPECT_EQ(TakeLog(), (Log{"C@2:11"}));
    EXPECT_EQ(FrFrameHasProc(f, kProc[2]), 0u);
}

// A notification goes to the frame itself first and to its parent only if the result is still
// zero. Code 6 is sent before the handler exists and reaches both; code 7 is stopped by the child.
TEST_F(FrRecordTest, AChildMayStopItsOwnNotification) {
    FrHandle parent = Make(0, 1);
    FrHandle child = Make(parent, 0);
    TakeLog();
    FrFrameNotifyParent(child, 6, 1, 2);
    OnMessage(0, [](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
        if (m->id == FR_MSG_NOTIFY) {
            // The second parameter is a shortcut to the result field of the record in the first,
            // so writing through either has the same effect.
            EXPECT_EQ(l, reinterpret_cast<FrParam>(&reinterpret_cast<FrNotifyRecord*>(w)->result));
            *reinterpret_cast<u32*>(l) = 1;
        }
        return std::nullopt;
    });
    FrFrameNotifyParent(child, 7, 0, 0);
    EXPECT_EQ(TakeLog(), (Log{"A@3:41/6", "B@2:40/6<3", "A@3:41/7"}));
    // The root has no parent: nothing is sent at all.
    FrFrameNotifyParent(RootHandle(), 6, 0, 0);
    EXPECT_TRUE(TakeLog().empty());
}

// ---------------------------------------------------------------- broadcasts

TEST_F(FrRecordTest, BroadcastsReachEachSubscriberOnceInOrderAndSkipTheDead) {
    FrHandle f1 = Make(0, 0), f2 = Make(0, 1), f3 = Make(0, 2), late = Make(0, 3);
    FrFrameSubscribe(f1, 100);
    FrFrameSubscribe(f1, 100);  // once per id
    FrFrameSubscribe(f2, 100);
    FrFrameSubscribe(f3, 100);
    FrFrameUnsubscribe(f3, 555);  // never subscribed: nothing happens
    OnMessage(0, [f2, late](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
        if (m->id == 100) {
            FrFrameDestroy(f2);
            FrFrameSubscribe(late, 100);  // too late for this one
        }
        return std::nullopt;
    });
    TakeLog();
    FrMsgBroadcast(100, 0, 0);
    Log want = {"A@2:100", "B@3:41/3", "H@1:40/3<3", "B@3:11", "C@4:100"};
    EXPECT_EQ(TakeLog(), want);
    OnMessage(0, nullptr);
    FrMsgBroadcast(100, 0, 0);
    EXPECT_EQ(TakeLog(), (Log{"A@2:100", "C@4:100", "D@5:100"}));
    // One unsubscribe is enough even though f1 subscribed twice, because the second call added
    // nothing.
    FrFrameUnsubscribe(f1, 100);
    FrMsgBroadcast(100, 0, 0);
    FrMsgBroadcast(101, 0, 0);  // nobody listens
    EXPECT_EQ(TakeLog(), (Log{"C@4:100", "D@5:100"}));
}

// Two frames share class B and A is used only as its base, yet message 6 must appear once per
// class when the root goes.
TEST_F(FrRecordTest, ClassesUnregisterOnceWhenTheLastFrameDiesAndRegisterAgainAfter) {
    K().classes[kRootClass].logClassMessages = true;
    Derive(1, 0);
    Make(0, 1);
    Make(0, 1);
    Make(0, 2);
    TakeLog();
    FrFrameRecordDestroy(FrRootRecord());
    Log sixes;
    for (const std::string& s : TakeLog()) {
        if (s.ends_with(":6"))
            sixes.push_back(s);
    }
    // Highest address first.
    std::vector<std::pair<uintptr_t, std::string>> classes;
    // The order follows procedure addresses, which the linker chooses, so the expected list is
    // sorted at run time instead of being written out.
    for (int c : {0, 1, 2, kRootClass})
        classes.emplace_back(reinterpret_cast<uintptr_t>(kProc[c]), std::string(ClassName(c)) + "@0:6");
    std::sort(classes.rbegin(), classes.rend());
    Log want;
    for (auto& c : classes)
        want.push_back(c.second);
    EXPECT_EQ(sixes, want);
    EXPECT_EQ(FrClassRegistryCount(), 0u);
    // The root must exist again before the next Make, since parent 0 stands for the root. Its new
    // registration is what logs H@0:5.
    FrFrameRecordCreate(nullptr, 0, 0, kProc[kRootClass], 0, nullptr);
    Make(0, 1);
    Log log = TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "H@0:5"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "B@0:5"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "A@0:5"), 1);
}

// ---------------------------------------------------------------- misuse

using FrRecordDeathTest = FrRecordTest;

// Checks which source reports the misuse, not just that the process ends. The alias gives the
// suite a name ending in DeathTest, which GoogleTest runs ahead of ordinary suites.
TEST_F(FrRecordDeathTest, MisuseEndsTheProcessInTheRightSource) {
    FrHandle f = Make(0, 0);
    FrHandle dead = Make(0, 0);
    FrFrameDestroy(dead);
    EXPECT_FR_FATAL(FrFrameSend(0, 64, 0, 0), "FrApi");
    EXPECT_FR_FATAL(FrFrameShow(0, 1), "FrApi");
    EXPECT_FR_FATAL(FrFrameSend(dead, 64, 0, 0), "FrApi");
    // 64 is the lowest id accepted for sending, as other tests here show, so 63 probes the edge.
    // The same limit holds for broadcasts; for notifications to the parent, 5 is refused while 6
    // is accepted.
    EXPECT_FR_FATAL(FrFrameSend(f, 63, 0, 0), "FrApi");
    EXPECT_FR_FATAL(FrMsgBroadcast(63, 0, 0), "FrApi");
    EXPECT_FR_FATAL(FrFrameNotifyParent(f, 5, 0, 0), "FrApi");
    // A null parent asks for a root, and one already exists.
    EXPECT_FR_FATAL(FrFrameRecordCreate(nullptr, 0, 0, kProc[0], 0, nullptr), "FrRelation");
    // The attached bit belongs to the chain's own bookkeeping; callers may not set it here, nor
    // through a class's base flags below.
    EXPECT_FR_FATAL(FrFrameSetProcFlags(f, kProc[0], FR_ENTRY_ATTACHED, 0), "FrApi");
    EXPECT_FR_FATAL(FrFramePopProc(f, 5), "FrMsg");
    // A class that names itself as base would make the chain endless.
    K().classes[1].base = kProc[1];
    EXPECT_FR_FATAL(Make(0, 1), "FrMsg");
    K().classes[1].base = kProc[0];
    K().classes[1].baseFlags = FR_ENTRY_ATTACHED;
    EXPECT_FR_FATAL(Make(0, 1), "FrMsg");
    K().classes[1] = ClassDef();
}

// ---------------------------------------------------------------- stress

// Handlers create, send, broadcast, subscribe and destroy frames at random.
TEST_F(FrRecordTest, RandomReentrantTrafficStaysSound) {
    // A fixed seed makes a failure repeatable: the same choices come up in each run.
    std::mt19937 rng(20261213);
    std::vector<FrHandle> known;
    int depth = 0;
    K().logging = false;
    auto pick = [&]() -> FrHandle {
        if (known.empty())
            return 0;
        // Dead handles stay in the list, so the pick is checked and turned into 0. A number reused
        // after a release simply refers to the newer frame.
        FrHandle h = known[rng() % known.size()];
        return FrFrameIsValid(h) ? h : 0;
    };
    std::function<void()> act = [&]() {
        // act reaches itself through the handlers, so this bounds the recursion: at most five
        // calls are active at once.
        if (depth > 4)
            return;
        ++depth;
        switch (rng() % 9) {
        case 0:
        case 1: {
            // Caps growth, since creating a frame can itself trigger further creations through its
            // handlers.
            if (FrLiveFrameCount() > 200)
                break;
            FrHandle parent = pick();
            int cls = int(rng() % 3);
            // A pick of 0 is a valid parent and means the root. The frame may already be dead when
            // its handle is stored, because handlers run during creation.
            known.push_back(FrFrameCreate(parent, 0, rng() % 4, kProc[cls], 0, nullptr));
            break;
        }
        case 2:
            // The root is left out because destroying it would take the whole tree away in the
            // middle of a round.
            if (FrHandle h = pick(); h && h != RootHandle())
                FrFrameDestroy(h);
            break;
        case 3:
            if (FrHandle h = pick(); h && h != RootHandle())
                FrFrameClose(h);
            break;
        case 4:
            if (FrHandle h = pick())
                FrFrameSubscribe(h, 200 + rng() % 3);
            break;
        case 5:
            if (FrHandle h = pick())
                FrFrameUnsubscribe(h, 200 + rng() % 3);
            break;
        case 6:
            FrMsgBroadcast(200 + rng() % 3, 0, 0);
            break;
        case 7:
            if (FrHandle h = pick())
                FrFrameSend(h, 64, 0, 0);
            break;
        case 8:
            if (FrHandle h = pick(); h && h != RootHandle())
                FrFrameNotifyParent(h, 6, 0, 0);
            break;
        }
        --depth;
    };
    Derive(2, 1);
    for (int cls : {0, 1, 2}) {
        OnMessage(cls, [&](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
            if (m->id >= 64 || m->id == FR_MSG_NOTIFY || m->id == FR_MSG_CHILD_NOTIFY ||
                m->id == FR_MSG_QUERY_CLOSE || m->id == FR_MSG_CREATED) {
                // Acting on only about half of the messages lets the cascades die out.
                if (rng() % 2)
                    act();
            }
            return std::nullopt;
        });
    }
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 50; ++i)
            act();
        // Runs between rounds, when no handler is on the stack, so a handle held by an outer call
        // cannot be given to another frame underneath it.
        FrHandleReleaseDeferred();
    }
    EXPECT_GT(FrLiveFrameCount(), 0);
    // The handlers are still installed, so they may create, subscribe or destroy frames during the
    // final teardown too. Both counts must come down to zero regardless.
    FrFrameRecordDestroy(FrRootRecord());
    EXPECT_EQ(FrLiveFrameCount(), 0);
    EXPECT_EQ(FrClassRegistryCount(), 0u);
}

}  // namespace
