#include "Engine/Controls/CtlEdit.h"

#include <cstring>

#include "App/Evt.h"
#include "Base/os/OsClipboard.h"
#include "Base/os/OsInput.h"
#include "Engine/Controls/CtlEditObj.h"
#include "Engine/Controls/CtlScroll.h"
#include "Platform/PlatInput.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr u32 kKeyCaps = 5, kKeyEsc = 9, kKeyBack = 18, kKeyDel = 19, kKeyEnd = 23,
              kKeyHome = 24, kKeyPgDn = 26, kKeyPgUp = 27, kKeyDown = 28, kKeyLeft = 29,
              kKeyRight = 30, kKeyUp = 31, kKeyA = 65, kKeyC = 67, kKeyV = 86, kKeyX = 88;

struct Part {
    u32 kind;
    FrRect rect;
    u32 layer;
};
std::vector<Part> g_parts;
std::vector<u32> g_commands;
std::vector<std::string> g_ime;  // what the input-method layer was told
const TextWord* g_hintText = nullptr;

// Stands above the box like a skin: records the parts it asks for and
// answers the Caps Lock question.
u32 SkinProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_PAINT) {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(w);
        if (rec->part)
            g_parts.push_back(Part{rec->part, rec->rect, rec->layer});
    }
    if (msg->id == CTL_EDIT_MSG_CAPS_HINT)
        reinterpret_cast<CtlEditCapsHint*>(l)->text = g_hintText;
    return FrFrameDefProc(msg, w, l);
}

void ImeCommandRec(HGrDevice, u32 kind, u32, u32) {
    g_commands.push_back(kind);
}
void ImeText(const char16_t* t, u32 count) {
    g_ime.push_back("text " + Narrow(t) + "/" + std::to_string(count));
}
u32 ImeSelection(u32 cursor, u32 start, u32 end) {
    g_ime.push_back("sel " + std::to_string(cursor) + " " + std::to_string(start) + " " +
                    std::to_string(end));
    return 1;
}
void ImeCaretRect(i32 left, i32 top, i32 right, i32 bottom) {
    g_ime.push_back("rect " + std::to_string(left) + " " + std::to_string(top) + " " +
                    std::to_string(right) + " " + std::to_string(bottom));
}
const OsImeLayer kLayer = {nullptr, nullptr, nullptr, nullptr, nullptr,
                           ImeText, ImeSelection, ImeCaretRect};

std::u16string Clip() {
    TArray<char16_t> out;
    OsClipboardGetText(256, &out);
    std::u16string s(out.Ptr());
    out.Free();
    return s;
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else {
            char buf[12];
            snprintf(buf, sizeof buf, "<%X>", unsigned(c));
            out += buf;
        }
    }
    return out;
}

class CtlEditTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        m_ops = FrGr();
        m_ops.deviceImeCommand = ImeCommandRec;
        FrGraphicsInstall(&m_ops);
        OsInputSetImeLayer(&kLayer);
        g_parts.clear();
        g_commands.clear();
        g_ime.clear();
        g_hintText = nullptr;
        PlatKeySetToggled(0x14, false);
        parent = Parent();
    }
    void TearDown() override {
        OsInputSetImeLayer(nullptr);
        PlatKeySetToggled(0x14, false);
        CtlTest::TearDown();
    }

public:
    FrHandle Box(u32 style, FrRect r = {0, 0, 200, 20}, const char* name = "ed") {
        FrHandle b = Control(parent, CtlEditProc, style, 0, name, r);
        FrFramePushProc(b, SkinProc, 0);
        Paint();
        return b;
    }
    // Framework messages straight to the box's chain.
    static u32 Send(FrHandle box, u32 id, FrParam w, FrParam l) {
        return FrMsgSendTop(FrHandleToRecord(box), id, w, l);
    }
    static CtlEdit* Obj(FrHandle box) {
        for (const FrProcEntry& e : FrHandleToRecord(box)->chain.entries)
            if (e.proc == CtlEditProc)
                return static_cast<CtlEdit*>(e.instance);
        return nullptr;
    }
    static std::u16string Text(FrHandle box) {
        char16_t buf[256];
        CtlEditGetText(box, 256, buf);
        return buf;
    }
    static std::string Sel(FrHandle box) {
        return std::to_string(Obj(box)->caret) + "," + std::to_string(Obj(box)->anchor);
    }
    static void Char(FrHandle box, char16_t c) {
        FrKeyEvent e{c, 0, 0};
        Send(box, FR_MSG_CHARACTER, reinterpret_cast<FrParam>(&e), 0);
    }
    static void Type(FrHandle box, const std::u16string& s) {
        for (char16_t c : s)
            Char(box, c);
    }
    static void Press(FrHandle box, u32 key, u32 mods = 0) {
        FrKeyEvent e{key, 0, mods};
        Send(box, FR_MSG_KEY_DOWN, reinterpret_cast<FrParam>(&e), 0);
    }
    static void Ime(FrHandle box, u32 id, const void* record) {
        Send(box, id, reinterpret_cast<FrParam>(record), 0);
    }
    static void ImeState(FrHandle box, u32 state, u32 language) {
        const u32 w[2] = {state, language};
        Ime(box, 19, w);
    }
    // A composition record as the key part delivers it.
    static void Compose(FrHandle box, const std::u16string& s, u32 start, u32 end, u32 composing,
                        u32 mode, std::vector<CtlEditClause> clauses = {}) {
        FrImeStringMsg m{};
        m.header[0] = start;
        m.header[1] = end;
        m.header[2] = end;
        m.header[3] = composing;
        m.header[4] = mode;
        m.text = s.c_str();
        m.length = u32(s.size()) + 1;
        m.second = clauses.empty() ? nullptr : clauses.data();
        m.secondWord = u32(clauses.size());
        Ime(box, 23, &m);
    }
    // The parts of one kind drawn by the last paint, as "left-right@layer".
    static std::vector<std::string> Parts(u32 kind) {
        std::vector<std::string> out;
        for (const Part& p : g_parts)
            if (p.kind == kind)
                out.push_back(std::to_string(int(p.rect.left)) + "-" +
                              std::to_string(int(p.rect.right)) + "@" + std::to_string(p.layer));
        return out;
    }
    void Repaint() {
        g_parts.clear();
        Paint();
    }
    // Left edge of the box's text model.
    static float TextLeft(FrHandle box) {
        for (RecModel* m : Models(box, 6))
            if (m->isText)
                return m->textRect.left;
        return -999;
    }

    FrHandle parent = 0;

