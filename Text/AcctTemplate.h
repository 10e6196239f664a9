#pragma once
// Build-template codes: skill sets and competitive equipment packed into bit
// streams and written as base64 text without padding.
#include "Base/rtl/Array.h"
#include "Base/rtl/BitIo.h"
#include "Base/rtl/Types.h"

struct AcctSkillTemplate {
    u32 primary;    // 1-10
    u32 secondary;  // 0-10
    u32 attributeCount;
    u32 attributes[12];
    u32 ranks[12];
    u32 skills[8];  // 0: empty slot
};

struct AcctEquipItem {
    u32 slot;
    u32 item;
    u32 upgradeCount;
    u32 upgrades[3];
    u32 colour;  // 0 or 2-13
};
struct AcctEquipTemplate {
    u32 itemCount;  // 0-7
    AcctEquipItem items[7];
};

void AcctSkillTemplateToText(const AcctSkillTemplate* t, TArray<char16_t>* out);
void AcctEquipTemplateToText(const AcctEquipTemplate* t, TArray<char16_t>* out);
u32 AcctSkillTemplateFromText(const char16_t* code, AcctSkillTemplate* t);
u32 AcctEquipTemplateFromText(const char16_t* code, AcctEquipTemplate* t);
// 0 skill template, 1 equipment template, 2 invalid.
u32 AcctTemplateClassify(BitReader* r, AcctSkillTemplate* skill, AcctEquipTemplate* equip);
// The bytes a pasted code stands for, as the readers see them.
void AcctTemplateTextToBytes(const char16_t* code, TArray<u8>* bytes);
u32 AcctSkillTemplateDropUnusedSecondary(AcctSkillTemplate* t);
// Equipment slots 7 and 8 are never stored: items of those slots are dropped
// and the rest packed in order. Returns how many were dropped.
u32 AcctEquipTemplateDropUnstoredSlots(AcctEquipTemplate* t);
