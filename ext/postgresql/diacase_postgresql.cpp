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

// The bytes of a Datum holding text that needs no detoasting (stored inline
// and uncompressed, short header or not, as names are), or false.  The test
// is pg_detoast_datum_packed's, without its call.
inline bool InlineView(Datum d, std::string_view* out) {
  const auto* t = reinterpret_cast<const text*>(DatumGetPointer(d));
  if (VARATT_IS_COMPRESSED(t) || VARATT_IS_EXTERNAL(t)) return false;
  *out = View(t);
  return true;
}

// diacase::utf8::compare() of two Datums holding text, freeing what detoasting copied
// (an index support function must not leak per call).
int CompareToasted(Datum x, Datum y) {
  text* a = DatumGetTextPP(x);
  text* b = DatumGetTextPP(y);
  const int result = diacase::utf8::compare(View(a), View(b));
  if (reinterpret_cast<Pointer>(a) != DatumGetPointer(x)) pfree(a);
  if (reinterpret_cast<Pointer>(b) != DatumGetPointer(y)) pfree(b);
  return result;
}

// The comparison of every operator, sort and index: values stored inline are
// compared where they lie, the others detoasted first.
inline int CompareDatums(Datum x, Datum y) {
  std::string_view a;
  std::string_view b;
  if (InlineView(x, &a) && InlineView(y, &b)) return diacase::utf8::compare(a, b);
  return CompareToasted(x, y);
}

// Equality: the same bytes are equal texts at once (what a hash join's and a
// DISTINCT's matches mostly are).  Then the ASCII bytes both texts end with
// are walked back: each is a unit of its own (no combining mark follows it),
// so equal texts have the same folds there, and a difference settles the
// pair (most neighbours in a sorted DISTINCT share their front, not their
// end).  What precedes the walked bytes ends before them, so it is compared
// alone.
inline bool EqualDatums(Datum x, Datum y) {
  std::string_view a;
  std::string_view b;
  if (InlineView(x, &a) && InlineView(y, &b)) {
    if (a == b) return true;
    std::size_t i = a.size();
    std::size_t j = b.size();
    while (i > 0 && j > 0) {
      const auto last_a = static_cast<unsigned char>(a[i - 1]);
      const auto last_b = static_cast<unsigned char>(b[j - 1]);
      if ((last_a | last_b) >= 0x80U) break;
      if (_diacasemap[last_a] != _diacasemap[last_b]) return false;
      --i;
      --j;
    }
    return diacase::utf8::equal(a.substr(0, i), b.substr(0, j));
  }
  return CompareToasted(x, y) == 0;
}

// CompareDatums() of a call's two arguments: the comparison of diacase_cmp()
// and of the type's comparison support and operators.
inline int CompareArguments(FunctionCallInfo fcinfo) {
  return CompareDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1));
}

// EqualDatums() of a call's two arguments: the type's = and <>.
inline bool EqualArguments(FunctionCallInfo fcinfo) {
  return EqualDatums(PG_GETARG_DATUM(0), PG_GETARG_DATUM(1));
}

int SortCompare(Datum x, Datum y, SortSupport /*ssup*/) { return CompareDatums(x, y); }

// Abbreviated keys: the first eight bytes of the sort key, zero-padded, as
// one unsigned integer.  Key order is compare()'s order and zero is the
// lowest byte, so a smaller abbreviation means a smaller text; equal
// abbreviations leave the decision to the full comparison.
Datum Abbreviate(Datum original, SortSupport /*ssup*/) {
  // diacase_utf8_key_prefix reads only the units of those eight bytes, so a
  // long text is not read whole.
  std::string_view in;
  if (InlineView(original, &in)) {
    return UInt64GetDatum(diacase_utf8_key_prefix(in.data(), in.size()));
  }
  text* t = DatumGetTextPP(original);
  in = View(t);
  const uint64 packed = diacase_utf8_key_prefix(in.data(), in.size());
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

// diacase_cmp(text, text) in SQL: below 0, 0 or above 0 as the first text
// sorts before, with or after the second, by diacase::utf8::compare().
PGDLLEXPORT Datum diacase_cmp(PG_FUNCTION_ARGS) { PG_RETURN_INT32(CompareArguments(fcinfo)); }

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

// The comparison support of diacase_text (its btree operator class), the
// same comparison as diacase_cmp() on the type.
PGDLLEXPORT Datum diacase_text_cmp(PG_FUNCTION_ARGS) { PG_RETURN_INT32(CompareArguments(fcinfo)); }

// The operators of diacase_text: =, <>, <, <=, > and >=.
PGDLLEXPORT Datum diacase_text_eq(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(EqualArguments(fcinfo)); }

PGDLLEXPORT Datum diacase_text_ne(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(!EqualArguments(fcinfo)); }

PGDLLEXPORT Datum diacase_text_lt(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareArguments(fcinfo) < 0);
}

PGDLLEXPORT Datum diacase_text_le(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareArguments(fcinfo) <= 0);
}

PGDLLEXPORT Datum diacase_text_gt(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareArguments(fcinfo) > 0);
}

PGDLLEXPORT Datum diacase_text_ge(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(CompareArguments(fcinfo) >= 0);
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
