/*
 * Answers locale queries from static data: setlocale stores nothing and returns a fixed name or
 * null, while localeconv returns one shared table, so callers have nothing to free.
 */
#include "uefi_runtime/rt_locale.h"

#include <limits.h>

namespace {

// The C interface hands these out as modifiable char*; nobody may write them.
char g_localeName[] = "C";
char g_decimalPoint[] = ".";
char g_empty[] = "";

// Initialisers go by position: ten texts, then fourteen CHAR_MAX numbers.
rt_lconv g_conventions = {
    g_decimalPoint, g_empty,  g_empty,  g_empty,  g_empty,  g_empty,  g_empty,  g_empty,
    g_empty,        g_empty,  CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX,
    CHAR_MAX,       CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX,
};

}  // namespace

extern "C" char* RT_C(setlocale)(int, const char* name) {
    if (name == nullptr || (name[0] == 'C' && name[1] == 0)) {
        return g_localeName;
    }
    return nullptr;
}

extern "C" rt_lconv* RT_C(localeconv)(void) {
    return &g_conventions;
}
