// A live game view over a random map and mode takes random events about
// agents, overhead items, the camera, cinematics, notices, hints, windows
// and preferences, with random words in their payloads (pointers always
// valid: texts, records, names), interleaved with ticks and hide reasons.
// Nothing may crash or assert, and the children's id families never
// collide: every overhead item sits in its own family with its own class,
// and no HUD child or window has an item's class.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Chat/FriendApi.h"
#include "Client/Chat/FriendTable.h"
#include "Client/Guild/GuCli.h"
#include "Base/os/File.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Game/AtName.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Game/GmViewWindows.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// Draws ids with a strong lean to small numbers. When the low two bits of the first byte are 0 a
// full word follows, otherwise a second byte gives 0 to 39. Separate events therefore often name
// the same agent, while the wide words try agent numbers that do not fit below a family number.
struct Reader : FuzzReader {
    // Mostly small ids and kinds, now and then any word.
    u32 Id() { return (Byte() & 3) == 0 ? Word() : Byte() % 40; }
};

// Everything the fakes answer from. They are lambdas without captures, turned into plain function
// pointers, so their state has to be global; it is cleared for each input so that an input replays
// alike.
struct World {
    GmViewMapInfo map;
    // live, records and slots are bit sets indexed modulo 32; observing, ready and dev are 0 or 1;
    // own is an agent number, from which the own player is also derived.
    u32 observing, own, live, records, ready, dev, slots;
    // Shared answers: word 0 is the focus agent, word 1 the target, words 2 and 3 feed the
    // attribute points, and positions, feature counts and progress values pick a word by index
    // modulo 8.
    u32 words[8];
} g;

// One class per family, so that a child shows which family made it.
template <int Family>
u32 FamilyProc(const FrMessage* m, FrParam w, FrParam l) {
    // The template argument is not used in the body. It only gives each family a function of its
    // own, so that the class of a child can be told by its procedure.
    return GmViewItemStandInProc(m, w, l);
}
// These must remain distinct addresses, because CheckFamilies tells the classes apart by nothing
// else.
constexpr FrMsgProc kFloat = FamilyProc<1>, kBubble = FamilyProc<2>, kPlate = FamilyProc<3>,
                    kMarker = FamilyProc<4>, kOther = FamilyProc<5>;

// Starts from the default table, so entries not replaced here keep their usual behaviour.
GmViewNeighbours ViewFakes() {
    GmViewNeighbours n = *GmViewDefaultNeighbours();
    n.mapInfo = [](GmViewMapInfo* out) { *out = g.map; };
    n.observing = [] { return g.observing; };
    n.ownAgent = [] { return g.own; };
    // Preferences with indices 32 apart share a bit: 1 and 33 give the same answer.
    n.prefFlag = [](u32 index) { return (g.slots >> (index % 32)) & 1u; };
    n.startSlotShown = [](u32) { return 0u; };
    return n;
}

