// The roster page over random sequences of members added (again too),
// removed, changed (online state, offline minutes, rank, names) with ranks
// the guild client would drop among them, own rank, status and observing
// changes, clock steps, menu choices confirmed or cancelled, presses and
// double clicks, collapsing and reopening. Nothing may crash or assert,
// and after each step every group counts exactly the fake's members of its
// rank, with their online ones.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace {

using guildkit::S;

// Start hands the address of this layer to the file code once, and it serves all later inputs of
// the process.
FakeFileLayer g_files;
FrHandle g_parent;

// Runs once per process, on the first input. The root frame, text slot, file layer and guild
// context made here are shared by later inputs; only what LLVMFuzzerTestOneInput resets is fresh.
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
    // The loader ignores its requests, so nothing here delivers the strings of the file named
    // below.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    static char16_t stringFile[FILE_NAME_CHARS];
    FileIdToName(900001, stringFile);
    const char16_t* names[1] = {stringFile};
    TextSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    GuildSetOps(&guildkit::kOps);
    GuildContextCreate();
    // Registered after g_files was constructed, so it runs before that object's destructor. Frames
    // go first, then the handles whose release they deferred, and the message system last.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Ann and ann differ by case only, and one name in six is empty, which Random turns into the Zed
// or null case.
std::u16string Name(FuzzReader& r) {
    static const char16_t* kNames[] = {u"Ann", u"Bo", u"Lead", u"ann", u"Cy", u""};
    return kNames[r.Byte() % 6];
}

GuCliMember Random(FuzzReader& r, u32 id) {
    const std::u16string name = Name(r), display = r.Byte() % 3 ? name : Name(r);
    // Seven first bytes in eight give a rank from 1 to 5, the rest an arbitrary byte. Bytes 9 and
    // 7 give 1 + 7 % 5 = 3; bytes 8 and 200 give rank 200.
    const u32 rank = r.Byte() % 8 ? 1 + r.Byte() % 5 : r.Byte();
    // The name is kept non-empty by the Zed fallback, while an empty display name is passed as
    // null. Two bytes in three leave the member offline.
    GuCliMember m = guildkit::Member(id, rank, name.empty() ? u"Zed" : name.c_str(), r.Byte() % 3 ? 0 : r.Byte() % 5,
                                     r.Byte() % 2 ? r.Word() : r.Byte(), display.empty() ? nullptr : display.c_str(),
                                     S().nowMs - r.Word() % 100000000);
    m.valueW = r.Word();
    return m;
}

// Every group counts the fake's members of its rank.
void Check(FrHandle roster) {
    if (!roster || !FrFrameIsValid(roster))
        return;
    // Expected figures by rank: first is the member count, second the online count.
    std::map<u32, std::pair<u32, u32>> want;
    for (const auto& [id, m] : S().members) {
        auto& w = want[m.rank];
        ++w.first;
        // States other than 1 count as online too, so valueX is tested against zero and not added
        // up.
        w.second += m.valueX ? 1 : 0;
    }
    const FrHandle groups = GuildMemberListGroups(FrFrameGetChild(roster, GUILD_ROSTER_MEMBERS));
    FrHandle g = 0;
    u32 rank = 0;
    // Without a group list g stays 0, the loop is skipped and the last check passes only if the
    // fake has no members.
    if (groups)
        CtlFrameListGetRelative(groups, CTL_FRAMELIST_FIRST, 0, &g, &rank);
    u32 seen = 0;
    while (g) {
        u32 counts[2] = {};
        FrFrameSend(g, GUILD_MCAT_COUNTS, FrParam(counts), 0);
        const auto it = want.find(rank);
        // A group without members may stand, as the guest and invitee groups do for their invite
        // boxes, but it must count zero.
        FuzzCheck(it == want.end() ? counts[0] == 0 : (counts[0] == it->second.first && counts[1] == it->second.second));
        seen += it == want.end() ? 0 : 1;
        FrHandle next = 0;
        // The current rank goes in as the key and is overwritten with the rank of the next group.
        CtlFrameListGetRelative(groups, CTL_FRAMELIST_AFTER, rank, &next, &rank);
        g = next;
    }
    // Only groups whose rank has members were counted in seen, so equality means that no such rank
    // lacks its group.
    FuzzCheck(seen == want.size());
}

// Picks a member from the fake, not from the page, then looks up its line by rank and id. Gives 0
// when the page is closed or the line is not found; the test for an empty map also keeps the
// modulo below from dividing by zero.
FrHandle AnyEntry(FrHandle roster, FuzzReader& r) {
    if (!roster || S().members.empty())
        return 0;
    auto it = S().members.begin();
    std::advance(it, r.Byte() % S().members.size());
    const FrHandle groups = GuildMemberListGroups(FrFrameGetChild(roster, GUILD_ROSTER_MEMBERS));
    const FrHandle g = groups ? CtlFrameListGetItem(groups, it->second.rank) : 0;
    return g ? CtlFrameListGetItem(GuildMemberCategoryEntries(g), it->first) : 0;
}