private:
    FrGraphicsOps m_ops{};
};

// Typed characters pass the character rule of the box's style, and the
// readers of a blank-folding box drop its trailing blank.
TEST_F(CtlEditTest, CharacterRuleByStyle) {
    struct Case {
        u32 style;
        u32 capacity;
        std::u16string typed, text;
        u32 length;
    } cases[] = {
        {0, 5, u"abcdef", u"abcd", 4},
        {0x40000 | 0x800, 0, u"  a  b ", u"a b", 3},
        {0x3000, 0, u"hello world", u"Hello World", 11},
        {0x3000, 0, u"HELLO", u"Hello", 5},
        {0x1000, 0, u"AbC", u"abc", 3},
        {0x2000, 0, u"aBc", u"ABC", 3},
        {0x200000, 0, u"a1 b2\u4E003", u"123", 3},
        {0x800 | 0x200000, 0, u"a 1\u4E00\tx\uAC00_", u"a1\u4E00x\uAC00", 5},
        {0x100000, 0, u"a b\tc", u"abc", 3},
        {0, 0, u"a\tb\x7F", u"a b ", 4},
        {0x20000 | 0x80000 | 0x800, 0, u"a\nb", u"ab", 2},
    };
    for (const Case& c : cases) {
        FrHandle b = Box(c.style);
        if (c.capacity)
            FrFrameSend(b, CTL_EDIT_MSG_SET_CAPACITY, c.capacity, 0);
        Type(b, c.typed);
        EXPECT_EQ(Utf8(Text(b)), Utf8(c.text)) << std::hex << c.style;
        EXPECT_EQ(CtlEditGetLength(b), c.length) << std::hex << c.style;
        FrFrameDestroy(b);
    }
    // The blank is kept inside, the readers cut only the copy.
    FrHandle b = Box(0x40000 | 0x800);
    Type(b, u"  a  b ");
    EXPECT_EQ(Obj(b)->Length(), 4u);
    char16_t small[3];
    CtlEditGetText(b, 3, small);
    EXPECT_EQ(Utf8(small), "a");  // "a " cut to two, then the blank goes
}

TEST_F(CtlEditTest, PasteTakesTheRoom) {
    FrHandle b = Box(0);
    FrFrameSend(b, CTL_EDIT_MSG_SET_CAPACITY, 5, 0);
    OsClipboardSetText(u"abcdefgh");
    Press(b, kKeyV, kModCtrl);
    EXPECT_EQ(Utf8(Text(b)), "abcd");
    EXPECT_EQ(TakeNotes(), Log{"ed6"});
    Press(b, kKeyV, kModCtrl);  // full: nothing
    EXPECT_EQ(TakeNotes(), Log{});
    // A selection makes room; control characters become spaces.
    CtlEditSetSelection(b, 1, 3);
    OsClipboardSetText(u"x\ny");
    Press(b, kKeyV, kModCtrl);
    EXPECT_EQ(Utf8(Text(b)), "ax d");
    EXPECT_EQ(Sel(b), "3,3");
    // Refused: a box without paste, and a read-only box.
    FrHandle np = Box(CTL_EDIT_NO_PASTE);
    Press(np, kKeyV, kModCtrl);
    FrFrameSend(b, CTL_EDIT_MSG_SET_READ_ONLY, 1, 0);
    CtlEditSetSelection(b, 0, 4);
    Press(b, kKeyV, kModCtrl);
    EXPECT_EQ(Utf8(Text(np)), "");
    EXPECT_EQ(Utf8(Text(b)), "ax d");
    u32 ro = 0;
    FrFrameSend(b, CTL_EDIT_MSG_GET_READ_ONLY, 0, reinterpret_cast<FrParam>(&ro));
    EXPECT_EQ(ro, 1u);
    TakeNotes();
    // Capacity lowered below the text cuts it.
    FrFrameSend(b, CTL_EDIT_MSG_SET_CAPACITY, 3, 0);
    EXPECT_EQ(Utf8(Text(b)), "ax");
    EXPECT_EQ(Sel(b), "0,2");
}

