// failure.h -- how diacase-sort's units report an error: a Failure thrown
// with the exit status and a one-line message, caught once in main().
#ifndef DIACASE_SORT_FAILURE_H
#define DIACASE_SORT_FAILURE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace diacase_sort {

inline constexpr const char* kProgram = "diacase-sort";
// The exit statuses, as sort's: 0 for success, 1 only for input out of
// order under -c or -C, 2 for any trouble.
inline constexpr int kExitDisorder = 1;  // -c, -C: the input is not sorted
inline constexpr int kExitTrouble = 2;   // unreadable input, unwritable output, bad input
inline constexpr int kExitUsage = 2;     // a bad command line is trouble too

// A failure that ends the program with `status` once `message` is shown
// (after "diacase-sort: ").  Thrown by every unit, caught in main().
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void Fail(int status, std::string message);

// "'name'" for messages.
std::string Quote(std::string_view s);

// Fails with kExitTrouble: "<what>: <name>: <strerror(err)>", the form sort
// uses for files ("open failed: out: Permission denied").
[[noreturn]] void FailFile(const char* what, std::string_view name, int err);

// Fails with kExitTrouble: "<file>:<line>: not valid UTF-8", for line
// number `line` (from 1) of input `file` as messages name it.
[[noreturn]] void FailNotUtf8(std::string_view file, std::size_t line);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_FAILURE_H
