// The NPC dialog window and the agent speech pop-ups over the HUD kit's
// frame system: one choice per dialog and which request carries it, the
// web-page wait, link options against static ones, the plain buttons, the
// option icons and sizes, and the speech frame's timing, sound and chat line.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "tests/Ui/Game/GmHudKit.h"
#include "tests/Ui/PartyAgents/Agents/AgentsOracle.h"

namespace GmNpcDialogTest {

using namespace gmhudtest;

// Opens real dialog and speech frames inside the HUD harness, drives them with broadcasts, mouse
// events and ticks, and checks what comes out. The neighbour table routes sends, page requests,
// sounds and the clock into the global record f, which SetUp renews, so a test starts with an
// empty log. NpcTest owns the window and the option helpers; SpeechTest builds on it with a queue
// parent that answers the frame's questions and a chat frame that logs the spoken line. The layout
// tests feed measured sizes to a Python model and compare the rectangles as text.
struct NpcFakes {
    std::vector<std::string> calls;
    // The neighbour clock stands still unless a test adds to it, so time read through nowMs is set
    // separately from the time passed with Tick.
    u32 now = 10000;
    u32 appearance = 0;
    std::vector<u32> preview;  // class messages the portrait received
};
// The neighbour lambdas capture nothing, so they can reach this state only through a global.
NpcFakes f;

// Class messages are logged before any early return, so their order of arrival is kept. Attach and
// detach are answered with 0 here and do not reach the default procedure.
u32 PreviewProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id >= FR_MSG_CLASS_FIRST && m->id < 0x10000000u)
        f.preview.push_back(m->id);
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}
u32 TipProc(const FrMessage* m, FrParam w, FrParam l) {
    return FrFrameDefProc(m, w, l);
}

// Starts from the default table on each call, so entries not replaced here keep their default
// behaviour. The table is static because the caller gets a pointer to it that must outlive this
// function.
const GmNpcNeighbours* Recording() {
    static GmNpcNeighbours n;
    n = *GmNpcDefaultNeighbours();
    // Agent 5 is the only live one, which makes any other number, such as the 6 in the name test,
    // a speaker that is gone.
    n.agentLive = [](u32 agent) { return agent == 5 ? 1u : 0u; };
    n.characterName = [](u32) { return TextEncodeIdArgs(kLiteral, {TextArgStr(7, u"Warden")}); };
    n.gadgetName = [](u32) -> const char16_t* { return u"Chest"; };
    n.send63 = [](u32 v) { f.calls.push_back("63 " + std::to_string(v)); };
    n.send87 = [](u32 v) { f.calls.push_back("87 " + std::to_string(v)); };
    n.openPage = [](u32 p) { f.calls.push_back("page " + std::to_string(p)); };
    n.playUiSound = [](u32 file) { f.calls.push_back("sound " + std::to_string(file)); };
    n.nowMs = [] { return f.now; };
    // One value serves every agent. The portrait test relies on 0 giving a speech frame without a
    // portrait child.
    n.appearance = [](u32) { return f.appearance; };
    n.isPlayerCharacter = [](u32 agent) { return agent == 9 ? 1u : 0u; };
    n.nextComposite = [](u32, u32*, u32*) { return 0u; };
    n.previewProc = PreviewProc;
    n.skillTipProc = TipProc;
    return &n;
}

class NpcTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // The record is renewed before the table goes in, so nothing logged by an earlier test can
        // show up in this one.
        f = NpcFakes{};
        GmNpcSetNeighbours(Recording());
    }
    void TearDown() override {
        // The base tears down first, while the recording table is still installed, so calls made
        // during that step still land in the fakes.
        HudTest::TearDown();
        GmNpcSetNeighbours(nullptr);
    }

