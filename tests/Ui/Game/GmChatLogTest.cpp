// The chat log: the line rewrite against an oracle written from its
// description and its quoting property over a random corpus, the edge
// cases, and the log's items, ageing, filters and links on the recording
// back end with a scripted clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/Pregame/UiRoot.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace chatlogtest {

using namespace ctltest;
using Words = std::vector<TextWord>;

// What the scripted neighbours answer from. Tests write to it directly and the callbacks read it
// when called, so a change takes effect without installing the neighbours again; both fixtures
// reset it in SetUp.
struct ChatFakes {
    u32 mode = 0;
    bool observing = false;
    std::set<u32> hidden;
    // Coded lines with their channels, handed out in this order by nextLine. The pointers it
    // returns point into these vectors, so fill this before the log is made and leave it alone
    // while the log reads.
    std::vector<std::pair<Words, u32>> stored;
    std::map<u32, Words> players;
    std::u16string filterWord = u"ab";
};
ChatFakes g;

// The copied range stops at the length TextCodedLen gives, so the closing 0 is added by hand; the
// result can then be passed on as a coded text.
Words Copy(const TextWord* coded) {
    Words w(coded, coded + TextCodedLen(coded));
    w.push_back(0);
    return w;
}

// Masks in place and keeps the length, so unit counts taken before or after the filter agree: with
// the word "ab", "cab" becomes "c--". Mode 0 changes nothing. The word must not be empty, since a
// match advances by its length.
void FakeFilter(char16_t* text, u32 mode) {
    if (mode == 0)
        return;
    std::u16string_view t(text);
    const size_t n = g.filterWord.size();
    for (size_t i = 0; i + n <= t.size();) {
        if (t.compare(i, n, g.filterWord) == 0) {
            for (size_t k = 0; k < n; ++k)
                text[i + k] = u'-';
            i += n;
        } else {
            ++i;
        }
    }
}

const GmChatLogNeighbours* Scripted() {
    static GmChatLogNeighbours n;
    // The kind follows from the code's length modulo 3, so a test picks it by spelling: "abc"
    // gives 0 (Skills), "abcd" gives 1 (Equip) and "xx" gives 2, which is no template.
    n.templateKind = [](const char16_t* code) { return u32(std::u16string_view(code).size() % 3); };
    n.filter = FakeFilter;
    n.filterMode = [] { return g.mode; };
    // A player missing from the map yields null, which is how the broadcast test gets a sender
    // without a name.
    n.playerName = [](u32 player) -> const TextWord* {
        auto it = g.players.find(player);
        return it == g.players.end() ? nullptr : it->second.data();
    };
    n.observing = [] { return g.observing ? 1u : 0u; };
    n.channelHidden = [](u32 channel) { return g.hidden.count(channel) ? 1u : 0u; };
    // The cursor belongs to the caller and moves on by one per line; null marks the end of the
    // stored lines.
    n.nextLine = [](u32* cursor, u32* channel) -> const TextWord* {
        if (*cursor >= g.stored.size())
            return nullptr;
        const auto& e = g.stored[(*cursor)++];
        *channel = e.second;
        return e.first.data();
    };
    return &n;
}

void Labels(u32 kind, TArray<char16_t>* out, void*) {
    const std::u16string s = kind == 0 ? u"Skills" : u"Equip";
    // The count includes the terminator, 7 units for "Skills", and the loop below runs to i ==
    // s.size() so that it is copied as well.
    out->SetCount(u32(s.size() + 1));
    for (u32 i = 0; i <= s.size(); ++i)
        (*out)[i] = s.c_str()[i];
}

struct Rewritten {
    std::u16string text;
    std::vector<GmChatLink> links;
};

// Runs the two steps in the order they depend on: the strip first, then the rewrite on the same
// array and link list. The input is copied with its terminator, and the result is read back up to
// the first 0.
Rewritten RewriteLine(const std::u16string& in, u32 channel) {
    TArray<char16_t> a;
    a.SetCount(u32(in.size() + 1));
    for (u32 i = 0; i <= in.size(); ++i)
        a[i] = in.c_str()[i];
    std::vector<GmChatLink> links;
    GmChatLineStripParagraphs(&a, channel, &links);
    GmChatLineRewrite(&a, channel, &links, Labels, nullptr);
    return {std::u16string(a.Ptr()), std::move(links)};
}

