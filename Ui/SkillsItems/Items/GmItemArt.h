#pragma once
// What the item tooltips and the item icon read of the item client, the
// compiled item tables, the agent view and the archive; the defaults are
// those systems. Tests put fakes in.
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"

struct GmItemArtOps {
    // Tooltip texts. The description may come back null.
    void (*itemTexts)(u32 item, u32 flags, u32 quantity, u32 owner, const TextWord** title,
                      const TextWord** description);
    void (*pvpItemTexts)(u32 index, u32 flags, const TextWord** title, const TextWord** description);
    void (*upgradeTexts)(u32 index, u32 flags, const TextWord** title, const TextWord** description);
    const TextWord* (*itemName)(u32 item, u32 flags);
    u32 (*itemQuantity)(u32 item);
    u32 (*itemOwnerInventory)(u32 item);  // 0 when no inventory holds it
    u32 (*inventoryAgent)(u32 inventory);
    u32 (*isCharacter)(u32 agent);
    u32 (*characterValue)(u32 agent);
    // The material table's record k (0..40): its name text and flags byte.
    void (*material)(u32 k, TextId* name, u32* flags);
    // Icons: the picture (a new handle) and the texture file with its flags
    // byte; kind 0 item, 1 competitive item (extra: its dye), 2 upgrade.
    HGrTexture (*iconPicture)(u32 kind, u32 id, u32 extra);
    void (*iconFile)(u32 kind, u32 id, u32* file, u32* flags);
    u32 (*appearanceFile)(u32 file);  // the per-appearance substitute
    u32 (*fileHeld)(u32 file);
};

// Null puts the defaults back.
void GmItemArtInstall(const GmItemArtOps* ops);
const GmItemArtOps& GmItemArtDefaults();
const GmItemArtOps& GmItemArt();
