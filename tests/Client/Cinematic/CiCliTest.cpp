// The cinematic client fed wire bytes through the real channel decoder: the
// script collected from pieces, the life of the running cinematic with what
// it tells the map, agent view, downloads and windows, agent kind 5, and
// the messages that come without a running cinematic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiCli.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextContext.h"
#include "Client/CliModule.h"
#include "tests/Client/CatalogueKit.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/Cinematic/CinematicKit.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace CiCliTest {

using chartest::Wire;
using Lines = std::vector<std::string>;

// Feeds encoded server messages through a game session and checks both the state of the cinematic
// client and what it asks of its surroundings. Calls swaps in neighbour tables whose functions
// append a line of text instead of acting, so the order of effects can be compared as a list.
// World supplies the property slots, and the Cinematic fixture joins these with the channel and
// with small builders for the messages. A script collects from pieces until an empty piece builds
// it; after a begin message, CiCliUpdateCamera drives it and is also where it ends.
struct Calls {
    // The neighbours are plain function pointers and carry no object, so they find the current
    // recorder through this static. It is null outside the life of a Calls, and Add then drops the
    // line.
    static inline Lines* s_lines;
    Lines lines;
    CiCliNeighbours table{};
    CiScriptNeighbours script = *CiScriptDefaultNeighbours();
    static void Add(const std::string& s) {
        if (s_lines)
            s_lines->push_back(s);
    }
    // Makes a separate function for each name, so that one body can fill several entries of type
    // void().
    template <const char* Name>
    static void Call() {
        Add(Name);
    }
    // The names are static members because a template argument needs an array with linkage; a
    // string literal is not accepted there.
    static constexpr char kSuspend[] = "mapSuspend", kResume[] = "mapResume", kBegin[] = "viewBegin",
                          kEnd[] = "viewEnd", kSkip[] = "send 102";
    Calls() {
        s_lines = &lines;
        // The number turns up again as "map #7" in the log lines expected below.
        table.missionId = [] { return i32(7); };
        table.mapSuspend = Call<kSuspend>;
        table.mapResume = Call<kResume>;
        table.viewCinematicBegin = Call<kBegin>;
        table.viewCinematicEnd = Call<kEnd>;
        table.downloadsHeld = [](u32 on) { Add("downloads " + std::to_string(on)); };
        // Writes the code as eight hex digits, then each word in decimal. The prefix, the digits
        // and the terminator take 11 of the 16 characters.
        table.broadcast = [](u32 code, const u32* words, u32 count) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08x", code);
            std::string line = text;
            for (u32 i = 0; i < count; ++i)
                line += " " + std::to_string(words[i]);
            Add(line);
        };
        table.sendSkip = Call<kSkip>;
        CiCliSetNeighbours(&table);
        script.viewResetParameter = [](u32 agent, u32, float) { Add("reset " + std::to_string(agent)); };
        // The game view answers the capture: its eye 1000 units along +x.
        script.broadcast = [](u32 code, const void* payload) {
            // Other broadcasts of the script side are dropped unrecorded, so they do not show up
            // in the expected lists.
            if (code != CI_EVENT_CAPTURE)
                return;
            // The record holds pointers to the caller's variables, so the answer is written
            // through them although the payload itself is const.
            const auto* r = static_cast<const CiCaptureRecord*>(payload);
            const float focus[3] = {10, 20, 30};
            for (u32 i = 0; i < 3; ++i)
                r->focus[i] = r->eye[i] = focus[i];
            // The eye ends at (1010, 20, 30). A horizontal distance from the focus is needed, or
            // the capture would fall back to its default orbit and log a warning that these tests
            // do not expect.
            r->eye[0] += 1000;
            *r->fov = 1.0f;
        };
        CiScriptSetNeighbours(&script);
    }
    // Both tables are members of this object, so the client and the script must let go of them
    // before they disappear.
    ~Calls() {
        CiCliSetNeighbours(nullptr);
        CiScriptSetNeighbours(nullptr);
        s_lines = nullptr;
    }
    // Empties the list while returning it, so each check sees just the calls made since the one
    // before.
    Lines Take() {
        Lines out;
        out.swap(lines);
        return out;
    }
};