public:
    // The window as the game view opens it, under a parent that logs.
    FrHandle Open(u32 kind, u32 agent = 5, const std::u16string& text = u"Well met.") {
        // The event carries a raw pointer into these words, so they live in the fixture and not on
        // this function's stack.
        dialogText = Lit(text);
        // The event itself is gone once Open returns, so the window procedure has to take what it
        // needs from it during creation.
        const GmNpcDialogEvent e{kind, agent, reinterpret_cast<const char16_t*>(dialogText.data())};
        window = FrFrameCreate(parent, 0, 42, GmNpcInteractProc, FrParam(&e), nullptr);
        names[window] = "window";
        FrFrameSetRect(window, {0, 0}, {400, 500});
        return window;
    }
    FrHandle Content() const {
        return CtlViewGetContentOf(FrFrameGetChild(window, GM_NPC_VIEW));
    }
    static FrHandle CtlViewGetContentOf(FrHandle view);
    void Option(u32 type, u32 value, u32 extra = 0, const std::u16string& text = u"Option") {
        // The list grows through the whole test, so the words of earlier options are kept while
        // their buttons exist.
        texts.push_back(Lit(text));
        const GmNpcOption o{type, reinterpret_cast<const char16_t*>(texts.back().data()), value, extra};
        // The option goes out as a broadcast, not to the window's handle, so the window must be
        // open and listening before Option is called.
        FrMsgBroadcast(GM_NPC_EVENT_OPTION, FrParam(&o), 0);
    }
    // The content's option buttons in child order: "id:value".
    std::vector<std::string> Options() const {
        std::vector<std::string> out;
        const FrHandle c = Content();
        // Relation 1 starts the walk at the front child and relation 5 steps to the next; a 0
        // handle ends it.
        for (FrHandle k = FrFrameGetRelative(c, 1, 0); k; k = FrFrameGetRelative(c, 5, k))
            if (FrFrameGetId(k) != GM_NPC_TEXT)
                out.push_back(std::to_string(FrFrameGetId(k)) + ":" + std::to_string(FrFrameGetUserData(k)));
        return out;
    }
    // Gives the first match in child order, or 0 if there is none. Links and static options are
    // both searched, so a test should keep their values distinct.
    FrHandle OptionFrame(u32 value) const {
        const FrHandle c = Content();
        for (FrHandle k = FrFrameGetRelative(c, 1, 0); k; k = FrFrameGetRelative(c, 5, k))
            if (FrFrameGetId(k) != GM_NPC_TEXT && FrFrameGetUserData(k) == value)
                return k;
        return 0;
    }
    // The centre of a frame in screen units.
    static FrPoint Centre(FrHandle frame) {
        FrSize size{};
        FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
        FrPoint out{};
        FrFramePointToFrame(&out, frame, FrPoint{size.width / 2, size.height / 2}, 0);
        return out;
    }
    // A left press and release on an option, released over it or not.
    void Press(FrHandle option, bool over = true) {
        // A failed assertion here returns from Press alone; the calling test carries on and fails
        // on its own expectations.
        ASSERT_TRUE(FrFrameIsValid(option));
        // Options may have been added since the last layout, so the pass must run before the
        // centre is read or the press could land on an old position.
        FrRectRelayoutPass();
        const FrPoint at = Centre(option);
        Down(0, at.x, at.y);
        // The far point (1590, 1190) lies well outside the 400 by 500 window, so that release ends
        // the press away from the option.
        Up(0, over ? at.x : 1590.0f, over ? at.y : 1190.0f);
    }
    // Sends the link list as a notification from the text child to the content, as if the text
    // itself had reported it. The array lives only for the call, and an empty list passes a count
    // of 0.
    void Links(const std::vector<std::pair<i32, const char16_t*>>& links) {
        std::vector<CtlTextMlLink> l;
        for (const auto& [id, text] : links)
            l.push_back({id, text});
        const CtlTextMlLinks list{u32(l.size()), l.data()};
        FrFrameNotifyParent(FrFrameGetChild(Content(), GM_NPC_TEXT), CTLTEXTML_LINKS, FrParam(&list), 0);
    }

    Words dialogText;
    std::vector<Words> texts;
    FrHandle window = 0;
};

float NpcMeasureHeight(FrHandle frame, FrSize offered) {
    FrSize s{};
    FrFrameMeasure(&s, frame, offered);
    return s.height;
}

