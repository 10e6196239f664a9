#pragma once
// The account client: what belongs to the player's account rather than to
// one character while a game server is joined. Feature counts, the three
// unlock sets and the template files, in context slot 10; server messages
// 16-19 and 23-30 on the game channel (0, 0); it sends nothing.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/IdMgr.h"
#include "Text/AcctTemplate.h"
#include "Text/TextCoded.h"

// --- Context -----------------------------------------------------------------

struct AcctCliFeature {
    u32 id, total, used;
};

// Where one unlocked upgrade's modifier words lie in the pool.
struct AcctCliUpgradeEntry {
    u32 id, first, count;
};
struct AcctCliUpgrades {
    TArray<u32> pool;
    TArray<AcctCliUpgradeEntry> entries;  // by id ascending
    BitArray bits;
};

enum : u32 {
    ACCTCLI_UPGRADES_COMMITTED = 0x1,
};

struct AcctCliUnlocks {
    BitArray set1;
    AcctCliUpgrades upgrades;
    AcctCliUpgrades staging;  // a complete upgrade set being received
    BitArray skills;
    u32 flags;
};

// A folder below a kind's root; the name is its path relative to the root,
// folders separated by backslashes.
struct AcctCliFolder {
    HashNode node;
    u32 id;
    char16_t* name;
    u32 kind;
};

union AcctCliTemplateData {
    AcctSkillTemplate skill;
    AcctEquipTemplate equip;
    u32 words[50];
};
static_assert(sizeof(AcctSkillTemplate) == 140 && sizeof(AcctEquipTemplate) == 200);

// A template; the name is its file's path relative to the root without
// ".txt", folders separated by backslashes. Data all zero until loaded.
struct AcctCliTemplate {
    HashNode node;
    u32 id;
    char16_t* name;
    u32 storage;  // 0: a file of the folder tree
    u32 kind;
    AcctCliTemplateData data;
};

enum : u32 {
    ACCTCLI_KIND_SKILLS = 0,
    ACCTCLI_KIND_EQUIPMENT = 1,
    ACCTCLI_KINDS = 2,
};
enum : u32 {
    ACCTCLI_SCAN_NONE,
    ACCTCLI_SCAN_RUNNING,
    ACCTCLI_SCAN_DONE,
};

struct AcctCliTemplateStore {
    u32 scan[ACCTCLI_KINDS];
    IdMgr<AcctCliFolder> folders;  // id 0 never names one
    THash<AcctCliFolder> folderIndex;
    IdMgr<AcctCliTemplate> templates;  // id 0 never names one
    THash<AcctCliTemplate> templateIndex;
};

struct AcctCliContext {
    TArray<AcctCliFeature> features;  // by id ascending
    AcctCliTemplateStore store;
    AcctCliUnlocks unlocks;

    AcctCliContext();
    static void* operator new(size_t size);
    static void operator delete(void* p);
};

AcctCliContext* AcctCliGetContext();
void* AcctCliContextCreate();
void AcctCliContextDestroy(void* context);
void AcctCliRegisterSlot();
// Leaving the game server: the feature counts and the staging copy go.
void AcctCliReset();

u32 AcctCliGetFeatureAvailable(u32 id);
u32 AcctCliGetFeatureTotal(u32 id);

// --- Messages and game events ------------------------------------------------

void AcctCliMsgRegister();
constexpr u32 ACCTCLI_MSG_RECV_COUNT = 12;
struct CliRecvDef;
const CliRecvDef* AcctCliMsgRecvTable();

enum : u32 {
    ACCTCLI_EVENT_FEATURE = 0x10000001,           // {id, total, used}
    ACCTCLI_EVENT_TEMPLATE_ADDED = 0x10000002,    // id
    ACCTCLI_EVENT_TEMPLATE_REMOVED = 0x10000003,  // id
    ACCTCLI_EVENT_TEMPLATES_SCANNED = 0x10000004, // kind
    ACCTCLI_EVENT_TEMPLATE_UPDATED = 0x10000005,  // id
    ACCTCLI_EVENT_SET1_CLEARED = 0x100000A4,      // {id}
    ACCTCLI_EVENT_UPGRADE_REMOVED = 0x100000A5,   // {id}
    ACCTCLI_EVENT_SKILL_CLEARED = 0x100000A6,     // {id}
    ACCTCLI_EVENT_SET1_SET = 0x100000BB,          // {id, value 1, value 2, value 3}
    ACCTCLI_EVENT_SET1_REPLACED = 0x100000BC,
    ACCTCLI_EVENT_UPGRADE_UNLOCKED = 0x100000BD,  // AcctCliUnlockEvent
    ACCTCLI_EVENT_SKILL_UNLOCKED = 0x100000C0,    // {id, 0}
    ACCTCLI_EVENT_SKILLS_REPLACED = 0x100000C1,
    ACCTCLI_EVENT_TEXT = 0x100000C3,              // the text of message 23
    ACCTCLI_EVENT_UPGRADES_COMMITTED = 0x100000F9,
};

