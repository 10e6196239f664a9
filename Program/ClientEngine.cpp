// The engine modules plugged into the seams of the modules below them: the
// download queue's expansions, the map's terrain texture conversion, the
// placed models of the controls, and the model entries of start-up.
#include "Archive/Dn.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Program/ClientProgram.h"

namespace {

const DnBloatHooks kBloatHooks = {
    [](u32 size, const void* data, TArray<u8>* out, void** job) {
        return GrImageLoadAtex(size, data, out, reinterpret_cast<ImgAtexBloatState**>(job));
    },
    ModelBloatDownloaded,
    [](u32 fileId, u32 size, const void* data) -> u32 {
        return MapRebloatDownloaded(fileId, size, static_cast<const u8*>(data), nullptr, nullptr,
                                    nullptr);
    },
    // Counted a success whatever the map answers.
    [](u32 size, const void* data, TArray<u8>* out) {
        MapBloatTerrainTexture(size, static_cast<const u8*>(data), out);
    },
};

// The terrain's own answer; content already in its loaded form needs nothing.
bool ConvertTerrainTexture(u32 size, const u8* data, TArray<u8>* out) {
    const u32 before = out->Count();
    TrnTexFileBloatHook(size, data, out);
    return out->Count() > before || TrnTexFileIsBloated(data, size);
}

const ModelOps kModelOps = {
    ModelApiCreate,
    // The time record's second word is the update flags: none.
    [](HModel model, TArray<HandleRecord*>* parts, const ModelTime* time) {
        ModelApiUpdate(model, parts, time->seconds, 0);
    },
    ModelApiPlaySequence,
};

}  // namespace

void ClientPlugEngine(ClientModules* m) {
    DnSetBloatHooks(&kBloatHooks);
    static MapNeighbours neighbours = *MapDefaultNeighbours();
    neighbours.terrainConvertTexture = ConvertTerrainTexture;
    neighbours.modelViewChanged = ModelViewChanged;
    neighbours.modelSuspendImpostors = ModelSuspendImpostors;
    MapSetNeighbours(&neighbours);
    ModelInstall(&kModelOps);
    m->modelSetKeepShared = ModelSetKeepDefinitions;
    m->modelSuspendImpostors = ModelSuspendImpostors;
    m->modelFullDetailPush = ModelForceFullDetail;
}
