// like_units.h -- SQL LIKE by diacase's UTF-8 rule, for the SQLite and
// PostgreSQL modules: % matches any run of units, _ exactly one unit (a
// letter with its combining mark as a whole), the escape unit makes the
// unit after it literal, and every other unit matches an equal unit
// (diacase::utf8::equal: case does not count, accents do, é = e + U+0301).
//
// The pattern is read as segments between %s.  The first must match at the
// start and the last at the end; each one between is taken at its leftmost
// match, found with utf8::find_match() when the segment begins with
// literal text, so that '%dupont%' costs one search.  Only the public
// interface of the library is used: the end of a unit is where an empty
// needle is next found.  Nothing allocates and nothing throws.
#ifndef DIACASE_EXT_COMMON_LIKE_UNITS_H
#define DIACASE_EXT_COMMON_LIKE_UNITS_H

#include <cstddef>
#include <string_view>

#include "diacase.hpp"

namespace diacase_ext {

enum class LikeResult { kNoMatch, kMatch, kTrailingEscape };

// The end of the unit that starts at s[i], i < s.size().
inline std::size_t UnitEnd(std::string_view s, std::size_t i) noexcept {
  return diacase::utf8::find_match(s, {}, i + 1).offset;
}

class LikeMatcher {
 public:
  // `escape` is one unit, or empty for none.
  LikeMatcher(std::string_view pattern, std::string_view escape) noexcept
      : pattern_(pattern), escape_(escape) {}

  // The patterns made of one literal run with %s around it, which a plan
  // settles with one comparison or one search: 'abc' (kExact), 'abc%'
  // (kPrefix) and '%abc%' (kContains); every other is kGeneral.
  enum class Shape { kGeneral, kExact, kPrefix, kContains };
  struct Plan {
    Shape shape = Shape::kGeneral;
    std::size_t offset = 0;  // the literal run: pattern.substr(offset, size)
    std::size_t size = 0;
  };

  // The plan of this pattern, for Match(text, plan): worth making once for
  // a pattern that many texts are matched against.
  [[nodiscard]] Plan Analyze() const noexcept {
    Plan plan;
    std::size_t p = 0;
    std::size_t lead = 0;
    for (; p < pattern_.size() && TokenAt(p).kind == Kind::kStar; p = TokenAt(p).next) ++lead;
    if (p == pattern_.size()) return plan;
    const Token literal = TokenAt(p);
    if (literal.kind != Kind::kLiteral) return plan;
    std::size_t trail = 0;
    for (p = literal.next; p < pattern_.size(); p = TokenAt(p).next) {
      if (TokenAt(p).kind != Kind::kStar) return plan;
      ++trail;
    }
    if (lead > 0 && trail == 0) return plan;  // '%abc': the general way
    plan.shape = lead == 0 ? (trail == 0 ? Shape::kExact : Shape::kPrefix) : Shape::kContains;
    plan.offset = static_cast<std::size_t>(literal.text.data() - pattern_.data());
    plan.size = literal.text.size();
    return plan;
  }

  // Match(text) by a plan that Analyze() made for this pattern.
  [[nodiscard]] LikeResult Match(std::string_view text, const Plan& plan) const noexcept {
    const std::string_view literal = pattern_.substr(plan.offset, plan.size);
    switch (plan.shape) {
      case Shape::kExact:
        return Result(MatchLiteralAt(text, 0, literal) == text.size());
      case Shape::kPrefix:
        return Result(MatchLiteralAt(text, 0, literal) != diacase::npos);
      case Shape::kContains:
        return Result(diacase::utf8::find_match(text, literal).offset != diacase::npos);
      case Shape::kGeneral:
        break;
    }
    return Match(text);
  }

  // True when the pattern ends with an escape that has nothing after it.
  [[nodiscard]] bool EndsWithEscape() const noexcept {
    for (std::size_t p = 0; p < pattern_.size();) {
      const Token token = TokenAt(p);
      if (token.kind == Kind::kBadEscape) return true;
      p = token.next;
    }
    return false;
  }

  [[nodiscard]] LikeResult Match(std::string_view text) const noexcept {
    if (EndsWithEscape()) return LikeResult::kTrailingEscape;
    std::size_t p = 0;
    // The first segment, at the start.
    std::size_t t = MatchSegmentAt(text, 0, p);
    if (t == diacase::npos) return LikeResult::kNoMatch;
    p = SegmentEnd(p);
    if (p == pattern_.size()) return Result(t == text.size());
    for (;;) {
      while (p < pattern_.size() && TokenAt(p).kind == Kind::kStar) p = TokenAt(p).next;
      if (p == pattern_.size()) return LikeResult::kMatch;  // a trailing %
      const std::size_t end = SegmentEnd(p);
      if (end == pattern_.size()) {
        // The last segment must end where the text does: try its matches
        // from the left.
        for (std::size_t from = t;;) {
          const Found found = FindSegment(text, from, p);
          if (found.start == diacase::npos) return LikeResult::kNoMatch;
          if (found.end == text.size()) return LikeResult::kMatch;
          if (found.start == text.size()) return LikeResult::kNoMatch;
          from = UnitEnd(text, found.start);
        }
      }
      const Found found = FindSegment(text, t, p);
      if (found.start == diacase::npos) return LikeResult::kNoMatch;
      t = found.end;
      p = end;
    }
  }

