#pragma once
// The patch step's entries of start-up's module table.
#include "App/ClientStart.h"

// File of the data folder with the program's settings (section "Patch",
// see DnLoadPatchSettings); read before the patch step starts.
constexpr char16_t DN_SETTINGS_FILE[] = u"Network.ini";

// After the installer's entries (InPlugClientModules).
void DnPlugClientModules(ClientModules* modules);
