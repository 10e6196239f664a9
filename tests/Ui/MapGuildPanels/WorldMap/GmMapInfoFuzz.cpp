// The world map's information pane over random map records, holder entries
// (any faction, count and emblem), port lists and child notifications
// (district choices, port selections and clicks, buttons), holder changes,
// choice requests, anchors and paints. Nothing may crash or assert, and the
// travel choice names a map of the table or none.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace {

struct InfoReader : FuzzReader {
    // Two values in eight are not finite. The others lie on a grid of eighths around zero: a Half
    // of 0 gives -3750, and 30000 gives 0.
    float Coord() {
        switch (Byte() % 8) {
            case 0:
                return std::numeric_limits<float>::infinity();
            case 1:
                return NAN;
            default:
                return static_cast<float>(static_cast<i32>(Half()) - 30000) / 8;
        }
    }
    // Seven picks in eight fall in 8 to 47, the ids that get random rows in each run. The rest are
    // arbitrary words, mostly ids that no table holds.
    u32 Map() { return Byte() % 8 ? 8 + Byte() % 40 : Word(); }
};

FakeFileLayer g_files;
FrHandle g_parent;

struct Fuzzed {
    std::map<u32, GuCliListEntry> holders;
    u32 entry[6] = {};
    // Maps 32 apart share a bit, so 8 and 40 are locked or unlocked together.
    u32 unlocked = 0;  // bit per map % 32
    u32 flag11 = 0;
};
// Global because the captureless readers below have no other way to reach it.
Fuzzed g_f;

const GmMapInfoReaders kFuzzInfo = {
    [](u32 map) -> const GuCliListEntry* {
        // The pointer returned leads into g_f.holders. It holds until the next run resets g_f, by
        // which time the pane has been destroyed.
        const auto it = g_f.holders.find(map);
        return it == g_f.holders.end() ? nullptr : &it->second;
    },
};

// Its address is installed once in Start and used by all later runs, so it cannot be a local
// there.
GmMapWorldReaders g_world;

const GmMapReaders kFuzzRules = {
    gmmapwindowkit::KitRecord,
    [](u32 campaign) { return g_f.entry[campaign % 6]; },
    [] { return g_f.flag11; },
    [](u32 map) { return (g_f.unlocked >> (map % 32)) & 1u; },
    [] { return GM_MAP_NONE; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
};

// Builds the surroundings that all runs share. The order counts: the root frame comes before the
// parent frame, and the file layer before the archive that is opened on it.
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
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static, so the name buffer outlives this function.
    static char16_t stringFile[FILE_NAME_CHARS];
    FileIdToName(900001, stringFile);
    const char16_t* names[1] = {stringFile};
    TextSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
    // The parent under which each run creates its pane. It answers attach and detach itself and
    // leaves all other messages to the default procedure.
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    g_world = *GmMapWorldDefaultReaders();
    g_world.defaultDistrict = [](u32 map, i32* region, u32* language) {
        *region = i32(map % 3);
        *language = map % 5;
    };
    GmMapWorldSetReaders(&g_world);
    GmMapInfoSetReaders(&kFuzzInfo);
    // At exit the frames go first, then the handles whose release was deferred, and the message
    // system last, as destroying frames may still send messages.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Most fields mix small plausible values with arbitrary ones, so that runs get past the first
// checks and still meet unknown types and flags.
void RandomMapRecord(InfoReader& r, ConstMissionRecord& m) {
    m.continent = r.Byte() % 8;
    m.mapType = r.Byte() % 4 ? r.Byte() % 6 : r.Word();
    const u32 flags[] = {0, GM_MAP_FLAG_PORT, GM_MAP_FLAG_ALIAS, GM_MAP_FLAG_HIDDEN};
    m.flags = r.Byte() % 4 ? flags[r.Byte() % 4] : r.Word();
    // A guild hall is never a port map in the compiled tables.
    if (m.mapType == 4)
        m.flags &= ~GM_MAP_FLAG_PORT;
    // The target is drawn freely, so an alias may point at itself, at another alias or at a map
    // with no random row.
    m.relatedMap = r.Byte() % 2 ? r.Half() % 880 : GM_MAP_NONE;
    m.listIndex = r.Byte() % 2 ? r.Byte() : 0;
    m.name = r.Half();
    m.description = r.Half();
}

}  // namespace

