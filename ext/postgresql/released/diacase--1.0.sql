-- diacase--1.0.sql: the type diacase_text (text that compares without regard
-- to case, in diacase's order) and the functions on text behind it.

\echo Use "CREATE EXTENSION diacase" to load this file. \quit

-- The comparisons read the stored bytes as UTF-8: refuse any other database
-- encoding before creating anything.
CREATE FUNCTION diacase_require_utf8() RETURNS void
  AS 'MODULE_PATHNAME', 'diacase_require_utf8' LANGUAGE C STRICT;
SELECT diacase_require_utf8();
DROP FUNCTION diacase_require_utf8();

-- Functions on text.

CREATE FUNCTION diacase_cmp(text, text) RETURNS integer
  AS 'MODULE_PATHNAME', 'diacase_cmp' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION diacase_cmp(text, text) IS
  'compares two texts in diacase''s order: negative, zero or positive';

CREATE FUNCTION diacase_key(text) RETURNS bytea
  AS 'MODULE_PATHNAME', 'diacase_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION diacase_key(text) IS
  'sort key: bytea whose byte order is diacase''s order, equal exactly for equal texts';

CREATE FUNCTION diacase_upper(text) RETURNS text
  AS 'MODULE_PATHNAME', 'diacase_upper' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION diacase_upper(text) IS 'the text with the letters of the set in capitals';

CREATE FUNCTION diacase_lower(text) RETURNS text
  AS 'MODULE_PATHNAME', 'diacase_lower' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION diacase_lower(text) IS 'the text with the letters of the set in small letters';

-- The type: stored, read and written exactly as text.

CREATE TYPE diacase_text;

CREATE FUNCTION diacase_text_in(cstring) RETURNS diacase_text
  AS 'textin' LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_out(diacase_text) RETURNS cstring
  AS 'textout' LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_recv(internal) RETURNS diacase_text
  AS 'textrecv' LANGUAGE internal STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_send(diacase_text) RETURNS bytea
  AS 'textsend' LANGUAGE internal STABLE STRICT PARALLEL SAFE;

-- Not collatable: the order is diacase's whatever the collation, and
-- COLLATE on a diacase_text says so with an error rather than being ignored.
CREATE TYPE diacase_text (
  INPUT = diacase_text_in,
  OUTPUT = diacase_text_out,
  RECEIVE = diacase_text_recv,
  SEND = diacase_text_send,
  INTERNALLENGTH = VARIABLE,
  STORAGE = extended,
  CATEGORY = 'S',
  PREFERRED = false
);
COMMENT ON TYPE diacase_text IS 'text compared without regard to case, in diacase''s order';

-- Casts as text's other forms have them: to text and varchar implicitly, to
-- bpchar and from all three on assignment.

CREATE FUNCTION diacase_text(bpchar) RETURNS diacase_text
  AS 'rtrim1' LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;

CREATE CAST (diacase_text AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (diacase_text AS varchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (diacase_text AS bpchar) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE CAST (text AS diacase_text) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE CAST (varchar AS diacase_text) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE CAST (bpchar AS diacase_text) WITH FUNCTION diacase_text(bpchar) AS ASSIGNMENT;

-- Comparison functions and operators.

CREATE FUNCTION diacase_text_cmp(diacase_text, diacase_text) RETURNS integer
  AS 'MODULE_PATHNAME', 'diacase_text_cmp' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_eq(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_eq' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_ne(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_ne' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_lt(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_lt' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_le(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_le' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_gt(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_gt' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_ge(diacase_text, diacase_text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'diacase_text_ge' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_sortsupport(internal) RETURNS void
  AS 'MODULE_PATHNAME', 'diacase_text_sortsupport' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_hash(diacase_text) RETURNS integer
  AS 'MODULE_PATHNAME', 'diacase_text_hash' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_hash_extended(diacase_text, bigint) RETURNS bigint
  AS 'MODULE_PATHNAME', 'diacase_text_hash_extended' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OPERATOR = (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_eq,
  COMMUTATOR = =, NEGATOR = <>, RESTRICT = eqsel, JOIN = eqjoinsel, HASHES, MERGES);
CREATE OPERATOR <> (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_ne,
  COMMUTATOR = <>, NEGATOR = =, RESTRICT = neqsel, JOIN = neqjoinsel);
CREATE OPERATOR < (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_lt,
  COMMUTATOR = >, NEGATOR = >=, RESTRICT = scalarltsel, JOIN = scalarltjoinsel);
CREATE OPERATOR <= (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_le,
  COMMUTATOR = >=, NEGATOR = >, RESTRICT = scalarlesel, JOIN = scalarlejoinsel);
CREATE OPERATOR > (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_gt,
  COMMUTATOR = <, NEGATOR = <=, RESTRICT = scalargtsel, JOIN = scalargtjoinsel);
CREATE OPERATOR >= (
  LEFTARG = diacase_text, RIGHTARG = diacase_text, PROCEDURE = diacase_text_ge,
  COMMUTATOR = <=, NEGATOR = <, RESTRICT = scalargesel, JOIN = scalargejoinsel);

-- The default operator classes: btree for UNIQUE, ORDER BY, merge joins and
-- indexes; hash (hashing the sort key, so equal texts hash alike) for
-- GROUP BY, DISTINCT, hash joins, hash indexes and hash partitioning.  No
-- btree support function 4: equal texts may differ in their bytes (é and
-- e + U+0301), so index deduplication must stay off.

CREATE OPERATOR CLASS diacase_text_ops DEFAULT FOR TYPE diacase_text USING btree AS
  OPERATOR 1 <,
  OPERATOR 2 <=,
  OPERATOR 3 =,
  OPERATOR 4 >=,
  OPERATOR 5 >,
  FUNCTION 1 diacase_text_cmp(diacase_text, diacase_text),
  FUNCTION 2 diacase_text_sortsupport(internal);

CREATE OPERATOR CLASS diacase_text_ops DEFAULT FOR TYPE diacase_text USING hash AS
  OPERATOR 1 =,
  FUNCTION 1 diacase_text_hash(diacase_text),
  FUNCTION 2 diacase_text_hash_extended(diacase_text, bigint);

-- min() and max() in diacase's order (without them the implicit cast would
-- pick text's, in the collation's order).

CREATE FUNCTION diacase_text_smaller(diacase_text, diacase_text) RETURNS diacase_text
  AS 'MODULE_PATHNAME', 'diacase_text_smaller' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION diacase_text_larger(diacase_text, diacase_text) RETURNS diacase_text
  AS 'MODULE_PATHNAME', 'diacase_text_larger' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE AGGREGATE min(diacase_text) (
  SFUNC = diacase_text_smaller, STYPE = diacase_text, SORTOP = <,
  COMBINEFUNC = diacase_text_smaller, PARALLEL = SAFE);
CREATE AGGREGATE max(diacase_text) (
  SFUNC = diacase_text_larger, STYPE = diacase_text, SORTOP = >,
  COMBINEFUNC = diacase_text_larger, PARALLEL = SAFE);
