
-- ---------------------------------------------------------------------------
-- Searching diacase_text as citext users do (diacase_search.sql, new in 2.0:
-- the end of both diacase--2.0.sql and diacase--1.0--2.0.sql, the install
-- and the update script, when they are built).  Without these, LIKE, strpos,
-- replace, the regular expressions and the rest would take text's forms
-- through the implicit cast and compare case by case.

-- LIKE, NOT LIKE, ILIKE and NOT ILIKE by diacase's rule, unit for unit:
-- ILIKE is LIKE, as the type already ignores case.  LIKE 'prefix%' on an
-- indexed column becomes a range on the btree index (diacase_like_support).

CREATE FUNCTION diacase_like_support(internal) RETURNS internal
  AS 'MODULE_PATHNAME', 'diacase_like_support' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION diacase_text_like(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_like' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE
  SUPPORT diacase_like_support;
CREATE FUNCTION diacase_text_like(diacase_text, text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_like' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE
  SUPPORT diacase_like_support;
CREATE FUNCTION diacase_text_notlike(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_notlike' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_notlike(diacase_text, text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_notlike' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OPERATOR ~~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_like,
  NEGATOR = !~~, RESTRICT = likesel, JOIN = likejoinsel);
CREATE OPERATOR ~~ (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_like,
  NEGATOR = !~~, RESTRICT = likesel, JOIN = likejoinsel);
CREATE OPERATOR !~~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_notlike,
  NEGATOR = ~~, RESTRICT = nlikesel, JOIN = nlikejoinsel);
CREATE OPERATOR !~~ (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_notlike,
  NEGATOR = ~~, RESTRICT = nlikesel, JOIN = nlikejoinsel);
CREATE OPERATOR ~~* (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_like,
  NEGATOR = !~~*, RESTRICT = iclikesel, JOIN = iclikejoinsel);
CREATE OPERATOR ~~* (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_like,
  NEGATOR = !~~*, RESTRICT = iclikesel, JOIN = iclikejoinsel);
CREATE OPERATOR !~~* (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_notlike,
  NEGATOR = ~~*, RESTRICT = icnlikesel, JOIN = icnlikejoinsel);
CREATE OPERATOR !~~* (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_notlike,
  NEGATOR = ~~*, RESTRICT = icnlikesel, JOIN = icnlikejoinsel);

-- strpos, replace, split_part and translate by diacase's rule.

CREATE FUNCTION strpos(diacase_text, diacase_text) RETURNS integer
  AS 'MODULE_PATHNAME', 'diacase_text_strpos' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION replace(diacase_text, diacase_text, diacase_text) RETURNS text
  AS 'MODULE_PATHNAME', 'diacase_text_replace' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION split_part(diacase_text, diacase_text, integer) RETURNS text
  AS 'MODULE_PATHNAME', 'diacase_text_split_part' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION translate(diacase_text, diacase_text, text) RETURNS text
  AS 'MODULE_PATHNAME', 'diacase_text_translate' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- Regular expressions, case-insensitive as citext makes them: the server's
-- own matching with its case-insensitive flag, in the database's default
-- collation.  Its folding is not diacase's: it folds every letter the
-- collation knows (ł = Ł, Greek, Cyrillic; in the C locale ASCII letters
-- only, so there é !~* É), and it reads e + U+0301 as two characters, so
-- 'é' does not match e + U+0301.  A flags argument without 'c' gets 'i'.

CREATE FUNCTION diacase_text_regexeq(diacase_text, diacase_text) RETURNS boolean
  AS 'SELECT pg_catalog.texticregexeq($1::pg_catalog.text, $2::pg_catalog.text)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_regexeq(diacase_text, text) RETURNS boolean
  AS 'SELECT pg_catalog.texticregexeq($1::pg_catalog.text, $2)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_regexne(diacase_text, diacase_text) RETURNS boolean
  AS 'SELECT pg_catalog.texticregexne($1::pg_catalog.text, $2::pg_catalog.text)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_regexne(diacase_text, text) RETURNS boolean
  AS 'SELECT pg_catalog.texticregexne($1::pg_catalog.text, $2)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;

CREATE OPERATOR ~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_regexeq,
  NEGATOR = !~, RESTRICT = icregexeqsel, JOIN = icregexeqjoinsel);
CREATE OPERATOR ~ (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_regexeq,
  NEGATOR = !~, RESTRICT = icregexeqsel, JOIN = icregexeqjoinsel);
CREATE OPERATOR !~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_regexne,
  NEGATOR = ~, RESTRICT = icregexnesel, JOIN = icregexnejoinsel);
CREATE OPERATOR !~ (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_regexne,
  NEGATOR = ~, RESTRICT = icregexnesel, JOIN = icregexnejoinsel);
CREATE OPERATOR ~* (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_regexeq,
  NEGATOR = !~*, RESTRICT = icregexeqsel, JOIN = icregexeqjoinsel);
CREATE OPERATOR ~* (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_regexeq,
  NEGATOR = !~*, RESTRICT = icregexeqsel, JOIN = icregexeqjoinsel);
CREATE OPERATOR !~* (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_regexne,
  NEGATOR = ~*, RESTRICT = icregexnesel, JOIN = icregexnejoinsel);
CREATE OPERATOR !~* (
  LEFTARG = diacase_text, RIGHTARG = text, PROCEDURE = diacase_text_regexne,
  NEGATOR = ~*, RESTRICT = icregexnesel, JOIN = icregexnejoinsel);

