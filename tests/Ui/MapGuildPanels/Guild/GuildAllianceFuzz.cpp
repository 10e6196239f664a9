// The alliance page over random sequences of alliance entries added
// (again, with another kind, with kinds the page does not know, before
// their guild's record), removed and cleared, alliance invitations, own
// rank, status, faction and observing changes, request results, selections,
// double clicks, button clicks, confirmations and reopening. Nothing may
// crash or assert, and after each step the groups hold exactly the fake's
// entries of kinds 1 to 3, each in the group of its kind.
#include <algorithm>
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
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace {

using guildkit::S;

// Both live for the whole process: Start fills them once, and each input builds its own window
// under g_parent.
FakeFileLayer g_files;
FrHandle g_parent;

// Runs once per process, before the first input. The fake file layer goes in before the archive is
// opened, so that the path resolves in g_files, and the language files are registered before the
// language is chosen.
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
    // The loader does nothing, so a request for a string file is never answered from here and the
    // page has to live with text that has not come.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    static char16_t stringFile[FILE_NAME_CHARS];
    FileIdToName(900001, stringFile);
    const char16_t* names[1] = {stringFile};
    TextSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
    // Attach and detach stop here instead of reaching the default procedure; all else goes
    // through.
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    GuildSetOps(&guildkit::kOps);
    GuildContextCreate();
    // The fuzz driver gives no call after the last input, so the frames are taken down at exit:
    // first the root with what hangs from it, then the handles whose release was put off, then the
    // messages.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Walks the list by id: the first item, then the one after the id just read. A list of 0 gives an
// empty result.
std::vector<u32> Listed(FrHandle list) {
    std::vector<u32> ids;
    FrHandle item = 0;
    u32 id = 0;
    if (list)
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        ids.push_back(id);
        // Zeroed on each round, so that the walk ends even if the call leaves it untouched at the
        // end of the list.
        FrHandle next = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
        item = next;
    }
    return ids;
}

// The groups hold the fake's entries of kinds 1 to 3, each in its kind's group.
void Check(FrHandle page) {
    if (!page || !FrFrameIsValid(page))
        return;
    // Guild indexes by kind, as the fake has them. An entry of kind 0 or 200 is left out here, so
    // finding it in a group fails the comparison below.
    std::map<u32, std::vector<u32>> want;
    for (const GuCliAllianceEntry& e : S().alliance)
        if (e.kind >= 1 && e.kind <= 3)
            want[e.kind].push_back(e.guildIndex);
    const FrHandle groups = GuildAllianceListGroups(FrFrameGetChild(page, GUILD_ALLY_LIST));
    // A group's id in the list is its kind, and an entry's id is its guild index.
    for (const u32 kind : Listed(groups)) {
        FuzzCheck(kind >= 1 && kind <= 3);
        std::vector<u32> got = Listed(GuildAllianceCategoryEntries(CtlFrameListGetItem(groups, kind)));
        // For a group without entries in the fake this makes an empty vector, so an empty group
        // may stay on display.
        std::vector<u32> expected = want[kind];
        // Sorted because the order on display is not part of the check.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        FuzzCheck(got == expected);
        want.erase(kind);
    }
    // Kinds left over have no group on the page. They got into the map by having an entry, so one
    // left here means the page lost it.
    for (const auto& [kind, ids] : want)
        FuzzCheck(ids.empty());
}

// Gives the guild a random record, or in one case of four takes its record away, so that entries
// and events can name a guild without one.
void Guild(FuzzReader& r, u32 index) {
    if (r.Byte() % 4 == 0) {
        S().guilds.erase(index);  // its record has not come
        return;
    }
    guildkit::State::Guild g;
    g.name.assign(1 + r.Byte() % 40, char16_t(u'a' + r.Byte() % 3));
    g.tag.assign(r.Byte() % 6, u'T');
    // An odd byte gives status 40; an even one makes the next byte the status, whatever its value.
    g.status = r.Byte() % 2 ? 40 : r.Byte();
    g.faction = r.Byte() % 6;
    g.points = r.Word();
    S().guilds[index] = g;
}

FrHandle Open(FrHandle window) { return FrFrameCreate(window, 0, 0, GuildAllianceProc, 0, nullptr); }

}  // namespace

