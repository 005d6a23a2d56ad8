-- A database that created the extension with 1.x (version 1.0) and then got
-- 2.0's module: ALTER EXTENSION diacase UPDATE makes diacase_upper and
-- diacase_lower work again, adds the search operators, keeps the data, the
-- indexes and the views, and leaves exactly the objects that CREATE
-- EXTENSION at 2.0 makes.
--
-- The 1.0 database is made with 1.0's script as released, which the harness
-- provides (installs do not ship it).  That script names the C symbols
-- diacase_upper and diacase_lower, which 2.0's module no longer has, and
-- CREATE FUNCTION checks a C function's symbol; here the check is turned off
-- (in this database, for that one CREATE EXTENSION), which leaves the
-- catalogue as it is in a 1.x database once 2.0's module is installed.

-- Every C function of the extension whose symbol the module lacks.
CREATE FUNCTION missing_symbols() RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
  f regprocedure;
BEGIN
  FOR f IN SELECT p.oid FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid
           WHERE d.classid = 'pg_proc'::regclass AND d.deptype = 'e'
             AND d.refobjid = (SELECT oid FROM pg_extension WHERE extname = 'diacase')
             AND p.prolang = (SELECT oid FROM pg_language WHERE lanname = 'c')
           ORDER BY 1::text LOOP
    BEGIN
      PERFORM fmgr_c_validator(f);
    EXCEPTION WHEN undefined_function THEN
      RETURN NEXT format('%s: %s', f, regexp_replace(SQLERRM, ' in file ".*"', ''));
    END;
  END LOOP;
END $$;