FrHandle Open(FrHandle window) { return FrFrameCreate(window, 0, 0, GuildRosterProc, 0, nullptr); }

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // These six bytes set own rank 1 and one member with id 2 and name Bo. Its remaining fields
    // eat into the blocks below, so a block's first byte need not land on a step's choice.
    std::string s(6, '\x01');
    for (u32 op = 0; op < 11; ++op)
        s += std::string(1, char(op)) + std::string("\x02\x03\x01\x03\x02\x09\x00\x07\x03\x11\x20\x05", 12);
    seeds->push_back(s);
    // Zeros start with no members and then give member 1 with rank 0 again and again; the seed of
    // twos below keeps changing member 3.
    seeds->push_back(std::string(200, '\x00'));
    seeds->push_back(std::string(200, '\x02'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    S() = guildkit::State{};
    S().rank = r.Byte() % 7;
    GuildTransactionListCreate();
    // Stands in for the window that owns the page: it passes the two words of a result event on to
    // the pending request.
    const FrHandle window = FrFrameCreate(g_parent, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == GUCLI_EVENT_RESULT) {
            const auto* p = reinterpret_cast<const u32*>(w);
            GuildRequestComplete(p[0], p[1]);
            return 0;
        }
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSubscribe(window, GUCLI_EVENT_RESULT);
    // These members go straight into the map without events, so the page must build its groups
    // from them on opening. A repeated id overwrites the earlier member.
    for (u32 n = r.Byte() % 6; n; --n) {
        const u32 id = 1 + r.Byte() % 12;
        S().members[id] = Random(r, id);
    }
    FrHandle roster = Open(window);
    // The cap bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 120; ++steps) {
        switch (r.Byte() % 11) {
            case 0: {
                const u32 id = 1 + r.Byte() % 12;
                guildkit::GiveMember(Random(r, id));
                break;
            }
            case 1: {
                const u32 id = 1 + r.Byte() % 12;
                if (S().members.count(id))
                    guildkit::DropMember(id);
                break;
            }
            case 2: {
                const u32 id = 1 + r.Byte() % 12;
                if (S().members.count(id))
                    guildkit::ChangeMember(Random(r, id));
                break;
            }
            // The fake changes before the broadcast, so a receiver that asks the client sees the
            // same rank as the event carries.
            case 3: {
                S().rank = r.Byte() % 7;
                const u32 w[1] = {S().rank};
                FrMsgBroadcast(GUCLI_EVENT_RANK, FrParam(w), 0);
                break;
            }
            case 4: {
                // Statuses from 0 to 79 fall on both sides of 40, where the invitee group gains
                // its box.
                S().status = r.Byte() % 80, S().observing = r.Byte() % 4 == 0;
                const u32 w[2] = {r.Byte() % 2 ? S().ownIndex : r.Byte(), S().status};
                FrMsgBroadcast(GUCLI_EVENT_STATUS, FrParam(w), 0);
                break;
            }
            case 5:
                // The clock moves by one word of milliseconds or by up to 255 minutes, and then
                // the timers tick so that the lines see the new time.
                S().nowMs += r.Byte() % 2 ? r.Word() : r.Byte() * 60000;
                FrTimerTickAll(float(r.Byte() % 70));
                break;
            case 6: {  // a menu choice, confirmed or cancelled
                const FrHandle e = AnyEntry(roster, r);
                if (!e)
                    break;
                // Cleared first, so a refusal set by an earlier menu step does not linger into
                // this one.
                S().refuse.clear();
                if (r.Byte() % 2)
                    S().refuse[r.Byte() % 2 ? "183" : "191"] = 25;
                static const u32 kActions[] = {1, 2, 3, 11, 13, 15, 16, 18, 19, 4, 0};
                if (const FrHandle menu = FrFrameGetChild(e, GUILD_MEMBER_MENU))
                    FrFrameNotifyParent(menu, UI_DROPMENU_CHOSEN, kActions[r.Byte() % std::size(kActions)], 0);
                // The choice may have taken the line away, so the handle is checked again before
                // its box is looked up.
                if (FrFrameIsValid(e))
                    if (const FrHandle box = FrFrameGetChild(e, GUILD_MEMBER_CONFIRM))
                        FrFrameNotifyParent(box, r.Byte() % 2 ? DLG_MSG_CLICKED_6 : DLG_MSG_CLICKED_4, 0, 0);
                break;
            }
            case 7: {
                if (const FrHandle e = AnyEntry(roster, r)) {
                    // The second field makes the press a double click for half of the bytes.
                    FrMouseMsg m{0, r.Byte() % 2, 1, 1, 1, 1, 0};
                    FrMsgSendTop(FrHandleToRecord(e), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                }
                break;
            }
            case 8: {  // collapse or open a group
                const FrHandle groups = roster ? GuildMemberListGroups(FrFrameGetChild(roster, GUILD_ROSTER_MEMBERS)) : 0;
                const FrHandle g = groups ? CtlFrameListGetItem(groups, r.Byte() % 6) : 0;
                if (g)
                    FrFrameNotifyParent(FrFrameGetChild(g, GUILD_MCAT_HEADER), UI_GROUP_TOGGLED, r.Byte() % 2, 0);
                break;
            }
            case 9:
                if (roster)
                    FrFrameDestroy(roster);
                // One byte in four leaves the page closed; the following steps then run against no
                // page until another step 9 reopens it.
                roster = r.Byte() % 4 ? Open(window) : 0;
                break;
            default:
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
        }
        // Nothing here reads these logs, so they are emptied to keep them from growing over the
        // steps.
        S().chat.clear(), S().errors.clear(), S().calls.clear(), S().sounds.clear();
        Check(roster);
    }
    // The window goes first and takes an open page with it, while the transaction list and the
    // context still exist.
    FrFrameDestroy(window);
    GuildTransactionListDestroy();
    GuildContextReset();
    return 0;
}
