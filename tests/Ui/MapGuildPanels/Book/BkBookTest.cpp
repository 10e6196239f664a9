// The two-page book's page-turn state against its Python reference
// (tests/Ui/MapGuildPanels/book_turn_oracle.py): scripted presses, drags,
// releases, jumps and ticks at 60 Hz and at irregular steps give the same
// position, velocity, spreads, turning page, leaf records and sounds after
// every command.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/Book/BkBook.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "tests/TestPyRun.h"

namespace bkbooktest {

// Plays text scripts through the book functions and through a Python program, then compares one
// row of state per command. RunClient swaps in readers that collect sounds in g_sounds and take
// the time from g_now, so timing comes from the script and not from a real clock. Both globals are
// shared by the tests and written as a script runs. Further tests check the click zones, the fatal
// page limit and the leaf geometry against tables of numbers.
std::vector<u32> g_sounds;
u32 g_now = 0;

// Starts from the default readers and replaces two, so the remaining ones behave as usual.
BkReaders Readers() {
    BkReaders r = *BkDefaultReaders();
    r.uiSound = [](u32 file) { g_sounds.push_back(file); };
    r.nowMs = [] { return g_now; };
    return r;
}

// The same commands as the reference reads, on the client's state.
std::vector<std::string> RunClient(const std::string& script) {
    // Static because the book code is handed a pointer to the table, which must stay valid until
    // the readers are set back to null.
    static const BkReaders readers = Readers();
    BkSetReaders(&readers);
    BkContextCreate();
    BkContextGet()->bookId = 0;
    BkBook b;
    BkLeafRecord leaves[2] = {{1, -1}, {0, -1}};
    std::vector<std::string> out;
    std::istringstream in(script);
    std::string line;
    g_sounds.clear();
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string op;
        // A blank line gives no row, so the number of rows equals the number of commands, which is
        // what the size check relies on.
        if (!(w >> op))
            continue;
        u32 changed = 0;
        float x = 0, y = 0;
        long p = 0, t = 0;
        // The first number is the spread count and the second the page to open at. The book and
        // leaf records start afresh, and the zero-length tick updates the leaves so that the row
        // shows the opened book.
        if (op == "book") {
            w >> p >> t;
            b = BkBook{};
            b.spreadCount = u32(p);
            leaves[0] = {1, -1};
            leaves[1] = {0, -1};
            BkBookJump(&b, i32(t), 1);
            changed = BkBookTick(&b, leaves, 0);
        } else if (op == "press") {
            w >> x >> y >> t;
            // Set before the call, so that a read through nowMs inside it gets the script's time.
            g_now = u32(t);
            BkBookPress(&b, x, y);
        } else if (op == "drag") {
            w >> x;
            BkBookDrag(&b, x);
        } else if (op == "release") {
            w >> x >> y >> t;
            g_now = u32(t);
            BkBookRelease(&b, x, y);
        } else if (op == "goto") {
            w >> p;
            BkBookGoTo(&b, i32(p));
        } else if (op == "jump") {
            w >> p >> t;
            BkBookJump(&b, i32(p), u32(t));
        } else if (op == "tick") {
            // Read as text and converted by strtof, so the step goes straight to the nearest
            // float.
            std::string dt;
            w >> dt;
            changed = BkBookTick(&b, leaves, std::strtof(dt.c_str(), nullptr));
        }
        char s[256];
        // Nine significant digits identify a float exactly. Position and velocity must stay the
        // first two columns, since ExpectSame reads those with a tolerance and compares the rest
        // as text.
        std::snprintf(s, sizeof s, "%.9g %.9g %d %d %d %u %u %d %u %d %u", double(b.position), double(b.velocity),
                      b.currentSpread, b.targetSpread, b.turningPage, b.direction, leaves[0].onTop, leaves[0].page,
                      leaves[1].onTop, leaves[1].page, changed);
        std::string row = s;
        // Sounds follow on the row of the command that caused them, and the list is emptied after
        // it. A sound one tick early or late therefore shows up as a difference.
        for (u32 f : g_sounds)
            row += " " + std::to_string(f);
        g_sounds.clear();
        out.push_back(row);
    }
    BkContextDestroy();
    BkSetReaders(nullptr);
    return out;
}

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value. If the program
// fails, whatever it printed is still returned and the comparison goes on from there.
std::vector<std::string> Oracle(const std::string& script) {
    std::string got;
    EXPECT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/book_turn_oracle.py"},
                            script, &got),
              0);
    std::vector<std::string> out;
    std::istringstream in(got);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Floats within a millionth of the larger, everything else exact.
