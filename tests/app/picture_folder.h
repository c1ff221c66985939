#pragma once

// The picture folder of a window test: a fresh temporary folder that is the current
// directory while the object lives, with the pictures, files and catalogue put into it.

#include "core/Common.h"
#include "support/fresh_folder.h"
#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

class PictureFolder : public pictavo::test::FreshFolder {
public:
    // The folder, or a name in it, as the window shows a path.
    QString shown() const { return QString::fromStdString(path()); }
    QString shown(const std::string &name) const { return QString::fromStdString(path(name)); }

    void write(const std::string &name, const std::string &bytes) const { pictavo::test::writeFile(path(name), bytes); }
    std::string read(const std::string &name) const { return pictavo::test::readFile(path(name)); }
    bool exists(const std::string &name) const { return pictavo::test::exists(path(name)); }
    void folder(const std::string &name) const { std::filesystem::create_directories(path(name)); }

    void jpeg(const std::string &name, int width = 16, int height = 8, int orientation = 0) const
    {
        pictavo::test::JpegFixture fixture;
        fixture.width = width;
        fixture.height = height;
        fixture.orientation = orientation;
        pictavo::test::writeJpeg(path(name), fixture);
    }

    // A JPEG picture whose EXIF block says when it was taken ("YYYY:MM:DD HH:MM:SS").
    void taken(const std::string &name, const std::string &original) const
    {
        pictavo::test::JpegFixture fixture;
        fixture.original = original;
        pictavo::test::writeJpeg(path(name), fixture);
    }

    void bitmap(const std::string &name) const { write(name, pictavo::test::bmpFile(12, 6, 0, 128, 0)); }

    // The catalogue as records, or none when it does not exist.
    std::vector<pictavo::TPicRec> catalog() const
    {
        bool truncated = false;
        return pictavo::decodeCatalog(read(pictavo::CatalogName), truncated);
    }
};
