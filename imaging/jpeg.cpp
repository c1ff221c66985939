// The JPEG core through libjpeg: its source of a file in memory or of an open file read by
// the block (headers) or by larger pieces (decoding), the APP1 reader that takes IFD0 of the
// EXIF block alone (and the time entries it already holds) and the APP2 reader that keeps a colour profile's chunks; then the
// decoder's steps (headers, scale and colours, the limits and the memory told, the scans,
// the rows streamed or read whole and turned upright). Each call into libjpeg runs under
// the setjmp of a small function whose locals are all trivial: on libjpeg's error it
// destroys the decompressor (while creating it) or resets it for the next file, and returns
// libjpeg's message code, which becomes a result only once that function has returned.

#include "imaging/jpeg.h"

#include "imaging/colour.h"
#include "imaging/jpeg_error.h"
#include "platform/files.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

namespace pictavo {

namespace {

// Files are read by the 4 KiB block: the block where the next byte lies, or two blocks when
// that byte lies in a block's second half, so that the tables after an EXIF block usually
// come in one read.
constexpr off_t BlockSize = 4096;
constexpr std::size_t BufferSize = 2 * BlockSize;
// Decoding reads the file on in pieces of this size, as libjpeg asks for more.
constexpr std::size_t StreamSize = 64 * 1024;
// A profile has at most 255 chunks (its sequence numbers are bytes).
constexpr int MaxIccChunks = 255;

void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->jump, 1);
}

// Warnings (a premature end of file, damaged scan data) and trace messages are not shown: a
// picture shows what it holds. Warnings are counted, so that a decode can tell it is
// incomplete.
void emitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}
void outputMessage(j_common_ptr) {}

// The bytes libjpeg reads: a whole file in memory, or an open file read by pread. All
// trivial, so that a longjmp out of libjpeg leaves nothing behind.
struct Source {
    jpeg_source_mgr pub;
    int fd;                    // -1 for a file in memory
    const JOCTET *memory;      // the file in memory
    std::size_t memorySize;
    // What pub reads from: file bytes starting at file offset origin, or the inserted EOI.
    const JOCTET *data;
    std::size_t dataSize;
    off_t origin;
    bool dataIsFile;
    // The file offset where reading goes on once pub's bytes are used up.
    off_t next;
    // Decoding: the file is read on by StreamSize pieces into stream (headers alone are
    // read by blocks into block).
    bool streaming;
    int readErrno;             // of a failed read, or 0
    JOCTET block[BufferSize];
    JOCTET stream[StreamSize];
    // Blocks read for an EXIF block's IFD0 that lies beyond the buffer.
    JOCTET side[BufferSize];
    off_t sideOrigin;
    std::size_t sideSize;
    JOCTET eoi[2];
    // The bytes ran out before the file's own EOI: libjpeg's premature end of the file.
    bool endedEarly;
    // The first EXIF block's tags, taken by the APP1 reader.
    bool exifSeen;
    ExifTags exif;
    // A decode's colour profile: the APP2 ICC_PROFILE chunks in file order, their bytes in
    // libjpeg's image pool (freed with the decode).
    bool keepProfile;
    int iccChunks;
    const JOCTET *iccData[MaxIccChunks];
    unsigned iccSize[MaxIccChunks];
    int iccSequence[MaxIccChunks];
    int iccCount[MaxIccChunks];
};

