-- Searching diacase_text: LIKE and ILIKE, strpos, replace, split_part,
-- translate, the regular expressions, the pattern operators and the casts,
-- against citext on the same ASCII rows, then by diacase's rule on accented
-- and decomposed text, and the btree index behind LIKE 'prefix%'.
CREATE EXTENSION diacase;
CREATE EXTENSION citext;

-- ASCII rows, each as diacase_text and as citext, and patterns.
CREATE TABLE words (id int, d diacase_text, c citext);
INSERT INTO words SELECT i, w, w FROM unnest(ARRAY[
  'Dupont', 'DUPONT-Lefevre', 'marie dupont', 'Zoe', 'zoe Martin', 'a_b', 'a%b', 'A\B',
  'abcabc', 'ABC', '', 'x.y', 'Foo Bar Baz', 'true', '192.168.0.1']) WITH ORDINALITY AS t(w, i);
CREATE TABLE patterns (p text);
INSERT INTO patterns VALUES ('dupont%'), ('%DUPONT%'), ('%pont'), ('zo_'), ('zo_%'), ('a\_b'),
  ('a\%b'), ('a\\b'), ('%abc'), ('abc'), ('%'), (''), ('_'), ('x_y'), ('%b%'), ('F%B%Z');

-- Each LIKE operator, each pattern on each row: rows where diacase_text
-- and citext disagree (none), and rows that match.
SELECT op, count(*) FILTER (WHERE dr IS DISTINCT FROM cr) AS disagree, count(*) FILTER (WHERE dr) AS matching
FROM (
  SELECT '~~' AS op, d ~~ p AS dr, c ~~ p AS cr FROM words, patterns
  UNION ALL SELECT '!~~', d !~~ p, c !~~ p FROM words, patterns
  UNION ALL SELECT '~~*', d ~~* p, c ~~* p FROM words, patterns
  UNION ALL SELECT '!~~*', d !~~* p, c !~~* p FROM words, patterns
  UNION ALL SELECT 'LIKE diacase_text', d LIKE p::diacase_text, c LIKE p::citext FROM words, patterns
  UNION ALL SELECT 'LIKE ESCAPE', d LIKE replace(p, '\', '#') ESCAPE '#', c LIKE replace(p, '\', '#') ESCAPE '#' FROM words, patterns
  UNION ALL SELECT 'NOT ILIKE', d NOT ILIKE p, c NOT ILIKE p FROM words, patterns
) AS t GROUP BY op ORDER BY op;

-- The functions, each needle on each row.
CREATE TABLE needles (n text);
INSERT INTO needles VALUES ('dup'), ('DUPONT'), ('o'), ('B'), ('abc'), (''), ('-'), ('.'), ('zz');
SELECT fn, count(*) FILTER (WHERE dr IS DISTINCT FROM cr) AS disagree, count(*) AS compared
FROM (
  SELECT 'strpos' AS fn, strpos(d, n)::text AS dr, strpos(c, n)::text AS cr FROM words, needles
  UNION ALL SELECT 'replace', replace(d, n, '<>'), replace(c, n, '<>') FROM words, needles
  UNION ALL SELECT 'split_part 1', split_part(d, n, 1), split_part(c, n, 1) FROM words, needles WHERE n <> ''
  UNION ALL SELECT 'split_part 2', split_part(d, n, 2), split_part(c, n, 2) FROM words, needles
  UNION ALL SELECT 'split_part -1', split_part(d, n, -1), split_part(c, n, -1) FROM words, needles
  UNION ALL SELECT 'translate', translate(d, n, 'xy'), translate(c, n, 'xy') FROM words, needles
  UNION ALL SELECT '~', (d ~ n)::text, (c ~ n)::text FROM words, needles
  UNION ALL SELECT '!~', (d !~ n)::text, (c !~ n)::text FROM words, needles
  UNION ALL SELECT '~*', (d ~* n)::text, (c ~* n)::text FROM words, needles
  UNION ALL SELECT '!~*', (d !~* n)::text, (c !~* n)::text FROM words, needles
  UNION ALL SELECT 'SIMILAR TO', (d SIMILAR TO '%' || n || '%')::text, (c SIMILAR TO '%' || n || '%')::text FROM words, needles
  UNION ALL SELECT 'regexp_match', regexp_match(d, n)::text, regexp_match(c, n)::text FROM words, needles
  UNION ALL SELECT 'regexp_match flags', regexp_match(d, n, 'c')::text, regexp_match(c, n, 'c')::text FROM words, needles
  UNION ALL SELECT 'regexp_matches', (SELECT array_agg(m)::text FROM regexp_matches(d, n, 'g') AS m), (SELECT array_agg(m)::text FROM regexp_matches(c, n, 'g') AS m) FROM words, needles
  UNION ALL SELECT 'regexp_replace', regexp_replace(d, n, '#'), regexp_replace(c, n, '#') FROM words, needles
  UNION ALL SELECT 'regexp_replace flags', regexp_replace(d, n, '#', 'g'), regexp_replace(c, n, '#', 'g') FROM words, needles
  UNION ALL SELECT 'regexp_split_to_array', regexp_split_to_array(d, n)::text, regexp_split_to_array(c, n)::text FROM words, needles
  UNION ALL SELECT 'regexp_split_to_table', (SELECT array_agg(x)::text FROM regexp_split_to_table(d, n) AS x), (SELECT array_agg(x)::text FROM regexp_split_to_table(c, n) AS x) FROM words, needles
  UNION ALL SELECT 'regexp_split_to_table flags', (SELECT array_agg(x)::text FROM regexp_split_to_table(d, n, 'c') AS x), (SELECT array_agg(x)::text FROM regexp_split_to_table(c, n, 'c') AS x) FROM words, needles
) AS t GROUP BY fn ORDER BY fn;

-- The pattern operators and functions against citext_pattern_*, on the
-- words without [ \ ] ^ _ ` (diacase orders by capitals, so those sort after
-- the letters; citext orders by small letters, so before them).
CREATE VIEW plain AS SELECT * FROM words WHERE d::text !~ '[][\\^_`]';
SELECT op, count(*) FILTER (WHERE dr IS DISTINCT FROM cr) AS disagree, count(*) AS compared
FROM (
  SELECT '~<~' AS op, a.d ~<~ b.d AS dr, a.c ~<~ b.c AS cr FROM plain a, plain b
  UNION ALL SELECT '~<=~', a.d ~<=~ b.d, a.c ~<=~ b.c FROM plain a, plain b
  UNION ALL SELECT '~>=~', a.d ~>=~ b.d, a.c ~>=~ b.c FROM plain a, plain b
  UNION ALL SELECT '~>~', a.d ~>~ b.d, a.c ~>~ b.c FROM plain a, plain b
  UNION ALL SELECT 'cmp', sign(diacase_pattern_cmp(a.d, b.d)) = sign(citext_pattern_cmp(a.c, b.c)), true FROM plain a, plain b
  UNION ALL SELECT 'lt', diacase_pattern_lt(a.d, b.d), citext_pattern_lt(a.c, b.c) FROM plain a, plain b
  UNION ALL SELECT 'le', diacase_pattern_le(a.d, b.d), citext_pattern_le(a.c, b.c) FROM plain a, plain b
  UNION ALL SELECT 'gt', diacase_pattern_gt(a.d, b.d), citext_pattern_gt(a.c, b.c) FROM plain a, plain b
  UNION ALL SELECT 'ge', diacase_pattern_ge(a.d, b.d), citext_pattern_ge(a.c, b.c) FROM plain a, plain b
) AS t GROUP BY op ORDER BY op;
SELECT d FROM words ORDER BY d USING ~<~;

