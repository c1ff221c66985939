// Runs a fuzz harness once over each given file, or each file of each given folder, in
// name order: the kept inputs of earlier fuzzing and the generated seeds, in a normal build.
// A harness that crashes or fails a property ends the program; a folder that does not exist
// is passed over (a harness may have no kept inputs).

#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool runFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::size_t count = 0;
    bool ok = true;
    for (int k = 1; k < argc; ++k) {
        const fs::path arg = argv[k];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto &entry : fs::directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const fs::path &file : files) {
                ok = runFile(file) && ok;
                ++count;
            }
        } else if (fs::exists(arg, ec)) {
            ok = runFile(arg) && ok;
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    return ok && count > 0 ? 0 : 1;
}