Source *sourceOf(j_decompress_ptr cinfo)
{
    return reinterpret_cast<Source *>(cinfo->src);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Makes pub read the size file bytes of data, which start at file offset origin, from the
// file offset resumeAt on.
void useFileBytes(Source *src, const JOCTET *data, std::size_t size, off_t origin, off_t resumeAt)
{
    src->data = data;
    src->dataSize = size;
    src->origin = origin;
    src->dataIsFile = true;
    src->next = origin + static_cast<off_t>(size);
    src->pub.next_input_byte = data + (resumeAt - origin);
    src->pub.bytes_in_buffer = static_cast<std::size_t>(src->next - resumeAt);
}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    Source *src = sourceOf(cinfo);
    if (src->fd >= 0 && src->streaming) {
        const ssize_t n = readSome(src->fd, src->stream, StreamSize, src->next);
        if (n < 0) {
            src->readErrno = errno;
            ERREXIT(cinfo, JERR_FILE_READ);
        }
        if (n > 0) {
            useFileBytes(src, src->stream, static_cast<std::size_t>(n), src->next, src->next);
            return TRUE;
        }
    } else if (src->fd >= 0) {
        const off_t start = src->next - src->next % BlockSize;
        const std::size_t size = src->next - start < BlockSize / 2 ? BlockSize : BufferSize;
        const ssize_t n = readSome(src->fd, src->block, size, start);
        if (n < 0) {
            src->readErrno = errno;
            ERREXIT(cinfo, JERR_FILE_READ);
        }
        if (start + n > src->next) {
            useFileBytes(src, src->block, static_cast<std::size_t>(n), start, src->next);
            return TRUE;
        }
    }
    // The end of the file: an inserted EOI marker ends the headers or the scan, and libjpeg
    // reports what is missing.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->endedEarly = true;
    src->eoi[0] = 0xFF;
    src->eoi[1] = JPEG_EOI;
    src->data = src->eoi;
    src->dataSize = 2;
    src->dataIsFile = false;
    src->pub.next_input_byte = src->eoi;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    Source *src = sourceOf(cinfo);
    const auto wanted = static_cast<std::size_t>(count);
    if (wanted <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += wanted;
        src->pub.bytes_in_buffer -= wanted;
        return;
    }
    src->next += static_cast<off_t>(wanted - src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
}

// The file offset of the next byte libjpeg reads (a file byte: not inside an inserted EOI).
off_t positionOf(const Source *src)
{
    return src->next - static_cast<off_t>(src->pub.bytes_in_buffer);
}

// The n bytes at file offset at, from what is already read; empty when they are not all
// read (or, in memory, not all there).
Bytes heldFileBytes(const Source *src, off_t at, std::size_t n)
{
    if (src->fd < 0) {
        if (at < 0 || static_cast<std::size_t>(at) > src->memorySize || n > src->memorySize - static_cast<std::size_t>(at))
            return {};
        return Bytes(src->memory + at, n);
    }
    const auto end = at + static_cast<off_t>(n);
    if (src->dataIsFile && at >= src->origin && end <= src->origin + static_cast<off_t>(src->dataSize))
        return Bytes(src->data + (at - src->origin), n);
    if (src->sideSize != 0 && at >= src->sideOrigin && end <= src->sideOrigin + static_cast<off_t>(src->sideSize))
        return Bytes(src->side + (at - src->sideOrigin), n);
    return {};
}

// The n bytes at file offset at, from what is already read or else by pread; empty when
// the file does not hold them all.
Bytes fileBytes(Source *src, off_t at, std::size_t n)
{
    if (const Bytes held = heldFileBytes(src, at, n); !held.empty() || src->fd < 0 || n == 0)
        return held;
    const auto end = at + static_cast<off_t>(n);
    const off_t start = at - at % BlockSize;
    const off_t blocksEnd = (end + BlockSize - 1) / BlockSize * BlockSize;
    if (blocksEnd - start > static_cast<off_t>(BufferSize))
        return {};
    const ssize_t got = readSome(src->fd, src->side, static_cast<std::size_t>(blocksEnd - start), start);
    src->sideOrigin = start;
    src->sideSize = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (start + got < end)
        return {};
    return Bytes(src->side + (at - start), n);
}

// An APP1 payload as it lies in the file.
class FilePayload final : public ExifBytes {
public:
    FilePayload(Source *src, off_t start, std::size_t size) : src(src), start(start), length(size) {}
    std::size_t size() const override { return length; }
    Bytes get(std::size_t at, std::size_t n) override
    {
        if (at > length || n > length - at)
            return {};
        return fileBytes(src, start + static_cast<off_t>(at), n);
    }
    Bytes held(std::size_t at, std::size_t n) override
    {
        if (at > length || n > length - at)
            return {};
        return heldFileBytes(src, start + static_cast<off_t>(at), n);
    }

private:
    Source *src;
    off_t start;
    std::size_t length;
};

// One byte of the stream, refilling the buffer when it runs out.
JOCTET nextByte(Source *src, j_decompress_ptr cinfo)
{
    if (src->pub.bytes_in_buffer == 0)
        fillInputBuffer(cinfo);
    --src->pub.bytes_in_buffer;
    return *src->pub.next_input_byte++;
}

// A marker segment's length field: the number of payload bytes that follow.
std::size_t segmentPayload(Source *src, j_decompress_ptr cinfo)
{
    const unsigned high = nextByte(src, cinfo);
    const unsigned length = (high << 8) | nextByte(src, cinfo);
    if (length < 2)
        ERREXIT(cinfo, JERR_BAD_LENGTH);
    return length - 2;
}

// Reads an APP1 segment in place of libjpeg: of the first EXIF block, only the bytes that
// hold IFD0 are read; the rest of the segment (a camera's thumbnail, tens of KB) is skipped.
boolean readApp1(j_decompress_ptr cinfo)
{
    Source *src = sourceOf(cinfo);
    const std::size_t remaining = segmentPayload(src, cinfo);
    // Past the end of the file (an inserted EOI) there is no block to read.
    if (!src->exifSeen && src->dataIsFile) {
        FilePayload payload(src, positionOf(src), remaining);
        const Bytes prefix = payload.get(0, 6);
        if (!prefix.empty() && std::memcmp(prefix.data(), "Exif\0\0", 6) == 0) {
            src->exifSeen = true;
            src->exif = exifTags(payload);
        }
    }
    skipInputData(cinfo, static_cast<long>(remaining));
    return TRUE;
}

// Reads an APP2 segment in place of libjpeg: during a decode, a colour profile's chunk is
// kept; anything else is skipped.
boolean readApp2(j_decompress_ptr cinfo)
{
    Source *src = sourceOf(cinfo);
    std::size_t remaining = segmentPayload(src, cinfo);
    JOCTET head[14];
    if (src->keepProfile && src->iccChunks < MaxIccChunks && remaining >= sizeof head) {
        for (JOCTET &b : head)
            b = nextByte(src, cinfo);
        remaining -= sizeof head;
        const IccChunk chunk = iccChunkOf({head, sizeof head});
        if (chunk.sequence != 0) {
            auto *data = static_cast<JOCTET *>(
                (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, remaining + 1));
            for (std::size_t done = 0; done < remaining;) {
                if (src->pub.bytes_in_buffer == 0)
                    fillInputBuffer(cinfo);
                const std::size_t n = std::min(remaining - done, src->pub.bytes_in_buffer);
                std::memcpy(data + done, src->pub.next_input_byte, n);
                src->pub.next_input_byte += n;
                src->pub.bytes_in_buffer -= n;
                done += n;
            }
            const int i = src->iccChunks++;
            src->iccData[i] = data;
            src->iccSize[i] = static_cast<unsigned>(remaining);
            src->iccSequence[i] = chunk.sequence;
            src->iccCount[i] = chunk.count;
            return TRUE;
        }
    }
    skipInputData(cinfo, static_cast<long>(remaining));
    return TRUE;
}

} // namespace

