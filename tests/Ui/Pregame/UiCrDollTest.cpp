// The creation window's preview doll with the pre-game scene, the item
// client and the file servers as recorders: what reaches the scene in each
// state, the files of an item fetched one by one, and the download icons.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiCrDoll.h"
#include "Ui/Pregame/UiCrPages.h"
#include "tests/Ui/Pregame/UiCardKit.h"

namespace UiCrDollTest {
namespace {

using Lines = std::vector<std::string>;

// What the doll finds around it and the log of what it does. The scene, the file functions and the
// context functions all work on this one object, so the order of lines in log is the order of
// calls across them.
struct World {
    Lines log;
    std::map<u32, u32> equipped;  // equipment slot -> item
    std::set<u32> held;
    std::map<u32, std::vector<u32>> files;  // item -> its files
    // A file passes two stages: in present it can be opened, and only in ready does its content
    // count as here. Tests move an id through them to play a download.
    std::set<u32> present;  // files that open
    std::set<u32> ready;    // files whose content is here
    u32 waiting = 0;
    u32 now = 10000;
    float clock = 0;
    u32 compositeUpdates = 0;
    // Taken down from inside the scene's handling of an item message, while the sender is still in
    // its call.
    FrHandle destroyOnItem = 0;  // the scene takes this down when dressed
};
World* g_doll = nullptr;
World& W() {
    return *g_doll;
}
void Add(const std::string& line) {
    W().log.push_back(line);
}
std::string Words(const char* head, u64 a, u64 b) {
    return std::string(head) + " " + std::to_string(a) + " " + std::to_string(b);
}

// Swallows attach and detach and leaves the rest to the default, so it can serve as a bare parent
// and as the fallback of the other test procs.
u32 DollPlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// The pre-game scene's creation model.
u32 DollSceneProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case CR_SCENE_APPEARANCE: Add("68"); return 0;
    case CR_SCENE_ITEM:
        Add(Words("69", wparam, lparam));
        if (const FrHandle victim = W().destroyOnItem) {
            // Cleared before the destroy, so that a further item message cannot destroy the same
            // frame twice.
            W().destroyOnItem = 0;
            FrFrameDestroy(victim);
        }
        return 0;
    case CR_SCENE_SHOWN: Add("70 " + std::to_string(wparam)); return 0;
    default: return DollPlainProc(msg, wparam, lparam);
    }
}

// Answers the window's question while the test says it waits.
u32 WaiterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The pointer g_doll is tested because it is null outside a running test. Without an answer
    // the asker's value stays as it was.
    if (msg->id == CR_QUERY_WAITING && g_doll && W().waiting && wparam) {
        *reinterpret_cast<u32*>(wparam) = 1;
        return 0;
    }
    return DollPlainProc(msg, wparam, lparam);
}

// The file id itself serves as the handle, and the ready and close functions cast it back. Id 0
// would look like a failed open, so tests must not use it.
HFile FakeHandle(u32 id) {
    return reinterpret_cast<HFile>(uintptr_t(id));
}

const UiCrDollOps kDollOps = {
    [](u32 on) { Add("immediate " + std::to_string(on)); },
    [](u32 item) { return W().held.count(item) ? 1u : 0u; },
    [](u32 item, TArray<u32>* out) {
        // An item without an entry gets an empty list here, so it has nothing to fetch and can
        // show at once.
        for (u32 id : W().files[item])
            out->Push(id);
    },
    [](u32 id) { Add("request " + std::to_string(id)); },
    [](u32 id) {
        // Logged before the outcome is known: failed attempts leave a line as well.
        Add("open " + std::to_string(id));
        return W().present.count(id) ? FakeHandle(id) : nullptr;
    },
    [](HFile file) { return W().ready.count(u32(uintptr_t(file))) ? 1u : 0u; },
    [](HFile file) { Add("close " + std::to_string(uintptr_t(file))); },
    [] { ++W().compositeUpdates; },
    [](float seconds) { W().clock += seconds; },
    [](u32 level, const char* text) { Add("log " + std::to_string(level) + " " + text); },
};

