// The chat log: its ring of lines, hidden channels, the login server's chat
// notices, the whisper sound, the root interface's copies of chat
// broadcasts, and chat dumps in a temporary documents folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Chat/CommCli.h"
#include "tests/Client/ChatApi/CtTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"

namespace CtChatLogTest {

namespace fs = std::filesystem;
using chattest::Data;
using chattest::Notice;
using cttest::Fake;
using cttest::Lines;
using cttest::Words;

struct Log : ::testing::Test {
    chattest::World world;
    chattest::CleanTable table;
    Fake fake;
    void SetUp() override { CtChatStart(); }
    void Deliver(const std::vector<u8>& record) { CtChatLogHandleNotice(record.data(), u32(record.size())); }
    static std::string Chat(u32 channel, const TextWord* coded) {
        return "chat " + std::to_string(channel) + " " + Words(coded);
    }
    // Lines from the start, as "channel words".
    static Lines Kept() {
        // Walks the log as its readers do: the cursor starts at 0 and CtChatLogNextLine moves it
        // until it returns null. The channel must then read CT_CHANNEL_END, which every call of
        // this helper checks, also for an empty log.
        Lines out;
        u32 cursor = 0, channel = 0;
        while (const TextWord* line = CtChatLogNextLine(&cursor, &channel))
            out.push_back(std::to_string(channel) + " " + Words(line));
        EXPECT_EQ(channel, CT_CHANNEL_END);
        return out;
    }
};

// The number argument makes the line for each i different, so a test can tell which one was kept.
const TextWord* Line(u32 i) {
    return TextEncodeIdArgs(100, {TextArgNum(1, i)});
}

TEST_F(Log, TheRingKeepsTheLast256LinesOldestFirst) {
    CtChatLogAddLine(Line(0), CT_CHANNEL_NOT_KEPT);
    EXPECT_TRUE(Kept().empty());
    for (u32 i = 1; i <= CT_LOG_LINES + 1; ++i)
        CtChatLogAddLine(Line(i), i % 7 == 0 ? 8 : i % 7);
    const Lines kept = Kept();
    ASSERT_EQ(kept.size(), CT_LOG_LINES);
    EXPECT_EQ(kept.front(), "2 " + Words(Line(2)));  // the 257th took the first's slot
    EXPECT_EQ(kept.back(), "5 " + Words(Line(257)));
    // A cursor past the end stays there.
    u32 cursor = CT_LOG_LINES, channel = 0;
    EXPECT_EQ(CtChatLogNextLine(&cursor, &channel), nullptr);
    EXPECT_EQ(channel, CT_CHANNEL_END);

    // No log: nothing kept, nothing returned.
    CtChatStop();
    // With the chat stopped, adding a line must do nothing, and reading from a fresh cursor must
    // return null. The restart below then shows that this line was not saved up for the next log.
    CtChatLogAddLine(Line(1), 0);
    cursor = 0;
    EXPECT_EQ(CtChatLogNextLine(&cursor, &channel), nullptr);
    CtChatStart();
    EXPECT_TRUE(Kept().empty());  // a new login's log starts empty
}

TEST_F(Log, ChannelsAreHiddenByTheirPreferenceFlags) {
    struct Case {
        u32 flag;
        std::vector<u32> hidden;
    };
    // Each entry is a flag index and the channels it hides, in rising order because the loop below
    // collects them that way. Flag 9 hides two channels, 1 and 11; flags 0 and 5 hide none.
    const Case cases[] = {{0, {}},        {4, {0}}, {9, {1, 11}}, {8, {3}},
                          {6, {6}},       {7, {9}}, {10, {12}},   {5, {}}};
    for (const Case& c : cases) {
        // The flags are cleared before each case, so that the channels found hidden are the work
        // of one flag alone.
        std::fill(std::begin(fake.flags), std::end(fake.flags), 0);
        fake.flags[c.flag] = 1;
        std::vector<u32> hidden;
        for (u32 channel = 0; channel < CT_CHANNEL_COUNT; ++channel)
            if (CtChatLogIsChannelHidden(channel))
                hidden.push_back(channel);
        EXPECT_EQ(hidden, c.hidden) << "flag " << c.flag;
    }
}

// Builds a whisper record: a zero number, the sender's name field, then the text as UTF-16 units,
// low byte first. The added u'\0' puts the terminator into the data.
std::vector<u8> Whisper(const std::u16string& sender, const std::u16string& text) {
    Data d;
    d.U32(0).Name(sender);
    for (char16_t c : text + u'\0') {
        d.bytes.push_back(u8(c));
        d.bytes.push_back(u8(c >> 8));
    }
    return Notice(CT_NOTICE_WHISPER, d.bytes);
}

// Quiet time is counted per sender and from the last whisper, not from the last sound. Ann's third
// whisper comes 299999 ms after the one that sounded but 179999 ms after her second, so it is
// silent. Bob's first sounds at once, as he has a count of his own. Ann's fourth comes exactly
// 180000 ms after her third and sounds, so the limit itself counts as quiet.
TEST_F(Log, AWhisperSoundsAfterThreeQuietMinutes) {
    const std::string sound = std::to_string(CT_WHISPER_SOUND_FILE) + " 64";
    struct Step {
        u32 advanceMs;
        const char16_t* sender;
        bool sounds;
    };
    const Step steps[] = {
        {0, u"Ann", true},        {120000, u"Ann", false},  // two minutes apart
        {179999, u"Ann", false},  // each whisper starts her three minutes again
        {0, u"Bob", true},        {180000, u"Ann", true},   // three quiet minutes
        {1000, u"Bob", true},
    };
    for (const Step& s : steps) {
        fake.now += s.advanceMs;
        Deliver(Whisper(s.sender, u"hi"));
        EXPECT_EQ(Fake::Take(fake.sounds), s.sounds ? Lines{sound} : Lines{}) << cttest::Utf8(s.sender) << " +"
                                                                               << s.advanceMs;
        // The line is posted on channel 14 whether or not the sound played, and the sender becomes
        // the most recent name each time.
        EXPECT_EQ(Fake::Take(fake.posts),
                  Lines{Chat(14, TextEncodeIdArgs(1645, {TextArgStr(7, s.sender), TextArgStr(8, u"hi")}))});
        EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), s.sender);
    }
    // A sender name that fills its field is cut to a name; a text without
    // its terminator keeps its units.
    Data d;
    // The 26 letters given here come out as 19 in the posted line, which leaves one unit of a
    // 20-unit name for the terminator.
    d.U32(0).Name(u"Abcdefghijklmnopqrstuvwxyz");
    d.bytes.insert(d.bytes.end(), {'o', 0, 'k', 0});
    Deliver(Notice(CT_NOTICE_WHISPER, d.bytes));
    EXPECT_EQ(Fake::Take(fake.posts), Lines{Chat(14, TextEncodeIdArgs(1645, {TextArgStr(7, u"Abcdefghijklmnopqrs"),
                                                                             TextArgStr(8, u"ok")}))});
}

