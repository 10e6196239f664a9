// The guild registration, hall services, tabard, faction and account name
// pages fed offers with
// any masks, guild capes of any values, guild events, ranks, gold, answers
// of any kind and code, typing, picker clicks and clicks on what they
// offer, in any order: nothing may crash or assert, and no page sends a
// second request while one waits for its answer.
#include <cstring>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Client/Char/ChCliText.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Engine/Frame/FrText.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabardPickers.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "Engine/Controls/CtlSlider.h"
#include "Client/Char/ChCliProgress.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

// Kept at file scope because the pointer is handed to the start routine once, while every later
// input runs on the same setup.
const UiLoginOps kVnGuildLoginQuiet = loginfuzz::QuietOps();

// The world the fakes report. The operation tables hold plain function pointers made from lambdas
// without captures, so their state has to live at file scope; each input overwrites it before a
// page is created.
u32 s_guild = 0, s_gold = 0, s_validMask = 0, s_rank = 0;
bool s_hasCape = false;
u32 s_counters[8] = {}, s_allegiance = 4, s_allianceFaction = 0;
u32 s_cape[7] = {};
u32 s_sent = 0;     // requests since the last answer of the page's kind
// Sticky within one input: once a second request has gone out during a wait, a later answer cannot
// clear it before the check at the end of the step.
bool s_twice = false;

// Filled by position, so the order must follow the struct. Each request operation counts itself:
// the first after an answer takes s_sent from 0 to 1 and passes, a second takes it to 2 and sets
// s_twice. The cape is given only for the own, nonzero guild.
const VnGuildOps kVnGuildFuzzOps = {
    [] { return s_guild; },
    [](u32 n) -> const char16_t* { return n == 1 ? u"Guild" : nullptr; },
    [] { return s_gold; },
    [](u32, const char16_t*, const char16_t*) { s_twice |= ++s_sent > 1; },
    [](u32, u32) { s_twice |= ++s_sent > 1; },
    [](u32, const TextWord*) {},
    [](u32 n) -> const u32* { return n && n == s_guild && s_hasCape ? s_cape : nullptr; },
    [] { return s_rank; },
    [](u32, const u32* design) {
        // The guild's cape may hold any values at all, but the design a page sends out has to be
        // in range.
        FuzzCheck(VnCapeInRange(design));
        s_twice |= ++s_sent > 1;
    },
    [] { return 40u; },    [](u32 counter) { return counter < 8 ? s_counters[counter] : 0u; },
    [] { return s_allegiance; },
    [](u32* faction, u32* points) {
        *faction = s_allianceFaction;
        *points = 77;
    },
    []() -> const char16_t* { return s_guild ? u"Guild" : nullptr; },
    []() -> const TextWord* { return nullptr; },
    [](u32, u32 faction, u32 amount) {
        // The offer can name any faction, so this checks that a page never donates for one without
        // a row, nor with another amount.
        FuzzCheck(faction < 2 && amount == VN_FACTION_AMOUNT);
        s_twice |= ++s_sent > 1;
    },
};

