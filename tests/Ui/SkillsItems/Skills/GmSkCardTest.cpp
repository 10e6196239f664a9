/*
 * Drives the skill card control through its messages and checks what its child frames then show.
 * The fixture builds a parent and one card on top of the text fixture, and small readers turn the
 * displayed text of the children into plain strings. A test sends a skill or flags, calls
 * DeliverAll so that the texts arrive, and only then compares. The drag test goes the other way:
 * mouse presses go in, and the notification that the card sends its parent is answered by the
 * test.
 */
#include <gtest/gtest.h>

#include "Engine/Controls/CtlText.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Skills/GmSkCard.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkCardTest {
namespace {

using skhelp::W;

// Demo skills 11 (energy 5, activation 1 s, recharge 10 s) and 9 (upkeep,
// no cost) with their strings; the icon reads the same table.
class SkCard : public skhelp::SkTexts {
protected:
    // The base fixture comes first because the card needs its strings and skill data. The card
    // starts without a skill, which the first test relies on.
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        for (u32 s : {9u, 11u})
            skkit::W().skills[s] = *ConstSkillGet(s);
        m_parent = Parent();
        m_card = Control(m_parent, GmCtlSkCardProc, 0, 0, "card", {100, 100, 400, 400});
    }
    // Runs SetUp backwards: the parent takes the card with it while the icon kit and the text
    // fixture are still installed.
    void TearDown() override {
        FrFrameDestroy(m_parent);
        skkit::Remove();
        SkTexts::TearDown();
    }
    // The control fills the array whose address travels in the second parameter. Zero characters
    // are dropped, so a terminator does not end up in the string, and each character is narrowed
    // to a char, which suits ASCII texts only.
    std::string Display(FrHandle f, u32 message) {
        TArray<char16_t> text;
        FrFrameSend(f, message, 0, reinterpret_cast<FrParam>(&text));
        std::string out;
        for (u32 i = 0; i < text.Count(); ++i)
            if (text[i])
                out += char(text[i]);
        return out;
    }
    std::string Name() { return Display(FrFrameGetChild(m_card, GM_SKCARD_NAME), CTL_TEXT_MSG_GET_DISPLAY); }
    std::string Tag() { return Display(FrFrameGetChild(m_card, GM_SKCARD_TAG), CTL_TEXT_MSG_GET_DISPLAY); }
    // The description is a markup control with a message of its own, and its display text keeps
    // the colour tags.
    std::string Description() {
        return Display(FrFrameGetChild(m_card, GM_SKCARD_DESCRIPTION), CTLTEXTML_MSG_GET_DISPLAY);
    }
    // Slots 1 to 4 are child ids of the card, and the value sits in child 1 of each line. A
    // missing line gives "-", which keeps it apart from a line whose text is empty.
    std::vector<std::string> Stats() {
        std::vector<std::string> out;
        for (u32 slot = 1; slot <= 4; ++slot) {
            const FrHandle line = FrFrameGetChild(m_card, slot);
            out.push_back(line ? Display(FrFrameGetChild(line, 1), CTL_TEXT_MSG_GET_DISPLAY) : "-");
        }
        return out;
    }
    // The form section each stat line was created under: the card's layout
    // places the lines by these names, so a swapped name moves a line.
    std::vector<std::string> StatForms() {
        std::vector<std::string> out;
        for (u32 slot = 1; slot <= 4; ++slot) {
            const FrHandle line = FrFrameGetChild(m_card, slot);
            std::string name = "-";
            if (line)
                for (const char16_t* form : {u"SkillStat1", u"SkillStat2", u"SkillStat3", u"SkillStat4"})
                    if (FrHandleToRecord(line)->relation.nameHash == StrHashIW(form)) {
                        name.clear();
                        for (const char16_t* c = form; *c; ++c)
                            name += char(*c);
                    }
            out.push_back(name);
        }
        return out;
    }
    FrHandle m_parent = 0, m_card = 0;
};