jpeg_error_mgr *useJpegErrors(JpegErrorManager &err)
{
    jpeg_error_mgr *pub = jpeg_std_error(&err.pub);
    pub->error_exit = errorExit;
    pub->emit_message = emitMessage;
    pub->output_message = outputMessage;
    return pub;
}

// ---- the decoder's state and the functions that call libjpeg ----

// Stops a decode after too many scans (the file is then damaged).
struct ScanLimit {
    jpeg_progress_mgr pub;
    int maxScans;
    bool exceeded;
};

void checkScans(j_common_ptr cinfo)
{
    auto *limit = reinterpret_cast<ScanLimit *>(cinfo->progress);
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > limit->maxScans) {
        limit->exceeded = true;
        ERREXIT(cinfo, JERR_BAD_SCAN_SCRIPT);
    }
}

struct JpegDecoder::State {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    Source src;
    ScanLimit scans;
    bool created = false;
    // Stored rows before they are turned upright or converted from CMYK.
    std::vector<std::uint8_t> stored;
};

namespace {

using DecoderState = JpegDecoder::State;

// Each function below runs libjpeg under its own setjmp, takes only a pointer to the state
// (which outlives it) and keeps no locals across the jump. On an error the decompressor is
// reset for the next file and libjpeg's message code returned.

int createDecompressor(DecoderState *s)
{
    s->cinfo.err = useJpegErrors(s->err);
    if (setjmp(s->err.jump)) {
        jpeg_destroy_decompress(&s->cinfo);
        return s->err.pub.msg_code;
    }
    jpeg_create_decompress(&s->cinfo);
    s->src.pub.init_source = initSource;
    s->src.pub.fill_input_buffer = fillInputBuffer;
    s->src.pub.skip_input_data = skipInputData;
    s->src.pub.resync_to_restart = jpeg_resync_to_restart;
    s->src.pub.term_source = termSource;
    s->cinfo.src = &s->src.pub;
    jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 1, readApp1);
    jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 2, readApp2);
    s->scans.pub.progress_monitor = checkScans;
    s->scans.maxScans = MaxJpegScans;
    s->cinfo.progress = &s->scans.pub;
    return 0;
}

