/*
 * Runs one fixed set of map failures twice, first directly and then inside an event context that
 * replays a hand-built recording, and compares what the two passes log. Failures has the signature
 * of an event callback, so the scheduler can call it too, and it leaves its results in g_seen. The
 * scheduler reads its time through Now, which the test moves on by raising g_now.
 */
#include "Engine/Map/MapLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Evt.h"
#include "Base/os/File.h"
#include "Base/rtl/Time.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

u32 g_now = 1000;
u32 Now() {
    return g_now;
}

// What one pass of map failures logs, and whether it ran in playback.
struct Seen {
    u32 playback = 0;
    std::vector<std::u16string> lines;
};
Seen g_seen;

void Failures(EvtCallRecord*, const void*) {
    maptest::LogCapture log;
    g_seen.playback = EvtIsPlayback();
    // The map loader refuses these bytes for their type. The path reader is told of only 1 of them
    // and refuses the size.
    const u8 notRiff[8] = {'f', 'f', 'l', 't', 2, 0, 0, 0};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    EXPECT_EQ(MapDataLoad(0, u"m", notRiff, 8, &progress), nullptr);
    TArray<char16_t> names;
    EXPECT_FALSE(MapPathRead(1, notRiff, &names));
    // The road to the default map.
    EXPECT_TRUE(MapLoadAndSet(u"/nonexistent/m.map", 0, true, &progress));
    MapUnload();
    g_seen.lines = log.lines();
}

TEST(MapLog, NamesShowArchiveIdsAndFailuresAreSilentDuringPlayback) {
    OsTestInit();
    char16_t pseudo[FILE_NAME_CHARS], shown[MAP_NAME_SHOWN_CHARS];
    FileIdToName(0xABCDEF, pseudo);
    EXPECT_EQ(std::u16string(MapNameShown(pseudo, shown)), u"0xabcdef");
    EXPECT_EQ(std::u16string(MapNameShown(u"maps/a.map", shown)), u"maps/a.map");

    Failures(nullptr, nullptr);
    EXPECT_EQ(g_seen.playback, 0u);
    EXPECT_EQ(g_seen.lines, (std::vector<std::u16string>{u"Map 'm' is not a valid riff type",
                                                         u"MapPath: Invalid size",
                                                         u"Map '/nonexistent/m.map' failed to load",
                                                         u"Creating default map"}));

    EvtTestSetManual(true);
    EvtTestSetClock(Now);
    // A record of a start (record 4, its 16-byte header) and the shutdown (6).
    const u32 head[2] = {EVT_REC_MAGIC, AppGetBuildId()};
    const u32 start[4] = {0x1000, 0x01D9A1B2, 1000, 0};
    std::vector<u8> record(reinterpret_cast<const u8*>(head), reinterpret_cast<const u8*>(head) + 8);
    // The bytes 16 and 0 are the length of start, four words of 4 bytes, low byte first.
    record.insert(record.end(), {4 | 0x80, 16, 0});
    record.insert(record.end(), reinterpret_cast<const u8*>(start), reinterpret_cast<const u8*>(start) + 16);
    record.push_back(6 | 0x80);
    char error[200] = {};
    EvtSource* source = EvtFileFromBytes(record.data(), u32(record.size()), error, sizeof error);
    ASSERT_NE(source, nullptr) << error;
    // Drops the direct pass's results, so that a playback of 1 at the end proves the callback ran
    // in the replay.
    g_seen = {};
    EvtContext* c = EvtContextCreate(EVT_CTX_REPLAYING | EVT_CTX_QUIT_WHEN_EXHAUSTED, Failures, 0,
                                     nullptr, source, nullptr);
    ASSERT_EQ(EvtSchedule(c), 1u);
    // The replayed start runs the failures; then the run is ended.
    auto run = [] {
        // Gives up after 100 rounds, so a context that never ends fails the count check below
        // instead of hanging the test.
        for (int i = 0; i < 100 && EvtContextCount() > 0; ++i) {
            EvtScheduler(g_now, 1);
            g_now += 16;
        }
    };
    run();
    EvtQuit();
    run();
    EXPECT_EQ(EvtContextCount(), 0u);
    EvtTestSetClock(nullptr);
    EvtTestReset();
    EvtTestSetManual(false);
    EXPECT_EQ(g_seen.playback, 1u);
    EXPECT_TRUE(g_seen.lines.empty());
}

}  // namespace
