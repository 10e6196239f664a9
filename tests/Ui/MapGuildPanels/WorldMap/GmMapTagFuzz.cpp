// Location tags over random map records, location flags, kinds, sides,
// holder entries (any emblem number) and bit sets, fed random party-mode,
// quest, progress and holder events, hover, style changes, presses,
// measures and resizes. Nothing may crash or assert, and every icon keeps
// exactly one child per layer it shows.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace {

FakeFileLayer g_files;
FrHandle g_parent;

// What the tag readers answer, keyed by map id. A pair is keyed by map * 2 + mode, so both party
// modes of a map sit next to each other.
struct Fuzzed {
    std::map<u32, u32> flags, kinds, sides, pairs, bits;
    std::map<u32, GuCliListEntry> holders;
    u32 mode = 0, quest = 877, current = 877, questDone = 0;
};
Fuzzed g_f;

// Looks up without inserting, so asking about an unknown map leaves the facts unchanged and gives
// the fallback.
u32 Get(const std::map<u32, u32>& m, u32 k, u32 otherwise = 0) {
    const auto it = m.find(k);
    return it == m.end() ? otherwise : it->second;
}

// The readers look at g_f at the moment they are called, so a step that changes g_f shows up the
// next time a tag asks. A map without an entry has side 4 and 0 for the other numbers.
const GmMapTagReaders kFuzzReaders = {
    [](u32 map) { return Get(g_f.flags, map); },
    [](u32 map) { return Get(g_f.sides, map, 4); },
    GmMapSideToTeamColor,
    [](u32 map) { return Get(g_f.kinds, map); },
    [] { return g_f.mode; },
    [](u32 map, u32 mode) { return Get(g_f.pairs, map * 2 + mode); },
    [](u32 set, u32 map) { return (Get(g_f.bits, map) >> (set % 8)) & 1u; },
    [](u32 map) -> const GuCliListEntry* {
        // The pointer goes straight into the map's node, which stays put until g_f is reset for
        // the next input. The tags of the previous input are destroyed by then.
        const auto it = g_f.holders.find(map);
        return it == g_f.holders.end() ? nullptr : &it->second;
    },
    [](u32) { return g_f.questDone; },
    [] { return g_f.quest; },
    [] { return g_f.current; },
    [] { return 0.25f; },
};

// Runs once per process because the frame system, text and archive are global. The fake file layer
// goes in before the archive is opened, so that the path is looked up there and not on the real
// disk.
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
    // Static, so the name outlives this function.
    static char16_t stringFile[FILE_NAME_CHARS];
    FileIdToName(900001, stringFile);
    const char16_t* names[1] = {stringFile};
    TextSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
    // The parent answers attach and detach itself and leaves the rest to the default procedure. It
    // is shared by all inputs, which is why each run must destroy its own tags.
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    GmMapTagSetReaders(&kFuzzReaders);
    // Frames go first, then the handles whose release was put off, and the message system they use
    // last. Registered after g_files was constructed, this runs before g_files is destroyed.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

constexpr u32 kEvents[] = {GM_TAG_EVENT_PARTY_MODE, GM_TAG_EVENT_HOLDERS,    GM_TAG_EVENT_QUEST_CLEAR,
                           GM_TAG_EVENT_QUEST_DONE, GM_TAG_EVENT_QUEST,      GM_TAG_EVENT_PROGRESS_A,
                           GM_TAG_EVENT_PROGRESS_B};

