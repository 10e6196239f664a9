// The mission status panel, the match introduction and the progress bars
// fed random events and answers: countdown, tournament and clock lines with
// random texts (none, empty, malformed, long), flags, ids and seconds; party
// flags and a missing first player; team lists with random ranks, ratings,
// kinds and colour numbers (0 among them) and keys without teams; progress
// records that come and go; between random ticks, clicks, measures and
// resizes. Nothing may crash or assert.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmProgress.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

using Reader = FuzzReader;
using Words = std::vector<TextWord>;

FakeFileLayer g_files;
// Made once and used for each input. The frames put under it are destroyed at the end of an input,
// so nothing gathers there.
FrHandle g_parent = 0;
// Owns the texts of the current input. Growing a deque at its end does not move its elements, so
// pointers handed to frames and events stay valid until the clear at the start of the next input,
// after those frames are gone.
std::deque<Words> g_texts;

struct Team {
    u32 rank, rating, kind, value;
};
// The made-up game state that the neighbour functions answer from. It is reset for each input, so
// a finding depends on that input's bytes and not on earlier ones.
struct World {
    u32 flag6, flag7, stateOn, player, clock, clockMs, instance, field12;
    // Kept apart from the teams on purpose: a key may be listed twice or have no team behind it.
    std::vector<u32> keys;
    std::map<u32, Team> teams;
    std::map<u32, MsCliProgress> records;
    u32 map, counters[10], prefs[64];
};
World g;

// Two of the five values lead to the well-formed text; the others give null, a lone terminator or
// random words. Null adds nothing to g_texts, so that list may be empty.
const TextWord* Text(Reader& r) {
    Words w;
    switch (r.Byte() % 5) {
    case 0:
        return nullptr;
    case 1:
        w = {0};
        break;
    case 2: {
        const u32 n = r.Byte() % 12;
        for (u32 k = 0; k < n; ++k)
            w.push_back(TextWord(r.Word()));
        // Random words still get a terminator, so a reader that stops at zero stays inside the
        // buffer. A zero among them just ends the text earlier.
        w.push_back(0);
        break;
    }
    default: {
        // Either 0 to 7 characters or 200 to 710, the latter to strain wrapping and measuring.
        std::u16string s(r.Byte() % 2 ? r.Byte() % 8 : 200 + r.Byte() * 2, u'x');
        const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        // The length leaves out the terminator, hence the extra word. The text is copied because
        // it has to outlive the encoder's result.
        w.assign(coded, coded + TextCodedLen(coded) + 1);
        break;
    }
    }
    g_texts.push_back(std::move(w));
    return g_texts.back().data();
}

// The events declare their texts as char16_t although they carry coded words. A null stays null.
const char16_t* Chars(Reader& r) {
    return reinterpret_cast<const char16_t*>(Text(r));
}

