#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tesserine::testing_tools {

struct ToolResult {
  int status = -1;
  std::string output;
};

// What becomes of a command's standard error.
enum class ToolErrors { kKept, kDropped };

// Runs a command of the shell; returns its status and its standard output, with its standard
// error after it unless dropped.
inline ToolResult RunTool(const std::string& command, ToolErrors errors = ToolErrors::kKept) {
  ToolResult result;
  const char* redirect = errors == ToolErrors::kKept ? " 2>&1" : " 2>/dev/null";
  std::FILE* pipe = ::popen((command + redirect).c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
  result.status = ::pclose(pipe);
  return result;
}

inline bool HaveTool(const std::string& name) {
  return RunTool("command -v " + name + " >/dev/null").status == 0;
}

inline std::string Quote(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace tesserine::testing_tools
