// The skill-capture procedure against a scripted skill list and handlers,
// the skill monitor's icon ids, and the weapon bar's item.
#include <cstring>
#include <map>

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/Game/GmSkPieces.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace GmSkPiecesTest {

using namespace ctltest;
using Lines = std::vector<std::string>;

// State shared by ListProc, the handlers and the tests. The handlers and the list write to one
// log, so a test can check the order of calls across both. A multimap lets a skill stand in the
// list more than once.
struct CaptureWorld {
    std::multimap<u32, u32> list;  // skill -> state
    Lines log;
    u32 noList = 0;
};
CaptureWorld& C() {
    static CaptureWorld c;
    return c;
}

// Plays the dialog's skill list. The count comes back through the pointer in lparam, while add
// takes a pointer to the entry in wparam and remove takes the skill itself.
u32 ListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case GM_SK_LIST_COUNT:
        *reinterpret_cast<u32*>(lparam) = u32(C().list.count(u32(wparam)));
        return 0;
    case GM_SK_LIST_REMOVE:
        // Erasing by key drops each entry of that skill, not just one.
        C().list.erase(u32(wparam));
        C().log.push_back("remove " + std::to_string(wparam));
        return 0;
    case GM_SK_LIST_ADD: {
        const auto* e = reinterpret_cast<const GmSkListEntry*>(wparam);
        C().list.insert({e->skill, e->state});
        C().log.push_back("add " + std::to_string(e->skill) + " " + std::to_string(e->state));
        return 0;
    }
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Each handler writes a short line to the log. None of them captures, so they convert to plain
// function pointers and reach the state through C().
GmSkCaptureHandlers Handlers() {
    GmSkCaptureHandlers h{};
    h.onAttach = [](GmSkCapture* c, FrParam record) {
        C().log.push_back("attach " + std::to_string(*reinterpret_cast<const u32*>(record)));
        // The list is made during attach, under the id by which the procedure later finds it;
        // noList leaves it out.
        if (!C().noList)
            FrFrameCreate(c->Frame(), 0, GM_SK_CAPTURE_LIST, ListProc, 0, nullptr);
    };
    h.onQueryClose = [](GmSkCapture*) { C().log.push_back("cancel 93"); };
    // The framework's own created and destroyed notes are left out.
    h.onChildNotify = [](GmSkCapture*, const FrNotifyRecord* n) {
        if (n->code != 2 && n->code != 3)
            C().log.push_back("notify " + std::to_string(n->code));
    };
    h.onResized = [](GmSkCapture*, const FrSizeRecord* s) { C().log.push_back("resized " + std::to_string(int(s->clientWidth))); };
    h.refresh = [](GmSkCapture*) { C().log.push_back("refresh"); };
    return h;
}

class GmSkPieces : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        C() = CaptureWorld{};
        // Static because the setter takes its address and the handlers must outlive SetUp.
        static GmSkCaptureHandlers h;
        h = Handlers();
        GmSkCaptureSetHandlers(&h);
    }
    void TearDown() override {
        GmSkCaptureSetHandlers(nullptr);
        CtlTest::TearDown();
    }
    // The attach handler logs the record's first word, which gives the line "attach 17".
    FrHandle Dialog() {
        static const u32 record[2] = {17, 0};
        const FrHandle d = FrFrameCreate(Parent(), 0, 60, GmSkCaptureProc, FrParam(record), nullptr);
        FrFrameSetRect(d, {10, 10}, {300, 200});
        return d;
    }
    static void Unlock(u32 skill) {
        const u32 payload[3] = {skill, 0, 0xFFFFFFFFu};
        FrMsgBroadcast(GM_SK_CAPTURE_UNLOCKED, FrParam(payload), 0);
    }
};

