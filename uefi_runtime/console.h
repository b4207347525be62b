#pragma once
// Text output to the firmware console (the system table's ConOut).
// Descriptors 1 and 2 share one console file object whose Write takes UTF-8,
// carries a character split between two writes, and outputs UTF-16 with line
// feeds expanded to carriage return and line feed.

#include <cstddef>
#include <cstdint>

#include "uefi_runtime/file_object.h"

namespace rt {

// Collects output units for one call and hands them to OutputString in runs,
// so that no output needs an allocation.
struct ConsoleWriter {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out;
    CHAR16* buffer;
    std::size_t capacity;
    std::size_t count;

    static void Init(ConsoleWriter& writer, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, CHAR16* buffer,
                     std::size_t capacity);
    // Stores the unit, flushing first when the buffer is full; with a capacity
    // below 2 the unit is dropped.
    static ConsoleWriter& Put(ConsoleWriter& writer, CHAR16 unit);
    // Outputs every run of non-zero units held; zero units only separate runs.
    static void Flush(ConsoleWriter& writer);
};

// The units a console writer holds for every user here.
constexpr std::size_t kConsoleWriterUnits = 240;

// The system table's ConOut, or null before there is a system table.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConsoleOutput();

// The console file object of descriptors 1 and 2.
FileObject* ConsoleFile();

// The console file object's Write: never fails on malformed UTF-8 (it shows
// as "?"), and counts every byte as written.
EFI_STATUS EFIAPI ConsoleWrite(FileObject* self, UINTN* bufferSize, const void* buffer);

// A plain byte string to the console: line feed as carriage return and line
// feed, carriage return dropped, every other byte one unit. Nothing happens
// without a string, system table or ConOut.
void WriteConsoleString(const char* text);

#if !defined(VYN_IMAGE_BUILD)
// Forgets a pending split character, so host tests start clean.
void ResetConsoleCarryForTests();
#endif

}  // namespace rt
