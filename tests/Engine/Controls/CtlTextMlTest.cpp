// The tag language: runs with their styles, breaks, images and the logged
// message numbers for a table of markup, plus the value readers.
#include "Engine/Controls/CtlTextMl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/Fr.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {

// Message numbers recognised from the logged text.
const char16_t* const kKeys[] = {
    nullptr,
    u"Invalid tag name",
    u"Redundant tag parameter",
    u"Unknown alignment name",
    u"Invalid color detected",
    u"Invalid coordinate format",
    u"Invalid unsigned integer",
    u"Invalid parameter name",
    u"must begin with a left parenthesis",
    u"could be parsed out",
    u"coordinate's end was not",
    u"dimension delimeter was expected",
    u"non-hex character",
    u"unexpected digit separator",
    u"view size without",
    u"both an image index and a file ID",
    u"image filenames have been specified",
    u"does not exist in this client's archive",
    u"Either the image index or file ID",
    u"placement size of an image tag must",
    u"greater than zero",
};

// Message numbers in the order they were logged. The list is global because a log listener is a
// plain function with no user pointer, so each test and each table row has to clear it before
// walking.
std::vector<int> g_logged;
// The same log lines in full and at any level, for the tests that look at the wording or the
// length.
std::vector<std::u16string> g_lines;

// Turns a log line back into its index in kKeys. The loop doesn't stop at a hit, so the highest
// matching index wins, and a text that matches no key yields 0, which no expected list contains.
// Only level 2 lines that begin with "CtlTextMl::" count as parser messages.
void Listen(u32 level, const char16_t* text) {
    std::u16string line(text);
    g_lines.push_back(line);
    int no = 0;
    // Starts at 1 because entry 0 is null. The bound 20 is the last index of kKeys and has to grow
    // with the table.
    for (int i = 1; i <= 20; ++i)
        if (line.find(kKeys[i]) != std::u16string::npos)
            no = i;
    if (level == 2 && line.find(u"CtlTextMl::") == 0)
        g_logged.push_back(no);
}

// Makes UTF-16 text printable for events and failure output. Anything outside ASCII becomes '?',
// so two different non-ASCII characters would compare equal here.
std::string NarrowString(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? char(c) : '?';
    return out;
}

// The style every walk starts from. P below is this value as Style prints it, so the two must
// change together. The 256 is not part of that print, so no event would show a change to it.
const CtlTextMlStyle kBase = {0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0};

// One line per event: "text|linkId linkColor hover textColor flags style indent link",
// "br<kind>", "img <halign> <w>x<h>".
struct Recorder {
    // Events of all three callbacks in one list, so a test checks their order relative to each
    // other as well as their content.
    std::vector<std::string> events;
    static std::string Style(const CtlTextMlStyle& s) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%d %08X %08X %08X %X %d %d %d", s.linkId, s.linkColor, s.hoverColor,
                      s.textColor, s.styleFlags, s.textStyle, s.indent, s.linkFlag);
        return buf;
    }
    // The run arrives as pointer and count, and only n characters are copied. This matters because
    // a run can end in the middle of the markup, where no terminator follows.
    static bool Run(const CtlTextMlStyle& s, const char16_t* t, u32 n, void* u) {
        static_cast<Recorder*>(u)->events.push_back(NarrowString(std::u16string(t, n)) + "|" + Style(s));
        return true;
    }
    // Records only the kind. As the table shows, <br> gives 0, <brx> 1, <p> 3 and a list item 10.
    static void Break(const CtlTextMlStyle&, u32 kind, const CtlTextMlParams&, void* u) {
        static_cast<Recorder*>(u)->events.push_back("br" + std::to_string(kind));
    }
    // The last number printed is textFlow. With neither alignment nor flow given in the tag, the
    // expected event reads "img 2 4x5 1"; halign=Right turns the 2 into 3.
    static void Image(const CtlTextMlStyle&, const CtlTextMlParams& p, void* u) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "img %u %gx%g %u", p.halign, double(p.size[0]), double(p.size[1]),
                      p.textFlow);
        static_cast<Recorder*>(u)->events.push_back(buf);
    }
};

// Stands in for the check whether a file ID exists. With it fileId=3 is accepted, while 2 and 0
// are refused with message 17.
bool OnlyOdd(u32 id) { return id % 2 == 1; }

