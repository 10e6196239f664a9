/*
 * Connects the installer to start-up by filling its module table with function pointers, two of
 * them small adapters around calls of another shape.
 */
#include "Archive/InModules.h"

#include "Archive/InInstall.h"
#include "Archive/InstCheck.h"
#include "Platform/PlatShell.h"

void InPlugClientModules(ClientModules* m) {
    m->inSetTexts = [](const char* const* texts, u32 count) {
        // Rows past count stay null and keep their English text.
        const char* rows[IN_TEXT_COUNT] = {};
        for (u32 i = 0; texts && i < count && i < IN_TEXT_COUNT; ++i)
            rows[i] = texts[i];
        InInitialize(rows, kInGameGuid);
    };
    m->inGetUserDocumentsFolder = InGetUserDocumentsFolder;
    m->inCheckInstallLocation = InCheckInstallLocation;
    m->inGetTerritory = InGetTerritory;
    m->inSetTerritory = InSetTerritory;
    m->inIsRunningInstalled = InIsRunningInstalled;
    m->osIsMediaCenter = [] { return PlatShellGetSystem().mediaCenter ? 1u : 0u; };
}