// Two kinds of entry: questions answered from g or by arithmetic on the argument, so that the same
// question gets the same answer until g changes, and actions that do nothing or check their
// arguments.
GmViewEvents6Neighbours Fakes() {
    GmViewEvents6Neighbours n = *GmViewEvents6DefaultNeighbours();
    // This and playerAgent are not inverses. Agent 7 gives player 7, player 7 gives agent 50, and
    // agent 50 gives player 0, so the view meets agents and players that disagree.
    n.playerOfAgent = [](u32 a) { return a % 3 ? a % 50 : 0u; };
    n.playerAgent = [](u32 p) { return p % 4 ? p * 7 + 1 : 0u; };
    n.ownPlayer = [] { return g.own % 50; };
    n.agentLive = [](u32 a) { return (g.live >> (a % 32)) & 1u; };
    // Bit 0 of records decides whether the record names the asked player or the next one; the
    // remaining bits are the size, up to 2^31 - 1. The output is filled even when the answer is 0.
    n.playerRecord = [](u32 p, u32* out) {
        out[0] = (g.records & 1) ? p : p + 1;
        out[1] = g.records >> 1;
        return (g.records >> (p % 32)) & 1u;
    };
    n.allegiance = [](u32 a) { return a % 8; };
    // Coordinates stay whole numbers from 0 to 999, so distances are finite.
    n.agentPosition = [](u32 a, float* out) {
        out[0] = float(a % 1000);
        out[1] = float(g.words[a % 8] % 1000);
        out[2] = 0.0f;
    };
    n.focusAgent = [] { return g.words[0]; };
    n.target = [] { return g.words[1]; };
    n.examine = [](u32) {};
    n.camAgentGone = [](u32) {};
    n.camFocusAgent = [](u32) {};
    n.camFocusMarker = [](u32) {};
    // The field-of-view pointer may be null: event 0x1000006e passes null when the low bit of its
    // first word is 0.
    n.camView = [](float* eye, float* at, float* fov) {
        eye[0] = at[0] = 0;
        if (fov)
            *fov = 1;
    };
    n.camShake = [](float, float) {};
    n.camShakeSmooth = [](float, float, float) {};
    // The camera has two request slots and takes only on or off; another pair is a failure.
    n.camRequest = [](u32 slot, i32 v) { FuzzCheck(slot < 2 && (v == 0 || v == 1)); };
    n.camEffectAdded = [](u32, u32, u32) {};
    n.camEffectRemoved = [](u32) {};
    n.camInvertY = [](u32) {};
    n.walkBegin = [](u32) {};
    n.walkAutorunOff = [] {};
    n.walkStepNow = [] {};
    n.walkDoubleTap = [](u32) {};
    n.avSetting = [](u32, u32) {};
    n.secondFilter = [] {};
    n.ppReady = [] { return g.ready; };
    n.ppFadeIn = [](float) {};
    n.ppFadeOut = [](float) {};
    n.ppPair = [](float, float) {};
    n.ppTint = [](const u8*, float, float) {};
    n.ppTriple = [](float, float, float) {};
    // Chat lines must be non-null and well formed, even though the name fakes below also answer
    // null or an empty string.
    n.postChat = [](u32, const TextWord* coded) { FuzzCheck(coded && TextIsValidCoded(coded)); };
    n.uiSound = [](u32) {};
    n.featureCount = [](u32 f) { return g.words[f % 8] & 3; };
    n.featureText = [](u32 f) { return TextId(100 + f); };
    // Agents divisible by 5 have no name, so a notice about one must cope with null.
    n.agentName = [](u32 a) { return a % 5 ? TextEncodeId(20) : nullptr; };
    // Three cases in turn: hero 0 has a name, hero 1 an empty one, hero 2 none at all.
    n.heroCustomName = [](u32 h) -> const char16_t* { return h % 3 == 0 ? u"Ava" : h % 3 == 1 ? u"" : nullptr; };
    // The points run from 0 to 29 and the second value from 0 to 39.
    n.attribPoints = [](u32 a, u32* second) {
        *second = g.words[2] % 40;
        return (a + g.words[3]) % 30;
    };
    n.actionKeyName = [](u32) { return TextEncodeId(21); };
    n.heroSkillsEmpty = [](u32 a) { return a & 1; };
    n.heroHasRequiredItem = [](u32 a) { return (a >> 1) & 1; };
    n.questName = [](u32 id) -> const char16_t* { return id % 3 == 0 ? u"Q" : id % 3 == 1 ? u"" : nullptr; };
    // The random guild members are named with the same letter, so comparing a member with the
    // player's own name can go on past the first unit.
    n.guildOwnName = [] { return u"MMMMMMMMMMMMMMMMMMMM"; };
    n.progressValue = [](u32 index) { return g.words[index % 8] % 4; };
    // The slot is written even for heroes without an entry, those divisible by 5, so the caller
    // has to look at the result before using it.
    n.commanderSlot = [](u32 hero, u32* slot) {
        *slot = hero % 9;  // 7 and 8: beyond the windows
        return hero % 5 ? 1u : 0u;
    };
    n.heroAgent = [](u32 hero) { return hero % 4 ? hero : 0u; };
    n.skillListUpdate = [](u32, u32) {};
    n.personFirstText = [](u32, const char16_t*, const char16_t*) {};
    n.personSecondText = [](u32, const char16_t*, const char16_t*) {};
    n.developerFlag = [] { return g.dev; };
    n.startMenuIcons = [](FrHandle) {};
    n.reregisterHotkeys = [](FrHandle) {};
    n.bubbleProc = kBubble;
    n.plateProc = kPlate;
    n.markerProc = kMarker;
    // Floating texts, numbers and models share one id family and may replace one another, so they
    // share one class here.
    n.floatTextProc = n.floatNumberProc = n.floatModelProc = kFloat;
    // These do not belong to an overhead family, and CheckFamilies does not count their class as
    // an item.
    n.overlayProc = n.completionProc = n.creditsProc = n.scoreProc = n.dialogueItemProc = kOther;
    return n;
}

