/*
 * Approximates the angle as linear in a ratio of the coordinates, with 3216 standing for 180
 * degrees.
 */
#include "Sound/Engine/win32/SndLibAngle.h"

int32_t SndLibIntAtan2(int32_t y, int32_t x) {
    if (x == 0 && y == 0)
        return 0;
    // 64 bits: any 32-bit input shifted by 10 still fits.
    const int64_t Y = int64_t(y) * 1024, X = int64_t(x) * 1024;
    const int64_t r = (Y < 0 ? -Y : Y) + 1;
    int64_t angle = 0;
    if (X >= 0) {
        const int64_t t = (X - r) / ((r + X) >> 10);
        angle = 804 - ((t * 804) >> 10);
    } else {
        const int64_t t = (r + X) / ((r - X) >> 10);
        angle = 2412 - ((t * 804) >> 10);
    }
    if (y < 0)
        angle = -angle;
    // y = x = 1 gives t = 0 and angle 804, hence 45; y = -1 gives -45, returned as 315.
    int64_t degrees = angle * 180 / 3216;
    if (degrees < 0)
        degrees += 360;
    else if (degrees >= 360)
        degrees -= 360;
    return int32_t(degrees);
}