void ExpectSame(const std::vector<std::string>& got, const std::vector<std::string>& want, const std::string& script) {
    // Must stop here on a mismatch, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::istringstream g(got[i]), r(want[i]);
        double a[2], c[2];
        g >> a[0] >> a[1];
        r >> c[0] >> c[1];
        // The tolerance grows with the value: at position 400 a difference of 0.0004 passes, while
        // below 1 it stays at a fixed 0.000001.
        for (u32 k = 0; k < 2; ++k)
            EXPECT_NEAR(a[k], c[k], 1e-6 * std::max({1.0, std::abs(a[k]), std::abs(c[k])})) << "step " << i;
        std::string restG, restR;
        std::getline(g, restG);
        std::getline(r, restR);
        EXPECT_EQ(restG, restR) << "step " << i << "\n" << script;
    }
}

std::string Ticks(const char* dt, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::string("tick ") + dt + "\n";
    return s;
}
// The argument counts ticks, not passes through the table. The eight steps add up to about 0.47 s,
// so 40 ticks are five passes, or roughly 2.36 s.
std::string Irregular(int rounds) {
    static const char* steps[] = {"0.013", "0.05", "0.007", "0.1", "0.033", "0.0166667", "0.25", "0.002"};
    std::string s;
    for (int i = 0; i < rounds; ++i)
        s += std::string("tick ") + steps[i % 8] + "\n";
    return s;
}

TEST(BookTurn, EqualsTheReferenceTickByTick) {
    // The coordinates pick the zones tested in HotZonesInOrder: (500, 440) is the bottom-right
    // corner, (10, 10) the top-left, (400, 200) the right half and (100, 300) the left half. The
    // release times set how long a press lasted, from 10 ms for a click up to 1000 ms for a held
    // turn.
    const struct {
        const char* what;
        std::string script;
    } rows[] = {
        {"a click on the bottom-right corner turns forward",
         "book 5 0\npress 500 440 0\nrelease 500 440 80\n" + Ticks("0.0166667", 40)},
        {"a click mid right half falls back with sound 0",
         "book 5 1\npress 400 200 0\nrelease 400 200 50\n" + Ticks("0.0166667", 40)},
        {"released at 332 the turn completes",
         "book 5 1\npress 400 200 0\ndrag 332\n" + Ticks("0.0166667", 30) + "release 332 200 300\n" + Irregular(40)},
        {"released at 333 it falls back",
         "book 5 1\npress 400 200 0\ndrag 333\n" + Ticks("0.0166667", 30) + "release 333 200 300\n" + Irregular(40)},
        {"a turn held a second plays sound 0",
         "book 5 1\npress 400 200 0\ndrag 50\n" + Ticks("0.0166667", 60) + "release 50 200 1000\n" + Irregular(30)},
        {"turning back by the top-left corner and a drag",
         "book 6 3\npress 10 10 0\nrelease 10 10 10\n" + Ticks("0.0166667", 30) +
             "press 100 300 2000\ndrag 150\ndrag 200\n" + Irregular(10) + "release 200 300 2300\n" + Irregular(30)},
        {"no forward turn on the last page, no back turn on page 0",
         "book 3 2\npress 500 440 0\nrelease 500 440 10\n" + Ticks("0.0166667", 3) +
             "jump 0 1\npress 10 10 20\nrelease 10 10 30\n" + Ticks("0.0166667", 3)},
        {"page 12 from the contents: three turns after a jump to 9",
         "book 19 0\ngoto 12\n" + Ticks("0.0166667", 90)},
        {"back from 15 to 2 at irregular steps", "book 19 15\ngoto 2\n" + Irregular(120)},
        {"jumps of one and two pages sound per page",
         "book 10 0\njump 2 0\n" + Ticks("0.0166667", 60) + "jump 1 0\n" + Irregular(40)},
        {"a jump while the leaf moves keeps its position, presses wait",
         "book 10 4\njump 6 0\n" + Ticks("0.0166667", 5) + "press 500 440 100\njump 8 0\n" + Irregular(80)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh book is built for each row, by the "book" command that begins its script.
        ExpectSame(RunClient(r.script), Oracle(r.script), r.script);
    }
}

TEST(BookTurn, HotZonesInOrder) {
    // Corners are 64 units square and win over the halves: (63.9, 63.9) is zone 0, but (64, 10) is
    // already the left half, zone 4. The halves meet at 256. The area is 512 by 450 with the far
    // edges excluded, so x = 512 or y = 450 gives zone 6.
    const struct {
        float x, y;
        u32 zone;
    } rows[] = {{0, 0, 0},     {63.9f, 63.9f, 0}, {64, 10, 4},    {448, 0, 1},   {511, 63, 1},  {10, 386, 2},
                {448, 449, 3}, {255, 200, 4},     {256, 200, 5},  {512, 10, 6},  {-1, 10, 6},   {100, 450, 6}};
    for (const auto& r : rows)
        EXPECT_EQ(BkBookHitZone(r.x, r.y), r.zone) << r.x << " " << r.y;
}

TEST(BookTurn, TurningPastTheBookIsFatal) {
    BkContextCreate();
    BkBook b;
    b.spreadCount = 3;
    // With three spreads the valid pages are 0 to 2, so 3 is the first one past the end. The death
    // happens in a child process, which is why the context still has to be destroyed here.
    EXPECT_DEATH(BkBookJump(&b, 3, 1), "past the book");
    BkContextDestroy();
}

}  // namespace bkbooktest

