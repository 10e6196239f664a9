// The deck builder, the skill tome and the placement dialog over the real
// character and item clients, as the loopback game server
// (tools/login/game_server.py --script) decodes what they send. The
// placement answer is sent only for a live controlled character: the
// request kit's scope holds one (agent 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextContext.h"
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/SkillsItems/Skills/GmSkPlace.h"
#include "Ui/SkillsItems/Skills/GmSkTome.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Skills/DeckKit.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace SkDialogsLoopbackTest {
namespace {

using Lines = std::vector<std::string>;
constexpr AgentId kOwn = chclirequestkit::kOwn;
// Skills of the compiled table.
constexpr u32 kA = 11, kB = 12;

const GmSkListCtlNeighbours kList = {
    [](u32) { return 0u; }, [](u32, u32) { return 1u; }, [](u32) { return 0u; }, [] { return 0u; },
    [](u32, const u32*) {},
};

// The server's offer, as the game view opens a dialog for it: the event's
// words are the dialog's record.
struct Offer {
    // The opener subscribes to this event while it is being attached, so it must be set before
    // that frame is created.
    u32 event = 0;
    FrMsgProc proc = nullptr;
    // Counts handled offers, whether or not the dialog came up, so tests that wait on it check the
    // child frame as well.
    u32 opened = 0;
    // The dialog gets a pointer to these words as its record, so they live in a global and are
    // overwritten only once the previous dialog is gone.
    u32 words[3] = {};
};
Offer g_offer;

// Stands in for the game view: it listens for one event and turns each arrival into a dialog
// created as child 60. Everything else, including the event without words, goes to the default
// procedure.
u32 Opener(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        FrFrameSubscribe(msg->frame, g_offer.event);
        return 0;
    default:
        if (msg->id != g_offer.event || !wparam)
            return FrFrameDefProc(msg, wparam, lparam);
        // The old dialog must go first, since it uses the same child id and its record is the
        // memory about to be overwritten.
        if (const FrHandle old = FrFrameGetChild(msg->frame, 60))
            FrFrameDestroy(old);
        // Copied because the words belong to the broadcast, while the dialog goes on using its
        // record after the broadcast has returned.
        std::copy_n(reinterpret_cast<const u32*>(wparam), 3, g_offer.words);
        if (const FrHandle d = FrFrameCreate(msg->frame, 0, 60, g_offer.proc, FrParam(g_offer.words), nullptr);
            d && FrFrameIsValid(d)) {
            FrFrameSetRect(d, {10, 10}, {400, 500});
            FrRectRelayoutPass();
        }
        ++g_offer.opened;
        return 0;
    }
}

