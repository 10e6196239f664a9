// Screen size in interface units and the size of one pixel.
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"

namespace {

// Converts the screen's pixel size to interface units by the font scale and stores it for the
// getters, broadcasting when the pixel size changes.
struct Screen {
    u32 pixelWidth = 0, pixelHeight = 0;
    float width = 0.0f, height = 0.0f;
    float pixel = 1.0f;
};

Screen s_screen;

}  // namespace

void FrScreenSetSize(u32 w, u32 h) {
    float scale = FrGetFontScale();
    ASSERT(scale > 0.0f);
    float width = float(w), height = float(h);
    if (w < 792 || h < 536) {
        float k = float(w) / 792.0f;
        float kh = float(h) / 536.0f;
        // The smaller ratio decides: 396 by 536 gives k = 0.5, so 792 by 1072 before scaling.
        if (kh < k)
            k = kh;
        if (k > 0.0f) {
            width = float(w) / k;
            height = float(h) / k;
        }
    } else if (u64(w) * w + u64(h) * h < 1280ull * 1280ull) {
        // Compares squared diagonals: 800 by 600 comes here, 1024 by 768 is exactly 1280 and does
        // not.
        scale *= 0.9f;
    }
    s_screen.pixel = 1.0f / scale;
    s_screen.width = width / scale;
    s_screen.height = height / scale;
    // FrScreenReapply passes the stored size, so it refreshes the units without a broadcast.
    if (w != s_screen.pixelWidth || h != s_screen.pixelHeight) {
        s_screen.pixelWidth = w;
        s_screen.pixelHeight = h;
        FrMsgBroadcastInternal(FR_MSG_SCREEN_RESIZED, 0, 0);
    }
}

float FrGetPixelSize() {
    return s_screen.pixel;
}

void FrScreenGetSize(float* width, float* height) {
    *width = s_screen.width;
    *height = s_screen.height;
}

void FrScreenReapply() {
    if (s_screen.pixelWidth || s_screen.pixelHeight)
        FrScreenSetSize(s_screen.pixelWidth, s_screen.pixelHeight);
}
