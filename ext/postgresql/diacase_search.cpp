// diacase_search.cpp -- what citext users rely on, by diacase's rule, for
// diacase_text: LIKE and ILIKE (with a planner support function that turns
// LIKE 'prefix%' into a range on the type's btree index), strpos, replace,
// split_part and translate.  diacase_search.sql creates the SQL objects;
// the regular expressions there need no code of their own.
//
// Text is matched unit for unit as diacase::utf8 reads it (diacase.hpp):
// case does not count, accents do, and é finds e + U+0301.  Positions count
// characters, as the server's own functions do.  Nothing here throws (the
// library's search is noexcept, and the strings are built in palloc'd
// memory), and no object with a destructor lives across an ereport.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/like_units.h"
#include "diacase.hpp"

extern "C" {
#ifndef PGDLLEXPORT
#define PGDLLEXPORT __attribute__((visibility("default")))
#endif
#include "postgres.h"

#include "access/htup_details.h"
#include "access/stratnum.h"
#include "catalog/pg_am_d.h"
#include "catalog/pg_opfamily.h"
#include "catalog/pg_type_d.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/supportnodes.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
}

namespace {

using diacase_ext::UnitEnd;

std::string_view View(const text* t) {
  return {VARDATA_ANY(t), static_cast<std::size_t>(VARSIZE_ANY_EXHDR(t))};
}

text* TextOf(std::string_view s) {
  return cstring_to_text_with_len(s.data(), static_cast<int>(s.size()));
}

void AppendView(StringInfo buf, std::string_view s) {
  appendBinaryStringInfo(buf, s.data(), static_cast<int>(s.size()));
}

text* TextOf(StringInfo buf) {
  text* t = cstring_to_text_with_len(buf->data, buf->len);
  pfree(buf->data);
  return t;
}

// The characters of s[0..offset): every byte that is not a UTF-8
// continuation byte starts one (the server holds valid UTF-8 only).
int32 Characters(std::string_view s, std::size_t offset) {
  int32 count = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0U) != 0x80U) ++count;
  }
  return count;
}

// The plan of the last pattern a LIKE of the query saw, kept in the call's
// fn_extra, so that a scan matching every row against one pattern makes it
// once.  The pattern's bytes follow the struct in the same allocation.
// NOLINTBEGIN(misc-non-private-member-variables-in-classes): a plain bundle
struct CachedPlan {
  std::size_t size = 0;
  diacase_ext::LikeMatcher::Plan plan;
  [[nodiscard]] const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
};
// NOLINTEND(misc-non-private-member-variables-in-classes)

diacase_ext::LikeMatcher::Plan PlanFor(FunctionCallInfo fcinfo,
                                       const diacase_ext::LikeMatcher& matcher,
                                       std::string_view pattern) {
  auto* cached = static_cast<CachedPlan*>(fcinfo->flinfo->fn_extra);
  if (cached != nullptr && cached->size == pattern.size() &&
      std::memcmp(cached->bytes(), pattern.data(), pattern.size()) == 0) {
    return cached->plan;
  }
  if (cached != nullptr) pfree(cached);
  void* memory = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(CachedPlan) + pattern.size());
  // In the call's memory context, which the server frees with the call.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  cached = new (memory) CachedPlan{pattern.size(), matcher.Analyze()};
  if (!pattern.empty()) std::memcpy(cached + 1, pattern.data(), pattern.size());
  fcinfo->flinfo->fn_extra = cached;
  return cached->plan;
}

// LIKE with the server's default escape, the backslash (LIKE ... ESCAPE
// reaches here through like_escape(), which rewrites the pattern to it).
bool Like(FunctionCallInfo fcinfo, std::string_view str, std::string_view pattern) {
  const diacase_ext::LikeMatcher matcher(pattern, "\\");
  const diacase_ext::LikeResult result = matcher.Match(str, PlanFor(fcinfo, matcher, pattern));
  if (result == diacase_ext::LikeResult::kTrailingEscape) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the server's error API
    ereport(ERROR, (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE),
                    errmsg("LIKE pattern must not end with escape character")));
  }
  return result == diacase_ext::LikeResult::kMatch;
}

