// The pre-game scene over the recording back end with its neighbours
// recorded: what creation builds, the sub-screens for each start, the
// notifications passed up, character entries, creation slots, equipment
// loads and the music that waits for its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Net/Login/Gc.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiPregame.h"
#include "tests/Ui/Pregame/UiRootKit.h"

namespace UiPregameTest {
namespace {

using Lines = std::vector<std::string>;

// Everything the fakes record or answer lives here. The functions in kOps are plain function
// pointers and can't capture, so they reach this state through g_world. Each test gets a fresh one
// from SetUp, and tests that loop over cases clear the log themselves.
struct World {
    Lines log;
    std::set<u32> files;  // present archive files
    // Keys stay in the map when their count falls to zero, so the size grows with each new model
    // and can number the next one.
    std::map<uintptr_t, i32> refs;  // character model -> references
    std::map<std::u16string, UiPregameSummary> summaries;
    std::set<u32> knownItems;
    UiCameraFraming framing{{0, 0}, 0};
    u32 hasFraming = 0;
    i32 selectIndex = -1;  // what the selection answers to message 64
    u32 created = 0;
    // The first value is cut to 32 bits when stored.
    std::vector<std::pair<u32, u32>> notes;  // code, first value, seen by the parent
    // The scene list as the real one holds it: a character's step closes
    // the models its last step drew (model -> step number).
    std::map<uintptr_t, u32> steps;
    // Each entry pairs a model with its step number at the time of listing. If the model has been
    // stepped again since, its number in steps has moved on and the entry is stale.
    std::vector<std::pair<uintptr_t, u32>> sceneList;
    u32 staleAttached = 0;
    void L(const std::string& line) { log.push_back(line); }
    // Returns the lines that start with the prefix, in log order. The match is at position 0 only,
    // so "model " finds "model 301007 34" but not "close model 301007". A trailing space matters
    // too: "hotkey " leaves out "hotkeys removed".
    Lines With(const std::string& prefix) const {
        Lines out;
        for (const std::string& l : log)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
};
World* g_world = nullptr;
// Valid only between SetUp and TearDown, as the pointer is null outside them.
World& W() {
    return *g_world;
}

std::string N(u64 v) {
    return std::to_string(v);
}
// Prints a handle as the decimal value of its address, so a handle made by Fake(501) reads "501"
// in the log.
std::string Id(const void* p) {
    return N(u64(reinterpret_cast<uintptr_t>(p)));
}

// Stands in for every sub-screen of the scene. Class messages are logged and end here, while
// ordinary frame messages still get the default handling, so showing, hiding and closing work as
// usual.
u32 ChildProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id >= FR_MSG_CLASS_FIRST) {
        W().L("child " + N(FrFrameGetId(msg->frame)) + " message " + N(msg->id));
        // The index is returned through lparam, so the sender sees the value the test put in
        // selectIndex.
        if (msg->id == UI_SELECT_MSG_INDEX && lparam)
            *reinterpret_cast<i32*>(lparam) = W().selectIndex;
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The frame above the scene. It keeps the notifications that reach it and stops them there.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // 5 is the child id Create gives the scene. A notification from any other sender is
        // swallowed without being noted.
        if (n->senderId == 5)
            W().notes.push_back({n->code, u32(n->first)});
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The number itself becomes the address, so the handle points at no object and must never be
// dereferenced or given to the real handle functions. The fakes only print and compare it.
HandleRecord* Fake(u32 n) {
    return reinterpret_cast<HandleRecord*>(uintptr_t(n));
}

// The entries are matched to the members of UiPregameOps by position alone. Several neighbours
// have the same signature, so two swapped entries would still compile; a member added to the
// struct needs its entry at the same place here. Entries with an empty body are calls the tests
// don't look at.
const UiPregameOps kOps = {
    [](u32 file, u32 flags) {
        // The file number doubles as the handle, so later lines such as "update 301007 0" name the
        // file the model came from.
        W().L("model " + N(file) + " " + N(flags));
        return Fake(file);
    },
    [](HModel m) { W().L("close model " + Id(m)); },
    [](HModel m, u32 list, float) { W().L("update " + Id(m) + " " + N(list)); },
    [](HModel m, const float* p, const float* f) {
        // %g drops trailing zeros, which is why the expected lines hold "10 20 30" and not
        // "10.000000".
        char buf[128];
        snprintf(buf, sizeof buf, "place %s %g %g %g facing %g %g %g", Id(m).c_str(), p[0], p[1], p[2], f[0], f[1],
                 f[2]);
        W().L(buf);
    },
    [](HModel m, float s) { W().L("scale " + Id(m) + " " + std::to_string(s)); },
    [](HModel m, u32 key, float* p, float* d) -> u32 {
        // Only the first scene model answers, and only for the centre key. For any other pair the
        // outputs stay untouched and the result is 0.
        if (m != Fake(301007) || key != UI_PREGAME_CENTRE_KEY)
            return 0;
        p[0] = 10, p[1] = 20, p[2] = 30;
        // The direction has a height part on purpose. Dropping it turns (0, 2, 5) into (0, 2, 0),
        // and scaling to unit length gives the "facing 0 1 0" that the creation test expects.
        d[0] = 0, d[1] = 2, d[2] = 5;
        return 1;
    },
    [](HModel, void*) {},
    [](float) {},
    [](float) {},
    [](const float*) {},
    [](u32 on) { W().L("scene flag " + N(on)); },
    [](const float*, const float*) {},
    [] { W().L("view begin"); },
    [] { W().L("view end"); },
    [](const float*, const float*) {},
    [](u32 kind, const u8*, float) {
        // The lights and the zone get numbers from 7000 up, well away from the file numbers, and
        // are closed through the plain "close" entry rather than "close model".
        W().L("light " + N(kind));
        return Fake(7000);
    },
    [](u32 id) {
        W().L("zone " + N(id));
        return Fake(7001);
    },
    [](HGrLightZone, const u8*, float) { return Fake(7002 + W().created++ % 2); },
    [](HGrLight, const u8*, float) {},
    [](HGrLight, const u8*, float) {},
    [](HGrLight, const float*) {},
    [](HandleRecord* h) { W().L("close " + Id(h)); },
    [](u32 list, HGrLightZone) {
        // The check happens at the moment the zone is attached: each listed model whose step has
        // changed since it was listed adds one to staleAttached. List 0 is the only list modelled.
        if (list == 0)
            for (const auto& [model, step] : W().sceneList)
                W().staleAttached += W().steps[model] != step;
    },
    [](u32) {},
    [](u32 list) {
        // Emptying the list forgets the recorded steps with it, so models listed afterwards are
        // compared with their new step.
        if (list == 0)
            W().sceneList.clear();
    },
    [](HModel sky, const float*, const float*) { W().L("sky " + Id(sky)); },
    [] { W().L("post reset"); },
    [](float a, float b) { W().L("post " + std::to_string(a) + " " + std::to_string(b)); },
    [](u32 colour) { W().L("post draw " + N(colour)); },
    [](float) {},
    [](u32) -> void* { return nullptr; },
    [] {},
    [](u32) -> u32 { return 0; },
    [](u32 colour, float a, float b) { W().L("fog " + N(colour) + " " + N(u32(a)) + " " + N(u32(b))); },
    [](float a, float b) { W().L("haze " + N(u32(a)) + " " + N(u32(b))); },
    [](FrHandle, float, float) {},
    [](u32 ms) { W().L("stop sounds " + N(ms)); },
    [](u32 file, u32 flags) { W().L("play " + N(file) + " " + N(flags)); },
    [](const float*, const float*) {},
    [](u32 file, u32 flags) { W().L("request " + N(file) + " " + N(flags)); },
    [](u32 file) -> u32 {
        // Logged on every call, which lets the music test count how often the file is looked for.
        W().L("has " + N(file));
        return u32(W().files.count(file));
    },
    []() -> HUiChModel {
        // The number is taken before the new key goes in. With 501 and 502 as the only keys the
        // size is 2, so the next character is 9002.
        const uintptr_t m = 9000 + W().refs.size();
        W().refs[m] = 1;
        W().L("new character " + N(m));
        return reinterpret_cast<HUiChModel>(Fake(u32(m)));
    },
    [](HUiChModel m) { ++W().refs[reinterpret_cast<uintptr_t>(m)]; },
    [](HUiChModel m) { --W().refs[reinterpret_cast<uintptr_t>(m)]; },
    [](HUiChModel, const float*, const float*) {},
    [](HUiChModel m, const UiPregameSummary*) { W().L("appearance " + Id(m)); },
    [](HUiChModel, FrParam) {},
    [](HUiChModel, FrParam, FrParam) {},
    [](HUiChModel) { return 1.0f; },
    [](HUiChModel, UiCameraFraming* out) -> u32 {
        *out = W().framing;
        // The framing is copied out even when the result says there is none.
        return W().hasFraming;
    },
    [](HUiChModel, u32, float*, float*) -> u32 { return 0; },
    [](HUiChModel m, u32 item, u32, u32) { W().L("composite " + Id(m) + " " + N(item)); },
    [](HUiChModel m, u32 item) { W().L("profession item " + Id(m) + " " + N(item)); },
    [](HUiChModel m, u32 list) {
        // Stores the model's step as it is now; the next entry, which advances the character, is
        // what makes this record go stale.
        const auto model = reinterpret_cast<uintptr_t>(m);
        if (list == 0)
            W().sceneList.push_back({model, W().steps[model]});
    },
    [](HUiChModel m, float) { ++W().steps[reinterpret_cast<uintptr_t>(m)]; },
    [](const UiPregameCharRecord* r, UiPregameSummary* out) -> u32 {
        // Summaries are keyed by character name. A name the test hasn't entered gives 0 and leaves
        // the output alone, which is the unreadable summary case.
        auto it = W().summaries.find(std::u16string(r->name));
        if (it == W().summaries.end())
            return 0;
        *out = it->second;
        return 1;
    },
    [](u32 item) -> u32 { return W().knownItems.count(item); },
    [](u32, u32) -> u32 { return 1; },
    [](u32) -> FrMsgProc { return ChildProc; },
    []() -> u32 { return UI_SCREEN_CHAR_SELECT; },
    [](u32 mode) -> u32 {
        W().L("lock " + N(mode));
        return 1;
    },
    [](FrHandle, u32 key, u32 flags) { W().L("hotkey " + N(key) + " " + N(flags)); },
    [](FrHandle) { W().L("hotkeys removed"); },
    [](FrHandle, u32 id) { W().L("subscribe " + N(id)); },
    [](u32 id, FrParam, FrParam) { W().L("broadcast " + N(id)); },
    [] { W().L("logout"); },
    [](u32 level, const char* text) { W().L("log " + N(level) + " " + text); },
};

// Runs the scene procedure under a recording parent with all its neighbours faked. A test creates
// the scene, plays the part of its sub-screens through Notify, and then reads the log, the counts
// in World and the scene's own query functions.
class PregameTest : public roottest::RootTest {
protected:
    // The base comes first because the parent frame hangs under its root. The world and the fakes
    // must be in place before a test creates a scene, since creation already calls them.
    void SetUp() override {
        RootTest::SetUp();
        g_world = new World;
        UiSetPregameOps(&kOps);
        parent = FrFrameCreate(root, 0, 99, ParentProc, 0, nullptr);
    }
    // Frames go first and deferred releases are run before the fakes and the world are taken away,
    // because closing a scene still calls the fakes and they write to the log. The validity check
    // covers a test that destroyed the scene but kept its handle.
    void TearDown() override {
        if (scene && FrFrameIsValid(scene))
            FrFrameDestroy(scene);
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        UiSetPregameOps(nullptr);
        delete g_world;
        g_world = nullptr;
        RootTest::TearDown();
    }
    // The account name travels as the creation parameter; null starts at the character selection
    // instead of the login.
    void Create(const char16_t* account) {
        scene = FrFrameCreate(parent, 0, 5, UiPregameFrameProc, reinterpret_cast<FrParam>(account), nullptr);
    }
    // A child that is already closing counts as gone, so tests can check right after a
    // notification that a sub-screen was dismissed.
    FrHandle Sub(u32 id) const {
        const FrHandle c = FrFrameGetChild(scene, id);
        return c && !FrFrameIsClosing(c) ? c : 0;
    }
    std::set<u32> Children() const {
        std::set<u32> out;
        for (u32 id = 0; id < UI_PREGAME_CHILDREN; ++id)
            if (Sub(id))
                out.insert(id);
        return out;
    }
    // Speaks for a sub-screen by sending the scene the record that child would send. The record is
    // on the stack, so it's valid only until the send returns. If the child doesn't exist, the
    // sender handle is 0 but the id is still filled in.
    void Notify(u32 child, u32 code, FrParam first = 0, FrParam second = 0) {
        FrNotifyRecord note{Sub(child), child, code, first, second, 0};
        FrMsgSendTop(FrHandleToRecord(scene), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // The scene writes its answer through lparam; 0 remains if it doesn't answer.
    u32 Mode() {
        u32 mode = 0;
        FrFrameSend(scene, UI_PREGAME_SCREEN_MODE, 0, reinterpret_cast<FrParam>(&mode));
        return mode;
    }
    // A character of the account; model 0 for an empty slot.
    void Add(const char16_t* name, u32 model) {
        GcCharacter r{};
        StrCopyW(r.name, name, UI_PREGAME_NAME_CHARS);
        if (model)
            W().refs[model] = 1;  // the selection's own reference
        // An empty slot is passed as a null model together with an empty name, and gets no entry
        // in the reference map.
        Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_ADD, reinterpret_cast<FrParam>(&r),
               reinterpret_cast<FrParam>(model ? Fake(model) : nullptr));
    }
    void Tick(float seconds) { FrTimerTickAll(seconds); }
    FrHandle parent = 0, scene = 0;
};

TEST_F(PregameTest, CreationBuildsTheSceneInOrder) {
    Create(u"tester@example.com");
    // The expected list fixes the loading order as well as the files. 301069, which DrawOrder
    // shows being drawn as the sky, is the one with different flags.
    const Lines models = W().With("model ");
    EXPECT_EQ(models, (Lines{"model 301007 34", "model 301072 34", "model 300852 34", "model 300851 34",
                             "model 229360 34", "model 164377 34", "model 301069 162", "model 301016 34",
                             "model 301026 34"}));
    EXPECT_EQ(W().With("stop sounds"), (Lines{"stop sounds 500"}));
    // The fake cuts the distances to whole numbers, so a change in their fractions wouldn't show
    // here or in the haze line.
    EXPECT_EQ(W().With("fog"), (Lines{"fog " + N(0xFF231511u) + " 1190 13503"}));
    EXPECT_EQ(W().With("haze"), (Lines{"haze 4999 5000"}));
    EXPECT_EQ(W().With("request"), (Lines{"request 134812 17"}));
    // This is the complete list of sounds at creation, so the music has not been started yet.
    EXPECT_EQ(W().With("play"), (Lines{"play 96693 65"}));
    EXPECT_EQ(W().With("post "), (Lines{"post reset", "post 1.000000 0.500000"}));
    // The sixth model stands at the first one's attach point, facing along
    // its flattened direction.
    EXPECT_EQ(W().With("place 164377"), (Lines{"place 164377 10 20 30 facing 0 1 0"}));
    for (u32 id : {u32(FR_MSG_UPDATE), 0x1000016Fu, 0x1000009Au})
        EXPECT_EQ(W().With("subscribe " + N(id)).size(), 1u) << id;
    // Closing the scene closes what it made.
    W().log.clear();
    FrFrameDestroy(scene);
    FrHandleReleaseDeferred();
    EXPECT_EQ(W().With("close model").size(), 9u);
    // The prefix "close " also matches the "close model" lines, hence nine models plus four other
    // handles.
    EXPECT_EQ(W().With("close ").size(), 9u + 4u);  // three lights and the zone
}

TEST_F(PregameTest, AccountNameChoosesTheFirstScreen) {
    struct Case {
        const char16_t* account;
        std::set<u32> children;
        u32 mode, camera;
        size_t arrowKeys;
    };
    // Child 3 is there in both starts; the account name decides between child 0, the login, and
    // child 1, the selection.
    const Case cases[] = {
        {u"tester@example.com", {0, 3}, UI_SCREEN_LOGIN, UI_CAMERA_LOGIN, 0},
        {nullptr, {1, 3}, UI_SCREEN_CHAR_SELECT, UI_CAMERA_SELECT, 4},
    };
    for (const Case& c : cases) {
        W().log.clear();
        Create(c.account);
        EXPECT_EQ(Children(), c.children);
        EXPECT_EQ(Mode(), c.mode);
        EXPECT_EQ(UiPregameCameraState()->mode, c.camera);
        EXPECT_EQ(W().With("hotkey ").size(), c.arrowKeys);
        FrFrameDestroy(scene);
        FrHandleReleaseDeferred();
        // Clearing the handle keeps TearDown from looking at the destroyed scene.
        scene = 0;
    }
}

TEST_F(PregameTest, LoginThenBackToLogin) {
    Create(u"tester@example.com");
    FrFrameSend(scene, UI_PREGAME_LOGIN_RESULT, 0, 0);
    EXPECT_EQ(Children(), (std::set<u32>{0, 1, 3}));
    EXPECT_EQ(Mode(), UI_SCREEN_CHAR_SELECT);
    // The login screen is hidden and not closed, so it can come back when the player leaves the
    // selection.
    EXPECT_FALSE(FrFrameIsShown(Sub(0)));
    EXPECT_EQ(W().With("broadcast " + N(0x10000140)).size(), 1u);
    Add(u"Alda", 501);
    // Clears the lines of the way in, so the counts below cover the way back alone.
    W().log.clear();
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_TO_LOGIN);
    EXPECT_FALSE(Sub(1));
    EXPECT_TRUE(Sub(0));
    EXPECT_EQ(UiPregameEntryCount(), 0u);
    EXPECT_EQ(W().refs[501], 1);  // the scene's reference went back
    EXPECT_EQ(UiPregameCameraState()->mode, UI_CAMERA_LOGIN);
    EXPECT_EQ(W().With("logout").size(), 1u);
    EXPECT_EQ(W().With("broadcast " + N(0x10000141)).size(), 1u);
}

TEST_F(PregameTest, NotificationsGoUpAsTheScenesOwn) {
    struct Case {
        u32 child, code, up;
    };
    // Sub-screens number their notifications independently, and the scene maps each pair of child
    // and code to a code of its own: code 7 from child 0 goes up as 6, but from child 2 as 14.
    const Case cases[] = {
        {0, 7, 6}, {1, 6, 7}, {0, 8, 9}, {1, 12, 10}, {0, 6, 11}, {1, 14, 12}, {1, 16, 13}, {2, 7, 14},
    };
    Create(nullptr);
    // A start without an account creates children 1 and 3 only. Children 0 and 2 are added by hand
    // so that their notifications have a real sender frame.
    FrFrameCreate(scene, 0, 0, ChildProc, 0, nullptr);
    FrFrameCreate(scene, 0, 2, ChildProc, 0, nullptr);
    for (const Case& c : cases) {
        W().notes.clear();
        Notify(c.child, c.code, 1234);
        ASSERT_EQ(W().notes.size(), 1u) << c.child << " " << c.code;
        EXPECT_EQ(W().notes[0].first, c.up) << c.child << " " << c.code;
        // For the codes 7 and 9 just the code is checked, not the value passed along.
        if (c.up != 7 && c.up != 9) {
            EXPECT_EQ(W().notes[0].second, 1234u);
        }
    }
}

TEST_F(PregameTest, CreationInAnOccupiedSlotTakesTheFirstEmptyEntry) {
    Create(nullptr);
    Add(u"Alda", 501);
    Add(u"", 0);
    Add(u"Brom", 502);
    Add(u"", 0);
    // The entries are now Alda, empty, Brom, empty. Slot 2 belongs to Brom, so creation falls back
    // to the first empty entry, 1, and entry 3 stays without a model.
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_NEW_SLOT, 2);
    EXPECT_TRUE(Sub(UI_PREGAME_CHILD_PLAY_TYPE));
    EXPECT_EQ(Mode(), UI_SCREEN_PLAY_TYPE);
    EXPECT_FALSE(FrFrameIsShown(Sub(UI_PREGAME_CHILD_SELECT)));
    FrFrameSend(scene, UI_PREGAME_CREATION_STARTED, 0, 0);
    EXPECT_EQ(UiPregameNewSlot(), 1);
    EXPECT_TRUE(UiPregameEntryHasModel(1));
    EXPECT_FALSE(UiPregameEntryHasModel(3));
    EXPECT_EQ(UiPregameSelected(), -1);
    // -5 is neither a slot nor the -1 for none, so reading 1 afterwards proves that the scene
    // wrote the answer.
    i32 slot = -5;
    FrFrameSend(scene, UI_PREGAME_NEW_SLOT, 0, reinterpret_cast<FrParam>(&slot));
    EXPECT_EQ(slot, 1);
    // Back from creation: the new character's model goes, the slot clears.
    FrFrameSend(scene, UI_PREGAME_CREATION_READY, 0, 0);
    EXPECT_EQ(UiPregameNewSlot(), -1);
    EXPECT_FALSE(UiPregameEntryHasModel(1));
    EXPECT_EQ(W().refs[9002], 0);
    EXPECT_TRUE(FrFrameIsShown(Sub(UI_PREGAME_CHILD_PLAY_TYPE)));
}

TEST_F(PregameTest, CreationInAFreeSlotUsesIt) {
    Create(nullptr);
    Add(u"", 0);
    Add(u"", 0);
    // Slot 0 is free as well, but the requested slot is free and so wins over the first empty one.
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_NEW_SLOT, 1);
    FrFrameSend(scene, UI_PREGAME_CREATION_STARTED, 0, 0);
    EXPECT_EQ(UiPregameNewSlot(), 1);
    EXPECT_FALSE(UiPregameEntryHasModel(0));
    // Cancelling the play-type dialog brings the selection back.
    W().selectIndex = -1;
    Notify(UI_PREGAME_CHILD_PLAY_TYPE, UI_PLAY_TYPE_CANCEL);
    EXPECT_FALSE(Sub(UI_PREGAME_CHILD_PLAY_TYPE));
    EXPECT_TRUE(FrFrameIsShown(Sub(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(UiPregameCameraState()->mode, UI_CAMERA_SELECT);
    // On return the scene asks the selection which character is chosen, once. The fake answers -1,
    // so no character is.
    EXPECT_EQ(W().With("child 1 message 64").size(), 1u);
}

TEST_F(PregameTest, RemovingCharactersKeepsTheSelectionRight) {
    struct Case {
        const char16_t* select;
        const char16_t* remove;
        i32 selectedAfter;
    };
    // The characters are always Alda 0, Brom 1 and Cyra 2 before the removal. With Cyra selected,
    // removing Alda moves her from 2 to 1, and the selection must move with her. An unknown name
    // changes nothing.
    const Case cases[] = {
        {u"Brom", u"Brom", -1},  // the selected one: none is selected
        {u"Cyra", u"Alda", 1},   // one before it: the index follows
        {u"Alda", u"Cyra", 0},   // one after it: unchanged
        {u"Alda", u"Nobody", 0},
    };
    for (const Case& c : cases) {
        Create(nullptr);
        Add(u"Alda", 501);
        Add(u"Brom", 502);
        Add(u"Cyra", 503);
        Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_BY_NAME, reinterpret_cast<FrParam>(c.select));
        Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_REMOVE, reinterpret_cast<FrParam>(c.remove));
        EXPECT_EQ(UiPregameSelected(), c.selectedAfter) << "case " << (&c - cases);
        FrFrameDestroy(scene);
        FrHandleReleaseDeferred();
        scene = 0;
        for (u32 m : {501u, 502u, 503u})
            EXPECT_EQ(W().refs[m], 1) << m;  // every reference the scene took went back
    }
}

TEST_F(PregameTest, RenameAndClear) {
    Create(nullptr);
    Add(u"Alda", 501);
    Add(u"Brom", 502);
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_RENAME, reinterpret_cast<FrParam>(u"Brom"),
           reinterpret_cast<FrParam>(u"A name much too long for it"));
    // The 27 characters are cut to 19. The shortened form is the entry's name from then on, and
    // the next selection finds it by that.
    EXPECT_EQ(std::u16string(UiPregameEntryName(1)), u"A name much too lon");
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_BY_NAME, reinterpret_cast<FrParam>(u"A name much too lon"));
    EXPECT_EQ(UiPregameSelected(), 1);
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_CLEAR);
    EXPECT_EQ(UiPregameEntryCount(), 0u);
    EXPECT_EQ(UiPregameSelected(), -1);
    EXPECT_EQ(W().refs[501], 1);
    EXPECT_EQ(W().refs[502], 1);
}