// Children are numbered without gaps from GM_TAG_LAYER_CHILD_FIRST. With 3 layers, children 0 to 2
// must exist and child 3 must not, which catches one left over after the layers shrink from 4 to
// 3. A tag without an icon has nothing to check.
bool Consistent(FrHandle tag) {
    const FrHandle icon = FrFrameGetChild(tag, GM_TAG_CHILD_ICON);
    if (!icon)
        return true;
    const u32 n = u32(GmMapTagIconLayers(icon).size());
    for (u32 i = 0; i < n; ++i)
        if (!FrFrameGetChild(icon, GM_TAG_LAYER_CHILD_FIRST + i))
            return false;
    return !FrFrameGetChild(icon, GM_TAG_LAYER_CHILD_FIRST + n);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    // The explicit length of 10 keeps the zero byte in the middle, where a plain C string would
    // end.
    for (u32 op = 0; op < 9; ++op)
        s += std::string(1, char(op)) + std::string("\x05\x02\x07\x01\x03\x00\x06\x04\x02\x01", 10);
    seeds->push_back(s);
    seeds->push_back(std::string(120, '\x03'));
    seeds->push_back(std::string(200, '\x06'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    gmmapwindowkit::MapWindowScope scope;
    // Starting from fresh facts makes an input give the same run whatever came before it.
    g_f = Fuzzed{};
    std::vector<FrHandle> tags;
    for (u32 map = 370; map < 386; ++map) {
        ConstMissionRecord rec = *ConstMissionGet(map);
        // Three times in four a small value from 0 to 7, otherwise an arbitrary word, so that
        // ordinary worlds are common and absurd ones still occur. Kinds, sides and cape values are
        // mixed in the same way.
        rec.continent = r.Byte() % 4 ? r.Byte() % 8 : r.Word();
        const u32 flags[] = {0, GM_TAG_FLAG_PORT, GM_TAG_FLAG_ALIAS, 0x10000000};
        rec.flags = flags[r.Byte() % 4];
        rec.mapType = r.Byte() % 4;
        rec.listIndex = r.Byte() % 2;
        rec.valueB = r.Byte();
        scope.state.rows[map] = rec;
        g_f.flags[map] = r.Byte() % 8;
        g_f.kinds[map] = r.Byte() % 4 ? r.Byte() % 22 : r.Word();
        g_f.sides[map] = r.Byte() % 4 ? r.Byte() % 5 : r.Word();
        g_f.pairs[map * 2] = r.Byte(), g_f.pairs[map * 2 + 1] = r.Byte();
        g_f.bits[map] = r.Byte();
        // About half of the maps get a holder; for the others the reader returns null.
        if (r.Byte() % 2) {
            GuCliListEntry e{};
            for (u32& c : e.cape)
                c = r.Byte() % 2 ? r.Byte() : r.Word();
            g_f.holders[map] = e;
        }
    }
    // One to six tags, possibly several for the same map. The map id goes in twice, shifted by 8
    // as the child id and unchanged as the create parameter.
    for (u32 n = 1 + r.Byte() % 6; n; --n) {
        const u32 map = 370 + r.Byte() % 16;
        if (const FrHandle t = FrFrameCreate(g_parent, 256, map + 8, GmMapTagProc, map, nullptr))
            tags.push_back(t);
    }
    // With no tags a step reads no byte, so the limit of 100 steps is what ends the loop then.
    for (u32 steps = 0; r.More() && steps < 100; ++steps) {
        const FrHandle t = tags.empty() ? 0 : tags[r.Byte() % tags.size()];
        if (!t || !FrFrameIsValid(t))
            continue;
        // Looked up anew in each step, since an earlier step may have replaced or removed the
        // icon.
        const FrHandle icon = FrFrameGetChild(t, GM_TAG_CHILD_ICON);
        switch (r.Byte() % 9) {
            case 0: g_f.mode = r.Byte() % 2; break;
            // The facts change before the event goes out, so tags that react to it read the new
            // values. The payload is a local array, valid only while the broadcast runs, and one
            // event in eight carries 0 instead.
            case 1: {
                const u32 words[2] = {r.Byte(), r.Word()};
                g_f.quest = r.Byte() % 2 ? 370 + r.Byte() % 20 : r.Word();
                g_f.current = 370 + r.Byte() % 20;
                g_f.questDone = r.Byte() % 2;
                FrMsgBroadcast(kEvents[r.Byte() % std::size(kEvents)], r.Byte() % 8 ? FrParam(words) : 0, 0);
                break;
            }
            case 2:
                if (icon)
                    FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_HOVER, r.Byte() % 2, 0);
                break;
            case 3: FrFrameSend(t, GM_TAG_MSG_STYLE, r.Byte() % 2, 0); break;
            case 4:
                if (icon) {
                    FrMouseMsg m{};
                    m.button = r.Byte() % 3;
                    m.doubleClick = r.Byte() % 2;
                    FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                }
                break;
            case 5: {
                FrSize s{};
                FrFrameMeasure(&s, t, FrSize{float(r.Byte()), float(r.Byte())});
                FrFrameSetRect(t, {float(r.Byte()), float(r.Byte())}, {float(r.Byte()), float(r.Byte())});
                FrRectRelayoutPass();
                break;
            }
            case 6: FrTimerTickAll(float(r.Byte()) / 16); break;
            // Changes facts without sending an event, so a tag may still show layers built from
            // the old ones. Map 375 in mode 1 is pair 375 * 2 + 1 = 751.
            case 7:
                g_f.kinds[370 + r.Byte() % 16] = r.Byte() % 22;
                g_f.pairs[(370 + r.Byte() % 16) * 2 + r.Byte() % 2] = r.Byte();
                break;
            default: FrContentTick(0); break;
        }
        // Looks at all tags and not just the chosen one, because a broadcast or a timer tick can
        // reach the others too.
        for (const FrHandle tag : tags)
            if (FrFrameIsValid(tag))
                FuzzCheck(Consistent(tag));
    }
    // The parent outlives this input, so tags left here would pile up and receive the next input's
    // broadcasts.
    for (const FrHandle tag : tags)
        FrFrameDestroy(tag);
    return 0;
}
