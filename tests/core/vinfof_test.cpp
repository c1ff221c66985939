/*
 * Checks how a version record is turned into the thirteen strings of VInfoFState, once for the
 * record built into the program and then for made-up ones. values() flattens the state into a
 * list, and the small helpers build both the records and the lists they should give. Results are
 * compared by position, so values(), AllNamed and the expected lists must keep the same order.
 */
#include "core/VInfoF.h"
#include "support/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictavo {
namespace {

// The thirteen values in a fixed order: numbers, then the nine strings in lookup order.
std::vector<std::string> values(const VInfoFState &v)
{
    return {v.MajorVersion,   v.MinorVersion,       v.ReleaseNumber,  v.BuildNumber, v.FileDescription,
            v.FileVersion,    v.InternalName,       v.LegalCopyright, v.ProductDescription,
            v.ProductVersion, v.ProductName,        v.Comments,       v.CompanyName};
}

// Packs four parts into two 32-bit words, two parts each: 1, 2, 3, 4 becomes 0x00010002 and
// 0x00030004. The last two words are fixed and differ from these, so a reader that took the wrong
// pair would be noticed.
VersionRecord::Fixed fileVersion(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    // Widened before the shift, since a 16-bit value would be promoted to int and 65535 << 16
    // doesn't fit in one.
    const std::uint32_t ms = std::uint32_t{a} << 16 | b;
    const std::uint32_t ls = std::uint32_t{c} << 16 | d;
    return VersionRecord::Fixed{ms, ls, 0x00010000, 0};
}

// A full table of strings, each value naming its entry.
std::map<std::string, std::string> namedStrings()
{
    std::map<std::string, std::string> table;
    for (const char *name : {"FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                             "ProductDescription", "ProductVersion", "ProductName", "Comments",
                             "CompanyName"})
        table[name] = std::string("v-") + name;
    return table;
}

// What namedStrings() gives once read, in the string order of values(). As each value carries its
// entry's name, two swapped entries can't go unseen.
const std::vector<std::string> AllNamed = {"v-FileDescription", "v-FileVersion", "v-InternalName",
                                           "v-LegalCopyright", "v-ProductDescription", "v-ProductVersion",
                                           "v-ProductName", "v-Comments", "v-CompanyName"};

std::vector<std::string> join(std::vector<std::string> numbers, const std::vector<std::string> &strings)
{
    numbers.insert(numbers.end(), strings.begin(), strings.end());
    return numbers;
}

TEST(VersionInfo, BuiltInRecord)
{
    State s;
    GetVersionInfo(s);
    const VInfoFState &v = s.vinfo;
    EXPECT_EQ(values(v),
              (std::vector<std::string>{test::VersionMajor, test::VersionMinor, test::VersionPatch, test::VersionTweak,
                                        "Pictavo Creator", test::Version, "Pictavo", "",
                                        "", "1.0.0.0", "Pictavo",
                                        "Makes a one-page picture album for the web from a folder of pictures.",
                                        "Tolvane"}));
    const auto record = builtInVersionRecord();
    // Stops the test here if either part is absent, as the lines below dereference both.
    ASSERT_TRUE(record && record->fixed);
    EXPECT_EQ(record->fixed->productVersionMS,
              std::uint32_t{PICTAVO_TEST_VERSION_MAJOR} << 16 | PICTAVO_TEST_VERSION_MINOR);
    EXPECT_EQ(record->fixed->productVersionLS,
              std::uint32_t{PICTAVO_TEST_VERSION_PATCH} << 16 | PICTAVO_TEST_VERSION_TWEAK);
    // Explains the empty product description expected above: the record has no such entry, and a
    // missing entry reads as empty text. at() throws if the table itself isn't there.
    EXPECT_FALSE(record->stringTables.at("040904E4").contains("ProductDescription"));
}

struct RecordCase {
    const char *name;
    std::optional<VersionRecord> record;
    std::vector<std::string> expected;
};

class VersionRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(VersionRecords, FillTheThirteenValues)
{
    VInfoFState v;
    // Stale text that must go. NoRecord expects thirteen empty strings, so readVersionInfo has to
    // clear the fields even when it gets no record.
    v.Comments = "left from before";
    readVersionInfo(v, GetParam().record);
    EXPECT_EQ(values(v), GetParam().expected);
}

// Makes a record with a single string table, filed under the given key; an empty optional leaves
// out the fixed part.
VersionRecord record(std::optional<VersionRecord::Fixed> fixed, std::string key,
                     std::map<std::string, std::string> strings)
{
    VersionRecord r;
    r.fixed = fixed;
    r.stringTables[std::move(key)] = std::move(strings);
    return r;
}

std::map<std::string, std::string> without(std::map<std::string, std::string> table, const std::string &name)
{
    table.erase(name);
    return table;
}

// The index counts within the list passed in. For AllNamed, 6 is the product name; it isn't
// checked against the size.
std::vector<std::string> blankAt(std::vector<std::string> v, std::size_t index)
{
    v[index] = "";
    return v;
}

// The fixed part and the strings are read independently: NoFixedPart still yields its strings, and
// OtherLanguageKey still yields 1, 2, 3, 4 though its table is not used. AllHalvesUnsigned would
// give negative numbers if the halves were read as signed 16-bit values. TextEndsAtItsZero passes
// the length 8 explicitly, because a plain literal would already stop at the zero and never carry
// "junk" into the record.
INSTANTIATE_TEST_SUITE_P(
    , VersionRecords,
    testing::Values(
        RecordCase{"NoRecord", std::nullopt, std::vector<std::string>(13)},
        RecordCase{"NoFixedPart", record(std::nullopt, "040904E4", namedStrings()), join({"", "", "", ""}, AllNamed)},
        RecordCase{"OtherLanguageKey", record(fileVersion(1, 2, 3, 4), "040704B0", namedStrings()),
                   join({"1", "2", "3", "4"}, std::vector<std::string>(9))},
        RecordCase{"OneEntryMissing", record(fileVersion(1, 2, 3, 4), "040904E4", without(namedStrings(), "ProductName")),
                   join({"1", "2", "3", "4"}, blankAt(AllNamed, 6))},
        RecordCase{"TenTwoThreeHundredFour", record(fileVersion(10, 2, 300, 4), "040904E4", {}),
                   join({"10", "2", "300", "4"}, std::vector<std::string>(9))},
        RecordCase{"AllHalvesUnsigned", record(fileVersion(65535, 65535, 32768, 65535), "040904E4", {}),
                   join({"65535", "65535", "32768", "65535"}, std::vector<std::string>(9))},
        RecordCase{"TextEndsAtItsZero",
                   record(fileVersion(0, 0, 0, 0), "040904E4", {{"CompanyName", std::string("Tol\0junk", 8)}}),
                   join({"0", "0", "0", "0"}, {"", "", "", "", "", "", "", "", "Tol"})}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pictavo
