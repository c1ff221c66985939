#pragma once

// A fresh temporary folder that is the current directory while the fixture lives; the old
// current directory is restored and the folder removed afterwards, read-only parts included.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pictavo::test {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::current_path(root);
    }

    void TearDown() override
    {
        std::filesystem::current_path(previous);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root, ec);
    }

    // The folder's absolute path, as a text without a closing "/".
    std::string path() const { return root.string(); }
    std::string path(std::string_view name) const { return (root / name).string(); }

    static void writeFile(const std::string &name, std::string_view bytes)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string readFile(const std::string &name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static bool exists(const std::string &name) { return std::filesystem::exists(name); }

    // Clears every write bit: read-only for every user, root included.
    static void makeReadOnly(const std::string &name)
    {
        std::filesystem::permissions(name,
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }

private:
    std::filesystem::path previous;
    std::filesystem::path root;
};

} // namespace pictavo::test