// Lays out a request result: code at 0, number at 4, the first string at 8 and the second at 1032,
// so the first has 1024 bytes, or 512 units. The strings are copied without a terminator; the
// zero-filled buffer ends them, so a string must be shorter than its area.
std::vector<u8> Result(u32 code, u32 number, const std::u16string& name, const std::u16string& second) {
    std::vector<u8> d(CT_REQUEST_RESULT_SIZE, 0);
    std::memcpy(d.data(), &code, 4);
    std::memcpy(d.data() + 4, &number, 4);
    std::memcpy(d.data() + 8, name.data(), 2 * name.size());
    std::memcpy(d.data() + 1032, second.data(), 2 * second.size());
    return Notice(CT_NOTICE_REQUEST_RESULT, d);
}

// The code comes first and the name starts at CT_NAMED_NAME_AT; the resize fills the bytes between
// with zeros.
std::vector<u8> Named(u32 code, const std::u16string& name) {
    Data d;
    d.U32(code);
    d.bytes.resize(CT_NAMED_NAME_AT);
    d.Name(name);
    return Notice(CT_NOTICE_NAMED, d.bytes);
}

TEST_F(Log, LoginServerNoticesBecomeChatLines) {
    fake.newauth = 1;
    // A kept record is found by its 16-byte id. The stored one has the bytes 1 to 16 and the other
    // key is all nines, so only the first leads to a line with the name "Support".
    GcNotice stored{};
    for (u32 i = 0; i < 16; ++i)
        stored.id[i] = u8(i + 1);
    StrCopyW(stored.name, u"Support", 20);
    fake.records = {stored};
    const std::vector<u8> storedKey(stored.id, stored.id + 16);
    const std::vector<u8> otherKey(16, 9);
    // The full form of a result line: the number in slot 1, the name in slot 7 and the second
    // string in slot 8. The codes 2, 23, 118 and 231 use it with different text ids.
    auto full = [](u32 text) {
        return Chat(10, TextEncodeIdArgs(text, {TextArgNum(1, 4), TextArgStr(7, u"Cid"), TextArgStr(8, u"why")}));
    };
    struct Case {
        const char* name;
        std::vector<u8> record;
        Lines posts;
        Lines logins;
        const char16_t* recent;  // the most recent name afterwards
    };
    // Codes 118 and 2 post a line and also make the name the most recent one; 231 and 23 post
    // without keeping it. Code 118 posts two lines, and their order matters. Code 123 posts
    // nothing and asks for a login with the newauth value set above. For notice 50 the limit is
    // 30: a count of 29 gives one line, and 30 adds text 1926.
    const Case cases[] = {
        {"123 logs in again", Result(123, 4, u"Cid", u"why"), {}, {"login 1"}, nullptr},
        {"118 names the player twice",
         Result(118, 4, u"Cid", u"why"),
         {Chat(10, TextEncodeIdArgs(1917, {TextArgStr(7, u"Cid")})), full(1646)},
         {},
         u"Cid"},
        {"2 keeps the name", Result(2, 4, u"Cid", u"why"), {full(1646)}, {}, u"Cid"},
        {"231", Result(231, 4, u"Cid", u"why"), {full(83574)}, {}, nullptr},
        {"23", Result(23, 4, u"Cid", u"why"), {full(501)}, {}, nullptr},
        {"a code without text", Result(5, 4, u"Cid", u"why"), {}, {}, nullptr},
        {"47 set", Notice(CT_NOTICE_FLAG, Data().U32(1).bytes), {Chat(13, TextEncodeId(1925))}, {}, nullptr},
        {"47 clear", Notice(CT_NOTICE_FLAG, Data().U32(0).bytes), {}, {}, nullptr},
        {"48 of a kept record",
         Notice(CT_NOTICE_RECORD_ADDED, storedKey),
         {Chat(10, TextEncodeIdArgs(1891, {TextArgStr(7, u"Support")}))},
         {},
         nullptr},
        {"48 of another", Notice(CT_NOTICE_RECORD_ADDED, otherKey), {}, {}, nullptr},
        {"49 code 0", Named(0, u"Dee"), {Chat(10, TextEncodeIdArgs(1890, {TextArgStr(7, u"Dee")}))}, {}, nullptr},
        {"49 code 23", Named(23, u"Dee"), {Chat(10, TextEncodeIdArgs(501, {TextArgStr(7, u"Dee")}))}, {}, nullptr},
        {"49 without text", Named(5, u"Dee"), {}, {}, nullptr},
        {"50 few",
         Notice(CT_NOTICE_RECORD_COUNT, Data().U32(29).bytes),
         {Chat(10, TextEncodeIdArgs(1892, {TextArgNum(1, 29)}))},
         {},
         nullptr},
        {"50 many",
         Notice(CT_NOTICE_RECORD_COUNT, Data().U32(30).bytes),
         {Chat(10, TextEncodeIdArgs(1892, {TextArgNum(1, 30)})), Chat(10, TextEncodeId(1926))},
         {},
         nullptr},
        {"another code", Notice(44, Data().U32(1).bytes), {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        // Without this, "Cid" kept by the case for code 2 would still be the recent name when 231
        // is checked.
        CtChatEditStart();  // no recent names
        Deliver(c.record);
        EXPECT_EQ(Fake::Take(fake.posts), c.posts) << c.name;
        EXPECT_EQ(Fake::Take(fake.logins), c.logins) << c.name;
        const char16_t* recent = CtChatEditGetRecentName();
        // A null recent name and a null expectation both become "-", so that they can be compared
        // and printed as strings.
        EXPECT_EQ(recent ? std::u16string(recent) : u"-", c.recent ? c.recent : u"-") << c.name;
    }
}

TEST_F(Log, ShortOrUnterminatedRecordsAreSafe) {
    chattest::LogCapture log;
    // A notice code and the smallest data size its handler accepts. Each pair is tried with one
    // byte less than that.
    struct Short {
        u32 code;
        u32 need;
    };
    for (const Short s : {Short{CT_NOTICE_WHISPER, CT_WHISPER_TEXT_AT}, Short{CT_NOTICE_REQUEST_RESULT, 2056},
                          Short{CT_NOTICE_FLAG, 4}, Short{CT_NOTICE_RECORD_ADDED, 16},
                          Short{CT_NOTICE_NAMED, CT_NAMED_NAME_AT}, Short{CT_NOTICE_RECORD_COUNT, 4}}) {
        Deliver(Notice(s.code, std::vector<u8>(s.need - 1, 0xFF)));
        // A size word that disagrees with the record.
        std::vector<u8> lying = Notice(s.code, std::vector<u8>(s.need, 1));
        // Changes the low byte of the size word at offset 8, so the record claims 8 bytes more
        // than it carries. For 2056 (0x808) the claim becomes 0x810, or 2064.
        lying[8] = u8(s.need + 8);
        Deliver(lying);
    }
    CtChatLogHandleNotice(nullptr, 0);
    // Eight bytes are less than the 12-byte header, so the size word itself is cut off. The
    // temporary vector lives until the call returns.
    CtChatLogHandleNotice(Notice(45, {}).data(), 8);
    EXPECT_TRUE(fake.posts.empty());
    EXPECT_TRUE(fake.sounds.empty());
    // The loop delivers twelve bad records, two for each of six codes, yet six lines are logged:
    // the records with a wrong size word are dropped without one.
    EXPECT_EQ(log.Take().size(), 6u);  // one line per short record

    // Names and texts that fill their areas are terminated.
    std::vector<u8> d(CT_REQUEST_RESULT_SIZE, 'x');
    // Code 2 is used because it both posts a line and keeps the name. Neither string area holds a
    // 0 unit, so the handler must end the strings itself; the kept name is cut to CT_NAME_CHARS -
    // 1 units.
    const u32 code = 2;
    std::memcpy(d.data(), &code, 4);
    Deliver(Notice(CT_NOTICE_REQUEST_RESULT, d));
    ASSERT_EQ(fake.posts.size(), 1u);
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()).size(), CT_NAME_CHARS - 1);
    // Seven bytes of name make three whole units of 0x7979 and one odd byte, which must be
    // dropped. The zeroed first four bytes are code 0, which selects text 1890.
    std::vector<u8> named(CT_NAMED_NAME_AT + 7, 'y');
    named[0] = named[1] = named[2] = named[3] = 0;
    Deliver(Notice(CT_NOTICE_NAMED, named));
    ASSERT_EQ(fake.posts.size(), 2u);
    EXPECT_EQ(fake.posts[1], Chat(10, TextEncodeIdArgs(1890, {TextArgStr(7, u"\u7979\u7979\u7979")})));
}

