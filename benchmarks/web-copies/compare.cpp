// Measures web copies against a reference picture, for benchmarks/web-copies/photos.sh:
//
//   web_copies_compare REFERENCE.ppm COPY.jpg...
//       one line a copy: "PSNR DELTA_E", the PSNR in dB over the three channels of the
//       8-bit sRGB values and the mean CIEDE2000 colour difference, both pictures read as
//       sRGB; "size WxH" instead when the copy's size is not the reference's
//   web_copies_compare profile srgb|display-p3 FILE.icc
//       writes a matrix-shaper ICC profile of that colour space
//
// The reference is a binary PPM (or PGM); the copies are JPEG files, decoded here with
// libjpeg at full size and read as RGB, a grey copy as three equal channels. The program
// has a decoder of its own on purpose: the copies are judged by a reader they were not made
// by.

#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio> // before jpeglib.h, which uses FILE
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

namespace {

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // width * height * 3
};

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::string &path, const char *mode)
{
    File file(std::fopen(path.c_str(), mode));
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return file;
}

int readHeaderNumber(std::FILE *file)
{
    int c = std::fgetc(file);
    while (c == '#' || std::isspace(c)) {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = std::fgetc(file);
        c = std::fgetc(file);
    }
    int value = 0;
    bool any = false;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
        c = std::fgetc(file);
    }
    if (!any)
        throw std::runtime_error("bad PPM header");
    return value; // the one whitespace byte after the number is consumed
}

Rgb readPpm(const std::string &path)
{
    File file = openFile(path, "rb");
    char magic[2];
    if (std::fread(magic, 1, 2, file.get()) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6'))
        throw std::runtime_error(path + ": not a binary PPM or PGM");
    const int channels = magic[1] == '6' ? 3 : 1;
    Rgb rgb;
    rgb.width = readHeaderNumber(file.get());
    rgb.height = readHeaderNumber(file.get());
    if (readHeaderNumber(file.get()) != 255)
        throw std::runtime_error(path + ": not 8 bits a sample");
    const std::size_t count = std::size_t(rgb.width) * rgb.height;
    std::vector<unsigned char> samples(count * channels);
    if (std::fread(samples.data(), 1, samples.size(), file.get()) != samples.size())
        throw std::runtime_error(path + ": short PPM");
    if (channels == 3) {
        rgb.pixels = std::move(samples);
    } else {
        rgb.pixels.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i)
            std::memset(&rgb.pixels[i * 3], samples[i], 3);
    }
    return rgb;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

Rgb readJpeg(const std::string &path)
{
    File file = openFile(path, "rb");
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    Rgb rgb;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error(path + ": " + error.message);
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
        info.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error(path + ": not a grey or colour JPEG");
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    rgb.width = int(info.output_width);
    rgb.height = int(info.output_height);
    rgb.pixels.resize(std::size_t(rgb.width) * rgb.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb.pixels[std::size_t(info.output_scanline) * rgb.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

double psnr(const Rgb &a, const Rgb &b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    const double mse = sum / double(a.pixels.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<cmsCIELab> toLab(const Rgb &rgb)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform =
        cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    if (!transform)
        throw std::runtime_error("cannot make the sRGB to Lab transform");
    std::vector<cmsCIELab> out(std::size_t(rgb.width) * rgb.height);
    cmsDoTransform(transform, rgb.pixels.data(), out.data(), cmsUInt32Number(out.size()));
    cmsDeleteTransform(transform);
    return out;
}

double meanDeltaE(const std::vector<cmsCIELab> &a, const std::vector<cmsCIELab> &b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += cmsCIE2000DeltaE(&a[i], &b[i], 1, 1, 1);
    return a.empty() ? 0 : sum / double(a.size());
}

void writeProfile(const std::string &space, const std::string &path)
{
    cmsHPROFILE profile = nullptr;
    const char *description = nullptr;
    if (space == "srgb") {
        profile = cmsCreate_sRGBProfile();
        description = "sRGB";
    } else if (space == "display-p3") {
        // The P3 primaries with the D65 white point and the sRGB tone curve.
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        const double parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
        cmsToneCurve *curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
        description = "Display P3";
    } else {
        throw std::runtime_error("unknown colour space " + space + " (srgb or display-p3)");
    }
    cmsMLU *text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    const bool saved = cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    if (!saved)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "profile") {
            writeProfile(argv[2], argv[3]);
            return 0;
        }
        if (argc < 3) {
            std::fprintf(stderr, "usage: %s REFERENCE.ppm COPY.jpg...\n"
                                 "       %s profile srgb|display-p3 FILE.icc\n", argv[0], argv[0]);
            return 2;
        }
        const Rgb reference = readPpm(argv[1]);
        const std::vector<cmsCIELab> referenceLab = toLab(reference);
        for (int i = 2; i < argc; ++i) {
            const Rgb copy = readJpeg(argv[i]);
            if (copy.width != reference.width || copy.height != reference.height) {
                std::printf("size %dx%d\n", copy.width, copy.height);
                continue;
            }
            std::printf("%.2f %.2f\n", psnr(reference, copy), meanDeltaE(referenceLab, toLab(copy)));
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "web_copies_compare: %s\n", e.what());
        return 1;
    }
}
