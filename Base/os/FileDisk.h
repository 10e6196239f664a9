#pragma once
// The file layer used until the archive's own is installed: whole disk files
// through the I/O back end, and no archive (opening one fails with 6).
#include "Base/os/File.h"

FileLayer* FileDiskLayerGet();
