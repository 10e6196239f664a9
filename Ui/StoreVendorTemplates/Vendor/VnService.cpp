// The service table, the failure texts and the contract every service
// window keeps.
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"

namespace {

// Gives the service windows their common ground. VnServiceRowOf turns a service kind into its page
// procedure and tab text, and the page then calls VnServiceTakeOffer when it attaches to confirm
// that it was opened for that kind. Later answers are matched by kind with VnServiceAnswerIsFor,
// and failures become a dialog through VnServiceShowError.
constexpr TextId kVnNoText = 100267;

// Every service page replaced by one procedure (tests of the frame alone).
FrMsgProc s_pageOverride = nullptr;
// Shared by every overridden lookup: the next call of VnServiceRowOf rewrites it, so a caller must
// not hold two such rows at once.
VnServiceRow s_overrideRow{};

}  // namespace

// Indexed directly by service kind, so the order of the rows must follow the kind values. Row 7
// has no procedure, and VnServiceRowOf answers null for it.
const VnServiceRow g_vnServiceTable[VN_SERVICE_KINDS] = {
    {VnAcctNameSetProc, 58765},    {VnBuyProc, 964},              {VnCollectProc, 968},        {VnCraftProc, 972},
    {VnCustomizeProc, 977},        {VnGuildAddServiceProc, 980},  {VnGuildAdjustFactionProc, 1008}, {nullptr, kVnNoText},
    {VnGuildRegisterProc, 1023},   {VnGuildTabardProc, 1036},     {VnLearnSkillProc, 1038},    {VnSellProc, 1045},
    {VnTradeBuyProc, 1049},        {VnTradeSellProc, 1056},       {VnUnlockHeroProc, 36206},   {VnUnlockItemProc, 1071},
    {VnUnlockSkillProc, 1077},
};

const VnServiceRow* VnServiceRowOf(u32 kind) {
    // The range is tested before the table is read. An override replaces only the procedure of a
    // kind that has a page; it keeps the tab text and does not revive an empty row.
    const VnServiceRow* row =
        kind < VN_SERVICE_KINDS && g_vnServiceTable[kind].proc ? &g_vnServiceTable[kind] : nullptr;
    if (row && s_pageOverride) {
        s_overrideRow = {s_pageOverride, row->tab};
        return &s_overrideRow;
    }
    return row;
}

void VnServiceSetPageOverride(FrMsgProc proc) {
    s_pageOverride = proc;
}

TextId VnServiceErrorText(u32 kind, u32 code) {
    // Only code 2 depends on the kind. Codes without a case, such as 4, 13 and 16, share the
    // general text 1084.
    switch (code) {
    case 1: return 58771;
    case 2: return kind == VN_SERVICE_ACCOUNT_NAME ? 58770 : kind == VN_SERVICE_GUILD_REGISTER ? 1033 : 1084;
    case 3: return 1083;
    case 5: return 1085;
    case 6: return 1086;
    case 7: return 1088;
    case 8: return 1089;
    case 9: return 1087;
    case 10: return 1055;
    case 11: return 1064;
    case 12: return 1035;
    case 14: return 1034;
    case 15: return 1091;
    case 17: return 1090;
    case 18: return 1092;
    case 19: return 1093;
    default: return 1084;
    }
}

VnServiceOffer VnServiceTakeOffer(FrParam attachParam, u32 kind) {
    // The attach parameter points to the creation parameter, which in turn points to the offer,
    // hence the two steps. The offer is copied out, so the result does not depend on the caller's
    // memory.
    const FrParam param = attachParam ? *reinterpret_cast<const FrParam*>(attachParam) : 0;
    if (!param)
        AssertFatal("offer", "VnService", __LINE__);
    VnServiceOffer offer;
    std::memcpy(&offer, reinterpret_cast<const void*>(param), sizeof offer);
    if (offer.kind != kind)
        AssertFatal("offer.kind == kind", "VnService", __LINE__);
    return offer;
}

bool VnServiceAnswerIsFor(FrParam record, u32 kind) {
    if (!record)
        return false;
    // The record starts with the kind of service it answers; a null record matches none.
    u32 first;
    std::memcpy(&first, reinterpret_cast<const void*>(record), sizeof first);
    return first == kind;
}

FrHandle VnServiceShowError(FrHandle window, u32 childId, u32 kind, u32 code) {
    // The child id is reused, so an earlier error is removed first and a window shows at most one
    // under that id. The window is checked again afterwards, and 0 is returned if it has gone.
    if (const FrHandle old = FrFrameGetChild(window, childId))
        FrFrameDestroy(old);
    if (!FrFrameIsValid(window))
        return 0;
    return UiErrorDialogCreate(window, childId, TextEncodeId(VnServiceErrorText(kind, code)), 0, 0);
}

// Only tells the parent; the window is not destroyed here.
void VnServiceExit(FrHandle window) { FrFrameNotifyParent(window, 6, 0, 0); }
