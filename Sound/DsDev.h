#pragma once
// The device that plays every voice as a secondary buffer of the platform's
// sound device, with 3D placement, hardware buffers when the card has them,
// EAX reverb through the buffers' property sets and a driver report in the
// crash-report text.
#include "Sound/SndDevice.h"

SndDevice* DsDeviceGet();
// Why the last Init failed ("DirectSoundCreate8 failed (0x88780078: no sound
// driver)"); empty after one that succeeded.
const char* DsDeviceFailure();

// For tests: the driver report runs once per process; this lets it run again
// and puts the settings back to their defaults.
void DsDeviceTestReset();
u32 DsDeviceCommitFailures();
u32 DsDeviceEaxInUse();
// Where the driver report goes; null restores the crash-report text.
using DsReportSink = void (*)(const char* section, const char* text);
void DsDeviceSetReportSink(DsReportSink sink);