// Starts from the defaults, so the appearance tables stay the real ones. Replaced are the clock,
// the random source, everything that would be sent, played or stored, and the item lookups, which
// read the world's equipped map in both directions.
UiCrContextOps DollContextOps() {
    UiCrContextOps o = *UiCrContextDefaultOps();
    o.now = [] { return W().now; };
    o.random = [] { return 0u; };
    o.sendProfession = [](u32, u32) {};
    o.sendDye = [](u32 equip, u32 colour) { Add(Words("dye", equip, colour)); };
    o.music = [](u32, u32) {};
    o.setGender = [](u32) {};
    o.setFlag = [](u32, u32) {};
    o.itemEquipSlot = [](u32 item) {
        // A reverse search by item; with none found the 9 below stands for no equipment slot, as
        // these run from 0 to 6.
        for (const auto& [e, held] : W().equipped)
            if (held == item)
                return e;
        return 9u;
    };
    o.equippedItem = [](u32 e) {
        const auto it = W().equipped.find(e);
        return it == W().equipped.end() ? 0u : it->second;
    };
    o.log = [](u32, const char*) {};
    return o;
}

class CrDoll : public cardtest::CardKit {
protected:
    void SetUp() override {
        CardKit::SetUp();
        g_doll = &world;
        // Kept in a member, like pageOps, so the pointer handed over holds for the whole test.
        contextOps = DollContextOps();
        UiCrContextSetOps(&contextOps);
        UiCrDollSetOps(&kDollOps);
        // The window's other pages draw their random choices from here.
        pageOps = *UiCrPagesDefaultOps();
        pageOps.random = [] { return 7u; };
        UiCrPagesSetOps(&pageOps);
    }
    void TearDown() override {
        // The windows go while the recorder functions and g_doll are still in place: a dying doll
        // logs its "immediate 1" through them. The base kit comes down last.
        if (parent)
            FrFrameDestroy(parent);
        UiCrPagesSetOps(nullptr);
        UiCrDollSetOps(nullptr);
        UiCrContextSetOps(nullptr);
        g_doll = nullptr;
        CardKit::TearDown();
    }
    // A window in the given state, every slot's item held and present
    // unless the test's world says otherwise.
    void Make(u32 state) {
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, DollPlainProc, 0, nullptr);
        scene = FrFrameCreate(parent, 0, 2, DollSceneProc, 0, nullptr);
        const FrHandle waiter = FrFrameCreate(parent, 0, 4, WaiterProc, 0, nullptr);
        // Subscribed before the window exists, so that a question asked during its creation
        // already finds an answer.
        FrFrameSubscribe(waiter, CR_QUERY_WAITING);
        // A local whose address goes along with the create call; it ends with Make.
        const CharCreateParams params{0, scene};
        window = FrFrameCreate(parent, 0x80, 3, CharCreateProc, reinterpret_cast<FrParam>(&params), nullptr);
        // The state can only be set now, because the context is reached through the finished
        // window.
        CrContextSetState(Context(), state);
    }
    void Dress() {
        // Equipment slot e wears item 100 + e, held and without files. Call it before Make, so
        // that the window finds the items when it first dresses the doll.
        for (u32 e = 0; e < 7; ++e) {
            world.equipped[e] = 100 + e;
            world.held.insert(100 + e);
        }
    }
    CCrContext* Context() { return CharCreateGetContext(window); }
    FrHandle Doll() { return FrFrameGetChild(window, CR_PAGE_DOLL); }
    FrHandle Download() { return FrFrameGetChild(Doll(), 0); }
    void Update(float seconds) { FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&seconds), 0); }
    Lines Take(const std::string& prefix = "") {
        Lines out, rest;
        // Unlike a plain clear, this keeps the lines that do not match, in order, for a later Take
        // or Shown. An empty prefix takes everything.
        for (const std::string& l : world.log)
            (l.rfind(prefix, 0) == 0 ? out : rest).push_back(l);
        world.log = rest;
        return out;
    }
    // The item last sent to the scene for each equipment slot.
    std::map<u32, u32> Shown() {
        std::map<u32, u32> out;
        for (const std::string& l : world.log) {
            unsigned item = 0, e = 0;
            // Later lines overwrite earlier ones and nothing is removed from the log. A slot sent
            // item 0 is present with 0, while a slot never sent is absent; reading it with []
            // gives 0 too, so count tells the two apart.
            if (std::sscanf(l.c_str(), "69 %u %u", &item, &e) == 2)
                out[e] = item;
        }
        return out;
    }
    World world;
    UiCrContextOps contextOps{};
    UiCrPagesOps pageOps{};
    FrHandle parent = 0, scene = 0, window = 0;
};

