// The controller's neighbours as linked: the subsystems that exist, and
// inert entries for the rest. The mission client, the map and the game view
// lie above this layer: the program installs them; here they do nothing and
// report no map and no connection. Screens not built yet are plain frames.
#include <cstring>
#include <vector>

#include "App/AppOptions.h"
#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Archive/Fc.h"
#include "Archive/InInstall.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrNonclient.h"
#include "Client/Chat/FriendApi.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiAcctFlow.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiGameIntern.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Pregame/UiReconnect.h"
#include "Ui/Pregame/UiSkillOffer.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"

namespace {

// Handed to UiCtlDlgProc as its parameter when OptionsCreate pushes that procedure.
constexpr u32 kOptionsSkin = 89;

// Stands in as the procedure of a child without a screen. Attach and detach are answered here with
// 0 and do not reach the default procedure, while other messages get the default treatment.
u32 PlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// An id without a case falls through to PlainProc, so the caller gets a callable procedure for any
// id and needs no null test. The two wait dialogs share one procedure, as do the two reconnect
// screens, so those must tell their uses apart by other means than the procedure.
FrMsgProc ChildProc(u32 id) {
    switch (id) {
    case UI_GAME_LOADING: return LdFrameProc;
    case UI_GAME_PREGAME: return UiPregameFrameProc;
    case UI_GAME_ACCOUNT_CREATE: return ActCreateProc;
    case UI_GAME_ACCOUNT_EDIT: return ActEditProc;
    case UI_GAME_CREATE_WAIT:
    case UI_GAME_TRAVEL_WAIT: return DlgNetCancelProc;
    case UI_GAME_SKILL_OFFER: return ActDlgConciseSkillTextOfferProc;
    case UI_GAME_CHAR_CREATE: return CharCreateProc;
    case UI_GAME_RECONNECT:
    case UI_GAME_RECONNECT_LOGIN: return UiReconnectProc;
    case UI_GAME_VIEW: return GmViewFrameProc;
    default: return PlainProc;
    }
}

// The reset comes before the lookup: when no record is stored, the account is left with the reset
// values instead of those loaded for an earlier account.
void LoadAccountPreferences() {
    PrResetAccount();
    std::vector<u8> record;
    record.reserve(256);
    // A lookup that succeeds with no bytes counts as no record, so the loader is not handed an
    // empty one.
    if (GcGetStoredPreferences(&record) && !record.empty())
        PrLoadAccountRecord(u32(record.size()), record.data());
}

// The options dialog is made with DlgOptionsProc and then gets UiCtlDlgProc pushed on top, before
// the titles are set. A null hotkey leaves the title without one.
FrHandle OptionsCreate(FrHandle root, u32 style, const TextWord* title, const TextWord* hotkey) {
    const FrHandle options = FrFrameCreate(root, style, UI_ROOT_OPTIONS, DlgOptionsProc, 0, u"Options");
    FrFramePushProc(options, UiCtlDlgProc, kOptionsSkin);
    FrFrameSetTitle(options, title);
    if (hotkey)
        FrFrameSetTitleHotkey(options, hotkey);
    return options;
}

// The character record's summary becomes the controller's kept summary.
u32 ParseSummary(const char16_t*, const u8* appearance, u32 size, u32* map, u32* key) {
    // Decoding writes straight into the kept summary, so after a success UiGameSummary gives the
    // same data that is reported here. On a failed decoding the return is 0 and the caller's map
    // and key stay as they were.
    UiChSummary* summary = UiGameSummary();
    if (!UiChSummaryDecode(summary, size, appearance, nullptr))
        return 0;
    *map = summary->mapId;
    // Copies the whole key array, so key must point to room for all of it although its type shows
    // a single u32.
    std::memcpy(key, summary->key, sizeof summary->key);
    return 1;
}

// Map ids come from servers and summaries: one beyond the table has no record.
u32 MapType(u32 map) {
    // The range test comes first so that ConstMissionGet sees ids below CONST_MISSION_COUNT. The
    // answer 0xFFFFFFFF stands for a map without a record.
    const ConstMissionRecord* record = map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
    return record ? record->mapType : 0xFFFFFFFFu;
}


// The entries are matched to the fields of UiGameNeighbours by position. Many inert entries have
// the same signature, so two swapped lines would still compile: a new field needs its entry at the
// same place here. Entries that go through UiNeighboursInUse or UiGetStartParams look them up at
// each call, so they follow what is installed later, and the start parameters give null while
// there are none.
const UiGameNeighbours s_defaults = {
    [] {},
    [] {},
    [] {},
    [] { return 0u; },  // never connected to a map
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [] {},
    [] {},
    [] {},
    [](u32) {},
    [](u32, const UiTravelRequest*) {},
    [](u32, u32, i32, u32, i32) {},
    [](char16_t* out) { out[0] = 0; },
    [](const char16_t*) {},
    [](const char16_t*) {},
    [](char16_t* out) { out[0] = 0; },
    [] { return UI_MAP_NONE; },
    [] { return UI_MAP_NONE; },
    [] { return 0u; },
    [] { return 0u; },
    [] {},
    [](const u32*, u32) {},
    [](u32, i32, u32, i32, u32) {},
    [](u32) {},
    FriendListStart,
    FriendListStop,
    FriendSetOwnStatus,
    [](const char16_t*) {},  // the crash reporter keeps no account yet
    [] {},
    [](UiGuildStatus*) { return 0u; },
    GcLogOut,
    LoadAccountPreferences,
    GcGetReconnectCharacter,
    [](const char16_t* character, const u8* bytes, u32 size) {
        // The entry returns nothing, so a refused send is told by this log line and not to the
        // caller.
        if (!GcSendCharacterSummary(character, size, bytes))
            LogPrintfA(2, "Character summary of %u bytes not stored", size);
    },
    [](UiSummaryEquipment*) { return 0u; },  // no own character without a map
    [](u32) { return 1u; },
    [] { return 0u; },
    ParseSummary,
    ChildProc,
    LdSetDownloadWatch,
    [] {},
    [](u32) {},
    [](u32) {},
    [] {},
    [] { return 0u; },
    [](const char16_t*) { return 0u; },
    [] {},
    [](u32) {},
    [](float out[4]) { std::memset(out, 0, 4 * sizeof(float)); },
    [](const float*) {},
    [] {},
    [] {},
    GmCamPlaceAtStart,
    [] {},
    [] {},
    [] {},
    [](u32) {},
    [](u32, u32) {},
    DnFlushRequests,
    FcSetMode,
    [] {},  // the download queue's, which the program installs
    OptionsCreate,
    FrFrameSubscribe,
    FrFrameUnsubscribe,
    FrMsgBroadcast,
    PrGetFlag,
    PrSetValue,
    [](u32 index) { return ParamGetFlag(index) ? 1u : 0u; },
    InGetTerritory,
    InSetTerritory,
    MapType,
    UiOpenUrl,
    [] { return UiGetStartParams() ? UiGetStartParams()->account : nullptr; },
    [] { return UiGetStartParams() ? UiGetStartParams()->password : nullptr; },
    [] { return UiGetStartParams() ? UiGetStartParams()->character : nullptr; },
    [] { return UiNeighboursInUse()->districtLanguage(); },
    [] { return UiNeighboursInUse()->currentRegion(); },
    [] { return UiNeighboursInUse()->homeRegion(); },
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

}  // namespace

// The table is static: the pointer stays valid for the program's life and the caller must not free
// it.
const UiGameNeighbours* UiGameDefaultNeighbours() {
    return &s_defaults;
}
