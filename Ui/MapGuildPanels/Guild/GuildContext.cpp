/*
 * Holds one process-wide GuildContext on the heap between create and destroy; a reset zeroes it in
 * place, so a pointer got earlier stays valid until destroy frees the object.
 */
#include "Ui/MapGuildPanels/Guild/GuildContext.h"

#include "Base/rtl/Assert.h"

namespace {

GuildContext* s_context = nullptr;

void Need(bool ok, u32 line) {
    if (!ok)
        AssertFatal("guild context", "GuildContext", line);
}

}  // namespace

void GuildContextCreate() {
    Need(!s_context, __LINE__);
    s_context = new GuildContext{};
}

void GuildContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void GuildContextReset() {
    Need(s_context != nullptr, __LINE__);
    *s_context = GuildContext{};
}

GuildContext* GuildContextGet() {
    Need(s_context != nullptr, __LINE__);
    return s_context;
}
