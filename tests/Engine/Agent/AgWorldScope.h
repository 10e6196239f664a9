#pragma once
// A context of its own for one test, holding a fresh agent world in slot 2;
// the thread's previous context comes back afterwards.
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgWorld.h"

class AgWorldScope {
public:
    AgWorldScope()
        : m_previous(PropGetContext()),
          m_context(PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_SLOTS)) {
        PropSetContext(m_context);
        PropSetSlot(AG_PROP_SLOT, AgWorldCreate());
    }
    ~AgWorldScope() {
        AgWorldDestroy(PropGetSlot(AG_PROP_SLOT));
        PropSetSlot(AG_PROP_SLOT, nullptr);
        PropSetContext(m_previous);
        PropContextDestroy(m_context);
    }
    AgWorldScope(const AgWorldScope&) = delete;
    AgWorldScope& operator=(const AgWorldScope&) = delete;

    AgWorld* World() const { return static_cast<AgWorld*>(m_context->slots[AG_PROP_SLOT]); }
    AgTimer* Clock(u32 set) const { return &World()->sets[set].timer; }
    // Runs the clock of `set` up to `t`.
    void AdvanceTo(u32 set, u32 t) const { AgTimerAdvance(Clock(set), t - Clock(set)->now); }

private:
    PropContext* m_previous;
    PropContext* m_context;
};
