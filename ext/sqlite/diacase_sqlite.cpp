// diacase_sqlite.cpp -- diacase's collations and functions for SQLite:
// DIACASE (UTF-8 text in Mac OS Roman order), DIACASE_MACROMAN (Mac OS
// Roman bytes held as TEXT), diacase_upper(), diacase_lower(), diacase_key(),
// macroman_to_utf8() and utf8_to_macroman().
//
// Built twice: as the loadable extension (talking to SQLite through the
// routines it is handed at load time) and, with SQLITE_CORE, as a static
// library for programs that link SQLite themselves.
//
// Everything is registered for SQLITE_UTF8: in a UTF-16 database SQLite
// converts TEXT to UTF-8 before handing it over and converts TEXT results
// back, so the same code serves every encoding.  BLOBs are passed as they are.
//
// The library's functions return std::string and may throw std::bad_alloc;
// no exception may cross into SQLite, so each function turns one into
// SQLITE_NOMEM (and std::length_error into SQLITE_TOOBIG).

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1
#endif

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "diacase.hpp"
#include "diacase_sqlite.h"
#include "diacase_sqlite_search.h"
#include "sqlite_args.h"
#include "utf8_collation.h"

namespace {

using diacase_sqlite::BytesOf;
using diacase_sqlite::TextOf;
using diacase_sqlite::View;

// The tables of the DIACASE collation (utf8_collation.h), made at the first
// registration (thread-safe) and handed to every call as its argument;
// nothing writes them after that.
diacase_sqlite::CollationTables* Utf8CollationTables() {
  static diacase_sqlite::CollationTables tables = diacase_sqlite::MakeCollationTables();
  return &tables;
}

// The collation DIACASE: the UTF-8 rule on the text SQLite hands over;
// `tables` is Utf8CollationTables().
int CollateUtf8(void* tables, int n1, const void* s1, int n2, const void* s2) {
  return diacase_sqlite::CompareUtf8(
      *static_cast<const diacase_sqlite::CollationTables*>(tables),
      static_cast<const unsigned char*>(s1), static_cast<std::size_t>(n1),
      static_cast<const unsigned char*>(s2), static_cast<std::size_t>(n2));
}

// The collation DIACASE_MACROMAN: each byte folded through _diacasemap.
int CollateMacRoman(void* /*unused*/, int n1, const void* s1, int n2, const void* s2) {
  return diacase::compare(View(s1, n1), View(s2, n2));
}

// The bytes of a BLOB argument, or the UTF-8 text of any other (not NULL).
bool BytesOrTextOf(sqlite3_context* ctx, sqlite3_value* value, std::string_view* out) {
  if (sqlite3_value_type(value) == SQLITE_BLOB) return BytesOf(ctx, value, out);
  return TextOf(ctx, value, out);
}

// SQLite copies the results (SQLITE_TRANSIENT) and reports SQLITE_NOMEM or
// SQLITE_TOOBIG itself when it cannot.
void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void ResultBlob(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_blob64(ctx, s.data(), s.size(), SQLITE_TRANSIENT);
}

// Runs `body`, turning any exception into an SQL error on `ctx`.
template <typename Body>
void Guarded(sqlite3_context* ctx, Body body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::length_error&) {
    sqlite3_result_error_toobig(ctx);
  } catch (...) {
    sqlite3_result_error(ctx, "diacase: unexpected internal error", -1);
  }
}

// One function of one argument: TEXT (and a number, as its text) through
// kText, its result given by kResult; a BLOB taken as Mac OS Roman bytes
// through kBytes, returned as a BLOB; NULL for NULL.  So:
//   diacase_upper(x), diacase_lower(x): TEXT folded by the UTF-8 rule and
//     returned as TEXT, a BLOB folded byte by byte;
//   diacase_key(x): a BLOB whose plain byte order (memcmp, as SQLite orders
//     BLOBs) is the order of the DIACASE collation: utf8::sort_key of TEXT,
//     diacase::to_upper of a BLOB of Mac OS Roman bytes.
template <std::string (*kText)(std::string_view),
          void (*kResult)(sqlite3_context*, const std::string&),
          std::string (*kBytes)(std::string_view)>
void TextOrBytes(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    switch (sqlite3_value_type(argv[0])) {
      case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
      case SQLITE_BLOB: {
        std::string_view bytes;
        if (BytesOf(ctx, argv[0], &bytes)) ResultBlob(ctx, kBytes(bytes));
        return;
      }
      default: {
        std::string_view text;
        if (TextOf(ctx, argv[0], &text)) kResult(ctx, kText(text));
        return;
      }
    }
  });
}

