// The one colour conversion to sRGB, with Little CMS: a decoded picture's colour
// description (ICC profile, PNG chunks, HEIF nclx) turned into a transform, applied to a
// whole picture or to its rows as a decoder gives them.

#include "imaging/colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include <lcms2.h>

namespace pictavo {

// ---- the profile's segments in a JPEG file ----

// An APP2 payload of a profile's chunk:
//   offset size meaning
//   0      12   "ICC_PROFILE\0"
//   12     1    sequence number, from 1
//   13     1    number of chunks
//   14     ...  the chunk's bytes
constexpr std::string_view IccSignature{"ICC_PROFILE\0", 12};
constexpr std::size_t IccChunkHeader = 14;

IccChunk iccChunkOf(std::span<const std::uint8_t> app2Payload)
{
    if (app2Payload.size() < IccChunkHeader || std::memcmp(app2Payload.data(), IccSignature.data(), IccSignature.size()) != 0)
        return {};
    return {app2Payload[12], app2Payload[13], app2Payload.subspan(IccChunkHeader)};
}

std::vector<std::uint8_t> joinIccChunks(std::span<const IccChunk> chunks, bool &broken)
{
    broken = false;
    if (chunks.empty())
        return {};
    const int count = chunks.front().count;
    std::array<const IccChunk *, 256> bySequence{};
    for (const IccChunk &chunk : chunks) {
        if (chunk.count != count || chunk.sequence < 1 || chunk.sequence > count || bySequence[chunk.sequence]) {
            broken = true;
            return {};
        }
        bySequence[chunk.sequence] = &chunk;
    }
    std::size_t size = 0;
    for (int i = 1; i <= count; ++i) {
        if (!bySequence[i]) {
            broken = true;
            return {};
        }
        size += bySequence[i]->bytes.size();
    }
    std::vector<std::uint8_t> profile;
    profile.reserve(size);
    for (int i = 1; i <= count; ++i)
        profile.insert(profile.end(), bySequence[i]->bytes.begin(), bySequence[i]->bytes.end());
    return profile;
}

// ---- Little CMS ----

namespace {

// Errors are told by return values; lcms2's messages are not shown.
void dropMessage(cmsContext, cmsUInt32Number, const char *) {}

// The objects of lcms2, each freed with its own function.
struct ProfileDeleter {
    void operator()(void *p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;
struct TransformDeleter {
    void operator()(void *t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;
struct CurveDeleter {
    void operator()(cmsToneCurve *c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// The sRGB curve, light from stored values: ((x + 0.055) / 1.055) ^ 2.4 above 0.04045,
// x / 12.92 below.
Curve srgbCurve(cmsContext ctx)
{
    const cmsFloat64Number params[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(ctx, 4, params));
}

// The curve of BT.709: ((x + 0.099) / 1.099) ^ (1 / 0.45) above 0.081, x / 4.5 below.
Curve bt709Curve(cmsContext ctx)
{
    const cmsFloat64Number params[] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    return Curve(cmsBuildParametricToneCurve(ctx, 4, params));
}

Curve curveOf(cmsContext ctx, TransferCurve transfer, double gamma)
{
    switch (transfer) {
    case TransferCurve::Srgb:
    case TransferCurve::Unknown: return srgbCurve(ctx);
    case TransferCurve::Gamma: return gamma > 0 && gamma < 20 ? Curve(cmsBuildGamma(ctx, gamma)) : nullptr;
    case TransferCurve::Bt709: return bt709Curve(ctx);
    }
    return nullptr;
}

const cmsCIExyY D65 = {0.3127, 0.3290, 1.0};

// A profile made from primaries and a transfer curve (the sRGB primaries when only a curve
// is given); a grey one for grey pixels.
Profile describedProfile(cmsContext ctx, const ColourDescription &d, PixelLayout layout)
{
    const Curve curve = curveOf(ctx, d.transfer, d.gamma);
    if (!curve)
        return nullptr;
    if (layout == PixelLayout::Grey) {
        const cmsCIExyY white = d.hasChromaticities ? cmsCIExyY{d.chromaticities.whiteX, d.chromaticities.whiteY, 1.0} : D65;
        return Profile(cmsCreateGrayProfileTHR(ctx, &white, curve.get()));
    }
    const Chromaticities c = d.hasChromaticities
        ? d.chromaticities
        : Chromaticities{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    const cmsCIExyY white = {c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries = {{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    cmsToneCurve *curves[3] = {curve.get(), curve.get(), curve.get()};
    return Profile(cmsCreateRGBProfileTHR(ctx, &white, &primaries, curves));
}

// Whether an open RGB profile is sRGB's: a matrix and curves, with sRGB's colorants (as a
// profile stores them, adapted to D50) and its curve, to well within one step of 8 bits.
bool profileIsSrgb(cmsHPROFILE profile, cmsHPROFILE srgb)
{
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile))
        return false;
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3; ++i) {
        const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, colorants[i]));
        const auto *want = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb, colorants[i]));
        if (!xyz || !want || std::abs(xyz->X - want->X) > 0.002 || std::abs(xyz->Y - want->Y) > 0.002 ||
            std::abs(xyz->Z - want->Z) > 0.002)
            return false;
        const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(profile, curves[i]));
        const auto *wantCurve = static_cast<const cmsToneCurve *>(cmsReadTag(srgb, curves[i]));
        if (!curve || !wantCurve)
            return false;
        for (int k = 0; k <= 32; ++k) {
            const float x = static_cast<float>(k) / 32;
            if (std::abs(cmsEvalToneCurveFloat(curve, x) - cmsEvalToneCurveFloat(wantCurve, x)) > 0.001f)
                return false;
        }
    }
    return true;
}

cmsUInt32Number formatOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey: return TYPE_GRAY_8;
    case PixelLayout::Rgb: return TYPE_RGB_8;
    case PixelLayout::Rgba: return TYPE_RGBA_8;
    case PixelLayout::InvertedCmyk: return TYPE_CMYK_8_REV;
    }
    return 0;
}

cmsColorSpaceSignature spaceOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey: return cmsSigGrayData;
    case PixelLayout::Rgb:
    case PixelLayout::Rgba: return cmsSigRgbData;
    case PixelLayout::InvertedCmyk: return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

// What is kept for one colour description and layout.
struct Conversion {
    bool usable = false;     // false: a broken profile
    Transform transform;     // none for sRGB
};

// The key a conversion is kept under: the layout, then the profile's bytes or the numbers.
std::string keyOf(const ColourDescription &d, PixelLayout layout)
{
    std::string key(1, static_cast<char>('0' + static_cast<int>(layout)));
    if (!d.icc.empty()) {
        key += 'p';
        key.append(reinterpret_cast<const char *>(d.icc.data()), d.icc.size());
        return key;
    }
    const double numbers[] = {d.chromaticities.redX, d.chromaticities.redY, d.chromaticities.greenX,
                              d.chromaticities.greenY, d.chromaticities.blueX, d.chromaticities.blueY,
                              d.chromaticities.whiteX, d.chromaticities.whiteY, d.gamma};
    key += d.hasChromaticities ? 'c' : 'n';
    key += static_cast<char>('0' + static_cast<int>(d.transfer));
    key.append(reinterpret_cast<const char *>(numbers), sizeof numbers);
    return key;
}

// A camera's photos share one profile; a few are kept, and all are dropped when more come.
constexpr std::size_t KeptConversions = 8;

} // namespace

struct ColourConverter::Cache {
    cmsContext ctx = nullptr;
    Profile srgb;
    Profile srgbGrey;
    std::unordered_map<std::string, Conversion> kept;