TEST_F(PregameTest, EquipmentWaitsForItsFiles) {
    UiPregameSummary s{};
    // Item 700 is the plain case, known and of an ordinary kind. The summary and the present files
    // must be set before Add, because adding a character reads both.
    s.itemCount = 3;
    s.items[0] = {700, 5, {1, 2}};
    s.items[1] = {701, 17, {0, 0}};  // kind 17 without the flag: skipped
    s.items[2] = {702, 5, {0, 0}};   // unknown to the composite layer
    s.fileCount = 2;
    s.files[0] = 800;
    s.files[1] = 801;
    W().knownItems = {700, 701};
    W().summaries[u"Alda"] = s;
    W().files = {800};
    Create(nullptr);
    Add(u"Alda", 501);
    // Both files are requested, even 800 which is already present. The prefix "request 80" keeps
    // the scene's own request at creation out of the list.
    EXPECT_EQ(W().With("request 80"), (Lines{"request 800 16", "request 801 16"}));
    EXPECT_EQ(W().With("appearance"), (Lines{"appearance 501"}));
    // One absent file holds back the whole set of items, while the appearance is applied at once.
    EXPECT_TRUE(W().With("composite").empty());
    EXPECT_EQ(UiPregamePendingLoads(), 1u);
    Tick(1.0f);
    EXPECT_EQ(UiPregamePendingLoads(), 1u);
    EXPECT_EQ(W().With("request 80").size(), 2u);  // not asked again
    W().files.insert(801);
    Tick(1.0f);
    EXPECT_EQ(UiPregamePendingLoads(), 0u);
    EXPECT_EQ(W().With("composite"), (Lines{"composite 501 700"}));
    // After a wait, the unknown item 702 is dropped. When nothing has to be waited for it goes to
    // the profession item call instead, as the next test shows.
    EXPECT_TRUE(W().With("profession item").empty());
}

