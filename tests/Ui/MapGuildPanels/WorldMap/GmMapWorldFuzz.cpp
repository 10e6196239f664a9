// The world map over random world and map records (edges a full range
// apart, worlds beyond the table, maps without a place, aliases without a
// target, bounds that are not numbers) fed random pointer, timer, tick, key,
// child notification and quest event sequences. Nothing may crash or
// assert, the state stays one of the five and the zoom within 0..1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace {

// Turns the input bytes into biased values: each helper spends a byte on choosing between a
// plausible range and an extreme one. The draws consume the input in order, so adding, dropping or
// moving one changes what every later byte of a saved input means.
struct WorldReader : FuzzReader {
    // Three selector values out of eight give infinity, NaN or raw bits; the other five give an
    // ordinary coordinate, so a Half() of 20000 becomes 0 and 20100 becomes 150.
    float Coord() {
        switch (Byte() % 8) {
            case 0:
                return std::numeric_limits<float>::infinity();
            case 1:
                return NAN;
            case 2: {
                const u32 bits = Word();
                float f;
                // Copying the bits reaches every float pattern, negative infinity and denormals
                // included, without breaking the aliasing rules.
                std::memcpy(&f, &bits, sizeof f);
                return f;
            }
            default:
                return static_cast<float>(static_cast<i32>(Half()) - 20000) * 1.5f;
        }
    }
    u32 Small() { return Byte() % 4 ? Half() % 5000 : Word(); }
    i32 Edge() { return Byte() % 8 ? i32(Half() % 6000) : i32(Word()); }
    // Normally 1 to 8; zero, negative and huge grid numbers come only from the Word() branch.
    i32 Grid() { return Byte() % 8 ? 1 + Byte() % 8 : i32(Word()); }
};

FakeFileLayer g_worldFiles;
// Parent of the map frame of every input. It is created once and outlives the inputs, so a size
// changed by a step must be put back at the end.
FrHandle g_worldParent;

// The answers the reader tables below give to the map. Their lambdas capture nothing, so what
// varies per input has to sit in a global.
struct Fuzzed {
    std::vector<u32> maps;
    u32 flag3 = 0, flag11 = 0, hall = GM_MAP_NONE, quest = 0, questMap = GM_MAP_NONE;
    bool guild = false, hasQuest = false;
    float direction[3] = {};
    // One value for all preference ids: the setter ignores the id, so a write under one id is read
    // back under any other.
    u32 pref = 0;
    u32 entry[6] = {};
};
Fuzzed g_f;

// Filled by position, so the entries must keep the order in which GmMapWorldReaders declares its
// members.
const GmMapWorldReaders kFuzzReaders = {
    [] { return g_f.flag3; },
    [] { return 1u; },
    [](u32* quest, ChCliMarkerPos* marker, u32* map) -> u32 {
        *quest = g_f.quest;
        *marker = {g_f.direction[0] * 1000, g_f.direction[1] * 1000, 0, 0};
        *map = g_f.questMap;
        // The outputs above are filled even when the answer is 0, so the map also meets quest data
        // that comes with a "no quest" result.
        return g_f.hasQuest ? 1u : 0u;
    },
    [] { return g_f.flag11; },
    []() -> const u8* {
        static const u8 id[16] = {9};
        return g_f.guild ? id : nullptr;
    },
    [] { return g_f.hall; },
    [](u32) { return g_f.pref; },
    [](u32, u32 value) { g_f.pref = value; },
    [](u32 map, i32* region, u32* language) {
        *region = i32(map % 3);
        *language = map % 5;
    },
    [](float, float) {},
    [](float out[3]) {
        for (u32 i = 0; i < 3; ++i)
            out[i] = g_f.direction[i];
    },
    [](u32, u32* count) -> const u32* {
        *count = u32(g_f.maps.size());
        // Points into the vector itself. This holds because maps are added only before the frame
        // is created, never during the steps. An empty list gives a count of 0.
        return g_f.maps.data();
    },
    GmMapWorldTagStandInProc,
    GmMapInfoProc,
    [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    },
};

const GmMapReaders kFuzzRules = {
    gmmapwindowkit::KitRecord,
    [](u32 campaign) { return g_f.entry[campaign % 6]; },
    [] { return g_f.flag11; },
    [](u32 map) { return map % 3 ? 1u : 0u; },
    [] { return g_f.questMap; },
    [] { return gmmapwindowkit::g_mapWindow->instanceType; },
    [] { return gmmapwindowkit::g_mapWindow->observing; },
    [] { return 0u; },
};

