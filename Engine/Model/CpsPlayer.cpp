/*
 * Builds a player character's model from a packed 32-bit appearance word, the worn items and an
 * optional emblem. The constructor unpacks the word, settles on a race, sex and profession whose
 * assets exist, opens the skeleton and fills the body parts. Later calls change parts or
 * visibility and record the affected components as bits in the geometry and texture dirty masks.
 * LinkItemModels turns those masks into layer textures and one geometry combine, then clears them.
 * Game table lookups go through the replaceable s_tables, and the ops table near the end serves
 * callers that hold a plain CompositeBase.
 */
#include "Engine/Model/CpsPlayer.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsInt.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlTex.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"

namespace {

// Counts indices 0 to 10. The appearance counts and the choice mapping refuse profession 0, while
// the colour lists and asset checks accept it.
constexpr u32 kProfessions = 11;
constexpr u32 kRaces = 3;
constexpr u32 kModelFlags = 256;
constexpr u32 kModelFlagsAlt = 272;
constexpr u32 kModelFlagsItem = 1;  // only the armour layer
// Visibility and dirty masks use bit i for component i, so 0x1 is the face and 0x7 adds the hair
// covering (1) and the hair (2).
constexpr u16 kHead = 0x1, kHeadAndHair = 0x7;
// This and the headgear list below are compared with the file number in a costume slot; the two
// row constants after them are compared with costume table rows.
constexpr u32 kCostumeHidingAll = 2801;
constexpr u32 kHeadgearHidingHead[] = {2784, 2795, 2804, 3548, 3668};
constexpr u32 kBodyRowHidingAll = 15;
constexpr u32 kHeadRowsHidingHead[] = {10, 12, 13, 16, 17};
constexpr u8 kNeutralColour[5] = {128, 64, 0, 64, 128};

// ---- the game tables

u32 GameAppearanceCount(u32 feature, u32 race, u32 profession, u32 sex) {
    // A refused argument counts as no choices. With profession 0, FaceComposite therefore finds no
    // race range and stays with the stored race.
    if (feature >= CPS_FEATURES || race >= kRaces || profession < 1 || profession > 10 || sex > 1)
        return 0;
    return ConstCharAppearanceCount(feature, race, profession, sex);
}

// The outputs are written on success alone. Callers preload them with the raw value and the stored
// race, which then stand when the mapping fails. A hair style has six bits, so 32 to 63 can arrive
// here and are refused.
bool GameMapFeature(u32 feature, u32 value, u32 profession, u32 sex, u32* index, u32* race) {
    if ((feature != CPS_FEATURE_HAIR_COLOUR && feature != CPS_FEATURE_HAIR_STYLE &&
         feature != CPS_FEATURE_SKIN_COLOUR) ||
        profession < 1 || profession > 10 || sex > 1 || value >= 32)
        return false;
    // Locals keep a failed lookup from disturbing the caller's preloaded values.
    u32 i = 0, set = 0;
    if (!ConstCharFlatToChoice(feature, profession, sex, value, &i, &set))
        return false;
    *index = i;
    *race = set;
    return true;
}

// Returns the colours as one flat run of bytes, five to a colour, so colour n starts at byte 5 *
// n. The count is zeroed first so that refused arguments read as an empty list.
const u8* GameSkin(u32 race, u32 sex, u32 profession, u32* count) {
    *count = 0;
    if (race > 3 || sex > 1 || profession >= kProfessions)
        return nullptr;
    const u8(*list)[5] = ConstColorSkinList(race, sex == 1, profession, count);
    return *count ? list[0] : nullptr;
}

const u8* GameHair(u32 race, u32 sex, u32 profession, u32* count) {
    *count = 0;
    if (race > 3 || sex > 1 || profession >= kProfessions)
        return nullptr;
    const u8(*list)[5] = ConstColorHairList(race, sex == 1, profession, count);
    return *count ? list[0] : nullptr;
}

// Filled by position, so the entries must stay in the member order of CompositePlayerTables.
const CompositePlayerTables kGameTables = {
    GameAppearanceCount,
    GameMapFeature,
    GameSkin,
    GameHair,
    [](u32 profession) {
        return profession < kProfessions ? ConstProfessionChapter(profession) : 0u;
    },
    [](u32 team) { return team ? ConstTeamColor(team) : 0u; },
    // The body table is keyed by its column 3.
    [](u32 id, u32 column) -> u32 {
        if (column >= CONST_COSTUME_COLUMNS)
            return 0;
        // Rows count from 1, which leaves 0 free to mean that the id was not found.
        for (u32 row = 1; row <= CONST_COSTUME_ROWS; ++row)
            if (ConstCostumeGridGet(row, column, 3) == id)
                return row;
        return 0;
    },
    [](u32 id, u32 column) {
        return column < CONST_COSTUME_COLUMNS ? ConstCostumeFind(id, column) : 0u;
    },
    []() -> HandleRecord* { return nullptr; },
};
// Holds a pointer and not a copy, so an installed table must outlive its use here.
const CompositePlayerTables* s_tables = &kGameTables;

// ---- definitions from the composite data file

// A definition whose every file word names a possible archive file; the
// words come from a downloaded file.
const CompositeDef* UsableDef(u32 id) {
    const CompositeDef* d = CompositeFindDef(id);
    if (!d)
        return nullptr;
    // Word 0 is the header with its flags, so the check starts at word 1. The sum is widened to 64
    // bits because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and pass. A word of 0 passes and
    // means that no file is given.
    for (u32 k = 1; k <= CPS_FILE_WORDS; ++k)
        if (u64(d->words[k]) + 1 > FILE_MAX_ID)
            return nullptr;
    return d;
}

// Gives 0 for an empty list, which SetPart takes as a request to empty the part.
u32 FirstOfList(u32 kind, u32 race, u32 profession) {
    u32 count = 0;
    const u16* ids = CompositeGetList(kind, race, profession, &count);
    return count ? ids[0] : 0;
}

// A definition holds the words for sex 1 at a fixed distance after those for sex 0.
u32 SexWord(u32 word, u32 sex) {
    return word + (sex == 1 ? CPS_SEX_OFFSET : 0);
}

// Gives 0 when the list is empty, the definition is unusable or the sex has no geometry.
// MissingAsset tests with this same function, so a combination it accepts yields a nonzero file in
// the constructor.
u32 SkeletonFile(u32 createFlags, u32 race, u32 sex, u32 profession) {
    const u32 kind = (createFlags & CPS_CREATE_ALT_SKELETON) ? CPS_LIST_SKELETON_ALT
                                                             : CPS_LIST_SKELETON;
    const CompositeDef* d = UsableDef(FirstOfList(kind, race, profession));
    return d ? d->words[SexWord(CPS_WORD_GEOMETRY, sex)] : 0;
}

u32 FaceList(u32 sex) {
    return sex == 1 ? CPS_LIST_FACE_SEX1 : CPS_LIST_FACE_SEX0;
}
u32 HairList(u32 sex) {
    return sex == 1 ? CPS_LIST_HAIR_SEX1 : CPS_LIST_HAIR_SEX0;
}

// Base body parts 3-6 and their lists.
constexpr u32 kBaseLists[4] = {3, 5, 6, 4};

// The first missing asset of a combination, or null.
const char* MissingAsset(u32 createFlags, u32 race, u32 sex, u32 profession) {
    // Race 3 fits in the appearance word but no race 3 exists.
    if (race >= kRaces)
        return "Missing race";
    // Four bits of the appearance word hold the profession, so 11 to 15 can arrive and must be
    // stopped before the lookups below.
    if (profession >= kProfessions)
        return "Missing profession";
    if (!SkeletonFile(createFlags, race, sex, profession))
        return "Missing skeleton";
    u32 count = 0;
    if (!CompositeGetList(FaceList(sex), race, profession, &count))
        return "Missing face";
    if (!CompositeGetList(HairList(sex), race, profession, &count))
        return "Missing hair";
    if (!s_tables->skinColours(race, sex, profession, &count) || !count)
        return "Missing skin color";
    if (!s_tables->hairColours(race, sex, profession, &count) || !count)
        return "Missing hair color";
    for (u32 kind = 3; kind <= 6; ++kind)
        if (!CompositeGetList(kind, race, profession, &count))
            return "Missing base composite";
    // Checks the first entry because that is the one InitBody will use. A list that exists but
    // whose first definition lacks geometry for this sex still fails the combination.
    for (u32 kind = 3; kind <= 6; ++kind) {
        const CompositeDef* d = UsableDef(FirstOfList(kind, race, profession));
        if (!d || !d->words[SexWord(CPS_WORD_GEOMETRY, sex)])
            return "Missing base geometry";
    }
    return nullptr;
}

// The log switch lets FindAssets report the requested combination once and stay quiet about the
// many it tries afterwards.
bool CheckAssets(u32 createFlags, u32 race, u32 sex, u32 profession, bool log) {
    const char* missing = MissingAsset(createFlags, race, sex, profession);
    if (missing && log)
        LogPrintfA(1, "Composite: %s [race %u, sex %u, profession %u]", missing, race, sex,
                   profession);
    return missing == nullptr;
}

// The search around asset gaps: races first, then the sex, then the
// professions. Starts beyond the tables (race 3, professions 11-15) are
// tested once, and the walk then starts from race and profession 0, so
// that it always ends.
bool FindAssets(u32 createFlags, u32* race, u32* sex, u32* profession) {
    // The three arguments are rewritten only when a substitute is found; on failure they keep the
    // requested values, which may lie outside the tables.
    if (CheckAssets(createFlags, *race, *sex, *profession, true))
        return true;
    const u32 r0 = *race < kRaces ? *race : 0;
    const u32 p0 = *profession < kProfessions ? *profession : 0;
    // The sex comes from a single bit, so unlike race and profession it needs no bounding.
    const u32 s0 = *sex;
    u32 r = r0, s = s0, p = p0;
    // True when bounding moved the start to a combination the first check did not cover; the loop
    // then tests that one before stepping.
    bool untested = r0 != *race || p0 != *profession;
    for (;;) {
        if (!untested) {
            // From race 2, sex 0, profession 4 the order is (0,0,4), (1,0,4), (2,1,4), (0,1,4),
            // (1,1,4), then (2,0,5). Each digit carries when it returns to its own start, so the
            // walk ends after at most 3 * 2 * 11 = 66 combinations.
            r = (r + 1) % kRaces;
            if (r == r0) {
                s ^= 1;
                if (s == s0) {
                    p = (p + 1) % kProfessions;
                    if (p == p0)
                        return false;
                }
            }
        }
        untested = false;
        if (CheckAssets(createFlags, r, s, p, false))
            break;
    }
    LogPrintfA(1, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", r, s, p);
    *race = r;
    *sex = s;
    *profession = p;
    return true;
}

// ---- the parts of a character

// An entry of a list, the stored race's list when the chosen race has none.
u32 ListEntry(u32 kind, u32 race, u32 storedRace, u32 profession, u32 index) {
    // An index past the end wraps round: index 7 in a list of 5 gives entry 2. The result is 0
    // when both races' lists are empty.
    u32 count = 0;
    const u16* ids = CompositeGetList(kind, race, profession, &count);
    if (!count)
        ids = CompositeGetList(kind, storedRace, profession, &count);
    return count ? ids[index % count] : 0;
}

struct Colour {
    u8 bytes[5];
};

// Finds a skin or hair colour in three steps: the mapped race's list, then the stored race's list,
// then the neutral colour. The colour is returned by value, so it does not depend on the table's
// memory.
Colour TableColour(bool skin, u32 feature, u32 appearance, u32 race, u32 sex, u32 profession) {
    u32 index = CompositeAppearanceFeature(feature, appearance), r = race;
    // The index goes in by value and comes back through the pointer. If the mapping fails, the raw
    // index and the stored race remain in use.
    s_tables->mapFeature(feature, index, profession, sex, &index, &r);
    auto table = skin ? s_tables->skinColours : s_tables->hairColours;
    u32 count = 0;
    const u8* list = table(r, sex, profession, &count);
    if (!list || !count)
        list = table(race, sex, profession, &count);
    Colour c;
    // The index wraps at the list length: index 12 in a list of 9 colours becomes 3 and reads
    // bytes 15 to 19.
    for (u32 k = 0; k < 5; ++k)
        c.bytes[k] = list && count ? list[5 * (index % count) + k] : kNeutralColour[k];
    return c;
}

// The face index runs through the races' faces in order; beyond them it
// stays with the stored race.
u32 FaceComposite(u32 appearance, u32 race, u32 sex, u32 profession) {
    u32 f = CompositeAppearanceFeature(CPS_FEATURE_FACE, appearance), faceRace = race;
    for (u32 r = 0, start = 0; r < kRaces; ++r) {
        const u32 n = s_tables->appearanceCount(CPS_FEATURE_FACE, r, profession, sex);
        // With 5, 4 and 6 faces for races 0 to 2, face 7 falls in race 1's range of 5 to 8 and
        // becomes its face 2. Face 20 lies beyond all 15, keeps its value and is wrapped by
        // ListEntry within the stored race's list.
        if (f < start + n) {
            faceRace = r;
            f -= start;
            break;
        }
        start += n;
    }
    return ListEntry(FaceList(sex), faceRace, race, profession, f);
}

u32 HairComposite(u32 appearance, u32 race, u32 sex, u32 profession) {
    u32 style = CompositeAppearanceFeature(CPS_FEATURE_HAIR_STYLE, appearance), hairRace = race;
    // On failure the raw style and stored race stay as set above, and ListEntry wraps the style
    // into the list.
    s_tables->mapFeature(CPS_FEATURE_HAIR_STYLE, style, profession, sex, &style, &hairRace);
    return ListEntry(HairList(sex), hairRace, race, profession, style);
}

Colour SkinColour(u32 appearance, u32 race, u32 sex, u32 profession) {
    return TableColour(true, CPS_FEATURE_SKIN_COLOUR, appearance, race, sex, profession);
}

Colour HairColour(u32 appearance, u32 race, u32 sex, u32 profession) {
    return TableColour(false, CPS_FEATURE_HAIR_COLOUR, appearance, race, sex, profession);
}

// Stands in for a null handle on the failure paths of CreateItemModel.
HModel EmptyModel() {
    const float origin[3] = {};
    return ModelCreateSimple(u"", origin);
}

// A model for combining with the composite's layer textures; null when the
// skeleton file cannot be had (logged).
HModel CreateSkeletonModel(u32 skeleton, u32 detail, const float position[3], u32 modelFlags) {
    // Checked before any texture is created, so this early return has nothing to release.
    if (!CompositeFilePresent(skeleton)) {
        LogPrintfA(2, "Composite: skeleton model file %#08x is missing", skeleton);
        return nullptr;
    }
    HandleRecord* textures[MDL_BLIT_SLOTS] = {};
    textures[CPS_BLIT_ARMOR] = CompositeCreateLayerTexture(CPS_BLIT_ARMOR, detail, CPS_TEX_FLAGS);
    // Bit 0 is set in the item preview flags and clear in both character flags (256 and 272), so a
    // preview gets the armour layer without emblem and skin.
    if (!(modelFlags & 1)) {
        textures[CPS_BLIT_EMBLEM] =
            CompositeCreateLayerTexture(CPS_BLIT_EMBLEM, detail, CPS_TEX_FLAGS);
        textures[CPS_BLIT_SKIN] = CompositeCreateLayerTexture(CPS_BLIT_SKIN, detail, CPS_TEX_FLAGS);
    }
    // An installed table may supply the cube; the game's own returns null, which leads to the cube
    // file. The supplied handle is closed below like the others, so the table must hand over a
    // reference of its own.
    textures[4] = s_tables->environmentCube();
    if (!textures[4] && CompositeFilePresent(CPS_CUBE_FILE)) {
        char16_t cube[FILE_NAME_CHARS];
        FileIdToName(CPS_CUBE_FILE, cube);
        textures[4] = GrTextureCubeOpenFile(cube, 0);
    }
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(skeleton, name);
    HModel model = ModelCreateForCombine(name, position, modelFlags, textures);
    // Gives up this function's references once the model has been created. Slots without a texture
    // are still null here, hence the Safe form.
    for (HandleRecord* t : textures)
        HandleCloseSafe(t);
    return model;
}

// Sets a part; an id the data file does not know, or whose files cannot
// be, empties it (logged). True when textures are still stand-ins.
bool SetPart(CompositeComponent* c, u32 id, u32 sex, u32 detail) {
    // Id 0 is an ordinary request for no part and is not logged. The definition is tested before
    // ComponentSetComposite so that its file words are in range when used.
    if (!id || !UsableDef(id)) {
        if (id)
            LogPrintfA(2, "Composite: unusable composite id %u", id);
        ComponentClear(c);
        return false;
    }
    u32 pending = 0;
    ComponentSetComposite(c, id, sex, detail, &pending);
    return pending != 0;
}

// The component owns both colour records. They are nulled after deletion so that a later clear
// does not free them twice.
void ClearDye(CompositeComponent* c) {
    delete c->colourA;
    delete c->colourB;
    c->colourA = c->colourB = nullptr;
}

// The slot must hold an item; a file number in the slot's info does not count by itself.
bool Shows(const CompositeBase* c, u32 slot, u32 id) {
    return c->slotItem[slot] && c->slotInfo[slot].file == id;
}

bool ShowsHeadgearHidingHead(const CompositeBase* c) {
    for (u32 id : kHeadgearHidingHead)
        if (Shows(c, CPS_SLOT_COSTUME_HEAD, id))
            return true;
    return false;
}

// The cast itself checks nothing, so the assertion is what guards against a composite of another
// kind.
CICompositePlayer* AsPlayer(CompositeBase* c) {
    ASSERT(c != nullptr && c->IsPlayer());
    return static_cast<CICompositePlayer*>(c);
}

}  // namespace

// Null brings back the game's own tables. Composites look values up through the pointer at each
// use, so a change also affects those already created.
void CompositePlayerTablesInstall(const CompositePlayerTables* tables) {
    s_tables = tables ? tables : &kGameTables;
}

const CompositePlayerTables* CompositePlayerGetTables() {
    return s_tables;
}

// From the low end the word holds sex (1 bit), height (4), skin colour (5), hair colour (5), face
// (5), profession (4), hair style (6) and race (2), which fill the 32 bits without gaps.
// CompositeAppearanceMake must keep the same layout.
u32 CompositeAppearanceFeature(u32 feature, u32 a) {
    switch (feature) {
    case CPS_FEATURE_FACE: return (a >> 15) & 0x1F;
    case CPS_FEATURE_HAIR_COLOUR: return (a >> 10) & 0x1F;
    case CPS_FEATURE_HAIR_STYLE: return (a >> 24) & 0x3F;
    case CPS_FEATURE_PROFESSION: return (a >> 20) & 0xF;
    case CPS_FEATURE_RACE: return a >> 30;
    case CPS_FEATURE_HEIGHT: return (a >> 1) & 0xF;
    case CPS_FEATURE_SEX: return a & 1;
    case CPS_FEATURE_SKIN_COLOUR: return (a >> 5) & 0x1F;
    default: ASSERT(feature < CPS_FEATURES); return 0;
    }
}

i32 CompositeAppearanceHeight(u32 a) {
    const u32 v = CompositeAppearanceFeature(CPS_FEATURE_HEIGHT, a);
    // Reads the four bits as a signed number from -8 to 7: a stored 13 means -3.
    return v >= 8 ? i32(v) - 16 : i32(v);
}

u32 CompositeAppearanceMake(u32 face, u32 hairColour, u32 hairStyle, u32 profession, u32 race,
                            i32 height, u32 sex, u32 skinColour) {
    // Values too large for their field lose their high bits instead of spilling into a neighbour:
    // face 33 becomes 1. A height of -3 is stored as 13, which CompositeAppearanceHeight turns
    // back.
    return (face & 0x1F) << 15 | (hairColour & 0x1F) << 10 | (hairStyle & 0x3F) << 24 |
           (profession & 0xF) << 20 | (race & 3) << 30 | (u32(height) & 0xF) << 1 | (sex & 1) |
           (skinColour & 0x1F) << 5;
}

float CompositePlayerScale(u32 profession, u32 sex, i32 height) {
    static const float kBase[kProfessions] = {1.0f,  1.05f, 1.0f, 0.95f, 1.03f, 1.05f,
                                              1.05f, 1.0f,  1.03f, 1.0f, 1.0f};
    const float base = profession < kProfessions ? kBase[profession] : 1.0f;
    float lo = base - 0.08f, hi = base + 0.08f;
    if (sex == 1) {
        // Both ends move down together, so the range stays 0.16 wide for either sex.
        lo -= 0.06f;
        hi -= 0.06f;
    }
    // Heights -8 to 7 make 15 steps, hence the factor 1/15. For profession 1, sex 1 the range is
    // 0.91 to 1.07; height -8 gives 0.91, height 7 gives 1.07 and height 0 about 0.995.
    return lo + float(height + 8) * (hi - lo) * 0.06666667f;
}

// Passes an id whose definition is usable, belongs to exactly this profession and lacks the DEV
// flag. SetItem relies on this before it fetches the definition without a null check.
bool CompositeValidate(u32 profession, u32 id) {
    const CompositeDef* d = UsableDef(id);
    if (!d) {
        LogPrintfA(2, "Composite::ValidateComposite(): unknown composite id %u", id);
        return false;
    }
    if (CompositeDefProfession(*d) != profession) {
        LogPrintfA(2, "Composite item %u is not compatible with character profession %u", id,
                   profession);
        return false;
    }
    if (d->words[0] & CPS_HEADER_DEV) {
        LogPrintfA(2,
                   "Composite::ValidateComposite(): Composite item %u marked with DEV flag used "
                   "in LIVE build",
                   id);
        return false;
    }
    return true;
}

CICompositePlayer::CICompositePlayer(u32 flags, u32 detailLevel, u32 word,
                                     const float position[3], float* scale) {
    ASSERT(position != nullptr && detailLevel <= 1);
    appearance = word;
    detail = detailLevel;
    createFlags = flags;
    // Marks the components as having no item in the combined model until LinkItemModels assigns
    // part numbers.
    std::fill(itemPart, itemPart + CPS_COMPONENTS, u8(CPS_NOT_COMBINED));
    race = CompositeAppearanceFeature(CPS_FEATURE_RACE, word);
    sex = CompositeAppearanceFeature(CPS_FEATURE_SEX, word);
    profession = CompositeAppearanceFeature(CPS_FEATURE_PROFESSION, word);
    // May replace the three members while the appearance member keeps the requested word. Later
    // code must therefore take race, sex and profession from the members and not from the word.
    const bool found = FindAssets(createFlags, &race, &sex, &profession);
    if (found) {
        const u32 skeleton = SkeletonFile(createFlags, race, sex, profession);
        model = CreateSkeletonModel(skeleton, detail, position,
                                    (createFlags & CPS_CREATE_MODEL_272) ? kModelFlagsAlt
                                                                         : kModelFlags);
        // A model that opens but cannot take parts is still shown; LinkItemModels then skips both
        // its textures and its combine.
        combinable = model && CompositeModelTakesParts(model);
    } else {
        LogPrintfA(2, "Composite: Failed to find any composite assets [race %u, sex %u, "
                      "profession %u]",
                   race, sex, profession);
    }
    // Reached when no combination was found and also when the chosen skeleton file is absent, so
    // the scale call below has a model in both cases.
    if (!model) {
        model = ModelApiCreate(u"", position, 0, nullptr);
        // Bounded again: the search did not pick them.
        race = race < kRaces ? race : 0;
        profession = profession < kProfessions ? profession : 0;
    }
    // Uses the profession and sex actually chosen, but the height from the requested word.
    const float s = CompositePlayerScale(profession, sex, CompositeAppearanceHeight(word));
    ModelSetScale(model, s);
    if (scale)
        *scale = s;
    assets = found;
    // The part lists are known to be filled only for a combination the search accepted.
    if (found)
        InitBody();
    MarkDirty();
}

CICompositePlayer::~CICompositePlayer() {
    for (CompositeComponent& c : items)
        ComponentClear(&c);
    for (CompositeComponent& c : body)
        ComponentClear(&c);
}

// Fills component 0 with the face, 2 with the hair and 3 to 6 with the base body. Colour A carries
// the hair colour and colour B the skin colour, so the face takes both. Component 1, the hair
// covering, has no body part.
void CICompositePlayer::InitBody() {
    const Colour skin = SkinColour(appearance, race, sex, profession);
    const Colour hair = HairColour(appearance, race, sex, profession);
    // A pending bit makes LinkItemModels ask again for the textures of that component.
    auto set = [this](u32 i, u32 id) {
        if (SetPart(&body[i], id, sex, detail))
            texturePending |= 1u << i;
    };
    set(0, FaceComposite(appearance, race, sex, profession));
    // SetPart may have emptied the part, in which case there is nothing to colour.
    if (body[0].compositeId) {
        ComponentSetColorB(&body[0], skin.bytes);
        ComponentSetColorA(&body[0], hair.bytes);
    }
    set(2, HairComposite(appearance, race, sex, profession));
    if (body[2].compositeId)
        ComponentSetColorA(&body[2], hair.bytes);
    // Component and list numbers differ: components 3, 4, 5 and 6 draw on lists 3, 5, 6 and 4.
    for (u32 k = 0; k < 4; ++k) {
        set(3 + k, FirstOfList(kBaseLists[k], race, profession));
        if (body[3 + k].compositeId)
            ComponentSetColorB(&body[3 + k], skin.bytes);
    }
}

// Switches components in both the body and the item mask. Bits already in the wanted state add
// nothing to the dirty masks. Callers follow up with MarkDirty themselves.
void CICompositePlayer::SetBoth(u16 bits, bool on) {
    const u16 base = baseVisible, item = itemVisible;
    if (on) {
        baseVisible |= bits;
        itemVisible |= bits;
    } else {
        baseVisible &= u16(~bits);
        itemVisible &= u16(~bits);
    }
    // What changed must be combined again.
    const u16 changed = u16((base ^ baseVisible) | (item ^ itemVisible));
    geometryDirty |= changed;
    textureDirty |= changed;
}

// Records the change in the masks without calling MarkDirty, which is left to the caller so that
// several clears share one call.
void CICompositePlayer::ClearItemComponent(u32 i) {
    ComponentClear(&items[i]);
    geometryDirty |= u16(1u << i);
    textureDirty |= u16(1u << i);
}

// Works out head and hair visibility from the two costume slots. The full hiding costume wins
// outright. Otherwise the parts are shown first and the head hidden afterwards; in the other order
// the show would undo the hide.
void CICompositePlayer::CostumeVisibility() {
    if (Shows(this, CPS_SLOT_COSTUME_BODY, kCostumeHidingAll)) {
        SetBoth(kHeadAndHair, false);
        return;
    }
    SetBoth(kHeadAndHair, true);
    if (ShowsHeadgearHidingHead(this))
        SetBoth(kHead, false);
}

// Puts a composite on the component its definition names, replacing what was there. Returns false,
// with nothing changed, when the id fails validation or has no component.
bool CICompositePlayer::SetItem(u32 id, u32 colour, u32 flags, u32 dye) {
    if (!CompositeValidate(profession, id))
        return false;
    const u32 i = ComponentOfComposite(CompositeGetDef(id));
    if (i >= CPS_COMPONENTS) {
        LogPrintfA(2, "CICompositePlayer::SetItem(): Undefined component for composite item %u.",
                   id);
        return false;
    }
    // Wearing the same id again skips the reload and the geometry combine; its dye is still
    // applied anew below.
    if (items[i].compositeId != id) {
        u32 pending = 0;
        ComponentSetComposite(&items[i], id, sex, detail, &pending);
        if (pending)
            texturePending |= 1u << i;
        geometryDirty |= u16(1u << i);
    }
    if (!ConstItemColorIsDefault(colour, flags)) {
        ColorAdjust a;
        ConstItemColorGet(colour, flags, dye, &a);
        ComponentSetDye(&items[i], a);
    } else {
        // An item worn undyed after a dyed one shows its own colours.
        ClearDye(&items[i]);
    }
    // The costume tables have one column per profession from 1 to 10, so profession 1 reads column
    // 0 and profession 0 has none. These rows can hide parts here but not show them again;
    // CostumeVisibility, RemoveItem and SetPartVisibility do that.
    if (profession >= 1 && profession <= 10) {
        if (s_tables->costumeBodyRow(id, profession - 1) == kBodyRowHidingAll)
            SetBoth(kHeadAndHair, false);
        const u32 row = s_tables->costumeHeadRow(id, profession - 1);
        for (u32 r : kHeadRowsHidingHead)
            if (row == r)
                SetBoth(kHead, false);
    }
    // Set even when the id is unchanged, since the dye may differ.
    textureDirty |= u16(1u << i);
    MarkDirty();
    return true;
}

// Costume slots affect visibility and do not pass through SetItem here. Other slots flagged as
// composite become parts of the combined model, and the rest go to the base class.
void CICompositePlayer::RefreshSlot(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    if (slot == CPS_SLOT_COSTUME_HEAD) {
        // Clears the items on the hair covering and hair components before the head's visibility
        // is worked out again.
        ClearItemComponent(1);
        ClearItemComponent(2);
        CostumeVisibility();
        MarkDirty();
    } else if (slot == CPS_SLOT_COSTUME_BODY) {
        CostumeVisibility();
        MarkDirty();
    } else if (slotInfo[slot].flags & CPS_ITEM_FLAG_COMPOSITE) {
        const CompositeSlotInfo& s = slotInfo[slot];
        SetItem(s.file, s.colour, s.flags, s.dye);
    } else {
        CompositeBase::RefreshSlot(slot);
    }
}

// Unlike RefreshSlot this has no special case for the costume slots: the composite flag alone
// decides the path.
void CICompositePlayer::ReapplySlot(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    if (slotInfo[slot].flags & CPS_ITEM_FLAG_COMPOSITE) {
        const CompositeSlotInfo& s = slotInfo[slot];
        SetItem(s.file, s.colour, s.flags, s.dye);
    } else {
        CompositeBase::ReapplySlot(slot);
    }
}

// Must run while the slot still describes the item being removed, because Shows and the lookups
// below read the slot's records.
void CICompositePlayer::RemoveItem(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    if (slot == CPS_SLOT_COSTUME_BODY) {
        // Undoes what the costume hid, then applies the hiding headgear again if it is still worn.
        // The headgear test has to come second because the show also uncovers the head.
        if (Shows(this, CPS_SLOT_COSTUME_BODY, kCostumeHidingAll))
            SetBoth(kHeadAndHair, true);
        if (ShowsHeadgearHidingHead(this))
            SetBoth(kHead, false);
        MarkDirty();
        return;
    }
    if (slot == CPS_SLOT_COSTUME_HEAD) {
        // The mirror case: the head comes back with the headgear gone, unless the full hiding
        // costume is still worn and hides it again.
        if (ShowsHeadgearHidingHead(this))
            SetBoth(kHead, true);
        if (Shows(this, CPS_SLOT_COSTUME_BODY, kCostumeHidingAll))
            SetBoth(kHeadAndHair, false);
        MarkDirty();
        return;
    }
    if (!(slotInfo[slot].flags & CPS_ITEM_FLAG_COMPOSITE)) {
        CompositeBase::RemoveItem(slot);
        return;
    }
    const u32 id = slotInfo[slot].file;
    const CompositeDef* d = CompositeFindDef(id);
    const u32 i = d ? ComponentOfComposite(d) : CPS_COMPONENT_NONE;
    if (i >= CPS_COMPONENTS) {
        LogPrintfA(2,
                   "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.",
                   id);
        return;
    }
    // The component is cleared whatever composite it currently holds; the slot's id serves just to
    // find it.
    ClearItemComponent(i);
    // Hair and the item covering it go together.
    if (i == 1 || i == 2)
        ClearItemComponent(3 - i);
    MarkDirty();
}

void CICompositePlayer::SetPartVisibility(u32 setBase, u32 clearBase, u32 setItem,
                                          u32 clearItem) {
    const u16 base = baseVisible, item = itemVisible;
    // Clearing comes before setting, so a bit given in both arguments ends up set: 0xFF with clear
    // 0x7 and set 0x1 becomes 0xF9.
    baseVisible = u16((baseVisible & ~clearBase) | setBase);
    itemVisible = u16((itemVisible & ~clearItem) | setItem);
    const u16 changed = u16((base ^ baseVisible) | (item ^ itemVisible));
    geometryDirty |= changed;
    textureDirty |= changed;
    MarkDirty();
}

u32 CICompositePlayer::GetItemClassFlags(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    if (!slotItem[slot])
        return 0;
    if (!(slotInfo[slot].flags & CPS_ITEM_FLAG_COMPOSITE))
        return CompositeBase::GetItemClassFlags(slot);
    const u32 id = slotInfo[slot].file;
    const CompositeDef* d = CompositeFindDef(id);
    const u32 i = d ? ComponentOfComposite(d) : CPS_COMPONENT_NONE;
    if (i >= CPS_COMPONENTS) {
        LogPrintfA(2,
                   "CICompositePlayer::GetItemClassFlags(): Undefined component for composite "
                   "item %u.",
                   id);
        return 0;
    }
    // Part numbers and class flags date from LinkItemModels, so an item that got no part in its
    // last rebuild reports 0.
    return itemPart[i] != CPS_NOT_COMBINED ? partClassFlags[itemPart[i]] : 0;
}

// Brings the model up to date with the dirty masks and returns true once no component waits for
// textures. Textures are applied while the file list is gathered, and the geometry is combined in
// one call at the end.
bool CICompositePlayer::LinkItemModels() {
    // Face, the hair covering and hair share their layer regions.
    if (textureDirty & 7)
        textureDirty |= 7;
    const bool linked = CompositeBase::LinkItemModels();
    ASSERT(linked);
    for (u32 i = 0; i < CPS_COMPONENTS; ++i) {
        if (!(texturePending & (1u << i)))
            continue;
        u32 a = 0, b = 0;
        ComponentRefreshTextures(&body[i], &a);
        ComponentRefreshTextures(&items[i], &b);
        if (!a && !b) {
            texturePending &= ~(1u << i);
            geometryDirty |= u16(1u << i);
            textureDirty |= u16(1u << i);
        }
    }
    if (geometryDirty || textureDirty) {
        // Part numbers are positions in the file list built below, so the old ones are dropped
        // before counting again.
        std::fill(itemPart, itemPart + CPS_COMPONENTS, u8(CPS_NOT_COMBINED));
        u32 files[CPS_PLAYER_PARTS];
        u32 n = 0;
        for (u32 i = 0; i < CPS_COMPONENTS; ++i) {
            const bool dirty = textureDirty & (1u << i);
            const bool bodyCounted = (baseVisible & (1u << i)) && body[i].compositeId;
            const bool itemCounted = (itemVisible & (1u << i)) && items[i].compositeId;
            u32 keepBase = 0;
            // An item's geometry normally takes the place of the body's; a nonzero keepBase asks
            // for both. A hidden or empty item gives file 0, which leaves the body part in place.
            const u32 itemFile = itemCounted ? ComponentGetGeometry(&items[i], &keepBase) : 0;
            if (bodyCounted) {
                // If component 3 has a body file and an item that keeps the base, the body becomes
                // part n and the item part n + 1. Without keepBase the item alone becomes part n.
                // The body's textures are applied in either case, and before the item's.
                const u32 file = ComponentGetGeometry(&body[i], nullptr);
                if (file && (!itemFile || keepBase) && n < CPS_PLAYER_PARTS)
                    files[n++] = file;
                if (dirty && combinable)
                    ComponentApplyTextures(&body[i], model, profession, sex, i, detail);
            }
            // The bound protects the fixed array. An item that finds no room keeps the
            // not-combined mark, so GetItemClassFlags reports 0 for it.
            if (itemFile && n < CPS_PLAYER_PARTS) {
                itemPart[i] = u8(n);
                files[n++] = itemFile;
                if (dirty && combinable)
                    ComponentApplyTextures(&items[i], model, profession, sex, i, detail);
            }
        }
        // A texture change alone skips the combine. The class flags are zeroed first so that
        // entries beyond the new part count do not keep old values.
        if (n && geometryDirty && combinable) {
            std::fill(partClassFlags, partClassFlags + CPS_PLAYER_PARTS, 0u);
            ModelCombinePartIds(model, n, files, partClassFlags);
        }
    }
    geometryDirty = textureDirty = 0;
    return texturePending == 0;
}

bool CICompositePlayer::IsGeometryReady(HModel m) {
    // Without the create flag the model counts as ready even before its geometry has arrived.
    return !(createFlags & CPS_CREATE_NEED_GEOMETRY) || ModelHasGeometry(m);
}

u32 CICompositePlayer::GetProfession() {
    return profession;
}

// Applies a new appearance word in place where possible. Returns false when race, sex or
// profession differ, because skeleton and part lists depend on them; the character is then
// unchanged and *scale holds the current scale.
bool CICompositePlayer::SetAppearance(u32 word, float* scale) {
    if (scale)
        *scale = ModelGetScale(model);
    // Compares field by field, giving one bit per feature, so that each change redoes just the
    // parts it touches.
    u32 changed = 0;
    for (u32 f = 0; f < CPS_FEATURES; ++f)
        if (CompositeAppearanceFeature(f, word) != CompositeAppearanceFeature(f, appearance))
            changed |= 1u << f;
    if (!changed)
        return true;
    if (changed & (1u << CPS_FEATURE_PROFESSION | 1u << CPS_FEATURE_RACE | 1u << CPS_FEATURE_SEX))
        return false;
    const float s = CompositePlayerScale(profession, sex, CompositeAppearanceHeight(word));
    if (changed & (1u << CPS_FEATURE_HEIGHT))
        ModelSetScale(model, s);
    if (scale)
        *scale = s;
    // Stored before the asset test, so a character without parts still compares its next word with
    // this one.
    appearance = word;
    // A character made without assets has no parts to change.
    if (!assets)
        return true;
    const Colour skin = SkinColour(word, race, sex, profession);
    const Colour hair = HairColour(word, race, sex, profession);
    const bool skinChanged = changed & (1u << CPS_FEATURE_SKIN_COLOUR);
    const bool hairColourChanged = changed & (1u << CPS_FEATURE_HAIR_COLOUR);
    const bool faceChanged = changed & (1u << CPS_FEATURE_FACE);
    const bool styleChanged = changed & (1u << CPS_FEATURE_HAIR_STYLE);
    if (skinChanged) {
        // Skips components 1 and 2, since the hair covering has no body part and the hair takes no
        // skin colour.
        for (u32 i : {0u, 3u, 4u, 5u, 6u})
            if (body[i].compositeId)
                ComponentSetColorB(&body[i], skin.bytes);
        textureDirty = 0xFFFF;
    }
    // The face shows hair and skin colour as well as its own shape, so any of the three sets it up
    // again. Its geometry is marked only when the face itself changed.
    if (faceChanged || hairColourChanged || skinChanged) {
        SetPart(&body[0], FaceComposite(word, race, sex, profession), sex, detail);
        if (body[0].compositeId) {
            ComponentSetColorA(&body[0], hair.bytes);
            ComponentSetColorB(&body[0], skin.bytes);
        }
        if (faceChanged)
            geometryDirty |= 1;
        textureDirty |= 1;
    }
    if (hairColourChanged || styleChanged) {
        SetPart(&body[2], HairComposite(word, race, sex, profession), sex, detail);
        if (body[2].compositeId)
            ComponentSetColorA(&body[2], hair.bytes);
        // Bit 4 is component 2, the hair. A new colour needs its textures alone; a new style needs
        // the geometry too.
        textureDirty |= 4;
        if (styleChanged)
            geometryDirty |= 4;
    }
    // A change of height alone was dealt with by the scale and adds no texture bits.
    if (textureDirty)
        MarkDirty();
    return true;
}

void CICompositePlayer::ClearItems() {
    for (CompositeComponent& c : items)
        ComponentClear(&c);
    // Marks every component, since body parts that an item had replaced must come back.
    geometryDirty = textureDirty = 0xFFFF;
    MarkDirty();
}

// Builds the emblem into the model's emblem texture and puts the emblem part on component 7. It
// needs a team colour, a record or both; the early returns leave parts and masks as they were.
void CICompositePlayer::SetEmblem(u32 teamColour, const u32* record) {
    u32 count = 0;
    const u16* list = CompositeGetList(CPS_LIST_EMBLEM, race, profession, &count);
    if (!count) {
        LogPrintfA(2, "Composite: no emblems found for profession %u", profession);
        return;
    }
    if (!teamColour && !record) {
        LogPrintfA(2, "Composite: an emblem needs a team colour or an emblem record");
        return;
    }
    HGrTexture texture = nullptr;
    // The texture handle obtained here is released by the HandleClose further down; the returns in
    // between come after no texture was found.
    ModelGetTexture(model, CPS_BLIT_EMBLEM, &texture, nullptr);
    if (!texture) {
        LogPrintfA(2, "Composite: emblem texture not found in model for profession %u",
                   profession);
        return;
    }
    // A copy, so that an unknown pattern can be replaced without writing to the caller's record.
    u32 words[CPS_EMBLEM_WORDS] = {};
    if (record) {
        for (u32 k = 0; k < CPS_EMBLEM_WORDS; ++k)
            words[k] = record[k];
        // Guild records come from servers: an unknown pattern shows none.
        if (words[CPS_EMBLEM_PATTERN] > CPS_EMBLEM_PATTERNS) {
            LogPrintfA(2, "Composite: unknown emblem pattern %u", words[CPS_EMBLEM_PATTERN]);
            words[CPS_EMBLEM_PATTERN] = 0;
        }
    }
    CompositeBuildDyedTexture(texture, detail, teamColour, record ? words : nullptr);
    HandleClose(texture);
    if (teamColour) {
        const u32 c = s_tables->teamColour(teamColour);
        // Splits the colour into fractions, highest byte first: 0xFF8000 gives 1.0, about 0.502
        // and 0.0. The fourth value is fixed at 0.
        const float v[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                            float(c & 0xFF) / 255.0f, 0.0f};
        ModelSetEffectVector(model, CPS_EFFECT_TEAM, v);
    }
    // The old id is kept so that a new pattern or colour on the same emblem part redoes the
    // textures without a geometry combine.
    const u32 old = body[7].compositeId;
    if (SetPart(&body[7], list[0], sex, detail))
        texturePending |= 0x80;
    textureDirty |= 0x80;
    if (body[7].compositeId != old)
        geometryDirty |= 0x80;
    MarkDirty();
}

// Empties the part; the team vector and the texture contents set by SetEmblem are not touched.
void CICompositePlayer::RemoveEmblem() {
    ComponentClear(&body[7]);
    geometryDirty |= 0x80;
    textureDirty |= 0x80;
    MarkDirty();
}

bool CICompositePlayer::GetEquipment(CompositeEquipment* out) const {
    ASSERT(out != nullptr);
    *out = {};
    out->appearance = appearance;
    // The order of this list sets the order of the output. Empty and non-composite slots leave no
    // gap: with just slots 4 and 3 filled, slot 4 becomes entry 0 and slot 3 entry 1.
    for (u32 slot : {4u, 2u, 6u, 3u, 5u}) {
        const CompositeSlotInfo& s = slotInfo[slot];
        if (!slotItem[slot] || !(s.flags & CPS_ITEM_FLAG_COMPOSITE))
            continue;
        const u32 n = out->count++;
        out->ids[n] = s.file;
        out->colours[n] = s.colour;
        // 0 says that the item does not carry the dye flag. An item that does but has dye 0 gets
        // CPS_DYE_UNDYED, so the two cases stay distinct.
        out->dyes[n] = !(s.flags & CPS_ITEM_DYE) ? 0 : s.dye ? s.dye : CPS_DYE_UNDYED;
    }
    return true;
}

u32 CICompositePlayer::GetCompositeGeometry(u32 id, CICompositePlayer* player) {
    return CompositeItemGeometry(id, player ? player->sex : 0);
}

// Makes a model of one item by itself, with its dye. The player may be null and supplies nothing
// but the sex, with 0 as the default.
HModel CICompositePlayer::CreateItemModel(CICompositePlayer* player, u32 itemId,
                                          const float position[3]) {
    ASSERT(position != nullptr);
    CompositeSlotInfo info = {};
    // Item ids come from servers.
    if (!itemId || !CompositeGetClientOps()->getItem(itemId, &info) ||
        !(info.flags & CPS_ITEM_FLAG_COMPOSITE)) {
        LogPrintfA(2, "CICompositePlayer::CreateItemModel(): Item %u is no composite item.",
                   itemId);
        return EmptyModel();
    }
    const u32 id = info.file;
    const CompositeDef* d = UsableDef(id);
    // Types below the first item type are not items, so a body part's id is refused here.
    if (!d || CompositeDefType(*d) < CPS_TYPE_FIRST_ITEM) {
        LogPrintfA(2, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.",
                   id);
        return EmptyModel();
    }
    const float origin[3] = {};
    // Shared geometry is opened directly as a model file, so the search for sex and skeleton below
    // does not apply.
    if (const u32 shared = d->words[CPS_WORD_SHARED_GEOMETRY]) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(shared, name);
        return ModelApiCreate(name, origin, 0, nullptr);
    }
    u32 sex = player ? player->sex : 0;
    u32 geometry = d->words[SexWord(CPS_WORD_GEOMETRY, sex)];
    if (!geometry) {
        // An item made for one sex alone is shown in that form. The flipped value is kept so that
        // skeleton and textures match the geometry.
        sex ^= 1;
        geometry = d->words[SexWord(CPS_WORD_GEOMETRY, sex)];
    }
    if (!geometry) {
        LogPrintfA(2, "CICompositePlayer::CreateItemModel(): No geometry defined for composite "
                      "id %u.",
                   id);
        return EmptyModel();
    }
    const u32 p = CompositeDefProfession(*d);
    const u32 campaign = s_tables->professionCampaign(p);
    // Campaigns count from 1 and races from 0, so campaign 2 selects race 1. Campaign 0 falls back
    // to race 0.
    const u32 r = campaign ? campaign - 1 : 0;
    const u32 skeleton = p < kProfessions ? SkeletonFile(0, r, sex, p) : 0;
    if (!skeleton) {
        LogPrintfA(2, "Composite: Failed to find skeleton for composite item %u", info.file);
        return EmptyModel();
    }
    HModel model = CreateSkeletonModel(skeleton, 1, position, kModelFlagsItem);
    if (!model)
        return EmptyModel();
    // The bare model is returned when it cannot take the item's parts.
    if (!CompositeModelTakesParts(model))
        return model;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(geometry, name);
    const char16_t* names[1] = {name};
    ModelCombineParts(model, 1, names, nullptr);
    // A temporary component that carries the composite and dye to the texture step. It is cleared
    // before returning, after its textures have been applied.
    CompositeComponent part;
    ComponentSetComposite(&part, id, sex, 1, nullptr);
    if (!ConstItemColorIsDefault(info.colour, info.flags)) {
        ColorAdjust a;
        ConstItemColorGet(info.colour, info.flags, info.dye, &a);
        ComponentSetDye(&part, a);
    }
    const u32 component = ComponentOfComposite(d);
    if (component < CPS_COMPONENTS)
        ComponentApplyTextures(&part, model, p, sex, component, 1);
    ComponentClear(&part);
    return model;
}

