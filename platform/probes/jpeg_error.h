#pragma once

// libjpeg's errors, for every reader of JPEG files in the system: an error longjmps back to
// the setjmp of the function that runs libjpeg (whose locals are all trivial), with
// libjpeg's message number in pub.msg_code; warnings and trace messages are dropped.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pictavo {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Makes err the error manager of cinfo; called before jpeg_create_decompress.
void useJpegErrorManager(jpeg_decompress_struct &cinfo, JpegErrorManager &err);

} // namespace pictavo