TEST_F(CrDoll, WeaponsOnlyInTheBodyStateAndTheHelmOnlyWithShowHead) {
    Dress();
    Make(CR_STATE_APPEARANCE);
    ASSERT_NE(Doll(), 0u);
    struct Case {
        // The state changes from row to row because setting the same one again broadcasts nothing,
        // and the doll would not be dressed anew.
        u32 state, showHead;
    } cases[] = {{4, 0}, {3, 0}, {5, 0}, {4, 1}, {3, 1}, {5, 1}, {4, 0}};  // each a new state
    for (const Case& c : cases) {
        world.log.clear();
        if (c.showHead)
            CrContextSetOption(Context(), CR_OPTION_SHOW_HEAD);
        else
            CrContextClearOption(Context(), CR_OPTION_SHOW_HEAD);
        CrContextSetState(Context(), c.state);
        std::map<u32, u32> shown = Shown();
        const bool body = c.state == CR_STATE_BODY;
        for (u32 e = 0; e < 7; ++e) {
            // Slots 0 and 1 are the weapons and 4 is the helm. With show head on in state 3, for
            // example, the helm is still sent as 0, because it also needs the body state.
            const bool expected = (e <= 1) ? body : e == 4 ? body && c.showHead : true;
            EXPECT_EQ(shown[e], expected ? 100 + e : 0u) << "state " << c.state << " show head " << c.showHead << " slot " << e;
        }
    }
}

TEST_F(CrDoll, HairColourSendsOnlyTheWordAndTheSexClearsEverySlotFirst) {
    Dress();
    Make(CR_STATE_BODY);
    // The first look event always dresses afresh: none seen yet.
    CrContextSetFeature(Context(), CR_FIELD_HAIR_COLOUR, 1);
    world.log.clear();
    CrContextSetFeature(Context(), CR_FIELD_HAIR_COLOUR, 2);
    EXPECT_EQ(world.log, Lines{"68"});

    world.log.clear();
    CrContextSetSex(Context(), 1 - CrContextGetSex(Context()));
    Lines expected;
    // All nine slots are emptied, although only 0 to 6 are dressed again, and the new appearance
    // goes out between the two passes.
    for (u32 e = 0; e < 9; ++e)
        expected.push_back(Words("69", 0, e));
    expected.push_back("68");
    // Then the creation slots in order: head, torso, legs, hands, feet, weapons.
    for (u32 e : {4u, 2u, 3u, 6u, 5u, 0u, 1u})
        expected.push_back(Words("69", e == 4 ? 0 : 100 + e, e));
    // The helm's line carries 0, as this test never turns show head on. The prefix "6" takes both
    // the appearance and the item lines and leaves out the rest.
    EXPECT_EQ(Take("6"), expected);
}

TEST_F(CrDoll, UnknownItemIsLoggedAndNotShown) {
    Dress();
    // Still equipped but no longer known to the item client.
    world.held.erase(102);
    Make(CR_STATE_BODY);
    world.log.clear();
    // The event carries a creation slot, not an equipment slot: creation slot 1 is equipment slot
    // 2, hence item 102 in the log line.
    const u32 torso = 1;
    FrMsgBroadcast(CR_EVENT_SLOT_ITEM, reinterpret_cast<FrParam>(&torso), 0);
    EXPECT_EQ(world.log, (Lines{"log 2 Invalid item id 102 set on slot 2", Words("69", 0, 2)}));
}

