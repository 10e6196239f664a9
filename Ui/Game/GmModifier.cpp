/*
 * Reads the live key state on each call, trying the action's bound keys in turn until one is down.
 */
#include "Ui/Game/GmModifier.h"

#include "Client/Mission/MsCli.h"
#include "Engine/Frame/FrKey.h"

bool GmModifierActionDown() {
    if (MsCliGetContext() && MsCliIsObserving())
        return false;
    u32 position = 0, key = 0;
    while (FrKeyFindKeyForAction(GM_ACTION_MODIFIER, &position, &key))
        if (key < FR_KEY_COUNT && FrKeyIsDown(key))
            return true;
    return false;
}
