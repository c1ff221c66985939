// The colour conversion over any colour profile and pixels, and the joining of a JPEG
// file's profile chunks. The input: one byte of layout, two of the profile's length, the
// profile, then the pixels; the profile is also cut into chunks at its zero bytes.

#include "fuzz/fuzz_input.h"
#include "imaging/colour.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const std::size_t length = (std::size_t{in.byte()} << 8) | in.byte();
    const std::string_view rest = in.remaining();
    const std::string_view profile = rest.substr(0, std::min(length, rest.size()));
    const std::string_view pixels = rest.substr(profile.size());

    DecodedPicture picture;
    const PixelLayout layouts[] = {PixelLayout::Grey, PixelLayout::Rgb, PixelLayout::Rgba, PixelLayout::InvertedCmyk};
    picture.layout = layouts[choice % 4];
    const auto channels = static_cast<std::size_t>(picture.channels());
    const std::size_t count = std::min<std::size_t>(pixels.size() / channels, 1 << 16);
    picture.width = static_cast<int>(count);
    picture.height = count > 0 ? 1 : 0;
    picture.pixels.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count * channels));
    const std::vector<std::uint8_t> stored = picture.pixels;
    if (choice & 4) {
        // Described by numbers, from the profile's bytes.
        double numbers[9] = {};
        std::memcpy(numbers, profile.data(), std::min(profile.size(), sizeof numbers));
        picture.colour.hasChromaticities = (choice & 8) != 0;
        picture.colour.chromaticities = {numbers[0], numbers[1], numbers[2], numbers[3],
                                         numbers[4], numbers[5], numbers[6], numbers[7]};
        picture.colour.transfer = static_cast<TransferCurve>((choice >> 4) % 4);
        picture.colour.gamma = numbers[8];
        picture.colour.declaredSrgb = (choice & 0x40) != 0;
    } else {
        picture.colour.icc.assign(profile.begin(), profile.end());
    }

    static ColourConverter converter;   // one a worker, its transforms kept
    const bool usable = converter.toSrgb(picture);
    PICTAVO_FUZZ_CHECK(picture.layout != PixelLayout::InvertedCmyk);
    PICTAVO_FUZZ_CHECK(picture.pixels.size() == count * static_cast<std::size_t>(picture.channels()));
    if (!usable && stored.size() == picture.pixels.size())
        PICTAVO_FUZZ_CHECK(picture.pixels == stored);   // a broken description leaves them

    // The profile's bytes as the payloads of APP2 segments, cut at zero bytes.
    std::vector<std::vector<std::uint8_t>> payloads;
    std::vector<IccChunk> chunks;
    for (std::size_t at = 0; at < profile.size();) {
        const std::size_t end = std::min(profile.find('\0', at), profile.size());
        const std::string_view piece = profile.substr(at, end - at);
        payloads.emplace_back(piece.begin(), piece.end());
        at = end + 1;
    }
    for (const auto &p : payloads)
        if (const IccChunk chunk = iccChunkOf(p); chunk.sequence != 0)
            chunks.push_back(chunk);
    bool broken = false;
    const std::vector<std::uint8_t> joined = joinIccChunks(chunks, broken);
    std::size_t total = 0;
    for (const IccChunk &chunk : chunks)
        total += chunk.bytes.size();
    PICTAVO_FUZZ_CHECK(broken ? joined.empty() : joined.size() == total);
    return 0;
}
