// The character model's neighbours as linked: the composites and the model
// library, the drawn models' extent from the graphics library. The game
// tables hold no starter outfit or default dyes yet: those stand-ins give
// none.
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCharacter.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlUpdate.h"
#include "Ui/Controls/UiCharModel.h"
#include "Ui/Pregame/UiChModel.h"

namespace {

// Appends to what out already holds: with 3 floats present, two vectors grow it to 9 and the first
// lands at indices 3 to 5. A null out means the caller does not want this list.
void Triples(const TArray<Vec3>& in, TArray<float>* out) {
    if (!out)
        return;
    const u32 start = out->Count();
    out->SetCount(start + 3 * in.Count());
    for (u32 i = 0; i < in.Count(); ++i) {
        (*out)[start + 3 * i] = in[i].x;
        (*out)[start + 3 * i + 1] = in[i].y;
        (*out)[start + 3 * i + 2] = in[i].z;
    }
}

// The initialiser is positional, so the entries must keep the member order of UiChModelOps.
// Neighbours of the same signature, such as CompositeClearItems and CompositeSetDefault, would
// swap without a compile error.
const UiChModelOps s_defaults = {
    [](u32 appearance, const float* position, HModel* main) -> HCompositePlayer {
        return CompositeCreatePlayer(3, 0, appearance, position, main, nullptr);
    },
    [](HCompositePlayer c, u32 appearance, float* scale) -> u32 {
        return CompositeSetAppearance(c, appearance, scale) ? 1 : 0;
    },
    [](HCompositePlayer c, u32 item, const UiChDye* dye, u32 flag) {
        // Only the first of the four dye words is passed on; without a dye the word is 0.
        CompositeSetItem(c, item, dye ? dye->words[0] : 0, flag);
    },
    CompositeClearItems,
    CompositeSetDefault,
    // The controls' dressing: hands, stance and the item client's items.
    [](HCompositePlayer c, HModel main, const u32* equipment, u32 slot) {
        UiCharModelEquipSlot(c, main, equipment, nullptr, slot, 0);
    },
    HandleClose,
    HandleDup,
    [](u32 fileId) -> HModel {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        const float origin[3] = {0, 0, 0};
        return AvModel().create(name, origin, 0);
    },
    ModelHasGeometry,
    ModelGetLinkLocation,
    [](HModel parent, u32 location, HModel child) { ModelLink(parent, location, child, 0); },
    ModelUnlink,
    ModelSetPosition,
    ModelSetOpacity,
    [](HModel model, TArray<HGrModel>* out, float seconds) { AvModel().update(model, out, seconds, 0); },
    [](HModel model, u32 effect, u32 on) {
        if (on)
            ModelAddEffect(model, effect);
        else
            ModelRemoveEffect(model, effect);
    },
    [](HModel model, u32 key, TArray<float>* points, TArray<float>* directions) {
        // The library fills Vec3 arrays, so the results are collected locally and then flattened
        // onto the caller's float arrays. Either of those may be null.
        TArray<Vec3> p, d;
        ModelGetAttachPoints(model, key, &p, &d);
        Triples(p, points);
        Triples(d, directions);
    },
    ModelGetScale,
    [](HModel model, u32 key, u32* first, u32* count) { ModelFindSequence(model, key, count, first); },
    [](HModel model, u32 index) {
        // Value-initialised, so the returned seconds is not indeterminate should the query leave
        // the record unfilled.
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(model, index, &info);
        return info.seconds;
    },
    ModelPlaySequenceIndex,
    // The height the drawn models' bounding spheres span.
    [](const HGrModel* models, u32 count) {
        // Null handles and handles that yield no GrModel are dropped, so the list can be shorter
        // than count; the bounding call below must use the list's own size.
        std::vector<GrModel*> objects;
        for (u32 i = 0; i < count; ++i)
            if (GrModel* m = models[i] ? GrModelFromHandle(models[i]) : nullptr)
                objects.push_back(m);
        const float centre[2] = {0, 0};
        float radius = 0, z[2] = {0, 0};
        GrBoundModelsCylinder(u32(objects.size()), objects.data(), centre, &radius, z);
        // An empty or inverted span gives 0, not a negative height: z of -10 and 60 gives 70. The
        // radius is only there because the call returns one.
        return z[1] > z[0] ? z[1] - z[0] : 0.0f;
    },
    RandU32,
    [](u32, UiChDye* out) { *out = UiChDye{}; },
    [](u32, u32, u32, u32* flag) {
        *flag = 0;
        return 0u;
    },
};

}  // namespace

const UiChModelOps* UiChModelDefaultOps() {
    // The table has static storage: the pointer stays valid for the whole run and is not the
    // caller's to free.
    return &s_defaults;
}
