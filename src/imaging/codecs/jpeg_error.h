#pragma once

// libjpeg's error handling as the JPEG code of this folder uses it. Include after <jpeglib.h>.

#include <csetjmp>

#include <jerror.h>

namespace tesserine::jpeg_internal {

// libjpeg reports fatal errors through error_exit; we jump back to the caller's frame and turn
// the message into an Error there, so no C++ object is skipped by the jump.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool premature_end = false;
};

inline void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are not shown; the one that matters, data ending before the last row, is remembered
// so that a truncated file is reported instead of being padded with grey.
inline void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->premature_end = true;
  }
}

// Sets up `err` and returns what goes into a compress or decompress struct's `err` field.
inline jpeg_error_mgr* Install(ErrorManager& err) {
  jpeg_error_mgr* pub = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  return pub;
}

}  // namespace tesserine::jpeg_internal
