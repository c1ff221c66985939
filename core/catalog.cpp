// The picture list and its description catalogue: the catalogue's records to bytes and
// back, their merge into the list, and the catalogue's reading and rewriting.

#include "core/Common.h"

#include "platform/Error.h"
#include "platform/files.h"
#include "platform/foldedmap.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace pictavo {

void BuildPicList(State &s, const std::vector<std::string> &names)
{
    std::vector<TPicRec> list;
    list.reserve(names.size());
    for (const std::string &name : names)
        list.push_back(TPicRec{cutUtf8(name), std::string(), 0});
    s.common.PicList = std::move(list);
}

// A catalogue record, 513 bytes:
//
// | offset | size | content                                        |
// |--------|------|------------------------------------------------|
// | 0      | 1    | length of FileName, 0 to 255                   |
// | 1      | 255  | FileName; only the first "length" bytes count  |
// | 256    | 1    | length of Description, 0 to 255                |
// | 257    | 255  | Description; only the first "length" bytes count |
// | 512    | 1    | Flag: written as 0, ignored when read          |
namespace {

constexpr std::size_t NameOffset = 0;
constexpr std::size_t DescriptionOffset = 256;

void putShortString(char *field, std::string_view text)
{
    const std::string_view kept = cutUtf8View(text, ShortStringMax);
    field[0] = static_cast<char>(static_cast<unsigned char>(kept.size()));
    std::memcpy(field + 1, kept.data(), kept.size());
}

// The significant characters of the field at field: its length byte, then the characters.
std::string_view shortStringAt(const char *field)
{
    return std::string_view(field + 1, static_cast<unsigned char>(field[0]));
}

// Reads the whole records of bytes in file order, each as views of its two fields into the
// bytes: nothing is copied. Returns whether bytes are left over that make no whole record.
template <typename Visit>
bool forEachRecord(std::string_view bytes, Visit &&visit)
{
    const std::size_t count = bytes.size() / CatalogRecordSize;
    const char *record = bytes.data();
    for (std::size_t k = 0; k < count; ++k, record += CatalogRecordSize)
        visit(shortStringAt(record + NameOffset), shortStringAt(record + DescriptionOffset));
    return bytes.size() % CatalogRecordSize != 0;
}

// Names folded a to z -> A to Z, each with the description of the last record of that name.
class FoldedIndex {
public:
    explicit FoldedIndex(std::size_t records) : byName(records) {}

    // A later record of a name overrides an earlier one.
    void put(std::string_view name, std::string_view description)
    {
        if (const auto [slot, isNew] = byName.emplace(name, description); !isNew)
            *slot = description;
    }

    // Every entry whose name has a record gets that record's description.
    void mergeInto(std::vector<TPicRec> &list) const
    {
        if (byName.empty())
            return;
        for (TPicRec &entry : list)
            if (const std::string_view *description = byName.find(entry.FileName))
                entry.Description.assign(description->data(), description->size());
    }

private:
    FoldedMap<std::string_view> byName;
};

} // namespace

std::string encodeCatalog(const std::vector<TPicRec> &list)
{
    // Unused bytes after a string's significant characters are written as zero bytes.
    std::string bytes(list.size() * CatalogRecordSize, '\0');
    char *record = bytes.data();
    for (const TPicRec &entry : list) {
        putShortString(record + NameOffset, entry.FileName);
        putShortString(record + DescriptionOffset, entry.Description);
        record += CatalogRecordSize;
    }
    return bytes;
}

std::vector<TPicRec> decodeCatalog(std::string_view bytes, bool &truncated)
{
    std::vector<TPicRec> records;
    records.reserve(bytes.size() / CatalogRecordSize);
    truncated = forEachRecord(bytes, [&](std::string_view name, std::string_view description) {
        records.push_back(TPicRec{std::string(name), std::string(description), 0});
    });
    return records;
}

// One index over the records, the last record of a name overriding earlier ones, then one
// pass over the list: the same result as matching every record against every entry in file
// order, in time proportional to records plus entries.
void mergeDescriptions(std::vector<TPicRec> &list, const std::vector<TPicRec> &records)
{
    FoldedIndex byName(records.size());
    for (const TPicRec &record : records)
        byName.put(record.FileName, record.Description);
    byName.mergeInto(list);
}

bool mergeCatalog(std::vector<TPicRec> &list, std::string_view bytes)
{
    FoldedIndex byName(bytes.size() / CatalogRecordSize);
    const bool truncated = forEachRecord(
        bytes, [&](std::string_view name, std::string_view description) { byName.put(name, description); });
    byName.mergeInto(list);
    return truncated;
}

namespace {

// The catalogue's bytes, or none when it cannot be opened (for any reason, a FIFO or a device
// under its name included: such a catalogue counts as absent). It is opened for reading only,
// so a read-only catalogue is read too.
// Throws Error with the file layer's text when reading fails after the open.
std::optional<std::string> readCatalog(const std::string &path)
{
    PlainFile file;
    if (file.open(path) != 0)
        return std::nullopt;
    std::string bytes;
    if (const int err = file.readAll(bytes); err != 0)
        throw Error(ioErrorTextFor(err, path));
    if (const int err = file.close(); err != 0)
        throw Error(ioErrorTextFor(err, path));
    return bytes;
}

} // namespace

void LoadDescriptions(State &s, const ListedSideFiles *listed)
{
    s.common.BoundCatalog = s.common.CatalogPath;
    const std::optional<std::string> found = listed ? listed->resolve(s.common.BoundCatalog) : std::nullopt;
    const std::optional<std::string> bytes = readCatalog(found ? *found : resolveNoCase(s.common.BoundCatalog));
    if (!bytes)
        return;
    // The whole records are merged before a partial one is reported.
    const bool truncated = mergeCatalog(s.common.PicList, *bytes);
    if (truncated)
        throw Error(ReadBeyondEndText);
}

void SaveDescriptions(State &s, std::int32_t i, const std::string &text, bool &descChanged)
{
    if (i >= 1 && i <= s.common.PicCount())
        s.common.PicList[static_cast<std::size_t>(i - 1)].Description = cutUtf8(text);
    const std::string &bound = s.common.BoundCatalog.empty() ? s.common.CatalogPath
                                                              : s.common.BoundCatalog;
    // The catalogue is written to a new file that then replaces the old one, so a failed save
    // leaves the previous catalogue whole.
    const std::string target = resolveNoCase(bound);
    const int err = replaceFile(target, encodeCatalog(s.common.PicList));
    if (err != 0)
        throw Error(ioErrorTextFor(err, target));
    descChanged = false;
}

} // namespace pictavo