TEST_F(CtlEditTest, EditingKeys) {
    FrHandle b = Box(0);
    CtlEditSetText(b, u"ab cd");
    EXPECT_EQ(Sel(b), "5,5");
    struct Move {
        u32 caret, key, mods;
        const char* after;
    } moves[] = {
        {4, kKeyLeft, kModCtrl, "3,3"},    // inside the second word: its start
        {3, kKeyLeft, kModCtrl, "0,0"},    // at a word start: the previous one
        {1, kKeyRight, kModCtrl, "3,3"},   // inside the first word: the second's start
        {4, kKeyRight, kModCtrl, "5,5"},
        {0, kKeyLeft, kModCtrl, "0,0"},
        {2, kKeyLeft, 0, "1,1"},
        {2, kKeyRight, kModShift, "3,2"},
        {2, kKeyHome, kModShift, "0,2"},
        {2, kKeyEnd, 0, "5,5"},
    };
    for (const Move& m : moves) {
        CtlEditSetSelection(b, m.caret, m.caret);
        Press(b, m.key, m.mods);
        EXPECT_EQ(Sel(b), m.after) << m.caret << " key " << m.key;
    }
    // With a selection and no Shift the caret goes to its end.
    CtlEditSetSelection(b, 1, 4);
    Press(b, kKeyLeft);
    EXPECT_EQ(Sel(b), "1,1");
    CtlEditSetSelection(b, 1, 4);
    Press(b, kKeyRight);
    EXPECT_EQ(Sel(b), "4,4");
    EXPECT_EQ(TakeNotes(), Log{});

    // Backspace at 0 and Delete at the end change nothing but still notify.
    CtlEditSetSelection(b, 0, 0);
    Press(b, kKeyBack);
    CtlEditSetSelection(b, 5, 5);
    Press(b, kKeyDel);
    EXPECT_EQ(Utf8(Text(b)), "ab cd");
    EXPECT_EQ(TakeNotes(), (Log{"ed6", "ed6"}));
    Press(b, kKeyBack);
    CtlEditSetSelection(b, 0, 0);
    Press(b, kKeyDel);
    EXPECT_EQ(Utf8(Text(b)), "b c");
    CtlEditSetSelection(b, 1, 3);
    Press(b, kKeyBack);
    EXPECT_EQ(Utf8(Text(b)), "b");
    Press(b, kKeyA, kModCtrl);
    EXPECT_EQ(Sel(b), "1,0");
    Press(b, kKeyEsc);
    Press(b, kKeyTab);
    Press(b, kKeyA, kModAlt | kModCtrl);  // Alt: ignored
    EXPECT_EQ(TakeNotes(), (Log{"ed6", "ed6", "ed6", "ed10", "ed11"}));
}

TEST_F(CtlEditTest, CopyCutAndPassword) {
    FrHandle b = Box(0);
    CtlEditSetText(b, u"hello world");
    CtlEditSetSelection(b, 6, 11);
    Press(b, kKeyC, kModCtrl);
    EXPECT_EQ(Utf8(Clip()), "world");
    CtlEditSetSelection(b, 0, 6);
    Press(b, kKeyX, kModCtrl);
    EXPECT_EQ(Utf8(Clip()), "hello ");
    EXPECT_EQ(Utf8(Text(b)), "world");
    EXPECT_EQ(TakeNotes(), Log{"ed6"});
    Press(b, kKeyX, kModCtrl);  // empty selection: nothing
    EXPECT_EQ(TakeNotes(), Log{});

    // A password shows asterisks and copies nothing.
    FrHandle p = Box(CTL_EDIT_PASSWORD);
    Type(p, u"secret");
    Repaint();
    EXPECT_EQ(Texts(p), std::vector<std::string>{"******#FFFFFFFF"});
    Press(p, kKeyA, kModCtrl);
    Press(p, kKeyC, kModCtrl);
    Press(p, kKeyX, kModCtrl);
    EXPECT_EQ(Utf8(Clip()), "hello ");
    EXPECT_EQ(Utf8(Text(p)), "secret");
}

TEST_F(CtlEditTest, FocusSelectsAll) {
    FrHandle a = Box(0, {0, 0, 200, 20}, "a");
    FrHandle ro = Box(0, {0, 30, 200, 50}, "ro");
    FrHandle keep = Box(CTL_EDIT_KEEP_SELECTION, {0, 60, 200, 80}, "keep");
    for (FrHandle b : {a, ro, keep}) {
        CtlEditSetText(b, u"some text");
        CtlEditSetSelection(b, 2, 2);
    }
    FrFrameSend(ro, CTL_EDIT_MSG_SET_READ_ONLY, 1, 0);
    FrFrameSetFocus(a);
    EXPECT_EQ(Sel(a), "9,0");
    EXPECT_EQ(CtlEditGetFocused(), a);
    FrFrameSetFocus(ro);
    EXPECT_EQ(Sel(ro), "2,2");
    EXPECT_EQ(Sel(a), "9,9");  // lost: collapsed to the caret
    FrFrameSetFocus(keep);
    EXPECT_EQ(Sel(keep), "2,2");
    CtlEditSetSelection(keep, 1, 4);
    FrFrameSetFocus(0);
    EXPECT_EQ(Sel(keep), "1,4");
    EXPECT_EQ(CtlEditGetFocused(), 0u);
    EXPECT_EQ(TakeNotes(), (Log{"a7", "a8", "ro7", "ro8", "keep7", "keep8"}));
    // The background shows the focus of an editable box.
    FrFrameSetFocus(a);
    Paint();
    const auto rows = Rows(a, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("[5 5 195 15]"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("#FF555555"), std::string::npos) << rows[0];
}

TEST_F(CtlEditTest, Placeholder) {
    FrHandle b = Box(0);
    const TextWord* apple = TextEncodeId(kApple);
    FrFrameSend(b, CTL_EDIT_MSG_SET_PLACEHOLDER, reinterpret_cast<FrParam>(apple), 0);
    Deliver();
    Repaint();
    EXPECT_EQ(Texts(b), std::vector<std::string>{"apple#FFFFFFFF"});
    EXPECT_EQ(CtlEditGetLength(b), 0u);
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{});
    // Focused: drawn selected, the caret at 0; Ctrl+C copies it.
    FrFrameSetFocus(b);
    Repaint();
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{"4-54@8"});
    EXPECT_EQ(Sel(b), "0,0");
    Press(b, kKeyC, kModCtrl);
    EXPECT_EQ(Utf8(Clip()), "apple");
    // Clicking keeps the caret at 0.
    Click(150, 10);
    EXPECT_EQ(Sel(b), "0,0");
    Language(1);
    Repaint();
    EXPECT_EQ(Texts(b), std::vector<std::string>{"pear tree#FFFFFFFF"});
    // Typed text replaces it.
    Char(b, u'z');
    Repaint();
    EXPECT_EQ(Texts(b), std::vector<std::string>{"z#FFFFFFFF"});
    // Removed.
    CtlEditSetText(b, u"");
    FrFrameSend(b, CTL_EDIT_MSG_SET_PLACEHOLDER, 0, 0);
    Repaint();
    EXPECT_EQ(Texts(b), std::vector<std::string>{});
}

