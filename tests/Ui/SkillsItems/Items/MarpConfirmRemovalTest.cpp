// The removal confirmation over a named item of the item client: each
// variant's text with the item's composed name, the answers and the close
// box, the opener's context, the layout, and the programming errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"

namespace MarpConfirmRemovalTest {
namespace {

using namespace itemskit;

// Adds to the item kit what the dialog needs, a preference store and one named item, and collects
// the dialog's notifications in told.
class Confirm : public ItemsTest {
protected:
    static constexpr u32 kItem = 50;
    void SetUp() override {
        ItemsTest::SetUp();
        // The dialog skin reads a preference: a store in the test's archive.
        static PrNeighbours n;
        // A copy of the defaults with the broadcast and timers made empty, so preference changes
        // reach no listener and leave no timer running. It is static because its address is handed
        // over.
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        // The store is emptied and loaded only once the replacements are in, so the load already
        // runs with them.
        PrTestReset();
        PrLoad();
        ItCliItemCreate(kItem);
        const TextWord* name = TextEncodeId(900);  // "Iron Sword"
        const std::vector<TextWord> words(name, name + TextCodedLen(name) + 1);
        ItCliItemSetNameData(kItem, 0, 1, words.data(), 0, nullptr);
    }
    void TearDown() override {
        // The dialogs go while the preference store their skin reads is still there; only then is
        // it reset.
        FrFrameDestroy(m_parent);
        PrSetNeighbours(nullptr);
        PrTestReset();
        ItemsTest::TearDown();
    }
    FrHandle Dialog(u32 variant, u32 item = kItem) {
        const MarpConfirmParam p{item, variant};
        const FrHandle d = Control(m_parent, MarpConfirmRemovalProc, 0, FrParam(&p), "confirm", {100, 100, 500, 300});
        // Set after creation, so only later notifications are recorded, and each call replaces the
        // handler: with two dialogs open, only the newer one is heard. An entry is code and first
        // value, such as "6:50" for code 6 about item 50.
        onNotify = [this, d](const FrNotifyRecord* n) {
            if (n->sender == d)
                told.push_back(std::to_string(n->code) + ":" + std::to_string(n->first));
        };
        return d;
    }
    std::string Message(FrHandle d) {
        // The markup text decodes on its own: strings arrive however long
        // it waits.
        m_layer.ready = true;
        for (int i = 0; i < 50; ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        m_layer.ready = false;
        Settle();
        TArray<char16_t> t;
        // A lone zero makes an empty string, so the loop below stops at once if the message is not
        // answered.
        t.SetCount(1);
        t[0] = 0;
        FrFrameSend(FrFrameGetChild(d, MARP_CONFIRM_MESSAGE), CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&t));
        std::string out;
        for (u32 i = 0; i < t.Count() && t[i]; ++i)
            out += char(t[i]);
        return out;
    }
    std::vector<std::string> told;
};

// Variant 1 is missing from the table because the dialog refuses it, as ProgrammingErrors checks.
TEST_F(Confirm, EachVariantAsksWithTheItemsName) {
    const struct {
        u32 variant;
        const char* text;
    } cases[] = {
        {0, "Customise the Iron Sword?"}, {2, "Drop the Iron Sword?"},  {3, "Equip the Iron Sword?"},
        {4, "Store the Iron Sword?"},     {5, "Split the Iron Sword?"}, {6, "Remove from the Iron Sword?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const FrHandle d = Dialog(c.variant);
        EXPECT_TRUE(FrFrameTestStyle(d, 0x30));
        EXPECT_TRUE(FrFrameHasProc(d, UiCtlDlgProc)) << "skinned once created";
        EXPECT_EQ(Message(d), c.text);
        EXPECT_EQ(FrFrameSend(d, MARP_CONFIRM_MSG_GET_ITEM, 0, 0), kItem);
        FrFrameDestroy(d);
    }
    // told is not cleared between the cases, so this covers all six dialogs.
    EXPECT_TRUE(told.empty()) << "destroying is no answer";
}

TEST_F(Confirm, AnswersReachTheOpenerOnce) {
    const struct {
        const char* how;
        // Code 6 is yes and 7 is no, followed by the item, 50. The close box counts as no.
        std::string told;
    } cases[] = {{"yes", "6:50"}, {"no", "7:50"}, {"close", "7:50"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        told.clear();
        const FrHandle d = Dialog(3);
        const std::string how = c.how;
        if (how == "close")
            FrFrameClose(d);
        else
            FrFrameSend(FrFrameGetChild(d, how == "yes" ? MARP_CONFIRM_YES : MARP_CONFIRM_NO), CTL_BTN_MSG_CLICK, 0, 0);
        EXPECT_FALSE(FrFrameIsValid(d));
        // Comparing the whole list shows that the answer came exactly once, also when the dialog
        // was destroyed along with it.
        EXPECT_EQ(told, std::vector<std::string>{c.told});
    }
}

// The variant decides which context a dialog keeps: variant 3 a single word, variant 5 a pair.
// Asking for the other kind is a programming error.
TEST_F(Confirm, TheOpenersContextComesBack) {
    const FrHandle equip = Dialog(3);
    FrFrameSend(equip, MARP_CONFIRM_MSG_SET_WORD, 77, 0);
    FrFrameSend(equip, MARP_CONFIRM_MSG_SET_WORD, 78, 0);
    // The second word replaced the first: 77 was set, then 78, and 78 comes back.
    EXPECT_EQ(FrFrameSend(equip, MARP_CONFIRM_MSG_GET_WORD, 0, 0), 78u);
    // The death runs in a child process, so this test and its dialogs go on unharmed.
    EXPECT_DEATH(FrFrameSend(equip, MARP_CONFIRM_MSG_GET_PAIR, 0, 0), "no context pair");
    const FrHandle store = Dialog(5);
    const u32 pair[2] = {9, 255};
    FrFrameSend(store, MARP_CONFIRM_MSG_SET_PAIR, FrParam(pair), 0);
    u32 back[2] = {};
    FrFrameSend(store, MARP_CONFIRM_MSG_GET_PAIR, 0, FrParam(back));
    EXPECT_EQ(back[0], 9u);
    EXPECT_EQ(back[1], 255u);
    EXPECT_DEATH(FrFrameSend(store, MARP_CONFIRM_MSG_GET_WORD, 0, 0), "no context word");
}

TEST_F(Confirm, MessageAboveALineAboveTheButtons) {
    const FrHandle d = Dialog(3);
    Settle();
    FrSize yes{}, no{}, wanted{};
    FrFrameMeasure(&yes, FrFrameGetChild(d, MARP_CONFIRM_YES), FrSize{0, 0});
    FrFrameMeasure(&no, FrFrameGetChild(d, MARP_CONFIRM_NO), FrSize{0, 0});
    FrFrameMeasure(&wanted, d, FrSize{0, 0});
    // The dialog skin's margins come on top of the content.
    FrRect margins{};
    FrFrameGetMargins(&margins, d);
    const float w = wanted.width - margins.left - margins.right, h = wanted.height - margins.bottom - margins.top;
    // The buttons alone set the content's width; the message has to wrap into it.
    EXPECT_EQ(w, yes.width + no.width);
    FrSize message{};
    // Measured at that width, since the message's height depends on where its lines break.
    FrFrameMeasure(&message, FrFrameGetChild(d, MARP_CONFIRM_MESSAGE), FrSize{w, 0});
    EXPECT_GT(message.height, 0);
    // For example, a message 32 high over buttons 24 high gives 32 + 10 + 24 = 66.
    EXPECT_EQ(h, message.height + 10 + std::max(yes.height, no.height));
    // The dialog gets exactly the size it asked for, so the positions below can be compared
    // without slack.
    FrFrameSetRect(d, {100, 100}, wanted);
    Settle();
    const FrRect m = RectOf(FrFrameGetChild(d, MARP_CONFIRM_MESSAGE));
    const FrRect a = RectOf(FrFrameGetChild(d, MARP_CONFIRM_YES)), b = RectOf(FrFrameGetChild(d, MARP_CONFIRM_NO));
    // Heights count upwards from the bottom: the buttons stand on 0 and the message ends at the
    // full height. In the example above the message runs from 34 to 66 and the buttons from 0 to
    // 24, which leaves the 10 between.
    EXPECT_EQ(m.top, h);
    EXPECT_EQ(a.bottom, 0);
    EXPECT_EQ(a.right, b.left) << "side by side";
    EXPECT_EQ(m.bottom - std::max(a.top, b.top), 10) << "a line between";
}

TEST_F(Confirm, ProgrammingErrors) {
    // 1 is the hole among the accepted variants and 7 the first value past the last, 6.
    EXPECT_DEATH(Dialog(1), "no such variant");
    EXPECT_DEATH(Dialog(7), "no such variant");
    EXPECT_DEATH(Dialog(3, 0), "no item");
    EXPECT_DEATH(Control(m_parent, MarpConfirmRemovalProc, 0, 0, "confirm"), "no parameter");
}

TEST_F(Confirm, AnItemWithoutNameStillAsks) {
    // Created without name data, unlike kItem; the composed text then says "Unknown" in place of
    // the name.
    ItCliItemCreate(51);
    const FrHandle d = Dialog(4, 51);
    EXPECT_EQ(Message(d), "Store the Unknown?");
}

}  // namespace
}  // namespace MarpConfirmRemovalTest
