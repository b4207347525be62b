#pragma once
// Walks the lines of a small text file (a signature base, a start-up list, the
// host's settings): visit(line number from 1, first char, end of the line
// without its line feed and trailing blanks) for every line that is neither
// blank nor a '#' comment; a false answer stops the walk at that line, whose
// number is then answered (0 when every line was visited).

#include <cstddef>

namespace demo {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

template <class Visit>
std::size_t ForEachLine(const char* text, std::size_t size, Visit visit) {
    const char* at = text;
    const char* const end = text + size;
    std::size_t line = 0;
    while (at < end) {
        ++line;
        const char* lineEnd = at;
        while (lineEnd < end && *lineEnd != '\n') {
            ++lineEnd;
        }
        const char* first = at;
        at = lineEnd < end ? lineEnd + 1 : end;
        while (first < lineEnd && IsBlank(*first)) {
            ++first;
        }
        const char* last = lineEnd;
        while (last > first && IsBlank(last[-1])) {
            --last;
        }
        if (first == last || *first == '#') {
            continue;
        }
        if (!visit(line, first, last)) {
            return line;
        }
    }
    return 0;
}

}  // namespace demo
