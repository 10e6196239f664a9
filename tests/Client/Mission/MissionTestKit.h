/*
 * Turns what the mission client does into lines of text that a test compares with an expected
 * list. Bytes fed to Channel reach the handlers; their outward calls are written by Neighbours,
 * and their events pass through Events::Describe. The callbacks capture nothing, so the recorder
 * and the canned answers are static members. For that reason only one Neighbours, one Events and
 * one Clock should live at a time, and a test sets its answers after constructing them, because
 * the constructors put the defaults back.
 */
#pragma once
// Shared by the mission-client tests: one interactive context carrying the
// mission slot (and the text slot), neighbours that write every call as a
// line, a frame that writes every mission game event as a line, captured
// log lines, and server messages fed through the real channel decoder.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Time.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextContext.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/CliTestKit.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace missiontest {

using chartest::Text;
using chartest::Wire;
using clitest::Lines;

using clitest::TakeLines;

// Every neighbour call as a line; preferences 10 and 11 and the path check
// answer what the test sets.
struct Neighbours {
    // Points at the lines of the living instance, and is null when there is none; Add then drops
    // the line.
    static inline Lines* s_lines;
    // Entry 0 answers for preference 10 and entry 1 for preference 11; other preferences read as
    // 0.
    static inline u32 s_pref[2];
    static inline u32 s_inSync;
    static inline u32 s_derived;
    static inline u32 s_guildWord;
    static inline u32 s_mapLoaded;
    static inline u32 s_ownParty, s_blocks, s_hasState, s_leader, s_defers;
    // The completion last handed to whenDone, or null after cancelWhenDone. Nothing here runs it:
    // the test calls it when the files should count as arrived.
    static inline void (*s_done)();
    // Maps of the town types 2 and 14, and map 100 + n of type n for n of
    // 3 to 16; the others are of type 0.
    static constexpr u32 kTownMap = 100, kOutpostMap = 101;
    Lines lines;
    // Both tables are members because the client is given their addresses; the destructor
    // withdraws them before this storage goes away.
    MsCliNeighbours table{};
    MsCliConnOps conn{};

    static void Add(const std::string& line) {
        if (s_lines)
            s_lines->push_back(line);
    }
    // One function is made per name, which lets a callback without parameters know what to write
    // although it can capture nothing. The argument must be an array with static storage; a string
    // literal is not allowed there.
    template <const char* Name>
    static void Call() {
        Add(Name);
    }
    static constexpr char kManSave[] = "manifestSave", kManReset[] = "manifestResetSeen", kAcct[] = "AcctCliReset",
                          kCi[] = "CiCliLeaveGame", kComm[] = "CommCliReset", kPy[] = "PyCliReset",
                          kCh[] = "ChCliLeaveGame", kIt[] = "ItCliReset", kGu[] = "GuCliForgetGuilds",
                          kTrd[] = "TrdCliReset", kOutOfSync[] = "outOfSync", kEnvEnd[] = "envOverrideEnd",
                          kNotices[] = "fileNotices", kPlay[] = "requestPlay", kDisconnect[] = "gameDisconnect",
                          kForgetOwn[] = "guildForgetOwn", kGuReset[] = "guildReset", kIcons[] = "skillIcons",
                          kTimerStart[] = "timerStart", kTimerStop[] = "timerStop", kDnCancel[] = "cancelRequests";
    // Two digits a byte, leading zero kept, so the bytes 0x0a 0xff read "0aff" and a key of fixed
    // length gives a line of fixed length. The third char of the buffer holds the terminator.
    static std::string Hex(const u8* bytes, u32 n) {
        std::string out;
        char two[3];
        for (u32 i = 0; i < n; ++i) {
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            out += two;
        }
        return out;
    }