// Four digits per UTF-16 unit keep surrogates, spaces and brackets out of the oracle's line
// format, so the separators in it cannot be mistaken for text.
std::string Hex(std::u16string_view s) {
    std::string out;
    char b[8];
    for (char16_t c : s) {
        std::snprintf(b, sizeof b, "%04x", unsigned(c));
        out += b;
    }
    return out;
}

std::string Narrow16(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? char(c) : '?';
    return out;
}

// Tests the rewrite as plain functions on text, with the fakes installed but no frames or string
// files started.
class ChatRewrite : public ::testing::Test {
protected:
    void SetUp() override {
        g = ChatFakes{};
        GmChatLogSetNeighbours(Scripted());
    }
    void TearDown() override { GmChatLogSetNeighbours(nullptr); }
};

// Texts as a decoded chat line: a client part, the client's "<quote>" and
// a player's words from a small alphabet of brackets, tags and pairs.
struct Case {
    u32 channel, mode;
    std::u16string text;
    size_t userAt;  // where the player's words begin; npos without a quote
};

// The seed is fixed and the choices use plain modulo, so the corpus is the same on each call. Both
// corpus tests therefore see the same texts, and a failing case number can be found again.
std::vector<Case> Corpus() {
    // Loose brackets and tag halves build broken markup, while the two whole references make links
    // likely enough to occur: the code "abc" is a template under the fake and "cd" is not.
    static const std::u16string kPieces[] = {
        u"[", u";", u"]", u"<", u"p", u">", u"<p>", u"<quote>", u"<quote=3>", u"<a=5>", u"</a>",
        u"a", u"b", u"ab", u"x", u"Z", u" ", u"\xD83D\xDE00", u"[My Build;abc]", u"[n;cd]",
    };
    static const u32 kChannels[] = {0, 1, 3, 9, 11, 12, 13};
    std::mt19937 rng(20261216);
    std::vector<Case> out;
    // The description's own examples first.
    const std::u16string pre = u"<a=1>Ann</a>: ";
    for (const std::u16string& s : {std::u16string(u"[Build;xx] and [My Build;abc]"), std::u16string(u"[My Build;abc]"),
                                    std::u16string(u"a<p>b"), std::u16string(u"<a=9>x</a><quote>y")})
        for (u32 ch : {0u, 3u, 11u, 12u})
            out.push_back({ch, 0, pre + u"<quote>" + s, pre.size() + 7});
    // The 16 are the examples above, four texts on four channels; the random cases come on top.
    while (out.size() < 5000 + 16) {
        Case c;
        c.channel = kChannels[rng() % std::size(kChannels)];
        c.mode = rng() % 3;
        const bool quoted = rng() % 10 != 0;
        // The second client part holds a paragraph tag of its own, so the strip also meets one
        // that no player typed.
        c.text = rng() % 2 ? pre : u"x<p>";
        // Taken before "<quote>" is appended, hence the 7 for its length. About one case in ten
        // has no quote and gets npos.
        c.userAt = quoted ? c.text.size() + 7 : std::u16string::npos;
        if (quoted)
            c.text += u"<quote>";
        const u32 n = rng() % 24;
        for (u32 i = 0; i < n; ++i)
            c.text += kPieces[rng() % std::size(kPieces)];
        out.push_back(std::move(c));
    }
    return out;
}

