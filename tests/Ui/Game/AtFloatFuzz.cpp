// Floating numbers, texts and screen floats made from random records (any
// value, colour kind, icon mode, skill id, source agent, label and text,
// valid or not), their texts decoded to random strings, between random
// render ticks, agents that come and go, repaints and destructions. Nothing
// may crash or assert, and once every float has ticked out or been removed
// the list of live floats is empty.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrTrans.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Game/AtNumber.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

using Reader = FuzzReader;

using Words = std::vector<TextWord>;
// Feeds random bytes to the floating numbers, texts and screen floats and relies on asserts,
// FuzzCheck() and the final count of live floats to report trouble. Start() builds the frame, text
// and file systems once per process; each input then gets its own view and AtInitialize(). The
// first 30 bytes set up six agents, and the rest pick steps that create, feed, tick, repaint or
// destroy floats. At the end the floats are ticked out and the frames, the module and the texts
// are torn down in that order, because records point into g_texts.
std::deque<Words> g_texts;  // alive for the whole input

const TextWord* Text(Reader& r) {
    Words w;
    switch (r.Byte() % 4) {
    case 0:
        return nullptr;
    case 1:
        w = {0};
        break;
    case 2: {  // raw words, most of them no coded string at all
        // At most seven arbitrary words, closed with a 0 so that a reader finds an end.
        const u32 n = r.Byte() % 8;
        for (u32 k = 0; k < n; ++k)
            w.push_back(TextWord(r.Word()));
        w.push_back(0);
        break;
    }
    default: {
        // Half of the byte values give 0 to 7 characters, the other half 100 to 355, for arguments
        // both tiny and long.
        std::u16string s(r.Byte() % 2 ? r.Byte() % 8 : 100 + r.Byte(), u'7');
        const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        // Copied together with its closing word, hence the + 1, so that the text no longer depends
        // on the encoder's result.
        w.assign(coded, coded + TextCodedLen(coded) + 1);
        break;
    }
    }
    // Adding to the end of a deque leaves its elements where they are, so pointers handed out
    // earlier stay good; a plain vector of texts could move them.
    g_texts.push_back(std::move(w));
    return g_texts.back().data();
}

struct Agent {
    bool live = true;
    float pos[3] = {0, 0, 1};
    u32 allegiance = 1;
};
// Records choose among seven ids, 0 to 6, so id 6 is an agent that does not exist and is never
// live.
Agent g_agents[6];

const AtAgentOps* Scripted() {
    static AtAgentOps o = [] {
        AtAgentOps a = *AtDefaultAgentOps();
        a.isLive = [](AgentId id) { return id < 6 && g_agents[id].live ? 1u : 0u; };
        a.position = [](AgentId id, float out[3]) {
            // Asking for the position of an unknown agent is an error of the caller, whereas
            // isLive and allegiance must answer for any id.
            FuzzCheck(id < 6);
            for (u32 k = 0; k < 3; ++k)
                out[k] = g_agents[id].pos[k];
        };
        a.height = [](AgentId) { return 100.0f; };
        a.viewSize = [](float* w, float* h) { *w = 1280, *h = 1024; };
        a.cameraEye = [](float out[3]) { out[0] = out[1] = out[2] = 0; };
        a.prefFlag = [](u32) { return 0u; };
        a.prefValue = [](u32) { return 50u; };
        a.textScale = [] { return 1.0f; };
        a.allegiance = [](AgentId id) { return id < 6 ? g_agents[id].allegiance : 7u; };
        return a;
    }();
    return &o;
}

FakeFileLayer g_files;
FrHandle g_parent;