    // Resets the canned answers and fills both tables. Each table is handed to the client only
    // once it is complete, so no call can meet a half-filled one.
    Neighbours() {
        s_lines = &lines;
        s_pref[0] = s_pref[1] = 0;
        s_inSync = 1;
        s_derived = 0;
        table.manifestSave = Call<kManSave>;
        table.manifestResetSeen = Call<kManReset>;
        table.acctReset = Call<kAcct>;
        table.ciLeaveGame = Call<kCi>;
        table.commReset = Call<kComm>;
        table.pyReset = Call<kPy>;
        table.chLeaveGame = Call<kCh>;
        table.itReset = Call<kIt>;
        table.guForgetGuilds = Call<kGu>;
        table.trdReset = Call<kTrd>;
        // Writes no line but counts, so that a test can tell masks derived again from masks that
        // were reused.
        table.deriveAccess = [](u64, u64, u32 masks[4]) {
            ++s_derived;
            for (u32 i = 0; i < 4; ++i)
                masks[i] = 0x100u << i;  // 1: 0x100, 2: 0x200, 3: 0x400, 4: 0x800
        };
        // Packs both arguments into one number that can be read back while the type stays below
        // 100: town 1 with type 14 gives 114.
        table.serverKind = [](u32 town, u32 type) { return town * 100 + type; };
        table.pathDataInSync = [] { return s_inSync; };
        table.setOutOfSyncMovement = Call<kOutOfSync>;
        table.envFade = [](u32 a, u32 b, float s) {
            char text[64];
            std::snprintf(text, sizeof text, "envFade %u %u %g", a, b, double(s));
            Add(text);
        };
        // The six names are written as file ids, which keeps the line readable and lets a test
        // name the files by number.
        table.envOverrideSet = [](const char16_t* const names[6], u32 mode) {
            std::string line = "envOverride";
            for (u32 i = 0; i < 6; ++i)
                line += " " + std::to_string(FileNameToId(names[i]));
            Add(line + " mode " + std::to_string(mode));
        };
        table.envOverrideEnd = Call<kEnvEnd>;
        table.musicTheme = [](u32 theme) { Add("music " + std::to_string(theme)); };
        table.enableFileNotices = Call<kNotices>;
        table.prGetValue = [](u32 index) { return index == 10 ? s_pref[0] : index == 11 ? s_pref[1] : 0u; };
        s_ownParty = s_blocks = s_hasState = s_leader = s_defers = 0;
        s_done = nullptr;
        table.ownPartyId = [] { return s_ownParty; };
        table.partyServerStateBlocks = [] { return s_blocks; };
        table.partyHasServerState = [] { return s_hasState; };
        table.partyIsLeader = [] { return s_leader; };
        // Flags come first, then the files in the order asked for: files 5 and 7 with flags 1 read
        // "requestFiles 1: 5 7".
        table.requestFiles = [](u32 count, const u32* files, u32 flags) {
            std::string line = "requestFiles " + std::to_string(flags) + ":";
            for (u32 i = 0; i < count; ++i)
                line += " " + std::to_string(files[i]);
            Add(line);
        };
        // The completion is kept for the test to run, as the download queue
        // would once the files arrive.
        table.whenDone = [](void (*callback)(), u32 list) {
            Add("whenDone " + std::to_string(list));
            s_done = callback;
        };
        // Takes any callback without comparing it with the kept one, which is enough while a
        // single completion is pending.
        table.cancelWhenDone = [](void (*)()) {
            Add("cancelWhenDone");
            s_done = nullptr;
        };
        table.cancelRequests = Call<kDnCancel>;
        table.defersRequests = [] { return s_defers; };
        // Composite n needs file 100000 + n; the base set file 99.
        table.compositeFiles = [](u32 count, const u32* ids, TArray<u32>* files) {
            // Appends and does not clear, so files already in the list stay in front. Composites 4
            // and 6 add 100004 and 100006.
            for (u32 i = 0; i < count; ++i)
                files->Push(100000 + ids[i]);
        };
        table.baseCompositeFiles = [](TArray<u32>* files) { files->Push(99); };
        MsCliSetNeighbours(&table);
        s_guildWord = 0;
        s_mapLoaded = 0;
        conn.requestPlay = Call<kPlay>;
        conn.requestTransfer = [](u32 kind, u32 map, u32 value, i32 region, const char16_t* character,
                                  const u8 id[16], const u8 key[16], i32 value2) {
            Add("requestTransfer " + std::to_string(kind) + " " + std::to_string(map) + " " + std::to_string(value) +
                " " + std::to_string(region) + " \"" + OsWideToUtf8(character) + "\" " + Hex(id, 16) + " " +
                Hex(key, 16) + " " + std::to_string(value2));
        };
        // The 24 key bytes are written in full, so a test sees a key that was cut short or shifted
        // on its way here.
        conn.gameConnect = [](u32 server, u32 map, const u8 key[24], u32 value, u32 guild, u32 flag) {
            Add("gameConnect " + std::to_string(server) + " " + std::to_string(map) + " " + Hex(key, 24) + " " +
                std::to_string(value) + " " + std::to_string(guild) + " " + std::to_string(flag));
        };
        conn.gameDisconnect = Call<kDisconnect>;
        conn.cancelRequests = [](u32 kind) { Add("cancel " + std::to_string(kind)); };
        conn.setCurrentRegion = [](i32 region) { Add("region " + std::to_string(region)); };
        conn.guildServerWord = [] { return s_guildWord; };
        conn.guildForgetOwn = Call<kForgetOwn>;
        conn.guildReset = Call<kGuReset>;
        conn.mapIsLoaded = [] { return s_mapLoaded; };
        // Type 14 has two maps, 101 and 114. Type 2 has only map 100, because 102 lies outside the
        // range and answers 0, as 117 does.
        conn.mapType = [](u32 map) {
            return map == kTownMap ? 2u : map == kOutpostMap ? 14u : map >= 103 && map <= 116 ? map - 100 : 0u;
        };
        conn.buildSkillIcons = Call<kIcons>;
        conn.startResumeTimer = Call<kTimerStart>;
        conn.stopResumeTimer = Call<kTimerStop>;
        MsCliSetConnOps(&conn);
    }
    // Unregisters both tables while they still exist, then drops the line pointer, so a late Add
    // cannot write into a dead list.
    ~Neighbours() {
        MsCliSetConnOps(nullptr);
        MsCliSetNeighbours(nullptr);
        s_lines = nullptr;
    }
    Lines Take() { return TakeLines(&lines); }
};

