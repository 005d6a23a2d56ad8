-- diacase_update_from_1.0.sql: the start of diacase--1.0--2.0.sql, which
-- ALTER EXTENSION diacase UPDATE runs in a database that created the
-- extension with 1.x (see CMakeLists.txt); the new sections of 2.0 follow.

\echo Use "ALTER EXTENSION diacase UPDATE TO '2.0'" to load this file. \quit

-- 2.0's module names the C functions behind diacase_upper(text) and
-- diacase_lower(text) diacase_text_upper and diacase_text_lower (the library
-- it is built on has C functions of the old names), so 1.0's definitions,
-- which name diacase_upper and diacase_lower, fail with "could not find
-- function" once the new module is installed.  CREATE OR REPLACE keeps each
-- function's identity, so the views, indexes and grants that use it, and its
-- comment, stay as they were.

CREATE OR REPLACE FUNCTION diacase_upper(text) RETURNS text
  AS 'MODULE_PATHNAME', 'diacase_text_upper' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OR REPLACE FUNCTION diacase_lower(text) RETURNS text
  AS 'MODULE_PATHNAME', 'diacase_text_lower' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