TEST_F(CrDoll, FilesAreRequestedOneByOneAndTheItemShowsWhenAllAreReady) {
    world.equipped[2] = 300;
    world.held.insert(300);
    world.files[300] = {11, 12};
    // Set before Make, so the window is waiting from its very first dressing.
    world.waiting = 1;
    Make(CR_STATE_BODY);
    EXPECT_EQ(Take("request"), Lines{}) << "nothing while the window waits for the selection answer";
    Update(0.1f);
    EXPECT_EQ(world.clock, 0.0f) << "nor do the clocks move";
    EXPECT_EQ(world.compositeUpdates, 0u);

    world.waiting = 0;
    // The new state makes the doll dress again, now without the wait. Only the first of the two
    // files is asked for.
    CrContextSetState(Context(), CR_STATE_APPEARANCE);
    EXPECT_EQ(Take("request"), Lines{"request 11"});
    ASSERT_NE(Download(), 0u);
    // An icon's child id is the equipment slot plus 1, since child 0 is the text: slot 2 has id 3.
    EXPECT_NE(FrFrameGetChild(Download(), 3), 0u) << "the legs icon";
    EXPECT_EQ(Shown()[2], 0u);
    for (int i = 0; i < 3; ++i)
        Update(0.1f);
    EXPECT_EQ(Take("request"), Lines{}) << "the second file waits for the first; the first is asked once";
    EXPECT_FLOAT_EQ(world.clock, 0.3f);
    EXPECT_EQ(world.compositeUpdates, 3u);

    // The file opens now, but its content is not reported as here, so the doll must neither go on
    // to file 12 nor show the item.
    world.present.insert(11);
    Update(0.1f);
    EXPECT_EQ(Take("request"), Lines{}) << "open but not yet here";
    world.ready.insert(11);
    world.log.clear();
    Update(0.1f);
    EXPECT_EQ(Take("close"), Lines{"close 11"});
    EXPECT_EQ(Take("request"), Lines{"request 12"});
    // No line for the slot at all since the clear, not even an empty one: file 12 is still
    // missing.
    EXPECT_EQ(Shown().count(2), 0u);

    world.present.insert(12);
    world.ready.insert(12);
    world.log.clear();
    Update(0.1f);
    EXPECT_EQ(Shown()[2], 300u);
    // A second update with nothing left to fetch; the single item line below shows that it sends
    // nothing again.
    Update(0.1f);
    EXPECT_EQ(Take("6"), (Lines{Words("69", 300, 2)})) << "shown once, then no longer missing";
    EXPECT_EQ(Take("open"), Lines{"open 12"}) << "a ready file is not opened again";

    // A new window keeps what this registration of the doll fetched.
    FrFrameDestroy(parent);
    world.log.clear();
    Make(CR_STATE_BODY);
    EXPECT_EQ(Take("request"), Lines{});
    EXPECT_EQ(Take("open"), Lines{});
    EXPECT_EQ(Shown()[2], 300u);
}

TEST_F(CrDoll, WeaponWithMissingFilesWaitsWithoutAnIcon) {
    world.equipped[0] = 400;
    world.held.insert(400);
    world.files[400] = {21};
    Make(CR_STATE_BODY);
    ASSERT_NE(Download(), 0u);
    // The indicator itself exists, but none of the ids that equipment slots 0 to 8 would have is
    // in use.
    for (u32 id = 1; id <= 9; ++id)
        EXPECT_EQ(FrFrameGetChild(Download(), id), 0u) << id;
    EXPECT_EQ(FrFrameGetAlpha(FrFrameGetChild(Download(), 0)), 0.0f) << "no text either";
    world.present.insert(21);
    world.ready.insert(21);
    world.log.clear();
    Update(0.1f);
    EXPECT_EQ(Take("69"), Lines{Words("69", 400, 0)}) << "its missing bit made the update retry it";
}

