// The labels, the cinematic effects and the completion window fed random
// events: notices, map titles over random map states, cinematic starts,
// ends, counts, subtitles, title cards and fades with random numbers
// (negative, infinite, not a number), and completion events whose records
// carry random kinds, values, levels and bits, between random ticks and
// resizes. Nothing may crash or assert, and every light the banners made
// is gone once the window is.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Cinematic/CiScript.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmStage.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// Adds times to the shared fuzz reader, weighted towards values that break careless arithmetic.
struct Reader : FuzzReader {
    // Four cases in six are awkward: -1, not a number, infinity, or any bit pattern at all. The
    // other two give 0 to 9.75 in quarter steps, so that effects also run their normal course.
    float Seconds() {
        switch (Byte() % 6) {
        case 0: return -1.0f;
        case 1: return NAN;
        case 2: return INFINITY;
        case 3: {
            const u32 bits = Word();
            float f;
            // Copies the bits as they are, where a cast would convert the number.
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default: return float(Byte() % 40) * 0.25f;
        }
    }
};

using Words = std::vector<TextWord>;
// Text hands out pointers into these strings and frames may hold them across steps. A deque
// doesn't move its elements when it grows at the end.
std::deque<Words> g_texts;  // alive for the whole input

// Yields a null pointer, an empty string, raw words or, in two cases of five, a proper coded
// string with up to 7 letters as its argument.
const TextWord* Text(Reader& r) {
    Words w;
    switch (r.Byte() % 5) {
    case 0:
        return nullptr;
    case 1:
        w = {0};
        break;
    case 2: {  // raw words, most of them no coded string at all
        const u32 n = r.Byte() % 12;
        for (u32 k = 0; k < n; ++k)
            w.push_back(TextWord(r.Word()));
        // Closes the string whatever the random words were; one of them may be 0 and end it
        // sooner.
        w.push_back(0);
        break;
    }
    default: {
        std::u16string s(r.Byte() % 8, u'x');
        const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        // The one added to the length takes the terminator along.
        w.assign(coded, coded + TextCodedLen(coded) + 1);
        break;
    }
    }
    g_texts.push_back(std::move(w));
    return g_texts.back().data();
}

// The answers that the hooks give. They are drawn once at the start of an input and stay the same
// through its steps.
struct World {
    u32 map, instance, flag2, state, party, hall, mapGuild, opens, sequence;
    float seconds;
    ConstMissionRecord record;
};
World g;
// Counts the live lights and zones. It must be back at 0 when an input ends.
int g_lights = 0;
// Serves just as an address for the fake banner handle; nothing here reads it as a HandleRecord.
char g_model[16];
bool g_modelLive = false;

struct FakeLight : RefObject {
    FakeLight() { ++g_lights; }
    ~FakeLight() override { --g_lights; }
};

// Builds the hooks from World and puts checks into some of them, so a wrong call stops the run
// where it happens, not at the end.
const GmStageNeighbours* Scripted() {
    static GmStageNeighbours n;
    n.mapId = [] { return g.map; };
    n.instanceType = [] { return g.instance; };
    n.mapFlag2 = [] { return g.flag2; };
    n.mapState = [](u32) { return g.state; };
    // Map numbers beyond the table get null, and those inside it share the one random record.
    n.mapRecord = [](u32 map) -> const ConstMissionRecord* { return map < CONST_MISSION_COUNT ? &g.record : nullptr; };
    // The names are written even when the answer is 0, so the caller has to go by the return
    // value.
    n.guildHall = [](const char16_t** name, const char16_t** tag) {
        *name = u"Guild";
        *tag = u"TAG";
        return g.hall;
    };
    n.mapGuild = [](u32, const char16_t** name, const char16_t** tag) {
        *name = u"Holder";
        *tag = u"HO";
        return g.mapGuild;
    };
    n.partyFlags = [] { return g.party; };
    n.requestSkip = [] {};
    // Whatever reaches the chat must be a valid coded string, though Text also produces raw words
    // and null.
    n.postChat = [](u32 channel, const TextWord* coded) { FuzzCheck(channel == 10 && coded && TextIsValidCoded(coded)); };
    // May refuse, which tests the window without a banner. Otherwise it marks the banner live, and
    // a second one before the release fails the check.
    n.bannerCreate = [](u32) -> HandleRecord* {
        if (!g.opens)
            return nullptr;
        FuzzCheck(!g_modelLive);  // one banner at a time
        g_modelLive = true;
        return reinterpret_cast<HandleRecord*>(g_model);
    };
    // The length comes from Seconds, so it may be negative, infinite or not a number.
    n.bannerPlay = [](HandleRecord* m, u32, float* seconds) -> u32 {
        FuzzCheck(m == reinterpret_cast<HandleRecord*>(g_model));
        *seconds = g.seconds;
        return g.sequence;
    };
    // Accepts just the handle given out above, and once per creation; a second release fails the
    // check.
    n.bannerRelease = [](HandleRecord* m) {
        FuzzCheck(m == reinterpret_cast<HandleRecord*>(g_model) && g_modelLive);
        g_modelLive = false;
    };
    return &n;
}

FakeFileLayer g_files;
FrHandle g_parent;
FrGraphicsOps g_ops;

// Sets up the process once. The recorder has to be installed before its table is copied, since the
// copy keeps the recorder's entries and replaces the light calls alone.
void Start() {
    frtest::InstallRecorder();
    g_ops = FrGr();
    // Zones and lights are both real counted objects, so a handle that isn't released shows up in
    // g_lights.
    g_ops.lightZoneCreate = [](u32) { return HandleCreate(new FakeLight, "HGrLightZone", 0, nullptr, nullptr); };
    g_ops.lightCreateInZone = [](HGrLightZone, const u8*, float) {
        return HandleCreate(new FakeLight, "HGrLight", 0, nullptr, nullptr);
    };
    g_ops.lightSetDirection = [](HGrLight, const float*) {};
    g_ops.lightSetColor2 = [](HGrLight, const u8*, float) {};
    g_ops.lightEnable = [](HGrLight, u32) {};
    FrGraphicsInstall(&g_ops);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    // One range covers each 16-bit character, so random text still finds a font.
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    // The file layer goes in before the archive is opened, as the opening reads through it.
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    RandRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    // The loader ignores what it is asked for, so the run doesn't depend on string files.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    static const std::vector<std::u16string> files(100, u"/no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    GmStageSetNeighbours(Scripted());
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

// Sends one of five completion events and first makes the window if child 8 is missing, as it may
// have closed since the last one.
void Completion(Reader& r) {
    const u32 event = GM_COMPLETE_FIRST + r.Byte() % 5;
    if (!FrFrameGetChild(g_parent, 8))
        FrFrameCreate(g_parent, 128, 8, GmQuestCompleteProc, 0, nullptr);
    std::vector<ChCliNotice> rewards(r.Byte() % 5);
    for (ChCliNotice& n : rewards)
        n = {r.Byte() % 6, r.Byte() & 1 ? r.Word() : r.Byte(), r.Byte(), r.Byte() & 1 ? r.Word() : 0};
    const u32 values[4] = {4, r.Byte() % 3 ? r.Byte() : 0, r.Byte() % 3 ? r.Word() : 0, r.Byte() % 3 ? r.Byte() : 0};
    const bool present = r.Byte() & 1;
    // The count and the pointer agree: either 1 with the values or 0 with null.
    const NoticeRecord record{0, present ? 1u : 0u, present ? values : nullptr};
    const NoticeRecord151 record151{record, r.Byte() % 4, r.Byte() % 4};
    const NoticeListEvent list{reinterpret_cast<const char16_t*>(Text(r)), u32(rewards.size()),
                               rewards.empty() ? nullptr : rewards.data(), r.Byte() % 6};
    // Each event expects its own record type, so the payload is chosen by the event id. A wrong
    // pairing would make the window read past a record.
    const void* payload = event == 0x10000150   ? static_cast<const void*>(&list)
                          : event == 0x10000151 ? static_cast<const void*>(&record151)
                                                : static_cast<const void*>(&record);
    // One event in sixteen comes without a payload. The records are locals that end with this
    // call, while the list's text stays alive in g_texts.
    FrMsgBroadcast(event, r.Byte() % 16 ? FrParam(payload) : 0, 0);
}

// Sends one of nine cinematic events or presses the skip control. Those that carry a payload go
// out with null one time in eight.
void Cinematic(Reader& r, FrHandle fx) {
    switch (r.Byte() % 10) {
    case 0: {
        const u32 payload = r.Byte() % 3;
        FrMsgBroadcast(GM_CINE_START, r.Byte() % 8 ? FrParam(&payload) : 0, 0);
        break;
    }
    case 1: FrMsgBroadcast(GM_CINE_END, 0, 0); break;
    case 2: {
        // The two numbers are drawn apart, so the first may be larger than the second.
        const u32 words[2] = {r.Byte() % 5, r.Byte() % 5};
        FrMsgBroadcast(GM_CINE_SKIP_COUNT, r.Byte() % 8 ? FrParam(words) : 0, 0);
        break;
    }
    case 3: {
        const CiLineEvent e{Text(r), r.Byte() * 40};
        FrMsgBroadcast(GM_CINE_SUBTITLE, r.Byte() % 8 ? FrParam(&e) : 0, 0);
        break;
    }
    case 4: {
        // Half the cards get a time of any 32-bit value, the others 0 to 10200 in steps of 40.
        const CiTitleEvent e{Text(r), Text(r), r.Byte() & 1 ? r.Word() : r.Byte() * 40};
        FrMsgBroadcast(GM_CINE_TITLE_CARD, r.Byte() % 8 ? FrParam(&e) : 0, 0);
        break;
    }
    case 5: {
        const u32 on = r.Byte() % 3;
        FrMsgBroadcast(GM_CINE_LETTERBOX, r.Byte() % 8 ? FrParam(&on) : 0, 0);
        break;
    }
    case 6: FrMsgBroadcast(GM_CINE_HIDE_SKIP, 0, 0); break;
    case 7: {
        const CiFadeEvent e{r.Seconds()};
        FrMsgBroadcast(GM_CINE_COVER_OUT, r.Byte() % 8 ? FrParam(&e) : 0, 0);
        break;
    }
    case 8: {
        const CiScreenEvent e{r.Seconds(), r.Word(), r.Byte() % 20};
        FrMsgBroadcast(GM_CINE_COLOUR_FADE, r.Byte() % 8 ? FrParam(&e) : 0, 0);
        break;
    }
    default:
        // The skip control is looked up each time because it may not exist at this point.
        if (const FrHandle skip = FrFrameGetChild(fx, GM_CINE_SKIP))
            FrFrameNotifyParent(skip, 6, 0, 0);
        break;
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 8; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01", 12);
    seeds->push_back(s);
    seeds->push_back(std::string(64, '\x02'));
    seeds->push_back(std::string(96, '\x05'));
}

// Draws the world, creates the effects frame, plays up to 200 random steps and then checks that
// nothing is left over. The frames' parent stays for the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{{data, size}};
    // Three inputs in four use a map number below 256, the rest any 32-bit value.
    g.map = r.Byte() % 4 ? r.Byte() : r.Word();
    g.instance = r.Byte() % 4;
    g.flag2 = r.Byte() & 1;
    g.state = r.Byte() % 24;
    g.party = r.Byte();
    g.hall = r.Byte() & 1;
    g.mapGuild = r.Byte() & 1;
    // Banners open in three inputs out of four, and sequences are found just as often.
    g.opens = r.Byte() % 4 != 0;
    g.sequence = r.Byte() % 4 != 0;
    g.seconds = r.Seconds();
    g.record = ConstMissionRecord{};
    g.record.name = r.Word() % 100000;
    g.record.listIndex = r.Byte() & 1;
    g.record.mapType = r.Byte() % 8;
    const FrHandle fx = FrFrameCreate(g_parent, r.Byte() & 1 ? 0x480 : 0x80, 2, GmCinematicEffectsProc, 0, nullptr);
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        switch (r.Byte() % 8) {
        case 0: GmLabelShowMapTitle(g_parent); break;
        case 1: {
            const GmLabelNotice n{Text(r), Text(r), r.Byte() & 1, r.Seconds(), r.Word()};
            // One notice in sixteen is null.
            GmLabelShow(g_parent, r.Byte() % 3, r.Byte() % 16 ? &n : nullptr);
            break;
        }
        case 2: GmLabelRemoveAll(); break;
        case 3: Completion(r); break;
        case 4: {
            // Both clocks get the same step, 0 to 7.875 seconds.
            const float seconds = float(r.Byte() % 64) * 0.125f;
            FrTimerTickAll(seconds);
            FrContentTick(seconds);
            break;
        }
        case 5:
            // The size runs from 0 to 2040 on each side, so layouts of no width or height occur.
            FrFrameSetRect(g_parent, {0, 0}, {float(r.Byte() * 8), float(r.Byte() * 8)});
            FrRectRelayoutPass();
            break;
        // Takes the values 6 and 7, which makes cinematic events twice as likely as any other
        // step.
        default: Cinematic(r, fx); break;
        }
    }
    // Removes the windows first, then runs an empty tick and the deferred releases. The checks
    // below have to come after these, since a light may still be waiting for its release.
    FrFrameDestroyChildren(g_parent);
    FrContentTick(0);
    FrHandleReleaseDeferred();
    FuzzCheck(GmLabelOpenCount() == 0);
    FuzzCheck(!g_modelLive);
    FuzzCheck(g_lights == 0);
    // The strings go after the frames that may point to them.
    g_texts.clear();
    TextBuffersRecycle();
    return 0;
}