// Copies the name cut to size - 1 units and always terminates it, so size must be at least 1. The
// verdict depends on length alone: with s_validMask at 0xFFFF a name of 5 gives result 0, one of
// 20 gives 1, and an empty one always gives 1. A size of 4 cuts six letters to three, so bit 3
// decides.
void FakeCheck(u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
    u32 n = 0;
    while (name[n] && n + 1 < size) {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    *result = n && (s_validMask >> (n % 32) & 1) ? 0 : 1;
    *left = 0;
}
const UiNameCreatorOps kVnGuildNames = {[] { return i32(0); }, FakeCheck};

// Starts from the defaults and replaces the operations with ones that find no items, composites or
// flags. Those with an out parameter set it to 0 as well, so the caller never reads an unset
// value.
const GmAgentDollOps kVnGuildDoll = [] {
    GmAgentDollOps o = GmAgentDollDefaults();
    o.ownAgent = [] { return 40u; };
    o.itemRecord = [](u32) { return 0u; };
    o.equippedItem = [](u32, u32, u32* usable) {
        *usable = 0;
        return 0u;
    };
    o.agentAppearance = [](u32) { return 0u; };
    o.agentCompositeItem = [](u32, u32) { return 0u; };
    o.agentCompositeDye = [](u32, u32) { return 0u; };
    o.ownAppearance = [] { return 0u; };
    o.heroOf = [](u32, u32* hero) -> u32 {
        *hero = 0;
        return 0;
    };
    o.heroComposite = [](u32) -> HandleRecord* { return nullptr; };
    o.petComposite = [](u32, u32* isPet) -> HandleRecord* {
        *isPet = 0;
        return nullptr;
    };
    o.agentComposite = [](u32) -> HandleRecord* { return nullptr; };
    o.ownGuildCape = []() -> const u32* { return nullptr; };
    o.characterFlags = [] { return 0u; };
    o.instanceType = [] { return 0u; };
    o.mapFlags = [] { return 0u; };
    o.goldWithdrawLimit = [] { return 0u; };
    o.itemEquippable = [](u32) { return 0u; };
    o.itemSlotMask = [](u32) { return 0u; };
    o.agentName = [](u32) { return TextEncodeId(1); };
    o.previewProc = [](const FrMessage* m, FrParam w, FrParam l) { return FrFrameDefProc(m, w, l); };
    return o;
}();

// The login list: up to six entries of any first word and name, some
// filling all 20 units.
struct VnFuzzEntry {
    u32 first;
    // Has no room for a terminator: a name of full length fills the array, and the reading
    // operation adds the zero in the caller's larger buffer.
    char16_t name[VN_ACCT_NAME_CHARS];
};
std::vector<VnFuzzEntry> s_entries;
// Depending on the rank's lowest bit, the account fakes switch between a short name with a suffix
// and a long one without. The list is served by index, and an index past the end returns false
// without touching the outputs.
const VnAcctOps kVnAcctFuzzOps = {
    []() -> const char16_t* { return s_guild ? u"aaa" : nullptr; },
    []() -> const char16_t* { return s_rank & 1 ? u"aa [b]" : u"aaaaaaaaaaaaaaaaaaaaaaaaaaaa"; },
    [] { return u32(s_entries.size()); },
    [](u32 i, u32* first, char16_t name[VN_ACCT_NAME_CHARS + 1]) {
        if (i >= s_entries.size())
            return false;
        *first = s_entries[i].first;
        std::memcpy(name, s_entries[i].name, sizeof s_entries[i].name);
        name[VN_ACCT_NAME_CHARS] = 0;
        return true;
    },
    [](const char16_t* name) {
        // The page must not ask for an empty name, whatever was typed or selected before.
        FuzzCheck(name && name[0]);
        s_twice |= ++s_sent > 1;
    },
    [](u32, const TextWord*) {},
};

u32 VnGuildOwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}

// Clicks only what a user could click: a missing, hidden or disabled button is skipped. A repeated
// request is then the page's doing and not that of a forced click.
void VnGuildClick(FrHandle page, u32 id) {
    const FrHandle b = FrFrameGetChild(page, id);
    if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
        FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
}

}  // namespace