TEST_F(CtlEditTest, MouseSelection) {
    FrHandle b = Box(CTL_EDIT_KEEP_SELECTION);
    CtlEditSetText(b, u"ab  cd ef");
    Paint();
    // The text starts at the client's left edge, 4 in. Clicks go to the
    // nearer boundary: 18 is nearer 14, 20 nearer 24.
    Click(18, 10);
    EXPECT_EQ(Sel(b), "1,1");
    Click(20, 10);
    EXPECT_EQ(Sel(b), "2,2");
    Click(2, 10);  // on the margin: the start
    EXPECT_EQ(Sel(b), "0,0");
    Click(180, 10);  // beyond the text: the end
    EXPECT_EQ(Sel(b), "9,9");
    // Drag selects from the press.
    Down(0, 15, 10);
    Move(56, 10, 1);
    Up(0, 56, 10);
    EXPECT_EQ(Sel(b), "5,1");
    // A double click selects the word and the blanks after it.
    CtlEditSetSelection(b, 1, 1);
    FrMouseMsg m{0, 1, 15, 10, 1, 1, 0};
    Send(b, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
    EXPECT_EQ(Sel(b), "4,0");
    // Shift-click extends.
    CtlEditSetSelection(b, 2, 2);
    FrMouseMsg s{0, 0, 65, 10, 1, 1, kModShift};
    Send(b, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&s), 0);
    EXPECT_EQ(Sel(b), "6,2");
}

// A box narrower than its text scrolls in steps of 80 units and never shows
// blank space after the end.
TEST_F(CtlEditTest, SingleLineScrolling) {
    FrHandle b = Box(0, {0, 0, 100, 20});
    CtlEditSetText(b, u"abcdefghijklmnopqrstuvwxyz0123");  // 300 units
    Repaint();
    // Within the client rectangle, 4 .. 96: the end at its right edge.
    EXPECT_EQ(TextLeft(b), 4 - 208);
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_CARET), std::vector<std::string>{"94-96@7"});
    Press(b, kKeyHome);
    Repaint();
    EXPECT_EQ(TextLeft(b), 4);
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_CARET), std::vector<std::string>{"4-6@7"});
    for (u32 i = 0; i < 11; ++i)
        Press(b, kKeyRight);
    Repaint();
    EXPECT_EQ(TextLeft(b), 4 - 80);
    Press(b, kKeyRight);
    Repaint();
    EXPECT_EQ(TextLeft(b), 4 - 80);  // still in view: no scrolling
    for (u32 i = 0; i < 10; ++i)
        Press(b, kKeyRight);
    Repaint();
    EXPECT_EQ(TextLeft(b), 4 - 160);
    // Selection drawn clamped to the client rectangle.
    CtlEditSetSelection(b, 0, 30);
    Repaint();
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{"4-96@8"});
    // Fits again: no offset.
    CtlEditSetText(b, u"abc");
    Repaint();
    EXPECT_EQ(TextLeft(b), 4);
    FrSize size{};
    FrFrameMeasure(&size, b, {500, 500});
    EXPECT_EQ(size.width, 30 + 8);  // and the margins
    CtlEditSetText(b, u"");
    FrFrameMeasure(&size, b, {500, 500});
    EXPECT_EQ(size.width, 10 + 8);
}

