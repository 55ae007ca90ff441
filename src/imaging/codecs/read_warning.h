#pragma once

// Damage a reader got past: a picture that is still read, without a broken colour profile or
// metadata block. The host decides how to tell the user (the command line writes to stderr).

#include <functional>
#include <string>

namespace tesserine {

using ReadWarningFn = std::function<void(const std::string& message)>;

// Sets the process-wide receiver of read warnings; none (the default) drops them. Set once at
// start, before any reading thread runs.
void SetReadWarningHandler(ReadWarningFn handler);

// Passes "`what`: `message`" to the handler, if any. Safe from any thread.
void ReportReadWarning(const std::string& what, const std::string& message);

}  // namespace tesserine