-- The casts from boolean and inet, as citext has them.
SELECT true::diacase_text AS t, false::diacase_text AS f, '10.0.0.1/8'::inet::diacase_text AS net,
       true::citext = true::diacase_text::text AS same_as_citext;
CREATE TABLE assigned (v diacase_text);
INSERT INTO assigned VALUES (true), ('192.168.0.1'::inet);
SELECT v FROM assigned WHERE v = 'TRUE';

-- By diacase's rule: accents count, case does not, e + U+0301 is é, and _
-- takes a letter with its mark as one character.
CREATE TABLE likes (id int, s diacase_text, p text, expected boolean, why text);
INSERT INTO likes VALUES
  (1, 'Zoé Martin', 'zoé%', true, 'é = É, by any case'),
  (2, 'ZOÉ', 'zoé', true, 'no wildcard'),
  (3, 'Zoe Martin', 'zoé%', false, 'accents count'),
  (4, 'Zoe' || U&'\0301', 'zoé', true, 'decomposed é'),
  (5, 'Zoe' || U&'\0301', 'zo_', true, '_ takes e + U+0301 whole'),
  (6, 'Zoe' || U&'\0301', 'zo__', false, 'and only once'),
  (7, 'Zoe' || U&'\0301', 'zoe%', false, 'e is not inside é'),
  (8, 'Zoé', 'zoe' || U&'\0301', true, 'a decomposed pattern'),
  (9, 'Łódź', 'ł%', false, 'ł is outside the set: not folded'),
  (10, 'Łódź', 'Ł%', true, 'but itself'),
  (11, 'CAFÉ-crème', '%É-CRÈ%', true, ''),
  (12, '100%', '100\%', true, 'escaped %'),
  (13, '1000', '100\%', false, ''),
  (14, 'a_c', 'a\_c', true, 'escaped _'),
  (15, 'abc', 'a\_c', false, ''),
  (16, 'æon', 'Æ%', true, 'æ = Æ'),
  (17, '', '%', true, ''),
  (18, '', '_', false, '');
SELECT id, s ~~ p AS "~~", s ~~* p AS "~~*", s !~~ p AS "!~~", s !~~* p AS "!~~*",
       (s ~~ p) = expected AS ok, why
