// The catalogue's decoding and merge over any bytes, checked against the plain algorithm:
// every record, in file order, against every entry of the list, the names compared once a-z
// are folded to A-Z.

#include "core/Common.h"
#include "fuzz/fuzz_input.h"
#include "platform/text.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    fuzz::Input input(data, size);
    // The listed names come first, each ended by a zero byte, up to an empty one; the rest
    // is the catalogue file.
    std::vector<TPicRec> list;
    while (!input.remaining().empty()) {
        const std::string_view name = input.piece();
        if (name.empty())
            break;
        list.push_back(TPicRec{cutUtf8(name), "kept " + std::to_string(list.size()), 0});
    }
    const std::string_view file = input.remaining();

    bool truncated = false;
    const std::vector<TPicRec> records = decodeCatalog(file, truncated);
    PICTAVO_FUZZ_CHECK(truncated == (file.size() % CatalogRecordSize != 0));
    PICTAVO_FUZZ_CHECK(records.size() == file.size() / CatalogRecordSize);
    for (const TPicRec &record : records)
        PICTAVO_FUZZ_CHECK(record.FileName.size() <= ShortStringMax &&
                           record.Description.size() <= ShortStringMax);

    std::vector<TPicRec> merged = list;
    mergeDescriptions(merged, records);
    std::vector<TPicRec> expected = list;
    for (const TPicRec &record : records)
        for (TPicRec &entry : expected)
            if (equalsNoCase(entry.FileName, record.FileName))
                entry.Description = record.Description;
    PICTAVO_FUZZ_CHECK(merged == expected);
    std::vector<TPicRec> fromBytes = list;
    PICTAVO_FUZZ_CHECK(mergeCatalog(fromBytes, file) == truncated && fromBytes == expected);

    // What is written reads back as the same list.
    bool again = false;
    PICTAVO_FUZZ_CHECK(decodeCatalog(encodeCatalog(merged), again) == merged && !again);
    return 0;
}