TEST_F(CrDoll, TextureOpsAreQueuedWhileTheDollLivesAndItsEnableReachesTheScene) {
    Make(CR_STATE_CHAPTER);
    EXPECT_EQ(Take("immediate"), Lines{"immediate 0"});
    EXPECT_EQ(Take("70"), Lines{"70 0"}) << "disabled outside states 3-5";
    CrContextSetState(Context(), CR_STATE_NAME);
    EXPECT_EQ(Take("70"), Lines{"70 1"});
    // Only the window goes; its parent stays for TearDown to destroy.
    FrFrameDestroy(window);
    window = 0;
    EXPECT_EQ(Take("immediate"), Lines{"immediate 1"});
}

TEST_F(CrDoll, SceneMayDestroyTheWindowWhileItIsDressed) {
    Dress();
    // Leaves item 103 waiting for a file, which gives the second round something that an update
    // can finish.
    world.files[103] = {31};
    Make(CR_STATE_BODY);
    for (const u32 how : {0u, 1u}) {
        world.log.clear();
        // The first item message of the round brings the window down, so the doll must stop at
        // once instead of going on with its remaining slots.
        world.destroyOnItem = window;
        if (how == 0) {
            // Not through the context: it goes with the window.
            FrMsgBroadcast(CR_EVENT_STATE, 0, 0);
        } else {
            // Until here file 31 was missing; now the update completes item 103, and sending it is
            // what destroys the window.
            world.present.insert(31);
            world.ready.insert(31);
            Update(0.1f);
        }
        EXPECT_FALSE(FrFrameIsValid(window));
        // Exactly one line: the one during which the window was destroyed.
        EXPECT_EQ(Take("69").size(), 1u) << "nothing more once the window went";
        EXPECT_EQ(Take("immediate"), Lines{"immediate 1"});
        Make(CR_STATE_BODY);
    }
}

// The indicator on its own, under a plain parent.
class CrDownload : public cardtest::CardKit {
protected:
    void SetUp() override {
        CardKit::SetUp();
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, DollPlainProc, 0, nullptr);
        download = FrFrameCreate(parent, 0, 0, CrDownloadProc, 0, nullptr);
        FrFrameSetRect(download, FrPoint{0, 0}, FrSize{300, 24});
        Layout();
        FrSize size{};
        // Measured with room to spare, so the text is neither wrapped nor cut. The first icon
        // stands 4 to the right of it, and each further one 28 on: 24 for the icon and a gap of 4.
        FrFrameMeasure(&size, Text(), FrSize{1e6f, 1e6f});
        first = size.width + 4;
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        CardKit::TearDown();
    }
    FrHandle Text() { return FrFrameGetChild(download, 0); }
    float X(u32 e) {
        // Positions are only settled by a layout pass, so one runs before the geometry is read.
        Layout();
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(FrFrameGetChild(download, e + 1), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(size.width, 24.0f);
        EXPECT_EQ(size.height, 24.0f);
        return pos.x;
    }
    void Update(float seconds) { FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&seconds), 0); }
    FrHandle parent = 0, download = 0;
    float first = 0;
};