TEST_F(Log, ChatBroadcastsAreCopiedIntoTheLog) {
    fake.playerNames = {{6, u"Fay"}};
    const TextWord* text = TextEncodeId(500);
    // These vectors own their words with the closing 0, so the pointers in the cases below stay
    // valid however many more texts are encoded.
    const std::vector<TextWord> said(text, text + TextCodedLen(text) + 1);
    const TextWord* coded = TextEncodeIdArgs(8, {TextArgStr(7, u"Ann")});
    const std::vector<TextWord> codedName(coded, coded + TextCodedLen(coded) + 1);
    const TextWord* fay = TextEncodeIdArgs(8, {TextArgStr(7, u"Fay")});
    const std::vector<TextWord> fayName(fay, fay + TextCodedLen(fay) + 1);
    // The expected line holds the spoken text in slot 11. A coded name goes into slot 10 and a
    // literal one into slot 7, so the caller passes the name with its slot.
    auto line = [&](TextId id, TextArg name) { return Words(TextEncodeIdArgs(id, {name, TextArgCoded(11, said.data())})); };
    struct Case {
        const char* name;
        u32 id;
        CtChatBroadcast b;
        bool observing;
        std::string kept;  // words; empty: nothing kept
    };
    // The fields of a broadcast are channel, text, coded name, literal name, suffix and player
    // number; which name is read depends on the event id. An empty suffix counts as none. Player 6
    // is looked up as "Fay", while the unknown player 9 gives an empty literal name instead of
    // losing the line. Text 1644 needs both channel 11 and an observing client; either one alone
    // gives 1643.
    const Case cases[] = {
        {"plain", COMM_EVENT_CHAT, {3, said.data(), nullptr, nullptr, nullptr, 0}, false, Words(said.data())},
        {"coded name",
         CT_EVENT_CHAT_CODED_NAME,
         {3, said.data(), codedName.data(), nullptr, nullptr, 0},
         false,
         line(1643, TextArgCoded(10, codedName.data()))},
        {"literal name with a suffix",
         CT_EVENT_CHAT_LITERAL_NAME,
         {3, said.data(), nullptr, u"Bob", u"Guard", 0},
         false,
         line(1643, TextArgCoded(10, TextEncodeIdArgs(2067, {TextArgStr(7, u"Bob"), TextArgStr(8, u"Guard")})))},
        {"literal name", CT_EVENT_CHAT_LITERAL_NAME, {3, said.data(), nullptr, u"Bob", u"", 0}, false,
         line(1643, TextArgStr(7, u"Bob"))},
        {"player", CT_EVENT_CHAT_PLAYER, {3, said.data(), nullptr, nullptr, nullptr, 6}, true,
         line(1643, TextArgCoded(10, fayName.data()))},
        {"player to observers", CT_EVENT_CHAT_PLAYER, {11, said.data(), nullptr, nullptr, nullptr, 6}, true,
         line(1644, TextArgCoded(10, fayName.data()))},
        {"player on 11, not observing", CT_EVENT_CHAT_PLAYER, {11, said.data(), nullptr, nullptr, nullptr, 6}, false,
         line(1643, TextArgCoded(10, fayName.data()))},
        {"unknown player", CT_EVENT_CHAT_PLAYER, {3, said.data(), nullptr, nullptr, nullptr, 9}, false,
         line(1643, TextArgStr(7, u""))},
        {"channel 7", COMM_EVENT_CHAT, {7, said.data(), nullptr, nullptr, nullptr, 0}, false, ""},
        {"not chat", 0x10000082, {3, said.data(), nullptr, nullptr, nullptr, 0}, false, ""},
    };
    for (const Case& c : cases) {
        // Each case gets a new log, so Kept returns the line of this broadcast and none from the
        // cases before.
        CtChatLogCreate();
        fake.observing = c.observing;
        CtChatLogAddBroadcast(c.id, c.b);
        const Lines kept = Kept();
        EXPECT_EQ(kept, c.kept.empty() ? Lines{} : Lines{std::to_string(c.b.channel) + " " + c.kept}) << c.name;
    }
}

