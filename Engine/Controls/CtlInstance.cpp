/*
 * Returns the slot's object; a missing slot and an empty one fail separately.
 */
#include "Engine/Controls/CtlInstance.h"

void* CtlInstanceGetObject(const FrMessage* msg) {
    if (!msg->instance)
        AssertFatal("", "CtlInstance", 33);
    if (!*msg->instance)
        AssertFatal("", "CtlInstance", 34);
    return *msg->instance;
}
