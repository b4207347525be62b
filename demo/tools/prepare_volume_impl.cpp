// Makes a scannable volume folder from a demo volume in the repository:
//   demo_prepare_volume SOURCE TARGET [BASE]
// TARGET is made anew. Every "@@signature:NAME@@" in a file becomes the
// pattern of the signature NAME, decoded from the signature base BASE
// (default: SOURCE's own, scanner/storage/signatures.txt; the repository
// never holds a pattern itself), and every folder "X.vpk.d" is packed into
// the container file "X.vpk". A folder without markers needs no base.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "demo/avengine/container_format.h"
#include "demo/avengine/signature_base.h"

namespace fs = std::filesystem;

namespace {

// These are arrays, not pointers, so that sizeof gives their length plus the terminator; hence
// each "- 1" below.
constexpr char kMarkerOpen[] = "@@signature:";
constexpr char kMarkerClose[] = "@@";
constexpr char kBaseInVolume[] = "scanner/storage/signatures.txt";
constexpr char kPackedSuffix[] = ".vpk.d";

using Patterns = std::map<std::string, std::string>;

// A file that cannot be opened gives the same result as an empty one.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Works in place and stops at the first bad marker, leaving earlier ones already replaced, so
// callers drop the text when this returns false.
bool Expand(std::string& text, const Patterns& patterns, const fs::path& where) {
    std::size_t at = 0;
    while ((at = text.find(kMarkerOpen, at)) != std::string::npos) {
        const std::size_t nameAt = at + sizeof(kMarkerOpen) - 1;
        // The search starts behind the opening marker, whose own leading "@@" would otherwise be
        // taken for the close.
        const std::size_t close = text.find(kMarkerClose, nameAt);
        if (close == std::string::npos) {
            std::fprintf(stderr, "%s: unterminated signature marker\n", where.c_str());
            return false;
        }
        const auto found = patterns.find(text.substr(nameAt, close - nameAt));
        if (found == patterns.end()) {
            std::fprintf(stderr, "%s: no signature %s in the base\n", where.c_str(),
                         text.substr(nameAt, close - nameAt).c_str());
            return false;
        }
        // For "@@signature:A@@" at 0, nameAt is 12 and close is 13, so 13 + 2 - 0 = 15 characters
        // are replaced.
        text.replace(at, close + sizeof(kMarkerClose) - 1 - at, found->second);
        // Stepping over the inserted pattern keeps its bytes from being searched for markers.
        at += found->second.size();
    }
    return true;
}

// The name must be longer than the suffix, so a folder called just ".vpk.d" is copied as an
// ordinary one.
bool IsPackedFolder(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > sizeof(kPackedSuffix) - 1 &&
           name.compare(name.size() - (sizeof(kPackedSuffix) - 1), std::string::npos, kPackedSuffix) == 0;
}

// Builds the whole container in memory and writes it last, so a subfolder or bad marker inside
// leaves no container file behind.
bool Pack(const fs::path& folder, const fs::path& target, const Patterns& patterns) {
    std::vector<fs::path> members;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            std::fprintf(stderr, "%s: a container holds files only\n", entry.path().c_str());
            return false;
        }
        members.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the same folder give the same
    // container bytes.
    std::sort(members.begin(), members.end());
    std::string packed = demo::avengine::kContainerMagic;
    for (const fs::path& member : members) {
        std::string bytes = ReadAll(member);
        if (!Expand(bytes, patterns, member)) {
            return false;
        }
        // The size is taken after expansion and leaves out the closing newline: "a.txt" holding
        // "hi" becomes "a.txt 2", a newline, "hi" and a newline.
        packed += member.filename().string() + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
    }
    const std::string name = folder.filename().string();
    // Cutting two characters drops ".d", so "X.vpk.d" is written as "X.vpk".
    return WriteAll(target / name.substr(0, name.size() - 2), packed);
}

// Recurses depth first and gives up at the first failure; what was written until then stays in the
// target.
bool CopyTree(const fs::path& from, const fs::path& to, const Patterns& patterns) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            // Pack gets the parent folder, not target, because it derives the container's file
            // name itself.
            if (!(IsPackedFolder(entry.path()) ? Pack(entry.path(), to, patterns)
                                               : CopyTree(entry.path(), target, patterns))) {
                return false;
            }
            continue;
        }
        std::string bytes = ReadAll(entry.path());
        // Expansion comes first, so a file with a bad marker is never written.
        if (!Expand(bytes, patterns, entry.path()) || !WriteAll(target, bytes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET [BASE]\n", argv[0]);
        return 1;
    }
    const fs::path source = argv[1];
    const fs::path target = argv[2];
    const fs::path basePath = argc == 4 ? fs::path(argv[3]) : source / kBaseInVolume;
    // A missing base is not reported here; a marker that finds no pattern is reported by Expand.
    const std::string baseText = fs::exists(basePath) ? ReadAll(basePath) : std::string();
    const demo::avengine::ParsedBase base = demo::avengine::ParseSignatureBase(baseText.data(), baseText.size());
    // Checked before the target is removed, so a malformed base leaves an earlier result
    // untouched.
    if (base.badLine != 0) {
        std::fprintf(stderr, "%s: line %zu is not a signature\n", basePath.c_str(), base.badLine);
        return 1;
    }
    Patterns patterns;
    for (const demo::avengine::Signature& signature : base.signatures) {
        // When a name occurs twice, the later signature wins. Building from the iterator range
        // keeps zero bytes inside a pattern.
        patterns[signature.name] = std::string(signature.pattern.begin(), signature.pattern.end());
    }
    std::error_code ignored;
    // Clearing first keeps files of an earlier run, since gone from the source, out of the new
    // volume.
    fs::remove_all(target, ignored);
    return CopyTree(source, target, patterns) ? 0 : 1;
}