int readHeader(DecoderState *s)
{
    s->err.pub.num_warnings = 0;
    if (setjmp(s->err.jump)) {
        jpeg_abort_decompress(&s->cinfo);
        return s->err.pub.msg_code;
    }
    jpeg_read_header(&s->cinfo, TRUE);
    return 0;
}

// Sets the scale and colours and works out the output size, reading nothing more.
int prepareOutput(DecoderState *s, int scaleNum, J_COLOR_SPACE space)
{
    if (setjmp(s->err.jump)) {
        jpeg_abort_decompress(&s->cinfo);
        return s->err.pub.msg_code;
    }
    s->cinfo.scale_num = static_cast<unsigned>(scaleNum);
    s->cinfo.scale_denom = 8;
    s->cinfo.out_color_space = space;
    jpeg_calc_output_dimensions(&s->cinfo);
    return 0;
}

// Starts the decode: a progressive picture's scans are all read here, into its coefficients.
int startDecompress(DecoderState *s)
{
    if (setjmp(s->err.jump)) {
        jpeg_abort_decompress(&s->cinfo);
        return s->err.pub.msg_code;
    }
    jpeg_start_decompress(&s->cinfo);
    return 0;
}

int readScanlines(DecoderState *s, std::uint8_t *rows, std::size_t stride)
{
    if (setjmp(s->err.jump)) {
        jpeg_abort_decompress(&s->cinfo);
        return s->err.pub.msg_code;
    }
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW row[1] = {rows + stride * s->cinfo.output_scanline};
        jpeg_read_scanlines(&s->cinfo, row, 1);
    }
    jpeg_finish_decompress(&s->cinfo);
    return 0;
}

// The same, each row handed to sink through one row's buffer as it is decoded.
int streamScanlines(DecoderState *s, std::uint8_t *row, RowSink &sink)
{
    if (setjmp(s->err.jump)) {
        jpeg_abort_decompress(&s->cinfo);
        return s->err.pub.msg_code;
    }
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&s->cinfo, rows, 1);
        sink.row(row);
    }
    jpeg_finish_decompress(&s->cinfo);
    return 0;
}

void abortDecompress(DecoderState *s)
{
    // Outside any libjpeg error: jpeg_abort_decompress raises none.
    jpeg_abort_decompress(&s->cinfo);
}

// The source set to a new picture: nothing read of it yet, nothing learnt from it.
void startPicture(Source &src, int fd, bool streaming, const std::uint8_t *memory, std::size_t memorySize)
{
    src.fd = fd;
    src.streaming = streaming;
    src.readErrno = 0;
    src.memory = memory;
    src.memorySize = memorySize;
    src.sideSize = 0;
    src.endedEarly = false;
    src.exifSeen = false;
    src.exif = {};
    src.keepProfile = false;
    src.iccChunks = 0;
}

