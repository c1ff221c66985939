#pragma once

// A fresh temporary folder that is the current directory while the object lives; the old
// current directory is restored and the folder removed afterwards, read-only parts included.
// No test framework is needed: the GoogleTest fixture and the window tests share it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace pictavo::test {

inline void writeFile(const std::string &name, std::string_view bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or "" when it cannot be read.
inline std::string readFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &name)
{
    return std::filesystem::exists(name);
}

// Clears every write bit: read-only for every user, root included.
inline void makeReadOnly(const std::string &name)
{
    std::filesystem::permissions(name,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

class FreshFolder {
public:
    FreshFolder() : previous(std::filesystem::current_path())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        root = std::filesystem::canonical(pattern);
        std::filesystem::current_path(root);
    }

    ~FreshFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(previous, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(root, ec);
    }

    FreshFolder(const FreshFolder &) = delete;
    FreshFolder &operator=(const FreshFolder &) = delete;

    // The folder's absolute path, as a text without a closing "/".
    std::string path() const { return root.string(); }
    std::string path(std::string_view name) const { return (root / name).string(); }

private:
    std::filesystem::path previous;
    std::filesystem::path root;
};

} // namespace pictavo::test