FrHandle NpcTest::CtlViewGetContentOf(FrHandle view) {
    // Stays 0 when the view is missing or leaves the message unanswered, so callers can test the
    // result.
    FrHandle content = 0;
    if (view)
        FrFrameSend(view, 0x7FFFFFFC, 0, FrParam(&content));
    return content;
}

TEST_F(NpcTest, OneChoicePerDialogByTheDialogsKind) {
    struct Case {
        const char* name;
        u32 kind;
        // A plain function pointer cannot capture, so each action gets the fixture as its
        // argument.
        void (*act)(NpcTest*);
        std::vector<std::string> calls;
        bool closed;
    } cases[] = {
        {"two quick presses send the first", 1,
         [](NpcTest* t) {
             // The first press settles the choice, so the log holds "63 3" and the press on option
             // 4 adds nothing.
             t->Press(t->OptionFrame(3));
             t->Press(t->OptionFrame(4));
         },
         {"63 3"}, false},
        {"a gadget's dialog sends 87", 0, [](NpcTest* t) { t->Press(t->OptionFrame(4)); }, {"87 4"}, false},
        {"another kind sends nothing", 2, [](NpcTest* t) { t->Press(t->OptionFrame(4)); }, {}, false},
        {"released off the option: no choice", 1, [](NpcTest* t) { t->Press(t->OptionFrame(4), false); }, {}, false},
        {"128 closes without a send", 1, [](NpcTest* t) { t->Press(t->OptionFrame(128)); }, {}, true},
        {"a page option waits for the declined page", 1,
         [](NpcTest* t) {
             // Option 7 carries page 12, so the press logs only "page 12". The "-" marks that
             // moment, which proves that "63 7" comes after the page's answer; the second answer
             // must not send again.
             t->Press(t->OptionFrame(7));
             f.calls.push_back("-");
             FrMsgBroadcast(GM_NPC_EVENT_PAGE_DECLINED, 0, 0);
             FrMsgBroadcast(GM_NPC_EVENT_PAGE_OPENED, 0, 0);
         },
         {"page 12", "-", "63 7"}, false},
        {"and for the opened one", 1,
         [](NpcTest* t) {
             t->Press(t->OptionFrame(7));
             FrMsgBroadcast(GM_NPC_EVENT_PAGE_OPENED, 0, 0);
         },
         {"page 12", "63 7"}, false},
        {"a page the table lacks: sent at once", 1, [](NpcTest* t) { t->Press(t->OptionFrame(8)); }, {"63 8"}, false},
        {"a plain button sends through the content", 1,
         [](NpcTest* t) {
             const FrHandle b = FrFrameGetChild(t->window, GM_NPC_BUTTON);
             // Code 6 is raised twice as if by the button, and a single "63 9" must result, so
             // plain buttons obey the same one-choice rule.
             FrFrameNotifyParent(b, 6, 0, 0);
             FrFrameNotifyParent(b, 6, 0, 0);
         },
         {"63 9"}, false},
    };
    for (const Case& c : cases) {
        // SetUp ran once for the whole table of cases, so each case has to empty the log itself.
        f.calls.clear();
        Open(c.kind);
        Option(0, 3);
        Option(11, 4);
        // The closing case looks its option up by the number 128, so this constant must keep that
        // value or the press finds no frame.
        Option(1, GM_NPC_VALUE_CLOSE);
        Option(GM_NPC_TYPE_PAGE, 7, 12);
        Option(GM_NPC_TYPE_PAGE, 8, 52);
        Option(GM_NPC_TYPE_BUTTON, 9);
        c.act(this);
        // The tick runs before the checks so that work left for the frame tick, such as a close,
        // has taken effect.
        FrContentTick(0);
        EXPECT_EQ(f.calls, c.calls) << c.name;
        EXPECT_EQ(!FrFrameIsValid(window), c.closed) << c.name;
        FrFrameDestroy(window);
        FrContentTick(0);
    }
}

