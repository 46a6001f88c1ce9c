// Name-to-function resolution with the extension gates.
#pragma once

#include <openxr_compat.h>

#include <string>
#include <vector>

#include "entry/dispatch_entry.h"

namespace tavrel {

// Every resolvable name, in table order.
const std::vector<DispatchEntry>& DispatchTable();
const DispatchEntry* FindDispatchEntry(const char* name);

XrResult TavGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

}  // namespace tavrel
