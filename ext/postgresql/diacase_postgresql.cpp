// diacase_postgresql.cpp -- the server side of the PostgreSQL extension
// `diacase`: comparison, hashing and sort support for the type diacase_text,
// and the functions diacase_cmp, diacase_key, diacase_upper and
// diacase_lower on text.  diacase_type.sql creates the SQL objects.
//
// Every value is UTF-8 (CREATE EXTENSION refuses other database encodings)
// and is compared by diacase::utf8.  Nothing here throws: the comparisons
// are noexcept, and every string is built by the library's C functions into
// memory from palloc, so an allocation failure is the server's own ereport.  No C++ object with a
// destructor lives across a call that may ereport (a longjmp), so none is skipped.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diacase.hpp"

extern "C" {
// PostgreSQL 15 leaves PGDLLEXPORT empty on ELF systems, and its
// PG_FUNCTION_INFO_V1 does not mark the function itself; the module is built
// with hidden visibility, so each function the server looks up is marked
// PGDLLEXPORT here.
#ifndef PGDLLEXPORT
#define PGDLLEXPORT __attribute__((visibility("default")))
#endif
#include "postgres.h"

#include "common/hashfn.h"
#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "utils/sortsupport.h"

PG_MODULE_MAGIC;
}

namespace {

// The bytes of a detoasted text (short header or not) as a view.
std::string_view View(const text* t) {
  return {VARDATA_ANY(t), static_cast<std::size_t>(VARSIZE_ANY_EXHDR(t))};
}

// One of the library's builders into a caller's buffer (diacase.h).
using Builder = std::size_t (*)(char*, std::size_t, const char*, std::size_t);

// A varlena (text or bytea) holding `build` run over `in`.  Room for as many
// bytes as the input first, the common case (folding keeps the length, and
// the key of text of the set is as long as the text); when the result is
// longer, the varlena grows to its exact length and it is built again.  The
// header is reserved first so the result needs no copy; palloc reports a
// result above 1 GB as the server's own error.
struct varlena* BuildVarlena(Builder build, std::string_view in) {
  std::size_t room = in.size();
  auto* result = static_cast<struct varlena*>(palloc(VARHDRSZ + room));
  const std::size_t length = build(VARDATA(result), room, in.data(), in.size());
  if (length > room) {
    result = static_cast<struct varlena*>(repalloc(result, VARHDRSZ + length));
    room = length;
    build(VARDATA(result), room, in.data(), in.size());
  }
  SET_VARSIZE(result, VARHDRSZ + length);
  return result;
}

// The sort key of `in` hashed by the server's hash_any_extended, so that
// equal texts (whose keys are equal) hash alike, and the values depend only
// on the key's fixed encoding, never on the library's build: hash indexes
// and hash partitions stay valid across upgrades.  With seed 0 the low 32
// bits are what hash_any gives, as the hash operator class requires.
uint64 HashKey(std::string_view in, uint64 seed) {
  // Short texts (most names) build their key on the stack.
  char local[1024];
  const std::size_t length = diacase_utf8_sort_key(local, sizeof local, in.data(), in.size());
  if (length <= sizeof local) {
    return DatumGetUInt64(hash_any_extended(reinterpret_cast<const unsigned char*>(local),
                                            static_cast<int>(length), seed));
  }
  char* key = static_cast<char*>(palloc(length));
  diacase_utf8_sort_key(key, length, in.data(), in.size());
  const uint64 h = DatumGetUInt64(hash_any_extended(reinterpret_cast<const unsigned char*>(key),
                                                    static_cast<int>(length), seed));
  pfree(key);
  return h;
}

// diacase::utf8::compare() of two Datums holding text, freeing what detoasting copied
// (an index support function must not leak per call).
int CompareDatums(Datum x, Datum y) {
  text* a = DatumGetTextPP(x);
  text* b = DatumGetTextPP(y);
  const int result = diacase::utf8::compare(View(a), View(b));
  if (reinterpret_cast<Pointer>(a) != DatumGetPointer(x)) pfree(a);
  if (reinterpret_cast<Pointer>(b) != DatumGetPointer(y)) pfree(b);
  return result;
}

int SortCompare(Datum x, Datum y, SortSupport /*ssup*/) { return CompareDatums(x, y); }

// Abbreviated keys: the first eight bytes of the sort key, zero-padded, as
// one unsigned integer.  Key order is compare()'s order and zero is the
// lowest byte, so a smaller abbreviation means a smaller text; equal
// abbreviations leave the decision to the full comparison.
Datum Abbreviate(Datum original, SortSupport /*ssup*/) {
  text* t = DatumGetTextPP(original);
  const std::string_view in = View(t);
  // The first eight units decide the first eight key bytes (each unit gives
  // at least one), and they start within the first 28 bytes and take at
  // most 4 each, looking no further: so the key of the first 32 bytes
  // begins as the whole text's key does, and a long text is not read whole.
  constexpr std::size_t kFront = 32;
  unsigned char key[8];
  const std::size_t len = diacase_utf8_sort_key(reinterpret_cast<char*>(key), sizeof key, in.data(),
                                                in.size() < kFront ? in.size() : kFront);
  uint64 packed = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    packed = (packed << 8) | (i < len ? key[i] : 0U);
  }
  if (reinterpret_cast<Pointer>(t) != DatumGetPointer(original)) pfree(t);
  return UInt64GetDatum(packed);
}

// Names rarely share eight key bytes; a sort whose values do still gets the
// right order, only with one more comparison per tie.
bool KeepAbbreviating(int /*memtupcount*/, SortSupport /*ssup*/) { return false; }

}  // namespace