TEST_F(NpcTest, LinkOptionsAreReplacedStaticOnesStay) {
    Open(1);
    Option(0, 3);
    Option(GM_NPC_TYPE_BUTTON, 9, 0, u"Leave");
    Links({{127, u"Buy"}, {130, u"Train"}, {5, u"Talk"}});
    Option(1, 4);
    // Links (id 2) stand ahead of static options (id 1) although option 3 came first, and option 4
    // still goes to the end. The plain button is missing because it is a child of the window, not
    // of the content.
    EXPECT_EQ(Options(), (std::vector<std::string>{"2:127", "2:130", "2:5", "1:3", "1:4"}));
    Links({{128, u"Sell"}});
    // The new list replaces all three old links at once; the static options keep their order.
    EXPECT_EQ(Options(), (std::vector<std::string>{"2:128", "1:3", "1:4"}));
    // The link's type by the link table, its text 8 around the link's text.
    const FrHandle sell = OptionFrame(128);
    const FrHandle icon = FrFrameGetChild(sell, GM_NPC_OPTION_ICON);
    ASSERT_TRUE(icon);
    // Link 128 maps to type 15, whose entry in the icon table is cell 2 of the small sheet.
    EXPECT_EQ(CtlImageListGetIndex(icon), i32(GmNpcOptionIcon(15).cell));
    TArray<char16_t> source;
    FrFrameSend(FrFrameGetChild(sell, GM_NPC_OPTION_TEXT), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
    const Words expected = Copy(TextEncodeIdArgs(8, {TextArgStr(7, u"Sell")}));
    // Compares every expected word but the last, so the check does not depend on how the encoded
    // string ends.
    EXPECT_EQ(std::vector<TextWord>(source.Ptr(), source.Ptr() + expected.size() - 1),
              std::vector<TextWord>(expected.begin(), expected.end() - 1));
    // The type-12 option is a plain button of the window, at the front.
    const FrHandle plain = FrFrameGetChild(window, GM_NPC_BUTTON);
    ASSERT_TRUE(plain);
    EXPECT_EQ(FrFrameGetRelative(window, 1, 0), plain);
    EXPECT_EQ(FrFrameGetUserData(plain), 9u);
    // An empty list still counts as a new one: it clears the links and leaves the static options.
    Links({});
    EXPECT_EQ(Options(), (std::vector<std::string>{"1:3", "1:4"}));
}

TEST_F(NpcTest, SpeakerNameOnlyForALiveAgent) {
    struct Case {
        u32 kind, agent;
        // A name needs both a live agent and kind 0 or 1: agent 6 fails the first condition and
        // kind 3 the second. The content must exist either way.
        bool name;
    } cases[] = {{1, 5, true}, {0, 5, true}, {1, 6, false}, {3, 5, false}};
    for (const Case& c : cases) {
        Open(c.kind, c.agent);
        EXPECT_EQ(FrFrameGetChild(window, GM_NPC_NAME) != 0, c.name) << c.kind << " " << c.agent;
        EXPECT_NE(Content(), 0u);
        FrFrameDestroy(window);
    }
}

TEST(NpcIcons, EveryTypesSheetAndCell) {
    // The table as the dialog's art lays it out: L large sheet, S small.
    const char* expected[] = {"L20", "L12", "L14", "L2", "L16", "L8",  "L10", "L6",  "L22", "L18",
                              "L24", "S0",  "-",   "S10", "S12", "S2",  "L0",  "L2",  "S4",  "S20",
                              "S18", "S6",  "S8",  "L4",  "S10", "S12", "S14", "-",   "S16", "-",
                              "-"};
    for (u32 type = 0; type < std::size(expected); ++type) {
        const GmNpcIcon i = GmNpcOptionIcon(type);
        const std::string got = i.sheet == GM_NPC_LARGE_ICONS   ? "L" + std::to_string(i.cell)
                                : i.sheet == GM_NPC_SMALL_ICONS ? "S" + std::to_string(i.cell)
                                                                : "-";
        EXPECT_EQ(got, expected[type]) << type;
    }
    // A type far past the table must give no sheet instead of reading beyond its end.
    EXPECT_EQ(GmNpcOptionIcon(0xFFFFFFFFu).sheet, 0u);
    // 127, 128 and 130 have types of their own; other ids, such as 129 and 0, fall back to type
    // 11.
    for (auto [link, type] : {std::pair{127u, 26u}, {128u, 15u}, {130u, 21u}, {129u, 11u}, {0u, 11u}})
        EXPECT_EQ(GmNpcLinkType(link), type) << link;
}

TEST_F(NpcTest, OptionPartsHoverAndSizes) {
    Open(1);
    Option(GM_NPC_TYPE_SKILL, 1, 777);
    Option(GM_NPC_TYPE_SKILL, 2, CONST_SKILL_COUNT);  // beyond the table: no icon, no tooltip
    Option(3, 3);
    Option(29, 4);
    const FrHandle skill = FrFrameGetChild(OptionFrame(1), GM_NPC_OPTION_SKILL);
    ASSERT_TRUE(skill);
    EXPECT_EQ(GmCtlSkImageGetSkill(skill), 777u);
    EXPECT_TRUE(FrFrameHasTip(skill));
    EXPECT_EQ(FrFrameGetChild(OptionFrame(2), GM_NPC_OPTION_SKILL), 0u);
    EXPECT_EQ(FrFrameGetChild(OptionFrame(2), GM_NPC_OPTION_ICON), 0u);
    Deliver();
    auto measure = [](FrHandle o) {
        FrSize s{};
        FrFrameMeasure(&s, o, FrSize{250, 1000});
        return s;
    };
    const FrSize withSkill = measure(OptionFrame(1)), none = measure(OptionFrame(4)), icon = measure(OptionFrame(3));
    EXPECT_GE(withSkill.height, 32.0f + 8.0f);  // the skill's 32 and the margins
    EXPECT_GE(icon.height, 32.0f + 8.0f);
    EXPECT_GE(none.height, 16.0f + 8.0f);
    // Both options carry the same text, so the difference in width is just the column the skill
    // picture takes up.
    EXPECT_FLOAT_EQ(withSkill.width - none.width, 36.0f);
    // Hovered: the next cell; pressed: the pressed margins.
    FrRectRelayoutPass();
    const FrHandle o3 = OptionFrame(3), cell = FrFrameGetChild(o3, GM_NPC_OPTION_ICON);
    const FrPoint at = Centre(o3);
    Move(at.x, at.y);
    // Type 3 rests on cell 2 of its sheet, so hovering shows cell 3, and moving away must bring
    // back cell 2.
    EXPECT_EQ(CtlImageListGetIndex(cell), 3);
    Move(1590, 1190);
    EXPECT_EQ(CtlImageListGetIndex(cell), 2);
    Down(0, at.x, at.y);
    FrRect margins{};
    FrFrameGetMargins(&margins, o3);
    // Left and right still add up to 8, and so do bottom and top, so pressing shifts the contents
    // without changing the room they take.
    EXPECT_EQ((std::vector<float>{margins.left, margins.bottom, margins.right, margins.top}),
              (std::vector<float>{5, 3, 3, 5}));
    Up(0, at.x, at.y);
    FrFrameGetMargins(&margins, o3);
    EXPECT_EQ(margins.left, 4.0f);
}

// ---------------------------------------------------------------- speech

class SpeechTest : public NpcTest {
public:
    void SetUp() override {
        NpcTest::SetUp();
        // Speech frames are created under q, so their questions and their done notification go to
        // this queue.
        q = Parent(parent);
        // The frame asks by passing the address of a u32, and the answer is written through it.
        // Reading the members on each question lets a test change the queue's state between steps.
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->code == UI_QUEUE_IS_ACTIVE && n->first)
                *reinterpret_cast<u32*>(n->first) = active;
            if (n->code == UI_QUEUE_HAS_FOLLOWER && n->first)
                *reinterpret_cast<u32*>(n->first) = follower;
        };
        // The id 2 ties this frame to the OnMessage handler below, which logs kind, agent and
        // suppress in that order.
        chat = Make(parent, 2);
        FrFrameSubscribe(chat, GM_EVENT_CHAT_AGENT);
        OnMessage(2, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == GM_EVENT_CHAT_AGENT) {
                auto* e = reinterpret_cast<const GmChatAgentEvent*>(w);
                f.calls.push_back("chat " + std::to_string(e->kind) + " " + std::to_string(e->agent) + " " +
                                  std::to_string(e->suppress));
            }
            return std::nullopt;
        });
    }
    FrHandle Speech(u32 agent, const std::u16string& body, u32 style = 0) {
        // Each call replaces the title and line, even while an earlier speech frame is alive, so a
        // frame can count on these pointers only until the next call.
        title = Lit(u"Warden");
        line = Lit(body);
        const GmSpeechEvent e{agent, reinterpret_cast<const char16_t*>(title.data()),
                              reinterpret_cast<const char16_t*>(line.data()), 1};
        return FrFrameCreate(q, style, 0, GmAgentDialogueProc, FrParam(&e), nullptr);
    }
    static std::u16string Chars(u32 n) { return std::u16string(n, u'a'); }

    // The queue notifications 7 (done) since the last look.
    Log Done() {
        Log out;
        // Taking the notes empties the log, and notes other than "?7" are dropped here, so a later
        // look cannot find them.
        for (const std::string& n : TakeNotes())
            if (n == "?7")
                out.push_back(n);
        return out;
    }

    FrHandle q = 0, chat = 0;
    u32 active = 1, follower = 0;
    Words title, line;
};