// UTF-8 of one code point.
std::size_t Encode(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The code point of a well-formed character of 2 to 4 bytes.
std::uint32_t Decode(std::string_view u) {
  const auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(u[i]));
  };
  if (u.size() == 2) return (b(0) & 0x1FU) << 6 | (b(1) & 0x3FU);
  if (u.size() == 3) return (b(0) & 0x0FU) << 12 | (b(1) & 0x3FU) << 6 | (b(2) & 0x3FU);
  return (b(0) & 0x07U) << 18 | (b(1) & 0x3FU) << 12 | (b(2) & 0x3FU) << 6 | (b(3) & 0x3FU);
}

// The Mac OS Roman byte a unit stands for, or -1 for a character outside
// the set.
int ByteOf(std::string_view unit) {
  if (unit.size() == 1) return static_cast<unsigned char>(unit[0]);
  // A unit of the set converts to exactly one byte (utf8_to_mac_roman
  // builds a string of one byte, which needs no allocation).
  const std::optional<std::string> b = diacase::utf8_to_mac_roman(unit);
  return b && b->size() == 1 ? static_cast<unsigned char>((*b)[0]) : -1;
}

enum class Bound { kNone, kExact, kLoose };

// Writes to `out` a text that sorts after every text beginning with
// `prefix` (unit for unit): the prefix with its last unit replaced by the
// first unit that sorts after it -- the next capital or sign of the set,
// then characters outside it by code point -- or, when the last unit is the
// greatest, the same done to the prefix without it.  kExact when the texts
// from the prefix up to the bound are exactly those that begin with it (no
// unit sorts between the last unit and its replacement), kLoose when the
// range holds others too, kNone when there is no bound.
Bound UpperBound(std::string_view prefix, StringInfo out) {
  bool exact = true;
  while (!prefix.empty()) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < prefix.size(); i = UnitEnd(prefix, i)) last = i;
    const std::string_view unit = prefix.substr(last);
    const std::string_view head = prefix.substr(0, last);
    const int b = ByteOf(unit);
    std::uint32_t from = 0x80;  // the first code point to try outside the set
    if (b >= 0) {
      for (int c = _diacasemap[b] + 1; c <= 0xFF; ++c) {
        if (_diacasemap[c] != c) continue;  // small letters rank as their capitals
        AppendView(out, head);
        const char byte = static_cast<char>(c);
        AppendView(out, diacase::mac_roman_to_utf8(std::string_view(&byte, 1)));
        return exact ? Bound::kExact : Bound::kLoose;
      }
    } else {
      from = Decode(unit) + 1;
    }
    for (std::uint32_t cp = from; cp <= 0x10FFFF; ++cp) {
      // Not surrogates, not combining marks (which would join the unit
      // before), not characters of the set (which rank below all others).
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      if (cp >= 0x300 && cp <= 0x36F) {
        exact = false;  // a mark on its own is a unit, skipped here
        continue;
      }
      char bytes[4];
      const std::string_view form(bytes, Encode(cp, bytes));
      if (ByteOf(form) >= 0) continue;
      AppendView(out, head);
      AppendView(out, form);
      return exact ? Bound::kExact : Bound::kLoose;
    }
    prefix = head;
    exact = false;
  }
  return Bound::kNone;
}

// The access method of an operator family (btree, hash, ...).
Oid MethodOf(Oid opfamily) {
  HeapTuple tuple = SearchSysCache1(OPFAMILYOID, ObjectIdGetDatum(opfamily));
  if (!HeapTupleIsValid(tuple)) return InvalidOid;
  const Oid method = reinterpret_cast<Form_pg_opfamily>(GETSTRUCT(tuple))->opfmethod;
  ReleaseSysCache(tuple);
  return method;
}

Const* TextConst(Oid type, std::string_view s) {
  return makeConst(type, -1, InvalidOid, -1, PointerGetDatum(TextOf(s)), false, false);
}