// Hands all cases to the Python script in one run, one line per case with channel, mode and hex
// text, and returns its output lines in the same order. An output line is kept when its newline
// comes, so a cut-off last line shows as a wrong count in the caller.
std::vector<std::string> RunOracle(const std::vector<Case>& cases) {
    const std::string in = std::string(TL_TEST_BUILD_DIR) + "/chatlog_oracle_in.txt";
    if (std::FILE* f = std::fopen(in.c_str(), "w")) {
        for (const Case& c : cases)
            std::fprintf(f, "%u %u %s\n", c.channel, c.mode, Hex(c.text).c_str());
        std::fclose(f);
    }
    const std::string cmd =
        std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tests/Ui/Game/chatlog_oracle.py' < '" + in + "'";
    std::vector<std::string> lines;
    std::string out, line;
    EXPECT_EQ(TestPyCommand(cmd, &out), 0) << "oracle failed";
    for (char c : out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    std::remove(in.c_str());
    return lines;
}

TEST_F(ChatRewrite, StripAndRewriteEqualTheOracle) {
    const std::vector<Case> cases = Corpus();
    const std::vector<std::string> want = RunOracle(cases);
    // The loop indexes both lists together, so a short answer from the script has to stop the test
    // here.
    ASSERT_EQ(want.size(), cases.size());
    u32 linked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The rewrite asks for the filter mode through the neighbours, so it must be set before
        // the call; the script got the same mode in its input line.
        g.mode = cases[i].mode;
        const Rewritten r = RewriteLine(cases[i].text, cases[i].channel);
        // Builds the script's output format: the text in hex, a bar, then the links as
        // id:kind:code:name parted by commas. A line without links ends at the bar.
        std::string got = Hex(r.text) + "|";
        for (size_t k = 0; k < r.links.size(); ++k) {
            const GmChatLink& l = r.links[k];
            got += (k ? "," : "") + std::to_string(l.id) + ":" + std::to_string(l.kind) + ":" + Hex(l.code) + ":" +
                   Hex(l.name);
        }
        linked += r.links.empty() ? 0 : 1;
        ASSERT_EQ(got, want[i]) << "case " << i << " channel " << cases[i].channel << ": "
                                << Narrow16(cases[i].text);
    }
    EXPECT_GT(linked, 0u);  // the corpus reaches the link path
}

// Splits what follows the client part into the quoted characters and the
// markup around them.
void Split(std::u16string_view t, std::u16string* quoted, std::u16string* markup) {
    // A failed assertion in here leaves just this function; the caller goes on with what was
    // gathered so far.
    size_t i = 0;
    while (i < t.size()) {
        // A quote without a count takes in the rest of the text, whatever it looks like, so
        // nothing after it can be markup.
        if (t.compare(i, 7, u"<quote>") == 0) {
            *quoted += t.substr(i + 7);
            return;
        }
        if (t.compare(i, 7, u"<quote=") == 0) {
            const size_t close = t.find(u'>', i);
            ASSERT_NE(close, std::u16string_view::npos);
            // The count is in UTF-16 units after the '>'. In "<quote=4>see <a=2" it covers "see "
            // and the scan goes on at "<a=2".
            const size_t n = std::stoul(Narrow16(t.substr(i + 7, close - i - 7)));
            ASSERT_LE(close + 1 + n, t.size());
            *quoted += t.substr(close + 1, n);
            // Jumping over the counted run keeps tags a player typed inside it from being counted
            // as markup.
            i = close + 1 + n;
            continue;
        }
        *markup += t[i++];
    }
}

// Checks a property instead of fixed results: split into quoted text and markup, the quoted part
// must equal what was typed and the markup must be exactly the tags of the found links. A typed
// tag that escaped its quote would turn up in the markup.
TEST_F(ChatRewrite, EveryTypedCharacterStaysQuoted) {
    for (const Case& c : Corpus()) {
        if (c.userAt == std::u16string::npos)
            continue;
        // The filter stays off, since masked words would no longer equal the typed ones.
        g.mode = 0;
        const Rewritten r = RewriteLine(c.text, c.channel);
        // Where "<quote>" itself starts. Everything before it is the client's own and must come
        // through unchanged.
        const size_t clientPart = c.userAt - 7;
        ASSERT_EQ(r.text.compare(0, clientPart, c.text, 0, clientPart), 0);
        std::u16string quoted, markup;
        Split(std::u16string_view(r.text).substr(clientPart), &quoted, &markup);

        // What a player typed, less the paragraph tags of channel 11, with
        // each link's reference shown as its name.
        // Links come only after the last paragraph tag there.
        std::u16string typed = c.text.substr(c.userAt);
        size_t cursor = 0;
        if (c.channel == 11)
            for (size_t p = typed.find(u"<p>"); p != std::u16string::npos; p = typed.find(u"<p>", p)) {
                // The search resumes at the gap, so a tag that forms across it stays: "<<p>p>"
                // becomes "<p>" with the next search starting at 1, behind its '<'.
                typed.erase(p, 3);
                cursor = p;
            }
        std::u16string tags;
        // Replays the links in order on the typed text. Each reference shrinks to its name, and
        // its three tags join the expected markup.
        for (const GmChatLink& l : r.links) {
            const std::u16string ref = u"[" + l.name + u";" + l.code + u"]";
            const size_t p = typed.find(ref, cursor);
            ASSERT_NE(p, std::u16string::npos) << Narrow16(c.text);
            typed.replace(p, ref.size(), l.name);
            // Moving past the name makes a repeated reference match its own link, not the one
            // before it.
            cursor = p + l.name.size();
            const std::string id = std::to_string(l.id);
            // Room for the ten digits of the largest u32 and the terminator.
            char colour[16];
            std::snprintf(colour, sizeof colour, "%u", GmChatChannelAccentColour(c.channel));
            // The middle tag is empty here because the name inside it is quoted text, which Split
            // collects on the other side.
            tags += u"<a=" + std::u16string(id.begin(), id.end()) + u" color=@Quest>[" +
                    (l.kind ? u"Equip" : u"Skills") + u"</a><a=" + std::u16string(id.begin(), id.end()) +
                    u" color=" + std::u16string(colour, colour + std::strlen(colour)) + u"></a><a=" +
                    std::u16string(id.begin(), id.end()) + u" color=@Quest>]</a>";
        }
        EXPECT_EQ(quoted, typed) << Narrow16(c.text);
        EXPECT_EQ(markup, tags) << Narrow16(c.text);
    }
}