// One table row: the markup, the events it must produce and the messages it must log, both in
// exact order.
struct Case {
    const char16_t* text;
    std::vector<std::string> events;
    std::vector<int> messages;
};

const std::string P = "0 FF64BEEB FF78D2FF 00000000 0 -1 0 0";  // the base style

class CtlTextMlTest : public ::testing::Test {
protected:
    // The globals outlive a test, so they are emptied before the listener goes in.
    void SetUp() override {
        g_logged.clear();
        g_lines.clear();
        LogAddListener(Listen);
    }
    // Takes the listener out again so that later tests don't add to these lists.
    void TearDown() override { LogRemoveListener(Listen); }
    // Walks with an image count of 2, which makes indices 0 and 1 valid: <img=1> is placed,
    // <img=2> logs message 16. The base style and the odd-only file check are the same for every
    // walk.
    std::vector<std::string> Walk(const char16_t* text) {
        Recorder r;
        CtlTextMlSink sink{Recorder::Run, Recorder::Break, Recorder::Image, &r};
        CtlTextMlWalk(kBase, text, 2, OnlyOdd, sink);
        return r.events;
    }
};

// Colours written with '#' get alpha FF. For color=#FF0000 the hover colour keeps its capped red
// and raises green and blue from 00 to 1E (30), giving FFFF1E1E. Style flags add up: <b><u><s>
// gives hex 181, and closing only the b leaves 180, although the tags inside it are still open. A
// link tag without a value has the ID -1.
TEST_F(CtlTextMlTest, TableOfMarkup) {
    // Many rows pair a message with an event because the walker goes on after an error. An
    // unreadable <c> value logs 6 and falls back to white, and a bad link colour logs 12 and 4 and
    // keeps the base colour. An image without a usable size or source is dropped.
    const Case cases[] = {
        // brx is its own break, not br with a parameter
        {u"a<brx>b", {"a|" + P, "br1", "b|" + P}, {}},
        {u"a<br>b<p>c", {"a|" + P, "br0", "b|" + P, "br3", "c|" + P}, {}},
        {u"<BRX><Br>", {"br1", "br0"}, {}},
        // link with value and colour: hover is +30 per channel, capped
        {u"<a=5 color=#FF0000>x</a>y",
         {"x|5 FFFF0000 FFFF1E1E 00000000 0 -1 0 1", "y|" + P}, {}},
        {u"<a hoverColor=0x11223344>x", {"x|-1 FF64BEEB 11223344 00000000 0 -1 0 1"}, {}},
        {u"<a color=#F0e2D1 hoverColor=#000001>x", {"x|-1 FFF0E2D1 FF000001 00000000 0 -1 0 1"}, {}},
        // c without a value is white; with one it is that value
        {u"<c>w</c><c=#123456>v", {"w|0 FF64BEEB FF78D2FF FFFFFFFF 0 -1 0 0",
                                    "v|0 FF64BEEB FF78D2FF FF123456 0 -1 0 0"}, {}},
        // a stray closing tag changes nothing
        {u"</b>x", {"x|" + P}, {}},
        {u"<b><u><s>x</b>y", {"x|0 FF64BEEB FF78D2FF 00000000 181 -1 0 0",
                              "y|0 FF64BEEB FF78D2FF 00000000 180 -1 0 0"}, {}},
        // nested same tags: the most recent is closed
        {u"<c=1><c=2>x</c>y", {"x|0 FF64BEEB FF78D2FF 00000002 0 -1 0 0",
                                "y|0 FF64BEEB FF78D2FF 00000001 0 -1 0 0"}, {}},
        {u"<font=3>x</font>y", {"x|0 FF64BEEB FF78D2FF 00000000 0 3 0 0", "y|" + P}, {}},
        {u"<indent><li>x</li></indent>y",
         {"br10", "x|0 FF64BEEB FF78D2FF 00000000 0 -1 2 0", "y|" + P}, {}},
        // named colours in any case
        {u"<c=@qUEST>x<c=@warning>y", {"x|0 FF64BEEB FF78D2FF FF00FF00 0 -1 0 0",
                                       "y|0 FF64BEEB FF78D2FF FFED0002 0 -1 0 0"}, {}},
        {u"<c=@Nope>x", {"x|0 FF64BEEB FF78D2FF FFFFFFFF 0 -1 0 0"}, {6}},
        // quote: N characters without tag parsing; without "=" the rest
        {u"<quote=3><b>x", {"<b>|" + P, "x|" + P}, {}},
        {u"<quote><b>x<br>", {"<b>x<br>|" + P}, {}},
        {u"<quote=99>ab", {"ab|" + P}, {}},
        // a decimal with a separator warns and ends at the separator; the rest
        // is then no parameter name
        {u"<c=1,5>x", {"x|0 FF64BEEB FF78D2FF 00000001 0 -1 0 0"}, {13, 7}},
        {u"<c=2.>x", {"x|0 FF64BEEB FF78D2FF 00000002 0 -1 0 0"}, {7}},
        // repeated parameter: warning, then its value is read as a name
        {u"<c=1 =2>x", {"x|0 FF64BEEB FF78D2FF 00000001 0 -1 0 0"}, {2, 7}},
        {u"<zz>x<b", {"x|" + P}, {1}},
        {u"<c=#12345G>x", {"x|0 FF64BEEB FF78D2FF FFFFFFFF 0 -1 0 0"}, {12, 6}},
        {u"<a color=#12>x", {"x|-1 FF64BEEB FF78D2FF 00000000 0 -1 0 1"}, {12, 4}},
        {u"<c=zz>x", {"x|0 FF64BEEB FF78D2FF FFFFFFFF 0 -1 0 0"}, {6}},
        {u"<b bogus=1 >x", {"x|0 FF64BEEB FF78D2FF 00000000 1 -1 0 0"}, {7}},
        // images
        {u"<img size=(4,5)>", {}, {18}},
        {u"<img=1 size=(4, 5)>", {"img 2 4x5 1"}, {}},
        {u"<img=1 size=(4,5) halign=Right textFlow=0>", {"img 3 4x5 0"}, {}},
        {u"<img=2 size=(4,5)>", {}, {16}},
        {u"<img fileId=3 size=(4,5)>", {"img 2 4x5 1"}, {}},
        {u"<img fileId=2 size=(4,5)>", {}, {17}},
        {u"<img fileId=0 size=(4,5)>", {}, {17}},
        {u"<img=0 fileId=2 size=(1,1)>", {"img 2 1x1 1"}, {15}},
        {u"<img=0>", {}, {19}},
        {u"<img=0 size=(0,5)>", {}, {20}},
        {u"<img=0 size=(3,3) viewSize=(1,1)>", {"img 2 3x3 1"}, {14}},
        {u"<img=0 halign=middle size=(1,1)>", {"img 2 1x1 1"}, {3}},
        // coordinates and their four errors
        {u"<img=0 size=4,5>", {}, {8, 5, 19}},
        {u"<img=0 size=(4)>", {}, {9, 5, 19}},
        {u"<img=0 size=(4,5,6)>", {}, {10, 5, 19}},
        {u"<img=0 size=(4;5)>", {}, {11, 5, 19}},
        {u"<img=0 size=(4,5>", {"img 2 4x5 1"}, {}},
        // truncated texts
        {u"x<", {"x|" + P}, {1}},
        {u"<c=", {}, {6}},
        {u"<a color=#", {}, {12, 4}},
    };
    for (const Case& c : cases) {
        // Walk uses a fresh Recorder each time, but the message list is shared, so without this a
        // row would inherit the messages of the one before.
        g_logged.clear();
        // The markup is printed on failure because nothing else would tell which row it was; the
        // loop carries on with the remaining rows.
        EXPECT_EQ(Walk(c.text), c.events) << NarrowString(c.text);
        EXPECT_EQ(g_logged, c.messages) << NarrowString(c.text);
    }
}