    Cache()
    {
        ctx = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(ctx, dropMessage);
        srgb.reset(cmsCreate_sRGBProfileTHR(ctx));
        const Curve curve = srgbCurve(ctx);
        srgbGrey.reset(cmsCreateGrayProfileTHR(ctx, &D65, curve.get()));
    }
    ~Cache()
    {
        kept.clear();
        srgb.reset();
        srgbGrey.reset();
        cmsDeleteContext(ctx);
    }
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;

    Conversion make(const ColourDescription &d, PixelLayout layout)
    {
        Conversion c;
        Profile source;
        if (!d.icc.empty()) {
            source.reset(cmsOpenProfileFromMemTHR(ctx, d.icc.data(), static_cast<cmsUInt32Number>(d.icc.size())));
            if (!source || cmsGetColorSpace(source.get()) != spaceOf(layout))
                return c;
            if (layout != PixelLayout::Grey && layout != PixelLayout::InvertedCmyk && profileIsSrgb(source.get(), srgb.get())) {
                c.usable = true;
                return c;
            }
        } else {
            if (layout == PixelLayout::InvertedCmyk)
                return c;
            source = describedProfile(ctx, d, layout);
            if (!source)
                return c;
        }
        const bool grey = layout == PixelLayout::Grey;
        const cmsUInt32Number out = grey ? TYPE_GRAY_8 : layout == PixelLayout::Rgba ? TYPE_RGBA_8 : TYPE_RGB_8;
        cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION;
        if (layout == PixelLayout::Rgba)
            flags |= cmsFLAGS_COPY_ALPHA;
        c.transform.reset(cmsCreateTransformTHR(ctx, source.get(), formatOf(layout), grey ? srgbGrey.get() : srgb.get(),
                                                out, INTENT_PERCEPTUAL, flags));
        c.usable = c.transform != nullptr;
        return c;
    }