TEST_F(PregameTest, EquipmentWithItsFilesPresent) {
    struct Case {
        u32 flag, value4;
        Lines added;
    };
    // The flag alone decides about item 701: 0 leaves it out and 1 adds it after 700. Item 702 is
    // unknown to the composite layer and takes the profession item call in each case. A value4 of
    // 3 only removes the appearance line.
    const Case cases[] = {
        {0, 2, {"appearance 501", "composite 501 700", "profession item 501 702"}},
        {1, 2, {"appearance 501", "composite 501 700", "composite 501 701", "profession item 501 702"}},
        {0, 3, {"composite 501 700", "profession item 501 702"}},  // no appearance above 2
    };
    for (const Case& c : cases) {
        UiPregameSummary s{};
        s.flag = c.flag;
        s.value4 = c.value4;
        s.itemCount = 3;
        s.items[0] = {700, 5, {1, 2}};
        s.items[1] = {701, 19, {0, 0}};  // shown only with the flag
        s.items[2] = {702, 5, {0, 0}};   // unknown to the composite layer
        W().knownItems = {700, 701};
        W().summaries[u"Alda"] = s;
        W().log.clear();
        Create(nullptr);
        Add(u"Alda", 501);
        // The three kinds of line are gathered in one list, since their order relative to each
        // other is part of the expectation.
        Lines added;
        for (const std::string& l : W().log)
            if (l.rfind("appearance", 0) == 0 || l.rfind("composite", 0) == 0 || l.rfind("profession", 0) == 0)
                added.push_back(l);
        EXPECT_EQ(added, c.added) << c.flag << " " << c.value4;
        EXPECT_EQ(UiPregamePendingLoads(), 0u);
        FrFrameDestroy(scene);
        FrHandleReleaseDeferred();
        scene = 0;
    }
}