// Text, selection and caret show only inside the client rectangle, so they
// are laid out there: the margins cut no letter, the caret stays whole at
// both ends and a scrolled text ends at the client's right edge.
TEST_F(CtlEditTest, TextCaretAndSelectionLieInsideTheMargins) {
    const FrMsgProc skinMargins = [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id != FR_MSG_MARGINS)
            return FrFrameDefProc(m, w, l);
        *reinterpret_cast<FrRect*>(l) = FrRect{6, 3, 6, 3};
        return 0;
    };
    const std::u16string longText = u"abcdefghijklmnopqrstuvwxyz0123";  // 300 units
    const struct {
        u32 style;
        bool skin;  // margins 6, 3 as a skin's; else the box's own 4
        float width, height;
        const std::u16string text;
        u32 key;
        const char* textRect;  // left bottom right top of the text model, what shows
        const char* caret;
        const char* selection;  // after selecting everything
    } cases[] = {
        {0, false, 200, 20, u"abcd", kKeyEnd, "4 5 44 15", "43-45@7", "4-44@8"},
        {0, false, 200, 20, u"abcd", kKeyHome, "4 5 44 15", "4-6@7", "4-44@8"},
        {0, true, 200, 20, u"abcd", kKeyEnd, "6 5 46 15", "45-47@7", "6-46@8"},
        {0, true, 200, 20, u"abcd", kKeyHome, "6 5 46 15", "6-8@7", "6-46@8"},
        {0, false, 100, 20, longText, kKeyEnd, "-204 5 96 15", "94-96@7", "4-96@8"},
        {0, false, 100, 20, longText, kKeyHome, "4 5 94 15", "4-6@7", "4-96@8"},
        {0, true, 100, 20, longText, kKeyEnd, "-206 5 94 15", "92-94@7", "6-94@8"},
        {0, true, 100, 20, longText, kKeyHome, "6 5 86 15", "6-8@7", "6-94@8"},
        // Lines start at the client's top left corner.
        {CTL_EDIT_MULTI_LINE | CTL_EDIT_HIDE_SCROLL_BAR, true, 200, 40, u"abcd", kKeyEnd,
         "6 27 46 37", "45-47@7", "6-46@8"},
        {CTL_EDIT_MULTI_LINE | CTL_EDIT_HIDE_SCROLL_BAR, false, 200, 40, u"abcd", kKeyHome,
         "4 26 44 36", "4-6@7", "4-44@8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text) + (c.skin ? " skin " : " own ") + std::to_string(c.key));
        FrHandle b = Control(parent, CtlEditProc, c.style | CTL_EDIT_KEEP_SELECTION, 0, "ed",
                             {0, 0, c.width, c.height});
        FrFramePushProc(b, SkinProc, 0);
        if (c.skin)
            FrFramePushProc(b, skinMargins, 0);
        CtlEditSetText(b, c.text.c_str());
        Repaint();  // a multi-line box's End goes by the lines laid out
        Press(b, c.key);
        Repaint();
        const std::vector<RecModel*> models = Models(b, 6);
        ASSERT_EQ(models.size(), 1u);
        const FrRect& r = models[0]->textRect;
        EXPECT_EQ(std::to_string(int(r.left)) + " " + std::to_string(int(r.bottom)) + " " +
                      std::to_string(int(r.right)) + " " + std::to_string(int(r.top)),
                  c.textRect);
        EXPECT_EQ(Parts(CTL_EDIT_PAINT_CARET), std::vector<std::string>{c.caret});
        Press(b, kKeyA, kModCtrl);
        Repaint();
        EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{c.selection});
        FrFrameDestroy(b);
    }
}

TEST_F(CtlEditTest, MarksAndPaintKinds) {
    FrHandle b = Box(0);
    CtlEditSetText(b, u"abcdef");
    const u32 marks[] = {0, 1, 1, 0, 3, 3, 3, 3};
    CtlEditSetCharList(b, 8, marks);
    Repaint();
    EXPECT_EQ(Parts(3), std::vector<std::string>{"14-34@4"});
    EXPECT_EQ(Parts(5), std::vector<std::string>{"44-64@4"});  // only over the text
    const auto marked = Rows(b, 4);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_NE(marked[0].find("#80FA3232"), std::string::npos) << marked[0];
    CtlEditSetCharList(b, 0, nullptr);
    Repaint();
    EXPECT_EQ(Parts(3), std::vector<std::string>{});
    EXPECT_FR_FATAL(FrFrameSendPaint(b, 2, 0, FrRect{0, 0, 1, 1}, 4, nullptr), "CtlEdit");
}

TEST_F(CtlEditTest, CapsLockHintOfAPassword) {
    g_hintText = TextEncodeId(kAb);
    FrHandle b = Box(CTL_EDIT_PASSWORD, {0, 0, 200, 20});
    PlatKeySetToggled(0x14, true);
    FrFrameSetFocus(b);
    const FrHandle hint = FrFrameGetChild(b, CTL_EDIT_CHILD_CAPS_HINT);
    ASSERT_NE(hint, 0u);
    Deliver();
    FrContentTick(0.2f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(hint), 1.0f);
    // Caps Lock off: it fades out and is gone.
    PlatKeySetToggled(0x14, false);
    Press(b, kKeyCaps);
    FrContentTick(0.05f);
    EXPECT_TRUE(FrFrameIsValid(hint));
    FrContentTick(0.2f);
    FrContentTick(0);  // destroyed on the tick after the fade
    EXPECT_FALSE(FrFrameIsValid(hint));
    // A box that is not a password shows none.
    FrHandle plain = Box(0, {0, 30, 200, 50});
    PlatKeySetToggled(0x14, true);
    FrFrameSetFocus(plain);
    EXPECT_EQ(FrFrameGetChild(plain, CTL_EDIT_CHILD_CAPS_HINT), 0u);
    FrFrameSetFocus(b);
    EXPECT_NE(FrFrameGetChild(b, CTL_EDIT_CHILD_CAPS_HINT), 0u);
    // Typing hides it again.
    Char(b, u'x');
    FrContentTick(0.2f);
    FrContentTick(0);
    EXPECT_EQ(FrFrameGetChild(b, CTL_EDIT_CHILD_CAPS_HINT), 0u);
}

TEST_F(CtlEditTest, StyleRulesAreFatal) {
    EXPECT_FR_FATAL(Box(CTL_EDIT_IME | CTL_EDIT_PASSWORD), "CtlEdit");
    EXPECT_FR_FATAL(Box(CTL_EDIT_FOLD_BLANKS), "CtlEdit");
    EXPECT_FR_FATAL(Box(CTL_EDIT_FOLD_BLANKS | CTL_EDIT_LETTERS | CTL_EDIT_NO_BLANK), "CtlEdit");
    FrHandle b = Box(0);
    EXPECT_FR_FATAL(FrFrameSend(b, CTL_EDIT_MSG_SET_CAPACITY, 0, 0), "CtlEdit");
    EXPECT_FR_FATAL(CtlEditSetSelection(b, 1, 0), "CtlEdit");
}