// Joins three layers for each test: the real character and item clients in a request scope, the
// frame system, and the scripted kits for what the dialogs otherwise read. Server messages travel
// through the client's handlers and the broadcast seam to the frames; each test puts back the real
// function for the request it wants to see on the wire.
class SkDialogsLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        ItCliRegisterSlot();  // the scope's context holds the item client too
        scope_ = std::make_unique<chclirequestkit::Scope>();
        scope_->Restore();
        chclikit::InstanceType() = 0;  // the bar changes outside missions
        TextInScope();
        // The character client's events reach the frames, as in the program.
        seam_ = ChCliSeam();
        // Only the broadcast entry is replaced; the rest keeps what ChCliSeam returned.
        seam_.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
        ChCliSeamInstall(&seam_);
        // The bar and the offers' handlers of the character client.
        before_ = ChCliMsgGetOps();
        // Works on a copy of the handlers in force, to which the two Apply calls add the skill bar
        // and notice handlers. The former pointer is kept so that TearDown can put it back.
        ops_ = *before_;
        ChCliSkillApplyOps(&ops_);
        ChCliNoticeApplyOps(&ops_);
        ChCliMsgSetOps(&ops_);
        skhelp::Install();
        skhelp::W().realSkills = true;
        skhelp::W().player = kOwn;
        skkit::Install();
        sklist::Install();
        sklist::L().player = kOwn;
        GmSkListCtlSetNeighbours(&kList);
        // Clears the count and the words left by an earlier test, since the waits compare opened
        // with exact values starting at 1.
        g_offer = Offer{};
    }
    void TearDown() override {
        // The frames go first: their texts are decoded in the scope's context.
        if (parent_ && FrFrameIsValid(parent_))
            FrFrameDestroy(parent_);
        // Restored while the fixture still exists, because the installed table is its member ops_.
        ChCliMsgSetOps(before_);
        GmSkListCtlSetNeighbours(nullptr);
        GmSkTomeSetNeighbours(nullptr);
        GmSkPlaceSetNeighbours(nullptr);
        GmDeckSetNeighbours(nullptr);
        sklist::Remove();
        skbar::Remove();
        skkit::Remove();
        skhelp::Remove();
        scope_.reset();
        // Undoes the item slot registration from SetUp. This waits until the scope is gone,
        // because the scope's context holds an item client of its own.
        PropRegisterCreate(CLI_SLOT_ITEM, nullptr);
        PropRegisterDestroy(CLI_SLOT_ITEM, nullptr);
        // The character client's scope unregistered the text slot's destroy
        // function on its way out; the frames' context still holds one.
        TextRegisterSlot();
        CtlTest::TearDown();
    }
    // A client scope's context holds a text slot of its own: it gets the
    // kit's language files, as the frames' context has them.
    static void TextInScope() {
        static char16_t names[2][FILE_NAME_CHARS];
        TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
        // Registers two languages, numbered by row, each with a single strings file, and then
        // selects language 0.
        for (u32 row = 0; row < 2; ++row) {
            FileIdToName(ctltest::kFiles[row], names[row]);
            const char16_t* files[1] = {names[row]};
            TextSetLanguageFiles(row, 1, files);
        }
        TextSetLanguage(0);
    }
    static std::filesystem::path Script(const char* name, const std::string& json) {
        const auto dir = peer::FreshDir(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a server can be started on the directory.
        std::ofstream(dir / "script.json") << json;
        return dir;
    }
    // What the server decoded, only the lines starting with one of `kinds`.
    static Lines Only(gamerun::GameRun& run, const Lines& kinds) {
        // Keeps the order in which the server received the lines. A line is added once for each
        // prefix it matches, so no prefix in kinds should be the beginning of another.
        Lines got;
        for (const std::string& line : run.ReceivedAfterLeaving())
            for (const std::string& k : kinds)
                if (line.rfind(k, 0) == 0)
                    got.push_back(line);
        return got;
    }
    // Fills in g_offer before creating the opener, which subscribes on attach. Tests call this
    // before they connect, so that an offer sent straight away finds its listener.
    FrHandle OpenOn(u32 event, FrMsgProc proc) {
        g_offer.event = event;
        g_offer.proc = proc;
        parent_ = Parent();
        const FrHandle opener = FrFrameCreate(parent_, 0, 1, Opener, 0, nullptr);
        FrFrameSetRect(opener, {0, 0}, {1600, 1200});
        return opener;
    }
    // Selects in the list, reads the item back and passes it to the dialog by hand, since the
    // dialog learns of the choice from the notification.
    static void SelectInList(FrHandle list, u32 skill) {
        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, skill, 0);
        GmSkListItem item{};
        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
        FrFrameNotifyParent(list, GM_SKLISTCTL_SELECTION, FrParam(&item), 0);
    }
    // Sends the button's notification 6 directly to the dialog instead of playing mouse input. The
    // tests check beforehand that learn and equip are enabled.
    static void Press(FrHandle d, u32 child) { FrFrameNotifyParent(FrFrameGetChild(d, child), 6, 0, 0); }

    // Held by pointer so that TearDown can end the scope at a chosen point, after the frames and
    // kits and before the slot functions are cleared.
    std::unique_ptr<chclirequestkit::Scope> scope_;
    FrHandle parent_ = 0;
    ChCliSeamOps seam_{};
    const ChCliMsgOps* before_ = nullptr;
    ChCliMsgOps ops_{};
};