// macroman_to_utf8(x): the bytes of a BLOB, or of TEXT as SQLite hands it
// over, read as Mac OS Roman and returned as UTF-8 TEXT; NULL for NULL.
void MacRomanToUtf8(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    std::string_view bytes;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
    } else if (BytesOrTextOf(ctx, argv[0], &bytes)) {
      ResultText(ctx, diacase::mac_roman_to_utf8(bytes));
    }
  });
}

// `value` in base `base` (10 or 16, upper-case digits), at least `digits`
// digits.  Written out here rather than with std::to_string, whose digit
// table would be a GNU-unique symbol of the module, which keeps a module
// from ever being unloaded.
std::string Digits(std::uint64_t value, unsigned base, std::size_t digits) {
  std::string out;
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value != 0);
  if (out.size() < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

std::string Hex(unsigned value, std::size_t digits) { return Digits(value, 16, digits); }

// The error of utf8_to_macroman() for the unit that starts at byte `offset`
// of `text`.  It names the position as SQLite's substr() and instr() count
// characters (everything before the unit is well-formed), and the character
// by its code point, or the byte when the text is not valid UTF-8 there.
void ReportUnconvertible(sqlite3_context* ctx, std::string_view text, std::size_t offset) {
  sqlite3_int64 position = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) ++position;
  }
  const std::string_view rest = text.substr(offset < text.size() ? offset : text.size());
  const std::int32_t code_point =
      rest.empty() ? -1 : diacase_utf8_char(rest.data(), rest.size(), nullptr);
  std::string message =
      "utf8_to_macroman: character " + Digits(static_cast<std::uint64_t>(position), 10, 1);
  if (code_point >= 0) {
    message += " (U+" + Hex(static_cast<unsigned>(code_point), 4) + ") has no Mac OS Roman form";
  } else {
    const unsigned byte = rest.empty() ? 0U : static_cast<unsigned char>(rest[0]);
    message += " is not valid UTF-8 (byte 0x" + Hex(byte, 2) + ")";
  }
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// utf8_to_macroman(x): UTF-8 TEXT (a number as its text, a BLOB as its
// bytes) converted to a BLOB of Mac OS Roman bytes; an SQL error naming the
// first character that has no Mac OS Roman form or is not valid UTF-8; NULL
// for NULL.
void Utf8ToMacRoman(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    std::string_view text;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    if (!BytesOrTextOf(ctx, argv[0], &text)) return;
    std::size_t error_offset = 0;
    const std::optional<std::string> bytes = diacase::utf8_to_mac_roman(text, &error_offset);
    if (bytes) {
      ResultBlob(ctx, *bytes);
    } else {
      ReportUnconvertible(ctx, text, error_offset);
    }
  });
}

#ifdef SQLITE_INNOCUOUS
constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
#else
constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
#endif

using Function = void (*)(sqlite3_context*, int, sqlite3_value**);

struct FunctionEntry {
  const char* name;
  Function function;
};

const FunctionEntry kFunctions[] = {
    {"diacase_upper", TextOrBytes<diacase::utf8::to_upper, ResultText, diacase::to_upper>},
    {"diacase_lower", TextOrBytes<diacase::utf8::to_lower, ResultText, diacase::to_lower>},
    {"diacase_key", TextOrBytes<diacase::utf8::sort_key, ResultBlob, diacase::to_upper>},
    {"macroman_to_utf8", MacRomanToUtf8},
    {"utf8_to_macroman", Utf8ToMacRoman},
};

}  // namespace

extern "C" int diacase_sqlite_register(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, "DIACASE", SQLITE_UTF8, Utf8CollationTables(),
                                       CollateUtf8, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_collation_v2(db, "DIACASE_MACROMAN", SQLITE_UTF8, nullptr, CollateMacRoman,
                                     nullptr);
  }
  for (const FunctionEntry& entry : kFunctions) {
    if (rc != SQLITE_OK) break;
    rc = sqlite3_create_function_v2(db, entry.name, 1, kFunctionFlags, nullptr, entry.function,
                                    nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) rc = diacase_sqlite_register_search(db);
  return rc;
}

#ifndef SQLITE_CORE
// The entry point SQLite derives from the file name libdiacase_sqlite.so, so
// that `.load` needs only the path.
extern "C" __attribute__((visibility("default"))) int sqlite3_diacasesqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const int rc = diacase_sqlite_register(db);
  if (rc != SQLITE_OK && error != nullptr) {
    *error = sqlite3_mprintf("diacase: cannot register its collations and functions: %s",
                             sqlite3_errstr(rc));
  }
  return rc;
}
#endif