struct AcctCliUnlockEvent {
    u32 id;
    const TextWord* name;
    const TextWord* description;
    u32 firstWord;  // of the upgrade record
};

// --- Unlock sets ---------------------------------------------------------------

void AcctCliGetUpgradeSet(const BitArray** out);
void AcctCliGetSkillSet(const BitArray** out);
u32 AcctCliUpgradesCommitted();
// Name and description of a PvP upgrade (0-389) with the account's own
// modifier words when it is unlocked, else with the record's.
void AcctCliDescribeUnlock(u32 upgrade, u32 flags, const TextWord** name, const TextWord** description);
void AcctCliUnlocksFree(AcctCliUnlocks* u);

// --- Template files ------------------------------------------------------------

// Out results of the template operations.
enum : u32 {
    ACCTCLI_TEMPLATE_UNDECODABLE = 0,
    ACCTCLI_TEMPLATE_BAD_NAME = 1,
    ACCTCLI_TEMPLATE_FILE_FAILED = 2,
    ACCTCLI_TEMPLATE_DONE = 3,
};
constexpr u32 ACCTCLI_TEMPLATE_NAME_CHARS = 260;
// A file larger than this holds no build code (the longest is 84
// characters); reading it is refused.
constexpr u32 ACCTCLI_TEMPLATE_FILE_MAX = 256;

// The name rule: 1 when at least one character remains in out (n units).
u32 AcctCliTemplateCleanName(const char16_t* name, char16_t* out, u32 n);

void AcctCliTemplateScan(u32 kind);
u32 AcctCliTemplateIsScanned(u32 kind);
void AcctCliTemplateUnload(u32 kind);
const char16_t* AcctCliTemplateFolderName(u32 folder);
// Iterators: *cursor 0 starts; 1 and the next id in *cursor, or 0 and
// *cursor 0 at the end.
u32 AcctCliTemplateFolderNext(u32 kind, const char16_t* folderPath, u32* cursor);
u32 AcctCliTemplateNext(u32 kind, u32 storage, u32* cursor);
u32 AcctCliTemplateNextInFolder(u32 kind, const char16_t* folderPath, u32* cursor);
const char16_t* AcctCliTemplateName(u32 id);
const char16_t* AcctCliTemplateDisplayName(u32 id);
u32 AcctCliTemplateStorage(u32 id);
u32 AcctCliTemplateKind(u32 id);
// Empty when there is no documents folder.
void AcctCliTemplateRootPath(u32 kind, char16_t* out);

u32 AcctCliLoadSkillTemplate(u32 id, AcctSkillTemplate* out, u32* result);
u32 AcctCliLoadEquipmentTemplate(u32 id, AcctEquipTemplate* out, u32* result);
u32 AcctCliSaveSkillTemplate(u32 storage, const char16_t* name, const AcctSkillTemplate* data, u32* result);
u32 AcctCliSaveEquipmentTemplate(u32 storage, const char16_t* name, const AcctEquipTemplate* data, u32* result);
u32 AcctCliTemplateRename(u32 id, const char16_t* name, u32* result);
u32 AcctCliTemplateDelete(u32 id, u32* result);
// 0 skill code, 1 equipment code, 2 no template code.
u32 AcctCliTemplateCodeKind(const char16_t* text);

// Forwarders to the template codes.
void AcctCliTemplateEncodeSkills(const AcctSkillTemplate* t, TArray<char16_t>* out);
u32 AcctCliTemplateDecodeSkills(const char16_t* code, AcctSkillTemplate* t);
void AcctCliTemplateEncodeEquipment(const AcctEquipTemplate* t, TArray<char16_t>* out);
u32 AcctCliTemplateDecodeEquipment(const char16_t* code, AcctEquipTemplate* t);
u32 AcctCliTemplateUsesSecondary(const AcctSkillTemplate* t);
u32 AcctCliTemplateTrimSecondary(AcctSkillTemplate* t);

void AcctCliTemplateStoreReset(AcctCliTemplateStore* s);
