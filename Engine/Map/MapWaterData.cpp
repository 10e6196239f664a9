/*
 * Defines the two material records, both with null bytes and size 0.
 */
#include "Engine/Map/MapWaterData.h"

const MapWaterRecord kMapWaterRecords[2] = {{nullptr, 0}, {nullptr, 0}};