TEST_F(ChatRewrite, EdgeCases) {
    const std::u16string pre = u"<a=1>Ann</a>: ";
    struct Row {
        const char* what;
        u32 channel;
        std::u16string typed;
        std::u16string shown;  // after the client part
        size_t links;
    };
    // The counts can be checked by hand: "[Build;xx]" has 10 units, the space 1 and "[My
    // Build;abc]" 14, which makes the 25 of the first row. In the empty name row the second
    // reference would be a template, so the row also shows that the scan stops at the first one
    // refused.
    const Row rows[] = {
        {"a code that is no template ends the scan", 0, u"[Build;xx] [My Build;abc]",
         u"<quote=25>[Build;xx] [My Build;abc]", 0},
        {"a template becomes a link", 0, u"see [My Build;abc]!",
         u"<quote=4>see <a=2 color=@Quest>[Skills</a><a=2 color=4292927712><quote=8>My Build</a>"
         u"<a=2 color=@Quest>]</a><quote=1>!",
         1},
        {"no links on channel 3", 3, u"[My Build;abc]", u"<quote=14>[My Build;abc]", 0},
        {"no links on channel 12", 12, u"[My Build;abc]", u"<quote=14>[My Build;abc]", 0},
        {"an empty name is no reference", 0, u"[;abc][n;abcd]", u"<quote=14>[;abc][n;abcd]", 0},
        {"an empty code is no reference", 0, u"[n;]", u"<quote=4>[n;]", 0},
        {"paragraphs go on channel 11", 11, u"a<p>b", u"<quote=1>a<quote=1>b", 0},
        {"paragraphs stay elsewhere", 0, u"a<p>b", u"<quote=5>a<p>b", 0},
        {"a typed quote before a paragraph stays literal", 11, u"<quote><p><a=9>z",
         u"<quote=7><quote><quote=6><a=9>z", 0},
        {"counts are UTF-16 units", 0, u"\xD83D\xDE00", u"<quote=2>\xD83D\xDE00", 0},
    };
    for (const Row& row : rows) {
        const Rewritten r = RewriteLine(pre + u"<quote>" + row.typed, row.channel);
        EXPECT_EQ(Narrow16(r.text), Narrow16(pre + row.shown)) << row.what;
        EXPECT_EQ(r.links.size(), row.links) << row.what;
    }
    // Link ids start at 2 because 1 is the sender's name. Codes of 4 units and of 1 unit both give
    // kind 1 under the fake.
    const Rewritten r = RewriteLine(pre + u"<quote>[My Build;abcd][Gear;a]", 0);
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[0].id, 2u);
    EXPECT_EQ(r.links[0].kind, 1u);
    EXPECT_EQ(r.links[0].code, u"abcd");
    EXPECT_EQ(r.links[1].id, 3u);
    EXPECT_EQ(r.links[1].name, u"Gear");
    // Without the client's quote the text is the client's own markup.
    EXPECT_EQ(RewriteLine(u"<b>[My Build;abc]</b>", 0).text, u"<b>[My Build;abc]</b>");
}