void startMemory(Source &src, std::span<const std::uint8_t> file)
{
    startPicture(src, -1, false, file.data(), file.size());
    useFileBytes(&src, file.data(), file.size(), 0, 0);
}

JpegInfo infoOf(const DecoderState &s)
{
    JpegInfo info;
    info.width = static_cast<int>(s.cinfo.image_width);
    info.height = static_cast<int>(s.cinfo.image_height);
    info.orientation = s.src.exif.orientation != 0 ? s.src.exif.orientation : 1;
    info.hasGps = s.src.exif.hasGps;
    info.taken = s.src.exif.taken;
    return info;
}

// An open file, from its start: its first bytes (size of them) already read into data, the
// rest read as libjpeg asks, by the block for the headers alone, by StreamSize pieces when
// streaming (for a decode).
void startFile(Source &src, int fd, bool streaming, const JOCTET *data, std::size_t size)
{
    startPicture(src, fd, streaming, nullptr, 0);
    useFileBytes(&src, data, size, 0, 0);
}

DecodeResult damaged(const DecoderState &s, int code)
{
    if (s.src.readErrno != 0)
        return {DecodeOutcome::ReadFailed, s.src.readErrno};
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        return {DecodeOutcome::TooLarge, code};
    return {DecodeOutcome::Damaged, code};
}

// The bytes of the coefficients a picture of several scans keeps whole while they are read
// (a progressive picture's, at its full size whatever the scale): a block of 64
// coefficients of each component's blocks, the rows and columns of blocks rounded up to
// its sampling, as libjpeg allocates them. 0 for a picture read in one pass.
std::int64_t coefficientBytes(jpeg_decompress_struct &cinfo)
{
    if (!jpeg_has_multiple_scans(&cinfo) && !cinfo.buffered_image)
        return 0;
    std::int64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info &comp = cinfo.comp_info[c];
        const std::int64_t h = comp.h_samp_factor;
        const std::int64_t v = comp.v_samp_factor;
        const std::int64_t across = (comp.width_in_blocks + h - 1) / h * h;
        const std::int64_t down = (comp.height_in_blocks + v - 1) / v * v;
        bytes += across * down * DCTSIZE2 * static_cast<std::int64_t>(sizeof(JCOEF));
    }
    return bytes;
}

// The colour profile of the APP2 chunks kept while the headers were read, joined whole into
// colour (left as it is when there are none); broken tells a profile that cannot be joined.
void takeProfile(const Source &src, ColourDescription &colour, bool &broken)
{
    if (src.iccChunks == 0)
        return;
    std::vector<IccChunk> chunks;
    for (int i = 0; i < src.iccChunks; ++i)
        chunks.push_back({src.iccSequence[i], src.iccCount[i], {src.iccData[i], src.iccSize[i]}});
    colour.icc = joinIccChunks(chunks, broken);
}

// Runs step, a call out of the decoder (the caller's scale choice, budget or sink); when it
// throws, the decompressor is reset before the exception goes on.
template <typename Step>
void abortingOnThrow(DecoderState *s, Step &&step)
{
    try {
        step();
    } catch (...) {
        abortDecompress(s);
        throw;
    }
}

// The scale numerator the caller chooses from the headers, 8 when it is out of range.
int chosenScale(DecoderState *s, const ScaleChoice &choose, const JpegInfo &found)
{
    int scaleNum = 8;
    abortingOnThrow(s, [&] { scaleNum = choose(found); });
    return scaleNum < 1 || scaleNum > 8 ? 8 : scaleNum;
}

// The colours libjpeg gives: CMYK for CMYK and YCCK pictures, grey for grey ones when they
// are kept so, else RGB.
J_COLOR_SPACE outputSpace(J_COLOR_SPACE stored, bool keepGrey)
{
    if (stored == JCS_CMYK || stored == JCS_YCCK)
        return JCS_CMYK;
    return stored == JCS_GRAYSCALE && keepGrey ? JCS_GRAYSCALE : JCS_RGB;
}

