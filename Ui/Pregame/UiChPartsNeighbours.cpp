// The neighbours of the selection screen's parts as linked: the login
// layer, the game tables, the name creator and the wait box.
#include <cstring>

#include "Net/Login/GcReq.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiError.h"

namespace {

const UiChPartsOps* s_ops = nullptr;

void ErrorForEvent(FrHandle parent, u32 childId, u32 event, const void* payload, u32 size) {
    UiErrorEvent e{};
    if (payload && size >= 4)
        std::memcpy(&e.code, payload, 4);
    UiErrorShowEvent(parent, childId, event, &e);
}

// Map ids come from the server's summary: one past the table is no map.
const ConstMissionRecord* MissionGet(u32 map) {
    return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
}

const UiChPartsOps s_defaults = {
    GcFindCharacter,
    GcRenameCharacter,
    GcRenameCharacter2,
    GcCancelRequests,
    GcGetAccountServiceCount,
    GcGetAccountCounter,
    GcIncrementAccountCounter,
    MissionGet,
    ErrorForEvent,
    UiNameCreatorProc,
    DlgNetCancelProc,
};

}  // namespace

const UiChPartsOps* UiChPartsDefaultOps() {
    return &s_defaults;
}

void UiChPartsSetOps(const UiChPartsOps* ops) {
    s_ops = ops;
}

const UiChPartsOps& UiChPartsOpsCurrent() {
    return s_ops ? *s_ops : s_defaults;
}