TEST_F(SpeechTest, ReadingTimeCutAndWaitingQueue) {
    struct Case {
        const char* name;
        u32 chars, follower;
        float quiet;  // seconds with nothing said after showing
    } cases[] = {
        {"40 characters: 1 + 3 s and the 1-s margin", 40, 0, 4.9f},
        {"100 characters with others waiting: cut at 4 s", 100, 1, 3.9f},
        {"a short line with others waiting keeps its time", 10, 1, 2.6f},
    };
    for (const Case& c : cases) {
        follower = c.follower;
        f.calls.clear();
        const FrHandle s = Speech(4, Chars(c.chars));
        // The frame starts invisible; the sound and the chat line are expected once the messages
        // are delivered.
        EXPECT_EQ(FrFrameGetAlpha(s), 0.0f);
        Deliver();
        EXPECT_EQ(f.calls, (std::vector<std::string>{"sound 175322", "chat 11 4 1"})) << c.name;
        // Drops the notes made while the frame was being shown, so that Done sees only what the
        // timer causes.
        TakeNotes();
        Tick(c.quiet);
        EXPECT_TRUE(Done().empty()) << c.name;
        // The two ticks bracket the deadline: silent up to the quiet time, done within the next
        // 0.2 s.
        Tick(0.2f);
        EXPECT_EQ(Done(), Log({"?7"})) << c.name;
        FrFrameDestroy(s);
    }
}