PixelLayout layoutOf(std::size_t components)
{
    return components == 1 ? PixelLayout::Grey : components == 4 ? PixelLayout::InvertedCmyk : PixelLayout::Rgb;
}

// Once the output size is known: the limits, from the headers alone, then the memory the
// decode takes told to the caller, and the scans started (a progressive picture's all read
// here). None when the rows can be read; else how the decode ended.
std::optional<DecodeResult> startScans(DecoderState *s, const DecodeRequest &limits, J_COLOR_SPACE space, bool turned,
                                       const RowSink *sink)
{
    const std::int64_t pixels = std::int64_t{s->cinfo.output_width} * s->cinfo.output_height;
    const std::int64_t coefficients = coefficientBytes(s->cinfo);
    if (pixels > limits.maxPixels || coefficients > limits.maxBufferBytes) {
        abortDecompress(s);
        return DecodeResult{DecodeOutcome::TooLarge};
    }
    if (limits.beforeDecoding) {
        // The rows (one when streamed), once more when they are turned, the RGB of CMYK
        // inks, the coefficients.
        const std::int64_t rowBytes = std::int64_t{s->cinfo.output_width} * s->cinfo.output_components;
        const std::int64_t rows = sink ? rowBytes : rowBytes * s->cinfo.output_height * (turned ? 2 : 1);
        abortingOnThrow(s, [&] { limits.beforeDecoding(rows + (space == JCS_CMYK ? 3 * pixels : 0) + coefficients); });
    }
    // libjpeg's own count of its buffers stops what the sum above may miss.
    s->cinfo.mem->max_memory_to_use = static_cast<long>(limits.maxBufferBytes + limits.maxBufferBytes / 4);
    s->scans.maxScans = limits.maxScans;
    s->scans.exceeded = false;
    if (const int code = startDecompress(s); code != 0)
        return damaged(*s, code);
    return std::nullopt;
}

// A decode whose rows are all read: incomplete when libjpeg warned of damage on the way.
DecodeResult finished(const DecoderState &s)
{
    DecodeResult result;
    result.incomplete = s.err.pub.num_warnings > 0;
    result.endedEarly = s.src.endedEarly;
    return result;
}

// The rows handed to sink as they are decoded, through one row's buffer; out gets the size
// and layout, and no pixels.
DecodeResult streamRows(DecoderState *s, RowSink &sink, DecodedPicture &out)
{
    const auto components = static_cast<std::size_t>(s->cinfo.output_components);
    out.width = static_cast<int>(s->cinfo.output_width);
    out.height = static_cast<int>(s->cinfo.output_height);
    out.layout = layoutOf(components);
    int code = 0;
    abortingOnThrow(s, [&] {
        s->stored.resize(static_cast<std::size_t>(out.width) * components);
        sink.begin(out.width, out.height, out.layout);
        code = streamScanlines(s, s->stored.data(), sink);
    });
    if (code != 0)
        return damaged(*s, code);
    DecodeResult result = finished(*s);
    result.streamed = true;
    return result;
}