// The first seed is ten groups of 15 bytes that differ only in their leading byte. The explicit
// length 14 fixes the size of the shared tail.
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
    // The fuzzer calls this function many times in one process, so Start must run on the first
    // call only.
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    InfoReader r{{data, size}};
    // Has to stay alive until the pane is destroyed, since s and the rows the pane reads belong to
    // it.
    gmmapwindowkit::MapWindowScope scope;
    GmMapSetReaders(&kFuzzRules);
    gmmapwindowkit::MapWindowState& s = scope.state;
    // Clears the holders and entries of the previous input, so a crash can be reproduced from its
    // own bytes.
    g_f = Fuzzed{};
    g_f.flag11 = r.Byte() % 2;
    g_f.unlocked = r.Word();
    for (u32& e : g_f.entry)
        e = r.Byte() % 4 ? 8 + r.Byte() % 40 : GM_MAP_NONE;
    for (u32 map = 8; map < 48; ++map) {
        s.rows[map] = *ConstMissionGet(map);
        RandomMapRecord(r, s.rows[map]);
    }
    // Up to seven holders. Two that draw the same map leave only the later one.
    for (u32 n = r.Byte() % 8; n; --n) {
        GuCliListEntry e{};
        e.kind = r.Byte() % 4 ? r.Byte() % 6 : r.Word();
        e.valueB = r.Word();
        // Names may fill their arrays with no terminator.
        for (u32 i = 0; i < GUCLI_GUILD_NAME_CHARS && r.Byte() % 8; ++i)
            e.name[i] = char16_t(1 + r.Half() % 0xFFFE);
        // Characters run from 1 to 0xFFFE and are never zero. A loop that stops early leaves the
        // zeros from the initialiser as the terminator; one that runs to the end leaves none.
        for (u32 i = 0; i < GUCLI_TAG_CHARS && r.Byte() % 4; ++i)
            e.tag[i] = char16_t(1 + r.Half() % 0xFFFE);
        for (u32& c : e.cape)
            c = r.Word();
        g_f.holders[r.Map()] = e;
    }

    // Stays within 8 to 47, so the pane always shows a map with a random row.
    const u32 shown = 8 + r.Byte() % 40;
    const GmWorldPaneParam param{shown, r.Coord(), r.Coord()};
    const FrHandle pane = FrFrameCreate(g_parent, 0, GM_WORLD_PANE, GmMapInfoProc, FrParam(&param), nullptr);
    if (pane && FrFrameIsValid(pane))
        FrFrameSetRect(pane, {float(r.Byte()) * 4, float(r.Byte()) * 3}, {300, 200});
    FrRectRelayoutPass();
    FrContentTick(0);
    // A step may destroy the pane, so its handle is tested before each one and the record is
    // looked up afresh. The cap of 100 bounds the time spent on long inputs.
    for (u32 steps = 0; r.More() && steps < 100 && pane && FrFrameIsValid(pane); ++steps) {
        FrFrameRecord* rec = FrHandleToRecord(pane);
        switch (r.Byte() % 6) {
            case 0: {
                // The second and third fields run from -3 to 252, which covers negative and
                // oversized choices. The braces fix the order in which the bytes are read. One
                // notification in eight carries no location at all.
                const DistrictLocation d{i32(r.Word()), i32(r.Byte()) - 3, i32(r.Byte()) - 3, i32(r.Word())};
                const FrNotifyRecord n{FrFrameGetChild(pane, GM_INFO_DISTRICT), GM_INFO_DISTRICT, 6,
                                       r.Byte() % 8 ? FrParam(&d) : 0, 0, 0};
                FrMsgSendTop(rec, FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                break;
            }
            case 1: {
                // Here the parameter is the map id itself, not a pointer, and it may be any word.
                const FrNotifyRecord n{FrFrameGetChild(pane, GM_INFO_PORTS), GM_INFO_PORTS, CTL_FRAMELIST_SELECTED,
                                       FrParam(r.Map()), 0, 0};
                FrMsgSendTop(rec, FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                break;
            }
            case 2: {
                // The click is nested: the notification points to the note and the note to the
                // mouse message. Either pointer may be null, and all three locals must last until
                // the send returns.
                FrMouseMsg m{};
                m.doubleClick = r.Byte() % 2;
                const CtlFrameListNote note{0, r.Map(), r.Byte() % 2 ? CTL_TEXTSEL_ACTIVATED : r.Byte() % 12u,
                                            r.Byte() % 4 ? FrParam(&m) : 0, 0};
                const FrNotifyRecord n{FrFrameGetChild(pane, GM_INFO_PORTS), GM_INFO_PORTS, CTL_FRAMELIST_ITEM_NOTE,
                                       r.Byte() % 8 ? FrParam(&note) : 0, 0, 0};
                FrMsgSendTop(rec, FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                break;
            }
            case 3: {
                const u32 id = r.Byte() % 11;
                // Child and code are drawn independently, so children also get codes they would
                // not send. Cancel is let through one time in four, as otherwise many runs would
                // end early.
                const FrNotifyRecord n{FrFrameGetChild(pane, id), id, r.Byte() % 10u, 0, 0, 0};
                // Cancel destroys the pane: the last step.
                if (id != GM_INFO_CANCEL || r.Byte() % 4 == 0)
                    FrMsgSendTop(rec, FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                break;
            }
            case 4: {
                // The pane writes its choice into these words. The third is the travel map, where
                // GM_MAP_NONE itself is allowed and stands for no choice.
                u32 c[4] = {};
                FrMsgSendTop(rec, GM_INFO_MSG_CHOICE, FrParam(c), 0);
                FuzzCheck(c[2] <= GM_MAP_NONE);
                FrMsgSendTop(rec, GM_WORLD_EVENT_REGIONS, 0, 0);
                break;
            }
            default:
                // Positions run from -100 to 920 across and to 665 down, sizes from 0 to 510. The
                // pane is therefore also laid out and painted partly off screen or with no area.
                FrFrameSetRect(pane, {float(r.Byte()) * 4 - 100, float(r.Byte()) * 3 - 100},
                               {float(r.Byte()) * 2, float(r.Byte()) * 2});
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
        }
    }
    if (pane && FrFrameIsValid(pane))
        FrFrameDestroy(pane);
    // Done after each input, so that deferred handles do not pile up over a long session.
    FrHandleReleaseDeferred();
    return 0;
}
