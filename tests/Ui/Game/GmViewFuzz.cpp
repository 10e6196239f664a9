// The game view made over random map states, modes, start-menu slots, hero
// lists and guild counters, then driven by random ticks, renders, updates,
// resizes, timers, hide reasons, pointer states and layout queries: nothing
// may crash or assert, every HUD child stays enabled exactly when its hide
// byte is 0, and destruction leaves no child behind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    u32 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
};

struct World {
    GmViewMapInfo map;
    u32 observing, perf, slots, ownAgent, guild[3];
    std::vector<GmViewHero> heroes;
    u32 cinematic, pickKind, pickFoe, pickAgent, buttons, bank, sightHit, sightResult;
    GmStartMenuWorld startMenu;
} g;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

GmViewNeighbours Scripted() {
    GmViewNeighbours n = *GmViewDefaultNeighbours();
    n.mapInfo = [](GmViewMapInfo* out) { *out = g.map; };
    n.observing = [] { return g.observing; };
    n.perfSwitch = [] { return g.perf; };
    n.ownAgent = [] { return g.ownAgent; };
    n.prefFlag = [](u32 index) { return (g.slots >> (index % 32)) & 1u; };
    n.startSlotShown = [](u32 slot) {
        Check(slot < GM_START_MENU_SLOT_COUNT);
        return (g.slots >> slot) & 1u;
    };
    n.agentPass = [](std::vector<u32>* list) { list->assign(g.pickAgent % 200, 1); };
    n.mapPass = [](const std::vector<u32>*, std::vector<u32>* sight, u32* result) {
        sight->assign(g.sightResult % 100, 2);
        *result = g.sightResult;
        return g.sightHit;
    };
    n.cinematicRuns = [] { return g.cinematic; };
    n.pick = [](const float*, u32, u32* kind, u32* foe) {
        *kind = g.pickKind;
        *foe = g.pickFoe;
        return g.pickAgent;
    };
    n.mouseButtonDown = [](u32 b) { return (g.buttons >> b) & 1u; };
    n.settingsBank = [] { return g.bank; };
    n.guildCounter = [](u32 k) { return k < 3 ? g.guild[k] : 0u; };
    n.chatLine = [](const TextWord* coded, u32 channel) { Check(coded && TextIsValidCoded(coded) && channel == 10); };
    n.heroes = [](GmViewHero* out, u32 max) {
        for (u32 k = 0; k < g.heroes.size() && k < max; ++k)
            out[k] = g.heroes[k];
        return u32(g.heroes.size());
    };
    return n;
}

FakeFileLayer g_files;
FrHandle g_parent;

void Start() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    RandRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Texts are looked for, never found.
    static const std::vector<std::u16string> files(200, u"no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    GrPerfStoreStartup();
    static PrNeighbours pr = *PrDefaultNeighbours();
    pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
    pr.setTimer = [](EvtTimerFn, u32, float) {};
    pr.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&pr);
    PrLoad();
    static const GmViewNeighbours n = Scripted();
    GmViewSetNeighbours(&n);
    GmStartMenuSetWorldSource([] { return g.startMenu; });
    compasstest::Install();
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