// The rows read whole into out.pixels: straight there when they need not be turned, else
// into the decoder's stored rows first and turned upright by orientation into out.
DecodeResult readRows(DecoderState *s, int orientation, DecodedPicture &out)
{
    const auto width = static_cast<std::size_t>(s->cinfo.output_width);
    const auto height = static_cast<std::size_t>(s->cinfo.output_height);
    const auto components = static_cast<std::size_t>(s->cinfo.output_components);
    const bool turned = orientation != 1;
    std::vector<std::uint8_t> &rows = turned ? s->stored : out.pixels;
    try {
        rows.resize(width * height * components);
        if (turned)
            out.pixels.reserve(rows.size());
    } catch (const std::bad_alloc &) {
        abortDecompress(s);
        return {DecodeOutcome::TooLarge, JERR_OUT_OF_MEMORY};
    }
    if (const int code = readScanlines(s, rows.data(), width * components); code != 0) {
        out.pixels.clear();
        return damaged(*s, code);
    }
    if (turned) {
        turnUpright(rows.data(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(components),
                    orientation, out.pixels, out.width, out.height);
        // The rows as stored go once turned: after the decode only out holds its pixels.
        s->stored = {};
    } else {
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
    }
    out.layout = layoutOf(components);
    return finished(*s);
}

// Decodes the file whose source is set up: headers, scale, scan data, turned upright into
// out.pixels. Grey pictures stay grey when keepGrey is set, else come out as RGB; CMYK and
// YCCK ones come out InvertedCmyk. found gets the headers' facts once they are read.
DecodeResult decodeSource(DecoderState *s, const ScaleChoice &choose, bool keepGrey, const DecodeRequest &limits,
                          DecodedPicture &out, JpegInfo &found)
{
    if (const int code = readHeader(s); code != 0)
        return damaged(*s, code);
    found = infoOf(*s);
    bool brokenProfile = false;
    takeProfile(s->src, out.colour, brokenProfile);
    const int scaleNum = chosenScale(s, choose, found);
    const J_COLOR_SPACE space = outputSpace(s->cinfo.jpeg_color_space, keepGrey);
    if (const int code = prepareOutput(s, scaleNum, space); code != 0)
        return damaged(*s, code);
    const bool turned = found.orientation != 1;
    // Rows that need no turning or conversion of inks go to the caller as they come.
    RowSink *const sink = !turned && space != JCS_CMYK ? limits.rows : nullptr;
    if (const std::optional<DecodeResult> ended = startScans(s, limits, space, turned, sink))
        return *ended;
    out.fullSize = uprightSize(found);
    DecodeResult result = sink ? streamRows(s, *sink, out) : readRows(s, found.orientation, out);
    if (result.decoded())
        result.brokenProfile = brokenProfile;
    return result;
}

} // namespace

JpegDecoder::JpegDecoder() = default;

JpegDecoder::~JpegDecoder()
{
    if (state && state->created)
        jpeg_destroy_decompress(&state->cinfo);
}

bool JpegDecoder::ready()
{
    if (!state)
        state = std::make_unique<State>();
    if (!state->created)
        state->created = createDecompressor(state.get()) == 0;
    return state->created;
}

bool JpegDecoder::readyAfresh()
{
    if (state && state->created) {
        jpeg_destroy_decompress(&state->cinfo);
        state->created = false;
    }
    return ready();
}

int JpegDecoder::readHeaders(int fd, JpegInfo &info)
{
    info = {};
    if (state)
        state->src.endedEarly = false;
    if (!ready())
        return state->err.pub.msg_code;
    Source &src = state->src;
    const ssize_t n = readSome(fd, src.block, BlockSize, 0);
    if (n < 0)
        return JERR_FILE_READ;
    if (n == 0)
        return 0; // an empty file is a picture of 0 x 0
    startFile(src, fd, false, src.block, static_cast<std::size_t>(n));
    if (const int code = readHeader(state.get()); code != 0)
        return code;
    info = infoOf(*state);
    abortDecompress(state.get());
    return 0;
}

int JpegDecoder::readHeaders(std::span<const std::uint8_t> file, JpegInfo &info)
{
    info = {};
    if (state)
        state->src.endedEarly = false;
    if (file.empty())
        return 0;
    if (!ready())
        return state->err.pub.msg_code;
    startMemory(state->src, file);
    if (const int code = readHeader(state.get()); code != 0)
        return code;
    info = infoOf(*state);
    abortDecompress(state.get());
    return 0;
}

bool JpegDecoder::endedEarly() const
{
    return state && state->src.endedEarly;
}

int JpegDecoder::decode(std::span<const std::uint8_t> file, int scaleNum, Image &out, JpegInfo *info)
{
    return decode(file, [scaleNum](const JpegInfo &) { return scaleNum; }, out, info);
}

