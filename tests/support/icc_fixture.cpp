/*
 * Makes ICC profiles in memory with Little CMS and works out the sRGB value a pixel should have
 * under one. The RGB makers differ in primaries and tone curve, while the CMYK maker samples a
 * formula into a lookup table. Each maker ends in saved(), which turns the open profile into bytes
 * and closes it. srgbOf() goes the other way, opening such bytes to convert a single pixel.
 */
#include "support/icc_fixture.h"

#include <stdexcept>

#include <lcms2.h>

namespace pictavo::test {

namespace {

// Takes over the handle: it is closed here, so a caller must not use it afterwards. A null handle
// throws.
Icc saved(cmsHPROFILE profile)
{
    if (!profile)
        throw std::runtime_error("cannot make a colour profile");
    cmsUInt32Number size = 0;
    // With no buffer this call only reports the size needed; the second one fills the bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Icc bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Takes over curve, which serves all three channels and so is freed just once.
Icc rgbProfile(const cmsCIExyYTRIPLE &primaries, cmsToneCurve *curve)
{
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve *curves[3] = {curve, curve, curve};
    Icc bytes = saved(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

cmsToneCurve *srgbCurve()
{
    // Type 4 is (aX + b)^g from d upwards and cX below it, given in the order g, a, b, c, d. An
    // input of 1 gives ((1 + 0.055) / 1.055)^2.4 = 1.
    const cmsFloat64Number params[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// The CMYK table: inks (0 no ink) to Lab through an RGB made by a formula unlike the plain
// one, then sRGB.
struct CmykCargo {
    cmsHTRANSFORM toLab;
};

cmsInt32Number sampleCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo)
{
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    // Full cyan alone gives (0.2, 0.2, 1); full black gives 0 in all three whatever the other
    // inks.
    const double rgb[3] = {(1 - 0.8 * c - 0.2 * m) * (1 - k), (1 - 0.8 * c - 0.1 * m) * (1 - k),
                           (1 - y * 0.9) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(static_cast<CmykCargo *>(cargo)->toLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    // A zero return would stop the sampling.
    return TRUE;
}

} // namespace

Icc adobeRgbProfile()
{
    return rgbProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, cmsBuildGamma(nullptr, 563.0 / 256));
}

Icc displayP3Profile()
{
    return rgbProfile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}, srgbCurve());
}

Icc srgbProfile()
{
    return saved(cmsCreate_sRGBProfile());
}

Icc asVersion2WithD65White(const Icc &profile)
{
    cmsHPROFILE p = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!p)
        throw std::runtime_error("cannot open the colour profile");
    cmsSetProfileVersion(p, 2.1);
    const cmsCIEXYZ d65 = {0.9505, 1.0, 1.0891};
    cmsWriteTag(p, cmsSigMediaWhitePointTag, &d65);
    // Writing a null value removes the tag.
    cmsWriteTag(p, cmsSigChromaticAdaptationTag, nullptr);
    return saved(p);
}

// The table has gridPoints^4 nodes, so 9 points make 6561.
Icc cmykProfile(int gridPoints)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    CmykCargo cargo{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage *table = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(gridPoints), 4, 3, nullptr);
    // The sampler runs within this call, so cargo and its transform need not outlive it.
    cmsStageSampleCLut16bit(table, sampleCmyk, &cargo, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigAToB1Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(cargo.toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return saved(profile);
}

std::array<std::uint8_t, 3> srgbOf(const Icc &profile, const std::vector<std::uint8_t> &pixel)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    // Four bytes mean CMYK in the reversed sense, 255 being no ink; any other size is read as RGB
    // and needs at least three bytes.
    const bool cmyk = pixel.size() == 4;
    cmsHTRANSFORM t = cmsCreateTransform(from, cmyk ? TYPE_CMYK_8_REV : TYPE_RGB_8, to, TYPE_RGB_8,
                                         INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (!t)
        throw std::runtime_error("cannot convert from the profile");
    std::array<std::uint8_t, 3> out{};
    cmsDoTransform(t, pixel.data(), out.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return out;
}

} // namespace pictavo::test