// The index conditions for `column LIKE 'prefix...'` on a btree index of
// diacase_text: column >= prefix AND column < UpperBound(prefix).  They are
// exact for a pattern 'prefix%' with an exact bound, so the rows need no
// second look; otherwise lossy, and the LIKE is checked again on each row.
// nullptr when the clause is of another form.
List* PrefixConditions(SupportRequestIndexCondition* req) {
  if (req->indexarg != 0 || !is_opclause(req->node)) return nullptr;
  const auto* clause = reinterpret_cast<const OpExpr*>(req->node);
  if (list_length(clause->args) != 2) return nullptr;
  Node* left = static_cast<Node*>(linitial(clause->args));
  Node* right = static_cast<Node*>(lsecond(clause->args));
  if (!IsA(right, Const) || reinterpret_cast<Const*>(right)->constisnull) return nullptr;
  if (MethodOf(req->opfamily) != BTREE_AM_OID) return nullptr;
  const Oid type = exprType(left);
  const Oid ge = get_opfamily_member(req->opfamily, type, type, BTGreaterEqualStrategyNumber);
  const Oid lt = get_opfamily_member(req->opfamily, type, type, BTLessStrategyNumber);
  if (!OidIsValid(ge) || !OidIsValid(lt)) return nullptr;

  const text* pattern = DatumGetTextPP(reinterpret_cast<Const*>(right)->constvalue);
  const std::string_view p = View(pattern);
  const diacase_ext::LikeMatcher matcher(p, "\\");
  if (matcher.EndsWithEscape()) return nullptr;  // the LIKE itself reports it
  char* prefix = static_cast<char*>(palloc(p.size() + 1));
  bool then_anything = false;
  const std::size_t len = matcher.Prefix(prefix, &then_anything);
  if (len == 0) return nullptr;
  const std::string_view lower(prefix, len);
  // copyObject() needs typeof, a GNU extension; its function does the same.
  auto* ge_column = static_cast<Expr*>(copyObjectImpl(left));
  Expr* ge_clause =
      make_opclause(ge, BOOLOID, false, ge_column, reinterpret_cast<Expr*>(TextConst(type, lower)),
                    InvalidOid, InvalidOid);
  // lappend rather than list_make1, whose compound literal is not C++.
  List* conditions = lappend(NIL, ge_clause);
  StringInfoData upper;
  initStringInfo(&upper);
  const Bound bound = UpperBound(lower, &upper);
  if (bound != Bound::kNone) {
    auto* lt_column = static_cast<Expr*>(copyObjectImpl(left));
    const std::string_view limit(upper.data, static_cast<std::size_t>(upper.len));
    Expr* lt_clause =
        make_opclause(lt, BOOLOID, false, lt_column,
                      reinterpret_cast<Expr*>(TextConst(type, limit)), InvalidOid, InvalidOid);
    conditions = lappend(conditions, lt_clause);
  }
  req->lossy = !(then_anything && bound == Bound::kExact);
  return conditions;
}

}  // namespace

