// Makes the picture folder that the browser test opens, and a manifest of what the page
// must show: make_album_folder FOLDER MANIFEST.

#include "support/catalog_record.h"
#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace pictavo::test;

struct Picture {
    std::string file;
    std::string heading;     // the name as the page shows it
    std::string description; // empty: no catalogue record
};

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Texts are written into JSON as they are: none of them holds a quote or a backslash.
std::string jsonText(const std::string &text)
{
    return "\"" + text + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_album_folder FOLDER MANIFEST\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        if (::mkdir(folder.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make " + folder);
        const std::string title = "Sommerferien in K\xc3\xb6ln \xe2\x80\x93 \xc5\x81\xc3\xb3""d\xc5\xba 2026";

        // In the order of the folder listing: names compared with A-Z folded.
        const std::vector<Picture> pictures = {
            {"chart.bmp", "chart.bmp", ""},
            {"Landscape.jpg", "landscape.jpg", ""},
            {"My Dog.JPG", "my dog.jpg", "Rex im Schnee, Gr\xc3\xbc\xc3\x9f" "e aus Z\xc3\xbcrich"},
            {"portrait.jpeg", "portrait.jpeg", ""},
            {"sideways.jpg", "sideways.jpg", "\xc3\x86r\xc3\xb8sk\xc3\xb8" "bing f\xc3\xb8r regnen: \xe6\x9d\xb1\xe4\xba\xac \xe2\x98\x80"},
        };
        writeBytes(folder + "/chart.bmp", bmpFile(60, 40));
        writeJpeg(folder + "/Landscape.jpg", JpegFixture{.width = 1200, .height = 800});
        writeJpeg(folder + "/My Dog.JPG", JpegFixture{.width = 1000, .height = 750, .orientation = 1});
        writeJpeg(folder + "/portrait.jpeg", JpegFixture{.width = 300, .height = 600});
        // Stored sideways: the pixels are wider than high, the camera says "rotate 90".
        writeJpeg(folder + "/sideways.jpg", JpegFixture{.width = 640, .height = 480, .orientation = 6});

        std::string catalog;
        for (const Picture &p : pictures)
            if (!p.description.empty())
                catalog += catalogRecord(p.file, p.description);
        writeBytes(folder + "/@.VQD", catalog);
        // Headings are off in the stored settings; the test turns them on with --headings.
        writeBytes(folder + "/PictavoDir.INI",
                   "[Options]\r\nWebPageTitle=" + title + "\r\nFileName=album.html\r\nPicHeadings=0\r\n");

        std::string manifest = "{\n  \"page\": \"album.html\",\n  \"title\": " + jsonText(title) +
                               ",\n  \"pictures\": [\n";
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Picture &p = pictures[i];
            manifest += "    {\"file\": " + jsonText(p.file) + ", \"heading\": " + jsonText(p.heading) +
                        ", \"description\": " + jsonText(p.description) + "}" +
                        (i + 1 < pictures.size() ? ",\n" : "\n");
        }
        manifest += "  ]\n}\n";
        writeBytes(argv[2], manifest);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_album_folder: %s\n", e.what());
        return 1;
    }
    return 0;
}
