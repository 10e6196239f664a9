#pragma once
// Whole degrees of a direction in integers only, as the speaker placement
// of software voices and the system's speaker table use them.
#include <cstdint>

// 0..359: 0 along +x, 90 along +y; (0, 0) gives 0. The engine passes
// (right x 256, forward x 256), so 0 is ahead and 90 to the right.
int32_t SndLibIntAtan2(int32_t y, int32_t x);