// A parent that closes the box from its notification stops the handler.
TEST_F(CtlEditTest, ParentDestroysTheBoxOnEnter) {
    for (u32 code : {CTL_EDIT_ENTER, CTL_EDIT_CHANGED, CTL_EDIT_ESCAPE}) {
        FrHandle b = Box(0);
        FrFrameSetFocus(b);
        CtlEditSetText(b, u"abc");
        onNotify = [&](const FrNotifyRecord* n) {
            if (n->code == code)
                FrFrameDestroy(n->sender);
        };
        KeyDown(code == CTL_EDIT_ENTER ? kKeyEnter : code == CTL_EDIT_ESCAPE ? kKeyEsc : kKeyBack);
        EXPECT_FALSE(FrFrameIsValid(b));
        onNotify = nullptr;
        TakeNotes();
    }
    FrHandle b = Box(0);
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == CTL_EDIT_CHANGED)
            FrFrameDestroy(n->sender);
    };
    Char(b, u'a');
    EXPECT_FALSE(FrFrameIsValid(b));
    onNotify = nullptr;
}

// ---------------------------------------------------------------- input method

TEST_F(CtlEditTest, JapaneseClausesAndTargetSelection) {
    FrHandle b = Box(CTL_EDIT_IME);
    FrFrameSetFocus(b);
    ImeState(b, 1, 4);
    Compose(b, u"abcdef", 6, 6, 1, 0, {{0, 2, 0}, {2, 4, 1}, {4, 6, 2}});
    EXPECT_EQ(TakeNotes(), (Log{"ed7", "ed6"}));
    Repaint();
    EXPECT_EQ(Parts(5), std::vector<std::string>{"16-36@4"});  // after the 12-unit reserve
    EXPECT_EQ(Parts(6), std::vector<std::string>{"36-56@4"});
    EXPECT_EQ(Parts(7), std::vector<std::string>{"56-76@4"});
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{"36-56@8"});
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_CARET), std::vector<std::string>{});
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_INDICATOR), std::vector<std::string>{"5-21@9"});
    // The input method hears where the caret is, in window pixels from the
    // top: (anchor x, content top) and (content left, anchor y).
    ASSERT_FALSE(g_ime.empty());
    EXPECT_EQ(g_ime.back(), "rect 76 1184 4 1196");
    // Typing completes the composition first.
    g_commands.clear();
    Char(b, u'x');
    EXPECT_EQ(g_commands, std::vector<u32>{CTL_EDIT_IME_COMPLETE});
}

// The record as the key part unpacks event 18: a 36-byte header, the text
// with its terminator, then the clauses.
TEST_F(CtlEditTest, CompositionEventReachesTheFocusedBox) {
    FrHandle b = Box(CTL_EDIT_IME);
    FrFrameSetFocus(b);
    ImeState(b, 1, 4);
    const std::u16string text = u"xyz";
    const CtlEditClause clauses[2] = {{0, 1, 3}, {1, 3, 0}};
    const u32 textBytes = u32(text.size() + 1) * 2;
    const u32 header[9] = {3, 3, 3, 1, 0, 2, textBytes, sizeof clauses, 0};
    std::vector<u8> event(sizeof header + textBytes + sizeof clauses);
    std::memcpy(event.data(), header, sizeof header);
    std::memcpy(event.data() + sizeof header, text.c_str(), textBytes);
    std::memcpy(event.data() + sizeof header + textBytes, clauses, sizeof clauses);
    FrOnKeyEvent(18, event.data(), u32(event.size()));
    EXPECT_EQ(Utf8(Text(b)), "xyz");
    ASSERT_EQ(Obj(b)->clauses.Count(), 2u);
    EXPECT_EQ(Obj(b)->clauses[1].end, 3u);
    Repaint();
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{"16-26@8"});
}

TEST_F(CtlEditTest, KoreanCompositionDrawnAsSelection) {
    FrHandle b = Box(CTL_EDIT_IME);
    FrFrameSetFocus(b);
    ImeState(b, 1, 1);
    Compose(b, u"a\uD55C", 2, 1, 1, 1);
    Repaint();
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{"26-36@7"});
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_CARET), std::vector<std::string>{});
    // Language 0 or read-only: compositions are ignored.
    ImeState(b, 1, 0);
    Compose(b, u"zz", 0, 0, 0, 0);
    EXPECT_EQ(Utf8(Text(b)), "a<D55C>");
}

TEST_F(CtlEditTest, CommittedResultIsFilteredOnlyByNeighbourStyles) {
    FrHandle letters = Box(CTL_EDIT_IME | CTL_EDIT_LETTERS, {0, 0, 200, 20}, "l");
    FrHandle upper = Box(CTL_EDIT_IME | CTL_EDIT_UPPER, {0, 30, 200, 50}, "u");
    for (FrHandle b : {letters, upper}) {
        ImeState(b, 1, 4);
        Compose(b, u"a1 b", 4, 4, 0, 0);
    }
    EXPECT_EQ(Utf8(Text(letters)), "a1 b");
    EXPECT_EQ(Utf8(Text(upper)), "A1 B");
}