extern "C" {

PG_FUNCTION_INFO_V1(diacase_text_like);
PG_FUNCTION_INFO_V1(diacase_text_notlike);
PG_FUNCTION_INFO_V1(diacase_like_support);
PG_FUNCTION_INFO_V1(diacase_text_strpos);
PG_FUNCTION_INFO_V1(diacase_text_replace);
PG_FUNCTION_INFO_V1(diacase_text_split_part);
PG_FUNCTION_INFO_V1(diacase_text_translate);

PGDLLEXPORT Datum diacase_text_like(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(Like(fcinfo, View(PG_GETARG_TEXT_PP(0)), View(PG_GETARG_TEXT_PP(1))));
}

PGDLLEXPORT Datum diacase_text_notlike(PG_FUNCTION_ARGS) {
  PG_RETURN_BOOL(!Like(fcinfo, View(PG_GETARG_TEXT_PP(0)), View(PG_GETARG_TEXT_PP(1))));
}

PGDLLEXPORT Datum diacase_like_support(PG_FUNCTION_ARGS) {
  Node* request = reinterpret_cast<Node*>(PG_GETARG_POINTER(0));
  if (IsA(request, SupportRequestIndexCondition)) {
    PG_RETURN_POINTER(PrefixConditions(reinterpret_cast<SupportRequestIndexCondition*>(request)));
  }
  PG_RETURN_POINTER(nullptr);
}

// strpos(string, substring): the character position of the first match,
// from 1, or 0; 1 for an empty substring, as strpos() has it.
PGDLLEXPORT Datum diacase_text_strpos(PG_FUNCTION_ARGS) {
  const std::string_view s = View(PG_GETARG_TEXT_PP(0));
  const std::size_t at = diacase::utf8::find(s, View(PG_GETARG_TEXT_PP(1)));
  PG_RETURN_INT32(at == diacase::npos ? 0 : Characters(s, at) + 1);
}

// replace(string, from, to): every match of `from`, left to right and not
// overlapping, replaced by `to`; the string as it is when `from` is empty.
PGDLLEXPORT Datum diacase_text_replace(PG_FUNCTION_ARGS) {
  text* source = PG_GETARG_TEXT_PP(0);
  const std::string_view s = View(source);
  const std::string_view from = View(PG_GETARG_TEXT_PP(1));
  const std::string_view to = View(PG_GETARG_TEXT_PP(2));
  diacase::utf8::match m =
      from.empty() ? diacase::utf8::match{diacase::npos, 0} : diacase::utf8::find_match(s, from);
  if (m.offset == diacase::npos) PG_RETURN_TEXT_P(source);
  StringInfoData buf;
  initStringInfo(&buf);
  std::size_t done = 0;
  while (m.offset != diacase::npos) {
    AppendView(&buf, s.substr(done, m.offset - done));
    AppendView(&buf, to);
    done = m.offset + m.length;
    m = diacase::utf8::find_match(s, from, done);
  }
  AppendView(&buf, s.substr(done));
  PG_RETURN_TEXT_P(TextOf(&buf));
}

// split_part(string, delimiter, n): field n (from 1; negative counts from
// the end) of the string split at each match of the delimiter; '' past the
// last field; an error for 0.  An empty delimiter leaves one field.
PGDLLEXPORT Datum diacase_text_split_part(PG_FUNCTION_ARGS) {
  const std::string_view s = View(PG_GETARG_TEXT_PP(0));
  const std::string_view delimiter = View(PG_GETARG_TEXT_PP(1));
  int32 n = PG_GETARG_INT32(2);
  if (n == 0) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the server's error API
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("field position must not be zero")));
  }
  if (s.empty()) PG_RETURN_TEXT_P(TextOf(std::string_view()));
  if (delimiter.empty()) {
    PG_RETURN_TEXT_P(TextOf(n == 1 || n == -1 ? s : std::string_view()));
  }
  if (n < 0) {
    int32 fields = 1;
    for (diacase::utf8::match m = diacase::utf8::find_match(s, delimiter);
         m.offset != diacase::npos;
         m = diacase::utf8::find_match(s, delimiter, m.offset + m.length)) {
      ++fields;
    }
    n = fields + n + 1;
    if (n < 1) PG_RETURN_TEXT_P(TextOf(std::string_view()));
  }
  std::size_t start = 0;
  for (int32 field = 1;; ++field) {
    const diacase::utf8::match m = diacase::utf8::find_match(s, delimiter, start);
    const std::size_t end = m.offset == diacase::npos ? s.size() : m.offset;
    if (field == n) PG_RETURN_TEXT_P(TextOf(s.substr(start, end - start)));
    if (m.offset == diacase::npos) PG_RETURN_TEXT_P(TextOf(std::string_view()));
    start = m.offset + m.length;
  }
}

// translate(string, from, to): each unit of the string equal to the k-th
// unit of `from` (the first such k) becomes the k-th unit of `to`, or is
// dropped when `to` is shorter; other units stay.
PGDLLEXPORT Datum diacase_text_translate(PG_FUNCTION_ARGS) {
  const std::string_view s = View(PG_GETARG_TEXT_PP(0));
  const std::string_view from = View(PG_GETARG_TEXT_PP(1));
  const std::string_view to = View(PG_GETARG_TEXT_PP(2));
  StringInfoData buf;
  initStringInfo(&buf);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t e = UnitEnd(s, i);
    const std::string_view unit = s.substr(i, e - i);
    std::size_t k = 0;
    bool found = false;
    for (std::size_t f = 0; f < from.size(); ++k) {
      const std::size_t fe = UnitEnd(from, f);
      if (diacase::utf8::equal(unit, from.substr(f, fe - f))) {
        found = true;
        break;
      }
      f = fe;
    }
    if (!found) {
      AppendView(&buf, unit);
    } else {
      // The k-th unit of `to`, if it has one.
      std::size_t t = 0;
      for (std::size_t j = 0; j < k && t < to.size(); ++j) t = UnitEnd(to, t);
      if (t < to.size()) AppendView(&buf, to.substr(t, UnitEnd(to, t) - t));
    }
    i = e;
  }
  PG_RETURN_TEXT_P(TextOf(&buf));
}

}  // extern "C"