const GmMapViewHooks kFuzzHooks = {
    [](u32, u32, u32, u32) { return 0u; },
    [](u32* columns, u32* rows) -> const u16* {
        *columns = *rows = 0;
        return nullptr;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Runs once per process, since the frames, text and file layer set up here are shared by all
// inputs. The root record comes first, then the parent frame that the maps hang from.
void StartWorldFuzz() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(&g_worldFiles);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    static char16_t stringFile[FILE_NAME_CHARS];
    FileIdToName(900001, stringFile);
    const char16_t* names[1] = {stringFile};
    TextSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
    g_worldParent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_worldParent, {0, 0}, {1280, 1024});
    GmMapWorldSetReaders(&kFuzzReaders);
    GmMapViewSetHooks(&kFuzzHooks);
    // Teardown at exit goes from the root record to the deferred handles and then the message
    // system; the root may already be gone, hence the test.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Overwrites only the fields drawn here; the rest of the record keeps what it held before.
void RandomMapRecord(WorldReader& r, ConstMissionRecord& m) {
    m.continent = r.Byte() % 8;
    m.mapType = r.Byte() % 3 ? r.Byte() % 20 : r.Word();
    const u32 flags[] = {0, GM_MAP_FLAG_PORT, GM_MAP_FLAG_ALIAS, GM_MAP_FLAG_HIDDEN, 0x40000};
    m.flags = r.Byte() % 4 ? flags[r.Byte() % 5] : r.Word();
    m.relatedMap = r.Byte() % 2 ? r.Half() % 880 : GM_MAP_NONE;
    m.worldMapX = r.Byte() % 3 ? r.Small() : 0;
    m.worldMapY = r.Byte() % 3 ? r.Small() : 0;
    // The numbers are drawn independently, with no order kept between them, and about a third are
    // forced to 0.
    for (u32 i = 0; i < 4; ++i) {
        m.area[i] = r.Byte() % 3 ? r.Small() : 0;
        m.area2[i] = r.Byte() % 3 ? r.Small() : 0;
    }
    m.name = r.Byte() % 2 ? 0 : r.Half();
}

}  // namespace

