/*
 * Supplies the item art functions through one replaceable table of function pointers. GmItemArt
 * hands out whichever table s_ops points to, which is kDefaults until GmItemArtInstall swaps it.
 * The default entries forward to the item, account, agent view and archive calls, or answer with a
 * fixed value where no source exists yet. IconPicture and IconFile split on the same kind numbers,
 * so a new kind has to be added to both.
 */
#include "Ui/SkillsItems/Items/GmItemArt.h"

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Model/CpsPlayer.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

namespace {

constexpr u32 kNoValue = 255;

void ItemTexts(u32 item, u32 flags, u32 quantity, u32 owner, const TextWord** title, const TextWord** description) {
    ItCliComposeItemName(item, flags, quantity, owner, title, description);
}

// Kinds other than 0 and 1 are taken as upgrades; extra matters for kind 1 alone.
HGrTexture IconPicture(u32 kind, u32 id, u32 extra) {
    switch (kind) {
    case 0: return UiIconItemGet(id);
    case 1: return UiIconPvpItemGet(id, extra);
    default: return UiIconPvpUpgradeGet(id);
    }
}

// Both outputs are cleared first, so the early return for an unknown item leaves file 0 and flags
// 0. The flags keep just their low byte: 0x1234 comes out as 0x34.
void IconFile(u32 kind, u32 id, u32* file, u32* flags) {
    *file = *flags = 0;
    if (kind == 0) {
        // Item ids come from servers: one the client lost shows no file.
        const ItemClient::CItem* it = ItCliGetContext() ? ItCliItemFind(id) : nullptr;
        if (!it) {
            LogPrintfA(2, "item icon: item %u is not known", id);
            return;
        }
        *file = it->data.modelFileId;
        *flags = it->data.itemFlags & 0xFF;
    } else if (kind == 1) {
        const ConstItemPvpRecord* r = ConstItemPvpGet(id);
        *file = r->fileId;
        *flags = r->flags & 0xFF;
    } else {
        const ConstItemPvpUpgradeRecord* r = ConstItemPvpUpgradeGet(id);
        *file = r->fileId;
        *flags = r->flags & 0xFF;
    }
}

// The entries are matched to GmItemArtOps by position, so a reordered or inserted member there
// must be mirrored here.
const GmItemArtOps kDefaults = {
    ItemTexts,
    ItCliComposePvpItemName,
    AcctCliDescribeUnlock,
    [](u32 item, u32 flags) { return ItCliGetItemName(item, flags, 0); },
    ItCliGetItemQuantity,
    ItCliGetItemOwnerInventory,
    GmGetInventoryAgent,
    [](u32 agent) -> u32 { return AvIsCharacter(AgentId(agent)) ? 1 : 0; },
    // The agent view keeps no character value yet: every character reads
    // as having none.
    [](u32) { return kNoValue; },
    // The material table is not compiled yet: every material reads as
    // nameless and unflagged.
    [](u32 k, TextId* name, u32* flags) {
        ASSERT_MSG(k <= 40, "material index out of range");
        *name = 1;
        *flags = 0;
    },
    IconPicture,
    IconFile,
    CompositeFileForAppearance,
    [](u32 file) -> u32 { return ArchiveHasDefault() && ArchiveCheckFile(nullptr, file, 0) ? 1 : 0; },
};
const GmItemArtOps* s_ops = &kDefaults;

}  // namespace

// Only the pointer is kept, so an installed table must stay alive until another one replaces it.
void GmItemArtInstall(const GmItemArtOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const GmItemArtOps& GmItemArtDefaults() {
    return kDefaults;
}

const GmItemArtOps& GmItemArt() {
    return *s_ops;
}
