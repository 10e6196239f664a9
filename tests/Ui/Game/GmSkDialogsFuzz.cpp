// The skill tome, placement and capture dialogs opened with random records
// (arrays matching their counts, random professions and skill ids over the
// whole 32-bit range) and fed the broadcasts they follow (0x1000004E, 51,
// 53, 5E, 5F, 60, 0xC0, 0xC1, 0xEE) with random payloads, between clicks on
// their buttons and slots, selections and layout passes. Nothing may crash
// or assert.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/Game/GmSkCaptureDialog.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/SkillsItems/Skills/GmSkPlace.h"
#include "Ui/SkillsItems/Skills/GmSkTome.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace {

// Hands out the input byte by byte. Once it is used up Byte gives 0, so a record cut short still
// decodes and no caller has to check the length.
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
    // The first byte picks the range: below 0xC0 gives ids 0 to 59, below 0xF0 an id under 4000
    // from four more bytes, and the rest a full 32-bit value. Byte 0x41 (65) gives skill 5. The
    // narrow range makes owned, offered and broadcast ids meet often.
    u32 Skill() {
        const u32 b = Byte();
        return b < 0xC0 ? b % 60 : b < 0xF0 ? Word() % 4000 : Word();
    }
};

constexpr AgentId kPlayer = 1;
// The neighbour tables hold plain function pointers, whose lambdas can't capture, so the state
// they answer from is global. Each input sets it anew before the dialogs open.
std::set<u32> g_owned;
std::optional<BitArray> g_unlocked;
u32 g_bar[8] = {};

// Without a set in g_unlocked the tome gets a null bit array. The record lookup tests the range
// first, because ids here can be any 32-bit number.
const GmSkTomeNeighbours kTome = {
    [] { return kPlayer; },
    [](u32 skill) { return g_owned.count(skill) ? 1u : 0u; },
    []() -> const BitArray* { return g_unlocked ? &*g_unlocked : nullptr; },
    [](u32 skill) -> const ConstSkillRecord* { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    [](u32, u32) {},
};
// The slot is reduced modulo 8, so a wild slot number still reads inside g_bar; slot 9 reads entry
// 1. Skill 0 stands for an empty slot and returns 0.
const GmSkPlaceNeighbours kPlace = {
    [] { return kPlayer; },
    [](AgentId, u32 slot, u32* skill, u32* copy) -> u32 {
        *skill = g_bar[slot % 8];
        *copy = 0;
        return *skill != 0;
    },
    [](i32) {},
};
// Each agent's name is null here, so the capture dialog has to open and redraw without one.
const GmSkCaptureNeighbours kCapture = {
    [] { return kPlayer; },
    [](u32 skill) { return g_owned.count(skill) ? 1u : 0u; },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](AgentId) { return 3u; },
    [](AgentId) { return 11u; },
    [](u32) {},
    [] {},
};
const GmSkListCtlNeighbours kList = {
    [](u32) { return 0u; }, [](u32, u32) { return 1u; }, [](u32) { return 0u; }, [] { return 0u; },
    [](u32, const u32*) {},
};

FrHandle g_parent = 0;
FakeFileLayer g_files;

