// The service table, the failure texts and the contract every service
// window keeps.
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"

namespace {

constexpr TextId kVnNoText = 100267;

// A service window not built yet.
template <u32 kKind>
class VnStandIn : public UiCtlBase {
public:
    void OnAttach(FrParam w) override { m_info.offer = VnServiceTakeOffer(w, kKind); }
    void OnTabChanged(FrParam) { ++m_info.tabChanges; }
    u32 OnGet(FrParam out) {
        if (auto* info = reinterpret_cast<VnStandInInfo*>(out))
            *info = m_info;
        return 1;
    }
    static constexpr UiCtlMsgEntry<VnStandIn> kMessages[] = {
        UiCtlObserve(64, &VnStandIn::OnTabChanged),
        UiCtlAnswer(VN_STANDIN_GET, &VnStandIn::OnGet, UI_CTL_LPARAM),
    };

private:
    VnStandInInfo m_info{};
};

template <u32 kKind>
u32 VnStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnStandIn<kKind>>(msg, wparam, lparam);
}

}  // namespace

const VnServiceRow g_vnServiceTable[VN_SERVICE_KINDS] = {
    {VnAcctNameSetProc, 58765},  {VnBuyProc, 964},   {VnStandInProc<2>, 968},   {VnCraftProc, 972},
    {VnStandInProc<4>, 977},    {VnGuildAddServiceProc, 980},   {VnGuildAdjustFactionProc, 1008},  {nullptr, kVnNoText},
    {VnGuildRegisterProc, 1023},   {VnGuildTabardProc, 1036},  {VnLearnSkillProc, 1038}, {VnSellProc, 1045},
    {VnTradeBuyProc, 1049},     {VnTradeSellProc, 1056}, {VnStandInProc<14>, 36206}, {VnStandInProc<15>, 1071},
    {VnUnlockSkillProc, 1077},
};

const VnServiceRow* VnServiceRowOf(u32 kind) {
    return kind < VN_SERVICE_KINDS && g_vnServiceTable[kind].proc ? &g_vnServiceTable[kind] : nullptr;
}

TextId VnServiceErrorText(u32 kind, u32 code) {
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
    u32 first;
    std::memcpy(&first, reinterpret_cast<const void*>(record), sizeof first);
    return first == kind;
}

FrHandle VnServiceShowError(FrHandle window, u32 childId, u32 kind, u32 code) {
    if (const FrHandle old = FrFrameGetChild(window, childId))
        FrFrameDestroy(old);
    if (!FrFrameIsValid(window))
        return 0;
    return UiErrorDialogCreate(window, childId, TextEncodeId(VnServiceErrorText(kind, code)), 0, 0);
}

void VnServiceExit(FrHandle window) { FrFrameNotifyParent(window, 6, 0, 0); }
