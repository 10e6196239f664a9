// The map window over random map records (rectangles, tags, pictures,
// worlds, bounds that are not numbers) fed random pointer, wheel, update,
// drop and paint sequences, zoomable and inset. Nothing may crash or assert,
// and the zoom stays within its limits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Client/Char/ChCliQuest.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace {

// Draws the fuzz input as map values, leaning towards edge cases while keeping enough ordinary
// ones for the window to get past its first checks.
struct MapReader : FuzzReader {
    // Of eight selector values, one gives infinity, one NaN and one a raw bit pattern; the other
    // five give a finite coordinate. A Half() of 20000 becomes 0 and one of 22000 becomes 3000.
    float Coord() {
        switch (Byte() % 8) {
            case 0:
                return std::numeric_limits<float>::infinity();
            case 1:
                return NAN;
            case 2: {
                // Any 32 bits are a legal float here, so this also yields denormals, negative
                // zero, huge values and further NaNs. The copy through memcpy avoids reading a u32
                // through a float pointer.
                const u32 bits = Word();
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return f;
            }
            default:
                return static_cast<float>(static_cast<i32>(Half()) - 20000) * 1.5f;
        }
    }
    // Three of four selector remainders stay below 2000, the fourth passes a whole word so that
    // sums and products of sizes meet large operands.
    u32 Small() { return Byte() % 4 ? Half() % 2000 : Word(); }
};

// What the layers read: an active quest and the map's picture, whose blocks
// may fall short of its size.
struct LayerState {
    u32 quest = 0;
    float questAt[2] = {};
    u32 width = 0, height = 0;
    // The length of the picture data, kept apart from width and height so that the two can
    // disagree.
    u64 bytes = 0;
    u32 agents = 0;
    u32 markers = 0;
    float agentAt[4][2] = {};
};
LayerState g_layer;

// The entries capture nothing, as plain function pointers require, so they answer from g_layer.
// The table is filled by position: an entry moved or left out shifts the ones after it.
const GmMapLayerReaders kLayerReaders = {
    [](u32* columns, u32* rows) { *columns = *rows = 0; },
    []() -> const TArray<u32>& {
        // Static because the caller gets a reference, which has to outlive the call.
        static const TArray<u32> none;
        return none;
    },
    [](u32* quest, ChCliMarkerPos* marker, u32* map) -> u32 {
        *quest = g_layer.quest;
        *marker = {g_layer.questAt[0], g_layer.questAt[1], 0, 0};
        *map = GM_MAP_NONE;
        // The outputs above are written even when the answer is 0 for no quest.
        return g_layer.quest != 0;
    },
    [](u32, std::vector<u8>* blocks, u32* width, u32* height) {
        // Width alone decides whether there is a picture. A height of 0 still reports success,
        // with an empty block list when the size is the computed one.
        if (!g_layer.width)
            return false;
        blocks->assign(size_t(g_layer.bytes), 0x5A);
        *width = g_layer.width;
        *height = g_layer.height;
        return true;
    },    [](u32 mask, std::vector<AgentId>* out) {
        out->clear();
        // Agents are numbered from 1 and their mask bit repeats every 24. With 30 agents and mask
        // 1, i = 0 and i = 24 match, giving agents 1 and 25.
        for (u32 i = 0; i < g_layer.agents; ++i)
            if (mask & (1u << (i % 24)))
                out->push_back(i + 1);
    },
    [](AgentId a, float out[2]) {
        // Four positions serve the whole range of agents, so agents 1 and 5 stand on the same spot
        // and overlap.
        out[0] = g_layer.agentAt[a % 4][0];
        out[1] = g_layer.agentAt[a % 4][1];
    },
    [](AgentId a) { return a * 0x01234567u; },
    [](AgentId a) -> const TextWord* {
        // Ids divisible by three have no name, which puts the null case beside the named one in
        // the same paint.
        static const TextWord kName[] = {0x108, 0x41, 0};
        return a % 3 ? kName : nullptr;
    },    [](u32* cursor, ChCliMarkerInfo* out) -> u32 {
        // The cursor holds the number of markers already given. With two markers, calls starting
        // at cursor 0 return markers 1 and 2, then 0 to end the walk.
        if (*cursor >= g_layer.markers)
            return 0;
        *out = {};
        out->number = ++*cursor;
        out->value1 = *cursor % 2;
        out->value2 = *cursor % 5 ? 80000 + *cursor : 0;
        out->kind = *cursor % 9;
        return 1;
    },
    [](u32) {},    [](float out[2]) {
        out[0] = g_layer.agentAt[0][0];
        out[1] = g_layer.agentAt[0][1];
    },
    [](u32 n, AgentId* agent, float out[2]) {
        // At most four entries, and none when the agent count is a multiple of five.
        if (n >= g_layer.agents % 5)
            return false;
        *agent = n + 1;
        out[0] = g_layer.agentAt[(n + 1) % 4][0];
        out[1] = g_layer.agentAt[(n + 1) % 4][1];
        return true;
    },
};

FakeFileLayer g_mapFiles;
FrHandle g_mapParent;