TEST_F(CtlEditTest, LosingFocusEndsTheInputMethod) {
    FrHandle b = Box(CTL_EDIT_IME);
    FrHandle other = Box(0, {0, 30, 200, 50}, "o");
    CtlEditSetText(b, u"ab");
    g_ime.clear();
    FrFrameSetFocus(b);
    EXPECT_EQ(g_commands, std::vector<u32>{CTL_EDIT_IME_ENABLE});
    EXPECT_EQ(EvtOsGetImeIndicatorMode(), 5u);
    EXPECT_EQ(g_ime, (std::vector<std::string>{"text ab/3", "sel 2 2 0"}));
    ImeState(b, 7, 4);
    FrImeTextMsg list{};
    Ime(b, 18, &list);  // candidate list opened
    EXPECT_NE(FrFrameGetChild(b, CTL_EDIT_CHILD_CANDIDATES), 0u);
    Ime(b, 21, &list);
    EXPECT_NE(FrFrameGetChild(b, CTL_EDIT_CHILD_READING), 0u);
    Ime(b, 20, nullptr);
    EXPECT_EQ(FrFrameGetChild(b, CTL_EDIT_CHILD_READING), 0u);
    Compose(b, u"abc", 3, 2, 1, 0);
    TakeNotes();
    g_commands.clear();
    FrFrameSetFocus(other);
    EXPECT_EQ(g_commands, (std::vector<u32>{5, 2, 0}));
    EXPECT_EQ(EvtOsGetImeIndicator(), 7u);
    EXPECT_EQ(EvtOsGetImeIndicatorMode(), 0u);
    EXPECT_EQ(FrFrameGetChild(b, CTL_EDIT_CHILD_CANDIDATES), 0u);
    EXPECT_EQ(TakeNotes(), (Log{"ed6", "ed8", "o7"}));
    EXPECT_EQ(Obj(b)->composing, 0u);
    // Input-method selection: caret a, anchor b when a equals c, else c.
    const u32 s1[3] = {1, 3, 1}, s2[3] = {2, 0, 9};
    Ime(b, 22, s1);
    EXPECT_EQ(Sel(b), "1,3");
    Ime(b, 22, s2);
    EXPECT_EQ(Sel(b), "2,3");  // clamped to the text
}

// Over-long compositions and records out of range from the input method.
TEST_F(CtlEditTest, CompositionFaultsAreContained) {
    FrHandle b = Box(CTL_EDIT_IME);
    FrFrameSend(b, CTL_EDIT_MSG_SET_CAPACITY, 5, 0);
    FrFrameSetFocus(b);
    ImeState(b, 1, 4);
    // The composition range is not counted: eight units in a box of four.
    Compose(b, u"abcdefgh", 0, 8, 1, 0);
    EXPECT_EQ(Obj(b)->Length(), 8u);
    Char(b, u'x');
    OsClipboardSetText(u"yz");
    Press(b, kKeyV, kModCtrl);
    EXPECT_EQ(Utf8(Text(b)), "abcdefgh");
    // Indexes beyond the record's text are kept inside it.
    Compose(b, u"abc", 100, 200, 1, 0, {{50, 2, 1}, {1, 99, 0xFFFFFFFDu}, {2, 3, 3}});
    EXPECT_EQ(Sel(b), "3,3");
    ASSERT_EQ(Obj(b)->clauses.Count(), 3u);
    EXPECT_EQ(Obj(b)->clauses[0].start, 3u);
    EXPECT_EQ(Obj(b)->clauses[0].end, 3u);
    EXPECT_EQ(Obj(b)->clauses[1].end, 3u);
    Repaint();
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_SELECTION), std::vector<std::string>{});  // targets empty
    EXPECT_EQ(Parts(8), std::vector<std::string>{"36-46@4"});
    EXPECT_EQ(Parts(CTL_EDIT_PAINT_CARET), std::vector<std::string>{"45-47@7"});
    // Committed: cut to the capacity.
    Compose(b, u"abcdefgh", 8, 8, 0, 0);
    EXPECT_EQ(Utf8(Text(b)), "abcd");
}

// ---------------------------------------------------------------- multi-line

class CtlEditMlTest : public CtlEditTest {
protected:
    FrHandle Multi(u32 style, FrRect r) {
        FrHandle b = Box(CTL_EDIT_MULTI_LINE | style, r);
        return b;
    }
};

TEST_F(CtlEditMlTest, GoalXAcrossShortLines) {
    FrHandle b = Multi(CTL_EDIT_HIDE_SCROLL_BAR, {0, 0, 200, 100});
    CtlEditSetText(b, u"abcdef\nab\nabcdef");
    EXPECT_EQ(Utf8(Text(b)), "abcdef\nab\nabcdef");
    EXPECT_EQ(Sel(b), "0,0");
    Repaint();
    CtlEditSetSelection(b, 4, 4);
    Press(b, kKeyRight);  // an ordinary key: the next layout takes the goal x
    Paint();
    Press(b, kKeyDown);
    EXPECT_EQ(Sel(b), "9,9");  // the end of "ab"
    Paint();
    Press(b, kKeyDown);
    EXPECT_EQ(Sel(b), "15,15");  // back at x 50
    Paint();
    Press(b, kKeyDown);  // on the last line: its own line
    EXPECT_EQ(Sel(b), "15,15");
    Paint();
    Press(b, kKeyUp, kModShift);
    EXPECT_EQ(Sel(b), "9,15");
    // End sets the goal to the far right: Down then lands at line ends.
    CtlEditSetSelection(b, 1, 1);
    Paint();
    Press(b, kKeyEnd);
    EXPECT_EQ(Sel(b), "6,6");
    Paint();
    Press(b, kKeyDown);
    EXPECT_EQ(Sel(b), "9,9");
    Paint();
    Press(b, kKeyDown);
    EXPECT_EQ(Sel(b), "16,16");
    Paint();
    Press(b, kKeyHome);
    EXPECT_EQ(Sel(b), "10,10");
    Paint();
    Press(b, kKeyUp);
    EXPECT_EQ(Sel(b), "7,7");
    // Enter types a line feed and notifies.
    TakeNotes();
    Press(b, kKeyEnter);
    EXPECT_EQ(Utf8(Text(b)), "abcdef\n\nab\nabcdef");
    EXPECT_EQ(TakeNotes(), (Log{"ed6", "ed9"}));
    // Clicks hit the line under the point.
    Repaint();
    FrFrameSetFocus(b);  // before the click: focusing selects everything
    Click(31, 100 - 12 * 3 - 5);  // line 3, between "abc" and "def"
    EXPECT_EQ(Sel(b), "14,14");
}