  // The literal units the pattern begins with, before its first % or _,
  // escapes removed, written to `out` (room for pattern.size() bytes);
  // returns their length, and in *then_anything whether the rest of the
  // pattern is one or more % and nothing else (so that the pattern matches
  // exactly the texts that begin with the prefix).
  std::size_t Prefix(char* out, bool* then_anything) const noexcept {
    std::size_t len = 0;
    std::size_t p = 0;
    while (p < pattern_.size()) {
      const Token token = TokenAt(p);
      if (token.kind != Kind::kLiteral) break;
      for (const char c : token.text) out[len++] = c;
      p = token.next;
    }
    *then_anything = p < pattern_.size();
    for (; p < pattern_.size(); p = TokenAt(p).next) {
      if (TokenAt(p).kind != Kind::kStar) *then_anything = false;
    }
    return len;
  }

 private:
  enum class Kind { kLiteral, kAny, kStar, kBadEscape };

  struct Token {
    Kind kind;
    std::string_view text;  // kLiteral: the literal units, contiguous in the pattern
    std::size_t next;       // where the next token starts
  };

  struct Found {
    std::size_t start;  // npos: none
    std::size_t end;
  };

  static LikeResult Result(bool match) { return match ? LikeResult::kMatch : LikeResult::kNoMatch; }

  [[nodiscard]] bool IsSpecial(std::string_view unit) const {
    return unit == "%" || unit == "_" || (!escape_.empty() && unit == escape_);
  }

  // The token at pattern position p (< size): a run of ordinary units, an
  // escaped unit, _ or %.
  [[nodiscard]] Token TokenAt(std::size_t p) const {
    std::size_t e = UnitEnd(pattern_, p);
    const std::string_view unit = pattern_.substr(p, e - p);
    if (!escape_.empty() && unit == escape_) {
      if (e == pattern_.size()) return {Kind::kBadEscape, {}, e};
      const std::size_t after = UnitEnd(pattern_, e);
      return {Kind::kLiteral, pattern_.substr(e, after - e), after};
    }
    if (unit == "%") return {Kind::kStar, {}, e};
    if (unit == "_") return {Kind::kAny, {}, e};
    while (e < pattern_.size()) {
      const std::size_t next = UnitEnd(pattern_, e);
      if (IsSpecial(pattern_.substr(e, next - e))) break;
      e = next;
    }
    return {Kind::kLiteral, pattern_.substr(p, e - p), e};
  }

  // Where the segment that starts at p ends: the next % or the end.
  [[nodiscard]] std::size_t SegmentEnd(std::size_t p) const {
    while (p < pattern_.size()) {
      const Token token = TokenAt(p);
      if (token.kind == Kind::kStar) return p;
      p = token.next;
    }
    return p;
  }

  // The end of literal `lit` matched unit for unit at text position t, or npos.
  static std::size_t MatchLiteralAt(std::string_view text, std::size_t t, std::string_view lit) {
    for (std::size_t i = 0; i < lit.size();) {
      if (t >= text.size()) return diacase::npos;
      const std::size_t ie = UnitEnd(lit, i);
      const std::size_t te = UnitEnd(text, t);
      if (!diacase::utf8::equal(lit.substr(i, ie - i), text.substr(t, te - t))) {
        return diacase::npos;
      }
      i = ie;
      t = te;
    }
    return t;
  }

  // The end of the segment that starts at pattern position p, matched at
  // text position t (a unit boundary), or npos.
  [[nodiscard]] std::size_t MatchSegmentAt(std::string_view text, std::size_t t,
                                           std::size_t p) const {
    while (p < pattern_.size()) {
      const Token token = TokenAt(p);
      if (token.kind == Kind::kStar) break;
      if (token.kind == Kind::kAny) {
        if (t >= text.size()) return diacase::npos;
        t = UnitEnd(text, t);
      } else {
        t = MatchLiteralAt(text, t, token.text);
        if (t == diacase::npos) return diacase::npos;
      }
      p = token.next;
    }
    return t;
  }

  // The leftmost match at or after text position t of the segment that
  // starts at pattern position p.
  [[nodiscard]] Found FindSegment(std::string_view text, std::size_t t, std::size_t p) const {
    const Token first = TokenAt(p);
    if (first.kind == Kind::kLiteral) {
      for (;;) {
        const diacase::utf8::match m = diacase::utf8::find_match(text, first.text, t);
        if (m.offset == diacase::npos) return {diacase::npos, 0};
        const std::size_t end = MatchSegmentAt(text, m.offset + m.length, first.next);
        if (end != diacase::npos) return {m.offset, end};
        t = UnitEnd(text, m.offset);
      }
    }
    for (;;) {
      const std::size_t end = MatchSegmentAt(text, t, p);
      if (end != diacase::npos) return {t, end};
      if (t >= text.size()) return {diacase::npos, 0};
      t = UnitEnd(text, t);
    }
  }

  std::string_view pattern_;
  std::string_view escape_;
};

}  // namespace diacase_ext

#endif  // DIACASE_EXT_COMMON_LIKE_UNITS_H