// Contexts made while it lives carry the text and mission slots; one of
// them is current.
struct World : clitest::ContextWorld {
    // Each register function is paired with the slot it fills; a test that needs another client's
    // slot has to add a pair here.
    World() : ContextWorld({{TextRegisterSlot, PROP_SLOT_TEXT}, {MsCliRegisterSlot, CLI_SLOT_MISSION}}) {}
    // Reads the slot of this world's own context, whichever context is current at the time.
    MsCliContext* Mission() const { return static_cast<MsCliContext*>(context->slots[CLI_SLOT_MISSION]); }
};

// "0x10000097 0 1": an event and its payload; texts as UTF-8.
struct Events : clitest::EventRecorder {
    // The map-load handler's answer; 0 refuses.
    static inline u32 s_loadResult;
    // Bytes of the map file from the last accepted load. A refused load, or a file that does not
    // open, leaves the earlier content in place.
    static inline std::string s_loadedContent;
    // 0x10000029 carries the coded notices of the team events.
    static inline bool s_codedNotices;

    static std::string Utf8(const char16_t* text) { return OsWideToUtf8(text); }
    // A coded string as its words in hex; "-" for none.
    static std::string Coded(const TextWord* text) {
        // Null gives "-" and an empty string gives "[]", so the two stay apart in an expected
        // line. The words 0x108 and 1 read "[108 1]".
        if (!text)
            return "-";
        std::string out = "[";
        char word[8];
        for (const TextWord* p = text; *p; ++p) {
            std::snprintf(word, sizeof word, p == text ? "%x" : " %x", *p);
            out += word;
        }
        return out + "]";
    }
    // Makes one line of an event. The code alone decides how w is read: as nothing, as a plain
    // value, as a string or as the address of a struct. A case that names the wrong form would
    // read memory through a wrong type. Payloads are turned into text at once, so no pointer into
    // them is kept.
    static std::string Describe(u32 code, FrParam w) {
        std::string line = Hex(code);
        switch (code) {
            case MSCLI_EVENT_ACCESS:
            case MSCLI_EVENT_FLAGS:
            case MSCLI_EVENT_CREATE_ASKED:
            case MSCLI_EVENT_CLOCK_REMOVED:
                // These events carry no payload. A non-zero one fails the test, but the line is
                // still returned so that the order of events can be compared too.
                EXPECT_EQ(w, 0u) << line;
                return line;
            case MSCLI_EVENT_CREATE_FAILED:
            case MSCLI_EVENT_VALUE_395:
            case MSCLI_EVENT_SCORE_REMOVED:
            case MSCLI_EVENT_CLOSED:
            case MSCLI_EVENT_PROGRESS_ADDED:
            case MSCLI_EVENT_PROGRESS_REMOVING:
            case MSCLI_EVENT_PROGRESS_CHANGED:
                // Here w is the address of the payload, and Words adds the given number of words
                // from it, each after a space. Adding bar 3 reads "0x100000ab 3".
                return line + Words(w, 1);
            case MSCLI_EVENT_FEAT_DONE:
                return line + Words(w, 2);
            case MSCLI_EVENT_CONNECTING:
                return line + Words(w, 3);
            case MSCLI_EVENT_CONNECT_RESULT: {
                const auto* e = reinterpret_cast<const MsCliConnectResultEvent*>(w);
                return line + " " + std::to_string(e->result) + " " + Neighbours::Hex(e->key, 24) + " " +
                       std::to_string(e->detail);
            }
            case MSCLI_EVENT_CLOCK: {
                const auto* e = reinterpret_cast<const MsCliClockEvent*>(w);
                return line + " " + std::to_string(e->flag0) + " " + std::to_string(e->flag1) + " \"" +
                       Utf8(e->text) + "\"";
            }
            case MSCLI_EVENT_VALUE_403:
                return line + Words(w, 2);
            case MSCLI_EVENT_VALUES_431:
                return line + Words(w, 3);
            case MSCLI_EVENT_DISTRICT:
                // The district travels in w itself, not behind a pointer, so it must not go
                // through Words.
                return line + " " + std::to_string(w);
            case MSCLI_EVENT_TEXT:
            case MSCLI_EVENT_TEXT_410:
                // Here w is the text pointer itself, without a struct around it.
                return line + " \"" + Utf8(reinterpret_cast<const char16_t*>(w)) + "\"";
            case MSCLI_EVENT_TOURN_LIST:
            case MSCLI_EVENT_TOURN_CHANGED:
            case MSCLI_EVENT_MATCHES:
                EXPECT_EQ(w, 0u) << line;
                return line;
            case MSCLI_EVENT_MATCH_PARTIES:
                return line + Words(w, 2);
            case MSCLI_EVENT_TOURN_NOTICE: {
                const auto* e = reinterpret_cast<const MsCliTournNoticeEvent*>(w);
                return line + " " + Coded(e->text) + " " + std::to_string(e->icon) + " " +
                       std::to_string(e->tournament) + " " + std::to_string(e->secondsLeft);
            }
            case MSCLI_EVENT_SKILL_ICONS: {
                const auto* e = reinterpret_cast<const MsCliSkillIconsEvent*>(w);
                // The count stands before the colon and the file ids after it: two files 5 and 9
                // read " 2: 5 9".
                return line + Words(FrParam(&e->count), 1) + ":" + Words(FrParam(e->files), e->count);
            }
            case MSCLI_EVENT_NOTICE: {
                // One event code carries two different structs, and nothing in the payload tells
                // them apart. The test must set the flag before the event is sent, or the fields
                // are read with the wrong layout.
                if (s_codedNotices) {
                    const auto* e = reinterpret_cast<const MsCliTeamNoticeEvent*>(w);
                    char text[64];
                    std::snprintf(text, sizeof text, " %u %g 0x%08x", e->zero, double(e->alpha), e->colour);
                    return line + " " + Coded(e->text) + " " + Coded(e->secondary) + text;
                }
                const auto* e = reinterpret_cast<const MsCliNoticeEvent*>(w);
                char text[64];
                // Alpha is widened to double for the variadic call, and the colour is written as
                // eight hex digits so that its bytes can be read off.
                std::snprintf(text, sizeof text, " %u %u %g 0x%08x", e->a, e->b, double(e->alpha), e->colour);
                return line + " \"" + Utf8(e->text) + "\"" + text;
            }
            case MSCLI_EVENT_CREATED: {
                const auto* e = reinterpret_cast<const MsCliCreatedEvent*>(w);
                // The character id is written as four words, then the name, the value and as many
                // data entries as the event counts.
                line += Words(FrParam(e->characterId), 4) + " \"" + Utf8(e->name) + "\" " + std::to_string(e->value);
                for (u32 i = 0; i < e->count; ++i)
                    line += " " + std::to_string(e->data[i]);
                return line;
            }
            case MSCLI_EVENT_SCORE_ADDED: {
                const auto* e = reinterpret_cast<const MsCliScoreEvent*>(w);
                // The score's fields lie behind a pointer in the event, so they are read here,
                // while the event is being handled.
                const MsCliScoreFields& f = *e->fields;
                return line + " " + std::to_string(e->index) + " " + std::to_string(f.flags) + " " +
                       std::to_string(f.limit) + " \"" + Utf8(f.text1) + "\" " + std::to_string(f.value) + " \"" +
                       Utf8(f.text2) + "\"" + Words(FrParam(f.values), 3);
            }
            case MSCLI_EVENT_MAP_LOAD: {
                // The one case that answers as well as records, since the sender reads a result
                // from the block the event points to.
                auto* e = reinterpret_cast<const MsCliMapLoadEvent*>(w);
                char text[128];
                std::snprintf(text, sizeof text, " file %u map %u type %u at %g %g facing %.4f value %u report %u",
                              FileNameToId(e->fileName), e->mapId, e->instanceType, double(e->x), double(e->y),
                              double(e->facing), e->value, e->block->report);
                // The event is const but the block behind it is not, so this write reaches the
                // sender. A test that wants a refusal sets s_loadResult to 0 before it feeds the
                // message.
                e->block->result = s_loadResult;
                if (s_loadResult) {
                    // The map file is read by its archive name.
                    u32 error = 0;
                    // Opening by the name in the event shows that the name leads to a readable
                    // file at the moment of the event. A failed open is not reported here; it
                    // shows only as content that did not change.
                    if (HFile f = FileOpen(e->fileName, FILE_READ, &error)) {
                        u32 size = 0;
                        const void* p = FileLock(f, &size);
                        // The bytes are copied before the unlock, because the pointer belongs to
                        // the lock. The size is passed along, so zero bytes in the file do not cut
                        // the copy short.
                        s_loadedContent.assign(static_cast<const char*>(p), size);
                        FileUnlock(f, p);
                        HandleClose(f);
                    }
                }
                return line + text;
            }
        }
        // Reached when an event is in the constructor's list but has no case above. The test
        // fails, and the bare code is still recorded.
        ADD_FAILURE() << "not a mission event: " << line;
        return line;
    }
    // The list of events to listen for and the cases in Describe have to be kept in step. An event
    // missing here is never recorded, so a test would not notice it.
    Events()
        : EventRecorder(Describe, {MSCLI_EVENT_ACCESS, MSCLI_EVENT_NOTICE, MSCLI_EVENT_FLAGS, MSCLI_EVENT_CREATE_ASKED,
                         MSCLI_EVENT_CREATED, MSCLI_EVENT_CREATE_FAILED, MSCLI_EVENT_MAP_LOAD, MSCLI_EVENT_VALUE_395,
                         MSCLI_EVENT_VALUE_403, MSCLI_EVENT_VALUES_431, MSCLI_EVENT_TEXT, MSCLI_EVENT_TEXT_410,
                         MSCLI_EVENT_SCORE_ADDED, MSCLI_EVENT_SCORE_REMOVED, MSCLI_EVENT_DISTRICT, MSCLI_EVENT_CLOSED,
                         MSCLI_EVENT_CONNECTING, MSCLI_EVENT_CONNECT_RESULT, MSCLI_EVENT_FEAT_DONE,
                         MSCLI_EVENT_CLOCK_REMOVED, MSCLI_EVENT_CLOCK, MSCLI_EVENT_PROGRESS_ADDED,
                         MSCLI_EVENT_PROGRESS_REMOVING, MSCLI_EVENT_PROGRESS_CHANGED, MSCLI_EVENT_TOURN_LIST,
                         MSCLI_EVENT_TOURN_CHANGED, MSCLI_EVENT_MATCH_PARTIES, MSCLI_EVENT_TOURN_NOTICE,
                         MSCLI_EVENT_MATCHES, MSCLI_EVENT_SKILL_ICONS}) {
        // The default accepts map loads, reads notices in the plain layout and forgets the content
        // an earlier test loaded.
        s_loadResult = 1;
        s_loadedContent.clear();
        s_codedNotices = false;
    }
};