extern "C" {

PG_FUNCTION_INFO_V1(diacase_require_utf8);
PG_FUNCTION_INFO_V1(diacase_cmp);
PG_FUNCTION_INFO_V1(diacase_key);
PG_FUNCTION_INFO_V1(diacase_text_upper);
PG_FUNCTION_INFO_V1(diacase_text_lower);
PG_FUNCTION_INFO_V1(diacase_text_cmp);
PG_FUNCTION_INFO_V1(diacase_text_eq);
PG_FUNCTION_INFO_V1(diacase_text_ne);
PG_FUNCTION_INFO_V1(diacase_text_lt);
PG_FUNCTION_INFO_V1(diacase_text_le);
PG_FUNCTION_INFO_V1(diacase_text_gt);
PG_FUNCTION_INFO_V1(diacase_text_ge);
PG_FUNCTION_INFO_V1(diacase_text_smaller);
PG_FUNCTION_INFO_V1(diacase_text_larger);
PG_FUNCTION_INFO_V1(diacase_text_hash);
PG_FUNCTION_INFO_V1(diacase_text_hash_extended);
PG_FUNCTION_INFO_V1(diacase_text_sortsupport);

// Called by the extension's script before it creates anything: the text of
// another database encoding is not UTF-8, and would be compared wrongly.
PGDLLEXPORT Datum diacase_require_utf8(PG_FUNCTION_ARGS) {
  static_cast<void>(fcinfo);
  if (GetDatabaseEncoding() != PG_UTF8) {
    // errmsg() and errhint() are the server's printf-style error API.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("extension \"diacase\" requires a UTF8 database, and this database's "
                           "encoding is %s",
                           GetDatabaseEncodingName()),
                    errhint("Create the database with ENCODING 'UTF8' (for example "
                            "createdb -E UTF8 -T template0).")));
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
  }
  PG_RETURN_VOID();
}

PGDLLEXPORT Datum diacase_cmp(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)));
}

PGDLLEXPORT Datum diacase_key(PG_FUNCTION_ARGS) {
  text* t = PG_GETARG_TEXT_PP(0);
  PG_RETURN_BYTEA_P(BuildVarlena(diacase_utf8_sort_key, View(t)));
}

// diacase_upper(text) and diacase_lower(text) in SQL.  Their C names are
// not the SQL ones, which the library's own C functions of diacase.h take.
PGDLLEXPORT Datum diacase_text_upper(PG_FUNCTION_ARGS) {
  text* t = PG_GETARG_TEXT_PP(0);
  PG_RETURN_TEXT_P(BuildVarlena(diacase_utf8_upper, View(t)));
}

PGDLLEXPORT Datum diacase_text_lower(PG_FUNCTION_ARGS) {
  text* t = PG_GETARG_TEXT_PP(0);
  PG_RETURN_TEXT_P(BuildVarlena(diacase_utf8_lower, View(t)));
}

PGDLLEXPORT Datum diacase_text_cmp(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)));
}

PGDLLEXPORT Datum diacase_text_eq(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)) == 0);
}

PGDLLEXPORT Datum diacase_text_ne(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)) != 0);
}

PGDLLEXPORT Datum diacase_text_lt(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)) < 0);
}

PGDLLEXPORT Datum diacase_text_le(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)) <= 0);
}

PGDLLEXPORT Datum diacase_text_gt(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)) > 0);
}

PGDLLEXPORT Datum diacase_text_ge(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)) >= 0);
}

// min() and max() return one of their arguments as it stands (the first of
// two equal ones), detoasted.
PGDLLEXPORT Datum diacase_text_smaller(PG_FUNCTION_ARGS) {
  text* a = PG_GETARG_TEXT_PP(0);
  text* b = PG_GETARG_TEXT_PP(1);
  PG_RETURN_TEXT_P(diacase::utf8::compare(View(a), View(b)) <= 0 ? a : b);
}

PGDLLEXPORT Datum diacase_text_larger(PG_FUNCTION_ARGS) {
  text* a = PG_GETARG_TEXT_PP(0);
  text* b = PG_GETARG_TEXT_PP(1);
  PG_RETURN_TEXT_P(diacase::utf8::compare(View(a), View(b)) >= 0 ? a : b);
}

PGDLLEXPORT Datum diacase_text_hash(PG_FUNCTION_ARGS) {
  text* t = PG_GETARG_TEXT_PP(0);
  const uint64 h = HashKey(View(t), 0);
  PG_FREE_IF_COPY(t, 0);
  PG_RETURN_INT32(static_cast<int32>(static_cast<uint32>(h)));
}

PGDLLEXPORT Datum diacase_text_hash_extended(PG_FUNCTION_ARGS) {
  text* t = PG_GETARG_TEXT_PP(0);
  const uint64 h = HashKey(View(t), static_cast<uint64>(PG_GETARG_INT64(1)));
  PG_FREE_IF_COPY(t, 0);
  PG_RETURN_INT64(static_cast<int64>(h));
}

PGDLLEXPORT Datum diacase_text_sortsupport(PG_FUNCTION_ARGS) {
  auto* ssup = reinterpret_cast<SortSupport>(PG_GETARG_POINTER(0));
  ssup->comparator = SortCompare;
#if SIZEOF_DATUM >= 8
  // Index scans and merges never abbreviate; sorts ask for it on the first
  // key (abbreviations are compared as unsigned 64-bit integers).
  if (ssup->abbreviate) {
    ssup->comparator = ssup_datum_unsigned_cmp;
    ssup->abbrev_converter = Abbreviate;
    ssup->abbrev_abort = KeepAbbreviating;
    ssup->abbrev_full_comparator = SortCompare;
  }
#endif
  PG_RETURN_VOID();
}

}  // extern "C"
