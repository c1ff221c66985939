// The probes of MP4 and QuickTime files and of WebM files over any bytes: the first byte
// chooses the probe, the rest is the file. What a probe gives must be a video it could
// show: both sides positive, a turn of whole quarters, no negative length.

#include "fuzz/fuzz_input.h"
#include "imaging/probes/probes.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    pictavo::MemorySource source({data + 1, size - 1});
    try {
        const pictavo::ProbedVideo video = data[0] % 2 == 0 ? pictavo::probeMp4(source, "MP4 video is not valid")
                                                            : pictavo::probeWebm(source, "WebM video is not valid");
        PICTAVO_FUZZ_CHECK(video.size.width > 0 && video.size.height > 0);
        PICTAVO_FUZZ_CHECK(video.rotation == 0 || video.rotation == 90 || video.rotation == 180 ||
                           video.rotation == 270);
        PICTAVO_FUZZ_CHECK(video.durationMs >= 0);
    } catch (const pictavo::Error &) {
    }
    return 0;
}
