// The guild window's invitation lists, invite boxes, message of the day and
// history over random sequences of invitations (added, replaced, dropped
// with and without a word, indexes reused across kinds), rank changes,
// messages of the day, history events with random coded words, request
// results, clicks, double clicks, edits, confirmations, gold, clock steps
// and rebuilds. Nothing may crash or assert; every invitation the guild
// client holds is listed by the list of its kind, and no list shows an
// index the guild client holds with another kind.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildInviteEdit.h"
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace {

using guildkit::S;

FakeFileLayer g_files;
FrHandle g_parent;

constexpr u32 kAlliance = 40, kBox = 41;  // the window's extra children

// Runs once per process. The root frame, archive, text system, parent frame and guild context made
// here are reused by all inputs, while the window and the guild state are made anew for each one.
void Start() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    // The fake files must be in place before the archive is opened on the next line, so that the
    // open goes to them and not to the disk.
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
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
    // Installed directly and not through a Scope, as the table stays for the whole process. The
    // reset a Scope would do is done at the start of each input.
    GuildSetOps(&guildkit::kOps);
    GuildContextCreate();
    // Frames go first, then the handles whose release was put off, and the message system last,
    // since destroying frames still needs it.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Gives at most most - 1 characters. About two in three are letters and the rest arbitrary 16-bit
// units, which may be zero, so a reader of c_str() can see a shorter name than was built.
std::u16string Name(FuzzReader& r, u32 most) {
    std::u16string s;
    for (u32 n = r.Byte() % most; n; --n)
        s += char16_t(r.Byte() % 3 ? u'a' + r.Byte() % 26 : r.Half());
    return s;
}

// Every invitation list under the frame, with its kind.
void Lists(FrHandle f, std::vector<FrHandle>* out) {
    for (FrHandle c = FrFrameGetRelative(f, 1, 0); c; c = FrFrameGetRelative(f, 5, c)) {
        if (FrFrameHasProc(c, GuildInvitationListProc))
            out->push_back(c);
        // Searches below every child, lists included, so the depth at which a page keeps its list
        // does not matter.
        Lists(c, out);
    }
}

// Walks the entries by id in list order. A list without an entries frame gives an empty result.
std::vector<u32> Listed(FrHandle list) {
    std::vector<u32> ids;
    const FrHandle entries = GuildInvitationListEntries(list);
    FrHandle item = 0;
    u32 id = 0;
    if (entries)
        CtlFrameListGetRelative(entries, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        ids.push_back(id);
        // Starts at 0 so that a step finding nothing ends the loop. The same id variable is passed
        // as the place to step from and as the place for the new id.
        FrHandle next = 0;
        CtlFrameListGetRelative(entries, CTL_FRAMELIST_AFTER, id, &next, &id);
        item = next;
    }
    return ids;
}

// Set by Tag from where the list sits.
u32 KindOf(FrHandle list) { return FrFrameGetUserData(list); }

// The window is tested again after its children are made, and 0 is returned if it did not survive,
// so callers hold either 0 or a window that was valid on return.
FrHandle Open() {
    const FrHandle w = FrFrameCreate(g_parent, 0x20, 31, GuildWindowProc, 0, u"Guild");
    if (!w || !FrFrameIsValid(w))
        return 0;
    // The alliance page's list and an invite box, until their pages exist.
    if (const FrHandle l = FrFrameCreate(w, 0, kAlliance, GuildInvitationListProc, GUILD_INVITE_ALLIANCE, nullptr))
        FrFrameSetUserData(l, GUILD_INVITE_ALLIANCE);
    // The gold read from the input also picks the box's parameter, 0 to 2, so a rebuild after the
    // gold has changed can open another sort of box.
    if (FrFrameIsValid(w))
        FrFrameCreate(w, 0, kBox, GuildInviteEditProc, S().gold % 3, nullptr);
    return FrFrameIsValid(w) ? w : 0;
}

// The kind of each list, known from where it sits.
void Tag(FrHandle w) {
    // Run before each check, because pages and their lists come and go with rebuilds and changes
    // of guild, and a new list has no kind stored yet.
    std::vector<FrHandle> lists;
    Lists(w, &lists);
    for (const FrHandle l : lists) {
        const u32 id = FrFrameGetId(l);
        if (id == kAlliance || FrFrameHasProc(FrFrameGetParent(l), GuildAllianceProc))
            FrFrameSetUserData(l, GUILD_INVITE_ALLIANCE);
        else
            FrFrameSetUserData(l, id == 2 ? GUILD_INVITE_MEMBER : GUILD_INVITE_GUEST);
    }
}

// Does nothing without a live window. Otherwise it compares each list with the held invitations in
// both directions.
void Check(FrHandle w) {
    if (!w || !FrFrameIsValid(w))
        return;
    Tag(w);
    std::vector<FrHandle> lists;
    Lists(w, &lists);
    for (const FrHandle l : lists) {
        const u32 kind = KindOf(l);
        const std::vector<u32> ids = Listed(l);
        for (const u32 id : ids) {
            const auto it = S().invites.find(id);
            // An id that is no longer held is allowed, since DropInvite can remove a record
            // without telling the list. What fails is an id held with another kind: if index 3 was
            // a guest invitation and is reused for a membership, the guest list must have let it
            // go.
            FuzzCheck(it == S().invites.end() || it->second.kind == kind);
        }
        // The other direction can be strict, because GiveInvite broadcasts each addition and a
        // window opened later reads the held records.
        for (const auto& [index, r] : S().invites)
            if (r.kind == kind)
                FuzzCheck(std::find(ids.begin(), ids.end(), index) != ids.end());
    }
}

// Picks evenly by the next byte, and gives 0 without using a byte when there are no lists.
FrHandle Pick(FrHandle w, FuzzReader& r) {
    std::vector<FrHandle> lists;
    Lists(w, &lists);
    return lists.empty() ? 0 : lists[r.Byte() % lists.size()];
}

// Depth first: a child is tested before its descendants, and those before its next sibling. Gives
// 0 when nothing matches.
FrHandle FindProc(FrHandle f, FrMsgProc proc) {
    for (FrHandle c = FrFrameGetRelative(f, 1, 0); c; c = FrFrameGetRelative(f, 5, c)) {
        if (FrFrameHasProc(c, proc))
            return c;
        if (const FrHandle d = FindProc(c, proc))
            return d;
    }
    return 0;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Eight bytes for the setup, then one block for each operation. The cases read different
    // numbers of bytes, so later blocks need not line up with the operation they were written for.
    std::string s(8, '\x01');
    // The bound must follow the number of cases in the switch below. The explicit length 12 is
    // needed because the literal contains a zero byte, which would otherwise end it early.
    for (u32 op = 0; op < 13; ++op)
        s += std::string(1, char(op)) + std::string("\x02\x01\x03\x02\x09\x00\x07\x03\x11\x20\x05\x06", 12);
    seeds->push_back(s);
    // Only zeros: each step takes case 0 and gives the invitation at index 1 again.
    seeds->push_back(std::string(200, '\x00'));
    // Only sixes: each step takes case 6, and as 6 % 4 is 2 it clicks Accept, with request 187
    // marked as refused because 6 % 3 is 0 and 6 % 2 is 0.
    seeds->push_back(std::string(200, '\x06'));
}

// The first bytes set the guild, rank and gold; after that each step reads an operation byte and
// its arguments, and ends with Check. The step limit bounds the time a long input can take.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // The engine outlives the input, so the state must be reset here for a failing input to repeat
    // by itself.
    S() = guildkit::State{};
    S().ownIndex = r.Byte() % 2;
    S().rank = r.Byte() % 7;
    S().gold = r.Byte() % 2 ? r.Word() : r.Byte() * 10;
    FrHandle window = Open();
    for (u32 steps = 0; r.More() && steps < 120; ++steps) {
        // Worked out anew for each step, since the window may have been destroyed in an earlier
        // one.
        const bool open = window && FrFrameIsValid(window);
        switch (r.Byte() % 13) {
            case 0: {  // an invitation arrives, maybe at a reused index of another kind
                // Only eight indexes for three kinds, so the same index soon returns with another
                // kind.
                const u32 index = 1 + r.Byte() % 8, kind = r.Byte() % 3;
                const std::u16string guild = Name(r, 40), inviter = Name(r, 24);
                guildkit::GiveInvite(guildkit::Invite(index, kind, guild.c_str(), u"T", inviter.c_str(), r.Word(),
                                                      r.Word(), r.Word()));
                break;
            }
            case 1: {  // one goes, announced or not
                const u32 index = 1 + r.Byte() % 8;
                guildkit::DropInvite(index, r.Byte() % 3 != 0);
                break;
            }
            case 2: {
                S().rank = r.Byte() % 3 ? r.Byte() % 7 : r.Word();
                const u32 w[1] = {S().rank};
                // About one in eight broadcasts has no payload, so the handlers must cope with
                // null. The state already holds the new rank by then.
                FrMsgBroadcast(GUCLI_EVENT_RANK, r.Byte() % 8 ? FrParam(w) : 0, 0);
                break;
            }
            case 3: {
                S().motd = Name(r, 255), S().author = Name(r, 20);
                // Points into the strings just stored in the state, so these must not change until
                // the broadcast is over.
                const GuCliAnnouncementEvent e{S().motd.c_str(), S().author.c_str()};
                FrMsgBroadcast(GUCLI_EVENT_ANNOUNCEMENT, r.Byte() % 8 ? FrParam(&e) : 0, 0);
                break;
            }
            case 4: {  // a history event of random words
                std::vector<TextWord> words;
                for (u32 n = r.Byte() % 70; n; --n)
                    words.push_back(TextWord(r.Byte() % 2 ? r.Half() : 0x100 + r.Byte()));
                words.push_back(0);
                // Zeros inside the text become 1, as AddEvent stops at the first zero and would
                // drop the rest. The last word is told apart by its address and stays the
                // terminator.
                for (TextWord& w : words)
                    if (&w != &words.back() && w == 0)
                        w = 1;
                guildkit::AddEvent(r.Word(), words.data(), r.Byte() % 4 != 0);
                break;
            }
            case 5: {
                // A result not tied to any request made here: the id is small or arbitrary, and
                // the code is 0 to 29.
                const u32 words[2] = {r.Byte() % 2 ? r.Byte() % 8 : r.Word(), r.Byte() % 3 ? r.Byte() % 30 : 0};
                FrMsgBroadcast(GUCLI_EVENT_RESULT, FrParam(words), 0);
                break;
            }
            case 6: {  // a list: select, press, double click, Accept, Decline
                if (!open)
                    break;
                const FrHandle l = Pick(window, r);
                if (!l)
                    break;
                const FrHandle entries = GuildInvitationListEntries(l);
                const u32 index = 1 + r.Byte() % 8;
                // Cleared so that a refusal from an earlier step does not linger. When one is set,
                // the answer arrives while the click is still being handled.
                S().refuse.clear();
                if (r.Byte() % 3 == 0)
                    S().refuse[r.Byte() % 2 ? "186" : "187"] = 17;
                switch (r.Byte() % 4) {
                    case 0:
                        if (entries && CtlFrameListGetItem(entries, index))
                            CtlFrameListSelect(entries, index);
                        break;
                    case 1:
                        if (const FrHandle e = entries ? CtlFrameListGetItem(entries, index) : 0) {
                            // Sent straight to the entry's record, so no pointer position or hit
                            // test is involved.
                            FrMouseMsg m{0, r.Byte() % 2, 1, 1, 1, 1, 0};
                            FrMsgSendTop(FrHandleToRecord(e), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                        }
                        break;
                    case 2:
                        FrFrameSend(FrFrameGetChild(l, GUILD_INVLIST_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
                        break;
                    default:
                        FrFrameSend(FrFrameGetChild(l, GUILD_INVLIST_DECLINE), CTL_BTN_MSG_CLICK, 0, 0);
                        break;
                }
                break;
            }
            case 7: {  // the message of the day editor
                const FrHandle m = open ? FindProc(window, GuildMotdProc) : 0;
                if (!m)
                    break;
                const u32 child = r.Byte() % 6;
                const FrHandle c = FrFrameGetChild(m, child);
                if (!c)
                    break;
                if (child == GUILD_MOTD_EDIT) {
                    const std::u16string t = Name(r, 255);
                    CtlEditSetText(c, t.c_str());
                    // Reports one of the codes 6 to 10 as the edit control would, so the editor
                    // also gets notifications that do not fit its current mode.
                    FrFrameNotifyParent(c, 6 + r.Byte() % 5, 0, 0);
                } else if (child >= GUILD_MOTD_BTN_EDIT) {
                    FrFrameSend(c, CTL_BTN_MSG_CLICK, 0, 0);
                }
                break;
            }
            case 8: {  // the invite box
                const FrHandle b = open ? FrFrameGetChild(window, kBox) : 0;
                if (!b)
                    break;
                // Gold changes before the action, so the sum may differ between asking for a
                // confirmation and giving it.
                S().gold = r.Byte() % 2 ? r.Byte() * 10 : r.Word();
                S().refuse.clear();
                if (r.Byte() % 2)
                    S().refuse[r.Byte() % 2 ? "185/0" : "185/1"] = 25;
                switch (r.Byte() % 4) {
                    case 0: {
                        const std::u16string t = Name(r, 40);
                        const FrHandle e = FrFrameGetChild(b, GUILD_INVEDIT_EDIT);
                        CtlEditSetText(e, t.c_str());
                        FrFrameNotifyParent(e, r.Byte() % 2 ? 6 : 9, 0, 0);
                        break;
                    }
                    case 1:
                        FrFrameSend(FrFrameGetChild(b, GUILD_INVEDIT_BUTTON), CTL_BTN_MSG_CLICK, 0, 0);
                        break;
                    case 2:
                        if (const FrHandle c = FrFrameGetChild(b, GUILD_INVEDIT_CONFIRM))
                            FrFrameNotifyParent(c, r.Byte() % 2 ? DLG_MSG_CLICKED_6 : DLG_MSG_CLICKED_4, 0, 0);
                        break;
                    default:
                        // Destroys the box's child from outside, so the box must not rely on a
                        // confirmation or error it opened still being there.
                        if (const FrHandle c = FrFrameGetChild(b, r.Byte() % 2 ? GUILD_INVEDIT_CONFIRM : GUILD_INVEDIT_ERROR))
                            FrFrameDestroy(c);
                        break;
                }
                break;
            }
            case 9:
                // Either a jump of any size, where the unsigned clock may wrap and leave records
                // with an arrival later than now, or 0 to 255 whole minutes.
                S().nowMs += r.Byte() % 2 ? r.Word() : r.Byte() * 60000;
                FrTimerTickAll(float(r.Byte() % 40));
                break;
            case 10: {
                const u32 event = r.Byte() % 2 ? GUCLI_EVENT_JOINED : GUCLI_EVENT_LEFT;
                // Chosen independently of the event, so a join can be announced while the index is
                // 0 and a leave while it is 1.
                S().ownIndex = r.Byte() % 2;
                FrMsgBroadcast(event, 0, 0);
                break;
            }
            case 11:
                if (window)
                    FrFrameDestroy(window);
                // About one time in four no window is opened, and the following steps change the
                // state with nobody listening until a later rebuild.
                window = r.Byte() % 4 ? Open() : 0;
                break;
            default:
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
        }
        // Nothing here reads these records, and they would otherwise grow with each step.
        S().chat.clear(), S().errors.clear(), S().calls.clear(), S().sounds.clear();
        Check(window);
    }
    if (window)
        FrFrameDestroy(window);
    // With the window gone no transaction list may be left; one that stayed would carry over into
    // the next input, as the process keeps running.
    FuzzCheck(!GuildTransactionListGet());
    return 0;
}