// Follows one dialog through attach, layout, a child's notice, unlocks and the end of the capture.
// The log is cleared between steps, so each check sees the calls of its own step.
TEST_F(GmSkPieces, CaptureUnlocksListedSkillsAndEndsWithoutTheCancel) {
    C().list = {{5, GM_SK_STATE_LOCKED}, {6, GM_SK_STATE_UNLOCKED}};
    const FrHandle d = Dialog();
    // The size reaches the dialog in the layout pass, so "resized 300" comes after the attach
    // line.
    FrRectRelayoutPass();
    EXPECT_EQ(C().log, (Lines{"attach 17", "resized 300"}));
    C().log.clear();
    FrFrameNotifyParent(FrFrameGetChild(d, GM_SK_CAPTURE_LIST), 6, 0, 0);
    EXPECT_EQ(C().log, (Lines{"notify 6"}));
    C().log.clear();
    // Skill 9 isn't in the list, so its count is 0 and the procedure neither touches the list nor
    // refreshes.
    Unlock(9);
    EXPECT_TRUE(C().log.empty());
    Unlock(5);
    // A listed skill is removed before it is added with the new state. Adding first would have the
    // removal, which goes by skill, take the new entry too.
    EXPECT_EQ(C().log, (Lines{"remove 5", "add 5 3", "refresh"}));
    EXPECT_EQ(C().list.find(5)->second, GM_SK_STATE_UNLOCKED);
    EXPECT_EQ(C().list.size(), 2u);
    C().log.clear();
    FrMsgBroadcast(GM_SK_CAPTURE_ENDED, 0, 0);
    // The end of the capture destroys the dialog without going through the close query, so no
    // cancel is logged.
    EXPECT_FALSE(FrFrameIsValid(d));
    EXPECT_TRUE(C().log.empty());
    // Without a list an unlock changes nothing.
    C().noList = 1;
    const FrHandle bare = Dialog();
    // Drops the attach line, so anything logged afterwards comes from the unlock.
    C().log.clear();
    Unlock(5);
    EXPECT_TRUE(C().log.empty());
    FrFrameDestroy(bare);
}

TEST_F(GmSkPieces, CaptureCloseRequestCancelsOnceAndIsNotVetoed) {
    const FrHandle d = Dialog();
    C().log.clear();
    FrFrameClose(d);
    EXPECT_EQ(C().log, (Lines{"cancel 93"}));
    // The test doesn't rely on the close destroying the frame at once. If the frame is still there
    // it is destroyed by hand, which must not log a second cancel.
    if (FrFrameIsValid(d))
        FrFrameDestroy(d);
    EXPECT_EQ(C().log, (Lines{"cancel 93"}));
}

