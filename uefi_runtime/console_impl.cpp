#include "uefi_runtime/console.h"

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_wchar.h"

namespace rt {

namespace {

// The bytes of a UTF-8 character cut off at the end of a write, completed by
// the next one; shared by both console descriptors.
struct Utf8Carry {
    unsigned char bytes[4];
    // The full length that the first byte announced. A character is pending exactly while has is
    // below needs; both are zero when nothing is pending.
    std::uint8_t needs;
    std::uint8_t has;
};
Utf8Carry gCarry = {{0, 0, 0, 0}, 0, 0};

FileObject gConsoleFile = {EFI_FILE_PROTOCOL_REVISION,
                           &UnsupportedOpen,
                           &SucceedingClose,
                           &UnsupportedDelete,
                           &UnsupportedRead,
                           &ConsoleWrite,
                           &UnsupportedGetPosition,
                           &UnsupportedSetPosition,
                           &UnsupportedGetInfo,
                           &UnsupportedSetInfo,
                           &SucceedingFlush,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// A code point above 0xFFFF would need a surrogate pair and is shown as one question mark instead.
void PutCodePoint(ConsoleWriter& writer, std::uint32_t codePoint) {
    if (codePoint > 0xFFFF) {
        ConsoleWriter::Put(writer, u'?');
    } else if (codePoint == u'\n') {
        ConsoleWriter::Put(ConsoleWriter::Put(writer, u'\r'), u'\n');
    } else {
        ConsoleWriter::Put(writer, static_cast<CHAR16>(codePoint));
    }
}

// The bytes must decode to exactly one character; if they do not, a single question mark stands
// for them all. Line feeds need no expansion here, since a line feed is one byte and is never cut.
void PutCarried(ConsoleWriter& writer) {
    Utf8Cursor cursor{reinterpret_cast<const char*>(gCarry.bytes), gCarry.has};
    std::uint32_t codePoint = 0;
    if (!DecodeUtf8CodePoint(cursor, codePoint) || cursor.left != 0 || codePoint > 0xFFFF) {
        ConsoleWriter::Put(writer, u'?');
        return;
    }
    ConsoleWriter::Put(writer, static_cast<CHAR16>(codePoint));
}

}  // namespace

void ConsoleWriter::Init(ConsoleWriter& writer, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, CHAR16* buffer,
                         std::size_t capacity) {
    writer.out = out;
    writer.buffer = buffer;
    writer.capacity = capacity;
    writer.count = 0;
}

// One place is kept for the terminator that Flush writes: with a capacity of 240 the buffer holds
// 239 units, and the next Put flushes first.
ConsoleWriter& ConsoleWriter::Put(ConsoleWriter& writer, CHAR16 unit) {
    if (writer.count + 1 < writer.capacity) {
        writer.buffer[writer.count++] = unit;
        return writer;
    }
    Flush(writer);
    if (writer.capacity >= 2) {
        writer.buffer[writer.count++] = unit;
    }
    return writer;
}

void ConsoleWriter::Flush(ConsoleWriter& writer) {
    if (writer.capacity == 0) {
        return;
    }
    writer.buffer[writer.count] = 0;
    // The terminator just written ends the inner loop for the last run. The units a, 0, b go out
    // as two calls, "a" and "b".
    for (std::size_t i = 0; i < writer.count;) {
        if (writer.buffer[i] == 0) {
            ++i;
            continue;
        }
        // Without a console the units are discarded, so the write still succeeds.
        if (writer.out != nullptr) {
            writer.out->OutputString(writer.out, writer.buffer + i);
        }
        while (writer.buffer[i] != 0) {
            ++i;
        }
    }
    writer.count = 0;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConsoleOutput() {
    return gSystemTable != nullptr ? gSystemTable->ConOut : nullptr;
}

FileObject* ConsoleFile() {
    return &gConsoleFile;
}

EFI_STATUS EFIAPI ConsoleWrite(FileObject*, UINTN* bufferSize, const void* buffer) {
    if (bufferSize == nullptr || buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    CHAR16 units[kConsoleWriterUnits];
    ConsoleWriter writer;
    ConsoleWriter::Init(writer, ConsoleOutput(), units, kConsoleWriterUnits);
    const auto* input = static_cast<const unsigned char*>(buffer);
    std::size_t left = *bufferSize;

    if (gCarry.has < gCarry.needs) {
        while (left > 0 && IsContinuation(*input) && gCarry.has < gCarry.needs) {
            gCarry.bytes[gCarry.has++] = *input++;
            --left;
        }
        if (gCarry.has < gCarry.needs && left == 0) {
            // Still cut: wait for the next write.
            ConsoleWriter::Flush(writer);
            return EFI_SUCCESS;
        }
        if (gCarry.has == gCarry.needs) {
            PutCarried(writer);
        }
        // Otherwise a byte that continues nothing came first: the pending
        // bytes are dropped and the input is taken from that byte.
    }

    gCarry.needs = gCarry.has = 0;
    std::size_t tail = left;
    while (tail > 0 && left - tail < 4 && IsContinuation(input[tail - 1])) {
        --tail;
    }
    if (tail > 0 && left - tail < 4) {
        // An ASCII byte (length 1) is never cut.
        const std::size_t length = Utf8SequenceLength(input[tail - 1]);
        const std::size_t present = left - (tail - 1);
        if (length > present) {
            // present never exceeds the carry (a lead and at most three
            // continuation bytes), but an optimising compiler does not follow
            // that into the unrolled loop and warns of a write past it.
            for (std::size_t i = 0; i < present && i < sizeof(gCarry.bytes); ++i) {
                gCarry.bytes[i] = input[tail - 1 + i];
            }
            gCarry.needs = static_cast<std::uint8_t>(length);
            gCarry.has = static_cast<std::uint8_t>(present);
            left = tail - 1;
        }
    }

    Utf8Cursor cursor{reinterpret_cast<const char*>(input), left};
    while (cursor.left > 0) {
        std::uint32_t codePoint = 0;
        if (!DecodeUtf8CodePoint(cursor, codePoint)) {
            // What follows an undecodable sequence is not shown.
            ConsoleWriter::Put(writer, u'?');
            break;
        }
        PutCodePoint(writer, codePoint);
    }
    ConsoleWriter::Flush(writer);
    return EFI_SUCCESS;
}

void WriteConsoleString(const char* text) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOutput();
    if (text == nullptr || out == nullptr) {
        return;
    }
    CHAR16 units[kConsoleWriterUnits];
    ConsoleWriter writer;
    ConsoleWriter::Init(writer, out, units, kConsoleWriterUnits);
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r') {
            continue;
        }
        if (*p == '\n') {
            ConsoleWriter::Put(ConsoleWriter::Put(writer, u'\r'), u'\n');
            continue;
        }
        // The step through unsigned char prevents sign extension where char is signed: byte 0xE9
        // becomes unit 0x00E9, not 0xFFE9.
        ConsoleWriter::Put(writer, static_cast<CHAR16>(static_cast<unsigned char>(*p)));
    }
    ConsoleWriter::Flush(writer);
}

#if !defined(VYN_IMAGE_BUILD)
void ResetConsoleCarryForTests() {
    gCarry = Utf8Carry{{0, 0, 0, 0}, 0, 0};
}
#endif

}  // namespace rt
