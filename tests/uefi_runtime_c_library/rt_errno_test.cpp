#include "uefi_runtime/rt_errno.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(RtErrno, OneLocationForEveryCaller) {
    EXPECT_EQ(RT_C(__errno_location)(), RT_C(__errno_location)());
    RT_ERRNO = RT_EILSEQ;
    EXPECT_EQ(*RT_C(__errno_location)(), 85);
    RT_ERRNO = 0;
}

TEST(RtStrerror, TextsOfTheKnownNumbers) {
    struct Row {
        int n;
        const char* text;
    };
    const Row rows[] = {
        {0, "Success"},
        {1, "Operation not permitted."},
        {2, "No such file or directory."},
        {14, "Bad address."},
        {16, "Device or resource busy."},
        {22, "Invalid argument."},
        {34, "Result too large."},
        {43, "Protocol not supported."},
        {45, "Not supported."},
        {47, "Address family not supported."},
        {57, "The socket is not connected."},
        {60, "Connection timed out."},
        {63, "Filename too long."},
        {65, "Host is unreachable."},
        {66, "Directory not empty."},
        {77, "No locks available."},
        {78, "Function not supported."},
        {82, "Identifier removed."},
        {84, "Value too large to be stored in data type."},
        {85, "Illegal byte sequence."},
        {87, "Operation canceled."},
        {88, "Bad message."},
        {89, "No message is available on the STREAM head read queue."},
        {92, "Stream ioctl timeout."},
        {97, "Protocol error."},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(RT_C(strerror)(row.n), row.text) << row.n;
    }
}

TEST(RtStrerror, NumbersWithoutATextAndTheFullStop) {
    const int withoutText[] = {15, 44, 46, 58, 59, 64, 67, 68, 69, 70, 71, 72,
                               73, 74, 75, 76, 79, 80, 81, 86, 93, 94, 95, 96};
    for (int n = -3; n <= 100; ++n) {
        const std::string text = RT_C(strerror)(n);
        const bool known =
            n >= 0 && n <= 97 &&
            std::find(std::begin(withoutText), std::end(withoutText), n) == std::end(withoutText);
        if (known) {
            EXPECT_EQ(text.back() == '.', n != 0) << n << ": " << text;
        } else {
            EXPECT_EQ(text, "Unknown error: " + std::to_string(n));
        }
    }
    EXPECT_STREQ(RT_C(strerror)(INT_MIN), "Unknown error: -2147483648");
    EXPECT_STREQ(RT_C(strerror)(INT_MAX), "Unknown error: 2147483647");
}

TEST(RtStrerrorR, RefusesABufferWithoutRoomForTheTerminator) {
    struct Row {
        int n;
        size_t size;
        int answer;
        const char* text;  // written text, or null when nothing may be written
    };
    const Row rows[] = {
        {22, 17, RT_ERANGE, nullptr},
        {22, 18, 0, "Invalid argument."},
        {22, 0, RT_ERANGE, nullptr},
        {0, 7, RT_ERANGE, nullptr},
        {0, 8, 0, "Success"},
        {15, 17, RT_ERANGE, nullptr},
        {15, 18, 0, "Unknown error: 15"},
        {-3, 18, 0, "Unknown error: -3"},
        {-30, 18, RT_ERANGE, nullptr},
    };
    for (const Row& row : rows) {
        char buffer[64];
        std::memset(buffer, 'x', sizeof(buffer));
        RT_ERRNO = 0;
        EXPECT_EQ(RT_C(strerror_r)(row.n, buffer, row.size), row.answer) << row.n << " size " << row.size;
        EXPECT_EQ(RT_ERRNO, 0) << "the answer is the error, errno stays";
        if (row.text == nullptr) {
            EXPECT_EQ(buffer[0], 'x') << row.n << " size " << row.size;
        } else {
            EXPECT_STREQ(buffer, row.text);
            EXPECT_EQ(buffer[row.size], 'x') << "nothing past size";
        }
    }
}

}  // namespace