// The quoted context must stop at the first '>', even though the text holds a second one, and a
// tag that is never closed must not carry the whole text into the log.
TEST_F(CtlTextMlTest, MessagesShowOnlyTheTagAndStayBounded) {
    Walk(u"<zz a> and more > text");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find(u"Context: \"<zz a>\"."), std::u16string::npos) << NarrowString(g_lines[0]);
    // Has no '>' at all, so only a length limit can end the quoted part: 5003 characters go in,
    // and the logged line must stay under LOG_LINE_CHARS.
    std::u16string huge = u"<zz";
    huge.append(5000, u'q');
    g_lines.clear();
    Walk(huge.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_LT(g_lines[0].size(), size_t(LOG_LINE_CHARS));
}

// This image tag has neither index nor file ID and would log message 18 if an image callback were
// set. With a null callback the tag is passed over before such checks, so the count 0 and the null
// file check do no harm. The null break callback likewise makes <br> vanish, yet the image tag
// still splits the text into two runs.
TEST_F(CtlTextMlTest, WithoutImageCallbackImagesAreSkippedSilently) {
    Recorder r;
    CtlTextMlSink sink{Recorder::Run, nullptr, nullptr, &r};
    CtlTextMlWalk(kBase, u"a<img size=(1,1)>b<br>", 0, nullptr, sink);
    EXPECT_EQ(r.events, (std::vector<std::string>{"a|" + P, "b|" + P}));
    EXPECT_TRUE(g_logged.empty());
}