// A skill dropped from the deck builder's list onto the bar is placed (95);
// a pick in the profession list asks for that secondary profession (69).
TEST_F(SkDialogsLoopback, DeckBuilderPlacesAndPicksAProfession) {
    const auto dir = Script("tl_skdlg_deck_", R"({"send": [
 ["SkillBarSet", {"agent": 5, "skills": [0, 0, 0, 0, 0, 0, 0, 0], "copies": [0, 0, 0, 0, 0, 0, 0, 0], "flag": 1}]]})");
    gamerun::GameRun run(dir, {CharMsgRegister, ItCliMsgRegister});
    run.Connect();
    // The bar the server sends has to reach the character client before the interface is driven.
    // The query returns nonzero once slot 0 of agent 5 can be read.
    ASSERT_TRUE(run.PumpUntil([] {
        u32 skill = 0, copy = 0;
        return ChCliGetSkillbarSkill(kOwn, 0, &skill, &copy) != 0;
    })) << run.Transcript();

    using deckkit::W;
    W() = deckkit::World{};
    W().player = W().rosterAgent = kOwn;
    W().known = {{kA, 1}, {kB, 1}};
    W().primary = {{kOwn, 1}};
    W().secondary = {{kOwn, 2}};
    // Bits 2 and 5 give 4 + 32 = 36. Profession 2 is the current secondary, and 5 is the one
    // picked below.
    W().mask[kOwn] = 1 << 2 | 1 << 5;
    // Static because the table is in use until TearDown, which runs after the locals of the test
    // body are gone.
    static GmDeckNeighbours deck;
    deck = deckkit::kFakes;
    // This one request goes to the real client and on to the server; the other entries stay
    // scripted.
    deck.chooseSecondary = GmDeckDefaultNeighbours()->chooseSecondary;
    GmDeckSetNeighbours(&deck);
    skbar::Install();
    skbar::W().player = kOwn;
    skbar::W().owned[kA] = 1;
    // An entry with eight empty slots is needed, because the kit reports no bar for an agent that
    // is missing from the map.
    skbar::W().bars[kOwn] = {};
    static GmSkBarNeighbours bar;
    bar = skbar::kNeighbours;
    // With the real setSlot in place, a drop goes out as a message to the server instead of a
    // "set" line in the kit.
    bar.setSlot = GmSkBarDefaultNeighbours()->setSlot;
    GmSkBarSetNeighbours(&bar);

    parent_ = Parent();
    const FrHandle w = FrFrameCreate(parent_, 0, 2, GmDeckBuilderProc, FrParam(kOwn), nullptr);
    FrFrameSetRect(w, {0, 0}, {600, 800});
    const FrHandle b = FrFrameCreate(parent_, 0x4500, 3, GmSkBarProc, 0, nullptr);
    FrFrameSetRect(b, {700, 100}, {400, 50});
    FrFrameSend(b, GM_SKBAR_MSG_AGENT, kOwn, 0);
    Paint();

    const FrHandle list = FrFrameGetChild(FrFrameGetChild(w, GM_DECK_SKILLS), GM_DECK_PANE_LIST);
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, kA, 0);
    GmSkListItem item{};
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
    ASSERT_EQ(item.skill, kA);
    // The skill comes from what the list reports as selected, and the source marks the drag as
    // coming from a list rather than from another slot of the bar.
    const GmSkDragPayload payload{item.skill, kOwn, GM_SKBAR_FROM_LIST};
    FrDragMsg drop{0, 0, GM_SKBAR_DRAG_KIND, &payload, 0, 0, 0};
    // The drop is delivered straight to child 2 of the bar, which is why the server is expected to
    // decode slot=2.
    FrMsgSendTop(FrHandleToRecord(FrFrameGetChild(b, 2)), FR_MSG_DROP, FrParam(&drop), 0);

    const FrHandle professions = FrFrameGetChild(w, GM_DECK_PROFESSIONS);
    // Starts at the item count, which no valid index can equal, so the assertion after the loop
    // fails if profession 5 is not in the list.
    u32 five = CtlDropListGetCount(professions);
    for (u32 i = 0; i < CtlDropListGetCount(professions); ++i)
        if (CtlDropListGetItemData(professions, i32(i)) == 5)
            five = i;
    ASSERT_LT(five, CtlDropListGetCount(professions));
    // The notification carries the index of the row, not the profession; the number 5 in the
    // expected request comes from that row's item data.
    FrFrameNotifyParent(professions, CTL_DROP_SELECTED, five, 0);
    FrFrameDestroy(parent_);

    EXPECT_EQ(Only(run, {"SkillBarPlace", "DeckRequest"}),
              (Lines{"SkillBarPlace agent=5 slot=2 skill=11 copy=0", "DeckRequest agent=5 value=5"}))
        << run.Transcript();
}