-- SIMILAR TO becomes ~ with similar_to_escape(), so it is case-insensitive
-- through the operators above.

CREATE FUNCTION regexp_match(diacase_text, diacase_text) RETURNS text[]
  AS 'SELECT pg_catalog.regexp_match($1::pg_catalog.text, $2::pg_catalog.text, ''i'')'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION regexp_match(diacase_text, diacase_text, text) RETURNS text[]
  AS 'SELECT pg_catalog.regexp_match($1::pg_catalog.text, $2::pg_catalog.text,
       CASE WHEN pg_catalog.strpos($3, ''c'') = 0 THEN $3 || ''i'' ELSE $3 END)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION regexp_matches(diacase_text, diacase_text) RETURNS SETOF text[]
  AS 'SELECT pg_catalog.regexp_matches($1::pg_catalog.text, $2::pg_catalog.text, ''i'')'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE ROWS 1;
CREATE FUNCTION regexp_matches(diacase_text, diacase_text, text) RETURNS SETOF text[]
  AS 'SELECT pg_catalog.regexp_matches($1::pg_catalog.text, $2::pg_catalog.text,
       CASE WHEN pg_catalog.strpos($3, ''c'') = 0 THEN $3 || ''i'' ELSE $3 END)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE ROWS 10;
CREATE FUNCTION regexp_replace(diacase_text, diacase_text, text) RETURNS text
  AS 'SELECT pg_catalog.regexp_replace($1::pg_catalog.text, $2::pg_catalog.text, $3, ''i'')'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION regexp_replace(diacase_text, diacase_text, text, text) RETURNS text
  AS 'SELECT pg_catalog.regexp_replace($1::pg_catalog.text, $2::pg_catalog.text, $3,
       CASE WHEN pg_catalog.strpos($4, ''c'') = 0 THEN $4 || ''i'' ELSE $4 END)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION regexp_split_to_array(diacase_text, diacase_text) RETURNS text[]
  AS 'SELECT pg_catalog.regexp_split_to_array($1::pg_catalog.text, $2::pg_catalog.text, ''i'')'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION regexp_split_to_array(diacase_text, diacase_text, text) RETURNS text[]
  AS 'SELECT pg_catalog.regexp_split_to_array($1::pg_catalog.text, $2::pg_catalog.text,
       CASE WHEN pg_catalog.strpos($3, ''c'') = 0 THEN $3 || ''i'' ELSE $3 END)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION regexp_split_to_table(diacase_text, diacase_text) RETURNS SETOF text
  AS 'SELECT pg_catalog.regexp_split_to_table($1::pg_catalog.text, $2::pg_catalog.text, ''i'')'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION regexp_split_to_table(diacase_text, diacase_text, text) RETURNS SETOF text
  AS 'SELECT pg_catalog.regexp_split_to_table($1::pg_catalog.text, $2::pg_catalog.text,
       CASE WHEN pg_catalog.strpos($3, ''c'') = 0 THEN $3 || ''i'' ELSE $3 END)'
  LANGUAGE SQL IMMUTABLE STRICT PARALLEL SAFE;

-- The pattern operators and functions, as citext_pattern_* are: the type's
-- own order, which no collation or locale changes, in an operator class of
-- their own.

CREATE FUNCTION diacase_pattern_cmp(diacase_text, diacase_text) RETURNS integer
  AS 'MODULE_PATHNAME', 'diacase_text_cmp' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_pattern_lt(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_lt' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_pattern_le(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_le' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_pattern_gt(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_gt' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_pattern_ge(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_ge' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OPERATOR ~<~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_pattern_lt,
  COMMUTATOR = ~>~, NEGATOR = ~>=~, RESTRICT = scalarltsel, JOIN = scalarltjoinsel);
CREATE OPERATOR ~<=~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_pattern_le,
  COMMUTATOR = ~>=~, NEGATOR = ~>~, RESTRICT = scalarlesel, JOIN = scalarlejoinsel);
CREATE OPERATOR ~>=~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_pattern_ge,
  COMMUTATOR = ~<=~, NEGATOR = ~<~, RESTRICT = scalargesel, JOIN = scalargejoinsel);
CREATE OPERATOR ~>~ (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_pattern_gt,
  COMMUTATOR = ~<~, NEGATOR = ~<=~, RESTRICT = scalargtsel, JOIN = scalargtjoinsel);

CREATE OPERATOR CLASS diacase_text_pattern_ops FOR TYPE diacase_text USING btree AS
  OPERATOR 1 ~<~,
  OPERATOR 2 ~<=~,
  OPERATOR 3 =,
  OPERATOR 4 ~>=~,
  OPERATOR 5 ~>~,
  FUNCTION 1 diacase_pattern_cmp(diacase_text, diacase_text);

-- The casts from boolean and inet that citext has, on assignment.

CREATE FUNCTION diacase_text(boolean) RETURNS diacase_text
  AS 'booltext' LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text(inet) RETURNS diacase_text
  AS 'network_show' LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
CREATE CAST (boolean AS diacase_text) WITH FUNCTION diacase_text(boolean) AS ASSIGNMENT;
CREATE CAST (inet AS diacase_text) WITH FUNCTION diacase_text(inet) AS ASSIGNMENT;
