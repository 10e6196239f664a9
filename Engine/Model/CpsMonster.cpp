/*
 * Builds composites whose model comes from a character's record or from given file ids, with
 * listed parts combined into it. CompositeMonsterCreate collects the tint, files and cached skin,
 * has CreateNpcModel open the model, then tints the skin and caches it under the character id for
 * the next one of its kind. Bad ids from outside are logged or passed over: a missing model file
 * gives a placeholder, and a model that cannot take its parts is opened again without them.
 */
#include "Engine/Model/CpsMonster.h"

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Model/CpsCache.h"
#include "Engine/Model/CpsInt.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPieces.h"
#include "Engine/Model/MdlQuery.h"
#include "Text/ConstItem.h"

namespace {

constexpr float kHueStep = 0.0628f;
constexpr float kShiftStep = 0.01f;
constexpr u32 kTintNeutralScale = 100;
constexpr u32 kNpcModelFlags = 4;

// The agent's part ids, at most eight; ids no archive file can have are
// dropped (they come from servers).
u32 EnumParts(u32 agent, u32 ids[CPS_NPC_PARTS]) {
    const CompositeClientOps* c = CompositeGetClientOps();
    u32 cursor = 0, id = 0, n = 0, read = 0;
    while (read < CPS_NPC_PARTS && c->enumCompositeData(agent, &cursor, &id)) {
        // Bad ids count towards the limit as well, so a long run of them cannot keep the loop
        // going; n counts only the ids kept.
        ++read;
        if (!id || u64(id) > FILE_MAX_ID) {
            LogPrintfA(2, "Composite: agent %u lists bad part id %u", agent, id);
            continue;
        }
        ids[n++] = id;
    }
    // Reaching the limit is enough for the warning; whether another id would follow is not asked.
    if (read == CPS_NPC_PARTS)
        LogPrintfA(1,
                   "CharCliCharacterEnumCompositeData() returned more than %u composite ids and "
                   "the model geometry was truncated.",
                   CPS_NPC_PARTS - 1);
    return n;
}

// A model that cannot take parts keeps what it shows.
bool Combine(HModel model, u32 count, const u32* ids) {
    if (!CompositeModelTakesParts(model))
        return false;
    ModelCombinePartIds(model, count, ids, nullptr);
    return true;
}

HModel Placeholder(const float position[3]) {
    return ModelApiCreate(u"", position, 0, nullptr);
}

bool NameOf(u32 file, char16_t name[FILE_NAME_CHARS]) {
    if (!file || u64(file) > FILE_MAX_ID)
        return false;
    FileIdToName(file, name);
    return true;
}

HModel CreateNpcModel(u32 agent, u32 characterFlags, u32 file, HGrTexture skin,
                      const float position[3]) {
    char16_t name[FILE_NAME_CHARS];
    // NameOf goes first: it fills the name and rejects ids out of range before the archive is
    // asked about them.
    if (!NameOf(file, name) || !CompositeFilePresent(file)) {
        LogPrintfA(2, "Composite: monster model file %#08x is missing", file);
        return Placeholder(position);
    }
    const CompositeClientOps* c = CompositeGetClientOps();
    const u32 flags = (characterFlags & CPS_CHAR_SILENT_OUTSIDE_PVP) && c->getInstanceType() == 0
                          ? kNpcModelFlags
                          : 0;
    HGrTexture textures[MDL_BLIT_SLOTS] = {skin};
    HModel model = nullptr;
    if (characterFlags & CPS_CHAR_FROM_COMPOSITES) {
        u32 ids[CPS_NPC_PARTS];
        const u32 n = EnumParts(agent, ids);
        if (n) {
            model = ModelCreateForCombine(name, position, flags, textures);
            if (model && !Combine(model, n, ids)) {
                // A model created for combining is not kept without its parts; it is closed, and
                // the plain creation below takes over.
                HandleClose(model);
                model = nullptr;
            }
        }
    }
    if (!model)
        model = ModelApiCreate(name, position, flags, textures);
    // Depends on the character flag alone, whereas the model flag above also needs instance type
    // 0.
    if (characterFlags & CPS_CHAR_SILENT_OUTSIDE_PVP)
        ModelSetSoundParam(model, CPS_MONSTER_SOUND_PARAM, 1);
    return model;
}

}  // namespace

bool CompositeModelTakesParts(HModel model) {
    const ModelAnimDef* a = ModelFromHandle(model)->animDef;
    // Without the header flag a model qualifies only if it has no sequences; with the flag their
    // number does not matter.
    if (!a || !a->parent || (!(a->flags & MDL_ANIM_HEADER_1) && a->sequenceCount)) {
        LogPrintfA(2, "Composite: model '%S' cannot take parts",
                   ModelFileLabel(a ? a->header.name : u"").text);
        return false;
    }
    return true;
}