namespace bkbooktest {

TEST(BookLeaf, GeometryAcrossTheBook) {
    // {x, direction} -> left {shown, x, width}, right {shown, x, width, offset}, mirror, alpha, strip A {x, width},
    // strip B {x, width}.
    const struct {
        // Forward, at x = 100, each half is (512 - 100) / 2 = 206 wide, the right one starts at
        // 306 and its offset is 256 - 306 = -50. Backward, the halves are x / 2 = 50 wide and the
        // offset is 50 - 256 = -206. The shading strips meet at the fold and are at most 128 wide:
        // at x = 400 backward, strip A starts at 200 - 128 = 72.
        float x;
        u32 direction;
        u32 leftShown;
        float leftX, leftW;
        u32 rightShown;
        float rightX, rightW, offset;
        u32 mirror;
        float alpha, ax, aw, bx, bw;
    } rows[] = {
        {0, 1, 1, 0, 256, 1, 256, 256, 0, 1, 0, 128, 128, 256, 128},
        {100, 1, 1, 100, 206, 1, 306, 206, -50, 1, 1, 178, 128, 306, 128},
        {256, 1, 1, 256, 128, 1, 384, 128, -128, 1, 1, 256, 128, 384, 128},
        {400, 1, 1, 400, 56, 1, 456, 56, -200, 1, 92.0f / 64, 400, 56, 456, 56},
        {512, 1, 0, 512, 0, 0, 512, 0, -256, 1, 0, 512, 0, 512, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, -256, 0, 0, 0, 0, 0, 0},
        {100, 0, 1, 0, 50, 1, 50, 50, -206, 0, 1, 0, 50, 50, 50},
        {256, 0, 1, 0, 128, 1, 128, 128, -128, 0, 1, 0, 128, 128, 128},
        {400, 0, 1, 0, 200, 1, 200, 200, -56, 0, 92.0f / 64, 72, 128, 200, 128},
        {512, 0, 1, 0, 256, 1, 256, 256, 0, 0, 0, 128, 128, 256, 128},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " " + std::to_string(r.direction));
        BkLeafGeometry g{};
        BkLeafGeometryGet(r.x, 0, r.direction, &g);
        EXPECT_EQ(g.hidden, 0u);
        EXPECT_EQ(g.leftShown, r.leftShown);
        EXPECT_EQ(g.leftX, r.leftX);
        EXPECT_EQ(g.leftWidth, r.leftW);
        EXPECT_EQ(g.rightShown, r.rightShown);
        EXPECT_EQ(g.rightX, r.rightX);
        EXPECT_EQ(g.rightWidth, r.rightW);
        EXPECT_EQ(g.rightOffset, r.offset);
        EXPECT_EQ(g.mirror, r.mirror);
        // The table may hold the unclamped value: 92 / 64 is 1.4375 and is compared as 1.
        EXPECT_FLOAT_EQ(g.alpha, std::clamp(r.alpha, 0.0f, 1.0f));
        EXPECT_EQ(g.stripAX, r.ax);
        EXPECT_EQ(g.stripAWidth, r.aw);
        EXPECT_EQ(g.stripBX, r.bx);
        EXPECT_EQ(g.stripBWidth, r.bw);
    }
    // Lying open: both halves side by side, no shading; not turning: hidden.
    BkLeafGeometry g{};
    // With the second argument set, the position of 300 has no effect: the halves sit at 0 and 256
    // as in an open book.
    BkLeafGeometryGet(300, 1, 1, &g);
    EXPECT_EQ(g.leftShown + g.rightShown, 2u);
    EXPECT_EQ(g.leftX, 0);
    EXPECT_EQ(g.rightX, 256);
    EXPECT_EQ(g.rightOffset, 0);
    EXPECT_EQ(g.shading, 0u);
    // The same struct is reused, so only the hidden flag is checked; other fields may still hold
    // values from the call before.
    BkLeafGeometryGet(300, 0, 2, &g);
    EXPECT_EQ(g.hidden, 1u);
}

}  // namespace bkbooktest
