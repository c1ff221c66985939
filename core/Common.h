#pragma once

// The shared picture and folder state's procedures: settings files and the picture folder
// (settings.cpp), the picture list and description catalogue (catalog.cpp), the rename of a
// picture (rename.cpp), picture measuring and fitting (picture.cpp).

#include "core/State.h"
#include "imaging/jpeg.h"
#include "imaging/kinds.h"
#include "imaging/probes/probes.h"
#include "platform/folder.h"

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace pictavo {

inline constexpr const char *ProgIniName = "Pictavo.INI";
inline constexpr const char *DirIniName = "PictavoDir.INI";
inline constexpr const char *CatalogName = "@.VQD";
inline constexpr std::size_t CatalogRecordSize = 513;

// ---- settings files and picture folder ----

// StartDir := the current directory; ProgIniPath and ProgIni.
void TakeStartDir(State &s);
// PicDirPath from "Main"/"PicDirPath" (StartDir when missing, empty or not a folder),
// written back every time.
void ChooseStartFolder(State &s);
// Makes folder (just listed; names is what the file list shows for it) the picture folder.
// When the write of the program settings file fails, the other steps still run, so that the
// paths, DirIni, the page settings and PicList describe one folder, and the error is then
// raised.
void ApplyPicDir(State &s, const std::string &folder, const std::vector<std::string> &names);
// Steps of ApplyPicDir that touch no program settings file: PicDirPath, CatalogPath,
// DirIniPath, DirIni.
void SetPicDirPaths(State &s, const std::string &folder);
void LoadDirSettings(State &s);
void SaveDirSettings(const State &s);
// The page settings as stored in a folder settings file, with their defaults.
PageSettings readPageSettings(const IniFile &ini);

// ---- picture list and description catalogue ----

void BuildPicList(State &s, const std::vector<std::string> &names);
// Merges the catalogue at CatalogPath into PicList; an unopenable catalogue is passed over.
// Throws Error with the file layer's text when reading fails.
// listed, when given, is what the request's reading of the folder saw of the catalogue's
// name: the catalogue is then found from it, without reading the folder again.
void LoadDescriptions(State &s, const ListedSideFiles *listed = nullptr);
// Stores text (cut to 255 bytes) into entry i (from 1), rewrites the bound catalogue from
// PicList, then clears descChanged. Throws Error with the file layer's text; descChanged
// then stays as it was. An i outside 1..PicCount stores nothing but still saves.
void SaveDescriptions(State &s, std::int32_t i, const std::string &text, bool &descChanged);

// The pure parts: records to bytes and back, and the merge.
std::string encodeCatalog(const std::vector<TPicRec> &list);
// Decodes whole records; sets truncated when bytes left over do not make a whole record.
std::vector<TPicRec> decodeCatalog(std::string_view bytes, bool &truncated);
// Every entry whose FileName equals a record's once a-z are folded gets the description of
// the last such record; other entries keep theirs.
void mergeDescriptions(std::vector<TPicRec> &list, const std::vector<TPicRec> &records);
// The same merge straight from the catalogue's bytes, without a copy of any record: every
// whole record is merged; returns whether bytes are left over that make no whole record.
bool mergeCatalog(std::vector<TPicRec> &list, std::string_view bytes);

// ---- renaming a picture ----

// The description editor's rename of the picture file oldPath to newPath (a name in the same
// folder), never over another file. Names are found without regard to the case of A to Z,
// so a new name that equals another entry's name once folded is taken: EEXIST. A folder
// without write bits is read-only for every user, root included: EACCES. Otherwise as
// renameNoReplace. Returns 0, or the errno of the failure.
int renamePicture(const std::string &oldPath, const std::string &newPath);

// ---- picture measuring and fitting ----

// The picture loader: the kind by extension, the file opened (found without regard to
// case), its size read by kind. Throws Error with the loader's text. allKinds: the option
// AllKinds, without which PNG, GIF, WebP, AVIF and HEIC names are of no known kind.
PictureSize measureFile(const std::string &name, bool allKinds = false);
// The same, for a name already resolved to the file on disk.
PictureSize measureResolvedFile(const std::string &name, const std::string &path, bool allKinds = false);
// The picture loader for many pictures in a row, keeping what one file's reading can hand
// on to the next.
class PictureMeasurer {
public:
    // As measureResolvedFile. jpeg, when given, gets a JPEG file's header facts (its EXIF
    // orientation, whether it holds a GPS position); for other kinds it is left as it is.
    // listedPlain: the file was a plain file in a listing made just now, so a JPEG file is
    // opened without a second look at its kind. probed, when given, gets what the probe of
    // a kind of the option AllKinds found (its coding, where its metadata lies); for other
    // kinds it is left as it is. taken, when given, gets the time the picture was taken: its
    // EXIF block's (ExifTags::taken) where the bytes read for the size hold it, else the
    // file's modification time (fileTakenTime). exifTaken, when given, gets the EXIF block's
    // time alone (none when the bytes read hold none), at no further call on the file.
    PictureSize measure(const std::string &name, const std::string &path, JpegInfo *jpeg = nullptr,
                        bool listedPlain = false, bool allKinds = false, ProbedPicture *probed = nullptr,
                        TakenTime *taken = nullptr, std::optional<TakenTime> *exifTaken = nullptr);
    // A video of the kind (the option Videos): its header read by the kind's probe, without
    // decoding, from at most three bounded reads of the file after its open (listedPlain as
    // for measure); taken, when given, gets the file's modification time (fileTakenTime).
    // Throws Error with the kind's text ("QuickTime movie is not valid").
    ProbedVideo measureVideo(const VideoKindRow &kind, const std::string &name, const std::string &path,
                             bool listedPlain = false, TakenTime *taken = nullptr);
    // The paths given from now on are taken from the folder open as folder, a descriptor
    // that stays the caller's (AT_FDCWD, as at first: the current directory).
    void openIn(int folder) { this->folder = folder; }

private:
    JpegDecoder jpeg;
    int folder = AT_FDCWD;
};
// A file's modification time as the time a picture without an EXIF time was taken: on the
// local clock of this machine, with that clock's offset.
TakenTime fileTakenTime(std::int64_t modifiedSeconds, std::int32_t modifiedNanoseconds);
// The same for a file as the file layer saw it (FileInfo::modifiedNs, platform/files.h).
struct FileInfo;
TakenTime fileTakenTime(const FileInfo &info);
// The order of pictures by the times they were taken (times[k] of the picture at index k):
// a permutation of the indices. When every time gives its offset, the instants are
// compared; else the wall-clock times as they read, each on its own clock (a camera without
// an offset records the time of its place), so that one rule orders the whole list. Equal
// times keep their order in the list, which for PicList is the listing's order by name.
std::vector<std::size_t> takenOrder(const std::vector<TakenTime> &times);

// Sets PicWidth, PicHeight (0 x 0 when either side is not positive) and IsLandscape;
// on failure throws and changes nothing. The kinds are those of s's page settings: with the
// option Videos a video's size is its shown size, from its header.
void MeasurePicture(State &s, const std::string &name);
void recordMeasurement(State &s, PictureSize size);

struct FitResult {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool stretch = false;
    friend bool operator==(const FitResult &, const FitResult &) = default;
};
PictureSize FitForAlbum(std::int32_t w, std::int32_t h);
FitResult FitForEditor(std::int32_t w, std::int32_t h);

} // namespace pictavo