void Install() {
    // Static because the address is handed over and used long after this function returns. It
    // starts as a copy of the defaults, so functions not replaced below keep their usual
    // behaviour.
    static GmMissionNeighbours n;
    n = *GmMissionDefaultNeighbours();
    n.partyFlag6 = [] { return g.flag6; };
    n.partyFlag7 = [] { return g.flag7; };
    n.partyStateOn = [] { return g.stateOn; };
    n.firstPartyPlayer = [](u32* p) -> u32 {
        *p = 3;
        return g.player;
    };
    // Gives the newest text, while teamName gives the oldest. Both change meaning as texts are
    // added, and both give null when there are none.
    n.playerName = [](u32) -> const TextWord* { return g_texts.empty() ? nullptr : g_texts.back().data(); };
    n.cancelEntry = [] {};
    n.clockMs = [](u32* ms) -> u32 {
        *ms = g.clock ? g.clockMs : 0;
        return g.clock;
    };
    n.instanceType = [] { return g.instance; };
    n.mapField12 = [] { return g.field12; };
    n.teamKeys = [](TArray<u32>* out) {
        for (u32 k : g.keys)
            out->Push(k);
    };
    // A listed key without a team answers 0 and leaves the output untouched. For a known one the
    // key itself serves as the team's handle in the calls below.
    n.findTeam = [](u32 key, u32* team) -> u32 {
        if (!g.teams.count(key))
            return 0;
        *team = key;
        return 1;
    };
    n.teamName = [](u32) -> const TextWord* { return g_texts.empty() ? nullptr : g_texts.front().data(); };
    n.teamKind = [](u32 t) { return g.teams.count(t) ? g.teams[t].kind : 7u; };
    n.teamRank = [](u32 t) { return g.teams.count(t) ? g.teams[t].rank : 0u; };
    n.teamRating = [](u32 t) { return g.teams.count(t) ? g.teams[t].rating : 0u; };
    n.teamValue = [](u32 t) { return g.teams.count(t) ? g.teams[t].value : 0u; };
    n.teamEmblem = [](u32) -> const u32* { return nullptr; };
    GmMissionSetNeighbours(&n);

    static GmProgressNeighbours p;
    p = *GmProgressDefaultNeighbours();
    p.missionProgress = [](u32 i, MsCliProgress* out) -> u32 {
        const auto it = g.records.find(i);
        if (it == g.records.end())
            return 0;
        *out = it->second;
        return 1;
    };
    p.mapId = [] { return g.map; };
    // Bounds are checked here because the event codes below also name counters past the ten that
    // exist.
    p.counter = [](u32 i) { return i < 10 ? g.counters[i] : 0u; };
    p.prefFlag = [](u32 i) { return i < 64 ? g.prefs[i] : 0u; };
    p.setPrefFlag = [](u32 i, u32 v) {
        if (i < 64)
            g.prefs[i] = v;
        // The change is announced from inside the call, so the frames hear of it while still
        // handling the action that caused it.
        const u32 e[2] = {i, v};
        FrMsgBroadcast(PR_EVENT_FLAG, FrParam(e), 0);
    };
    p.ownAgent = [] { return 5u; };
    p.agentLive = [](u32) { return 1u; };
    p.selectAgent = [](u32) {};
    p.modifierDown = [] { return 1u; };
    p.announce = [](u32, u32) {};
    GmProgressSetNeighbours(&p);
}