TEST_F(SpeechTest, WaitingMessageAndQueueMessages) {
    const FrHandle s = Speech(4, Chars(100));
    Deliver();
    TakeNotes();
    // No Tick has run yet, so the frame can learn of these 2.5 s only from nowMs. With the 4-s
    // cut, 1.5 s remain.
    f.now += 2500;
    FrFrameSend(s, UI_QUEUE_CHILD_WAITING, 0, 0);  // timer now 1.5 s
    Tick(1.4f);
    EXPECT_TRUE(Done().empty());
    Tick(0.2f);
    EXPECT_EQ(Done(), Log({"?7"}));
    const FrHandle late = Speech(4, Chars(100));
    Deliver();
    TakeNotes();
    // The full 4 s have passed already, so the waiting message must report done at once, without a
    // tick.
    f.now += 4000;
    FrFrameSend(late, UI_QUEUE_CHILD_WAITING, 0, 0);
    EXPECT_EQ(Done(), Log({"?7"}));
    // Not active: 66 does nothing; 65 hides without telling the queue.
    active = 0;
    const FrHandle quiet = Speech(4, Chars(100));
    Deliver();
    f.now += 9000;
    FrFrameSend(quiet, UI_QUEUE_CHILD_WAITING, 0, 0);
    u32 flag = 1;
    EXPECT_EQ(FrFrameSend(quiet, UI_QUEUE_CHILD_CLOSE, FrParam(&flag), 0), 0u);
    EXPECT_TRUE(Done().empty());
    FrFrameDestroy(quiet);
    FrFrameDestroy(late);
    FrFrameDestroy(s);
    // A click on a shown frame destroys it.
    active = 1;
    const FrHandle shown = Speech(4, u"Hello");
    FrFrameSetRect(shown, {100, 100}, {300, 100});
    Deliver();
    // At one second "Hello" is still within its reading time (1 + 0.375 + 1 s), so the click is
    // what ends the frame, not the timer.
    Tick(1.0f);
    Down(0, 150, 150);
    Up(0, 150, 150);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(shown));
}