FROM likes ORDER BY id;
SELECT 'a#%'::diacase_text LIKE 'A#!%' ESCAPE '!' AS escape_clause,
       'a#%'::diacase_text LIKE 'A#!_' ESCAPE '!' AS escaped_underscore,
       'Zoé'::diacase_text LIKE NULL AS null_pattern,
       NULL::diacase_text LIKE 'a' AS null_text;
SELECT 'abc'::diacase_text LIKE 'ab\';

SELECT strpos('Mon RÉSUMÉ 2024.txt'::diacase_text, 'résumé') AS strpos,
       strpos(('cafe' || U&'\0301' || 's')::diacase_text, 'É') AS decomposed,
       strpos(('cafe' || U&'\0301')::diacase_text, 'e') AS e_in_e_acute,
       replace(('Été, ÉTÉ, e' || U&'\0301' || 'te' || U&'\0301' || ', ete')::diacase_text, 'été', 'hiver') AS replace,
       split_part('Zoé;ZOÉ;zoe'::diacase_text, ';', -1) AS split_part,
       split_part('aÉbéc'::diacase_text, 'é', 2) AS split_on_e_acute,
       translate('Éléphant'::diacase_text, 'éa', 'EA') AS translate;
SELECT split_part('a,b'::diacase_text, ',', 0);
-- The server's regular expressions fold by its collation (C here: ASCII
-- letters only), not by diacase's rule.
SELECT 'Zoé'::diacase_text ~ 'ZO' AS ascii, 'Zoé'::diacase_text ~ 'ZOÉ' AS accented;

-- LIKE 'prefix%' on the type's btree index: a range on the index.  For
-- 'prefix%' the range holds exactly the matching rows, so an index scan
-- checks nothing more (a bitmap scan still does); other patterns with a
-- prefix are checked again on each row.
CREATE TABLE names (name diacase_text);
INSERT INTO names SELECT 'name ' || i FROM generate_series(1, 5000) AS i;
INSERT INTO names VALUES ('Zoé Martin'), ('ZOÉ Dupont'), ('zoe' || U&'\0301'), ('Zoe'), ('Zoéa');
CREATE INDEX names_name ON names (name);
VACUUM ANALYZE names;
EXPLAIN (COSTS OFF) SELECT count(*) FROM names WHERE name LIKE 'zoé%';
SELECT count(*) FROM names WHERE name LIKE 'zoé%';
EXPLAIN (COSTS OFF) SELECT count(*) FROM names WHERE name LIKE 'zoé_%';
EXPLAIN (COSTS OFF) SELECT name FROM names WHERE name LIKE 'zoé%';
SELECT name FROM names WHERE name LIKE 'zoé%' ORDER BY name, name::text;
EXPLAIN (COSTS OFF) SELECT name FROM names WHERE name LIKE 'zo_%';
EXPLAIN (COSTS OFF) SELECT name FROM names WHERE name LIKE '%dupont%';
-- The index finds what a scan of the table finds, for prefixes whose
-- bounds are made in each way: the next capital (é to Ñ), past the last
-- character of the set (ˇ to U+0080), the next code point outside it (ł to
-- U+0143), and near characters that look alike (o + U+0301 is ó, not o).
INSERT INTO names VALUES ('zo' || U&'\0301' || 'rro'), ('ZOÑA'), ('zoˇ'), ('zoˇx'),
  ('zo' || U&'\0080'), ('łza'), ('Łza'), ('ńa'), ('zo'), ('zo%'), ('zo_x');
ANALYZE names;
CREATE TABLE prefixes (p text);
INSERT INTO prefixes VALUES ('zo%'), ('zoé%'), ('zoˇ%'), ('ł%'), ('zoé_%'), ('zo\%'), ('zo\_%'), ('ZO%');
-- The pattern as a constant, so that the planner can use the index; and
-- the plan's first line, to show which way the rows were found.
CREATE FUNCTION matching(pattern text, OUT m text, OUT scan text) LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('SELECT string_agg(name::text, '','' ORDER BY name, name::text) FROM names '
                 'WHERE name LIKE %L', pattern) INTO m;
  EXECUTE format('EXPLAIN (COSTS OFF) SELECT name FROM names WHERE name LIKE %L', pattern)
    INTO scan;
END $$;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
CREATE TABLE by_index AS SELECT p, (matching(p)).* FROM prefixes;
RESET enable_seqscan;
RESET enable_bitmapscan;
SET enable_indexscan = off;
SET enable_indexonlyscan = off;
SET enable_bitmapscan = off;
SELECT p, i.m IS NOT DISTINCT FROM (matching(p)).m AS same, i.scan AS by_index,
       (matching(p)).scan AS by_table, i.m
FROM by_index i ORDER BY p;
RESET enable_indexscan;
RESET enable_indexonlyscan;
RESET enable_bitmapscan;