FakeFileLayer g_files;
// Parent of the view under test; it is made once and outlives the view of each input.
FrHandle g_parent;

// Process-wide set-up, run once before the first input. Tables and strings whose addresses are
// handed over are static or global, so they stay valid after this function returns.
void Start() {
    frtest::InstallRecorder();
    skkit::Install();  // the skill bar's icons
    // The payloads here carry no pointers: the capture dialog, whose offer
    // points at its arrays, has a fuzz target of its own.
    static const GmSkCaptureHandlers quiet{[](GmSkCapture*, FrParam) {}, [](GmSkCapture*) {},
                                           [](GmSkCapture*, const FrNotifyRecord*) {},
                                           [](GmSkCapture*, const FrSizeRecord*) {}, [](GmSkCapture*) {}};
    GmSkCaptureSetHandlers(&quiet);
    // The same size as the rectangle given to g_parent below.
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    // The first frame made, with default behaviour; the exit handler fetches it again as the root.
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    // The fake layer has to be in place before the archive is opened on the next line, or the open
    // would go to the real disk.
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    RandRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    // The loader does nothing and the file names below lead nowhere, so texts with random ids are
    // handled without string data.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static because names holds pointers into these strings; the vector must not be changed once
    // they are taken.
    static const std::vector<std::u16string> files(200, u"/no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    OsUrlSetLanguage(0);  // the help guide's links
    GrPerfStoreStartup();
    // Broadcasts and timers of the preference store are silenced before PrLoad runs, so loading
    // cannot reach a view or leave a timer behind.
    static PrNeighbours pr = *PrDefaultNeighbours();
    pr.broadcast = [](u32, const void*, u32) {};
    pr.setTimer = [](EvtTimerFn, u32, float) {};
    pr.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&pr);
    PrLoad();
    static const GmViewNeighbours view = ViewFakes();
    GmViewSetNeighbours(&view);
    static const GmViewEvents6Neighbours events = Fakes();
    GmViewEvents6SetNeighbours(&events);
    GmStartMenuSetWorldSource([] { return GmStartMenuWorld{}; });
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // Registered after the statics above were built, so it runs before their destructors and the
    // frames are torn down while the tables and strings still exist. The frames go first, then the
    // deferred handles, then the message system.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Event codes picked by op modulo the table size. With 86 entries and ops 0 to 199 each code is
// reachable at least twice; beyond 200 entries the last ones would never be chosen. Moving an
// entry changes what stored inputs mean.
constexpr u32 kCodes[] = {
    0x10000007, 0x10000008, 0x10000009, 0x1000000c, 0x1000000d, 0x1000000e, 0x1000000f, 0x10000010, 0x10000011,
    0x10000012, 0x10000017, 0x10000018, 0x10000019, 0x1000001a, 0x1000001b, 0x1000001f, 0x10000020, 0x10000021,
    0x10000022, 0x10000048, 0x1000007f, 0x10000081, 0x1000006e, 0x1000006f, 0x10000070, 0x10000071, 0x10000072,
    0x10000073, 0x10000075, 0x10000079, 0x1000008a, 0x1000008b, 0x1000014e, 0x1000014f, 0x10000150, 0x10000151,
    0x10000152, 0x10000055, 0x10000057, 0x10000034, 0x10000029, 0x10000001, 0x10000038, 0x1000003a, 0x100000d2,
    0x10000147, 0x1000009f, 0x1000007e, 0x100000de, 0x100000df, 0x10000028, 0x10000040, 0x10000041, 0x10000042,
    0x10000043, 0x10000044, 0x10000045, 0x1000004f, 0x10000052, 0x10000066, 0x1000006d, 0x10000096, 0x10000169,
    0x10000156, 0x10000168, 0x10000185, 0x1000018b, 0x10000191, 0x10000194, 0x100000a3, 0x100000a2, 0x100000c2,
    0x100000c8, 0x100000c9, 0x10000195, 0x10000196, 0x10000197, 0x1000002d, 0x10000030, 0x10000088, 0x100000d7,
    0x1000008f, 0x10000089, 0x1000013d, 0x1000013f, 0x100000a1,
};

// Payload records of every shape the senders use, filled from the input.
struct Payload {
    // Sixteen words, sent as they are by the default case of Event and picked from by the others.
    u32 words[16];
    const TextWord* text;
    const char16_t* plain;
    float floats[3];
    GmEffectRecord effect;
    AtNameRecord plate;
    FriendRecord friendRecord;
    GuCliMember member;
    GuCliInvite invite;
    PrPlacement placement;
};

// Four kinds of text: an id that may not exist, a text with a string and a number argument, an
// empty string, and null.
const TextWord* Text(Reader& r) {
    switch (r.Byte() % 4) {
    case 0: return TextEncodeId(r.Id());
    case 1: return TextEncodeIdArgs(20, {TextArgStr(7, u"Words"), TextArgNum(1, r.Word())});
    case 2: return reinterpret_cast<const TextWord*>(u"");
    default: return nullptr;
    }
}

// The whole payload is drawn before the code is looked at, so a changed op byte leaves the meaning
// of the following bytes alone, apart from the one extra byte the default case reads. The records
// are locals: their addresses are good only while the broadcast runs.
void Event(Reader& r, u32 code) {
    Payload p{};
    for (u32& w : p.words)
        w = r.Id();
    p.text = Text(r);
    p.plain = (r.Byte() & 1) ? u"Name" : nullptr;
    // From 0 to 3.999 in steps of 0.001, never negative or NaN.
    for (float& f : p.floats)
        f = float(r.Word() % 4000) * 0.001f;
    p.effect = {r.Id(), r.Id(), r.Id()};
    // A plate's text is never null: a null draw is replaced by text 20.
    p.plate = {r.Id(), 0, 0, p.text ? p.text : TextEncodeId(20), 0, 0, 0, 0, nullptr, 0, 0};
    // Arrays filled to their last unit: the names are bounded by them.
    p.friendRecord.kind = r.Byte() % 3;
    p.friendRecord.status = r.Byte() % 5;
    for (char16_t& c : p.friendRecord.name)
        c = char16_t('a' + r.Byte() % 26);
    for (char16_t& c : p.friendRecord.displayName)
        c = char16_t('A' + r.Byte() % 26);
    // Zeros may fall anywhere, so the name can be empty, short, or fill the array without a
    // terminator.
    for (char16_t& c : p.member.secondName)
        c = (r.Byte() & 1) ? u'M' : 0;
    p.member.valueX = r.Byte() & 1;
    for (char16_t& c : p.invite.guildName)
        c = char16_t('g' + r.Byte() % 3);
    for (char16_t& c : p.invite.name)
        c = (r.Byte() & 1) ? u'n' : 0;
    p.invite.kind = r.Byte() % 5;
    p.plate.agent = r.Id();
    const auto* coded = reinterpret_cast<const char16_t*>(p.text);
    const u32* w = p.words;
    auto send = [code](const void* record) { FrMsgBroadcast(code, FrParam(record), 0); };
    switch (code) {
    case 0x1000000c: {
        const GmSpeechEvent e{w[0], coded, coded, w[1] & 1};
        send(&e);
        return;
    }
    case 0x10000017: {
        const GmBubbleEvent e{w[0], coded};
        send(&e);
        return;
    }
    case 0x10000019:
    case 0x1000001b: send(&p.plate); return;
    case 0x1000007f: {
        const GmChatAgentEvent e{w[0] % 13, p.text, p.plain, w[1], w[2] & 1};
        send(&e);
        return;
    }
    case 0x10000081: {
        const GmChatPlayerEvent e{w[0] % 13, p.text, w[1]};
        send(&e);
        return;
    }
    case 0x1000006e: {
        float eye[3], at[3], fov;
        const GmCameraViewEvent e{eye, at, (w[0] & 1) ? &fov : nullptr};
        send(&e);
        return;
    }
    case 0x10000070:
    case 0x10000071:
    case 0x10000072:
    case 0x10000073:
    case 0x10000034: {
        // The first two words become floats, except for 0x10000034, where word 0 stays an integer
        // and words 1 and 2 become the floats.
        u32 words[4] = {w[0], w[1], w[2], w[3]};
        std::memcpy(&words[code == 0x10000034 ? 1 : 0], p.floats, code == 0x10000034 ? 8 : 8);
        if (code == 0x10000072)
            words[2] = w[2];
        send(words);
        return;
    }
    case 0x10000055: {
        // The own agent is chosen half the time on purpose, since a random id would seldom reach
        // the branch for the own character. The effect is null when the low two bits of word 2 are
        // 0.
        const GmEffectEvent e{(w[0] & 1) ? g.own : w[1], (w[2] & 3) ? &p.effect : nullptr};
        send(&e);
        return;
    }
    case 0x10000029: {
        const GmNoticeLabel e{coded, coded, w[0], p.floats[0], w[1]};
        send(&e);
        return;
    }
    case 0x100000d2: FrMsgBroadcast(code, (w[0] & 7) ? FrParam(&p.invite) : 0, 0); return;
    case 0x10000066: FrMsgBroadcast(code, w[0] % 12, 0); return;
    case 0x1000002d: {
        const ChCliAttribEvent e{w[0], w[1]};
        send(&e);
        return;
    }
    case 0x1000009f: FrMsgBroadcast(code, FrParam(p.text), 0); return;
    case 0x10000028: FrMsgBroadcast(code, FrParam(p.plain), 0); return;
    case 0x1000007e: {
        // Channel 7 is favoured because it is the one that makes the view's error line.
        const GmChatLineEvent e{(w[0] & 1) ? 7 : w[1], p.text};
        send(&e);
        return;
    }
    case 0x100000de: {
        const GmHintEvent e{w[0], coded, w[1], w[2], w[3] % 20};
        send(&e);
        return;
    }
    case 0x100000a3: {
        const GmNpcDialogEvent e{w[0], w[1], p.plain};
        send(&e);
        return;
    }
    case 0x10000030: {
        const ChCliAttribEvent e{w[0], (w[1] & 1) ? uintptr_t(&w[2]) : 0};
        send(&e);
        return;
    }
    case 0x10000088: {
        const FriendChangedEvent e{(w[0] & 3) ? &p.friendRecord : nullptr, w[1], w[2] % 6};
        send(&e);
        return;
    }
    case 0x100000d7: {
        // The pointer has to lead into a real member record, not to a loose string: the receiver
        // gets the other fields from it.
        const GuCliMemberUpdateEvent e{(w[0] & 3) ? p.member.name : nullptr, w[1], w[2] & 1};
        send(&e);
        return;
    }
    // The payload is the address of the pointer, and the pointer itself may be null.
    case 0x1000008f: send(&p.plain); return;
    case 0x1000013d: {
        const u32 pref[2] = {w[0] % 70, w[1] & 1};
        send(pref);
        return;
    }
    case 0x1000013f: {
        const PrPlacementEvent e{w[0] % 40, &p.placement};
        send(&e);
        return;
    }
    // A new code whose event carries a bare value must be added to the list below, or it would
    // receive an address as its id. One whose record holds pointers needs a case of its own, or a
    // random word would be followed as a pointer.
    default:
        // The senders that hand the value itself, or a record of words.
        if ((r.Byte() & 7) == 0)
            FrMsgBroadcast(code, 0, 0);
        else if (code == 0x10000007 || code == 0x10000008 || code == 0x1000001a || code == 0x10000022 || code == 0x10000048 ||
                 code == 0x10000057 || code == 0x100000c2)
            FrMsgBroadcast(code, w[0], 0);
        else
            send(w);
        return;
    }
}

// The top eight bits of a child's id are its family and the rest the agent: 0x2000068 is the
// bubble of agent 0x68. An agent of 0x1000000 added to the bubble base would land among the
// plates, and the class check below would catch it.
void CheckFamilies(FrHandle view) {
    for (FrHandle c = FrFrameGetRelative(view, 0, 0); c; c = FrFrameGetRelative(view, 2, c)) {
        const u32 id = FrFrameGetId(c);
        const u32 family = id >> 24;
        const bool item = FrFrameHasProc(c, kFloat) || FrFrameHasProc(c, kBubble) || FrFrameHasProc(c, kPlate) ||
                          FrFrameHasProc(c, kMarker);
        switch (family) {
        // Fixed children and windows stay below 0x10000, so ids from there to 0xffffff are errors
        // too.
        case 0: FuzzCheck(!item && id < 0x10000); break;
        case 1: FuzzCheck(FrFrameHasProc(c, kFloat)); break;
        case 2: FuzzCheck(FrFrameHasProc(c, kBubble)); break;
        case 3: FuzzCheck(FrFrameHasProc(c, kPlate)); break;
        case 4: FuzzCheck(FrFrameHasProc(c, kMarker)); break;
        default: FuzzCheck(false);
        }
        // One item per id, except floats, which may share theirs.
        if (family >= 2) {
            // The count includes c itself, so 1 means that no other child has its id.
            u32 same = 0;
            for (FrHandle d = FrFrameGetRelative(view, 0, 0); d; d = FrFrameGetRelative(view, 2, d))
                same += FrFrameGetId(d) == id;
            FuzzCheck(same == 1);
        }
    }
}

}  // namespace

