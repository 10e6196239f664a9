#pragma once
// The player composite: a skeleton, a face, a hair style, four base body
// parts and an emblem chosen by the appearance word, with worn item
// composites replacing or covering body parts. The parts' geometry is
// combined into the one model, their textures copied into its layers.
// Appearance words and item ids come from servers: whatever they hold ends
// in a logged fallback, never the process.
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/CpsComponent.h"

constexpr u32 CPS_PLAYER_PARTS = 16;
constexpr u32 CPS_NOT_COMBINED = 255;
constexpr u32 CPS_DYE_UNDYED = 43;  // the dye an undyed dyeable item reports
constexpr u32 CPS_CUBE_FILE = 296939;
constexpr u32 CPS_EFFECT_TEAM = 3;

enum : u32 {  // appearance features
    CPS_FEATURE_FACE,
    CPS_FEATURE_HAIR_COLOUR,
    CPS_FEATURE_HAIR_STYLE,
    CPS_FEATURE_PROFESSION,
    CPS_FEATURE_RACE,
    CPS_FEATURE_HEIGHT,
    CPS_FEATURE_SEX,
    CPS_FEATURE_SKIN_COLOUR,
    CPS_FEATURES,
};

enum : u32 {  // create flags
    CPS_CREATE_ALT_SKELETON = 0x1,
    CPS_CREATE_MODEL_272 = 0x2,
    CPS_CREATE_NEED_GEOMETRY = 0x4,
};

// The raw value of a feature; the height is the 4-bit field, see
// CompositeAppearanceHeight.
u32 CompositeAppearanceFeature(u32 feature, u32 appearance);
i32 CompositeAppearanceHeight(u32 appearance);  // -8..7
// The model scale of a character.
float CompositePlayerScale(u32 profession, u32 sex, i32 height);
// The appearance word of the given features (values cut to their fields).
u32 CompositeAppearanceMake(u32 face, u32 hairColour, u32 hairStyle, u32 profession, u32 race,
                            i32 height, u32 sex, u32 skinColour);

// The game tables and the map the player composite reads. Every entry is
// safe with any argument: out-of-range ones answer 0, false or null.
struct CompositePlayerTables {
    // Choices of a feature for race 0-2.
    u32 (*appearanceCount)(u32 feature, u32 race, u32 profession, u32 sex);
    // A hair colour (1), hair style (2) or skin colour (7) value as an index
    // within one race's list; false leaves *index and *race as they are.
    bool (*mapFeature)(u32 feature, u32 value, u32 profession, u32 sex, u32* index, u32* race);
    // 5-byte colours; null with count 0 for none.
    const u8* (*skinColours)(u32 race, u32 sex, u32 profession, u32* count);
    const u8* (*hairColours)(u32 race, u32 sex, u32 profession, u32* count);
    u32 (*professionCampaign)(u32 profession);
    u32 (*teamColour)(u32 team);  // 0xAARRGGBB; 0 for no team
    // 1-based rows of the body and headgear costume tables, 0 for none.
    u32 (*costumeBodyRow)(u32 id, u32 professionIndex);
    u32 (*costumeHeadRow)(u32 id, u32 professionIndex);
    // A reference on the current map's environment cube for models; null
    // without a map.
    HandleRecord* (*environmentCube)();
};
// Null restores the game tables and no map.
void CompositePlayerTablesInstall(const CompositePlayerTables* tables);
const CompositePlayerTables* CompositePlayerGetTables();

class CICompositePlayer : public CompositeBase {
public:
    // Always yields a model: the placeholder (logged) when the composite
    // data have nothing to build a character from.
    CICompositePlayer(u32 createFlags, u32 detail, u32 appearance, const float position[3],
                      float* scale);
    ~CICompositePlayer() override;

    u32 GetItemClassFlags(u32 slot) override;
    void RefreshSlot(u32 slot) override;
    void ReapplySlot(u32 slot) override;
    void RemoveItem(u32 slot) override;
    bool LinkItemModels() override;
    bool IsGeometryReady(HModel model) override;
    u32 GetProfession() override;
    bool IsPlayer() const override { return true; }

    bool SetItem(u32 id, u32 colour, u32 flags, u32 dye);
    bool SetAppearance(u32 appearance, float* scale);
    void SetPartVisibility(u32 setBase, u32 clearBase, u32 setItem, u32 clearItem);
    void ClearItems();
    void SetEmblem(u32 teamColour, const u32* record);
    void RemoveEmblem();
    bool GetEquipment(CompositeEquipment* out) const;

    // Player may be null (sex 0).
    static u32 GetCompositeGeometry(u32 id, CICompositePlayer* player);
    static HModel CreateItemModel(CICompositePlayer* player, u32 itemId,
                                  const float position[3]);

    u32 appearance = 0;
    CompositeComponent body[CPS_COMPONENTS];
    u32 partClassFlags[CPS_PLAYER_PARTS] = {};
    u8 itemPart[CPS_COMPONENTS];
    CompositeComponent items[CPS_COMPONENTS];
    u16 geometryDirty = 0xFFFF;
    u16 textureDirty = 0xFFFF;
    u32 texturePending = 0;
    u16 baseVisible = 0xFFFF;
    u16 itemVisible = 0xFFFF;
    u32 createFlags = 0;
    u32 profession = 0, detail = 0, race = 0, sex = 0;
    // False when no combination had every asset: the placeholder shows.
    bool assets = false;
    // False when the skeleton cannot take parts: nothing is combined.
    bool combinable = false;

private:
    void InitBody();
    void ClearItemComponent(u32 index);
    void CostumeVisibility();
    void SetBoth(u16 bits, bool on);
};

// Whether the profession may wear the composite; logged when not.
bool CompositeValidate(u32 profession, u32 id);

// The player's calls for the handle API (CompositeSetPlayerOps).
const CompositePlayerOps* CompositePlayerRealOps();
// The sex of the default composite, 0 when it is none or no player
// (CompositeSetDefaultSexSource).
u32 CompositeDefaultPlayerSex();
// An icon file of a composite item for the default player's appearance; 0
// when the composite has no such file.
u32 CompositeFileForAppearance(u32 file);
