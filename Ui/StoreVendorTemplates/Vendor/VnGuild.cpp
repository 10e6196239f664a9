// The guild pages' calls into the clients.
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"

#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Mission/MsCli.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Chat/CommCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliApi.h"
#include "Ui/Pregame/UiError.h"

namespace {

// Routes the guild pages' reads and requests through a table of function pointers, which holds the
// real client calls unless VnGuildSetOps installs another. The guild reads answer 0 or null while
// there is no guild context, and the gold read answers 0 without an inventory. The table is held
// by pointer, so an installed one must stay alive until it is replaced.
const VnGuildOps kVnGuildReal = {
    [] { return GuCliGetContext() ? GuCliGetOwnGuildIndex() : 0u; },
    [](u32 n) -> const char16_t* { return GuCliGetContext() ? GuCliGetGuildName(n) : nullptr; },
    [] { return ItCliHasInventory() ? ItCliGetGoldCharacter() : 0u; },
    ChCliRequest58,
    [](u32 service, u32 price) { ChCliRequest56(price, service, 0, nullptr); },
    CommCliPostText,
    [](u32 n) -> const u32* { return GuCliGetContext() ? GuCliGetGuildCape(n) : nullptr; },
    [] { return GuCliGetContext() ? GuCliGetOwnRank() : 0u; },
    ChCliRequest60,
    [] { return u32(ChCliGetPlayerAgentId()); },
    ChCliGetProgressValue,
    ChCliCompareProgress13,
    [](u32* faction, u32* points) {
        *faction = *points = 0;
        if (GuCliGetContext())
            GuCliGetAllianceST(faction, points);
    },
    []() -> const char16_t* {
        if (!GuCliGetContext())
            return nullptr;
        const u32 leader = GuCliGetAllianceLeader();
        // A leader index of 0 falls back to the own guild's name.
        return GuCliGetGuildName(leader ? leader : GuCliGetOwnGuildIndex());
    },
    []() -> const TextWord* { return ChCliGetPlayerName(MsCliGetPlayerNumber()); },
    ChCliRequest57,
};
const VnGuildOps* s_vnGuildOps = &kVnGuildReal;

}  // namespace

void VnGuildSetOps(const VnGuildOps* ops) { s_vnGuildOps = ops ? ops : &kVnGuildReal; }

const VnGuildOps& VnGuildUse() { return *s_vnGuildOps; }

FrHandle VnGuildShowError(FrHandle page, u32 childId, const TextWord* text) {
    // The old box goes first to free the child id. Destroying it can run code that takes the page
    // down too, hence the test before the new box is made.
    if (const FrHandle old = FrFrameGetChild(page, childId))
        FrFrameDestroy(old);
    if (!FrFrameIsValid(page))
        return 0;
    return UiErrorDialogCreate(page, childId, text, 0, 0);
}
