/*
 * Turns a startup list, one kind and one absolute path per line, into entries, and compares volume
 * paths without regard to ASCII case or slash direction. Parsing is all or nothing: a nonzero
 * badLine comes with no entries.
 */
#include "demo/lumen/startup_list.h"

#include "demo/common/io_bytes.h"
#include "demo/common/text_lines.h"

namespace demo::lumen {

namespace {

// Only A to Z change case, so accented letters must match exactly.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c - u'A' + u'a');
    }
    return c == u'\\' ? u'/' : c;
}

bool KindOf(const std::string& word, StartupKind& kind) {
    if (word == "bootsector") {
        kind = StartupKind::BootSector;
    } else if (word == "loader") {
        kind = StartupKind::Loader;
    } else if (word == "startup") {
        kind = StartupKind::Startup;
    } else {
        return false;
    }
    return true;
}

}  // namespace

StartupList ParseStartupList(const char* text, std::size_t size) {
    StartupList list;
    list.badLine = ForEachLine(text, size, [&](std::size_t, const char* first, const char* last) {
        const char* wordEnd = first;
        while (wordEnd < last && !IsBlank(*wordEnd)) {
            ++wordEnd;
        }
        const char* path = wordEnd;
        while (path < last && IsBlank(*path)) {
            ++path;
        }
        StartupEntry entry;
        // The order matters: path == last must be ruled out before *path is read.
        if (!KindOf(std::string(first, wordEnd), entry.kind) || path == last || *path != '/') {
            return false;
        }
        entry.path = Widen(path, static_cast<std::size_t>(last - path));
        list.entries.push_back(std::move(entry));
        return true;
    });
    // Lines before the bad one have already added their entries.
    if (list.badLine != 0) {
        list.entries.clear();
    }
    return list;
}

bool SameVolumePath(const char16_t* a, const char16_t* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (Fold(*a) != Fold(*b)) {
            return false;
        }
    }
    // True only when both ended together: "/a" against "/a/" compares 0 with '/'.
    return *a == *b;
}

}  // namespace demo::lumen