float Seconds(Reader& r) {
    // Steps of an eighth from 0 to 7.875 s: zero tests a tick without time, and the long ones pass
    // several deadlines at once.
    return float(r.Byte() % 64) / 8.0f;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    // Each of the fourteen operations followed by twelve small bytes. Operations use up different
    // numbers of bytes, so the pairs drift apart and the seed becomes a varied mix.
    for (u32 op = 0; op < 14; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01", 12);
    seeds->push_back(s);
    // In these every byte is equal, so each step chooses the same operation with the same
    // arguments, 96 bytes long.
    for (char op : {'\x00', '\x02', '\x04', '\x06', '\x08'})
        seeds->push_back(std::string(96, op));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The frame system and the parent are set up once for the process; later inputs reuse them and
    // rely on the clean-up at the end.
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 100);
        gmfuzz::StartPrefs();
        g_parent = gmfuzz::MakeParent();
        Install();
        started = true;
    }
    Reader r{data, size};
    g = World{};
    g.map = r.Byte() & 1 ? GM_PROGRESS_GLIDE_MAP : 100;
    // Has to wait until the frames of the previous input are destroyed, which the end of this
    // function sees to; they may hold pointers into these texts.
    g_texts.clear();
    // The result is not used: the call only gives the name functions something to return, unless
    // it drew null.
    Text(r);
    const FrHandle panel = FrFrameCreate(g_parent, 0x300, 84, GmMissionStatusProc, 0, nullptr);
    // Sizes start at zero, so the frames are also laid out with no width or height.
    FrFrameSetRect(panel, {100, 600}, {float(r.Byte() * 4), float(r.Byte() * 2)});
    const FrHandle bars = FrFrameCreate(g_parent, 0, 83, GmMissionProgressProc, 0, nullptr);
    FrFrameSetRect(bars, {float(r.Byte() * 4), float(r.Byte() * 3)}, {float(r.Byte() * 2), float(r.Byte() * 2)});
    const FrHandle level = FrFrameCreate(g_parent, 0, 78, GmLevelProgressProc, 0, nullptr);
    FrFrameSetRect(level, {float(r.Byte() * 4), float(r.Byte() * 3)}, {float(r.Byte() * 2), float(r.Byte() % 40)});
    FrHandle overlay = 0;
    // The limit keeps a long input from running on; a short one ends when its bytes are used up.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        switch (r.Byte() % 14) {
        case 0: {
            // Braces evaluate from left to right, so the same input builds the same event with
            // each compiler. The seconds are half the time a full random word and otherwise 0 to
            // 39, to reach both extremes and plain countdowns.
            const PyCliNoticeEvent e{Chars(r), r.Byte() % 3, r.Byte() % 2 ? r.Word() : r.Byte() % 40};
            // One time in sixteen the event comes without a record; the handler must bear that
            // too. The other events below do the same.
            FrMsgBroadcast(GM_STATUS_EVENT_COUNTDOWN, r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 1: {
            const GmStatusTournamentEvent e{Chars(r), r.Byte(), r.Word(), r.Byte() % 2 ? r.Word() : r.Byte() % 40};
            FrMsgBroadcast(GM_STATUS_EVENT_TOURNAMENT, r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 2: {
            // Set before the broadcast so that the panel finds the new values when it asks during
            // the event.
            g.instance = r.Byte() % 3;
            g.field12 = r.Byte() % 6;
            const MsCliClockEvent e{r.Byte() % 2, r.Byte() % 2, Chars(r)};
            FrMsgBroadcast(r.Byte() % 4 ? GM_STATUS_EVENT_CLOCK : GM_STATUS_EVENT_CLOCK_GONE,
                           r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 3: {
            const u32 state = r.Byte() % 3;
            g.flag6 = r.Byte() & 1;
            g.flag7 = r.Byte() & 1;
            g.stateOn = r.Byte() & 1;
            g.player = r.Byte() % 4 != 0;
            const u32 codes[3] = {GM_STATUS_EVENT_WAITING, GM_STATUS_EVENT_PARTY_STATE, GM_STATUS_TOURN_OPEN};
            FrMsgBroadcast(codes[r.Byte() % 3], r.Byte() % 16 ? FrParam(&state) : 0, 0);
            // Sends the panel its state directly as well, in an order the events would not give.
            if (r.Byte() % 4 == 0)
                FrFrameSend(panel, GM_STATUS_MSG_SET, r.Byte() % 2, 0);
            break;
        }
        case 4: {
            g.clock = r.Byte() & 1;
            g.clockMs = r.Word();
            const float s = Seconds(r);
            // The same step goes to the timers, the tick message and the content, so their clocks
            // stay together.
            FrTimerTickAll(s);
            const FrTickRecord t{s, s};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
            FrContentTick(s);
            break;
        }
        case 5: {  // a button of a line is pressed
            const FrHandle line = FrFrameGetChild(panel, 1 + r.Byte() % 3);
            const FrHandle b = line ? FrFrameGetChild(line, r.Byte() % 5) : 0;
            // Lines and buttons come and go, so the lookup may give nothing; only a living child
            // can notify its parent.
            if (b && FrFrameIsValid(b))
                FrFrameNotifyParent(b, 6 + r.Byte() % 3, 0, 0);
            break;
        }
        case 6: {  // teams, then the overlay
            g.keys.clear();
            g.teams.clear();
            const u32 n = r.Byte() % 7;
            for (u32 k = 0; k < n; ++k) {
                const u32 key = r.Byte() % 12;
                g.keys.push_back(key);
                // One key in five stays without a team, unless an earlier draw of the same key
                // made one.
                if (r.Byte() % 5)
                    g.teams[key] = Team{r.Byte() % 3 ? r.Word() : 0, r.Byte() % 2 ? r.Word() : 0, r.Word(),
                                        r.Byte() % 3 ? r.Byte() % 12 : 0};
            }
            g.field12 = r.Byte() % 20;
            // At most one overlay exists at a time, and it is made after the teams so that it is
            // built from the new list.
            if (overlay && FrFrameIsValid(overlay))
                FrFrameDestroy(overlay);
            overlay = FrFrameCreate(g_parent, 0xA0, 0, GmMatchProc, 0, nullptr);
            if (FrFrameIsValid(overlay))
                FrFrameSetRect(overlay, {0, 0}, {1280, 1024});
            break;
        }
        case 7: {  // a progress record comes, changes or goes
            const u32 index = r.Byte() % 40;
            // Creates the record or takes the one from an earlier step, so an index can be
            // changed, or announced as added twice.
            MsCliProgress& p = g.records[index];
            p.index = index;
            p.text1 = Chars(r);
            p.text2 = Chars(r);
            p.value = i32(r.Word());
            const u32 fill = r.Word(), rate = r.Word();
            // The bits are copied as they are, so fill and rate can also be negative, infinite or
            // not a number.
            std::memcpy(&p.fill, &fill, 4);
            std::memcpy(&p.rate, &rate, 4);
            const u32 codes[3] = {MSCLI_EVENT_PROGRESS_ADDED, MSCLI_EVENT_PROGRESS_CHANGED,
                                  MSCLI_EVENT_PROGRESS_REMOVING};
            const u32 code = codes[r.Byte() % 3];
            // Erased before the broadcast, so an event, even one for an added record, may name a
            // record that can no longer be found. The reference p is not used after this.
            if (r.Byte() % 4 == 0)
                g.records.erase(index);
            FrMsgBroadcast(code, r.Byte() % 16 ? FrParam(&index) : 0, 0);
            break;
        }
        case 8: {  // the character's counters and points
            g.counters[0] = r.Word();
            g.counters[9] = r.Byte();
            // The index travels as the parameter itself and runs to 11, past the ten counters.
            FrMsgBroadcast(PROGRESS_EVENT_COUNTER, r.Byte() % 12, 0);
            // Agent 5 is the one that ownAgent returns, so the event concerns the player's own
            // character.
            const ChCliAttribEvent e{5, r.Byte() % 3};
            FrMsgBroadcast(CH_ATTRIB_EVENT_POINTS, r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 9: {  // orientations, good and bad
            FrHandle item = FrFrameGetChild(bars, r.Byte() % 33);
            if (item && FrFrameIsValid(item))
                FrFrameSend(item, GM_PROGRESS_MSG_MODE, r.Byte() % 4, 0);
            break;
        }
        case 10: {  // the level bar's children notify
            // Static, so its other fields stay zero and only the button changes between steps.
            static FrMouseMsg m{};
            m.button = r.Byte() % 3;
            const FrHandle c = FrFrameGetChild(level, r.Byte() % 2);
            if (c && FrFrameIsValid(c))
                FrFrameNotifyParent(c, 6 + r.Byte() % 2, r.Byte() % 8 ? FrParam(&m) : 0, 0);
            break;
        }
        case 11: {
            const FrHandle all[4] = {panel, bars, level, overlay};
            const FrHandle f = all[r.Byte() % 4];
            if (f && FrFrameIsValid(f))
                FrFrameSetRect(f, {float(r.Byte() * 4), float(r.Byte() * 3)},
                               {float(r.Byte() * 3), float(r.Byte() * 3)});
            break;
        }
        case 12: {
            const FrHandle all[4] = {panel, bars, level, overlay};
            const FrHandle f = all[r.Byte() % 4];
            FrSize s{};
            if (f && FrFrameIsValid(f))
                FrFrameMeasure(&s, f, FrSize{float(r.Byte() * 4), float(r.Byte() * 4)});
            break;
        }
        default:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // The overlay may never have been made, and a frame may have gone by itself, so each handle is
    // checked first.
    for (FrHandle f : {panel, bars, level, overlay})
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    // Finishes what was put off until after the destruction, so that the next input does not start
    // with leftovers of this one.
    FrContentTick(0);
    FrHandleReleaseDeferred();
    return 0;
}
