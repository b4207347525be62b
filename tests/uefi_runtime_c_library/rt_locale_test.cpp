/*
 * Pins the locale functions to the C locale: setlocale accepts a null query or the exact name "C"
 * and refuses the other names tried, and localeconv hands out one unchanging table of conventions.
 */
#include "uefi_runtime/rt_locale.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(RtSetlocale, KnowsOnlyTheCLocale) {
    struct Row {
        const char* name;
        const char* answer;
    };
    const Row rows[] = {
        {nullptr, "C"}, {"C", "C"}, {"", nullptr}, {"POSIX", nullptr}, {"C.UTF-8", nullptr}, {"c", nullptr},
    };
    // Valid and meaningless categories get the same answers, so the category is not checked.
    for (int category : {0, 6, -1, 1234}) {
        for (const Row& row : rows) {
            const char* answer = RT_C(setlocale)(category, row.name);
            if (row.answer == nullptr) {
                EXPECT_EQ(answer, nullptr) << category << " " << row.name;
            } else {
                ASSERT_NE(answer, nullptr);
                EXPECT_STREQ(answer, row.answer);
            }
        }
    }
}

TEST(RtLocaleconv, AnswersTheCConventionsEveryTime) {
    const rt_lconv* conventions = RT_C(localeconv)();
    ASSERT_NE(conventions, nullptr);
    // The same pointer comes back, so callers share one object.
    EXPECT_EQ(RT_C(localeconv)(), conventions);
    EXPECT_STREQ(conventions->decimal_point, ".");
    for (const char* text :
         {conventions->thousands_sep, conventions->grouping, conventions->int_curr_symbol,
          conventions->currency_symbol, conventions->mon_decimal_point, conventions->mon_thousands_sep,
          conventions->mon_grouping, conventions->positive_sign, conventions->negative_sign}) {
        EXPECT_STREQ(text, "");
    }
    // CHAR_MAX is how the C standard marks a numeric convention as not available.
    EXPECT_EQ(conventions->frac_digits, CHAR_MAX);
    EXPECT_EQ(conventions->int_n_sign_posn, CHAR_MAX);
}

}  // namespace