    const Conversion &conversionFor(const ColourDescription &d, PixelLayout layout)
    {
        std::string key = keyOf(d, layout);
        if (auto at = kept.find(key); at != kept.end())
            return at->second;
        if (kept.size() >= KeptConversions)
            kept.clear();
        return kept.emplace(std::move(key), make(d, layout)).first->second;
    }
};

ColourConverter::ColourConverter() = default;
ColourConverter::~ColourConverter() = default;

bool ColourConverter::toSrgb(DecodedPicture &picture)
{
    const std::size_t count = picture.pixels.size() / picture.channels();
    if (picture.layout != PixelLayout::InvertedCmyk) {
        if (count == 0)
            return true;
        // In place: the formats in and out have the same size.
        const bool usable = startRows(picture.colour, picture.layout);
        convertRows(picture.pixels.data(), count);
        return usable;
    }
    const ColourDescription &d = picture.colour;
    // Nothing to convert: no conversion made, nothing looked up.
    if (d.declaredSrgb || d.describesNothing() || count == 0) {
        invertedCmykToRgb(picture.pixels);
        picture.layout = PixelLayout::Rgb;
        return true;
    }
    if (!cache)
        cache = std::make_unique<Cache>();
    const Conversion &conversion = cache->conversionFor(d, picture.layout);
    if (conversion.transform) {
        std::vector<std::uint8_t> rgb(count * 3);
        cmsDoTransform(conversion.transform.get(), picture.pixels.data(), rgb.data(),
                       static_cast<cmsUInt32Number>(count));
        picture.pixels.swap(rgb);
    } else {
        invertedCmykToRgb(picture.pixels);
    }
    picture.layout = PixelLayout::Rgb;
    return conversion.usable;
}

bool ColourConverter::startRows(const ColourDescription &d, PixelLayout layout)
{
    rowTransform = nullptr;
    // Nothing to convert: no conversion made, nothing looked up.
    if (d.declaredSrgb || d.describesNothing())
        return true;
    if (!cache)
        cache = std::make_unique<Cache>();
    const Conversion &conversion = cache->conversionFor(d, layout);
    rowTransform = conversion.transform.get();
    return conversion.usable;
}

void ColourConverter::convertRows(std::uint8_t *pixels, std::size_t count)
{
    if (rowTransform && count > 0)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(rowTransform), pixels, pixels, static_cast<cmsUInt32Number>(count));
}

bool isSrgbProfile(std::span<const std::uint8_t> icc)
{
    const cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(ctx, dropMessage);
    bool srgb = false;
    {
        const Profile profile(cmsOpenProfileFromMemTHR(ctx, icc.data(), static_cast<cmsUInt32Number>(icc.size())));
        const Profile reference(cmsCreate_sRGBProfileTHR(ctx));
        srgb = profile && reference && profileIsSrgb(profile.get(), reference.get());
    }
    cmsDeleteContext(ctx);
    return srgb;
}

void invertedCmykToRgb(std::vector<std::uint8_t> &pixels)
{
    const std::size_t count = pixels.size() / 4;
    std::uint8_t *p = pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *from = p + 4 * i;
        const unsigned k = from[3];
        const auto r = static_cast<std::uint8_t>(from[0] * k / 255);
        const auto g = static_cast<std::uint8_t>(from[1] * k / 255);
        const auto b = static_cast<std::uint8_t>(from[2] * k / 255);
        p[3 * i] = r;
        p[3 * i + 1] = g;
        p[3 * i + 2] = b;
    }
    pixels.resize(3 * count);
}

} // namespace pictavo
