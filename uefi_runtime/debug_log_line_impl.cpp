#include "uefi_runtime/debug_log_parts.h"

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_string.h"

namespace rt::debug_log_detail {

namespace {

size_t Room(const LineCursor& line) {
    return static_cast<size_t>(line.end - line.fill);
}

// What does not fit is cut at the buffer's end.
void PutBytes(LineCursor& line, const char* bytes, size_t count) {
    const size_t room = Room(line);
    const size_t taken = count < room ? count : room;
    RT_C(memcpy)(line.fill, bytes, taken);
    line.fill += taken;
    if (taken < count) {
        line.full = true;
    }
}

// A field goes in whole or not at all.
void PutNumber(LineCursor& line, unsigned value, int digits) {
    if (Room(line) < static_cast<size_t>(digits)) {
        line.full = true;
        return;
    }
    for (int i = digits - 1; i >= 0; --i) {
        line.fill[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    line.fill += digits;
}

}  // namespace

int AppendToLine(void* context, const char* bytes, size_t count) {
    PutBytes(*static_cast<LineCursor*>(context), bytes, count);
    return 0;
}

void PutChar(LineCursor& line, char c) {
    PutBytes(line, &c, 1);
}

void StampFields(const EFI_TIME& now, unsigned (&values)[kStampFields]) {
    values[0] = now.Year % 10000u;
    values[1] = now.Month % 100u;
    values[2] = now.Day % 100u;
    values[3] = now.Hour % 100u;
    values[4] = now.Minute % 100u;
    values[5] = now.Second % 100u;
}

void PutTimeStamp(LineCursor& line) {
    static const char kSeparators[] = "-- ::";
    EFI_TIME now;
    if (!ReadFirmwareTime(now)) {
        return;
    }
    unsigned values[kStampFields];
    StampFields(now, values);
    for (int i = 0; i < kStampFields; ++i) {
        if (i != 0) {
            PutChar(line, kSeparators[i - 1]);
        }
        PutNumber(line, values[i], kStampDigits[i]);
    }
    PutChar(line, '\t');
}

}  // namespace rt::debug_log_detail
