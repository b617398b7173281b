// SPDX-License-Identifier: MIT
#pragma once

// libjpeg reports a fatal error by calling error_exit, which must not return:
// the decoder and encoder jump back to their setjmp point with the message.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tarvio::core::jpeg {

struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline void error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

}  // namespace tarvio::core::jpeg