struct World : clitest::ContextWorld {
    World()
        : ContextWorld({{AgWorldRegisterSlot, AG_PROP_SLOT},
                        {TextRegisterSlot, PROP_SLOT_TEXT},
                        {CiCliRegisterSlot, CI_SLOT}}) {}
};

// The order of the members matters: the world is built first and torn down last, and the channel
// goes before the recorder and the log it reports to.
struct Cinematic : ::testing::Test {
    World world;
    Calls calls;
    cinekit::LogCapture log;
    msgtest::GameSession channel{CiCliMsgRegister};

    // Expects exactly one decoded message for the bytes given. A failure returns from Feed alone,
    // and the test body runs on.
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w.bytes), 1u); }
    static Wire Id(u32 id) {
        Wire w;
        w.Id(id);
        return w;
    }
    static Wire Byte(u32 id, u32 v) { return Id(id).U8(v); }
    // A 16-bit count comes before the bytes. With n = 0 the message is the count alone, which the
    // client takes as the end of the script.
    static Wire Piece(const std::vector<u8>& bytes, size_t at, size_t n) {
        Wire w = Id(261);
        w.U16(u32(n));
        for (size_t i = 0; i < n; ++i)
            w.U8(bytes[at + i]);
        return w;
    }
    // The name is sent as a count of UTF-16 units followed by the units, without a terminator.
    static Wire Character(u32 token, u32 agent, const std::u16string& name) {
        Wire w = Id(259);
        w.U32(token).U16(agent).U16(u32(name.size()));
        for (char16_t c : name)
            w.U16(c);
        return w;
    }
    // A script of 1000 bytes: 163 commands 28 and 3 commands 89 of scene 1.
    static std::vector<u8> Script1000() {
        // One flag byte, 163 commands of 6 bytes and 3 of 7 make 1 + 978 + 21 = 1000.
        std::vector<u8> s = {0};
        for (int i = 0; i < 163; ++i)
            s.insert(s.end(), {28, 1, 0, 0, 0, 0});
        for (int i = 0; i < 3; ++i)
            s.insert(s.end(), {89, 1, 0, 0, 0, 0, 1});
        return s;
    }
    // Splits the script into pieces of at most 1024 bytes and closes it with the empty piece;
    // without that nothing would be built.
    void Send(const std::vector<u8>& script) {
        for (size_t at = 0; at < script.size(); at += 1024)
            Feed(Piece(script, at, std::min<size_t>(1024, script.size() - at)));
        Feed(Piece(script, 0, 0));
    }
    CiCliContext* Ctx() { return CiCliGetContext(); }
};

