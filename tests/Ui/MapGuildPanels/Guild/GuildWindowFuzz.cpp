// The guild window over random guild-client state (readiness, guild,
// status, counters, faction and region numbers of any size, hall and world)
// and random sequences of its game events with random records, requests of
// every type that the guild client accepts or refuses, results for pending
// and unknown ids, page and travel notifications, reopening and context
// resets. Nothing may crash or assert, and the request list always holds
// exactly the ids not yet completed, in creation order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace {

using guildkit::S;

// Installed once and used by every input, so it has static lifetime.
FakeFileLayer g_files;
// Parent of each guild window; created once in Start and kept across inputs.
FrHandle g_parent;

// The result event is in the list, but the event step skips it because results need the model
// updated with them.
constexpr u32 kEvents[] = {GUCLI_EVENT_ALLIANCE_ADDED, GUCLI_EVENT_ALLIANCE_REMOVED, GUCLI_EVENT_JOINED,
                           GUCLI_EVENT_LEFT,           GUCLI_EVENT_CONNECTED,        GUCLI_EVENT_GUILD_FULL,
                           GUCLI_EVENT_GUILD,          GUCLI_EVENT_VALUE_Q,          GUCLI_EVENT_VALUES_ST,
                           GUCLI_EVENT_STATUS,         GUCLI_EVENT_VALUE_N,          GUCLI_EVENT_VALUE_P,
                           GUCLI_EVENT_RESULT,         GUCLI_EVENT_309};
// Keys for the refusal map, written as the kit names messages, with the slash value where one
// message serves several request types.
const char* const kMessages[] = {"183", "184",   "185/0", "185/1", "185/2", "186", "187", "188",
                                 "189", "190",   "191",   "192",   "193",   "195/0", "195/2"};

// One-time setup shared by all inputs. Order matters: the file layer is in place before the
// archive is opened, and the guild ops before the context is created.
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
    // The loader does nothing, so asking for a string file never brings one in and the window has
    // to cope with texts that stay unloaded.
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
    // At exit the frames go first, then the handles whose release was deferred, and the message
    // system last, since destroying frames can still use it.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Three times in four gives a small number from 0 to 47, otherwise a full word. A first byte of 5
// leads to the next byte modulo 48, while a first byte of 4 reads a word.
u32 Value(FuzzReader& r) { return r.Byte() % 4 ? r.Byte() % 48 : r.Word(); }

// Changes the client's state without sending an event, so the window may later read values that it
// was never told about. Most fields mix small, plausible numbers with arbitrary ones.
void RandomState(FuzzReader& r) {
    guildkit::State& s = S();
    s.ready = r.Byte() % 4 != 0;
    s.ownIndex = r.Byte() % 3 ? r.Byte() % 4 : r.Word();
    s.status = Value(r), s.flag2 = r.Byte() % 2;
    s.counterA = r.Word(), s.counterB = r.Word(), s.standing = Value(r);
    s.region = r.Byte() % 2 ? r.Byte() % 9 : r.Word();
    s.faction = r.Byte() % 2 ? r.Byte() % 6 : r.Word();
    s.points = r.Word();
    s.mapType = r.Byte() % 6, s.mapWorld = r.Byte() % 8, s.lastMapWorld = r.Byte() % 8, s.observing = r.Byte() % 2;
    s.ownKnown = r.Byte() % 4 != 0;
    s.name.assign(r.Byte() % 40, u'n');
    s.tag.assign(r.Byte() % 6, u't');
}

// Picks the argument kind that the type requires, because a mismatch is fatal by design and would
// stop the run. The text is stored in the caller's string so its pointer stays valid during the
// request.
GuildRequestArg Arg(u32 type, FuzzReader& r, std::u16string& text) {
    switch (type) {
        case 3:
        case 14:
        case 15: return GuildArgNone();
        case 4:
        case 5:
        case 7:
        case 8:
        case 12: return GuildArgIndex(r.Word());
        default: text.assign(r.Byte() % 40, u'a'); return GuildArgText(text.c_str());
    }
}

// A missing list reads as empty, which is what the model holds after the window is closed.
std::vector<u32> Listed() {
    std::vector<u32> ids;
    if (const GuildTransactionList* l = GuildTransactionListGet())
        for (const GuildTransaction& t : l->pending)
            ids.push_back(t.requestId);
    return ids;
}

