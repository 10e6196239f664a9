// The installed graphics table.
#include "Engine/Frame/FrGraphics.h"

namespace {
// Keeps a pointer to the installed table, not a copy, so the table must outlive its use.
const FrGraphicsOps* g_ops = nullptr;
}

void FrGraphicsInstall(const FrGraphicsOps* ops) {
    g_ops = ops;
}

const FrGraphicsOps& FrGr() {
    ASSERT_MSG(g_ops, "no graphics table installed");
    return *g_ops;
}