TEST_F(GmSkPieces, MonitorIdsStartSetAdvanceAndWrap) {
    alignas(GmSkMonitorAgent) unsigned char storage[sizeof(GmSkMonitorAgent)];
    // The storage is filled with 0xCD first, so a field that the initialiser failed to set would
    // not pass for zero.
    std::memset(storage, 0xCD, sizeof storage);
    const FrHandle agentFrame = Parent();
    GmSkMonitorAgent* c = GmSkMonitorAgentInit(reinterpret_cast<GmSkMonitorAgent*>(storage), agentFrame);
    EXPECT_EQ(c->frame, agentFrame);
    EXPECT_EQ(c->agent, 0u);
    EXPECT_EQ(c->warmupId, GM_SK_WARMUP_FIRST);
    EXPECT_EQ(c->nextUseId, GM_SK_USE_FIRST);
    EXPECT_EQ(c->nextSortKey, 0u);

    // Each call returns the current id and then advances. From GM_SK_USE_LAST it gives 0x1FFFFFE,
    // and the next call starts over at 0x1000000, below the warm-up ids that begin at 0x2000000.
    EXPECT_EQ(GmSkMonitorAgentTakeUseId(c), 0x1000000u);
    EXPECT_EQ(GmSkMonitorAgentTakeUseId(c), 0x1000001u);
    c->nextUseId = GM_SK_USE_LAST;
    EXPECT_EQ(GmSkMonitorAgentTakeUseId(c), 0x1FFFFFEu);
    EXPECT_EQ(GmSkMonitorAgentTakeUseId(c), 0x1000000u);
    EXPECT_EQ(GmSkMonitorAgentTakeSortKey(c), 0u);
    EXPECT_EQ(GmSkMonitorAgentTakeSortKey(c), 1u);

    // A warm-up takes the current id; one while that icon exists moves on,
    // one after it has gone reuses it.
    static Lines seen;
    seen.clear();
    // Records just the control's own messages: lower ids belong to the framework and those from
    // 0x10000000 up are broadcasts. The list is static because a lambda without captures can still
    // use it.
    const FrMsgProc icon = [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id >= FR_MSG_CLASS_FIRST && m->id < 0x10000000u)
            seen.push_back(std::to_string(FrFrameGetId(m->frame)) + " " + std::to_string(m->id));
        return FrFrameDefProc(m, w, l);
    };
    const u32 first = GmSkMonitorAgentEndWarmup(c, 0);
    EXPECT_EQ(first, 0x2000000u);
    const FrHandle a = FrFrameCreate(agentFrame, 0, first, icon, 0, nullptr);
    // With a frame under the current id the counter moves on by one. The code 0 sends the icon
    // nothing, so seen stays empty.
    EXPECT_EQ(GmSkMonitorAgentEndWarmup(c, 0), 0x2000001u);
    EXPECT_TRUE(seen.empty());
    FrFrameDestroy(a);
    // The counter is put back by hand; with the icon gone, the same id is returned again.
    c->warmupId = GM_SK_WARMUP_FIRST;
    EXPECT_EQ(GmSkMonitorAgentEndWarmup(c, 0), 0x2000000u);
    // Executed (64) and interrupted (66) reach the icon before the id moves.
    FrFrameCreate(agentFrame, 0, GM_SK_WARMUP_FIRST, icon, 0, nullptr);
    EXPECT_EQ(GmSkMonitorAgentEndWarmup(c, 64), 0x2000001u);
    EXPECT_EQ(seen, (Lines{std::to_string(0x2000000) + " 64"}));
    c->warmupId = GM_SK_WARMUP_LAST;
    FrFrameCreate(agentFrame, 0, GM_SK_WARMUP_LAST, icon, 0, nullptr);
    // The last id wraps to the first, yet the message still goes to the icon under the old id,
    // 0x2FFFFFE.
    EXPECT_EQ(GmSkMonitorAgentEndWarmup(c, 66), 0x2000000u);
    EXPECT_EQ(seen.back(), std::to_string(0x2FFFFFE) + " 66");
}

TEST_F(GmSkPieces, WeaponBarItemDrawsNothingWithoutAModelAndReleasesOnResize) {
    EXPECT_EQ(GmWeaponBarCellSize.width, 52.0f);
    EXPECT_EQ(GmWeaponBarCellSize.height, 52.0f);
    // 0.09375 is 3/32 and exact in binary, so comparing for equality holds.
    EXPECT_EQ(GmWeaponBarIconOffset[0], -0.09375f);
    EXPECT_EQ(GmWeaponBarIconOffset[1], 0.0f);
    EXPECT_EQ(GmWeaponBarIconOffset[2], 0.0f);
    GmWeaponBarItem* slot = nullptr;
    // An empty slot gets a new item without a model. Asking again with the same size must return
    // that same item.
    GmWeaponBarItem* item = GmWeaponBarSlotItem(&slot, GmWeaponBarSize{52, 52});
    EXPECT_EQ(item->model, nullptr);
    EXPECT_EQ(item->width, 52.0f);
    GmWeaponBarItemDraw(item, Parent());  // outside painting: nothing asked of the frame
    EXPECT_EQ(GmWeaponBarSlotItem(&slot, GmWeaponBarSize{52, 52}), item);
    const int before = RecLiveObjects();
    // The texture now belongs to the item. Asking for a different size must release it, which the
    // count of live objects shows by falling back to its earlier value.
    item->model = FrGr().buildColorTexture(0xFF00FF00u, 0);
    EXPECT_EQ(RecLiveObjects(), before + 1);
    GmWeaponBarItem* resized = GmWeaponBarSlotItem(&slot, GmWeaponBarSize{39, 39});
    EXPECT_EQ(RecLiveObjects(), before);
    EXPECT_EQ(resized->model, nullptr);
    EXPECT_EQ(resized->height, 39.0f);
    // No frame owns the item, so the test releases it.
    GmWeaponBarItemRelease(slot);
}

}  // namespace GmSkPiecesTest