FrHandle Open() { return FrFrameCreate(g_parent, 0x20, 31, GuildWindowProc, 0, u"Guild"); }

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s(24, '\x03');
    // One block for each of the nine operations, its selector followed by ten argument bytes. The
    // explicit length is needed because the literal contains a zero byte.
    for (u32 op = 0; op < 9; ++op)
        s += std::string(1, char(op)) + std::string("\x05\x01\x0c\x02\x09\x00\x07\x03\x11\x20", 10);
    seeds->push_back(s);
    // With every byte equal to 2, each step selects the request operation; the next seed does the
    // same for events with 1.
    seeds->push_back(std::string(160, '\x02'));
    seeds->push_back(std::string(200, '\x01'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // Starts each input from a default client state, so a run does not depend on refusals or
    // records left by the one before.
    S() = guildkit::State{};
    RandomState(r);
    std::vector<u32> model;  // the ids begun and not completed
    FrHandle window = Open();
    // The step limit bounds the time spent on long inputs.
    for (u32 steps = 0; r.More() && steps < 120; ++steps) {
        // Worked out again at each step, since an earlier operation may have closed the window.
        const bool open = window && FrFrameIsValid(window);
        switch (r.Byte() % 9) {
            case 0:
                RandomState(r);
                break;
            case 1: {
                const u32 e = kEvents[r.Byte() % std::size(kEvents)];
                const u32 words[2] = {r.Byte() % 2 ? r.Byte() % 6 : r.Word(), r.Word()};
                if (e == GUCLI_EVENT_RESULT)
                    break;  // results below, where the model follows them
                // An added alliance entry comes as the guild client's record.
                GuCliAllianceEntry entry;
                entry.guildIndex = words[0], entry.value = words[1], entry.kind = r.Byte() % 5;
                for (u8& b : entry.id)
                    b = u8(r.Byte());
                // The added event is given a full entry and the others the two words; one time in
                // eight the payload is null instead.
                const FrParam payload = e == GUCLI_EVENT_ALLIANCE_ADDED ? FrParam(&entry) : FrParam(words);
                FrMsgBroadcast(e, r.Byte() % 8 ? payload : 0, 0);
                break;
            }
            case 2: {
                // Requests need the list, which exists only while the window is open.
                if (!open)
                    break;
                const u32 type = 1 + r.Byte() % GUILD_REQUEST_TYPES;
                S().refuse.clear();
                // The refused message is picked independently of the type, so it often does not
                // match and the request goes through anyway.
                if (r.Byte() % 3 == 0)
                    S().refuse[kMessages[r.Byte() % std::size(kMessages)]] = r.Byte() % 2 ? 25 : 17;
                std::u16string text, name(r.Byte() % 40, u'q');
                const GuildRequestArg a = Arg(type, r, text);
                const u32 id = GuildRequestBegin(type, a, r.Byte() % 8 ? name.c_str() : nullptr);
                // Zero means the request was refused and already finished, so it must not enter
                // the model.
                if (id)
                    model.push_back(id);
                break;
            }
            case 3: {
                u32 id = r.Word();
                // Three times in four a pending id is used when there is one; otherwise the random
                // word is mostly an unknown id, which must change nothing.
                if (!model.empty() && r.Byte() % 4)
                    id = model[r.Byte() % model.size()];
                const u32 words[2] = {id, r.Byte() % 3 ? r.Byte() % 42 : r.Word()};
                FrMsgBroadcast(GUCLI_EVENT_RESULT, FrParam(words), 0);
                // Any code, success or failure, completes the request, so the id leaves the model
                // whatever the code was. An id that is not there erases nothing.
                if (open)
                    std::erase(model, id);
                break;
            }
            case 4:
                // Raises the page selection as if the page control had sent it, after checking
                // that each level of children exists.
                if (open)
                    if (const FrHandle c = FrFrameGetChild(window, GUILD_WINDOW_CONTENT))
                        if (const FrHandle pages = FrFrameGetChild(c, GUILD_NAV_PAGES))
                            FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, r.Byte() % GUILD_PAGES, 0);
                break;
            case 5:
                if (open)
                    if (const FrHandle c = FrFrameGetChild(window, GUILD_WINDOW_CONTENT))
                        if (const FrHandle travel = FrFrameGetChild(c, GUILD_NAV_TRAVEL))
                            FrFrameNotifyParent(travel, 6, 0, 0);
                break;
            case 6:
                // The list goes with the window, so the model is emptied too. One time in four the
                // window stays closed until this operation comes up again.
                if (window)
                    FrFrameDestroy(window);
                model.clear();
                window = r.Byte() % 4 ? Open() : 0;
                break;
            case 7:
                // The model is left alone on purpose: a context reset must not drop pending
                // requests.
                GuildContextReset();
                break;
            default:
                // Runs layout and content updates, so changes made by earlier steps are actually
                // processed by the frames.
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
        }
        // Empties the recorders so they do not grow over the run; the checks below look at the
        // list alone.
        S().chat.clear(), S().errors.clear(), S().calls.clear(), S().sounds.clear();
        FuzzCheck(Listed() == model);
        // A window that is still valid must always have its list.
        FuzzCheck(!window || !FrFrameIsValid(window) || GuildTransactionListGet());
    }
    if (window)
        FrFrameDestroy(window);
    // Closing the window must take the list with it, which also lets the next input begin without
    // one.
    FuzzCheck(!GuildTransactionListGet());
    return 0;
}