// With "quote" as the bad word, a filter run over finished markup would destroy the quote tags.
// The words are masked instead, the link's name among them, and the counts still fit: "----- " is
// 6 units.
TEST_F(ChatRewrite, TheFilterMasksWordsButNeverTheMarkup) {
    g.mode = 1;
    g.filterWord = u"quote";
    const Rewritten r = RewriteLine(u"A: <quote>quote [quote;abc]", 0);
    EXPECT_EQ(Narrow16(r.text), "A: <quote=6>----- <a=2 color=@Quest>[Skills</a><a=2 color=4292927712><quote=5>-----</a>"
                                "<a=2 color=@Quest>]</a>");
    g.filterWord = u"ab";
    // The client's part before the quote is filtered too, so its "ab" becomes "--".
    EXPECT_EQ(Narrow16(RewriteLine(u"ab: <quote>cab", 0).text), "--: <quote=3>c--");
    g.mode = 0;
    EXPECT_EQ(Narrow16(RewriteLine(u"ab: <quote>cab", 0).text), "ab: <quote=3>cab");
}

// ---------------------------------------------------------------- the log

constexpr u32 kStringFiles = 74;
// The string files are served under consecutive file ids from here on.
constexpr u32 kFirstFile = 0x4C000;
constexpr TextId kLiteral = 20;

// Wraps the text as the string argument of text kLiteral, which shows that argument as it is.
// Tests can thus feed literal words through the normal decoding.
Words Lit(const std::u16string& s) {
    return Copy(TextEncodeIdArgs(kLiteral, {TextArgStr(7, s.c_str())}));
}

// Every text drawn under a frame, depth first.
void Drawn(FrHandle f, std::string* out) {
    // The harness appends details after a '#', which are cut off here; a drawn text with a '#' of
    // its own would be cut there too.
    for (const std::string& t : CtlTest::Texts(f)) {
        *out += t.substr(0, t.find('#'));
        out->push_back('|');
    }
    // A frame's own texts come before those of its children, which is why a sender's name, drawn
    // by a child, ends up last in the expected strings.
    for (FrHandle c = FrFrameGetRelative(f, 1, 0); c; c = FrFrameGetRelative(f, 5, c))
        Drawn(c, out);
}