TEST_F(CrDownload, IconsSlideToTheirPlacesAndTheTextFadesWithTheList) {
    EXPECT_EQ(FrFrameGetAlpha(Text()), 0.0f);
    // Slots 0 and 1 are weapons and the second 3 is a duplicate, so three icons remain in the
    // order 2, 3, 5.
    for (u32 e : {2u, 0u, 3u, 1u, 5u, 3u})
        FrFrameSend(download, CR_DOWNLOAD_ADD, e, 0);
    EXPECT_EQ(FrFrameGetChild(download, 1), 0u) << "weapons have no icon";
    EXPECT_EQ(FrFrameGetChild(download, 2), 0u);
    // New icons start where they belong.
    EXPECT_FLOAT_EQ(X(2), first);
    EXPECT_FLOAT_EQ(X(3), first + 28);
    EXPECT_FLOAT_EQ(X(5), first + 56);
    FrContentTick(0.5f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Text()), 1.0f);

    FrFrameSend(download, CR_DOWNLOAD_REMOVE, 2, 0);
    const struct {
        // The steps add up: progress is 0, 0.25, 0.75 and then 1. Each icon has 28 to go, so at
        // 0.75 it has moved 21 and icon 3 stands at first + 7.
        float step, x3, x5;
    } steps[] = {
        {0.0f, first + 28, first + 56},
        {0.25f, first + 21, first + 49},
        {0.5f, first + 7, first + 35},
        {1.0f, first, first + 28},  // progress stops at 1
    };
    for (const auto& s : steps) {
        Update(s.step);
        EXPECT_FLOAT_EQ(X(3), s.x3) << s.step;
        EXPECT_FLOAT_EQ(X(5), s.x5) << s.step;
    }
    // Removed half way: the next slide starts from where the icon stands.
    FrFrameSend(download, CR_DOWNLOAD_REMOVE, 3, 0);
    // Icon 5 stood at first + 28 and now belongs at first, so half the time takes it to first +
    // 14.
    Update(0.5f);
    EXPECT_FLOAT_EQ(X(5), first + 14);
    // Added while icon 5 is still sliding: the new icon goes to the second place of the list, not
    // next to where icon 5 is at that moment.
    FrFrameSend(download, CR_DOWNLOAD_ADD, 3, 0);
    EXPECT_FLOAT_EQ(X(3), first + 28) << "appended after the others";
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Text()), 1.0f) << "the list never emptied";

    FrFrameSend(download, CR_DOWNLOAD_REMOVE, 3, 0);
    FrFrameSend(download, CR_DOWNLOAD_REMOVE, 5, 0);
    // Half of the fade, which takes 0.5 in all; the next tick runs past its end and the alpha
    // stops at 0.
    FrContentTick(0.25f);
    EXPECT_NEAR(FrFrameGetAlpha(Text()), 0.5f, 1e-4f) << "the last one gone, the text fades out";
    FrContentTick(0.5f);
    EXPECT_EQ(FrFrameGetAlpha(Text()), 0.0f);
    FrContentTick(0);  // a frame whose fade ended goes at the next tick
    EXPECT_EQ(FrFrameGetChild(download, 6), 0u) << "the faded icon is gone";
}

// The text is decoded after the indicator was sized: it then takes the size
// it measures (sized empty, its margins left no room and cut it), and the
// icons slide to their places after it.
TEST_F(CrDownload, TextDecodedLateTakesItsSizeAndTheIconsFollow) {
    FrFrameSend(download, CR_DOWNLOAD_ADD, 2, 0);
    // Placed after the still empty text; first was measured in SetUp in that same condition.
    EXPECT_FLOAT_EQ(X(2), first);
    const FrTextReady ready{0, u"Downloading"};
    // Delivers the decoded text by hand, straight to the text frame, so the moment of its arrival
    // is fixed.
    FrMsgSendTop(FrHandleToRecord(Text()), FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready), 0);
    Layout();
    FrSize measured{}, size{};
    FrFrameMeasure(&measured, Text(), FrSize{1e6f, 1e6f});
    EXPECT_GT(measured.width + 4, first + 30) << "wider than the empty text by its letters";
    FrFrameGetGeometry(Text(), nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.width, measured.width);
    EXPECT_EQ(size.height, measured.height);
    // The icon slides from first to the measured width plus 4, so at half progress it stands at
    // the mean of the two.
    Update(0.5f);
    EXPECT_FLOAT_EQ(X(2), (first + measured.width + 4) / 2) << "half way";
    Update(0.5f);
    EXPECT_FLOAT_EQ(X(2), measured.width + 4);
}

}  // namespace
}  // namespace UiCrDollTest