// With no summary entered for Zed the lookup fails. The scene logs the problem, skips the
// appearance, and still keeps the model in the entry.
TEST_F(PregameTest, UnreadableSummaryIsLoggedAndShownPlain) {
    Create(nullptr);
    Add(u"Zed", 501);
    EXPECT_EQ(W().With("log 2"),
              (Lines{"log 2 Character summary invalid for 'Zed'.  Please log in with this character to correct "
                     "the problem."}));
    EXPECT_TRUE(W().With("appearance").empty());
    EXPECT_TRUE(UiPregameEntryHasModel(0));
}

TEST_F(PregameTest, MusicStartsOnceItsFileIsThere) {
    Create(u"tester@example.com");
    const std::string music = "play " + N(UI_PREGAME_MUSIC_FILE) + " 67";
    const std::string poll = "has " + N(UI_PREGAME_MUSIC_FILE);
    Tick(0.5f);  // the first test comes at once
    EXPECT_EQ(W().With(poll).size(), 1u);
    // While the file is absent the scene looks for it once a second: one test at the start and
    // three here make four.
    for (size_t second = 1; second <= 3; ++second) {
        Tick(1.0f);
        EXPECT_EQ(W().With(poll).size(), 1 + second);
        EXPECT_TRUE(W().With(music).empty()) << second;
    }
    W().files.insert(UI_PREGAME_MUSIC_FILE);
    Tick(1.0f);
    EXPECT_EQ(W().With(music).size(), 1u);
    Tick(5.0f);
    EXPECT_EQ(W().With(music).size(), 1u);
    // The fifth test is the one that found the file; the five seconds after it add none.
    EXPECT_EQ(W().With(poll).size(), 5u);  // no more tests once it plays
}

