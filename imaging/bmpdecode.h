#pragma once

// Decoding of bitmaps into 8-bit RGB rows, top to bottom (RGBA for a bitmap with an alpha
// mask). The layouts read: the OS/2 core header (12 bytes) and the Windows headers of 40
// bytes and more; 1, 4, 8 bits a pixel with a colour table, stored as they are or (8 and
// 4 bits) in run-length codes; 16 bits (5-5-5, or bit fields), 24 bits, 32 bits (8-8-8, or
// bit fields); rows stored bottom-up or top-down. A file cut short gives the rows it holds
// whole, the others as zero bytes would show them (the colour-table entry 0, or black); so
// do the pixels that run-length codes leave undrawn. Embedded JPEG or PNG pictures and the
// OS/2 compressions are not decoded.

#include "imaging/decode.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo {

// The bitmap file whole in memory, into out: Decoded (incomplete when it was cut short),
// Unsupported for a layout that is not decoded or a header or colour table cut short,
// Damaged when it holds no byte of its pixels.
DecodeResult decodeBitmap(std::span<const std::uint8_t> file, DecodedPicture &out);

// The same as RGB; false, leaving the outputs unchanged, when file is not a whole bitmap of
// those layouts (for the bitmaps of icons, which are made whole).
bool decodeBmp(std::span<const std::uint8_t> file, int &width, int &height,
               std::vector<std::uint8_t> &rgb);

// Bitmaps for the decoding of every picture kind (imaging/decode.h): only the bytes up to
// the end of the pixel rows are read (of run-length codes, as many as its pixels can take);
// a layout that is not decoded is Unsupported, one with more pixels than the request
// allows TooLarge. Bitmaps describe no colours.
class BmpDecoder final : public KindDecoder {
public:
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;

private:
    std::vector<std::uint8_t> file;
};

} // namespace pictavo
