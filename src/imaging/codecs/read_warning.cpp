/*
 * Keeps one process-wide handler behind a mutex and calls it with the lock held, so warnings
 * arrive one at a time and a handler must not report or replace itself.
 */
#include "imaging/codecs/read_warning.h"

#include <mutex>

namespace tesserine {
namespace {

std::mutex& WarningMutex() {
  static std::mutex mutex;
  return mutex;
}

ReadWarningFn& Handler() {
  static ReadWarningFn handler;
  return handler;
}

}  // namespace

void SetReadWarningHandler(ReadWarningFn handler) {
  const std::lock_guard lock(WarningMutex());
  Handler() = std::move(handler);
}

void ReportReadWarning(const std::string& what, const std::string& message) {
  const std::lock_guard lock(WarningMutex());
  if (Handler()) Handler()(what + ": " + message);
}

}  // namespace tesserine