TEST_F(PregameTest, DrawOrder) {
    Create(nullptr);
    Add(u"Alda", 501);
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_BY_NAME, reinterpret_cast<FrParam>(u"Alda"));
    // Drops the lines of creation, so the order below comes from this one draw.
    W().log.clear();
    FrCustomDrawRecord record{0, 0, 0, 1, 1};
    FrMsgSendTop(FrHandleToRecord(scene), FR_MSG_CUSTOM_DRAW, reinterpret_cast<FrParam>(&record), 0);
    Lines order;
    for (const std::string& l : W().log)
        if (l.rfind("update", 0) == 0 || l.rfind("sky", 0) == 0 || l.rfind("post draw", 0) == 0)
            order.push_back(l);
    // Six models are updated, then the sky is drawn and the post effect comes last, in the fog's
    // colour. The loaded models 300851 and 229360 take no part in this draw.
    EXPECT_EQ(order, (Lines{"update 301007 0", "update 301016 0", "update 301026 0", "update 300852 0",
                            "update 164377 0", "update 301072 0", "sky 301069", "post draw " + N(0xFF231511u)}));
    // The scene's camera is set inside its own level of the transforms.
    EXPECT_EQ(W().With("view"), (Lines{"view begin", "view end"}));
}

// Two updates before a render: the second step closes what the first added,
// so the light zone must never be attached to those models. Both characters
// stand at the centre: only the selected one is listed.
TEST_F(PregameTest, UpdatesWithoutARenderKeepNoClosedModels) {
    Create(nullptr);
    Add(u"Alda", 501);
    Add(u"Brin", 502);
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_BY_NAME, reinterpret_cast<FrParam>(u"Brin"));
    // Three steps in a row with no draw between them. Each step has to empty the list before
    // adding its models again; otherwise it would hold three entries for 502, the older ones with
    // outdated step numbers.
    for (int i = 0; i < 3; ++i) {
        const float seconds = 0.02f;
        FrMsgSendTop(FrHandleToRecord(scene), FR_MSG_UPDATE, reinterpret_cast<FrParam>(&seconds), 0);
    }
    EXPECT_EQ(W().staleAttached, 0u);
    // One entry means that the older steps were cleared and that Alda, who isn't selected, was
    // left out.
    ASSERT_EQ(W().sceneList.size(), 1u);
    EXPECT_EQ(W().sceneList[0].first, 502u);
    // A character removed between the update and the render takes its
    // models out of the list.
    Notify(UI_PREGAME_CHILD_SELECT, UI_SELECT_REMOVE, reinterpret_cast<FrParam>(u"Brin"));
    for (const auto& entry : W().sceneList)
        EXPECT_NE(entry.first, 502u);
    FrCustomDrawRecord record{0, 0, 0, 1, 1};
    FrMsgSendTop(FrHandleToRecord(scene), FR_MSG_CUSTOM_DRAW, reinterpret_cast<FrParam>(&record), 0);
    // Drawing empties the list, so nothing is carried over to the next update.
    EXPECT_TRUE(W().sceneList.empty());
}