// Runs a real log under a parent frame that records the notifications and events reaching it. Time
// moves only through Tick, so ageing and fading can be checked to a fraction of a second.
class ChatLogTest : public CtlTest {
protected:
    void SetUp() override {
        StartFramesAndText();
        const char16_t* names[kStringFiles];
        for (u32 file = 0; file < kStringFiles; ++file) {
            std::string path = TL_TEST_BUILD_DIR;
            path += "/tests/Ui/Game/chat_strings/0/";
            path += std::to_string(file);
            path += ".bin";
            std::ifstream in(path, std::ios::binary);
            // A string file that cannot be opened is skipped here, but its name is still
            // registered below, so the numbering of the others does not shift.
            if (in.good())
                FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFirstFile + file, 0}] =
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            FileIdToName(kFirstFile + file, m_files[file]);
            // The list holds pointers into m_files, whose buffers last as long as the fixture.
            names[file] = m_files[file];
        }
        TextSetLanguageFiles(0, kStringFiles, names);
        TextSetLanguage(0);
        g = ChatFakes{};
        // Must come before a log is made, because a new log fetches the stored lines through the
        // neighbours.
        GmChatLogSetNeighbours(Scripted());
        parent = Parent();
        // Notes sender clicks and template events as narrow strings at once, so the tests do not
        // depend on the records after the message has ended.
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_CHILD_NOTIFY) {
                auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
                if (n->code == GM_CHAT_LOG_NAME_CLICKED && n->first)
                    clickedNames.push_back(Narrow(reinterpret_cast<const char16_t*>(n->first)));
            } else if (m->id == GM_CHAT_TEMPLATE_EVENT && w) {
                auto* e = reinterpret_cast<const GmChatTemplateEvent*>(w);
                templates.push_back(std::to_string(e->kind) + ":" + Narrow(e->code->Ptr()) + ":" + Narrow(e->name));
            }
            return std::nullopt;
        });
        FrFrameSubscribe(parent, GM_CHAT_TEMPLATE_EVENT);
    }
    // The frames go first, while the fakes are still installed; the default neighbours return
    // after that.
    void TearDown() override {
        FrFrameDestroy(parent);
        FrContentTick(0);
        GmChatLogSetNeighbours(nullptr);
        StopFramesAndText();
    }

    FrHandle MakeLog(float height = 400) {
        log = FrFrameCreate(parent, 0, 4, GmChatLogProc, 0, nullptr);
        FrFrameSetRect(log, {0, 0}, {600, height});
        return log;
    }
    void Add(u32 channel, const std::u16string& text) {
        const Words w = Lit(text);
        GmChatLogAddLine(log, channel, w.data(), 0);
    }
    // Two rounds, so that messages caused by the first paint are delivered and painted as well.
    void Settle() {
        Deliver();
        Paint();
        Deliver();
        Paint();
    }
    FrHandle List() { return GmChatLogList(log); }
    // Walks the list by item id, oldest line first. The next handle starts at 0 in each round, so
    // the walk ends when the list has no further item.
    std::vector<FrHandle> Items() {
        std::vector<FrHandle> out;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(List(), CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back(item);
            FrHandle next = 0;
            CtlFrameListGetRelative(List(), CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        return out;
    }
    std::string Shown(FrHandle item) {
        std::string s;
        Drawn(item, &s);
        return s;
    }
    // Timers run before the content tick, so a fade started by a timer already receives this
    // step's seconds. LinesAgeAndFadeOnlyWhilePassive counts on this order.
    static void Tick(float seconds) {
        FrTimerTickAll(seconds);
        FrContentTick(seconds);
    }
    static u32 Old(FrHandle item) {
        u32 old = 0;
        FrFrameSend(item, GM_CHAT_LINE_MSG_GET_OLD, FrParam(&old), 0);
        return old;
    }

    FrHandle parent = 0, log = 0;
    std::vector<std::string> clickedNames, templates;

private:
    char16_t m_files[kStringFiles][FILE_NAME_CHARS];
};

// Five lines remain of six, in the order added: the two on channel 11 are items 0 and 3, and the
// same typed tag on channel 0 is item 4.
TEST_F(ChatLogTest, LinesShowByChannel) {
    MakeLog();
    Add(11, u"<a=1>Ann</a>: <quote>a<p>b");
    Add(7, u"never");
    Add(13, u"<quote>hello");
    Add(0, u"<a=1>Bo</a>: <quote><a=2>x</a>");
    Add(11, u"<a=1>Ann</a>: <quote>ab");
    Add(0, u"<a=1>Ann</a>: <quote>a<p>b");
    Settle();
    const std::vector<FrHandle> items = Items();
    ASSERT_EQ(items.size(), 5u);  // channel 7 is dropped
    // On channel 11 the paragraph tag goes: one line as high as "ab".
    EXPECT_EQ(Shown(items[0]), ": |a|b|Ann|");
    FrSize size[5];
    for (u32 i = 0; i < 5; ++i)
        FrFrameGetGeometry(items[i], nullptr, &size[i], nullptr, nullptr);
    EXPECT_EQ(size[0].height, size[3].height);
    EXPECT_EQ(Shown(items[4]), ": |a<p>b|Ann|");  // elsewhere a typed tag is text
    EXPECT_EQ(Shown(items[1]), "Note: |hello|");
    EXPECT_EQ(Shown(items[2]), ": |<a=2>x</a>|Bo|");
    // An item's user data is the channel of its line.
    EXPECT_EQ(FrFrameGetUserData(items[2]), 0u);
    EXPECT_EQ(FrFrameGetUserData(items[0]), 11u);
}

// Sends each of the four chat messages with its own kind of sender: none, a coded name, a plain
// name with a tag, and a player number to look up. Nine broadcasts leave six lines.
TEST_F(ChatLogTest, BroadcastsComposeTheirLines) {
    MakeLog();
    g.players[4] = Lit(u"Cy");
    const Words msg = Lit(u"hi"), who = Lit(u"Di");
    const UiChatText text{0, msg.data()};
    FrMsgBroadcast(0x1000007E, FrParam(&text), 0);
    const UiChatValue value{0, msg.data(), who.data()};
    FrMsgBroadcast(0x1000007F, FrParam(&value), 0);
    // An empty tag must leave no brackets behind, as the line from "Flo" shows.
    const UiChatName tagged{0, msg.data(), u"Ed", u"TAG"}, plain{0, msg.data(), u"Flo", u""};
    FrMsgBroadcast(0x10000080, FrParam(&tagged), 0);
    FrMsgBroadcast(0x10000080, FrParam(&plain), 0);
    // Player 9 is not in the fake's map, so no name is found and its line is left out.
    const UiChatPlayer guild{1, msg.data(), 4}, watch{11, msg.data(), 4}, unknown{0, msg.data(), 9};
    FrMsgBroadcast(0x10000081, FrParam(&guild), 0);
    g.observing = true;
    FrMsgBroadcast(0x10000081, FrParam(&watch), 0);
    FrMsgBroadcast(0x10000081, FrParam(&unknown), 0);
    const UiChatText beyond{15, msg.data()};  // no such channel: left out
    FrMsgBroadcast(0x1000007E, FrParam(&beyond), 0);
    const TextWord broken[] = {1, 0};  // not a coded text: left out
    const UiChatValue bad{0, broken, who.data()};
    FrMsgBroadcast(0x1000007F, FrParam(&bad), 0);
    Settle();
    std::vector<std::string> shown;
    for (FrHandle item : Items())
        shown.push_back(Shown(item));
    // The sender's link button draws after the line's own text.
    const std::vector<std::string> want = {"hi|",         ": |hi|Di|",        ": |hi|Ed [TAG]|", ": |hi|Flo|",
                                           "Guild |: |hi|Cy|", " watching: |hi|Cy|"};
    EXPECT_EQ(shown, want);
}

// Fills the log to its limit, scrolls up and adds one line more. The item count must hold, and the
// lines being read must not move although the oldest one leaves the top.
TEST_F(ChatLogTest, TheOldestItemIsReusedAndScrolledUpLinesStayStill) {
    MakeLog(200);
    for (u32 i = 0; i < GM_CHAT_LOG_ITEMS; ++i)
        Add(0, u"<quote>line " + std::u16string(1, char16_t(u'A' + i % 26)));
    Settle();
    GmChatLogSetInteractive(log, 1);
    Settle();
    const FrHandle view = GmChatLogView(log);
    CtlViewBarState s{};
    CtlViewGetScrollY(view, &s);
    // max - page + 1 is the lowest scroll position. It has to lie beyond 100, or the next step
    // would land at the bottom, where the view is not scrolled up at all.
    ASSERT_GT(s.max - i32(s.page) + 1, 100);
    CtlViewSetScrollY(view, 100);
    Settle();
    const FrHandle first = Items().front();
    const FrHandle watched = Items()[150];
    FrRect before{}, after{};
    FrFrameGetVisibleRect(&before, watched);
    Add(3, u"<quote>newest");
    Settle();
    EXPECT_EQ(Items().size(), GM_CHAT_LOG_ITEMS);
    // Comparing handles shows that the frame itself was moved to the end, not destroyed and made
    // anew.
    EXPECT_EQ(Items().back(), first);  // the oldest item became the new line
    EXPECT_EQ(FrFrameGetUserData(first), 3u);
    FrFrameGetVisibleRect(&after, watched);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(after.top, before.top);

    // Passive: the view follows the newest line.
    GmChatLogSetInteractive(log, 0);
    Add(0, u"<quote>after");
    Settle();
    CtlViewGetScrollY(view, &s);
    EXPECT_GE(s.pos, s.max - i32(s.page) + 1);
}

TEST_F(ChatLogTest, LinesAgeAndFadeOnlyWhilePassive) {
    MakeLog();
    Add(0, u"<quote>passive");
    Settle();
    const FrHandle item = Items().front();
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(item), 1.0f);
    // The line's time ends between 18.4 and 18.6 seconds, so these two ticks close in on it from
    // both sides.
    Tick(18.4f);
    EXPECT_EQ(Old(item), 0u);
    Tick(0.2f);
    EXPECT_EQ(Old(item), 1u);
    Tick(1.25f);  // the fade began with the tick that ended the time
    // The fade lasts 2.5 seconds and has had 0.2 + 1.25 = 1.45 of them, so alpha is about 0.42.
    // The next 1.5 seconds run past its end and leave 0.
    EXPECT_NEAR(FrFrameGetAlpha(item), 1.0f - 1.45f / 2.5f, 0.01f);
    Tick(1.5f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(item), 0.0f);

    // In the full state an old line stays and shows.
    GmChatLogSetInteractive(log, 1);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(item), 1.0f);
    EXPECT_TRUE(FrFrameIsEnabled(item));
    Add(0, u"<quote>full");
    const FrHandle second = Items().back();
    Tick(18.6f);
    Tick(3.0f);
    // The line still counts as old in the full state; it is the fade that does not happen.
    EXPECT_EQ(Old(second), 1u);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(second), 1.0f);
    // Back to passive: old lines are disabled, alpha untouched.
    GmChatLogSetInteractive(log, 0);
    EXPECT_FALSE(FrFrameIsEnabled(second));
}

