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
#include "tests/Ui/Game/GmPerfKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/Compass/CompassKit.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

using Reader = FuzzReader;

// The answers the scripted neighbours give for one fuzz input. ReadWorld fills it before the view
// is made, and steps 2 and 3 of the run change the pick, cinematic, button, sight and bank values
// while the view lives.
struct World {
    GmViewMapInfo map;
    u32 observing, perf, slots, ownAgent, guild[3];
    std::vector<GmViewHero> heroes;
    u32 cinematic, pickKind, pickFoe, pickAgent, buttons, bank, sightHit, sightResult;
    GmStartMenuWorld startMenu;
} g;

// Starts from the default table and replaces the calls below. The lambdas capture nothing and read
// g when called, so one table built at start-up serves every input.
GmViewNeighbours Scripted() {
    GmViewNeighbours n = *GmViewDefaultNeighbours();
    n.mapInfo = [](GmViewMapInfo* out) { *out = g.map; };
    n.observing = [] { return g.observing; };
    n.perfSwitch = [] { return g.perf; };
    n.ownAgent = [] { return g.ownAgent; };
    // The modulo keeps the shift below 32, since shifting a u32 by 32 or more is undefined. Index
    // 35 reads bit 3, for example.
    n.prefFlag = [](u32 index) { return (g.slots >> (index % 32)) & 1u; };
    n.startSlotShown = [](u32 slot) {
        FuzzCheck(slot < GM_START_MENU_SLOT_COUNT);
        return (g.slots >> slot) & 1u;
    };
    // The list gets 0 to 199 entries, all 1, so the view meets empty and long lists alike.
    n.agentPass = [](std::vector<u32>* list) { list->assign(g.pickAgent % 200, 1); };
    // One random word sets both the length of the list and the result: 250 gives 50 entries and
    // the result 250.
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
    n.chatLine = [](const TextWord* coded, u32 channel) { FuzzCheck(coded && TextIsValidCoded(coded) && channel == 10); };
    // Writes at most max heroes but returns the full count, so the count can exceed what was
    // written: with 79 heroes and room for 50, 50 are filled and 79 is returned.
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
    gmfuzz::StartFrames(&g_files, 200);
    GrPerfStoreStartup();
    gmfuzz::StartPrefs();
    // Static because its address is handed to GmViewSetNeighbours and has to stay good after Start
    // returns.
    static const GmViewNeighbours n = Scripted();
    GmViewSetNeighbours(&n);
    GmPerfSetNeighbours(gmperfkit::Quiet());
    GmStartMenuSetWorldSource([] { return g.startMenu; });
    compasstest::Install();
    skkit::Install();  // the skill bar's icons
    g_parent = gmfuzz::MakeParent();
}

u32 SendTop(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

// Seven words in eight give a multiple of 0.5 from 0 to 1999.5: 4001 leaves 1 after the modulo and
// yields 0.5. A word whose low three bits are 0 is taken as raw float bits, so 0x7F800000 arrives
// as infinity, and NaN and negative values come up too.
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

// The order of the reads is the layout of the input's head. A read added, dropped or moved here
// shifts the meaning of the bytes after it, in the seeds as well.
void ReadWorld(Reader& r) {
    // Wipes what the previous input left, the hero list included, so that an input behaves the
    // same whichever ran before it.
    g = World{};
    g.map.mapId = r.Word();
    g.map.instanceType = r.Byte() % 4;
    // Signed on purpose: a byte of 11 gives district 3 and a byte of 0 gives -8, so negative
    // districts are tried too. The two region values below likewise start under zero.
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
    // Braced initialisers are evaluated left to right, so the word is read before the byte on
    // every compiler.
    for (u32 k = 0; k < heroes; ++k)
        g.heroes.push_back({r.Word(), r.Byte() % 40});
    g.startMenu.instanceType = r.Byte() % 3;
    // Copied rather than read anew, so the start menu and the view agree on whether the player
    // observes.
    g.startMenu.observing = g.observing;
    g.startMenu.missionFlag2 = r.Byte() & 1;
    g.startMenu.ownParty = r.Byte();
}

// The children made at creation; those the later parts' events make here
// (case 9) start as their makers leave them.
void CheckMask(FrHandle view) {
    // Ids without a child are skipped. Both sides are compared with 0 first because only their
    // truth has to agree, not their values.
    for (u32 id = 0; id < GM_VIEW_HUD_IDS; ++id)
        if (id != GM_VIEW_WORLD_MAP && id != GM_VIEW_SCORE_SUMMARY && id != GM_VIEW_ERROR_LINE &&
            id != GM_VIEW_PARTY_WINDOW)
            if (const FrHandle c = FrFrameGetChild(view, id))
                FuzzCheck((FrFrameIsEnabled(c) != 0) == (GmViewIsChildShown(id) != 0));
}

}  // namespace

// Lengths are passed to std::string explicitly because the literals hold zero bytes, at which a
// plain C string would end.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // A town with a district, no cinematic, then a little of everything.
    std::string town(4, '\x07');
    town += std::string("\x00\x0b\x02\x04", 4) + std::string(15, '\x00') + std::string("\x02\x00\x00", 3);
    town += std::string("\xff\xff\x01\x00", 4) + std::string("\x09\x00\x00\x00", 4) + std::string("\x01\x05\x00\x00\x00\x00\x00", 7);
    town += std::string("\x02\x09\x00\x00\x00\x10\x00", 7) + std::string("\x00\x01\x00\x03", 4);
    // The ten-byte groups are not framed. A step takes only the bytes it needs and the next step
    // number is read right after them, so leftovers of one group become further steps.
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
    // The initialiser of a static runs once, so the frame system and neighbours are set up on the
    // first input and stay up; each run must therefore take down what it made.
    static bool once = [] {
        Start();
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // The world has to be filled before the view is created, as creation may already ask the
    // neighbours.
    ReadWorld(r);
    const u32 param = r.Byte() & 3;
    const FrHandle view = FrFrameCreate(g_parent, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, param, u"GmView");
    FuzzCheck(view != 0);
    FuzzCheck(FrFrameGetChild(view, 1) != 0);
    // Ends when the input is used up or after 96 steps, which bounds the time one input can take.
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
            // One time in four the kind is an arbitrary word, otherwise one of the four known
            // cursor kinds.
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
            // Set before the resize is sent, because the view picks its form by the settings bank
            // while handling it.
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
            // Flips bits 0, 1, 8 and 9 straight in the view's state, in whatever combination the
            // word holds.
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
            // g.observing is set by ReadWorld alone, so the expected count is the same throughout
            // a run.
            FuzzCheck(list.count == (g.observing ? 9u : 25u));
            break;
        }
        default:
            // Whatever the agent number, a bubble's child id must stay below the first plate id,
            // or the two would collide.
            FuzzCheck(GmViewAgentChildId(GM_VIEW_BUBBLE_BASE, r.Word()) < GM_VIEW_PLATE_BASE);
            break;
        }
        // Every step is followed by a tenth of a second of timer time, so a full run of 96 steps
        // covers about 9.6 seconds.
        FrTimerTickAll(0.1f);
    }
    CheckMask(view);
    FrFrameDestroy(view);
    FuzzCheck(FrFrameGetChild(g_parent, 6) == 0);
    // Starting from 1 proves that GmViewGetSize really writes zeros once the view is gone.
    float w = 1, h = 1;
    GmViewGetSize(&w, &h);
    FuzzCheck(w == 0 && h == 0);
    FrHandleReleaseDeferred();
    TextBuffersRecycle();
    return 0;
}
