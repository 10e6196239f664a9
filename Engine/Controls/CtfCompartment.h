#pragma once
// The compartment sink: watches compartments of the thread manager and
// calls back with the GUID of the one that changed.
#include "Base/rtl/Types.h"
#include "Platform/PlatTsf.h"

class CtfCompartmentSink;
using CtfCompartmentCallback = void (*)(const PlatGuid& id);

// A new sink (one reference).
CtfCompartmentSink* CtfCompartmentCreate(CtfCompartmentCallback callback);
// Watches a global compartment (again when watched); false when it failed,
// the entry then gone.
bool CtfCompartmentWatch(CtfCompartmentSink* sink, PlatTfThreadMgr* threadMgr, const PlatGuid& id);
// The VT_I4 value of a watched compartment; false when not watched or none.
bool CtfCompartmentRead(CtfCompartmentSink* sink, const PlatGuid& id, i32* value);
// Unadvises and releases every entry.
void CtfCompartmentStop(CtfCompartmentSink* sink);
void CtfCompartmentRelease(CtfCompartmentSink* sink);
