#pragma once
// The installer's entries of start-up's module table.
#include "App/ClientStart.h"

void InPlugClientModules(ClientModules* modules);
