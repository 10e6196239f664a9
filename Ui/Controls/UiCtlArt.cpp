/*
 * Turns archive file ids into names for the frame engine's drawing calls, and guards each skin's
 * shared art with a flag that its owner keeps, claimed on creation and released on destruction.
 */
#include "Ui/Controls/UiCtlArt.h"

#include "Base/rtl/Assert.h"
#include "Engine/Frame/Fr.h"

namespace {

constexpr u32 kGlow = 134700;
// The highlight textures (hovered only, selected or focused only, both).
constexpr u32 kHighlight[3] = {122681, 122679, 122683};

}  // namespace

// Returns the name by value; callers hold it in a local so that the text outlives the drawing call
// it is passed to.
UiArtName UiArtFile(u32 fileId) {
    UiArtName n;
    FileIdToName(fileId, n.text);
    return n;
}

void UiArtClaim(bool* live, const char* file, int line) {
    if (*live)
        AssertFatal("skin art created twice", file, line);
    *live = true;
}

void UiArtRelease(bool* live, const char* file, int line) {
    if (!*live)
        AssertFatal("skin art released when missing", file, line);
    *live = false;
}

HFrameImageList UiArtImageList(u32 fileId, u32 cellWidth, u32 cellHeight, u32 sheetWidth,
                               u32 sheetHeight, u32 count) {
    const UiArtName n = UiArtFile(fileId);
    return FrImageListCreateFromFile(0, 7, 0, cellWidth, cellHeight, sheetWidth, sheetHeight,
                                     n.text, count);
}

void UiArtNineGrid(FrHandle frame, const FrRect& rect, u32 fileId, u32 width, u32 height,
                   u32 layer, HGrModel* out) {
    const UiArtName n = UiArtFile(fileId);
    FrFrameAddNineGridThirds(frame, rect, n.text, width, height, 7, 0, layer, out);
}

void UiArtGlow(FrHandle frame, const FrRect& rect) {
    const UiArtName n = UiArtFile(kGlow);
    FrFrameAddTexturedQuad(frame, rect, n.text, 32, 32, FrTexelPoint{0, 0}, FrTexelPoint{32, 32},
                           7, UI_GLOW_FLAGS, UI_LAYER_GLOW, nullptr);
}

// The output is cleared first, so it is null when nothing is drawn. A selected and hovered frame
// spanning 10 to 30 gets the third texture over 8 to 32.
void UiArtDrawHighlight(FrHandle frame, const FrRect& rect, u32 layer, u32 selected, u32 hovered,
                        HGrModel* out) {
    if (out)
        *out = nullptr;
    if (!selected && !hovered)
        return;
    // Indexes kHighlight: 0 for hovered only, 1 for selected only, 2 for both.
    const u32 which = (selected && hovered) ? 2 : selected ? 1 : 0;
    const FrRect r{rect.left - 2, rect.bottom - 2, rect.right + 2, rect.top + 2};
    UiArtNineGrid(frame, r, kHighlight[which], 16, 16, layer, out);
}