// Log lines of level 2, as text.
using clitest::LogCapture;

// The game channel with the connection-level and mission formats, and a
// keyed session on it through which wire bytes reach the handlers.
struct Channel : msgtest::GameSession {
    // MsCliMsgRegister is passed on for the session to use, so mission messages have their formats
    // and handlers when the first bytes are fed.
    Channel() : GameSession(MsCliMsgRegister) {}
    // What the receive returned: 0 dropped the connection.
    u32 Feed(const Wire& wire) { return GameSession::Feed(wire.bytes); }
};

// The clocks, set by the test: milliseconds and minutes since 2001.
struct Clock {
    // The two clocks are independent: moving the milliseconds does not move the minutes. A test
    // that needs both to pass has to set both.
    static inline u32 s_ms;
    static inline u32 s_minutes;
    Clock() {
        s_ms = 1000000;
        s_minutes = 13000000;
        // The second source counts units of 100 ns, 600000000 to the minute. The extra 5 keeps the
        // time off an exact minute, so code that turns it back into minutes has to round down.
        TimeSetSources([] { return s_ms; }, []() -> u64 { return TIME_EPOCH_2001 + u64(s_minutes) * 600000000ull + 5; });
    }
    // Takes the sources away again, so that later tests do not run on a clock that has stopped.
    ~Clock() { TimeSetSources(nullptr, nullptr); }
};

// Wire forms of the messages the tests send most.
inline Wire Announce(u32 player, u32 map, u32 type, u32 district, u32 region, u32 observe) {
    // The order and widths of the fields are the wire format, so they have to follow the
    // registered message. The parameters are all u32, but map goes out in 16 bits and type, region
    // and observe in 8.
    Wire w;
    w.Id(408).U32(player).U16(map).U8(type).U32(district).U8(region).U8(observe);
    return w;
}
// For messages whose whole payload is one byte, such as 415 with the index of a bar.
inline Wire Byte(u32 id, u32 value) {
    Wire w;
    w.Id(id).U8(value);
    return w;
}
// For messages without a payload, such as 385, which removes the clock.
inline Wire Signal(u32 id) {
    Wire w;
    w.Id(id);
    return w;
}

}  // namespace missiontest
