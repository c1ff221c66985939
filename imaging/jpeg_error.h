#pragma once

// libjpeg's errors, for every unit of the system that drives libjpeg (decompressing or
// compressing): an error longjmps back to the setjmp of the small function that called
// libjpeg (whose locals are all trivial), with libjpeg's message number in pub.msg_code;
// warnings and trace messages are dropped.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pictavo {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Sets err up and returns what goes into the libjpeg object's err field, before
// jpeg_create_decompress or jpeg_create_compress.
jpeg_error_mgr *useJpegErrors(JpegErrorManager &err);

} // namespace pictavo
