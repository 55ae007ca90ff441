#pragma once

// What the writers of posters share: the bands they take and how they report what goes wrong.

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include "imaging/cancel.h"
#include "imaging/error.h"
#include "imaging/image.h"

namespace tesserine {

// Runs one step of a poster writer (a band, the commit) and words its failures as the file's: an
// encoder's own reason gets the file's name (ErrorKind::kCannotWrite), a lack of memory is
// kOutOfMemory, and a stop or a failure that already names the file passes as it is. A writer
// that failed once is left half-way through its file, so every later step fails at once.
template <typename Step>
void RunPosterStep(const std::filesystem::path& path, bool& broken, Step&& step) {
  const std::string name = path.string();
  if (broken) {
    throw Error(ErrorKind::kCannotWrite, "cannot write " + name + ": an earlier step failed",
                {name, "an earlier step failed"});
  }
  try {
    std::forward<Step>(step)();
  } catch (const Cancelled&) {
    broken = true;
    throw;
  } catch (const Error& e) {
    broken = true;
    if (e.kind() != ErrorKind::kGeneric) throw;
    throw Error(ErrorKind::kCannotWrite, "cannot write " + name + ": " + e.what(),
                {name, e.what()});
  } catch (const std::bad_alloc&) {
    broken = true;
    throw Error(ErrorKind::kOutOfMemory, "cannot write " + name + ": not enough memory", {name});
  }
}

// Throws Error unless `rows` is the band due at row `top` of a width x height poster written in
// bands of `band` rows: the whole width, and `band` rows but for the last band.
inline void CheckPosterBand(const ImageView& rows, int width, int top, int band, int height) {
  const int due = std::min(band, height - top);
  if (rows.width != width || rows.height != due || due <= 0) {
    throw Error("a band of " + std::to_string(rows.width) + " x " + std::to_string(rows.height) +
                " pixels where " + std::to_string(width) + " x " + std::to_string(due) +
                " were due");
  }
}

}  // namespace tesserine