// A documents folder of its own, emptied at the end.
struct Documents {
    fs::path dir = peer::FreshDir("tl_ctlog_");
    // Only the path is set here. The folder is made by Touch or by the code under test, which lets
    // the first dump check that it is created.
    fs::path dumps = dir / "ChatDumps";
    Documents() { peer::EnsureIo(); }
    ~Documents() { fs::remove_all(dir); }
    void Touch(u32 number) {
        fs::create_directories(dumps);
        char name[16];
        // Pads to three digits, so 7 becomes kv007.txt, the form that the dump numbering
        // recognises.
        std::snprintf(name, sizeof name, "kv%03u.txt", number);
        std::ofstream(dumps / name) << "x";
    }
    // Widens byte by byte, which is right only for an ASCII path.
    std::u16string Wide() const {
        const std::string s = dir.string();
        return std::u16string(s.begin(), s.end());
    }
};

// Keeps the file name alone, so expectations do not depend on where the temporary folder lies.
std::string Chosen(const char16_t* path) {
    return fs::path(cttest::Utf8(path)).filename().string();
}

TEST_F(Log, DumpsTakeTheNextFreeNumber) {
    Documents docs;
    fake.documents = docs.Wide();
    char16_t path[OS_MAX_PATH], folder[OS_MAX_PATH];
    ASSERT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_PATH_OK);
    EXPECT_EQ(Chosen(path), "kv001.txt");  // the folder was made
    EXPECT_EQ(cttest::Utf8(folder), (docs.dir / "ChatDumps").string());
    // With 1 to 5 taken the answer is 006. The two files added next do not match the name pattern
    // and must not change it.
    for (u32 i = 1; i <= 5; ++i)
        docs.Touch(i);
    std::ofstream(docs.dumps / "kv12.txt") << "x";     // too short a number
    std::ofstream(docs.dumps / "other.txt") << "x";
    ASSERT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_PATH_OK);
    EXPECT_EQ(Chosen(path), "kv006.txt");
    for (u32 i = 1; i <= 5; ++i)
        fs::remove(docs.dumps / ("kv00" + std::to_string(i) + ".txt"));
    // Now 999 is the only number in use. The answer must be 001, not a fourth digit.
    docs.Touch(999);
    ASSERT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_PATH_OK);
    EXPECT_EQ(Chosen(path), "kv001.txt");
    docs.Touch(1);
    // With 1, 3 and 999 taken, the gap at 2 is chosen.
    docs.Touch(3);
    ASSERT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_PATH_OK);
    EXPECT_EQ(Chosen(path), "kv002.txt");

    // Every number taken: the chat says so and nothing is written.
    for (u32 i = 1; i <= 999; ++i)
        docs.Touch(i);
    EXPECT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_FULL);
    // The log needs a shown line here: an empty log ends the dump before a path is looked for, and
    // the message would not come.
    CtChatLogAddLine(Line(1), 2);
    CtChatLogDump();
    // The folder buffer was filled by the call that returned CT_DUMP_FULL, and the message names
    // that folder.
    EXPECT_EQ(Fake::Take(fake.posts), Lines{Chat(10, TextEncodeIdArgs(37651, {TextArgStr(7, folder)}))});
    // The 999 numbered files plus kv12.txt and other.txt make 1001, so the dump added no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(docs.dumps), fs::directory_iterator()), 1001);

    // No documents folder, or a file where the folder should be: silent.
    fake.documents = u"";
    EXPECT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_NO_FOLDER);
    fs::remove_all(docs.dumps);
    // A plain file takes the folder's name, so the folder cannot be made. The log still holds a
    // line, so the silence checked below comes from the path and not from an empty log.
    std::ofstream(docs.dumps) << "in the way";
    fake.documents = docs.Wide();
    EXPECT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_NO_FOLDER);
    CtChatLogDump();
    EXPECT_TRUE(fake.posts.empty());
    // A documents path too long for the buffers.
    fake.documents = u"/" + std::u16string(OS_MAX_PATH - 12, u'd');
    EXPECT_EQ(CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH), CT_DUMP_NO_FOLDER);
}