int JpegDecoder::decode(std::span<const std::uint8_t> file, const ScaleChoice &choose, Image &out, JpegInfo *info)
{
    out.width = 0;
    out.height = 0;
    out.rgb.clear();
    if (info)
        *info = {};
    if (state)
        state->src.endedEarly = false;
    if (file.empty())
        return 0;
    if (!readyAfresh())
        return state->err.pub.msg_code;
    startMemory(state->src, file);
    DecodedPicture picture;
    picture.pixels.swap(out.rgb);   // the memory of the last decode is used again
    JpegInfo found;
    const DecodeResult result = decodeSource(state.get(), choose, false, DecodeRequest{}, picture, found);
    if (info)
        *info = found;
    picture.pixels.swap(out.rgb);
    if (!result.decoded()) {
        out.rgb.clear();
        return result.code != 0 ? result.code : JERR_OUT_OF_MEMORY;
    }
    if (picture.layout == PixelLayout::InvertedCmyk)
        invertedCmykToRgb(out.rgb);
    out.width = picture.width;
    out.height = picture.height;
    return 0;
}

DecodeResult JpegDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    out.width = 0;
    out.height = 0;
    out.layout = PixelLayout::Rgb;
    out.pixels.clear();
    out.fullSize = {};
    out.colour = {};
    if (!readyAfresh())
        return {DecodeOutcome::Damaged, state->err.pub.msg_code};
    if (input.isFile())
        startFile(state->src, input.fd(), true, state->src.stream, 0);
    else
        startMemory(state->src, input.bytes());
    state->src.keepProfile = true;
    const PictureSize need = request.atLeast;
    const ScaleChoice choose = [need](const JpegInfo &info) {
        return need.width <= 0 && need.height <= 0 ? 8 : exactScaleFor(info, need.width, need.height);
    };
    JpegInfo found;
    return decodeSource(state.get(), choose, true, request, out, found);
}

// ---- pure helpers ----

int smallestScaleFor(const JpegInfo &info, int minWidth, int minHeight)
{
    const bool swap = orientationSwapsSides(info.orientation);
    const int storedMinWidth = swap ? minHeight : minWidth;
    const int storedMinHeight = swap ? minWidth : minHeight;
    for (int m = 1; m < 8; ++m) {
        if (scaledSide(info.width, m) >= storedMinWidth && scaledSide(info.height, m) >= storedMinHeight)
            return m;
    }
    return 8;
}

int exactScaleFor(const JpegInfo &info, int minWidth, int minHeight)
{
    const int least = smallestScaleFor(info, minWidth, minHeight);
    for (const int m : {1, 2, 4})
        if (m >= least && info.width % (8 / m) == 0 && info.height % (8 / m) == 0)
            return m;
    return 8;
}

std::string jpegErrorText(int code)
{
    return "JPEG error #" + std::to_string(code);
}

void turnUpright(const std::uint8_t *rows, int width, int height, int channels, int orientation,
                 std::vector<std::uint8_t> &out, int &outWidth, int &outHeight)
{
    const bool swap = orientationSwapsSides(orientation);
    outWidth = swap ? height : width;
    outHeight = swap ? width : height;
    const auto pixel = static_cast<std::size_t>(channels);
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixel);
    if (out.empty())
        return;
    // The stored pixel shown at (x, y) upright is at first + x * dx + y * dy (in pixels).
    const std::ptrdiff_t w = width;
    const std::ptrdiff_t h = height;
    std::ptrdiff_t first = 0;
    std::ptrdiff_t dx = 1;
    std::ptrdiff_t dy = w;
    switch (orientation) {
    case 2: first = w - 1; dx = -1; dy = w; break;                 // mirrored
    case 3: first = h * w - 1; dx = -1; dy = -w; break;            // turned half way
    case 4: first = (h - 1) * w; dx = 1; dy = -w; break;           // flipped
    case 5: first = 0; dx = w; dy = 1; break;                      // transposed
    case 6: first = (h - 1) * w; dx = -w; dy = 1; break;           // turned right
    case 7: first = h * w - 1; dx = -w; dy = -1; break;            // transverse
    case 8: first = w - 1; dx = w; dy = -1; break;                 // turned left
    default: break;
    }
    std::uint8_t *to = out.data();
    for (int y = 0; y < outHeight; ++y) {
        std::ptrdiff_t at = first + y * dy;
        for (int x = 0; x < outWidth; ++x, at += dx, to += pixel)
            std::memcpy(to, rows + pixel * at, pixel);
    }
}

} // namespace pictavo
