#pragma once
// The sound system's entries of start-up's module table.
#include "App/ClientStart.h"

void SndPlugClientModules(ClientModules* modules);