// Runs once per process. The neighbours are set before any dialog exists, and the parent made here
// serves each input in turn.
void Start() {
    gmfuzz::StartFrames(&g_files, 200);
    skkit::Install();
    sklist::Install();
    skhelp::Install();
    skhelp::W().realSkills = true;
    skhelp::W().player = kPlayer;
    GmSkTomeSetNeighbours(&kTome);
    GmSkPlaceSetNeighbours(&kPlace);
    GmSkCaptureSetNeighbours(&kCapture);
    GmSkListCtlSetNeighbours(&kList);
    g_parent = gmfuzz::MakeParent();
    // At exit the frames go first, then the handles whose release was put off, and the message
    // system last, since destroying frames still sends messages.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Starts from a fresh set and marks up to 15 ids. The loop tests k before lowering it, so a count
// of 0 makes no pass and the unsigned value can't wrap inside the loop. Ids stay below 0x10000.
void Unlock(Reader& r) {
    g_unlocked.emplace();
    for (u32 k = r.Byte() % 16; k-- > 0;) {
        const u32 b = r.Byte();
        g_unlocked->SetField(b < 0xE0 ? b % 60 : r.Word() % 0x10000, 1, 1);
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(96, '\x01'));
    std::string s(40, '\x03');
    for (u32 op = 0; op < 16; ++op)
        s += std::string(1, char(op)) + "\x01\x0B\x00\x00\x00\x02\x03\x04";
    seeds->push_back(s);
    // With 0xF5 throughout, each Skill call takes the full 32-bit branch.
    seeds->push_back(std::string(300, '\xF5'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    g_owned.clear();
    // Up to 7 draws; repeated ids collapse in the set.
    for (u32 k = r.Byte() % 8; k-- > 0;)
        g_owned.insert(r.Skill());
    if (r.Byte() & 3)
        Unlock(r);
    else
        g_unlocked.reset();
    for (u32& s : g_bar)
        s = r.Byte() & 1 ? r.Skill() : 0;

    // A braced list is evaluated left to right, so the bytes go to the fields in a fixed order.
    // The default first word, 77, is also what the broadcasts below often carry in words[1], so
    // that some events match this tome.
    const GmSkTomeRecord tomeRecord{r.Byte() & 0x80 ? r.Word() : 77, r.Byte() & 0x80 ? r.Word() : r.Byte() % 12,
                                    r.Byte() & 1};
    const GmSkPlaceRecord placeRecord{r.Skill(), r.Word(), r.Byte() & 1};
    // Either count may be 0, in which case data() may be null. Both vectors outlive the dialogs,
    // which are destroyed before this function returns.
    std::vector<u32> agents(r.Byte() % 5), skills(r.Byte() % 9);
    for (u32& a : agents)
        a = r.Word();
    for (u32& s : skills)
        s = r.Skill();
    const GmSkCaptureOffer offer{u32(agents.size()), agents.data(), u32(skills.size()), skills.data()};

    // The order matters to the selection case below: 0 is the tome, 1 the placement and 2 the
    // capture dialog.
    FrHandle dialogs[3] = {
        FrFrameCreate(g_parent, 0, 10, GmSkTomeProc, FrParam(&tomeRecord), nullptr),
        FrFrameCreate(g_parent, 0, 11, GmSkPlaceProc, FrParam(&placeRecord), nullptr),
        FrFrameCreate(g_parent, 0, 12, GmSkCaptureProc, FrParam(&offer), nullptr),
    };
    for (FrHandle d : dialogs)
        if (d && FrFrameIsValid(d))
            FrFrameSetRect(d, {float(r.Byte()), float(r.Byte())}, {float(r.Byte() * 3), float(r.Byte() * 3)});
    static const u32 kEvents[] = {0x1000004E, 0x10000051, 0x10000053, 0x1000005E, 0x1000005F,
                                  0x10000060, 0x100000C0, 0x100000C1, 0x100000EE};
    // The step limit bounds the time that a long input can take.
    for (u32 steps = 0; r.More() && steps < 120; ++steps) {
        const u32 op = r.Byte() % 8;
        const FrHandle d = dialogs[r.Byte() % 3];
        // Checked anew at each step, because an earlier event or click may have closed the dialog.
        const bool live = d && FrFrameIsValid(d);
        switch (op) {
        case 0:
        case 1: {
            std::vector<u32> words = {r.Byte() & 1 ? kPlayer : r.Word(), r.Skill(), r.Byte() % 12, r.Word()};
            if (r.Byte() & 1)
                words[1] = 77;
            const u32 id = kEvents[r.Byte() % std::size(kEvents)];
            // For this event half the runs first add the skill to g_owned, so that the ownership
            // hook already agrees with the broadcast when the dialogs ask it.
            if (id == 0x10000051 && r.Byte() & 1)
                g_owned.insert(words[0] = r.Skill());
            // One broadcast in sixteen has no payload.
            FrMsgBroadcast(id, r.Byte() % 16 == 0 ? 0 : FrParam(words.data()), 0);
            break;
        }
        case 2:  // a click on a child the player can click
            if (live) {
                const u32 child = r.Byte() % 17;
                const FrHandle c = FrFrameGetChild(d, child);
                // Disabled and hidden children are passed over, as a player could not click them.
                if (c && FrFrameIsEnabled(c) && FrFrameIsShown(c)) {
                    FrNotifyRecord n{c, child, r.Byte() & 1 ? 6u : u32(FR_NOTIFY_MOUSE_DOWN), 0, 0, 0};
                    FrMsgSendTop(FrHandleToRecord(d), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                }
            }
            break;
        case 3:  // a selection in the tome's or the capture's list
            // The placement dialog is left out. The loop below has a single id and serves to let
            // break leave early.
            if (live && d != dialogs[1])
                for (const u32 id : {d == dialogs[0] ? u32(GM_SKTOME_LIST) : u32(GM_SK_CAPTURE_LIST)})
                    if (const FrHandle list = FrFrameGetChild(d, id)) {
                        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, r.Byte() % 60, 0);
                        // A send may destroy the dialog or its list, so both handles are tested
                        // again before the next use.
                        if (!FrFrameIsValid(d) || !FrFrameIsValid(list))
                            break;
                        // Zeroed first, so the notice carries an empty item if the list fills in
                        // nothing.
                        GmSkListItem item{};
                        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
                        if (!FrFrameIsValid(d) || !FrFrameIsValid(list))
                            break;
                        FrNotifyRecord n{list, id, GM_SKLISTCTL_SELECTION, FrParam(&item), 0, 0};
                        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                        break;
                    }
            break;
        case 4:
            if (live)
                FrFrameClose(d);
            break;
        case 5:
            // Changes the set without a broadcast, so the dialogs meet the new answers when they
            // next ask.
            if (r.Byte() & 1)
                Unlock(r);
            else
                g_unlocked.reset();
            break;
        case 6:
            if (live)
                FrFrameSetRect(d, {float(r.Byte()), float(r.Byte())}, {float(r.Byte() * 3), float(r.Byte() * 3)});
            break;
        default:
            // Runs a layout pass, then moves time on by 0 to 31.875 seconds.
            FrRectRelayoutPass();
            FrContentTick(float(r.Byte()) / 8);
            break;
        }
    }
    for (FrHandle d : dialogs)
        if (d && FrFrameIsValid(d))
            FrFrameDestroy(d);
    // Finishes the releases that were put off, so they don't run into the next input.
    FrHandleReleaseDeferred();
    return 0;
}