TEST_F(Log, ADumpHoldsTheShownLinesAsUtf16WithCrLf) {
    Documents docs;
    fake.documents = docs.Wide();
    fake.flags[4] = 1;  // channel 0 hidden
    CtChatLogDump();    // an empty log writes nothing
    EXPECT_TRUE(fake.decoded.empty());
    const std::vector<std::pair<u32, u32>> lines = {{1, 2}, {2, 0}, {3, 7}, {4, 5}, {5, 14}, {6, 20}};  // 20: unknown, shown
    std::vector<std::string> shown;
    for (const auto& [i, channel] : lines) {
        CtChatLogAddLine(Line(i), channel);
        if (channel != 0 && channel != 7)
            shown.push_back("<" + Words(Line(i)) + ">");
    }
    // The decode may answer later: the file is chosen then.
    fake.decodeNow = false;
    CtChatLogDump();
    ASSERT_EQ(fake.pendingDecodes.size(), 1u);
    EXPECT_FALSE(fs::exists(docs.dumps / "kv001.txt"));
    const std::u16string text = cttest::FakeDecode(fake.pendingDecodes[0].data());
    fake.decodeNow = true;
    CtChatLogDump();
    ASSERT_EQ(fake.decoded.size(), 1u);
    // Nothing was added between the two dumps, so both must ask for the same text.
    EXPECT_EQ(fake.decoded[0], text);
    const fs::path file = docs.dumps / "kv001.txt";
    EXPECT_EQ(Fake::Take(fake.posts),
              Lines{Chat(10, TextEncodeIdArgs(37650, {TextArgStr(7, OsUtf8ToWide(file.string()).c_str())}))});

    // Python reads it as the format says: UTF-16-LE without a byte-order
    // mark, CR LF line ends, one final 0 unit; each line then an empty one.
    std::ofstream(docs.dir / "expected.txt") << [&] {
        std::string all;
        for (const std::string& s : shown)
            all += s + "\n";
        return all;
    }();
    // The raw string leaves the backslash escapes for Python to read. Two lines a and b arrive as
    // "a CRLF CRLF b CRLF CRLF" and split into a, '', b, '', ''. Once the last is dropped, the
    // even places hold the lines and the odd ones must be empty.
    const std::string script = R"(
import sys
raw = open(sys.argv[1], 'rb').read()
assert raw[:2] not in (b'\xff\xfe', b'\xfe\xff'), 'byte-order mark'
assert len(raw) % 2 == 0 and raw.endswith(b'\x00\x00') and not raw.endswith(b'\x00\x00\x00\x00'), 'final 0'
text = raw[:-2].decode('utf-16-le')
assert '\x00' not in text
assert text.count('\n') == text.count('\r\n') and text.count('\r') == text.count('\r\n'), 'line ends'
lines = text.split('\r\n')
assert lines[-1] == '', 'last line end'
shown = lines[:-1][0::2]
assert all(l == '' for l in lines[:-1][1::2]), 'blank lines'
expected = open(sys.argv[2]).read().split('\n')[:-1]
assert shown == expected, (shown, expected)
)";
    // The temporary stream closes at the end of the statement, so the whole script is on disk
    // before Python starts.
    std::ofstream(docs.dir / "check.py") << script;
    const std::string cmd = TestPython() + " '" + (docs.dir / "check.py").string() + "' '" + file.string() + "' '" +
                            (docs.dir / "expected.txt").string() + "'";
    // A failed assert makes Python exit with a non-zero status, so 0 means that every check in the
    // script passed.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace CtChatLogTest
