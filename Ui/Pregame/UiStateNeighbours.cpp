// The state parts' neighbours as linked: the subsystems that exist, and
// inert entries for the rest (the mission client's state and languages,
// which the program installs).
#include "App/AppOptions.h"
#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Archive/InInstall.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcPortal.h"
#include "Net/Login/GcReq.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/GmPerson.h"
#include "Ui/Game/GmHelpGuide.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiReconnect.h"
#include "Ui/Pregame/UiState.h"

namespace {

// Null means the defaults. Only the pointer is kept, so an installed table has to stay alive until
// it is replaced.
const UiStateNeighbours* s_n = nullptr;

constexpr u32 kNoInstanceKind = 17;  // a map type without a row

u32 LoginConnected() {
    // The call needs somewhere to put the connection's key, which is not used here; its result 0
    // means that a connection exists.
    u32 key = 0;
    return GcAuthConnection(&key) == 0 ? 1 : 0;
}

void LoginWithoutCredentials() {
    // newauth stays set only when the portal library loaded.
    if (ParamGetFlag(PARAM_NEWAUTH) && GcPortalLoaded())
        GcPortalLogin(nullptr, nullptr, nullptr, nullptr);
    else
        GcLogin(nullptr, nullptr, nullptr, nullptr);
}

u32 LoginAddress(ExeSockAddr* out) {
    u32 key = 0;
    // Without a connection the result is 0 and the caller's address is left untouched.
    return GcAuthConnection(&key) == 0 ? GcConnGetAddress(key, out) : 0;
}

FrHandle MessageBox(FrHandle parent, u32 childId, u32 style, const TextWord* text) {
    const FrHandle box = FrFrameCreate(parent, style, childId, UiDlgMsgProc, reinterpret_cast<FrParam>(text), nullptr);
    FrFramePushProc(box, UiCtlDlgProc, 0);
    return box;
}

FrHandle ReauthDialog(FrHandle parent, u32 childId) {
    // The frame is named as well as given a child id. The skin is pushed only onto a frame that
    // survived its creation, and the handle is returned either way.
    const FrHandle dialog = FrFrameCreate(parent, 48, childId, ActDlgAuthProc, 0, u"ActDlgAuth");
    if (dialog && FrFrameIsValid(dialog))
        FrFramePushProc(dialog, UiCtlDlgProc, 0);
    return dialog;
}

// The entries are matched to UiStateNeighbours by position alone. Neighbouring members often share
// a signature, such as the two clocks or the mission client's two language setters, so swapping
// them would still compile and call the wrong one. A member added to the structure needs its entry
// at the same place here.
const UiStateNeighbours s_defaults = {
    TimeGetMinutes,
    TimeGetProcessMs,
    [] {
        // One entry of the table creates all six contexts, in this order.
        GmContextCreate();
        AtnContextCreate();
        GmHelpGuideContextCreate();
        GuildContextCreate();
        ObContextCreate();
        GmPersonCreate();
    },
    GmContextReset,
    GmContextDestroy,
    [](u32 id, EvtHandler handler) { EvtRegisterHandler(id, handler, 0); },
    EvtUnregisterHandler,
    FrMsgBroadcast,
    LoginConnected,
    LoginWithoutCredentials,
    GcQueryDistricts,
    GcAuthSetLanguage,
    LoginAddress,
    GcGetHomeRegion,
    [] { return 0u; },  // no mission client: state bit 3 clear
    [](u32) { return kNoInstanceKind; },
    [](u32) {},
    [](u32) {},
    InGetTerritory,
    UiGetScreenMode,
    OsGetDefaultLanguage,
    TextSetLanguage,
    FrSetLanguage,
    OsUrlSetLanguage,
    TextSetFileLoader,
    TextSetLanguageFiles,
    [](u32 fileId, u32 flags) { DnRequestFiles(1, &fileId, flags); },
    PrSetValue,
    MessageBox,
    ReauthDialog,
    UiOpenUrl,
};

}  // namespace

const UiStateNeighbours* UiStateDefaultNeighbours() {
    return &s_defaults;
}

void UiSetStateNeighbours(const UiStateNeighbours* neighbours) {
    s_n = neighbours;
}

const UiStateNeighbours* UiStateNeighboursInUse() {
    // Resolved at each call, so a table installed later reaches callers that ask again, but not
    // those that kept the earlier pointer.
    return s_n ? s_n : &s_defaults;
}
