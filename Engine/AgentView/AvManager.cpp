#include "Engine/AgentView/AvManager.h"

namespace {

AvManagerState s_state;

AvAgent* NoView(AgentId) {
    return nullptr;
}

AvViewLookup s_lookup = NoView;

}  // namespace

AvManagerState* AvManagerGetState() {
    return &s_state;
}

void AvViewLookupInstall(AvViewLookup lookup) {
    s_lookup = lookup ? lookup : NoView;
}

AvAgent* AvGetView(AgentId agent) {
    return s_lookup(agent);
}