TEST_F(Cinematic, PiecesBuildOneCinematicThatBeginsAndEndsWhenDone) {
    const std::vector<u8> script = Script1000();
    ASSERT_EQ(script.size(), 1000u);
    // The cut falls inside a command: the hundredth takes up bytes 595 to 600, so its last byte
    // arrives in the second piece. The pieces must therefore be joined before they are decoded.
    Feed(Piece(script, 0, 600));
    Feed(Piece(script, 600, 400));
    EXPECT_EQ(CiCliIsRunning(), 0u);
    EXPECT_EQ(Ctx()->script.Count(), 1000u);
    Feed(Piece(script, 0, 0));
    ASSERT_EQ(CiCliIsRunning(), 1u);
    EXPECT_EQ(Ctx()->running->commands.Count(), 166u);
    EXPECT_EQ(Ctx()->script.Count(), 0u);
    EXPECT_EQ(calls.Take(), Lines{});

    Feed(Id(256).U8(1).U8(1));  // not begun yet: no notice
    Feed(Character(4, 31, u"Kel"));
    Feed(Id(260));
    // The word after 0x10000075 is 1 for this scripted cinematic and 0 for those started empty by
    // message 258 in the next test.
    EXPECT_EQ(calls.Take(), (Lines{"mapSuspend", "viewBegin", "0x10000075 1", "downloads 1"}));
    Feed(Id(256).U8(3).U8(4));
    Feed(Byte(257, 1));
    EXPECT_EQ(calls.Take(), Lines{"0x10000074 3 4"});

    float position[3], focus[3], fov = 0;
    u32 flags = 9;
    // The result is 0 while the cinematic goes on. The flags start at 9 to show that the call
    // writes them, and the field of view is 75 degrees in radians.
    EXPECT_EQ(CiCliUpdateCamera(position, focus, 0.5f, &fov, &flags), 0u);
    EXPECT_EQ(flags, 0u);
    EXPECT_FLOAT_EQ(fov, 1.3089969f);
    EXPECT_EQ(Ctx()->running->time, 0.5f);
    Feed(Id(262));
    EXPECT_EQ(CiCliIsRunning(), 1u) << "ends in the frame update";
    EXPECT_EQ(CiCliUpdateCamera(position, focus, 0.5f, &fov, &flags), 1u);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(CiCliIsRunning(), 0u);
    // The end undoes the begin and also resets agent 31, which joined through the character
    // message.
    EXPECT_EQ(calls.Take(), (Lines{"mapResume", "viewEnd", "reset 31", "0x10000079", "downloads 0"}));
    // The game view may call once more after the end.
    EXPECT_EQ(CiCliUpdateCamera(position, focus, 0.5f, &fov, &flags), 1u);
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(Cinematic, ANewScriptReplacesTheRunningOne) {
    // Message 258 starts a cinematic at once, with neither pieces nor a begin message.
    Feed(Byte(258, 0));
    EXPECT_EQ(calls.Take(), (Lines{"mapSuspend", "viewBegin", "0x10000075 0", "downloads 1"}));
    EXPECT_EQ(log.Take(), Lines{});
    Feed(Byte(258, 1));
    EXPECT_EQ(log.Take(), Lines{"0 Cinematic already running (map #7)"});
    // The old cinematic is ended in full before the new one begins. The flag of message 258 does
    // not change the word after 0x10000075; flag 1 adds the broadcast 0x1000007a instead.
    EXPECT_EQ(calls.Take(), (Lines{"mapResume", "viewEnd", "0x10000079", "downloads 0", "mapSuspend", "viewBegin",
                                   "0x10000075 0", "downloads 1", "0x1000007a"}));
    // Every piece while one runs replaces it, whatever its count.
    Feed(Piece({0, 28, 1, 0, 0, 0, 0}, 0, 7));
    EXPECT_EQ(CiCliIsRunning(), 0u);
    EXPECT_EQ(log.Take(), Lines{"0 Cinematic already running (map #7)"});
    EXPECT_EQ(calls.Take(), (Lines{"mapResume", "viewEnd", "0x10000079", "downloads 0"}));
    Feed(Piece({}, 0, 0));
    ASSERT_EQ(CiCliIsRunning(), 1u);
    // The piece that ended the old cinematic was kept as well: its one command is in the new one.
    EXPECT_EQ(Ctx()->running->commands.Count(), 1u);
}

TEST_F(Cinematic, MessagesWithoutARunningCinematicAreIgnored) {
    for (const Wire& w : {Id(255), Id(256).U8(1).U8(2), Byte(257, 1), Character(1, 2, u"X"), Id(260), Id(262)})
        Feed(w);
    EXPECT_EQ(calls.Take(), Lines{});
    // Four of the six messages log a warning; the other two pass silently.
    EXPECT_EQ(log.Take(), (Lines{"2 CiCli: scene without a running cinematic",
                                 "2 CiCli: character without a running cinematic",
                                 "2 CiCli: begin without a running cinematic",
                                 "2 CiCli: end without a running cinematic"}));
    CiCliRequestSkip();
    EXPECT_EQ(calls.Take(), Lines{}) << "nothing sent without a cinematic";
    float p[3], f[3], fov;
    u32 flags;
    EXPECT_EQ(CiCliUpdateCamera(p, f, 0.1f, &fov, &flags), 1u);
}

TEST_F(Cinematic, SkipLeaveAndTheBoundOnScripts) {
    Feed(Byte(258, 0));
    calls.Take();
    // The request by itself changes nothing here. Message 255 from the server marks the cinematic
    // as ending, and the next frame update ends it.
    CiCliRequestSkip();
    EXPECT_EQ(calls.Take(), Lines{"send 102"});
    Feed(Id(255));
    EXPECT_TRUE(Ctx()->running->flags & CI_FLAG_ENDING);
    float p[3], f[3], fov;
    u32 flags;
    EXPECT_EQ(CiCliUpdateCamera(p, f, 0.1f, &fov, &flags), 1u);
    EXPECT_EQ(calls.Take(), (Lines{"mapResume", "viewEnd", "0x10000079", "downloads 0"}));

    // Leaving the map ends without the broadcast and forgets the pieces.
    Feed(Byte(258, 0));
    Feed(Piece({0, 1, 2}, 0, 3));
    Ctx()->agent = 12;
    calls.Take();
    CiCliLeaveMap();
    EXPECT_EQ(CiCliIsRunning(), 0u);
    EXPECT_EQ(Ctx()->script.Count(), 0u);
    EXPECT_EQ(Ctx()->agent, 0u);
    EXPECT_EQ(calls.Take(), Lines{});  // the piece had ended the cinematic already

    // A script past the bound is dropped whole; the next one builds.
    log.Take();
    const std::vector<u8> block(1024, 28);
    // The bound is 1024 blocks of 1024 bytes and the loop sends 1025, so the last one goes over.
    // The pieces go straight to the handler, past the channel.
    for (u32 i = 0; i <= CI_SCRIPT_MAX_BYTES / 1024; ++i)
        CiCliScriptPiece(1024, block.data());
    EXPECT_EQ(Ctx()->script.Count(), 0u);
    EXPECT_EQ(log.Take(), Lines{"2 Cinematic script dropped: more than 1048576 bytes"});
    // The empty piece closes the dropped script without building anything, which lets the next
    // script start afresh.
    Feed(Piece({}, 0, 0));
    EXPECT_EQ(CiCliIsRunning(), 0u);
    Send({0, 28, 1, 0, 0, 0, 0});
    EXPECT_EQ(CiCliIsRunning(), 1u);
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(Cinematic, AgentKindFiveMarksThePresence) {
    const AgKindEntry* kind = AgGetKind(AG_KIND_CINEMATIC);
    ASSERT_NE(kind->factory, nullptr);
    AgNotifyCallback callback = nullptr;
    // Starts out non-null so that the check for null proves the factory wrote it.
    void* object = &callback;
    kind->factory(21, 0, 0, &callback, &object);
    EXPECT_EQ(Ctx()->agent, 21u);
    EXPECT_EQ(object, nullptr);
    ASSERT_NE(callback, nullptr);
    AgNotifyRecord notice{};
    notice.code = AG_NOTIFY_REMOVED;
    notice.agent = 21;
    callback(&notice);
    EXPECT_EQ(Ctx()->agent, 0u);
    notice.code = AG_NOTIFY_CREATED;
    notice.agent = 22;
    callback(&notice);
    EXPECT_EQ(Ctx()->agent, 22u);
    // The auxiliary word comes from the server: logged, not fatal.
    kind->factory(23, 0, 5, &callback, &object);
    EXPECT_EQ(Ctx()->agent, 23u);
    EXPECT_EQ(log.Take(), Lines{"2 CiCliAgent: auxiliary word 5"});
}

TEST(CinematicMsgTables, EqualTheCatalogue) {
    catalogue::Formats oracle = catalogue::Load("cinematic");
    // Compared first because a catalogue that failed to load would otherwise show up as many
    // separate mismatches.
    ASSERT_EQ(oracle.size(), CI_MSG_RECV_COUNT + CI_MSG_SEND_COUNT) << "catalogue.py formats cinematic failed";
    catalogue::ExpectTable("server", CiCliMsgRecvTable(), CI_MSG_RECV_COUNT, &oracle);
    catalogue::ExpectTable("client", CiCliMsgSendTable(), CI_MSG_SEND_COUNT, &oracle);
    // An entry left over here would be a message that the catalogue has and the client's tables
    // lack.
    EXPECT_TRUE(oracle.empty());
}

}  // namespace CiCliTest