TEST_F(CtlEditMlTest, PagesWheelAndScrollBar) {
    // Ten lines of "l0".."l9"; three fit in the 34 units inside the margins
    // (10 high, 2 apart).
    std::u16string t;
    for (int i = 0; i < 10; ++i)
        t += (i ? u"\nl" : u"l") + std::u16string(1, char16_t(u'0' + i));
    FrHandle b = Multi(0, {0, 0, 200, 34 + 8});
    FrHandle bar = FrFrameGetChild(b, CTL_EDIT_CHILD_SCROLL_BAR);
    ASSERT_NE(bar, 0u);
    CtlEditSetText(b, t.c_str());
    Repaint();
    EXPECT_EQ(Texts(b), (std::vector<std::string>{"l0#FFFFFFFF", "l1#FFFFFFFF", "l2#FFFFFFFF"}));
    CtlScrollRange range{};
    CtlScrollGetRange(bar, &range);
    EXPECT_EQ(range.max, 7);
    // Page Down: the page from the first hidden line, caret at its start.
    Press(b, kKeyPgDn);
    EXPECT_EQ(Sel(b), "9,9");
    Repaint();
    EXPECT_EQ(Texts(b), (std::vector<std::string>{"l3#FFFFFFFF", "l4#FFFFFFFF", "l5#FFFFFFFF"}));
    Press(b, kKeyPgDn);
    Paint();
    Press(b, kKeyPgDn, kModShift);  // the page stops at the last full page
    Repaint();
    EXPECT_EQ(Texts(b), (std::vector<std::string>{"l7#FFFFFFFF", "l8#FFFFFFFF", "l9#FFFFFFFF"}));
    EXPECT_EQ(Sel(b), "27,18");
    i32 pos = -1;
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_POS, reinterpret_cast<FrParam>(&pos), 0);
    EXPECT_EQ(pos, 7);
    Press(b, kKeyPgUp);
    EXPECT_EQ(Sel(b), "15,15");
    Repaint();
    EXPECT_EQ(Texts(b)[0], "l5#FFFFFFFF");
    // The wheel: a negative delta shows the next line; the caret stays.
    FrMouseMsg wheel{u32(-1), 0, 10, 10, 1, 0, 0};
    Send(b, FR_MSG_WHEEL, reinterpret_cast<FrParam>(&wheel), 0);
    Repaint();
    EXPECT_EQ(Texts(b)[0], "l6#FFFFFFFF");
    wheel.button = 1;
    Send(b, FR_MSG_WHEEL, reinterpret_cast<FrParam>(&wheel), 0);
    Repaint();
    EXPECT_EQ(Texts(b)[0], "l5#FFFFFFFF");
    EXPECT_EQ(Sel(b), "15,15");
    // The scroll bar's notifications.
    struct Step {
        u32 code;
        FrParam first;
        const char* top;
    } steps[] = {
        {CTL_SCROLL_LINE_FORWARD, 0, "l6"}, {CTL_SCROLL_LINE_BACK, 0, "l5"},
        {CTL_SCROLL_PAGE_FORWARD, 0, "l7"}, {CTL_SCROLL_PAGE_BACK, 0, "l5"},
        {CTL_SCROLL_GOTO, 2, "l2"},         {CTL_SCROLL_GOTO, 40, "l7"},
    };
    for (const Step& s : steps) {
        FrFrameNotifyParent(bar, s.code, s.first, 0);
        Repaint();
        EXPECT_EQ(Texts(b)[0], std::string(s.top) + "#FFFFFFFF") << s.code;
    }
    // A key that moves the caret out of view brings its line back.
    Press(b, kKeyHome, kModCtrl);
    Repaint();
    EXPECT_EQ(Texts(b)[0], "l0#FFFFFFFF");
    Press(b, kKeyUp);
    EXPECT_EQ(Sel(b), "0,0");
    // Down from the last visible line shows one line more.
    Press(b, kKeyDown);
    Paint();
    Press(b, kKeyDown);
    Paint();
    Press(b, kKeyDown);
    Repaint();
    EXPECT_EQ(Texts(b)[0], "l1#FFFFFFFF");
}

// Page Down lands on the first hidden line whatever the lengths of the
// lines after it.
TEST_F(CtlEditMlTest, PageDownLandsOnTheFirstHiddenLine) {
    FrHandle b = Multi(CTL_EDIT_HIDE_SCROLL_BAR, {0, 0, 200, 22 + 8});
    CtlEditSetText(b, u"a\nb\nlong line\nx\ny");
    Repaint();
    Press(b, kKeyPgDn);
    EXPECT_EQ(Sel(b), "4,4");
    Repaint();
    EXPECT_EQ(Texts(b)[0], "long line#FFFFFFFF");
    Press(b, kKeyPgDn);
    EXPECT_EQ(Sel(b), "16,16");
    Repaint();
    EXPECT_EQ(Texts(b)[0], "x#FFFFFFFF");
    Press(b, kKeyPgDn);  // nothing hidden: the visible view again
    EXPECT_EQ(Sel(b), "14,14");
}

}  // namespace