TEST_F(PregameTest, WheelAndButtonsFollowTheMode) {
    Create(nullptr);  // selection: camera mode 3
    // The wheel movement travels in the unsigned first field, so -120 is passed as its two's
    // complement value.
    FrMouseMsg wheel{u32(-120), 0, 0, 0, 1, 0, 0};
    FrMsgSendTop(FrHandleToRecord(scene), FR_MSG_WHEEL, reinterpret_cast<FrParam>(&wheel), 0);
    // Turning the wheel by -120 moves the camera out by 120 * 0.114583336, about 13.75, so the
    // distance goes from 100 to about 113.75.
    EXPECT_NEAR(UiPregameCameraState()->distance.current, 100.0f + 120 * 0.114583336f, 1e-3f);
    FrFrameSend(scene, UI_PREGAME_CAMERA_MODE, UI_CAMERA_LOGIN, 0);
    FrMsgSendTop(FrHandleToRecord(scene), FR_MSG_WHEEL, reinterpret_cast<FrParam>(&wheel), 0);
    // In the login mode the same wheel message is ignored and the distance stays at about 113.75.
    EXPECT_NEAR(UiPregameCameraState()->distance.current, 100.0f + 120 * 0.114583336f, 1e-3f);
    struct Case {
        u32 button, modifiers;
        Lines locks;
    };
    // Buttons 1 and 2 lock the mouse with their own number when no modifier is held. Modifier 4
    // with button 1 or 2 with button 2 prevents the lock, and button 0 never asks for one. The
    // camera is still in the login mode here.
    const Case cases[] = {{1, 0, {"lock 1"}}, {1, 4, {}}, {2, 0, {"lock 2"}}, {2, 2, {}}, {0, 0, {}}};
    for (const Case& c : cases) {
        W().log.clear();
        FrMouseMsg down{c.button, 0, 0, 0, 1, 0, c.modifiers};
        FrMsgSendTop(FrHandleToRecord(scene), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&down), 0);
        EXPECT_EQ(W().With("lock"), c.locks) << c.button << " " << c.modifiers;
    }
}

}  // namespace
}  // namespace UiPregameTest
