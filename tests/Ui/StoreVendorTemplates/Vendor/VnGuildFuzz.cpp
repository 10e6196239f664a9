// The guild registration and hall services pages fed offers with any masks,
// guild events, gold, answers of any kind and code, typing and clicks on
// what they offer, in any order: nothing may crash or assert, and no page
// sends a second request while one waits for its answer.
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
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kVnGuildLoginQuiet = loginfuzz::QuietOps();

u32 s_guild = 0, s_gold = 0, s_validMask = 0;
u32 s_sent = 0;     // requests since the last answer of the page's kind
bool s_twice = false;

const VnGuildOps kVnGuildFuzzOps = {
    [] { return s_guild; },
    [](u32 n) -> const char16_t* { return n == 1 ? u"Guild" : nullptr; },
    [] { return s_gold; },
    [](u32, const char16_t*, const char16_t*) { s_twice |= ++s_sent > 1; },
    [](u32, u32) { s_twice |= ++s_sent > 1; },
    [](u32, const TextWord*) {},
    [](u32) -> const u32* { return nullptr; },
    [] { return 0u; },
    [](u32, const u32*) {},
    [] { return 0u; },
};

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

u32 VnGuildOwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}

void VnGuildClick(FrHandle page, u32 id) {
    const FrHandle b = FrFrameGetChild(page, id);
    if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
        FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Registration: type a name and tag, accept, fail with 14, accept,
    // succeed. Hall: services 1 and 2, select 2, buy, done, buy 1.
    seeds->push_back(std::string("\x00\x00\xff\xff\x03\x00\x05\x03\x01\x04\x04\x00\x05\x00\x0e\x04\x00\x06\x00", 19));
    seeds->push_back(std::string("\x01\x06\x00\x00\x00\x02\x07\x02\x04\x01\x06\x08\x05\x00\x06\x00\x07\x01\x04\x01", 20));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
        return true;
    }();
    (void)once;
    Reader r{data, size};
    s_sent = 0;
    s_twice = false;
    const bool hall = r.Byte() & 1;
    const u32 kind = hall ? VN_SERVICE_GUILD_SERVICE : VN_SERVICE_GUILD_REGISTER;
    DialogueAnyEvent offer{};
    offer.words.h = {kind, 40, r.Byte() * 1000u, 1};
    offer.words.words[0] = r.Word();  // offered mask, any bits
    offer.words.words[1] = r.Word();  // owned mask
    s_guild = r.Byte() & 1;
    s_gold = r.Byte() * 1000u;
    s_validMask = r.Word();
    const FrHandle owner = FrFrameCreate(0, 0, 72, VnGuildOwnerProc, 0, nullptr);
    if (!owner)
        return 0;
    const FrHandle page = FrFrameCreate(owner, 0, 0, hall ? VnGuildAddServiceProc : VnGuildRegisterProc,
                                        reinterpret_cast<FrParam>(&offer.h), nullptr);
    for (u32 steps = 0; page && r.More() && steps < 64 && FrFrameIsValid(page); ++steps) {
        const u32 op = r.Byte() % 9;
        const u32 arg = r.Byte();
        switch (op) {
        case 0: {
            const u32 rec[2] = {arg & 1 ? kind : r.Byte() % 17, r.Byte() % 24};
            if (rec[0] == kind)
                s_sent = 0;
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_FAILED, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 1: {
            const u32 rec[2] = {arg & 1 ? kind : r.Byte() % 17, 0};
            if (rec[0] == kind)
                s_sent = 0;
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_DONE, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 2:
            s_guild = arg & 1;
            FrMsgSendTop(FrHandleToRecord(page), arg & 2 ? GUCLI_EVENT_LEFT : GUCLI_EVENT_JOINED, 0, 0);
            break;
        case 3: {
            s_gold = arg * 1000u;
            const u32 rec[2] = {5, s_gold};
            FrMsgSendTop(FrHandleToRecord(page), ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 4: {
            const u32 hallButtons[] = {VN_GSERVICE_BUY, VN_GSERVICE_LEAVE};
            const u32 formButtons[] = {VN_GREG_ACCEPT, VN_GREG_LEAVE};
            VnGuildClick(page, hall ? hallButtons[arg & 1] : formButtons[arg & 1]);
            break;
        }
        case 5: {
            // Typing into the name or the tag.
            const FrHandle view = FrFrameGetChild(page, VN_GREG_INPUT);
            const FrHandle input = view ? CtlViewGetContent(view) : 0;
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
            if (list && CtlFrameListGetItem(list, arg % 32))
                CtlFrameListSelect(list, arg % 32);
            break;
        }
        case 7: {
            const FrHandle view = FrFrameGetChild(page, VN_GSERVICE_LIST);
            const FrHandle list = hall && view ? CtlViewGetContent(view) : 0;
            if (const FrHandle entry = list ? CtlFrameListGetItem(list, arg % 32) : 0)
                FrFrameNotifyParent(entry, 8, 0, 0);
            break;
        }
        default:
            FrFrameSetRect(page, FrPoint{0, 0}, FrSize{float(arg * 4), float(r.Byte() * 4)});
            FrRectRelayoutPass();
            break;
        }
        if (!FrFrameIsValid(page))
            break;
        FuzzCheck(!s_twice);
    }
    loginfuzz::Close(owner);
    return 0;
}
