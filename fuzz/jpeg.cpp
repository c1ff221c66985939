// The JPEG core over any bytes: as an APP1 payload (the EXIF reader), as an open file (the
// measuring's header reader) and as a file in memory (the decoder's header reader, which
// must say exactly the same, but for the time taken: the file's reader takes it only from
// the blocks it read, so it may know less of it), and decoded at 1/8 when its frame is small.

#include "fuzz/fuzz_input.h"
#include "imaging/jpeg.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    const ExifTags tags = exifTags({data, size});
    PICTAVO_FUZZ_CHECK(tags.orientation >= 0 && tags.orientation <= 8);

    static JpegDecoder decoder;   // one decoder for every input, as a measuring thread keeps one
    const int fd = memfd_create("jpeg", MFD_CLOEXEC);
    PICTAVO_FUZZ_CHECK(fd >= 0);
    PICTAVO_FUZZ_CHECK(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    JpegInfo fromFile;
    const int fileCode = decoder.readHeaders(fd, fromFile);
    ::close(fd);
    JpegInfo fromMemory;
    const int memoryCode = decoder.readHeaders({data, size}, fromMemory);
    PICTAVO_FUZZ_CHECK(fileCode == memoryCode);
    PICTAVO_FUZZ_CHECK(fromMemory.taken || !fromFile.taken);
    fromFile.taken = fromMemory.taken;
    PICTAVO_FUZZ_CHECK(fromFile == fromMemory);
    PICTAVO_FUZZ_CHECK(fromFile.orientation >= 1 && fromFile.orientation <= 8);
    PICTAVO_FUZZ_CHECK(size > 0 || (fileCode == 0 && fromFile.width == 0 && fromFile.height == 0));

    if (fileCode == 0 && static_cast<long long>(fromFile.width) * fromFile.height <= 1 << 22) {
        Image image;
        JpegInfo decoded;
        if (decoder.decode({data, size}, 1, image, &decoded) == 0) {
            PICTAVO_FUZZ_CHECK(decoded == fromMemory);
            PICTAVO_FUZZ_CHECK(image.rgb.size() == 3 * static_cast<std::size_t>(image.width) * image.height);
        } else {
            PICTAVO_FUZZ_CHECK(image.rgb.empty());
        }
    }
    return 0;
}