// One card goes from no skill to 11, to 9 and back to 0, so a line left over from the skill before
// would show up in the next comparison.
TEST_F(SkCard, SkillZeroAndASkillWithThreeStats) {
    DeliverAll();
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(Description(), "");
    EXPECT_EQ(Stats(), (std::vector<std::string>{"-", "-", "-", "-"}));
    EXPECT_FALSE(FrFrameIsShownInTree(FrFrameGetChild(m_card, GM_SKCARD_TAG)));

    FrFrameSend(m_card, GM_SKCARD_MSG_SKILL, 11, 0);
    DeliverAll();
    EXPECT_EQ(Name(), "Ember Bolt");
    EXPECT_EQ(Description(),
              "Spell. Hurls a bolt for <c=#8fff8f>10...34</c> damage; burns for <c=#8fff8f>5...17</c> seconds.0 ");
    // Energy, activation and recharge in slots 1 to 3; no fourth line.
    EXPECT_EQ(Stats(), (std::vector<std::string>{"5", "1", "10", "-"}));
    // Forms and slots are numbered differently: slots 1, 2 and 3 use SkillStat2, 3 and 4, while
    // slot 4, seen with skill 9 below, uses SkillStat1.
    EXPECT_EQ(StatForms(), (std::vector<std::string>{"SkillStat2", "SkillStat3", "SkillStat4", "-"}));
    FrFrameSend(m_card, GM_SKCARD_MSG_SKILL, 9, 0);
    DeliverAll();
    EXPECT_EQ(Stats(), (std::vector<std::string>{"-", "1", "10", "1 pip"}));
    EXPECT_EQ(StatForms(), (std::vector<std::string>{"-", "SkillStat3", "SkillStat4", "SkillStat1"}));
    // Clearing has to remove the line frames, not just empty them, since Stats gives "-" only
    // where no child exists.
    FrFrameSend(m_card, GM_SKCARD_MSG_SKILL, 0, 0);
    DeliverAll();
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(Stats(), (std::vector<std::string>{"-", "-", "-", "-"}));
}

// The rows build on each other, because a refresh depends on the flags set before. A change of bit
// 2 or 4 refreshes the texts (2 to 6, 6 to 4, 5 to 1), a change of bit 1 alone does not (4 to 5, 1
// to 0). With both bits set, as in 6, bit 2 decides the tag.
TEST_F(SkCard, FlagsTagAndIconLook) {
    FrFrameSend(m_card, GM_SKCARD_MSG_SKILL, 11, 0);
    // Fetched once for all rows: the tag frame is hidden and shown again, not destroyed.
    const FrHandle tag = FrFrameGetChild(m_card, GM_SKCARD_TAG);
    struct Row {
        u32 flags;
        std::string tag;
        bool shown, refreshed;
    };
    const Row rows[] = {
        {2, "Favoured", true, true}, {6, "Favoured", true, true}, {4, "Fresh", true, true},
        {5, "Fresh", true, false},   {1, "", false, true},        {0, "", false, false},
    };
    for (const Row& row : rows) {
        // A read of the concise preference serves as the sign that the card built its texts again.
        const u32 before = W().conciseReads;
        FrFrameSend(m_card, GM_SKCARD_MSG_FLAGS, row.flags, 0);
        DeliverAll();
        EXPECT_EQ(W().conciseReads != before, row.refreshed) << row.flags;
        EXPECT_EQ(FrFrameIsShownInTree(tag) != 0, row.shown) << row.flags;
        // The text of a hidden tag is not compared, so the empty names in the last two rows are
        // never used.
        if (row.shown) {
            EXPECT_EQ(Tag(), row.tag) << row.flags;
        }
    }
}

TEST_F(SkCard, DragStartsWithButtonZeroAndAnAllowingParent) {
    FrFrameSend(m_card, GM_SKCARD_MSG_SKILL, 11, 0);
    FrFrameSend(m_card, GM_SKCARD_MSG_AGENT, 0, 0);
    u32 allow = 0;
    u32 asked = 0;
    // The card asks by notification and passes the address of a u32 in the second value; the
    // parent answers by writing there.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->sender == m_card && n->code == GM_SKCARD_NOTIFY_DRAG_ALLOWED) {
            ++asked;
            *reinterpret_cast<u32*>(n->second) = allow;
        }
    };
    struct Row {
        u32 button, allow;
        bool drags;
    };
    for (const Row& row : {Row{0, 0, false}, Row{1, 1, false}, Row{0, 1, true}}) {
        allow = row.allow;
        Down(row.button, 200, 200);
        // Checked while the button is still down, before Up and FrCancelDrag clear the way for the
        // next row.
        EXPECT_EQ(FrGetDragSource() == m_card, row.drags) << row.button << row.allow;
        EXPECT_EQ(FrGetDragImage() != 0, row.drags);
        Up(row.button, 200, 200);
        FrCancelDrag();
    }
    // Three presses but two questions: button 1 is turned away before the parent is asked.
    EXPECT_EQ(asked, 2u);
}

}  // namespace
}  // namespace GmSkCardTest
