/*
 * Keeps the runtime's error number and turns error numbers into text. __errno_location hands out
 * the address of one int that readers and writers share. strerror_r takes its text from a table
 * indexed by the number, or has FormatUnknown build one, and copies it to the caller's buffer.
 * strerror makes the same call on a fixed buffer, so each answer overwrites the one before.
 */
#include "uefi_runtime/rt_errno.h"

#include "uefi_runtime/rt_string.h"

namespace {

// One thread runs the whole module, so one plain int serves every caller.
int g_errno = 0;

// Texts by number; the numbers without a text are null.
const char* const kErrorTexts[] = {
    "Success",
    "Operation not permitted.",
    "No such file or directory.",
    "No such process.",
    "Interrupted function.",
    "I/O error.",
    "No such device or address.",
    "Argument list too long.",
    "Executable file format error.",
    "Bad file descriptor.",
    "No child processes.",
    "Resource deadlock would occur.",
    "Not enough space.",
    "Permission denied.",
    "Bad address.",
    nullptr,  // 15
    "Device or resource busy.",
    "File exists.",
    "Cross-device link.",
    "No such device.",
    "Not a directory.",
    "Is a directory.",
    "Invalid argument.",
    "Too many files open in system.",
    "Too many open files.",
    "Inappropriate I/O control operation.",
    "Text file busy.",
    "File too large.",
    "No space left on device.",
    "Invalid seek.",
    "Read-only file system.",
    "Too many links.",
    "Broken pipe.",
    "Mathematics argument out of domain of function.",
    "Result too large.",
    "Resource unavailable, try again.",
    "Operation in progress.",
    "Connection already in progress.",
    "Not a socket.",
    "Destination address required.",
    "Message too large.",
    "Protocol wrong type for socket.",
    "Protocol not available.",
    "Protocol not supported.",
    nullptr,  // 44
    "Not supported.",
    nullptr,  // 46
    "Address family not supported.",
    "Address in use.",
    "Address not available.",
    "Network is down.",
    "Network unreachable.",
    "Connection aborted by network.",
    "Connection aborted.",
    "Connection reset.",
    "No buffer space available.",
    "Socket is connected.",
    "The socket is not connected.",
    nullptr,  // 58
    nullptr,  // 59
    "Connection timed out.",
    "Connection refused.",
    "Too many levels of symbolic links.",
    "Filename too long.",
    nullptr,  // 64
    "Host is unreachable.",
    "Directory not empty.",
    nullptr,  // 67
    nullptr,  // 68
    nullptr,  // 69
    nullptr,  // 70
    nullptr,  // 71
    nullptr,  // 72
    nullptr,  // 73
    nullptr,  // 74
    nullptr,  // 75
    nullptr,  // 76
    "No locks available.",
    "Function not supported.",
    nullptr,  // 79
    nullptr,  // 80
    nullptr,  // 81
    "Identifier removed.",
    "No message of the desired type.",
    "Value too large to be stored in data type.",
    "Illegal byte sequence.",
    nullptr,  // 86
    "Operation canceled.",
    "Bad message.",
    "No message is available on the STREAM head read queue.",
    "No STREAM resources.",
    "Not a STREAM.",
    "Stream ioctl timeout.",
    nullptr,  // 93
    nullptr,  // 94
    nullptr,  // 95
    nullptr,  // 96
    "Protocol error.",
};

// A text's position in the table is its error number, so a number without a text still needs its
// null entry; leaving one out would shift every later text by one.
constexpr int kTextCount = static_cast<int>(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]));
// Catches a dropped or doubled entry at build time, though not two entries that have changed
// places.
static_assert(kTextCount == 98, "the texts cover the numbers 0 to 97");

// "Unknown error: " and the number: 15 characters, a sign and ten digits.
constexpr size_t kUnknownCapacity = 32;

// The array reference fixes the buffer size at compile time. The longest result, for -2147483648,
// has 15 + 1 + 10 = 26 characters and takes 27 of the 32 bytes with its terminator.
size_t FormatUnknown(int n, char (&out)[kUnknownCapacity]) {
    const char prefix[] = "Unknown error: ";
    // Leaves out the terminator of the literal, so that the number follows the prefix directly.
    size_t length = sizeof(prefix) - 1;
    RT_C(memcpy)(out, prefix, length);
    // Through unsigned arithmetic, so the most negative int has a magnitude too.
    unsigned int magnitude = static_cast<unsigned int>(n);
    if (n < 0) {
        out[length++] = '-';
        // For -5 the unsigned value is 4294967291, and zero minus that wraps round to 5.
        magnitude = 0u - magnitude;
    }
    char digits[10];
    size_t count = 0;
    do {
        // The lowest digit comes first, 123 as '3', '2', '1'; the loop below reads the array
        // backwards to put them in order.
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        out[length++] = digits[--count];
    }
    out[length] = 0;
    return length;
}

char g_strerrorBuffer[128];

}  // namespace

extern "C" int* RT_C(__errno_location)(void) {
    return &g_errno;
}

extern "C" int RT_C(strerror_r)(int n, char* buffer, size_t size) {
    char unknown[kUnknownCapacity];
    const char* text;
    size_t length;
    // The range is checked before the table is read. A number inside it with a null entry, such as
    // 15, is treated like one outside.
    if (n >= 0 && n < kTextCount && kErrorTexts[n] != nullptr) {
        text = kErrorTexts[n];
        length = RT_C(strlen)(text);
    } else {
        length = FormatUnknown(n, unknown);
        text = unknown;
    }
    // Nothing is written when the text does not fit whole; errno stays as it is.
    if (size <= length) {
        return RT_ERANGE;
    }
    // The extra byte carries the terminator along: "Success" has 7 characters and needs a size of
    // at least 8.
    RT_C(memcpy)(buffer, text, length + 1);
    return 0;
}

extern "C" char* RT_C(strerror)(int n) {
    if (RT_C(strerror_r)(n, g_strerrorBuffer, sizeof(g_strerrorBuffer)) != 0) {
        // Reached only if a text outgrows the 128 bytes, which none in the table and no formatted
        // number does. The array is static because its address outlives the call.
        static char failed[] = "Internal strerror error";
        return failed;
    }
    return g_strerrorBuffer;
}