// The seeds contain zero bytes, so each string is built with its length; from the literal alone it
// would end at the first zero. The first byte of each selects the page.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Registration: type a name and tag, accept, fail with 14, accept,
    // succeed. Hall: services 1 and 2, select 2, buy, done, buy 1. Tabard:
    // a leader with a cape, picker clicks, accept, a failure, accept.
    seeds->push_back(std::string("\x00\x00\xff\xff\x03\x00\x05\x03\x01\x04\x04\x00\x05\x00\x0e\x04\x00\x06\x00", 19));
    seeds->push_back(std::string("\x01\x06\x00\x00\x00\x02\x07\x02\x04\x01\x06\x08\x05\x00\x06\x00\x07\x01\x04\x01", 20));
    seeds->push_back(std::string("\x02\x32\x00\x00\x00\x00\x00\x00\x00\x00\x01\x64\x00\x00\x00\x00\x05\x01"
                                 "\x01\x12\x01\x34\x01\x56\x01\x03\x01\x07\x01\x64\x01\x09"
                                 "\x0a\x00\x02\x0a\x02\x09\x0b\x00\x00\x01\x03\x0b\x00\x0b\x01\x0b\x00",
                                 50));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process, as the fakes and the archive serve every input. The file layer must
    // be in place before the archive is opened from it, and the neighbours before PrLoad, so that
    // loading already meets the silent broadcast and timer functions.
    static bool once = [] {
        // The preferences and the hall's icon sheet read the archive, opened
        // outside any context.
        FileSetLayer(&loginfuzz::g_files);
        ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
        loginfuzz::Start(&kVnGuildLoginQuiet);
        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        UiNameCreatorInstall(&kVnGuildNames);
        VnGuildSetOps(&kVnGuildFuzzOps);
        GmAgentDollInstall(&kVnGuildDoll);
        VnAcctSetOps(&kVnAcctFuzzOps);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // The count and the flag start afresh, since the input before may have ended with a request
    // still unanswered.
    s_sent = 0;
    s_twice = false;
    // The first byte picks one of five pages. Registration has no flag of its own: it is what
    // remains when the other four are false.
    const u32 which = r.Byte() % 5;
    const bool hall = which == 1, tabard = which == 2, faction = which == 3, account = which == 4;
    const u32 kind = hall      ? VN_SERVICE_GUILD_SERVICE
                     : tabard  ? VN_SERVICE_GUILD_TABARD
                     : faction ? VN_SERVICE_GUILD_FACTION
                     : account ? VN_SERVICE_ACCOUNT_NAME
                               : VN_SERVICE_GUILD_REGISTER;
    DialogueAnyEvent offer{};
    offer.words.h = {kind, 40, r.Byte() * 1000u, 1};
    // The offered mask or the faction: any bits, or small values.
    offer.words.words[0] = r.Byte() & 1 ? r.Word() : r.Byte() % 3;
    // Only the hall is meant to read this as a mask. It is independent of the offered mask, so
    // services may be owned without being on offer.
    offer.words.words[1] = r.Word();  // owned mask
    s_guild = r.Byte() & 1;
    s_gold = r.Byte() * 1000u;
    s_validMask = r.Word();
    s_rank = r.Byte() % 8;
    s_allegiance = r.Byte() % 6;
    // Includes 2, a faction that has no row.
    s_allianceFaction = r.Byte() % 3;
    // Steps of 40 cover 0 to 10200 and hit the donation amount exactly: a byte of 124 gives 4960,
    // 125 gives 5000.
    for (u32& c : s_counters)
        c = r.Byte() * 40u;
    // The guild's cape: any values, some of them in range.
    s_hasCape = r.Byte() & 1;
    // Half of the values are single bytes, which have a fair chance of being in range; the other
    // half are full words.
    for (u32& v : s_cape)
        v = r.Byte() & 1 ? r.Byte() : r.Word();
    const FrHandle owner = FrFrameCreate(0, 0, 72, VnGuildOwnerProc, 0, nullptr);
    if (!owner)
        return 0;
    // The list outlives an input, so it has to be emptied or the entries of the last run would
    // pile up.
    s_entries.clear();
    for (u32 n = r.Byte() % 7; n; --n) {
        VnFuzzEntry e{r.Byte() % 3, {}};
        // 0 to 20 letters: a byte of 20 fills the name completely, 21 wraps round to an empty one.
        // With only three letters and three first words, equal entries come up easily.
        const u32 length = r.Byte() % 21;
        for (u32 i = 0; i < length; ++i)
            e.name[i] = char16_t(u'a' + r.Byte() % 3);
        s_entries.push_back(e);
    }
    const FrMsgProc proc = hall      ? VnGuildAddServiceProc
                           : tabard  ? VnGuildTabardProc
                           : faction ? VnGuildAdjustFactionProc
                           : account ? VnAcctNameSetProc
                                     : VnGuildRegisterProc;
    const FrHandle page = FrFrameCreate(owner, 0, 0, proc, reinterpret_cast<FrParam>(&offer.h), nullptr);
    // Ends when the input is used up, after 64 steps, or once the page has closed itself. If the
    // page could not be created no step runs, but the owner is still closed below.
    for (u32 steps = 0; page && r.More() && steps < 64 && FrFrameIsValid(page); ++steps) {
        const u32 op = r.Byte() % 14;
        // Read for every operation, needed or not, so each step begins with the same two bytes and
        // seeds stay easy to write.
        const u32 arg = r.Byte();
        switch (op) {
        case 0: {
            // An odd argument answers the page's own kind, an even one any kind from 0 to 16,
            // which may still turn out to be the page's.
            const u32 rec[2] = {arg & 1 ? kind : r.Byte() % 17, r.Byte() % 24};
            if (rec[0] == kind)
                s_sent = 0;
            // The count is cleared before the answer is delivered, so a request the page makes
            // while handling it counts as a new first one and is not wiped out afterwards.
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_FAILED, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 1: {
            const u32 rec[2] = {arg & 1 ? kind : r.Byte() % 17, 0};
            if (rec[0] == kind)
                s_sent = 0;
            // Success follows the same rules as failure, with the code fixed at 0.
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_DONE, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 2:
            // Guild and event are chosen by separate bits, so they may contradict each other: with
            // 3 the page hears that the guild was left while the client still reports one.
            s_guild = arg & 1;
            FrMsgSendTop(FrHandleToRecord(page), arg & 2 ? GUCLI_EVENT_LEFT : GUCLI_EVENT_JOINED, 0, 0);
            break;
        case 12: {
            // The own name arrives (any text), the points change, or a
            // name is typed into the box.
            const u32 counter = arg % 5;
            // Bit 3 delivers a name, otherwise bit 5 types one, otherwise a counter changes. So
            // 0x18 is a name with a suffix, and 0x60 types a text and presses Enter without a
            // change note before it.
            if (arg & 8) {
                // Names and typed texts are both runs of the same letter, so they match whenever
                // their lengths agree. Random input therefore gets past the name comparison often
                // enough to reach the donation.
                std::u16string name(r.Byte() % 30, u'a');
                if (arg & 16)
                    name += u" [X]";
                const FrTextReady ready{1, name.c_str()};
                FrMsgSendTop(FrHandleToRecord(page), FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready), 0);
            } else if (arg & 32) {
                // Child ids are numbered separately for each page, so the name box is looked up
                // only on the faction page.
                const FrHandle box = faction ? FrFrameGetChild(page, VN_FACTION_NAME_BOX) : 0;
                if (const FrHandle edit = box ? FrFrameGetChild(box, VN_NAMEBOX_EDIT) : 0) {
                    std::u16string text(r.Byte() % 30, u'a');
                    CtlEditSetText(edit, text.c_str());
                    FrFrameNotifyParent(edit, arg & 64 ? CTL_EDIT_ENTER : CTL_EDIT_CHANGED, 0, 0);
                }
            } else {
                s_counters[counter] = r.Byte() * 40u;
                FrMsgSendTop(FrHandleToRecord(page), PROGRESS_EVENT_COUNTER, counter, 0);
            }
            break;
        }
        case 13: {
            // The account page: select, set, type into the dialog, OK or
            // Cancel, exit.
            if (!account)
                break;
            // View, list and dialog are looked up again at every step, because an earlier one may
            // have opened, closed or rebuilt them.
            const FrHandle view = FrFrameGetChild(page, VN_ACCT_LIST);
            const FrHandle list = view ? CtlViewGetContent(view) : 0;
            const FrHandle dialog = FrFrameGetChild(page, VN_ACCT_CONFIRM);
            switch (arg % 5) {
            case 0: {
                const u32 id = r.Byte() % 8;
                // The id may lie past the end of the list, which has six entries at most; only an
                // entry that exists is selected.
                if (list && CtlFrameListGetItem(list, id))
                    CtlFrameListSelect(list, id);
                break;
            }
            case 1:
                // The argument picks both branch and button: 1 leaves a remainder of 1 with bit 3
                // clear and exits, 11 has the same remainder with bit 3 set and clicks the set
                // button.
                VnGuildClick(page, arg & 8 ? VN_ACCT_SET : VN_ACCT_EXIT);
                break;
            case 2:
                if (const FrHandle edit = dialog ? FrFrameGetChild(dialog, VN_ACCT_CONFIRM_EDIT) : 0) {
                    // Up to 21 letters, one more than a name can hold, so the limit is crossed
                    // too.
                    std::u16string text(r.Byte() % 22, u'a');
                    CtlEditSetText(edit, text.c_str());
                    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
                }
                break;
            case 3:
                if (dialog)
                    VnGuildClick(dialog, arg & 8 ? VN_ACCT_CONFIRM_OK : VN_ACCT_CONFIRM_CANCEL);
                break;
            default:
                // Sends the line's note to its parent directly, so the list's reaction is reached
                // without mouse messages.
                if (const FrHandle line = list ? CtlFrameListGetItem(list, r.Byte() % 8) : 0)
                    FrFrameNotifyParent(line, 8, 0, 0);
                break;
            }
            break;
        }
        case 9:
            // The cape or the rank changes.
            if (arg & 1)
                s_cape[r.Byte() % 7] = arg & 2 ? r.Byte() : r.Word();
            else
                s_rank = r.Byte() % 8;
            // The same event reports either change, and the page has to look up both cape and rank
            // again.
            FrMsgSendTop(FrHandleToRecord(page), GUCLI_EVENT_RANK, 0, 0);
            break;
        case 10: {
            // A picker button, a palette colour, the slider or a cell.
            const FrHandle colours = tabard ? FrFrameGetChild(page, VN_TABARD_COLOURS) : 0;
            const FrHandle patterns = tabard ? FrFrameGetChild(page, VN_TABARD_PATTERNS) : 0;
            const FrHandle emblems = tabard ? FrFrameGetChild(page, VN_TABARD_EMBLEMS) : 0;
            const u32 value = r.Byte();
            switch (arg % 5) {
            case 0:
                // Relies on the four pattern buttons having consecutive ids, beginning with the
                // large left one.
                if (const FrHandle b = patterns ? FrFrameGetChild(patterns, VN_PATTERN_LEFT_LARGE + value % 4) : 0)
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
                break;
            case 1:
                if (const FrHandle b = colours ? FrFrameGetChild(colours, value % 3) : 0)
                    FrFrameNotifyParent(b, CTL_BTN_CHECKED, 0, 0);
                break;
            case 2:
                if (const FrHandle p = colours ? FrFrameGetChild(colours, VN_COLOUR_PALETTE) : 0)
                    FrFrameNotifyParent(p, GM_COLOR_PICK_NOTE_PICKED, value % 20, 0);
                break;
            case 3:
                if (const FrHandle s = colours ? FrFrameGetChild(colours, VN_COLOUR_BRIGHTNESS) : 0)
                    FrFrameNotifyParent(s, CTL_SLIDER_CHANGED, value % 20, 0);
                break;
            default:
                if (const FrHandle v = emblems ? FrFrameGetChild(emblems, VN_EMBLEM_VIEW) : 0)
                    if (const FrHandle list = CtlViewGetContent(v))
                        if (const FrHandle cell = CtlFrameListGetItem(list, value % 174))
                            FrFrameNotifyParent(cell, 6, 0, 0);
                break;
            }
            break;
        }
        case 11: {
            const u32 ids[] = {VN_TABARD_ACCEPT, VN_TABARD_RANDOM, VN_TABARD_ZOOM, VN_TABARD_LEAVE};
            if (tabard)
                VnGuildClick(page, ids[arg % 4]);
            // Time passes on every page, not just the tabard's, so timers that are running get to
            // fire between two other steps.
            FrTimerTickAll(0.15f);
            break;
        }
        case 3: {
            // The client's value is set before the event goes out, so a page sees the same gold
            // whether it reads the record or asks the client.
            s_gold = arg * 1000u;
            const u32 rec[2] = {5, s_gold};
            FrMsgSendTop(FrHandleToRecord(page), ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 4: {
            const u32 hallButtons[] = {VN_GSERVICE_BUY, VN_GSERVICE_LEAVE};
            const u32 formButtons[] = {VN_GREG_ACCEPT, VN_GREG_LEAVE};
            const u32 factionButtons[] = {VN_FACTION_DONATE, VN_FACTION_LEAVE};
            // The tabard and account pages have operations of their own for their buttons, so they
            // are left out here.
            if (faction)
                VnGuildClick(page, factionButtons[arg & 1]);
            else if (!tabard && !account)
                VnGuildClick(page, hall ? hallButtons[arg & 1] : formButtons[arg & 1]);
            break;
        }
        case 5: {
            // Typing into the name or the tag.
            const FrHandle view = FrFrameGetChild(page, VN_GREG_INPUT);
            const FrHandle input = view ? CtlViewGetContent(view) : 0;
            // The lowest bit chooses between the two name fields; every lookup on the way may
            // fail, and then nothing is typed.
            const FrHandle creator = input ? FrFrameGetChild(input, arg & 1) : 0;
            if (const FrHandle edit = creator ? FrFrameGetChild(creator, UI_NAME_CHILD_EDIT) : 0) {
                std::u16string text(r.Byte() % 40, u'a');
                CtlEditSetText(edit, text.c_str());
                FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
            }
            break;
        }
        case 6: {
            const FrHandle view = FrFrameGetChild(page, VN_GSERVICE_LIST);
            const FrHandle list = hall && view ? CtlViewGetContent(view) : 0;
            // Any of the 32 mask bits may come up, but only a service that is listed can be
            // selected.
            if (list && CtlFrameListGetItem(list, arg % 32))
                CtlFrameListSelect(list, arg % 32);
            break;
        }
        case 7: {
            const FrHandle view = FrFrameGetChild(page, VN_GSERVICE_LIST);
            const FrHandle list = hall && view ? CtlViewGetContent(view) : 0;
            // Needs no selection first, so a page may get this note for an entry other than the
            // selected one.
            if (const FrHandle entry = list ? CtlFrameListGetItem(list, arg % 32) : 0)
                FrFrameNotifyParent(entry, 8, 0, 0);
            break;
        }
        default:
            // Reached by operation 8 alone. Width and height run from 0 to 1020 in steps of 4, so
            // empty and very flat pages are laid out as well, and the pass that follows makes the
            // layout happen now and not in some later step.
            FrFrameSetRect(page, FrPoint{0, 0}, FrSize{float(arg * 4), float(r.Byte() * 4)});
            FrRectRelayoutPass();
            break;
        }
        if (!FrFrameIsValid(page))
            break;
        // Checked after each step, so a failing input stops at the step that sent the second
        // request.
        FuzzCheck(!s_twice);
    }
    // The page was created under the owner, so the owner is all that is closed here, whether or
    // not the page is still there.
    loginfuzz::Close(owner);
    return 0;
}
