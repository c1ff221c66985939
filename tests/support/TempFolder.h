#pragma once

// The GoogleTest fixture over a FreshFolder: each test runs in a fresh temporary folder that
// is the current directory, removed afterwards with all it holds.

#include "support/fresh_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pictavo::test {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            folder.emplace();
        } catch (const std::exception &e) {
            FAIL() << e.what();
        }
    }

    void TearDown() override { folder.reset(); }

    // The folder's absolute path, as a text without a closing "/".
    std::string path() const { return folder->path(); }
    std::string path(std::string_view name) const { return folder->path(name); }

    static void writeFile(const std::string &name, std::string_view bytes) { test::writeFile(name, bytes); }
    static std::string readFile(const std::string &name) { return test::readFile(name); }
    static bool exists(const std::string &name) { return test::exists(name); }
    static void makeReadOnly(const std::string &name) { test::makeReadOnly(name); }

private:
    std::optional<FreshFolder> folder;
};

} // namespace pictavo::test