-- A statement's error, without the module's path (the server's folder is
-- new on each run), or 'ok'.
CREATE FUNCTION error_of(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE statement;
  RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
  RETURN format('%s: %s', SQLSTATE, regexp_replace(SQLERRM, ' in file ".*"', ''));
END $$;

-- Each object of the extension with what defines it (the catalogue's fields,
-- with names for OIDs, and its comment), to compare one database's with
-- another's.
CREATE VIEW extension_objects AS
SELECT pg_describe_object(d.classid, d.objid, 0) AS object,
  coalesce(
    (SELECT CASE WHEN p.prokind = 'a' THEN
       (SELECT format('aggregate: sfunc %s, combinefunc %s, sortop %s, parallel %s',
                      a.aggtransfn::regprocedure, a.aggcombinefn::regprocedure,
                      a.aggsortop::regoperator, p.proparallel)
        FROM pg_aggregate a WHERE a.aggfnoid = p.oid)
     ELSE pg_get_functiondef(p.oid) END
     FROM pg_proc p WHERE d.classid = 'pg_proc'::regclass AND p.oid = d.objid),
    (SELECT format('operator: %s, commutator %s, negator %s, restrict %s, join %s, hashes %s, merges %s',
                   o.oprcode::regprocedure, o.oprcom::regoperator, o.oprnegate::regoperator,
                   o.oprrest, o.oprjoin, o.oprcanhash, o.oprcanmerge)
     FROM pg_operator o WHERE d.classid = 'pg_operator'::regclass AND o.oid = d.objid),
    (SELECT format('type: %s %s %s %s, length %s, storage %s, category %s, preferred %s, collatable %s',
                   t.typinput, t.typoutput, t.typreceive, t.typsend, t.typlen, t.typstorage,
                   t.typcategory, t.typispreferred, t.typcollation <> 0)
     FROM pg_type t WHERE d.classid = 'pg_type'::regclass AND t.oid = d.objid),
    (SELECT format('cast: %s, context %s, method %s',
                   c.castfunc::regprocedure, c.castcontext, c.castmethod)
     FROM pg_cast c WHERE d.classid = 'pg_cast'::regclass AND c.oid = d.objid),
    (SELECT format('operator class: default %s, of %s', c.opcdefault,
                   pg_describe_object('pg_opfamily'::regclass, c.opcfamily, 0))
     FROM pg_opclass c WHERE d.classid = 'pg_opclass'::regclass AND c.oid = d.objid),
    (SELECT format('operator family: %s; %s',
                   (SELECT string_agg(format('%s %s', a.amopstrategy, a.amopopr::regoperator), ', '
                                      ORDER BY a.amopstrategy)
                    FROM pg_amop a WHERE a.amopfamily = f.oid),
                   (SELECT string_agg(format('%s %s', a.amprocnum, a.amproc::regprocedure), ', '
                                      ORDER BY a.amprocnum)
                    FROM pg_amproc a WHERE a.amprocfamily = f.oid))
     FROM pg_opfamily f WHERE d.classid = 'pg_opfamily'::regclass AND f.oid = d.objid),
    'not described')
  || coalesce(E'\ncomment: ' || obj_description(d.objid, d.classid::regclass::name), '')
  AS definition
FROM pg_depend d
WHERE d.refclassid = 'pg_extension'::regclass AND d.deptype = 'e'
  AND d.refobjid = (SELECT oid FROM pg_extension WHERE extname = 'diacase');

-- A database at 1.0 updates to 2.0 in one step, by diacase--1.0--2.0.sql.
SELECT source, target, path FROM pg_extension_update_paths('diacase')
WHERE path IS NOT NULL ORDER BY source, target;

-- The 1.0 database, made as a trusted extension is, by a role that is not a
-- superuser (the owner of a database, say), with data, an index, and a view
-- that uses diacase_upper and LIKE.
CREATE ROLE diacase_owner;
SELECT format('GRANT CREATE ON DATABASE %I TO diacase_owner', current_database()) \gexec
GRANT CREATE ON SCHEMA public TO diacase_owner;
BEGIN;
UPDATE pg_language SET lanvalidator = 0 WHERE lanname = 'c';
SET ROLE diacase_owner;
CREATE EXTENSION diacase VERSION '1.0';
RESET ROLE;
UPDATE pg_language SET lanvalidator = 'fmgr_c_validator'::regproc WHERE lanname = 'c';
COMMIT;
SELECT extversion, extowner::regrole FROM pg_extension WHERE extname = 'diacase';
SET ROLE diacase_owner;
CREATE TABLE people (name diacase_text PRIMARY KEY);
INSERT INTO people SELECT 'person ' || i FROM generate_series(1, 1000) i;
INSERT INTO people VALUES ('Zoé'), ('zoe' || U&'\0301' || 'lle'), ('Émile'), ('ZOLA');
CREATE VIEW shouted AS SELECT diacase_upper(name) AS name FROM people WHERE name LIKE 'zo%';
ANALYZE people;

-- What 1.x users see with 2.0's module: the two functions fail.  LIKE is
-- text's, through the implicit cast, and sees case.
SELECT error_of($$SELECT diacase_upper('zoé')$$);
SELECT error_of('SELECT * FROM shouted');
SELECT name FROM people WHERE name LIKE 'zo%' ORDER BY name;
RESET ROLE;
SELECT * FROM missing_symbols();

-- The extension's owner updates it.
SET ROLE diacase_owner;
ALTER EXTENSION diacase UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'diacase';
SELECT diacase_upper('zoé ça'), diacase_lower('ZOÉ ÇA');
-- LIKE is diacase's now, and the primary key made at 1.0 serves a prefix.
SELECT name FROM people WHERE name LIKE 'zo%' ORDER BY name;
SELECT name FROM people WHERE name ILIKE '%É%' ORDER BY name;
SELECT strpos('Chez Zoé'::diacase_text, ('ZOE' || U&'\0301')::diacase_text);
EXPLAIN (COSTS OFF) SELECT name FROM people WHERE name LIKE 'zo%';
-- A view keeps the operators it was made with: this one's LIKE is still
-- text's, until the view is made again.
SELECT * FROM shouted ORDER BY name;
CREATE OR REPLACE VIEW shouted AS
  SELECT diacase_upper(name) AS name FROM people WHERE name LIKE 'zo%';
SELECT * FROM shouted ORDER BY name;
RESET ROLE;
SELECT * FROM missing_symbols();

-- The updated database has what a fresh 2.0 one has, object for object.
CREATE TABLE updated AS SELECT * FROM extension_objects;
DROP OWNED BY diacase_owner;
DROP ROLE diacase_owner;
CREATE EXTENSION diacase;
SELECT extversion FROM pg_extension WHERE extname = 'diacase';
SELECT count(*) > 50 AS many FROM updated;
SELECT * FROM updated EXCEPT SELECT * FROM extension_objects ORDER BY 1;
SELECT * FROM extension_objects EXCEPT SELECT * FROM updated ORDER BY 1;
SELECT count(*) AS not_described FROM updated WHERE definition LIKE 'not described%';