TEST(CtlTextMlValues, UnsignedKinds) {
    struct V {
        const char16_t* text;
        bool ok;
        u32 value;
        u32 consumed;
    };
    // The last column is the number of characters read. "#a0B1c2" takes 7 and gains alpha FF.
    // "0x1234abcd99" stops after eight digits, so 2 + 8 = 10 and the "99" stays unread. An unknown
    // "$" name is still consumed whole (12), whereas "-1" fails without moving.
    const V values[] = {
        {u"#a0B1c2>", true, 0xFFA0B1C2, 7},  {u"0x1234abcd99", true, 0x1234ABCD, 10},
        {u"0XfF ", true, 0xFF, 4},           {u"42 ", true, 42, 2},
        {u"@itemrare>", true, 0xFFFFD24F, 9}, {u"$NoSuchStyle>", false, 0xFFFFFFFF, 12},
        {u"-1", false, 0xFFFFFFFF, 0},
    };
    for (const V& v : values) {
        const char16_t* p = v.text;
        // A value no row expects, so the FFFFFFFF of the failing rows proves that the call writes
        // the output on failure too.
        u32 out = 7;
        EXPECT_EQ(CtlTextMlConvertUnsigned(&p, &out, v.text), v.ok) << NarrowString(v.text);
        EXPECT_EQ(out, v.value) << NarrowString(v.text);
        // The call moves p itself; its distance from the start is what was consumed.
        EXPECT_EQ(u32(p - v.text), v.consumed) << NarrowString(v.text);
    }
}

// Fixed-advance text: 10 units a character, a line feed takes the rest of
// the line. Records each placed piece as "text@x,top".
struct Geometry {
    std::vector<std::string> pieces;
    // Places as many characters as fit between the pen and the right edge, then moves the pen and
    // returns how many it took; the layout offers the rest again on the next line. At width 60,
    // "abcdefgh" returns 6 and "gh" comes back in a second call.
    static u32 Text(const CtlTextMlStyle&, void* user, const FrRect& line, float* penX, const char16_t* run,
                    u32 count, FrRect* covered) {
        u32 n = 0;
        float x = *penX;
        // The small tolerance lets a character end exactly on the edge despite float rounding.
        while (n < count && x + 10.0f <= line.right + 0.001f) {
            x += 10.0f;
            // The line feed is counted before the loop ends, so it belongs to the piece ("a\n")
            // and isn't offered again.
            if (run[n++] == u'\n')
                break;
        }
        // When nothing fits, no piece is recorded, covered stays untouched and 0 is returned. The
        // layout has to cope with that without looping.
        if (n) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "@%g,%g", double(*penX), double(line.top));
            static_cast<Geometry*>(user)->pieces.push_back(NarrowString(std::u16string(run, n)) + buf);
            *covered = FrRect{*penX, line.bottom, x, line.top};
        }
        *penX = x;
        return n;
    }
    // Writes "+m" when a material came along, so the expected strings also show whether the lookup
    // worked. The y value is the lower edge: a picture 15 high at the top of the area is recorded
    // at 985.
    static void Image(const CtlTextMlStyle&, const void* material, float x, float y, const CtlTextMlParams& p,
                      void* user) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "img%s@%g,%g %gx%g", material ? "+m" : "", double(x), double(y),
                      double(p.size[0]), double(p.size[1]));
        static_cast<Geometry*>(user)->pieces.push_back(buf);
    }
};

