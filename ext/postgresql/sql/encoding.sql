-- CREATE EXTENSION refuses a database whose encoding is not UTF8, and
-- leaves nothing behind.
SELECT getdatabaseencoding();
CREATE EXTENSION diacase;
SELECT count(*) AS extensions FROM pg_extension WHERE extname = 'diacase';
SELECT count(*) AS types FROM pg_type WHERE typname = 'diacase_text';
SELECT count(*) AS functions FROM pg_proc WHERE proname LIKE 'diacase%';
