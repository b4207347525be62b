#pragma once
// The runtime knows one locale, "C".

#include "uefi_runtime/rt_types.h"

// Numeric and monetary conventions, members in the order of the C standard's
// list. Texts are empty and numbers CHAR_MAX ("not available") apart from the
// decimal point ".".
struct rt_lconv {
    char* decimal_point;
    char* thousands_sep;
    char* grouping;
    char* int_curr_symbol;
    char* currency_symbol;
    char* mon_decimal_point;
    char* mon_thousands_sep;
    char* mon_grouping;
    char* positive_sign;
    char* negative_sign;
    char int_frac_digits;
    char frac_digits;
    char p_cs_precedes;
    char p_sep_by_space;
    char n_cs_precedes;
    char n_sep_by_space;
    char p_sign_posn;
    char n_sign_posn;
    char int_p_cs_precedes;
    char int_p_sep_by_space;
    char int_n_cs_precedes;
    char int_n_sep_by_space;
    char int_p_sign_posn;
    char int_n_sign_posn;
};

extern "C" {

// A null name or "C" answers "C"; any other name answers null. The category
// is not looked at: there is nothing to choose.
char* RT_C(setlocale)(int category, const char* name);
rt_lconv* RT_C(localeconv)(void);

}  // extern "C"