TEST_F(SpeechTest, PortraitSideAndMessages) {
    for (u32 style : {0u, 0x400u}) {
        f.appearance = 0;
        const FrHandle bare = Speech(9, u"Hello");
        EXPECT_EQ(FrFrameGetChild(bare, GM_SPEECH_PORTRAIT_CHILD), 0u);
        f.appearance = 33;
        // Without this the second style's run would also hold the messages logged for the first.
        f.preview.clear();
        const FrHandle s = Speech(9, u"Hello there", style);
        const FrHandle p = FrFrameGetChild(s, GM_SPEECH_PORTRAIT_CHILD);
        ASSERT_TRUE(p);
        EXPECT_TRUE(FrFrameTestStyle(p, 0xA000));
        // The portrait gets these four messages while the speech frame is being created, before
        // any Deliver, and the comparison fixes their order too.
        EXPECT_EQ(f.preview, (std::vector<u32>{71, 68, 76, 72}));
        FrFrameSetRect(s, {0, 0}, {400, 120});
        Deliver();
        FrRectRelayoutPass();
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(p, &at, &size, nullptr, nullptr);
        EXPECT_EQ(size.width, GM_SPEECH_PORTRAIT);
        // In a frame 400 wide, style 0x400 puts the portrait beyond the middle; without it the
        // portrait stays near the left edge.
        if (style)
            EXPECT_GT(at.x, 200.0f) << "right";
        else
            EXPECT_LT(at.x, 50.0f) << "left";
        FrSize wanted{};
        FrFrameMeasure(&wanted, s, FrSize{600, 600});
        EXPECT_GE(wanted.height, GM_SPEECH_PORTRAIT);
        FrFrameDestroy(s);
        FrFrameDestroy(bare);
    }
}

// ---------------------------------------------------------------- layouts

// The children's rectangles as "name x y width height" in the parent's
// client coordinates.
std::string Place(const char* name, FrHandle child) {
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(child, &at, &size, nullptr, nullptr);
    char line[128];
    // Adding 0.0f turns a negative zero into a positive one. The lines are compared as text, where
    // "-0.00" and "0.00" would differ.
    std::snprintf(line, sizeof line, "%s %.2f %.2f %.2f %.2f", name, at.x + 0.0f, at.y + 0.0f, size.width,
                  size.height);
    return line;
}
// The leading blank lets values be strung together into one script line. Three decimals are one
// more than Place prints, which keeps rounding of the input from showing in the result.
std::string Num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, " %.3f", v);
    return b;
}
// The inner size is read through the frame's first child, so the frame must have at least one.
FrSize Inner(FrHandle frame) {
    FrSize inner{};
    const FrHandle any = FrFrameGetRelative(frame, 1, 0);
    FrFrameGetGeometry(any, nullptr, nullptr, &inner, nullptr);
    return inner;
}
std::vector<std::string> LayoutOracle(const std::string& script) {
    return agentstest::RunOracle("npc_layout_oracle.py", script);
}