// Runs once per process, and what it builds serves every later input. The fake file layer is set
// before ArchiveOpen, so that the archive is opened on it.
void StartMapFuzz() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(&g_mapFiles);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    // A language row of one string file the archive does not hold: titles
    // resolve as missing texts.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static so that the name stays valid after this function returns, since its address is handed
    // to the text system.
    static char16_t stringFile[FILE_NAME_CHARS];
    FileIdToName(900001, stringFile);
    const char16_t* names[1] = {stringFile};
    TextSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
    g_mapParent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_mapParent, {0, 0}, {1280, 1024});
    // The root may already be gone at exit, hence the null check. Frames go first, then the
    // handles their destruction deferred, and the message system last.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Fills the window's state and the layers' state from one stream. Each draw consumes input, so
// adding, removing or reordering one changes what the bytes of a saved input mean.
void RandomMap(MapReader& r, gmmapwindowkit::MapWindowScope& scope) {
    gmmapwindowkit::MapWindowState& s = scope.state;
    // Mostly maps 5 to 7; one selector value in sixteen takes any word as the id.
    s.mapId = r.Byte() % 16 ? 5 + r.Byte() % 3 : r.Word();
    // Current() dereferences the table's record for the id, so ids from GM_MAP_NONE up must not
    // get there.
    if (s.mapId < GM_MAP_NONE) {
        ConstMissionRecord& m = scope.Current();
        m.continent = r.Byte() % 8;
        m.flags = r.Byte() % 2 ? 0x40000 : r.Word();
        m.secondFile = r.Byte() % 2 ? r.Small() : 0;
        m.worldMapX = r.Byte() % 2 ? r.Small() : 0;
        m.worldMapY = r.Byte() % 2 ? r.Small() : 0;
        for (u32 i = 0; i < 4; ++i) {
            m.area[i] = r.Byte() % 3 ? r.Small() : 0;
            m.area2[i] = r.Byte() % 3 ? r.Small() : 0;
        }
        m.name = r.Byte() % 2 ? 0 : r.Half();
    }
    // A braced list evaluates left to right, so the four draws take their bytes in a fixed order.
    s.bounds = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
    s.instanceType = r.Byte() % 3;
    s.observing = r.Byte() % 4 == 0;
    // Starts at 1 to 3.5 in quarter steps, so that a zoom out of range later comes from the window
    // and not from this set-up.
    s.zoom = 1 + static_cast<float>(r.Byte() % 11) / 4;
    s.focusAgent = r.Byte() % 3;
    s.agentLive = r.Byte() % 2;
    s.focusMarker = r.Byte() % 3;
    s.markerExists = r.Byte() % 2;
    for (float& v : s.eye)
        v = r.Coord();
    for (float& v : s.screenRect)
        v = r.Byte() % 8 ? static_cast<float>(r.Byte()) * 4 : r.Coord();
    g_layer.quest = r.Byte() % 2 ? r.Byte() % 4 : 0;
    g_layer.questAt[0] = r.Coord();
    g_layer.questAt[1] = r.Coord();
    g_layer.width = r.Byte() % 4 ? r.Small() : r.Word();
    g_layer.height = r.Byte() % 4 ? r.Small() : r.Word();
    // Size in blocks of 4 by 4 pixels at 8 bytes each, rounded up: 5 by 4 pixels make 2 * 1 * 8 =
    // 16 bytes. Widening to u64 before adding 3 keeps the largest width from wrapping, and the
    // largest product, 2^63, still fits.
    const u64 whole = ((u64(g_layer.width) + 3) / 4) * ((u64(g_layer.height) + 3) / 4) * 8;
    // Capped at 4 MiB, so huge dimensions come with too few bytes instead of exhausting memory.
    g_layer.bytes = std::min<u64>(r.Byte() % 4 ? whole : r.Small(), 1u << 22);
    g_layer.agents = r.Byte() % 40;
    g_layer.markers = r.Byte() % 40;
    for (auto& at : g_layer.agentAt)
        for (float& v : at)
            v = r.Coord();
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    // Nine runs of an op byte and 14 fixed bytes, 135 in total. The set-up reads from the same
    // bytes first, so an op byte need not arrive as the step selector.
    for (u32 op = 0; op < 9; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01\x11\x20", 14);
    seeds->push_back(s);
    seeds->push_back(std::string(96, '\x00'));
    seeds->push_back(std::string(160, '\x05'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        StartMapFuzz();
        started = true;
    }
    MapReader r{{data, size}};
    // Declared before the window is made and destroyed after it, because the window's readers
    // answer from this scope's state.
    gmmapwindowkit::MapWindowScope scope;
    // Now and then the real reader, over picture ids the archive lacks.
    GmMapLayerSetReaders(r.Byte() % 4 ? &kLayerReaders : nullptr);
    RandomMap(r, scope);
    const u32 style = r.Byte() % 2 ? GM_MAP_WINDOW_STYLE_FIXED : 0;
    const FrHandle map = FrFrameCreate(g_mapParent, style, 40, GmMapWindowProc, 0, nullptr);
    FrFrameSetRect(map, {static_cast<float>(r.Byte()), static_cast<float>(r.Byte())},
                   {static_cast<float>(r.Byte()) * 2, static_cast<float>(r.Byte()) * 2});
    // Layout and a first paint come before the messages, so the steps start on a window that has a
    // size and content.
    FrRectRelayoutPass();
    FrContentTick(0);
    // Looked up once and used in every step, so no step may destroy the map frame.
    FrFrameRecord* rec = FrHandleToRecord(map);
    // Stops when the input runs out or after 200 steps, which bounds the time one input can take.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        switch (r.Byte() % 9) {
            case 0:
            case 1:
            case 2: {
                FrMouseMsg m{};
                m.button = r.Byte() % 3;
                // A byte maps to -2 up to about 1.98, so points fall both inside the frame's -1 to
                // 1 and outside it.
                m.x = r.Byte() % 8 ? static_cast<float>(r.Byte()) / 64 - 2 : r.Coord();
                m.y = r.Byte() % 8 ? static_cast<float>(r.Byte()) / 64 - 2 : r.Coord();
                m.held = r.Byte() % 4;
                m.modifiers = r.Byte() % 8;
                // Down, move and up come in no set order: an up without a down and two downs in a
                // row are both possible.
                const u32 ids[3] = {FR_MSG_MOUSE_DOWN, FR_MSG_MOUSE_MOVE, FR_MSG_MOUSE_UP};
                FrMsgSendTop(rec, ids[r.Byte() % 3], FrParam(&m), 0);
                break;
            }
            case 3: {
                FrMouseMsg m{};
                // The wheel distance travels in the unsigned button field: -240 to 240 in steps of
                // 120, so -120 is sent as 0xFFFFFF88. The other branch sends arbitrary words.
                m.button = r.Byte() % 4 ? static_cast<u32>(static_cast<i32>(r.Byte() % 5) * 120 - 240) : r.Word();
                FrMsgSendTop(rec, FR_MSG_WHEEL, FrParam(&m), 0);
                break;
            }
            case 4: {
                scope.state.agentPos[0] = r.Coord();
                scope.state.agentPos[1] = r.Coord();
                scope.state.markerPos[0] = r.Coord();
                scope.state.observing = r.Byte() % 6 == 0;
                float dt = r.Byte() % 8 ? static_cast<float>(r.Byte()) / 100 : r.Coord();
                FrMsgSendTop(rec, FR_MSG_UPDATE, FrParam(&dt), 0);
                break;
            }
            case 5: {
                i32 accepted = 0;
                FrDragMsg d{static_cast<float>(r.Byte()) / 64 - 2, r.Coord(), r.Byte() % 3, nullptr,
                            reinterpret_cast<intptr_t>(&accepted), 0, 0};
                FrMsgSendTop(rec, r.Byte() % 2 ? FR_MSG_DROP : FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
                break;
            }
            case 6: {
                const float anchor[2] = {r.Coord(), r.Coord()};
                FrFrameSend(map, GM_MAP_WINDOW_MSG_ANCHOR, FrParam(anchor), 0);
                // The mask is 1, 2 or 3: layer bit 0, bit 1 or both. The relayout and tick after
                // it carry out the repaint with the new anchor.
                FrContentInvalidate(map, 4, 1 + r.Byte() % 3);
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
            }
            case 7:
                FrMsgSendTop(rec, FR_MSG_CUSTOM_DRAW, 0, 0);
                break;
            default: {
                // Game events, the quest ones with their data most of the time.
                u32 event[6] = {r.Byte() % 4, 0, 0, 0, 0, r.Small()};
                const float at[2] = {r.Coord(), r.Coord()};
                // Words 1 and 2 carry the raw bits of two floats, not converted numbers.
                std::memcpy(&event[1], at, sizeof at);
                // The third range runs to 0x1000016F, past the ids that the window passes on to
                // its layers. All three picks are drawn whichever is used, so the choice does not
                // change how much input is consumed.
                const u32 picks[3] = {0x10000147u + r.Byte() % 7, 0x1000009du + r.Byte() % 2, 0x10000000u + r.Byte() % 0x170};
                const u32 id = picks[r.Byte() % 3];
                if (r.Byte() % 3 == 0)  // a marker changed: its number as the argument
                    FrMsgSendTop(rec, 0x1000008e, FrParam(r.Byte() % 8 ? r.Byte() % 48 : r.Word()), 0);
                else
                    FrMsgSendTop(rec, id, r.Byte() % 4 ? FrParam(event) : 0, 0);
                break;
            }
        }
        // A NaN fails both comparisons, so it is caught as well as a value out of range.
        FuzzCheck(scope.state.zoom >= GM_MAP_ZOOM_MIN && scope.state.zoom <= GM_MAP_ZOOM_MAX);
    }
    // The frame and its deferred handles go while the scope and the layer readers are still in
    // place.
    FrFrameDestroy(map);
    FrHandleReleaseDeferred();
    GmMapLayerSetReaders(nullptr);
    return 0;
}
