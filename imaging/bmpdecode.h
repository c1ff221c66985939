#pragma once

// Decoding of the uncompressed bitmap layouts into 8-bit RGB rows, top to bottom. The
// layouts read: the OS/2 core header (12 bytes) and the Windows headers of 40 bytes and
// more, 1, 4, 8 bits a pixel with a colour table, 16 bits (5-5-5), 24 and 32 bits, rows
// stored bottom-up or top-down. Compressed (RLE, bit fields, embedded JPEG or PNG) and
// damaged files are not decoded.

#include "imaging/decode.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo {

// Returns false, leaving the outputs unchanged, when file is not a bitmap of those layouts.
bool decodeBmp(std::span<const std::uint8_t> file, int &width, int &height,
               std::vector<std::uint8_t> &rgb);

// Bitmaps for the decoding of every picture kind (imaging/decode.h): only the bytes up to
// the end of the pixel rows are read; a layout that is not decoded is Unsupported, one
// with more pixels than the request allows TooLarge. Bitmaps describe no colours.
class BmpDecoder final : public KindDecoder {
public:
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;

private:
    std::vector<std::uint8_t> file;
};

} // namespace pictavo
