#include "platform/probes/probes.h"

#include "platform/Error.h"
#include "platform/probes/jpeg_error.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace pictavo {

namespace {

// The file is read in small chunks; what libjpeg skips (the scan data is never reached,
// the bulk of an EXIF block with its thumbnail is skipped) is passed over with lseek.
constexpr std::size_t ReadChunk = 1024;
// How much of an APP1 segment is looked at: IFD0 and its inline Orientation value lie near
// the start of the EXIF block, far inside this; the rest of the block (a camera's
// thumbnail, tens of KB) is skipped.
constexpr std::size_t ExifKeepLimit = 512;

struct FileSource {
    jpeg_source_mgr pub;
    int fd;
    JOCTET buffer[ReadChunk];
    // The first EXIF block's orientation, taken by the APP1 reader.
    bool exifSeen;
    int orientation;
    JOCTET app1[ExifKeepLimit];
};

// All trivial, so that a longjmp out of libjpeg leaves nothing behind.
struct Reader {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    FileSource src;
};

struct Header {
    JDIMENSION width;
    JDIMENSION height;
    int orientation;
    int errorCode;
};

void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->jump, 1);
}

// Warnings (a premature end of file among them) and trace messages are dropped.
void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<FileSource *>(cinfo->src);
    ssize_t n = 0;
    do
        n = ::read(src->fd, src->buffer, ReadChunk);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        ERREXIT(cinfo, JERR_FILE_READ);
    if (n == 0) {
        // The end of the file: an inserted EOI marker ends the headers, and libjpeg
        // reports what is missing.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    auto *src = reinterpret_cast<FileSource *>(cinfo->src);
    const auto wanted = static_cast<std::size_t>(count);
    if (wanted <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += wanted;
        src->pub.bytes_in_buffer -= wanted;
        return;
    }
    const auto beyond = static_cast<off_t>(wanted - src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
    if (::lseek(src->fd, beyond, SEEK_CUR) < 0)
        ERREXIT(cinfo, JERR_FILE_READ);
}

// One byte of the stream, refilling the buffer when it runs out.
JOCTET nextByte(FileSource *src, j_decompress_ptr cinfo)
{
    if (src->pub.bytes_in_buffer == 0)
        fillInputBuffer(cinfo);
    --src->pub.bytes_in_buffer;
    return *src->pub.next_input_byte++;
}

// Reads an APP1 segment in place of libjpeg (whose saved markers are copied a byte at a
// time): the start of the first EXIF block is copied out and its orientation taken, the
// rest of the segment is skipped.
boolean readApp1(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<FileSource *>(cinfo->src);
    const unsigned high = nextByte(src, cinfo);
    const unsigned length = (high << 8) | nextByte(src, cinfo);
    if (length < 2)
        ERREXIT(cinfo, JERR_BAD_LENGTH);
    std::size_t remaining = length - 2;
    if (!src->exifSeen) {
        const std::size_t wanted = remaining < ExifKeepLimit ? remaining : ExifKeepLimit;
        std::size_t kept = 0;
        while (kept < wanted) {
            if (src->pub.bytes_in_buffer == 0)
                fillInputBuffer(cinfo);
            std::size_t n = wanted - kept;
            if (n > src->pub.bytes_in_buffer)
                n = src->pub.bytes_in_buffer;
            std::memcpy(src->app1 + kept, src->pub.next_input_byte, n);
            src->pub.next_input_byte += n;
            src->pub.bytes_in_buffer -= n;
            kept += n;
        }
        remaining -= kept;
        if (kept >= 6 && std::memcmp(src->app1, "Exif\0\0", 6) == 0) {
            src->exifSeen = true;
            src->orientation = exifOrientation(Bytes(src->app1, kept));
        }
    }
    skipInputData(cinfo, static_cast<long>(remaining));
    return TRUE;
}

// Makes the decompressor. Returns false when libjpeg cannot (it is out of memory).
bool createDecompressor(Reader &r)
{
    useJpegErrorManager(r.cinfo, r.err);
    if (setjmp(r.err.jump)) {
        jpeg_destroy_decompress(&r.cinfo);
        return false;
    }
    jpeg_create_decompress(&r.cinfo);
    r.src.pub.init_source = initSource;
    r.src.pub.fill_input_buffer = fillInputBuffer;
    r.src.pub.skip_input_data = skipInputData;
    r.src.pub.resync_to_restart = jpeg_resync_to_restart;
    r.src.pub.term_source = termSource;
    r.cinfo.src = &r.src.pub;
    jpeg_set_marker_processor(&r.cinfo, JPEG_APP0 + 1, readApp1);
    return true;
}

// The headers up to the first scan. Returns false with libjpeg's message code in
// out.errorCode when libjpeg reports an error; the decompressor is reset for the next file
// either way.
bool readHeaders(Reader &r, int fd, Header &out)
{
    if (setjmp(r.err.jump)) {
        out.errorCode = r.err.pub.msg_code;
        jpeg_abort_decompress(&r.cinfo);
        return false;
    }
    r.src.fd = fd;
    r.src.pub.next_input_byte = nullptr;
    r.src.pub.bytes_in_buffer = 0;
    r.src.exifSeen = false;
    r.src.orientation = 0;
    jpeg_read_header(&r.cinfo, TRUE);
    out.width = r.cinfo.image_width;
    out.height = r.cinfo.image_height;
    out.orientation = r.src.orientation;
    jpeg_abort_decompress(&r.cinfo);
    return true;
}

} // namespace

void useJpegErrorManager(jpeg_decompress_struct &cinfo, JpegErrorManager &err)
{
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
}

struct JpegHeaderReader::Decompressor {
    Reader reader;
};

JpegHeaderReader::JpegHeaderReader() = default;

JpegHeaderReader::~JpegHeaderReader()
{
    if (decompressor)
        jpeg_destroy_decompress(&decompressor->reader.cinfo);
}

PictureSize JpegHeaderReader::probe(int fd, std::uint64_t fileSize)
{
    if (fileSize == 0)
        return {};
    // Made at the first JPEG file, so measuring other kinds never makes one.
    if (!decompressor) {
        auto made = std::make_unique<Decompressor>();
        if (!createDecompressor(made->reader))
            throw Error("JPEG error #" + std::to_string(made->reader.err.pub.msg_code));
        decompressor = std::move(made);
    }
    Header header{};
    if (!readHeaders(decompressor->reader, fd, header))
        throw Error("JPEG error #" + std::to_string(header.errorCode));
    const auto width = static_cast<std::int32_t>(header.width);
    const auto height = static_cast<std::int32_t>(header.height);
    if (orientationSwapsSides(header.orientation))
        return {height, width};
    return {width, height};
}

PictureSize probeJpegFile(int fd, std::uint64_t fileSize)
{
    JpegHeaderReader reader;
    return reader.probe(fd, fileSize);
}

PictureSize probeJpegFile(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error("JPEG error #" + std::to_string(JERR_FILE_READ));
    return probeJpegFile(fd, static_cast<std::uint64_t>(st.st_size));
}

} // namespace pictavo