// Starting inputs that walk through the code table, one upwards on a zeroed header and one
// downwards on a header of ones.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string town(48, '\0');
    town[4] = 0;  // an outpost: markers allowed
    for (u32 k = 0; k < 90; ++k)
        town += std::string(1, char(k)) + std::string("\x04\x05\x01\x00\x02\x03\x01\x01\x00\x07\x00\x01", 12);
    seeds->push_back(town);
    // Header bytes of 1 give instanceType 1 % 3 = 1, an instance, where the zeros of the other
    // seed give 0.
    std::string match(48, '\x01');
    for (u32 k = 0; k < 90; ++k)
        match += std::string(1, char(89 - k)) + std::string("\x00\x09\x02\x03\xff\xff\xff\xff\x01\x00\x03\x02", 12);
    seeds->push_back(match);
}

// One input: draw the map and the answers, open a view, run up to 128 steps with the checks after
// each, then close the view. The order of the draws is the input format, so changing it makes
// stored inputs mean something else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        Start();
        return true;
    }();
    (void)once;
    Reader r{{data, size}};
    // Reset before the view is made, because making it already asks the fakes.
    g = World{};
    g.map.mapId = r.Id();
    g.map.instanceType = r.Byte() % 3;
    g.map.district = i32(r.Byte() % 4);
    // Half the fields stay below 20, where the map rules compare with small values such as 13 and
    // 19; the others take any word, for the flag bits.
    for (u32& f : g.map.field)
        f = (r.Byte() & 1) ? r.Word() : r.Byte() % 20;
    g.map.teams = r.Byte() % 4;
    g.observing = r.Byte() & 1;
    g.own = r.Id();
    g.live = r.Word();
    g.records = r.Word();
    g.ready = r.Byte() & 1;
    g.dev = r.Byte() & 1;
    g.slots = r.Word();
    for (u32& w : g.words)
        w = r.Id();
    // The parameter's low bit opens the view with or without the entry cinematic.
    const FrHandle view = FrFrameCreate(g_parent, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, r.Byte() & 1, u"GmView");
    FuzzCheck(view != 0);
    for (u32 steps = 0; r.More() && steps < 128; ++steps) {
        // Of 256 values 200 send an event, 30 advance time, 15 show or hide a child and 11 change
        // which agents live and have records.
        const u32 op = r.Byte();
        if (op < 200) {
            Event(r, kCodes[op % std::size(kCodes)]);
        } else if (op < 230) {
            // Up to 12.75 seconds at once, enough to jump over a whole fade.
            FrTimerTickAll(float(r.Byte()) * 0.05f);
            FrContentTick(0.1f);
        } else if (op < 245) {
            // Child numbers run to 139, so many of them name no child.
            GmViewSetChildShown(view, r.Byte() % 140, r.Byte() & 1, r.Byte() % 4);
        } else {
            // Agents die and groups change while their markers and bubbles exist, without an event
            // that says so.
            g.live = r.Word();
            g.records = r.Word();
        }
        FuzzCheck(FrFrameIsValid(view));
        CheckFamilies(view);
    }
    FrFrameDestroy(view);
    // The slot must be empty again, since the next input makes its view under the same id.
    FuzzCheck(FrFrameGetChild(g_parent, 6) == 0);
    // Handles and text buffers are given back between inputs, so that a long run does not pile
    // them up.
    FrHandleReleaseDeferred();
    TextBuffersRecycle();
    return 0;
}