// Runs once, in order: recorder and screen, font and root frame, the fake files before the archive
// is opened on them, text, and then the agent functions and the parent frame.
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
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static, because the names registered below are pointers into these strings.
    static const std::vector<std::u16string> files(100, u"/no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    AtSetAgentOps(Scripted());
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    // Laid out here so that the views created later fill a parent that already has its 1280 x
    // 1024.
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    FrRectRelayoutPass();
    std::atexit([] {
        UiIconShutdown();
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

void Render(float step) {
    const FrRenderRecord rec{step, step, nullptr};
    FrMsgBroadcastInternal(FR_MSG_RENDER, FrParam(&rec), 0);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 8; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01\x80\xff", 14);
    seeds->push_back(s);
    seeds->push_back(std::string(64, '\x00'));
    seeds->push_back(std::string(64, '\x01'));
    seeds->push_back(std::string("\x00\x00\x00\x00\x00\x00\x80\x01\x01\x00\x00\x00\x00\x03\x03", 15) +
                     std::string(32, '\x03'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    // Five bytes per agent. x and y run from -1.28 to 1.27 and z from -32 to 223, so agents fall
    // on both sides of the screen edges and of the camera.
    for (Agent& a : g_agents) {
        a.live = r.Byte() % 4 != 0;
        a.pos[0] = float(i32(r.Byte()) - 128) / 100.0f;
        a.pos[1] = float(i32(r.Byte()) - 128) / 100.0f;
        a.pos[2] = float(i32(r.Byte()) - 32);
        a.allegiance = r.Byte() % 8;
    }
    const FrHandle view = FrFrameCreate(g_parent, FR_STYLE_FILL_PARENT, 6, FrFrameDefProc, 0, nullptr);
    FrRectRelayoutPass();
    AtInitialize();
    std::vector<FrHandle> texts, all;
    u32 next = 1;
    // The cap of 120 steps bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 120; ++steps) {
        switch (r.Byte() % 8) {
        case 0: {
            AtNumberRecord n{};
            n.agent = r.Byte() % 7;
            // One spare bit decides between a wild word and a small value, so that both invalid
            // and plausible fields come up often; skill and icon mode do the same.
            n.colourKind = r.Byte() & 1 ? r.Word() : r.Byte() % 4;
            n.label = Text(r);
            n.labelFont = r.Byte();
            n.skill = r.Byte() & 1 ? r.Word() : r.Byte() % 4 ? r.Word() % 3500 : 0;
            n.iconMode = r.Byte() & 1 ? r.Word() : r.Byte() % 3;
            n.source = r.Byte() % 7;
            // 0x80000000 is the smallest i32, -2147483648, and its negation does not fit, so it
            // gets its own share of the inputs.
            n.value = i32(r.Byte() & 1 ? r.Word() : r.Byte() % 3 == 0 ? 0x80000000u : r.Byte());
            all.push_back(
                FrFrameCreate(view, 0, 0x1000000 + next++, AtModelNumberProc, FrParam(&n), nullptr));
            break;
        }
        case 1: {
            AtTextRecord t{};
            t.agent = r.Byte() % 7;
            t.text = Text(r);
            t.colour = r.Word();
            t.font = r.Byte();
            const FrHandle f = FrFrameCreate(view, 0, 0x1000000 + next++, AtModelTextProc, FrParam(&t), nullptr);
            texts.push_back(f);
            all.push_back(f);
            break;
        }
        case 2: {  // a text float's text arrives: empty, short or long
            if (texts.empty())
                break;
            const FrHandle f = texts[r.Byte() % texts.size()];
            // Handles stay in the vectors after their frames are gone, since a float may have
            // ended or been destroyed by an earlier step.
            if (!FrFrameIsValid(f))
                break;
            // Nothing, up to 9 characters, or 300 with spaces and line breaks among the letters,
            // to reach the wrapping of long texts.
            const u32 n = r.Byte() % 3 == 0 ? 0 : r.Byte() % 2 ? r.Byte() % 10 : 300;
            std::u16string s;
            for (u32 k = 0; k < n; ++k)
                s += char16_t(r.Byte() % 4 ? u'a' + r.Byte() % 26 : r.Byte() % 4 ? u' ' : u'\n');
            const FrTextReady ready{0, s.c_str()};
            FrMsgSendTop(FrHandleToRecord(f), FR_MSG_TEXT_READY, FrParam(&ready), 0);
            break;
        }
        case 3: {
            // Within braces the values are read from left to right, so an input always decodes to
            // the same record.
            const AtFloatRecord fl{r.Byte() % 7, 0, Text(r), r.Word(), r.Byte(), r.Byte() & 1};
            all.push_back(FrFrameCreate(view, 0, 0x1000000 + next++, AtFloatProc, FrParam(&fl), nullptr));
            break;
        }
        case 4:
            // Steps from 0 to 1.55 seconds: no progress at all, or more than a whole life of 1.25
            // seconds in one tick.
            Render(float(r.Byte() % 32) * 0.05f);
            break;
        case 5: {
            Agent& a = g_agents[r.Byte() % 6];
            a.live = !a.live;
            a.pos[2] = float(i32(r.Byte()) - 32);
            break;
        }
        case 6:
            FrRectRelayoutPass();
            FrContentTick(float(r.Byte() % 8) * 0.1f);
            break;
        default:
            if (!all.empty()) {
                const FrHandle f = all[r.Byte() % all.size()];
                if (FrFrameIsValid(f))
                    FrFrameDestroy(f);
            }
            break;
        }
    }
    // Whatever started ticks out; what never started is removed.
    for (u32 k = 0; k < 30; ++k)
        Render(0.1f);
    // Thirty ticks of 0.1 make 3 seconds, well over the 1.25 the curves last. Floats that never
    // started may still have frames here but must not be in the list.
    FuzzCheck(AtFloatListCount() == 0);
    for (FrHandle f : all)
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrFrameDestroy(view);
    AtShutdown();
    FrContentTick(0);
    FrContentTick(0);
    // The records' texts may go just now, after the frames that could point at them.
    g_texts.clear();
    TextBuffersRecycle();
    return 0;
}