// One seed strings together all ten step numbers, each with 14 bytes of payload; the others repeat
// one byte. The set-up draws use up the front of a seed, so a step number need not land where a
// step is chosen.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 10; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01\x11\x20", 14);
    seeds->push_back(s);
    seeds->push_back(std::string(128, '\x00'));
    seeds->push_back(std::string(200, '\x05'));
    seeds->push_back(std::string(200, '\x01'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        StartWorldFuzz();
        started = true;
    }
    WorldReader r{{data, size}};
    gmmapwindowkit::MapWindowScope scope;
    GmMapSetReaders(&kFuzzRules);
    gmmapwindowkit::MapWindowState& s = scope.state;
    // Clears the previous input's answers, above all the map list, which is only ever appended to.
    g_f = Fuzzed{};
    s.worldOverride = r.Byte() % 8 != 0;
    // Braced initialisers are evaluated left to right, so the bytes go to the fields in a fixed
    // order; function arguments would not promise that.
    s.worldRow = {0, r.Grid(), r.Grid(), r.Grid(), r.Grid(), 512, r.Grid(), r.Grid(), r.Edge(), r.Edge(), r.Edge(),
                  r.Edge()};
    s.mapId = r.Byte() % 16 ? 5 + r.Byte() % 3 : r.Word();
    if (s.mapId < GM_MAP_NONE)
        RandomMapRecord(r, scope.Current());
    for (u32 n = r.Byte() % 12; n; --n) {
        const u32 map = r.Byte() % 8 ? 8 + r.Byte() % 40 : r.Word();
        g_f.maps.push_back(map);
        if (map < GM_MAP_NONE) {
            // A row is copied from the constant table only the first time an id appears. A
            // repeated id stays in the list twice but shares one row, which is randomised again:
            // an input of all 5s lists map 13 five times over a single row.
            if (!s.rows.count(map))
                s.rows[map] = *ConstMissionGet(map);
            RandomMapRecord(r, s.rows[map]);
        }
    }
    s.bounds = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
    s.instanceType = r.Byte() % 3;
    s.observing = r.Byte() % 4 == 0;
    s.agentLive = r.Byte() % 2;
    s.agentPos[0] = r.Coord();
    s.agentPos[1] = r.Coord();
    g_f.flag3 = r.Byte() % 2;
    g_f.flag11 = r.Byte() % 2;
    g_f.hall = r.Byte() % 2 ? 8 + r.Byte() % 40 : GM_MAP_NONE;
    g_f.guild = r.Byte() % 2;
    g_f.pref = r.Byte() % 2;
    g_f.hasQuest = r.Byte() % 2;
    g_f.quest = r.Byte();
    g_f.questMap = r.Byte() % 4 ? r.Half() % 900 : r.Word();
    for (u32& e : g_f.entry)
        e = r.Byte() % 2 ? 8 + r.Byte() % 40 : GM_MAP_NONE;
    for (float& d : g_f.direction)
        d = r.Byte() % 4 ? float(i32(r.Byte()) - 128) / 64 : r.Coord();
    // Only about half the inputs start afresh; the others begin with whatever position an earlier
    // one left.
    if (r.Byte() % 2)
        GmMapWorldForgetPosition();

    const u32 world = r.Byte() % 8 ? r.Byte() % 8 : r.Word();
    const FrHandle map = FrFrameCreate(g_worldParent, 160, 132, GmMapWorldProc, world, nullptr);
    FrRectRelayoutPass();
    FrContentTick(0);
    // Ends when the bytes run out, after 200 steps, or once an event has destroyed the map. The
    // record is looked up anew for each step, so no pointer is carried across an event.
    for (u32 steps = 0; r.More() && steps < 200 && FrFrameIsValid(map); ++steps) {
        FrFrameRecord* rec = FrHandleToRecord(map);
        switch (r.Byte() % 10) {
            case 0:
            case 1:
            case 2: {
                FrMouseMsg m{};
                m.button = r.Byte() % 3;
                // Usually -2 to just under 2, so the pointer also falls outside 0..1; one draw in
                // eight may be infinite or NaN.
                m.x = r.Byte() % 8 ? static_cast<float>(r.Byte()) / 64 - 2 : r.Coord();
                m.y = r.Byte() % 8 ? static_cast<float>(r.Byte()) / 64 - 2 : r.Coord();
                m.held = r.Byte() % 8;
                // The three messages come in any order, so a release or a move can arrive without
                // a press.
                const u32 ids[3] = {FR_MSG_MOUSE_DOWN, FR_MSG_MOUSE_MOVE, FR_MSG_MOUSE_UP};
                FrMsgSendTop(rec, ids[r.Byte() % 3], FrParam(&m), 0);
                break;
            }
            case 3:
                FrTimerTickAll(static_cast<float>(r.Byte()) / 200);
                break;
            case 4: {
                s.agentPos[0] = r.Coord();
                s.agentPos[1] = r.Coord();
                s.agentLive = r.Byte() % 2;
                const float dt = r.Byte() % 8 ? static_cast<float>(r.Byte()) / 400 : r.Coord();
                const FrTickRecord t{dt, dt};
                FrMsgSendTop(rec, FR_MSG_TICK, FrParam(&t), 0);
                break;
            }
            case 5: {
                const u32 ids[] = {GM_WORLD_EVENT_QUEST_A, GM_WORLD_EVENT_QUEST_B, GM_WORLD_EVENT_QUEST_C,
                                   GM_WORLD_EVENT_QUEST_CLEAR, GM_WORLD_EVENT_QUEST_GONE, GM_WORLD_EVENT_GUILD_A,
                                   GM_WORLD_EVENT_REGIONS, GM_WORLD_EVENT_EXPLORED};
                // Six words of payload: a byte first, then two floats stored as bits, and a map id
                // in the last. One send in eight passes a null payload instead.
                u32 e[6] = {r.Byte(), 0, 0, 0, 0, r.Byte() % 4 ? r.Half() % 900 : r.Word()};
                const float x = r.Coord(), y = r.Coord();
                std::memcpy(&e[1], &x, 4);
                std::memcpy(&e[2], &y, 4);
                FrMsgSendTop(rec, ids[r.Byte() % 8], r.Byte() % 8 ? FrParam(e) : 0, 0);
                break;
            }
            case 6: {
                const FrKeyEvent k{r.Byte() % 2 ? GM_WORLD_KEY_POINT : GM_WORLD_KEY_INSET, 0, r.Byte() % 8u};
                FrMsgSendTop(rec, FR_MSG_KEY_DOWN, FrParam(&k), 0);
                break;
            }
            case 7: {
                // A child's notification: an existing child or a tag.
                const u32 id = r.Byte() % 2 ? r.Byte() % 8 : GM_WORLD_TAG_FIRST + r.Half() % 900;
                const FrHandle child = FrFrameGetChild(map, id);
                if (child) {
                    // The notification code is 6 half the time, otherwise 7 or, as 7 - 1 * 6, 1.
                    const FrNotifyRecord n{child, id, r.Byte() % 2 ? 6u : 7u - (r.Byte() % 2) * 6, 0, 0, 0};
                    FrMsgSendTop(rec, FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                }
                break;
            }
            case 8:
                // Sizes run from 0 x 0 to 1530 x 1275, so the map is also laid out with no area.
                FrFrameSetRect(g_worldParent, {0, 0},
                               {static_cast<float>(r.Byte()) * 6, static_cast<float>(r.Byte()) * 5});
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
            default:
                FrMsgSendTop(rec, FR_MSG_CUSTOM_DRAW, 0, 0);
                break;
        }
        // The step may have destroyed the map, so its state is checked only if it is still there.
        if (const CMapWorld* w = GmMapWorldGet(map)) {
            FuzzCheck(w->state <= GM_WORLD_ZOOMING_OUT && w->state != 1);
            // A NaN zoom fails both comparisons, so this catches it as well as a value out of
            // range.
            FuzzCheck(w->camera.zoom >= 0 && w->camera.zoom <= 1);
        }
    }
    FrFrameDestroy(map);
    // Undoes the resize step, so the next input starts from the full size.
    FrFrameSetRect(g_worldParent, {0, 0}, {1280, 1024});
    FrHandleReleaseDeferred();
    GmMapSetReaders(nullptr);
    return 0;
}
