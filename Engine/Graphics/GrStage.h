#pragma once
// The texture stage compiler: a texture list (blend op and stage flags per
// texture) becomes passes of fixed-function stages, each closed by a pass
// end. Stateless: a pass is asked for with the counts reported for the
// passes before it, which are recomputed to place the rest.
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrDdi.h"

// Writes the records of pass `pass` only. `capacities[0..pass]`: counts
// reported for the earlier passes, then the room of the wanted one, which
// is replaced by its count. Broken inputs are fatal.
void GrStageCompile(u32 count, const u32* ops, const u32* flags, u32 pass, u32* capacities,
                    GrMatStage* records, u32* lastPass);

// The same for lists read from files: input the compiler cannot place
// answers false instead of stopping; the records are then unusable. The
// capacities of earlier passes must still be the counts reported for them.
bool GrStageCompileChecked(u32 count, const u32* ops, const u32* flags, u32 pass,
                           u32* capacities, GrMatStage* records, u32* lastPass);

// The operation a texture's stage flags combine it with: 3, 7, 13, 14 or
// GR_MAT_OP_NONE.
u32 GrStageCombineOp(u32 flags);

// The stage operation that lays a texture of blend op 0..15 over the current
// colour inside a pass; GR_MAT_OP_NONE when none can.
u32 GrStageOpOf(u32 blendOp);
