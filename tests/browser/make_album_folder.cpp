// Makes the picture folder that the browser test opens, and a manifest of what the page
// must show: make_album_folder [--photos | --large] FOLDER MANIFEST. With --photos: 40
// camera-like photos with 30-character names (and a few of other kinds and names), for the
// page of web-sized copies; with --large: three photos larger than a large screen, for its
// viewer.

#include "support/catalog_record.h"
#include "support/jpeg_fixture.h"
#include "support/photo_fixture.h"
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

std::string manifestOf(const std::string &title, const std::vector<Picture> &pictures)
{
    std::string manifest = "{\n  \"page\": \"album.html\",\n  \"title\": " + jsonText(title) + ",\n  \"pictures\": [\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture &p = pictures[i];
        manifest += "    {\"file\": " + jsonText(p.file) + ", \"heading\": " + jsonText(p.heading) +
                    ", \"description\": " + jsonText(p.description) + "}" + (i + 1 < pictures.size() ? ",\n" : "\n");
    }
    return manifest + "  ]\n}\n";
}

// The catalogue of the descriptions, the page settings and the manifest.
void writeSideFiles(const std::string &folder, const std::string &manifestPath, const std::string &title,
                    const std::vector<Picture> &pictures, bool headings)
{
    std::string catalog;
    for (const Picture &p : pictures)
        if (!p.description.empty())
            catalog += catalogRecord(p.file, p.description);
    writeBytes(folder + "/@.VQD", catalog);
    writeBytes(folder + "/PictavoDir.INI", "[Options]\r\nWebPageTitle=" + title +
                                               "\r\nFileName=album.html\r\nPicHeadings=" + (headings ? "1" : "0") +
                                               "\r\n");
    writeBytes(manifestPath, manifestOf(title, pictures));
}

// 40 photos, most named as phones name them (30 characters, no blank to break a line at),
// one portrait, one stored sideways, one too small for copies, one described with a link, and
// a name with the characters HTML gives a meaning.
void makePhotoFolder(const std::string &folder, const std::string &manifestPath)
{
    const std::string title = "Sommerferien in K\xc3\xb6ln & \xc5\x81\xc3\xb3""d\xc5\xba 2026";
    std::vector<Picture> pictures;
    for (int i = 1; i <= 38; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "IMG_20260712_1845%02d_%06d.jpg", i, 100000 + i);
        PhotoFixture f{.width = 1200, .height = 900, .seed = static_cast<unsigned>(i), .exifPadding = 2000, .quality = 80};
        if (i == 5)
            f = {.width = 900, .height = 1200, .seed = 5, .exifPadding = 2000, .quality = 80};
        if (i == 9)
            f.orientation = 6;
        if (i == 12)
            f = {.width = 320, .height = 200, .seed = 12, .exifPadding = 0, .quality = 80};
        writePhotoJpeg(folder + "/" + name, f);
        std::string description;
        if (i == 1)
            description = "Am Strand von <b>Z\xc3\xbcrich</b> &amp; Umgebung";
        else if (i == 2)
            description = "Mehr dazu in den <a href='notes.html'>Notizen</a>";
        else if (i % 7 == 3)
            description = "Abend am See, Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe2\x98\x80";
        pictures.push_back({name, name, description});
    }
    const std::string odd = "Tom & 'Jerry' <1>.jpg";
    writePhotoJpeg(folder + "/" + odd, PhotoFixture{.width = 1000, .height = 750, .seed = 39, .exifPadding = 0});
    pictures.push_back({odd, "tom & 'jerry' <1>.jpg", ""});
    writeBytes(folder + "/zz-chart.bmp", bmpFile(60, 40));
    pictures.push_back({"zz-chart.bmp", "zz-chart.bmp", ""});

    writeSideFiles(folder, manifestPath, title, pictures, true);
}

// Two 3:2 photos of 4000 x 2667 and one of them stored sideways, shown 2667 x 4000.
void makeLargeFolder(const std::string &folder, const std::string &manifestPath)
{
    std::vector<Picture> pictures;
    for (unsigned i = 1; i <= 3; ++i) {
        const std::string name = "large-" + std::to_string(i) + ".jpg";
        writePhotoJpeg(folder + "/" + name, PhotoFixture{.width = 4000, .height = 2667, .seed = i,
                                                         .orientation = i == 3 ? 6 : 1, .exifPadding = 0});
        pictures.push_back({name, name, ""});
    }
    writeSideFiles(folder, manifestPath, "Large", pictures, false);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc == 4 ? argv[1] : "";
    const bool photos = mode == "--photos", large = mode == "--large";
    if (argc != 3 && !photos && !large) {
        std::fprintf(stderr, "usage: make_album_folder [--photos | --large] FOLDER MANIFEST\n");
        return 2;
    }
    if (photos || large)
        ++argv;
    try {
        const std::string folder = argv[1];
        if (::mkdir(folder.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make " + folder);
        if (photos || large) {
            (photos ? makePhotoFolder : makeLargeFolder)(folder, argv[2]);
            return 0;
        }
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
        // Taken on 1, 2 and 4 May 2024, in the order of their names; the bitmap has no time.
        JpegFixture landscape{.width = 1200, .height = 800};
        landscape.original = "2024:05:01 18:00:00";
        landscape.offset = "+02:00";
        writeJpeg(folder + "/Landscape.jpg", landscape);
        JpegFixture dog{.width = 1000, .height = 750, .orientation = 1};
        dog.original = "2024:05:01 20:15:00";
        writeJpeg(folder + "/My Dog.JPG", dog);
        JpegFixture portrait{.width = 300, .height = 600};
        portrait.original = "2024:05:02 09:00:00";
        writeJpeg(folder + "/portrait.jpeg", portrait);
        // Stored sideways: the pixels are wider than high, the camera says "rotate 90".
        JpegFixture sideways{.width = 640, .height = 480, .orientation = 6};
        sideways.dateTime = "2024:05:04 12:30:00";
        writeJpeg(folder + "/sideways.jpg", sideways);

        // Headings are off in the stored settings; the test turns them on with --headings.
        writeSideFiles(folder, argv[2], title, pictures, false);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_album_folder: %s\n", e.what());
        return 1;
    }
    return 0;
}
