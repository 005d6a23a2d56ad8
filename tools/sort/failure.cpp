#include "failure.h"

#include <cstring>
#include <utility>

namespace diacase_sort {

void Fail(int status, std::string message) { throw Failure{status, std::move(message)}; }

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

void FailFile(const char* what, std::string_view name, int err) {
  Fail(kExitTrouble, std::string(what) + ": " + std::string(name) + ": " + std::strerror(err));
}

}  // namespace diacase_sort
