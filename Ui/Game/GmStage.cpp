// What the labels, the cinematic effects and the completion window reach
// outside the HUD.
#include "Ui/Game/GmStage.h"

#include "Base/os/File.h"
#include "Client/Chat/CommCli.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlSeq.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmApi.h"

namespace {

// Supplies the HUD's transient displays with a replaceable table of functions for what they read
// and trigger outside the HUD. The defaults wrap the client modules and the model layer, several
// testing first that a module's context exists and giving a neutral value otherwise. GmStageN
// reads the table in use, so a swap by GmStageSetNeighbours takes effect at its next call.
constexpr u32 kBannerModelFlags = 18;
constexpr u32 kBannerPlayFlags = 4;

// The order must match the fields of GmStageNeighbours. Without a mission context the map id is
// CONST_MISSION_COUNT, one past the table, for which the record lookup gives null.
const GmStageNeighbours s_defaults = {
    [] { return MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetFlag2() : 0u; },
    [](u32 map) { return GmMapState(map); },
    [](u32 map) -> const ConstMissionRecord* { return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr; },
    // The guild client knows the hall of the own guild only.
    [](const char16_t** name, const char16_t** tag) -> u32 {
        if (!GuCliGetContext() || !MsCliGetContext())
            return 0;
        const u32 hall = GuCliGetGuildHallMap();
        if (hall == GUCLI_NO_MAP || hall != MsCliGetMapId())
            return 0;
        *name = GuCliGetGuildName(0);
        *tag = GuCliGetGuildTag(0);
        // Both texts are needed for a 1; on 0 the outputs may have been set to null.
        return *name && *tag ? 1u : 0u;
    },
    // Stand-in: the guild client has no reader of the map-guild record yet.
    [](u32, const char16_t**, const char16_t**) { return 0u; },
    [] { return PyCliGetContext() ? PyCliGetStateFlags() : 0u; },
    [] { CiCliRequestSkip(); },
    [](u32 channel, const TextWord* coded) { CommCliPostText(channel, coded); },
    [](u32 fileId) -> HandleRecord* {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        const float origin[3] = {0, 0, 0};
        return ModelCreate(name, origin, kBannerModelFlags, nullptr);
    },
    [](HandleRecord* model, u32 key, float* seconds) -> u32 {
        u32 count = 0, first = 0;
        ModelApiFindSequence(model, key, &count, &first);
        // The caller's seconds stay unwritten when the model lacks the key.
        if (!count)
            return 0;
        // Playing goes by key, while the length comes from the first sequence found for it.
        ModelApiPlaySequence(model, key, kBannerPlayFlags);
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(model, first, &info);
        *seconds = info.seconds;
        return 1;
    },
    [](HandleRecord* model) { HandleCloseSafe(model); },
};
const GmStageNeighbours* s_n = &s_defaults;

}  // namespace

const GmStageNeighbours* GmStageDefaultNeighbours() {
    return &s_defaults;
}

void GmStageSetNeighbours(const GmStageNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

const GmStageNeighbours& GmStageN() {
    return *s_n;
}