// Formats with the same %g pattern as Geometry::Text, so that expected and recorded strings match
// character by character.
std::string At(const char* text, float x, float top) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s@%g,%g", text, double(x), double(top));
    return buf;
}

TEST(CtlTextMlLayoutTest, LinesBreaksIndentBulletAndFloats) {
    static const int kMaterial = 1;
    // Geometry::Image only asks whether the pointer is null, so the address of an int will do as a
    // material.
    const void* images[] = {&kMaterial};
    const float bsize[2] = {6, 4}, zero[2] = {0, 0}, offset[2] = {1, 2};
    // The recorder goes in before the bullet is set, so that the live object count at the end
    // covers whatever the bullet created.
    frtest::InstallRecorder();
    CtlTextMlSetBullet(u"bullet.tex", bsize, bsize, zero, bsize, offset);
    Geometry g;
    // An area 60 wide holds six characters of 10, and y grows upwards, so lines start at 1000 and
    // go down by 12.
    CtlTextMlLayout layout{{0, 0, 60, 1000}, 10, Geometry::Text, Geometry::Image, images, 1, nullptr, &g};
    // One and a half lines of 12, put through the same pixel snapping as the layout instead of a
    // fixed 18.
    const float brx = FrSnapToPixel(1.5f * 12.0f);
    struct G {
        const char16_t* text;
        std::vector<std::string> pieces;
    };
    // The 20x15 float covers 1000 down to 985. Lines at 1000 and 988 start above 985, so they
    // begin at x 20 and hold four characters; the line at 976 is past it and holds six again. The
    // 6x4 bullet sits at 30 - 6 - 5 + 1 = 20 across and 988 - 4 + 2 = 986 up. With consumeV the
    // pen drops to the image's lower edge, here 988 - 10 = 978.
    const G cases[] = {
        // lines advance by H + 2; a long run wraps
        {u"ab<br>cd", {At("ab", 0, 1000), At("cd", 0, 988)}},
        {u"abcdefgh", {At("abcdef", 0, 1000), At("gh", 0, 988)}},
        {u"a\nb", {At("a\n", 0, 1000), At("b", 0, 988)}},
        {u"a<brx>b<p>c", {At("a", 0, 1000), At("b", 0, 1000 - brx), At("c", 0, 1000 - brx - 24)}},
        // indentation in steps of 3 x H0
        {u"<indent>a<br>b</indent><br>c", {At("a", 30, 1000), At("b", 30, 988), At("c", 0, 976)}},
        // the bullet hangs left of the item's first line: 30 - width - 0.5 H0 + offset
        {u"a<li>b", {At("a", 0, 1000), "img+m@20,986 6x4", At("b", 30, 988)}},
        {u"<li size=(8,8)>b", {"img+m@18,982 8x8", At("b", 30, 988)}},
        // a left float narrows the lines beside it until the pen passes it
        {u"<img=0 size=(20,15)>aaaabbbbcccccc",
         {"img+m@0,985 20x15", At("aaaa", 20, 1000), At("bbbb", 20, 988), At("cccccc", 0, 976)}},
        // with textFlow 0 the edges stay narrowed
        {u"<img=0 size=(20,15) textFlow=0>aaaabbbbcccc",
         {"img+m@0,985 20x15", At("aaaa", 20, 1000), At("bbbb", 20, 988), At("cccc", 20, 976)}},
        // two floats: the narrowed area reaches down to the higher bottom,
        // where the flowing one gives its edge back; the other keeps its own
        {u"<img=0 size=(10,30) halign=right textFlow=0><img=0 size=(20,15)>aaabbbcccddeeeeeffff",
         {"img+m@50,970 10x30", "img+m@0,985 20x15", At("aaa", 20, 1000), At("bbb", 20, 988),
          At("cccdd", 0, 976), At("eeeee", 0, 964), At("ffff", 0, 952)}},
        {u"ab<img=0 size=(20,10) halign=right consumeV=1>c",
         {At("ab", 0, 1000), "img+m@40,978 20x10", At("c", 0, 978)}},
    };
    for (const G& c : cases) {
        // The layout holds a pointer to g, so all cases write into the same list.
        g.pieces.clear();
        CtlTextMlMarkup({0, 0, 0, 0, 0, 0, -1, 0, 0}, layout, c.text, nullptr);
        EXPECT_EQ(g.pieces, c.pieces) << NarrowString(c.text);
    }
    // Clearing the bullet has to come before the count, and the count before the recorder is
    // removed; otherwise the bullet's objects would still be alive or could no longer be counted.
    CtlTextMlSetBullet(nullptr, bsize, bsize, zero, bsize, offset);
    EXPECT_EQ(frtest::RecLiveObjects(), 0);
    frtest::RemoveRecorder();
}

