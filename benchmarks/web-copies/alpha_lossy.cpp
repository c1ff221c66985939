// Measures the WebP copies of a lossy picture with transparency against the PNG copies the
// same pixels make, for benchmarks/web-copies/alpha-lossy.sh:
//
//   web_copies_alpha_lossy ORIGINAL WEB_FOLDER [QUALITY...]
//
// The original is decoded and its copies' pixels made as the album makes them (the plan's
// sizes, each from the smallest picture at hand that is at least its size, filtered with its
// alpha); each is encoded as PNG, the copy the album made before (PNG copies are lossless:
// these are their pixels). One line a copy: "KIND WxH PNG_BYTES WEBP_BYTES PSNR DELTA_E
// ALPHA", for the WebP copy in WEB_FOLDER decoded by libwebp: the PSNR in dB and the mean
// CIEDE2000 difference of its colours against the PNG copy's, both laid on white as a page
// shows them, and the largest difference of alpha. With qualities, one line more a copy and
// quality, "KIND WxH q=Q LOSSY_BYTES PSNR DELTA_E LOSSLESS_BYTES", from encodings made here.

#include "album/copyplan.h"
#include "imaging/decode.h"
#include "imaging/kinddecoders.h"
#include "imaging/kinds.h"
#include "imaging/pngencode.h"
#include "imaging/resize.h"
#include "imaging/webpencode.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace pictavo;

std::vector<std::uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DecodedPicture decodeFile(PictureDecoder &decoder, PictureKind kind, const std::vector<std::uint8_t> &bytes)
{
    DecodedPicture out;
    if (!decoder.decode(kind, PictureInput::memory(bytes), {}, out).decoded() || out.layout != PixelLayout::Rgba)
        throw std::runtime_error("cannot decode a picture with alpha");
    return out;
}

// RGBA laid on white.
std::vector<std::uint8_t> onWhite(const std::vector<std::uint8_t> &rgba)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<std::uint8_t>((rgba[i + c] * rgba[i + 3] + 255 * (255 - rgba[i + 3]) + 127) / 255));
    return rgb;
}

struct Difference {
    double psnr = 0;
    double deltaE = 0;
    int alpha = 0;
};

Difference differenceOf(const std::vector<std::uint8_t> &reference, const std::vector<std::uint8_t> &copy)
{
    if (reference.size() != copy.size())
        throw std::runtime_error("the copy's size is not the reference's");
    const std::vector<std::uint8_t> a = onWhite(reference), b = onWhite(copy);
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        squares += (a[i] - b[i]) * (a[i] - b[i]);
    Difference d;
    d.psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / squares);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const std::size_t pixels = a.size() / 3;
    std::vector<cmsCIELab> labA(pixels), labB(pixels);
    cmsDoTransform(toLab, a.data(), labA.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDoTransform(toLab, b.data(), labB.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    for (std::size_t i = 0; i < pixels; ++i)
        d.deltaE += cmsCIE2000DeltaE(&labA[i], &labB[i], 1, 1, 1);
    d.deltaE /= static_cast<double>(pixels);
    for (std::size_t i = 3; i < reference.size(); i += 4)
        d.alpha = std::max(d.alpha, std::abs(reference[i] - copy[i]));
    return d;
}

const char *kindName(WebCopyKind kind)
{
    return kind == WebCopyKind::Thumb ? "thumb" : kind == WebCopyKind::OneX ? "1x" : "2x";
}

void measure(const std::string &original, const std::string &web, const std::vector<int> &qualities)
{
    const std::string name = original.substr(original.rfind('/') + 1);
    const PictureKind kind = pictureKindOf(name, true).value();
    PictureDecoder decoder;
    const DecodedPicture decoded = decodeFile(decoder, kind, readBytes(original));
    const WebCopyPlan plan = planWebCopies(kind, {decoded.width, decoded.height});
    struct Source {
        const std::vector<std::uint8_t> *pixels;
        PictureSize size;
    };
    std::vector<Source> sources{{&decoded.pixels, {decoded.width, decoded.height}}};
    std::vector<std::vector<std::uint8_t>> copies(3);
    for (const WebCopyKind copyKind : {WebCopyKind::TwoX, WebCopyKind::OneX, WebCopyKind::Thumb}) {
        const PictureSize size = plan.size(copyKind);
        if (size.width <= 0)
            continue;
        Source from = sources.front();
        for (const Source &s : sources)
            if (s.size.width >= size.width && s.size.height >= size.height &&
                std::int64_t{s.size.width} * s.size.height < std::int64_t{from.size.width} * from.size.height)
                from = s;
        std::vector<std::uint8_t> &pixels = copies[static_cast<std::size_t>(copyKind)];
        resizeStraightAlpha(*from.pixels, from.size.width, from.size.height, size.width, size.height,
                            ResizeFilter::Lanczos3, pixels);
        sources.push_back({&pixels, size});
        std::string png;
        if (encodePng(pixels, size.width, size.height, 4, png) != 0)
            throw std::runtime_error("cannot encode PNG");
        const std::vector<std::uint8_t> webp = readBytes(web + "/" + webCopyName(name, copyKind, WebCopyFormat::Webp));
        const Difference d = differenceOf(pixels, decodeFile(decoder, PictureKind::WebP, webp).pixels);
        std::printf("%s %dx%d %zu %zu %.2f %.3f %d\n", kindName(copyKind), size.width, size.height, png.size(),
                    webp.size(), d.psnr, d.deltaE, d.alpha);
        std::string lossless;
        encodeWebp(pixels, size.width, size.height, WebpEncoding::Lossless, WebpLosslessLevel, lossless);
        for (const int quality : qualities) {
            std::string lossy;
            if (encodeWebp(pixels, size.width, size.height, WebpEncoding::Lossy, quality, lossy) != 0)
                throw std::runtime_error("cannot encode WebP");
            const std::vector<std::uint8_t> bytes(lossy.begin(), lossy.end());
            const Difference q = differenceOf(pixels, decodeFile(decoder, PictureKind::WebP, bytes).pixels);
            std::printf("%s %dx%d q=%d %zu %.2f %.3f %zu\n", kindName(copyKind), size.width, size.height, quality,
                        lossy.size(), q.psnr, q.deltaE, lossless.size());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: web_copies_alpha_lossy ORIGINAL WEB_FOLDER [QUALITY...]\n");
        return 2;
    }
    std::vector<int> qualities;
    for (int i = 3; i < argc; ++i)
        qualities.push_back(std::atoi(argv[i]));
    try {
        pictavo::prepareHeifDecoding();
        measure(argv[1], argv[2], qualities);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "web_copies_alpha_lossy: %s\n", e.what());
        return 1;
    }
    return 0;
}