CompositeMonster* CompositeMonsterCreate(u32 agent, u32 characterId, const float position[3],
                                         float* scale) {
    ASSERT(position != nullptr);
    const CompositeClientOps* c = CompositeGetClientOps();
    const u32 tint = c->getAgentTint(agent);
    u32 file = 0, skinFile = 0;
    if (!c->getCharacter(characterId, &file, &skinFile)) {
        LogPrintfA(2, "Composite: unknown character %u", characterId);
        // File 0 makes CreateNpcModel log the model as missing and return the placeholder.
        file = skinFile = 0;
    }
    HGrTexture skin = CompositeCacheFind(CPS_CACHE_SKIN, characterId, nullptr);
    // Kept in a variable because the skin handle may be filled from the file below, and a freshly
    // opened skin still needs its tint.
    const bool cached = skin != nullptr;
    char16_t name[FILE_NAME_CHARS];
    if (!cached && skinFile) {
        if (NameOf(skinFile, name))
            skin = GrTextureOpenFile(name, CPS_TEX_FLAGS);
        else
            LogPrintfA(2, "Composite: character %u names bad skin file %u", characterId, skinFile);
    }
    auto* composite = new CompositeMonster;
    composite->model = CreateNpcModel(agent, c->getAgentFlags(agent), file, skin, position);
    ModelSetLayer(composite->model, CPS_MODEL_LAYER);
    HandleCloseSafe(skin);

    // The casts make the low three bytes signed: tint 0x64000AF6 gives hue -10, saturation 10,
    // value 0 and a scale of 100 percent.
    const i8 hue = i8(tint), saturation = i8(tint >> 8), value = i8(tint >> 16);
    // A scale of 0 (no tint word at all) keeps the model's size.
    const u32 percent = (tint >> 24) ? tint >> 24 : kTintNeutralScale;
    const bool tinted = hue || saturation || value;
    // A cached skin already carries its tint, and adjusting it again would shift the colours
    // twice. An untinted skin from a file is cached as well, which saves opening it again.
    if (!cached && (tinted || skinFile)) {
        HGrTexture t = nullptr;
        // The texture is taken from the model, not from the skin handle, which is null when the
        // character has no skin file and the model uses its own.
        ModelGetTexture(composite->model, CPS_BLIT_SKIN, &t, nullptr);
        if (tinted && t) {
            GrTextureAdjustColor(t, 0.0f, 1.0f, float(hue) * kHueStep,
                                 1.0f + float(saturation) * kShiftStep,
                                 1.0f + float(value) * kShiftStep);
        } else if (tinted) {
            LogPrintfA(2,
                       "Monster class %u specifies a hue shift but model does not use "
                       "MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                       characterId, file);
        }
        if (t) {
            CompositeCacheAdd(CPS_CACHE_SKIN, characterId, t, 0);
            // The cache duplicated the handle, so this one is closed here.
            HandleClose(t);
        }
    }
    // 150 percent gives 1.5. The caller gets the factor even at 100 percent, when the model itself
    // is left alone.
    const float s = float(percent) * kShiftStep;
    if (percent != kTintNeutralScale)
        ModelSetScale(composite->model, s);
    if (scale)
        *scale = s;
    return composite;
}

CompositeMonster* CompositeMonsterFromFiles(u32 modelFile, u32 partFile,
                                            const float position[3]) {
    ASSERT(position != nullptr);
    auto* composite = new CompositeMonster;
    char16_t name[FILE_NAME_CHARS];
    if (!NameOf(modelFile, name) || !CompositeFilePresent(modelFile)) {
        LogPrintfA(2, "Composite: model file %#08x is missing", modelFile);
        composite->model = Placeholder(position);
    } else {
        HModel model = nullptr;
        // A part id out of range is passed over, and the model is opened without it.
        if (partFile && u64(partFile) <= FILE_MAX_ID) {
            model = ModelCreateForCombine(name, position, 0, nullptr);
            if (model && !Combine(model, 1, &partFile)) {
                HandleClose(model);
                model = nullptr;
            }
        }
        composite->model = model ? model : ModelApiCreate(name, position, 0, nullptr);
    }
    ModelSetLayer(composite->model, CPS_MODEL_LAYER);
    return composite;
}

void CompositeMonsterSetNpcParts(CompositeBase* composite, u32 agent) {
    ASSERT(composite != nullptr && composite->model != nullptr);
    if (!(CompositeGetClientOps()->getAgentFlags(agent) & CPS_CHAR_FROM_COMPOSITES))
        return;
    u32 ids[CPS_NPC_PARTS];
    const u32 n = EnumParts(agent, ids);
    // The result can be dropped: a refusal comes before anything is combined, so the model is
    // unchanged.
    if (n)
        Combine(composite->model, n, ids);
}