TEST(CtlTextMlLayoutTest, EndsAtTheBottomAndReportsBounds) {
    Geometry g;
    // Room for two lines only: they span 1000 to 990 and 988 to 978, and a third from 976 would
    // reach 966, below the limit of 970. The null image callback is therefore never needed.
    CtlTextMlLayout layout{{0, 970, 30, 1000}, 10, Geometry::Text, nullptr, nullptr, 0, nullptr, &g};
    FrRect r;
    CtlTextMlMarkup({0, 0, 0, 0, 0, 0, -1, 0, 0}, layout, u"aaabbbcccddd<img=0 size=(1,1)>", &r);
    EXPECT_EQ(g.pieces, (std::vector<std::string>{At("aaa", 0, 1000), At("bbb", 0, 988)}));
    EXPECT_EQ(r.left, 0.0f);
    EXPECT_EQ(r.right, 30.0f);
    EXPECT_EQ(r.top, 1000.0f);
    // The lower edge of the last placed line (988 - 10), not the bottom of the area.
    EXPECT_EQ(r.bottom, 978.0f);
    // a line too narrow for one character ends the pass instead of looping
    layout.area.right = 5;
    g.pieces.clear();
    CtlTextMlMarkup({0, 0, 0, 0, 0, 0, -1, 0, 0}, layout, u"abc", &r);
    EXPECT_TRUE(g.pieces.empty());
}

// The loop variable is unsigned because a negative char would give a negative index into the digit
// table.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reads two digits per byte; a single digit left at the end is ignored.
std::string Unhex(const std::string& s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out += char(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// Every item of the generated corpus walks as the model of the language says.
TEST_F(CtlTextMlTest, MatchesTheModelOnAGeneratedCorpus) {
    std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Engine/Controls/textml/corpus.tsv");
    // Stops the test here, since a missing corpus would otherwise only show up as too few items.
    ASSERT_TRUE(in) << "model corpus missing";
    std::string line;
    int items = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t'))
            cols.push_back(col);
        // Splitting drops an empty last column, as for an item that logs nothing, so the row is
        // padded back to text, events and messages before it is indexed.
        cols.resize(3);
        std::string narrow = Unhex(cols[0]);
        std::u16string text(narrow.begin(), narrow.end());
        g_logged.clear();
        std::vector<std::string> events = Walk(text.c_str());
        std::string got;
        for (std::string e : events) {
            if (!got.empty())
                got += ';';
            // The last bar separates text from style, as the style never holds one. A run whose
            // text starts with "br" or "img " still has that bar, which is what tells it from a
            // real break or image.
            size_t bar = e.rfind('|');
            if (e.rfind("br", 0) == 0 && bar == std::string::npos)
                got += "B:" + e.substr(2);
            else if (e.rfind("img ", 0) == 0 && bar == std::string::npos)
                got += "I:" + e.substr(4);
            else
                got += "R:" + Hex(e.substr(0, bar)) + e.substr(bar);
        }
        std::string logged;
        for (int m : g_logged)
            logged += (logged.empty() ? "" : ",") + std::to_string(m);
        EXPECT_EQ(got, cols[1]) << narrow;
        EXPECT_EQ(logged, cols[2]) << narrow;
        // One wrong rule could fail thousands of items, so the first mismatch ends the loop.
        if (HasFailure())
            break;
        ++items;
    }
    // Guards against a corpus that is empty or cut short, which would pass without checking much.
    EXPECT_GT(items, 1000);
}

}  // namespace