// The tome the server hands over lists its profession's skills; learning
// one uses the tome with it (112).
TEST_F(SkDialogsLoopback, TomeLearnsTheSelectedSkill) {
    // The first message creates item 20, so that it exists when the notice names it. The notice's
    // three words become the tome's record: item 20, profession 3, elite 0.
    const auto dir = Script("tl_skdlg_tome_", R"({"send": [
 ["ItemBase", {"item": 20, "model_file": 900, "type": 2, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
               "colour_byte": 5, "item_flags": 0, "base_value": 0}],
 ["ItemNotice342", {"a": 20, "b": 3, "c": 0}]]})");
    // Static because the captureless functions below refer to them. They are refilled on each run,
    // since statics would otherwise carry over when the test is repeated.
    static std::map<u32, ConstSkillRecord> records;
    static std::optional<BitArray> unlocked;
    records.clear();
    unlocked.emplace();
    // Both skills are given profession 3 and no flags to match the notice's 3 and 0; with other
    // values the tome would not list them.
    for (const u32 s : {kA, kB}) {
        records[s] = *ConstSkillGet(s);
        records[s].profession = 3;
        records[s].flags = 0;
        unlocked->SetField(s, 1, 1);
    }
    static GmSkTomeNeighbours tome;
    tome = {
        [] { return kOwn; },
        [](u32) { return 0u; },
        []() -> const BitArray* { return &*unlocked; },
        [](u32 skill) -> const ConstSkillRecord* {
            const auto it = records.find(skill);
            if (it != records.end())
                return &it->second;
            return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
        },
        GmSkTomeDefaultNeighbours()->useTome,
    };
    GmSkTomeSetNeighbours(&tome);
    // The opener has to be listening before the connection starts, because the script sends the
    // offer without waiting for a request.
    const FrHandle opener = OpenOn(ITCLI_EVENT_TRIPLE_342, GmSkTomeProc);
    gamerun::GameRun run(dir, {CharMsgRegister, ItCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([] { return g_offer.opened == 1; })) << run.Transcript();
    ASSERT_TRUE(ItCliItemExists(20));

    const FrHandle t = FrFrameGetChild(opener, 60);
    ASSERT_TRUE(t && FrFrameIsValid(t));
    SelectInList(FrFrameGetChild(t, GM_SKTOME_LIST), kB);
    ASSERT_TRUE(FrFrameIsEnabled(FrFrameGetChild(t, GM_SKTOME_LEARN)));
    Press(t, GM_SKTOME_LEARN);
    FrFrameDestroy(parent_);

    // Skill kB was selected, so the single expected message names item 20 with value 12.
    EXPECT_EQ(Only(run, {"ItemValue"}), (Lines{"ItemValueSend item=20 value=12"})) << run.Transcript();
}

// Equip answers the chosen slot; the next offer, cancelled, answers -1
// once, and so does the third, closed by its close box.
TEST_F(SkDialogsLoopback, PlacementAnswersTheSlotOrNone) {
    const std::string offer = R"(["AgentSkill", {"agent": 5, "skill": 12}])";
    const auto dir = Script("tl_skdlg_place_", "{\"send\": [" + offer + "], \"after\": [[1, [" + offer +
                                                   "]], [2, [" + offer + "]]]}");
    const FrHandle opener = OpenOn(0x100000A2, GmSkPlaceProc);
    gamerun::GameRun run(dir, {CharMsgRegister, ItCliMsgRegister});
    run.Connect();
    // Uses EXPECT because the ASSERT macros return without a value and so can't stand in a lambda
    // that returns a handle.
    const auto dialog = [&] {
        const FrHandle d = FrFrameGetChild(opener, 60);
        EXPECT_TRUE(d && FrFrameIsValid(d));
        return d;
    };
    ASSERT_TRUE(run.PumpUntil([] { return g_offer.opened == 1; })) << run.Transcript();
    FrHandle d = dialog();
    // Child ids of the slots start at GM_SKPLACE_SLOT_FIRST, so adding 3 picks the slot that the
    // server should see as slot=3.
    const u32 slot = GM_SKPLACE_SLOT_FIRST + 3;
    // A hand-made mouse-down notification from the slot, sent to the dialog itself, chooses the
    // slot. Equip must be enabled after it.
    FrNotifyRecord n{FrFrameGetChild(d, slot), slot, FR_NOTIFY_MOUSE_DOWN, 0, 0, 0};
    FrMsgSendTop(FrHandleToRecord(d), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    ASSERT_TRUE(FrFrameIsEnabled(FrFrameGetChild(d, GM_SKPLACE_EQUIP)));
    Press(d, GM_SKPLACE_EQUIP);

    ASSERT_TRUE(run.PumpUntil([] { return g_offer.opened == 2; })) << run.Transcript();
    d = dialog();
    Press(d, GM_SKPLACE_CANCEL);
    // If cancelling left the frame alive, it is destroyed here. The expected lines hold one answer
    // for this offer, so destruction must not send a second.
    if (FrFrameIsValid(d))
        FrFrameDestroy(d);

    ASSERT_TRUE(run.PumpUntil([] { return g_offer.opened == 3; })) << run.Transcript();
    d = dialog();
    FrFrameClose(d);
    // Closing again, if the frame survived the first close, must not add another answer either.
    if (FrFrameIsValid(d))
        FrFrameClose(d);
    FrFrameDestroy(parent_);

    // The answer is decoded as unsigned, so -1 appears as 4294967295. The exact list also fails on
    // a missing, repeated or reordered answer.
    EXPECT_EQ(Only(run, {"SkillPlacement"}),
              (Lines{"SkillPlacement slot=3", "SkillPlacement slot=4294967295", "SkillPlacement slot=4294967295"}))
        << run.Transcript();
}

}  // namespace
}  // namespace SkDialogsLoopbackTest