// The first seed spends its six leading bytes on the rank, the entry count and the start of one
// guild, then gives each operation number with twelve parameter bytes. Steps read differing
// numbers of bytes, so the numbers need not stay in line with the switch.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s(6, '\x01');
    for (u32 op = 0; op < 12; ++op)
        s += std::string(1, char(op)) + std::string("\x02\x03\x01\x03\x02\x09\x00\x07\x03\x11\x20\x05", 12);
    seeds->push_back(s);
    // All zeros: rank 0, no entries at first, then case 0 again and again, adding guild 1 with
    // kind 0, which no group may show.
    seeds->push_back(std::string(200, '\x00'));
    // All twos: guild 3 is entered with kind 3 before the page opens, its repeat is turned down,
    // and each step is then case 2, which clears nothing as 2 % 4 is not 0.
    seeds->push_back(std::string(200, '\x02'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // A fresh state for each input, so that a failure can be repeated from its bytes alone.
    S() = guildkit::State{};
    S().rank = r.Byte() % 7;
    GuildTransactionListCreate();
    // Stands in for the guild window: it hands the two words of a result to GuildRequestComplete,
    // which the page alone is not relied on to do.
    const FrHandle window = FrFrameCreate(g_parent, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == GUCLI_EVENT_RESULT) {
            const auto* p = reinterpret_cast<const u32*>(w);
            GuildRequestComplete(p[0], p[1]);
            return 0;
        }
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSubscribe(window, GUCLI_EVENT_RESULT);
    for (u32 n = r.Byte() % 5; n; --n) {
        const u32 index = 1 + r.Byte() % 8;
        Guild(r, index);
        // Five times in six a kind from 1 to 3, else any byte: 7 then 4 gives 1 + 4 % 3 = 2, while
        // 6 then 4 gives 4, which the page does not know.
        const u32 kind = r.Byte() % 6 ? 1 + r.Byte() % 3 : r.Byte();
        // One entry per guild index: the steps below look entries up by it, and a second one would
        // put the index twice into Check's expected list.
        if (std::none_of(S().alliance.begin(), S().alliance.end(),
                         [&](const GuCliAllianceEntry& a) { return a.guildIndex == index; }))
            S().alliance.push_back(guildkit::Ally(index, kind));
    }
    FrHandle page = Open(window);
    for (u32 steps = 0; r.More() && steps < 120; ++steps) {
        switch (r.Byte() % 12) {
            case 0: {  // an entry added or changed
                const u32 index = 1 + r.Byte() % 8;
                const u32 kind = r.Byte() % 6 ? 1 + r.Byte() % 3 : r.Byte();
                if (r.Byte() % 2)
                    Guild(r, index);
                GuCliAllianceEntry* e = nullptr;
                for (GuCliAllianceEntry& a : S().alliance)
                    if (a.guildIndex == index)
                        e = &a;
                if (!e) {
                    // The pointer is taken after the push, since growing the vector may move its
                    // entries.
                    S().alliance.push_back(guildkit::Ally(index, kind, r.Byte() % 3 ? r.Word() : 0));
                    e = &S().alliance.back();
                }
                // An entry already there changes kind in place, so the event must move it from its
                // old group to the new one.
                e->kind = kind;
                FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_ADDED, FrParam(e), 0);
                break;
            }
            case 1: {
                const u32 index = 1 + r.Byte() % 8;
                // The index may have no entry; the removal is broadcast all the same.
                std::erase_if(S().alliance, [&](const GuCliAllianceEntry& a) { return a.guildIndex == index; });
                const u32 w[1] = {index};
                FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_REMOVED, FrParam(w), 0);
                break;
            }
            case 2:
                if (r.Byte() % 4 == 0) {
                    S().alliance.clear();
                    FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_CLEARED, 0, 0);
                }
                break;
            case 3: {
                S().rank = r.Byte() % 7;
                S().allianceLeader = r.Byte() % 2;
                // Leader indexes run from 0 to 8, while entries have 1 to 8, so the leader may be
                // a guild outside the list.
                S().allianceLeaderIndex = r.Byte() % 9;
                S().observing = r.Byte() % 4 == 0;
                S().mapType = r.Byte() % 5;
                const u32 w[1] = {S().rank};
                FrMsgBroadcast(GUCLI_EVENT_RANK, FrParam(w), 0);
                break;
            }
            case 4: {
                const u32 index = r.Byte() % 9;
                Guild(r, index);
                const GuCliGuildEvent e{index, nullptr};
                FrMsgBroadcast(r.Byte() % 2 ? GUCLI_EVENT_GUILD : GUCLI_EVENT_GUILD_FULL, FrParam(&e), 0);
                // This status is drawn apart from the one in the guild's record, so the two may
                // disagree.
                const u32 w[2] = {index, r.Byte()};
                FrMsgBroadcast(GUCLI_EVENT_STATUS, FrParam(w), 0);
                S().faction = r.Byte() % 6;
                const u32 st[2] = {S().faction, r.Word()};
                FrMsgBroadcast(GUCLI_EVENT_VALUES_ST, FrParam(st), 0);
                break;
            }
            case 5: {  // alliance invitations
                const u32 index = 1 + r.Byte() % 4;
                if (r.Byte() % 2)
                    guildkit::GiveInvite(guildkit::Invite(index, r.Byte() % 3, u"Asker"));
                else
                    guildkit::DropInvite(index, r.Byte() % 3 != 0);
                break;
            }
            case 6: {
                // Results come whether or not a request is waiting, with a small first word or any
                // word at all.
                const u32 words[2] = {r.Byte() % 2 ? r.Byte() % 8 : r.Word(), r.Byte() % 3 ? r.Byte() % 30 : 0};
                FrMsgBroadcast(GUCLI_EVENT_RESULT, FrParam(words), 0);
                break;
            }
            case 7: {  // select, press or double-click an entry
                const FrHandle groups = page ? GuildAllianceListGroups(FrFrameGetChild(page, GUILD_ALLY_LIST)) : 0;
                const FrHandle g = groups ? CtlFrameListGetItem(groups, 1 + r.Byte() % 3) : 0;
                const FrHandle entries = GuildAllianceCategoryEntries(g);
                const u32 index = 1 + r.Byte() % 8;
                const FrHandle e = entries ? CtlFrameListGetItem(entries, index) : 0;
                if (!e)
                    break;
                FrMouseMsg m{0, r.Byte() % 2, 1, 1, 1, 1, 0};
                FrMsgSendTop(FrHandleToRecord(e), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                break;
            }
            case 8: {  // a button, then maybe its confirmation
                if (!page)
                    break;
                // Refusals from an earlier step must not last into this one.
                S().refuse.clear();
                if (r.Byte() % 2)
                    S().refuse[r.Byte() % 2 ? "189" : "192"] = 25;
                // The message goes straight to the button, past the mouse handling, so a disabled
                // one is skipped here.
                if (const FrHandle b = FrFrameGetChild(page, GUILD_ALLY_REMOVE + r.Byte() % 5); b && FrFrameIsEnabled(b))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
                // The click may have taken the page away, so its handle is tested again before the
                // box is looked up.
                if (FrFrameIsValid(page))
                    if (const FrHandle box = FrFrameGetChild(page, GUILD_ALLY_CONFIRM))
                        FrFrameNotifyParent(box, r.Byte() % 2 ? DLG_MSG_CLICKED_6 : DLG_MSG_CLICKED_4, 0, 0);
                break;
            }
            case 9: {  // collapse or open a group
                const FrHandle groups = page ? GuildAllianceListGroups(FrFrameGetChild(page, GUILD_ALLY_LIST)) : 0;
                if (const FrHandle g = groups ? CtlFrameListGetItem(groups, 1 + r.Byte() % 3) : 0)
                    FrFrameNotifyParent(FrFrameGetChild(g, GUILD_ACAT_HEADER), UI_GROUP_TOGGLED, r.Byte() % 2, 0);
                break;
            }
            case 10:
                if (page)
                    FrFrameDestroy(page);
                // One time in four the page stays closed until this case comes again. Events go on
                // meanwhile, and the next page has to build its groups from the state they left.
                page = r.Byte() % 4 ? Open(window) : 0;
                break;
            default:
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
        }
        // These records would otherwise grow from step to step; nothing here reads them.
        S().chat.clear(), S().errors.clear(), S().calls.clear(), S().sounds.clear();
        Check(page);
    }
    // The window goes first, and the page with it, while the transaction list still exists. The
    // context is reset and not destroyed, as Start creates it just once.
    FrFrameDestroy(window);
    GuildTransactionListDestroy();
    GuildContextReset();
    return 0;
}
