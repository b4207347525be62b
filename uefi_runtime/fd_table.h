#pragma once
// The runtime's table of file descriptors: 4096 slots, each free (null) or
// naming a file object. Descriptors 0, 1 and 2 exist from start-up: a null
// input and the console twice.

#include <cstdint>

#include "uefi_runtime/file_object.h"

namespace rt {

constexpr int kFdTableSlots = 0x1000;

// Clears every slot, then 0 := null input, 1 and 2 := console.
void FdTableInit();
// Closes every object in the table (answers ignored) and clears its slot.
void FdTableCloseAll();
// The lowest free slot, holding the reservation placeholder; -1 when full.
int FdTableReserve();
// Clears the slot only while it still holds the placeholder.
void FdTableUnreserve(int fd);
// Closes the slot's object (answer ignored) and frees the slot; false for a
// free slot or a descriptor outside the table.
bool FdTableClose(int fd);
// What a descriptor adds to its object. A read-only descriptor refuses every
// write even where its file had to be opened for writing (the firmware
// creates only with write access); an appending one writes at the end.
enum FdFlag : std::uint32_t {
    kFdReadOnly = 1u << 0,
    kFdAppend = 1u << 1,
};

// Null for a free slot and any descriptor outside the table.
FileObject* FdTableGet(int fd);
// The flags the descriptor was set with; 0 for a free slot and any
// descriptor outside the table.
std::uint32_t FdTableFlags(int fd);
// Nothing happens for a descriptor outside the table.
void FdTableSet(int fd, FileObject* object, std::uint32_t flags = 0);

// The objects of descriptor 0 and of a reserved slot.
FileObject* NullInputFile();
FileObject* ReservationPlaceholder();

}  // namespace rt