TEST_F(NpcTest, WindowAndContentLayoutsFollowTheModel) {
    // Runs with a short and a very long label, so the buttons are laid out at quite different
    // widths.
    for (const std::u16string& farewell : {std::u16string(u"Bye"), std::u16string(60, u'w')}) {
        Open(1);
        Option(GM_NPC_TYPE_BUTTON, 9, 0, u"Leave");
        Option(GM_NPC_TYPE_BUTTON, 10, 0, farewell);
        Option(0, 3, 0, u"Ask about the road");
        Option(GM_NPC_TYPE_SKILL, 4, 777, u"Learn");
        Option(29, 5, 0, std::u16string(90, u'z'));
        Deliver();
        FrRectRelayoutPass();
        // The second round lets the layout settle after whatever the first one set off, since the
        // sizes read below go to the model as final.
        Deliver();
        FrRectRelayoutPass();
        const FrSize size = Inner(window);
        const float font = FrFrameGetFontHeight(window);
        std::string script = "window" + Num(size.width) + Num(size.height) + Num(font);
        std::vector<std::string> got;
        const FrHandle name = FrFrameGetChild(window, GM_NPC_NAME);
        ASSERT_TRUE(name);
        script += Num(NpcMeasureHeight(name, size));
        got.push_back(Place("name", name));
        // Buttons enter the script and the result list in the same child order, so the model's
        // lines pair up with the measured ones.
        for (FrHandle c = FrFrameGetRelative(window, 1, 0); c; c = FrFrameGetRelative(window, 5, c)) {
            if (FrFrameGetId(c) != GM_NPC_BUTTON)
                continue;
            FrSize s{};
            FrFrameMeasure(&s, c, size);
            script += Num(s.width) + Num(s.height);
            got.push_back(Place("button", c));
        }
        got.push_back(Place("view", FrFrameGetChild(window, GM_NPC_VIEW)));
        const FrHandle content = Content();
        const FrSize area = Inner(content);
        script += "\ncontent" + Num(area.width) + Num(area.height) + Num(FrFrameGetFontHeight(content));
        const FrHandle text = FrFrameGetChild(content, GM_NPC_TEXT);
        script += Num(NpcMeasureHeight(text, FrSize{area.width, 10000}));
        got.push_back(Place("text", text));
        // Options are measured at no more than 250 wide: an area of 380 gives 250, one of 200
        // gives 200. Wrapping depends on this width, so another one would give the model wrong
        // heights.
        const float c = std::min(area.width, 250.0f);
        for (FrHandle k = FrFrameGetRelative(content, 1, 0); k; k = FrFrameGetRelative(content, 5, k)) {
            if (FrFrameGetId(k) == GM_NPC_TEXT)
                continue;
            script += Num(NpcMeasureHeight(k, FrSize{c, 10000}));
            got.push_back(Place("option", k));
        }
        EXPECT_EQ(got, LayoutOracle(script + "\n")) << script;
        FrSize wanted{};
        FrFrameMeasure(&wanted, window, FrSize{1000, 1000});
        EXPECT_GE(wanted.width, 272.0f);
        FrFrameDestroy(window);
    }
}

TEST_F(SpeechTest, LayoutFollowsTheModelOnEitherSide) {
    f.appearance = 3;
    for (u32 style : {0u, 0x400u}) {
        const FrHandle s = Speech(4, u"Stay on the road after dark.", style);
        FrFrameSetRect(s, {100, 100}, {360, 150});
        Deliver();
        FrRectRelayoutPass();
        const FrSize size = Inner(s);
        const FrHandle title = FrFrameGetChild(s, GM_SPEECH_TITLE), body = FrFrameGetChild(s, GM_SPEECH_BODY);
        FrSize th{}, bh{};
        FrFrameGetGeometry(title, nullptr, &th, nullptr, nullptr);
        FrFrameGetGeometry(body, nullptr, &bh, nullptr, nullptr);
        // The two flags say that there is a portrait and whether it is on the right. The text
        // heights come from the frames, so the model judges placement, not text measuring.
        const std::string script = "speech" + Num(size.width) + Num(size.height) + Num(FrFrameGetFontHeight(s)) +
                                   " 1 " + (style ? "1" : "0") + Num(th.height) + Num(bh.height) + "\n";
        const std::vector<std::string> got = {Place("portrait", FrFrameGetChild(s, GM_SPEECH_PORTRAIT_CHILD)),
                                              Place("title", title), Place("body", body)};
        EXPECT_EQ(got, LayoutOracle(script)) << script;
        // Guards against a match between model and frame that only holds because the title is
        // empty.
        EXPECT_GT(th.height, 0.0f);
        FrFrameDestroy(s);
    }
}

}  // namespace GmNpcDialogTest