TEST_F(ChatLogTest, HiddenChannelsAndReplayedLines) {
    // Set before MakeLog, since the log reads these lines when it is created. They arrive already
    // old, so the passive log shows none of them.
    g.stored = {{Lit(u"<quote>stored one"), 0}, {Lit(u"<quote>stored two"), 9}};
    MakeLog();
    GmChatLogSetInteractive(log, 0);
    Settle();
    std::vector<FrHandle> items = Items();
    ASSERT_EQ(items.size(), 2u);
    for (FrHandle item : items) {
        EXPECT_EQ(Old(item), 1u);
        EXPECT_FLOAT_EQ(FrFrameGetAlpha(item), 0.0f);
        EXPECT_FALSE(FrFrameIsEnabled(item));
    }
    GmChatLogSetInteractive(log, 1);
    for (FrHandle item : items) {
        EXPECT_FLOAT_EQ(FrFrameGetAlpha(item), 1.0f);
        EXPECT_TRUE(FrFrameIsEnabled(item));
    }

    // Hiding channel 9 disables its line at once; showing it brings it back
    // at full alpha.
    GmChatLogSetInteractive(log, 0);
    // Changing the set does nothing by itself; the log asks again about its channels when the
    // broadcast below arrives.
    g.hidden = {9};
    const u32 pref[2] = {6, 1};
    FrMsgBroadcast(0x1000013D, FrParam(pref), 0);
    // Old lines are disabled in the passive state, yet this broadcast enables those whose channel
    // is shown, however old they are.
    EXPECT_TRUE(FrFrameIsEnabled(items[0]));
    EXPECT_FALSE(FrFrameIsEnabled(items[1]));
    g.hidden.clear();
    FrMsgBroadcast(0x1000013D, FrParam(pref), 0);
    EXPECT_TRUE(FrFrameIsEnabled(items[1]));
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(items[1]), 1.0f);
    // A hidden channel's new line comes disabled.
    g.hidden = {2};
    Add(2, u"<quote>hidden");
    // Unlike a line on a dropped channel, this one does get an item, so it can appear once its
    // channel is shown again.
    EXPECT_FALSE(FrFrameIsEnabled(Items().back()));
}

TEST_F(ChatLogTest, LinksRaiseTheNameAndTheTemplate) {
    MakeLog();
    Add(0, u"<a=1>Ann</a>: <quote>try [My Build;abc] now");
    Settle();
    const FrHandle item = Items().front();
    EXPECT_NE(Shown(item).find("[Skills"), std::string::npos) << Shown(item);
    const FrHandle text = FrFrameGetChild(item, 0);
    // Raises the clicks directly from the line's text frame. Id 1 is the sender and 2 the
    // template; 3 belongs to no link and must add nothing to either list.
    for (u32 id : {1u, 2u, 3u})
        FrFrameNotifyParent(text, CTLTEXTML_LINK_CLICK, id, 0);
    EXPECT_EQ(clickedNames, std::vector<std::string>{"Ann"});
    EXPECT_EQ(templates, std::vector<std::string>{"0:abc:My Build"});
}

}  // namespace chatlogtest