u32 SendTop(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

float Float(Reader& r) {
    // Mostly ordinary sizes and steps, now and then anything at all.
    const u32 w = r.Word();
    if ((w & 7) != 0)
        return float(w % 4000) * 0.5f;
    float f;
    static_assert(sizeof f == sizeof w);
    __builtin_memcpy(&f, &w, sizeof f);
    return f;
}

void ReadWorld(Reader& r) {
    g = World{};
    g.map.mapId = r.Word();
    g.map.instanceType = r.Byte() % 4;
    g.map.district = i32(r.Byte()) - 8;
    g.map.regionServer = i32(r.Byte() % 10) - 3;
    g.map.regionDistrict = i32(r.Byte() % 12) - 1;
    for (u32& f : g.map.field)
        f = (r.Byte() & 1) ? r.Word() : r.Byte() % 20;
    g.map.teams = r.Byte() % 5;
    g.observing = r.Byte() & 1;
    g.perf = r.Byte() & 1;
    g.slots = r.Word();
    g.ownAgent = r.Word();
    for (u32& c : g.guild)
        c = (r.Byte() & 1) ? r.Word() : 0;
    const u32 heroes = r.Byte() % 80;
    for (u32 k = 0; k < heroes; ++k)
        g.heroes.push_back({r.Word(), r.Byte() % 40});
    g.startMenu.instanceType = r.Byte() % 3;
    g.startMenu.observing = g.observing;
    g.startMenu.missionFlag2 = r.Byte() & 1;
    g.startMenu.ownParty = r.Byte();
}

// The children made at creation; those the later parts' events make here
// (case 9) start as their makers leave them.
void CheckMask(FrHandle view) {
    for (u32 id = 0; id < GM_VIEW_HUD_IDS; ++id)
        if (id != GM_VIEW_WORLD_MAP && id != GM_VIEW_SCORE_SUMMARY && id != GM_VIEW_ERROR_LINE &&
            id != GM_VIEW_PARTY_WINDOW)
            if (const FrHandle c = FrFrameGetChild(view, id))
                Check((FrFrameIsEnabled(c) != 0) == (GmViewIsChildShown(id) != 0));
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // A town with a district, no cinematic, then a little of everything.
    std::string town(4, '\x07');
    town += std::string("\x00\x0b\x02\x04", 4) + std::string(15, '\x00') + std::string("\x02\x00\x00", 3);
    town += std::string("\xff\xff\x01\x00", 4) + std::string("\x09\x00\x00\x00", 4) + std::string("\x01\x05\x00\x00\x00\x00\x00", 7);
    town += std::string("\x02\x09\x00\x00\x00\x10\x00", 7) + std::string("\x00\x01\x00\x03", 4);
    for (u32 op = 0; op < 12; ++op)
        town += std::string(1, char(op)) + std::string("\x05\x01\x02\x03\x04\x05\x06\x07\x08", 9);
    seeds->push_back(town);
    // Entered into a cinematic, observing, on a team match.
    std::string match = std::string(4, '\x01') + std::string("\x01\x00\x00\x00", 4);
    for (int k = 0; k < 15; ++k)
        match += std::string("\x00\x03", 2);
    match += std::string("\x03\x01\x00", 3) + std::string(4, '\xff') + std::string(4, '\x00') + std::string(3, '\x00');
    match += std::string("\x00\x00\x00\x00\x01", 5);
    for (u32 op = 0; op < 12; ++op)
        match += std::string(1, char(11 - op)) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    seeds->push_back(match);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        Start();
        return true;
    }();
    (void)once;
    Reader r{data, size};
    ReadWorld(r);
    const u32 param = r.Byte() & 3;
    const FrHandle view = FrFrameCreate(g_parent, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, param, u"GmView");
    Check(view != 0);
    Check(FrFrameGetChild(view, 1) != 0);
    for (u32 steps = 0; r.More() && steps < 96; ++steps) {
        switch (r.Byte() % 12) {
        case 0: {
            const FrTickRecord tick{Float(r), Float(r)};
            SendTop(view, FR_MSG_TICK, FrParam(&tick), 0);
            break;
        }
        case 1: {
            const FrRenderRecord render{Float(r), Float(r), nullptr};
            SendTop(view, FR_MSG_RENDER, FrParam(&render), 0);
            break;
        }
        case 2: {
            static constexpr u32 kKinds[] = {GM_CURSOR_NONE, GM_CURSOR_CHARACTER, GM_CURSOR_GADGET, GM_CURSOR_ITEM};
            g.pickKind = r.Byte() % 4 == 0 ? r.Word() : kKinds[r.Byte() % 4];
            g.pickFoe = r.Byte() & 1;
            g.pickAgent = r.Word();
            g.cinematic = r.Byte() % 5 == 0;
            g.buttons = r.Byte();
            g.sightHit = r.Byte() & 1;
            g.sightResult = r.Word();
            const float step = Float(r);
            SendTop(view, FR_MSG_UPDATE, FrParam(&step), 0);
            break;
        }
        case 3: {
            g.bank = r.Byte() & 1;
            const FrSizeRecord size{Float(r), Float(r), {}};
            SendTop(view, FR_MSG_RESIZED, FrParam(&size), 0);
            break;
        }
        case 4: {
            const FrTimerMessage timer{r.Byte() % 4, 0};
            SendTop(view, FR_MSG_TIMER, FrParam(&timer), 0);
            break;
        }
        case 5:
            GmViewSetRangeShown(view, r.Byte() % 4, r.Byte() & 1);
            break;
        case 6:
            GmViewSetChildShown(view, r.Byte() % 150, r.Byte() & 1, r.Byte() % 6);
            break;
        case 7:
            GmViewGetState()->flags ^= r.Word() & 0x303;
            break;
        case 8:
            SendTop(view, FR_MSG_CUSTOM_DRAW, 0, 0);
            break;
        case 9: {
            // Children the events of later parts make: overlay, score, pop-ups.
            static constexpr u32 kIds[] = {GM_VIEW_WORLD_MAP, GM_VIEW_SCORE_SUMMARY, GM_VIEW_OBSERVER_POPUP,
                                           GM_VIEW_ERROR_LINE, GM_VIEW_PARTY_WINDOW};
            const u32 id = kIds[r.Byte() % 5];
            FrFrameCreate(view, 0, id, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
                if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
                    return 0;
                return FrFrameDefProc(m, w, l);
            }, 0, nullptr);
            break;
        }
        case 10: {
            DlgCustomizeWindowList list{};
            FrMsgBroadcast(DLG_CUSTOMIZE_ASK_WINDOWS, 0, FrParam(&list));
            Check(list.count == (g.observing ? 9u : 25u));
            break;
        }
        default:
            Check(GmViewAgentChildId(GM_VIEW_BUBBLE_BASE, r.Word()) < GM_VIEW_PLATE_BASE);
            break;
        }
        FrTimerTickAll(0.1f);
    }
    CheckMask(view);
    FrFrameDestroy(view);
    Check(FrFrameGetChild(g_parent, 6) == 0);
    float w = 1, h = 1;
    GmViewGetSize(&w, &h);
    Check(w == 0 && h == 0);
    FrHandleReleaseDeferred();
    TextBuffersRecycle();
    return 0;
}
