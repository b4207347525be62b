#pragma once
// Everything the runtime declares of the firmware, in one include.

#include "uefi_runtime/uefi/protocols.h"
#include "uefi_runtime/uefi/system_table.h"
#include "uefi_runtime/uefi/uefi_types.h"
