#include "failure.h"

#include <cstring>
#include <utility>

namespace diacase_sort {

void Fail(int status, std::string message) { throw Failure{status, std::move(message)}; }

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

void FailFile(const char* what, std::string_view name, int err) {
  // An empty name shows as '' so that the message still reads.
  const std::string shown = name.empty() ? std::string("''") : std::string(name);
  Fail(kExitTrouble, std::string(what) + ": " + shown + ": " + std::strerror(err));
}

void FailNotUtf8(std::string_view file, std::size_t line) {
  Fail(kExitTrouble, std::string(file) + ":" + std::to_string(line) + ": not valid UTF-8");
}

}  // namespace diacase_sort
