#pragma once
// A volume for the demo's tests: a fresh folder under /tmp with the folders
// asked for, removed again with the object.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace demo {

class TempVolume {
public:
    explicit TempVolume(std::initializer_list<const char*> folders) {
        char pattern[] = "/tmp/demo_volume_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        m_root = pattern;
        for (const char* folder : folders) {
            EXPECT_EQ(std::system(("mkdir -p '" + m_root + folder + "'").c_str()), 0) << folder;
        }
    }
    ~TempVolume() { std::system(("rm -rf '" + m_root + "'").c_str()); }
    TempVolume(const TempVolume&) = delete;
    TempVolume& operator=(const TempVolume&) = delete;

    const std::string& root() const { return m_root; }
    void Write(const std::string& path, const std::string& bytes) const {
        std::ofstream(m_root + path, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& path) const {
        std::ifstream in(m_root + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_root;
};

}  // namespace demo