// Adapts the class to plain function pointers. The entries are filled by position and must follow
// the member order of CompositePlayerOps; the static table stays valid for the whole run.
const CompositePlayerOps* CompositePlayerRealOps() {
    static const CompositePlayerOps ops = {
        [](u32 flags, u32 detail, u32 appearance, const float position[3],
           float* scale) -> CompositeBase* {
            return new CICompositePlayer(flags, detail, appearance, position, scale);
        },
        [](CompositeBase* c, u32 id, u32 colour, u32 flags, u32 dye) {
            AsPlayer(c)->SetItem(id, colour, flags, dye);
        },
        [](CompositeBase* c) { AsPlayer(c)->ClearItems(); },
        [](CompositeBase* c, u32 appearance, float* scale) {
            return AsPlayer(c)->SetAppearance(appearance, scale);
        },
        [](CompositeBase* c, u32 setBase, u32 clearBase, u32 setItem, u32 clearItem) {
            AsPlayer(c)->SetPartVisibility(setBase, clearBase, setItem, clearItem);
        },
        [](CompositeBase* c, CompositeEquipment* out) { return AsPlayer(c)->GetEquipment(out); },
        [](CompositeBase* c, u32 team) { AsPlayer(c)->SetEmblem(team, nullptr); },
        [](CompositeBase* c, u32 team, const void* record) {
            AsPlayer(c)->SetEmblem(team, static_cast<const u32*>(record));
        },
        [](CompositeBase* c) { AsPlayer(c)->RemoveEmblem(); },
        [](u32 id, CompositeBase* player) {
            // The geometry and item model entries accept null or a composite that is not a player
            // and then use sex 0, whereas the entries that act on a character assert through
            // AsPlayer.
            return CICompositePlayer::GetCompositeGeometry(
                id, player && player->IsPlayer() ? AsPlayer(player) : nullptr);
        },
        [](CompositeBase* player, u32 itemId, const float position[3]) {
            return CICompositePlayer::CreateItemModel(
                player && player->IsPlayer() ? AsPlayer(player) : nullptr, itemId, position);
        },
    };
    return &ops;
}

// Gives 0 when there is no default composite or it is not a player.
u32 CompositeDefaultPlayerSex() {
    CompositeBase* d = CompositeGetDefault();
    return d && d->IsPlayer() ? AsPlayer(d)->sex : 0;
}

u32 CompositeFileForAppearance(u32 file) {
    return CompositeItemGeometry(file, CompositeDefaultPlayerSex());
}
