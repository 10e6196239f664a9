// The compass with its canvas fed what the server sends: remote drawings
// with random owners, ids, counts (past 16 too) and cells, pings, party
// changes, hero and party flag events with random agents and positions
// (+infinity, not a number, huge), path lines, mouse input and ticks of a
// random clock. Nothing may crash or assert, and no batch on the wire holds
// more than 16 points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliQuest.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

struct Reader : FuzzReader {
    // Three of the six cases are hostile: infinity, NaN, and any bit pattern at all. The others
    // give ordinary positions from -16384 to 16383.5 in steps of a half, so that inputs also get
    // beyond the checks for bad numbers.
    float Coord() {
        switch (Byte() % 6) {
        case 0: return std::numeric_limits<float>::infinity();
        case 1: return NAN;
        case 2: {
            const u32 bits = Word();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default: return (float(Half()) - 32768.0f) * 0.5f;
        }
    }
};

// What the scripted neighbours answer from. It is replaced for each input, so no scripted state
// passes from one to the next.
struct World {
    u32 now = 0;
    AgentId focus = 0;
    bool live = true;
    float at[3] = {0, 0, 0};
    std::vector<HeroAgent> heroes;
    ChCliMarkerPos party{};
    u32 instance = 1;
};
World g;

const CompassNeighbours* Scripted() {
    // Starts from the default table and replaces entries with lambdas that capture nothing and
    // read g. The table is static because its address is handed out.
    static CompassNeighbours n = *CompassDefaultNeighbours();
    n.focusAgent = [] { return g.focus; };
    n.agentLive = [](AgentId) { return g.live; };
    n.agentPosition = [](AgentId, float out[3]) { std::memcpy(out, g.at, sizeof g.at); };
    n.focusMarker = [] { return 0u; };
    n.marker = [](u32, ChCliMarkerInfo*) { return 0u; };
    n.observing = [] { return 0u; };
    n.instanceType = [] { return g.instance; };
    n.look = [] { return Vec3{0, 1, 0}; };
    n.heroNext = [](u32* cursor) -> const HeroAgent* {
        // The cursor belongs to the caller and moves on by one per hero; null ends the walk.
        return *cursor < g.heroes.size() ? &g.heroes[(*cursor)++] : nullptr;
    };
    n.partyFlag = [](ChCliMarkerPos* out) { *out = g.party; };
    n.partyCondition = [] { return true; };
    n.sendPartyFlag = [](const AgentPos*) {};
    n.sendHeroFlag = [](u32, const AgentPos*) {};
    n.partyFlag7 = [] { return false; };
    n.agentName = [](AgentId) -> const TextWord* { return nullptr; };
    n.nowMs = [] { return g.now; };
    // The check on what is sent: a batch is neither empty nor over 16 points, whatever counts came
    // in.
    n.sendPoints = [](u32, u32 count, const ChCliPoint* cells) { FuzzCheck(count >= 1 && count <= 16 && cells); };
    n.placeFlag = [](u32 slot, const AgentPos&) { FuzzCheck(slot < 4); };
    n.removeFlag = [](u32 slot) { FuzzCheck(slot < 4); };
    n.groundUnder = [](float, float, float out[3], u32* plane) {
        out[0] = out[1] = out[2] = 0;
        *plane = 0;
        return true;
    };
    n.uiSound = [](u32) {};
    n.playSound = [](u32) -> HandleRecord* { return nullptr; };
    // The scripted target, agent 5, is one of these two.
    n.listAgents = [](u32, std::vector<AgentId>* out) { out->assign({5, 6}); };
    n.agentPosition2d = [](AgentId, float out[2]) { std::memcpy(out, g.at, 2 * sizeof(float)); };
    n.nameColour = [](AgentId) { return 0xFF80C0FFu; };
    n.target = [] { return AgentId(5); };
    n.activeQuest = [](u32* quest, ChCliMarkerPos* at) {
        *quest = 1;
        *at = {g.at[0], g.at[1], 0, 0};
        return 1u;
    };
    return &n;
}

FakeFileLayer g_files;
FrHandle g_parent;

// Runs once per process, and the order matters: the recorder is in before the first frame is made,
// and the file layer before the archive is opened, so that the path is looked up in the fake
// files.
void Start() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    CompassSetNeighbours(Scripted());
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        // The parent answers attach and detach itself and leaves the rest to the default handler.
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // The root and the parent serve all inputs, so they are torn down at exit: frames first, then
    // the handles whose release was deferred, then the messages.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// The flag events carry floats as raw 32-bit words, so the bits are copied and not converted.
u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void Event(Reader& r, FrHandle compass) {
    switch (r.Byte() % 6) {
    case 0: {
        // There are 16 points behind the pointer whatever count the event claims, so the receiver
        // has to limit the count before it reads.
        std::vector<ChCliPoint> cells(16);
        for (ChCliPoint& c : cells)
            c = {i32(i16(r.Half())), i32(i16(r.Half()))};
        const u32 owners[3] = {0, r.Byte(), r.Word()};
        // Mostly small values, so that ids repeat and strokes can build up, with a full random
        // word now and then. Braced initialisers are evaluated from left to right, so the same
        // input decodes to the same event.
        const QuestPointsEvent e{owners[r.Byte() % 3], r.Byte() % 3 ? r.Byte() % 10 : r.Word(),
                                 r.Byte() % 4 ? r.Byte() % 20 : r.Word(), r.Byte() % 16 ? cells.data() : nullptr};
        // One value in sixteen sends no data at all.
        FrFrameSend(compass, QUEST_EVENT_POINTS, r.Byte() % 16 ? FrParam(&e) : 0, 0);
        break;
    }
    case 1: {
        const u32 w[3] = {r.Word(), r.Word(), r.Word()};
        FrFrameSend(compass, QUEST_EVENT_POINT, r.Byte() % 16 ? FrParam(w) : 0, 0);
        break;
    }
    case 2: {
        const u32 w[3] = {0, r.Byte() % 3 ? r.Byte() : 0, 0};
        FrFrameSend(compass, 0x10000112, FrParam(w), 0);
        break;
    }
    case 3: {
        // 71 to 74 are the agents given to the scripted heroes, so this picks no agent, a likely
        // hero or any number.
        const u32 agents[3] = {0, 71 + r.Byte() % 4, r.Word()};
        const u32 w[5] = {agents[r.Byte() % 3], Bits(r.Coord()), Bits(r.Coord()), r.Byte() % 3, r.Word()};
        FrFrameSend(compass, 0x1000009D, r.Byte() % 16 ? FrParam(w) : 0, 0);
        break;
    }
    case 4: {
        const u32 w[4] = {Bits(r.Coord()), Bits(r.Coord()), r.Byte() % 3, r.Word()};
        FrFrameSend(compass, 0x1000009E, r.Byte() % 16 ? FrParam(w) : 0, 0);
        break;
    }
    default: {
        // Up to 39 points as x, y pairs. The message takes the number of points, hence half the
        // size of the vector.
        std::vector<float> points(2 * (r.Byte() % 40));
        for (float& p : points)
            p = r.Coord();
        FrFrameSend(compass, COMPASS_MSG_PATH, points.size() / 2, FrParam(points.data()));
        break;
    }
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 6; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01\x11\x20", 14);
    seeds->push_back(s);
    // All zeros means no focus agent, infinite coordinates, no heroes and a compass of size 0 by
    // 0.
    seeds->push_back(std::string(96, '\x00'));
    // All sevens means a focus agent, NaN coordinates, two heroes and a 7 by 7 compass; 7 % 5 = 2
    // then makes the steps clock ticks of 7 * 4 = 28 ms.
    seeds->push_back(std::string(128, '\x07'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{{data, size}};
    g = World{};
    g.focus = r.Byte() % 4 ? 9 : 0;
    g.at[0] = r.Coord();
    g.at[1] = r.Coord();
    g.instance = r.Byte() % 3;
    g.party = {r.Coord(), r.Coord(), 0, 0};
    for (u32 i = r.Byte() % 5; i > 0; --i) {
        // i counts down to 1, so up to four heroes get the agents 71 to 74, highest first.
        HeroAgent h{};
        h.agent = 70 + i;
        h.commandPoint = {r.Coord(), r.Coord(), 0, nullptr};
        g.heroes.push_back(h);
    }
    const FrHandle compass = FrFrameCreate(g_parent, 0, 13, CompassFrameProc, 0, nullptr);
    FrFrameSetRect(compass, {0, 0}, {float(r.Byte()), float(r.Byte())});
    // Lay the compass out and fill it once before the first event, so that the steps start on a
    // frame that has its size.
    FrRectRelayoutPass();
    FrContentTick(0);
    // The cap on steps bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        switch (r.Byte() % 5) {
        case 0:
        case 1: Event(r, compass); break;
        case 2: {
            // Usually at most 1020 ms, otherwise any 32-bit jump, so the clock can wrap round and
            // seem to run backwards. The update below passes a fixed 0.016 s whatever the clock
            // did.
            g.now += r.Byte() % 3 ? r.Byte() * 4 : r.Word();
            g.live = r.Byte() % 8 != 0;
            float seconds = 0.016f;
            FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&seconds), 0);
            FrTimerTickAll(seconds);
            break;
        }
        case 3: {
            FrMouseMsg m{};
            // A byte gives 0 to 255, the same range as the compass's sides, so many points land on
            // it; one in eight is any coordinate.
            m.x = r.Byte() % 8 ? float(r.Byte()) : r.Coord();
            m.y = r.Byte() % 8 ? float(r.Byte()) : r.Coord();
            // The ids are drawn independently, so a move or release may come without a press, and
            // a press may follow another.
            const u32 ids[3] = {FR_MSG_MOUSE_DOWN, FR_MSG_MOUSE_MOVE, FR_MSG_MOUSE_UP};
            FrMsgSendTop(FrHandleToRecord(compass), ids[r.Byte() % 3], FrParam(&m), 0);
            break;
        }
        default:
            FrFrameSend(compass, r.Byte() % 2 ? COMPASS_MSG_KEY : COMPASS_MSG_CLEAR_ALL, r.Byte() % 6, 0);
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    FrFrameDestroy(compass);
    // The destroyed compass's deferred handles are released here, so they do not pile up from one
    // input to the next.
    FrHandleReleaseDeferred();
    return 0;
}
