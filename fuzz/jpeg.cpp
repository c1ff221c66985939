// The JPEG measurer over any bytes as a file, and the EXIF orientation reader over any bytes
// as an APP1 payload: each either gives a result or throws the loader's error.

#include "fuzz/fuzz_input.h"
#include "platform/Error.h"
#include "platform/probes/probes.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    const int orientation = exifOrientation({data, size});
    PICTAVO_FUZZ_CHECK(orientation >= 0 && orientation <= 8);

    static JpegHeaderReader reader;   // one decompressor for every input, as the album keeps one
    const int fd = memfd_create("jpeg", MFD_CLOEXEC);
    PICTAVO_FUZZ_CHECK(fd >= 0);
    PICTAVO_FUZZ_CHECK(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    PICTAVO_FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    try {
        const PictureSize picture = reader.probe(fd, size);
        PICTAVO_FUZZ_CHECK(picture.width >= 0 && picture.height >= 0);
        PICTAVO_FUZZ_CHECK(size > 0 || (picture.width == 0 && picture.height == 0));
    } catch (const Error &) {
    }
    ::close(fd);
    return 0;
}
