// Probe for the runtime library's name check: one name it must report and two
// it must accept.
#include <stddef.h>

extern "C" size_t probe_strlen(const char* s) {
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

extern "C" size_t rt_probe_strlen(const char* s) {
    return probe_strlen(s);
}

namespace probe {
size_t Length(const char* s) {
    return probe_strlen(s);
}
}  // namespace probe
