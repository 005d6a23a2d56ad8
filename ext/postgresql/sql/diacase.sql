-- The extension diacase in a UTF8 database: the order and equality of
-- diacase's UTF-8 rule through the type diacase_text and the functions on
-- text, and the server's machinery built on them.
CREATE EXTENSION diacase;
SELECT extversion FROM pg_extension WHERE extname = 'diacase';

-- Pairs of texts and the order the rule gives them (-1, 0, 1).  For each:
-- diacase_cmp's exact result (the folded difference when both differing
-- units are characters of the set; minus the next folded byte when a text
-- ends first), every operator of diacase_text, the swapped comparison, the
-- sort key's order, and equal hashes for equal texts.
CREATE TABLE cases (id int PRIMARY KEY, a text, b text, expected int, why text);
INSERT INTO cases VALUES
  (1, 'é', 'É', 0, 'small and capital letter'),
  (2, 'e' || U&'\0301', 'É', 0, 'e + U+0301 is é'),
  (3, 'A' || U&'\030A', 'å', 0, 'A + U+030A is Å'),
  (4, '=' || U&'\0338', '≠', 0, '= + U+0338 is ≠'),
  (5, '∆', 'Δ', 0, 'U+2206 and U+0394 both stand for 0xC6'),
  (6, '∆', '∂', 0, '∂ is the small letter of ∆'),
  (7, 'Δ', '∂', 0, 'and so of U+0394'),
  (8, U&'\2126', 'Ω', 0, 'OHM SIGN is Ω'),
  (9, U&'\212B', 'å', 0, 'ANGSTROM SIGN is Å'),
  (10, U&'\212A', 'k', 0, 'KELVIN SIGN is K'),
  (11, U&'\E01E', U&'\F8FF', 0, 'U+E01E stands for 0xF0'),
  (12, 'ÿ', 'Ÿ', 0, 'ÿ and Ÿ are a pair'),
  (13, 'π', U&'\220F', 0, 'π and ∏ U+220F are a pair'),
  (14, 'Æsop', 'æsop', 0, 'Æ and æ are a pair'),
  (15, 'Zoé', 'ZOÉ', 0, 'a name in two cases'),
  (16, 'Ê', 'À', 1, 'different letters: À 0xCB before Ê 0xE6'),
  (17, 'é', 'e', 1, 'é is not e: É 0x83 after E'),
  (18, 'Zoë', 'Zoé', 1, 'Ë 0xE8 after É 0x83'),
  (19, 'a', 'À', -1, 'A 0x41 before À 0xCB'),
  (20, 'ß', 'SS', 1, 'ß 0xA7 is a letter of its own'),
  (21, 'ı', 'I', 1, 'dotless ı 0xF5 is not I'),
  (22, 'abc', 'ABCD', -1, 'a text that is a prefix sorts first'),
  (23, 'ZOÉ', 'zoé s', -1, 'a prefix in another case'),
  (24, '', 'a', -1, 'the empty text first'),
  (25, 'ł', 'Ł', 1, 'outside the set: by code point, never folded'),
  (26, 'ł', 'ÿ', 1, 'outside the set after every character of the set'),
  (27, 'ł', 'ˇ', 1, 'even after ˇ 0xFF'),
  (28, '国', 'ł', 1, 'outside the set by code point'),
  (29, U&'\0301', 'z', 1, 'a mark on its own is outside the set'),
  (30, 'e' || U&'\0301\0301', 'é', 1, 'a second mark is a unit of its own'),
  (31, 'ae', 'æ', -1, 'no expansion: A before Æ 0xAE'),
  (32, U&'\03A0', 'π', 1, 'Greek Π U+03A0 is outside the set (Apple has ∏ U+220F)'),
  (33, U&'\212A' || 'elvin', 'KELVIN', 0, 'an alias before an ASCII ending'),
  (34, 'e' || U&'\0301' || 'mile', 'ÉMILE', 0, 'a decomposed letter before an ASCII ending'),
  (35, 'xabc', 'ABC', 1, 'the same ASCII ending after more text'),
  (36, 'Zoé abc', 'ZOÉ ABD', -1, 'an ASCII ending that differs'),
  (37, 'Zoë abc', 'ZOÉ ABC', 1, 'the same ASCII ending after different letters');

SELECT id, a, b, diacase_cmp(a, b) AS cmp,
       sign(diacase_cmp(a, b)) = expected AND sign(diacase_cmp(b, a)) = -expected AS cmp_ok,
       (a::diacase_text = b::diacase_text) = (expected = 0)
         AND (a::diacase_text <> b::diacase_text) = (expected <> 0)
         AND (a::diacase_text < b::diacase_text) = (expected < 0)
         AND (a::diacase_text <= b::diacase_text) = (expected <= 0)
         AND (a::diacase_text > b::diacase_text) = (expected > 0)
         AND (a::diacase_text >= b::diacase_text) = (expected >= 0) AS ops_ok,
       sign(diacase_text_cmp(a::diacase_text, b::diacase_text)) = expected
         AND (diacase_key(a) = diacase_key(b)) = (expected = 0)
         AND (diacase_key(a) < diacase_key(b)) = (expected < 0) AS key_ok,
       expected <> 0
         OR (diacase_text_hash(a::diacase_text) = diacase_text_hash(b::diacase_text)
             AND diacase_text_hash_extended(a::diacase_text, 42)
                 = diacase_text_hash_extended(b::diacase_text, 42))
         AS hash_ok,
       why
FROM cases ORDER BY id;

-- The sort key, unit by unit: the folded byte; ˇ is FF 00; a character
-- outside the set is FF 01 and its code point in three bytes.
SELECT s, diacase_key(s) FROM (VALUES ('Zoé'), ('e' || U&'\0301'), ('∂Δ∆'), ('ˇ'), ('ł'),
  ('国'), (U&'\+01F600')) AS t(s);

-- With seed 0 the extended hash agrees with the hash in its low 32 bits.
SELECT bool_and((diacase_text_hash_extended(a::diacase_text, 0) & 4294967295)
                = (diacase_text_hash(a::diacase_text)::bigint & 4294967295)) AS low_bits_agree
FROM cases;

-- Folding: the letters of the set change case in Apple's UTF-8 forms; of a
-- letter and mark only the letter changes; everything else stays as it is.
CREATE TABLE folds (s text, upper text, lower text);
INSERT INTO folds VALUES
  ('Zoé', 'ZOÉ', 'zoé'),
  ('e' || U&'\0301', 'E' || U&'\0301', 'e' || U&'\0301'),
  ('∂', '∆', '∂'),
  ('Δ', 'Δ', '∂'),
  ('ÿ', 'Ÿ', 'ÿ'),
  (U&'\212A', U&'\212A', 'k'),
  ('straße', 'STRAßE', 'straße'),
  ('Łódź', 'ŁÓDź', 'Łódź'),
  ('ı', 'ı', 'ı'),
  ('', '', '');
SELECT s, diacase_upper(s), diacase_lower(s),
       diacase_upper(s) = upper AND diacase_lower(s) = lower AS ok
FROM folds;

-- NULLs: every function is STRICT; NULLs sort last and UNIQUE lets them be.
SELECT diacase_cmp(NULL, 'a') IS NULL AS cmp, diacase_key(NULL) IS NULL AS key,
       diacase_upper(NULL) IS NULL AS upper, diacase_lower(NULL) IS NULL AS lower,
       (NULL::diacase_text = 'a') IS NULL AS eq, (NULL::diacase_text < 'a') IS NULL AS lt;

-- UNIQUE rejects a case variant and a decomposed variant, and takes
-- different letters (Ê and À, é and e) and any number of NULLs.
CREATE TABLE people (id serial PRIMARY KEY, name diacase_text UNIQUE);
INSERT INTO people (name) VALUES ('Zoé'), ('Àlvaro'), ('Êlvaro'), ('Zoe'), (NULL), (NULL);
INSERT INTO people (name) VALUES ('ZOÉ');
INSERT INTO people (name) VALUES ('zoe' || U&'\0301');
INSERT INTO people (name) VALUES ('ÀLVARO');
SELECT id, name FROM people ORDER BY name, id;
-- ON CONFLICT finds the stored variant.
INSERT INTO people (name) VALUES ('ZOÉ') ON CONFLICT (name) DO UPDATE SET name = EXCLUDED.name
  RETURNING id, name;

-- = on a diacase_text column uses its index, with any variant.
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM people WHERE name = 'zoé';
SELECT id, name FROM people WHERE name = ('zoe' || U&'\0301')::diacase_text;
-- A value of type text (not a literal) makes the comparison text's, through
-- the implicit cast, as with citext: cast it to diacase_text as above.
SELECT id, name FROM people WHERE name = 'zoe' || U&'\0301';
EXPLAIN (COSTS OFF) SELECT name FROM people ORDER BY name;
RESET enable_seqscan;
RESET enable_bitmapscan;

-- ORDER BY follows the rule, and the order of diacase_key().
CREATE TABLE names (id int PRIMARY KEY, n text);
INSERT INTO names VALUES
  (1, 'zoé'), (2, 'Zoe'), (3, 'ZOÉ'), (4, 'Zoë'), (5, 'Àlvaro'), (6, 'Alvaro'),
  (7, 'Êlvaro'), (8, 'alvaro'), (9, 'Łukasz'), (10, 'Lukas'), (11, 'Ørsted'),
  (12, 'Oscar'), (13, 'Émile'), (14, 'Emile'), (15, 'straße'), (16, 'Strasse'),
  (17, '国'), (18, 'Ångström'), (19, 'Angstrom'), (20, 'ze' || U&'\0301'),
  (21, 'Ærø'), (22, 'Aero');
SELECT id, n FROM names ORDER BY n::diacase_text, id;
SELECT array_agg(id ORDER BY n::diacase_text, id) = array_agg(id ORDER BY diacase_key(n), id)
  AS same_order FROM names;

-- Many texts sharing their first eight key bytes (a sort compares their
-- abbreviations first): the sorted order is the key's order.
CREATE TABLE many AS
  SELECT i, (ARRAY['Jean-Pierre ', 'JEAN-PIERRE ', 'jean-pierre ', 'Jean-Piérre '])[i % 4 + 1]
            || translate(md5(i::text), '0123456789abcdef', 'éÉeEàÀêÊłzZoOæÆ') AS n
  FROM generate_series(1, 5000) AS i;
SELECT count(*) AS out_of_order FROM (
  SELECT diacase_key(n) AS k, lag(diacase_key(n)) OVER (ORDER BY n::diacase_text) AS prev
  FROM many) AS s WHERE prev > k;
SELECT count(*) AS out_of_order FROM (
  SELECT n, lag(n) OVER (ORDER BY diacase_key(n)) AS prev FROM many) AS s
  WHERE prev::diacase_text > n::diacase_text;

-- Texts whose abbreviations differ, and whose first eight key bytes come
-- from every kind of unit (a decomposed letter, folded 0xFF, a character
-- outside the set, ASCII of each case), cut at every length: the sorted
-- order is the key's order.
CREATE TABLE fronts AS
  SELECT i, (ARRAY['', 'e' || U&'\0301', 'É', '国', 'ÿ', 'Ÿ', 'a', 'A'])[i % 8 + 1]
            || translate(substr(md5(i::text), 1, i % 11), '0123456789abcdef',
                         'éÉeEàÀÿŸłzZoO国Æ') AS n
  FROM generate_series(1, 5000) AS i;
SELECT count(*) AS out_of_order FROM (
  SELECT diacase_key(n) AS k, lag(diacase_key(n)) OVER (ORDER BY n::diacase_text) AS prev
  FROM fronts) AS s WHERE prev > k;

-- GROUP BY and DISTINCT merge the variants, by hashing and by sorting.
SET enable_hashagg = on;
SET enable_sort = off;
EXPLAIN (COSTS OFF) SELECT n::diacase_text, count(*) FROM names GROUP BY 1;
SELECT min(id) AS first, count(*), string_agg(n, ' ' ORDER BY id) AS variants
  FROM names GROUP BY n::diacase_text ORDER BY 1;
SELECT count(*) AS distinct_names FROM (SELECT DISTINCT n::diacase_text FROM names) AS d;
RESET enable_sort;
SET enable_hashagg = off;
EXPLAIN (COSTS OFF) SELECT n::diacase_text, count(*) FROM names GROUP BY 1;
SELECT min(id) AS first, count(*), string_agg(n, ' ' ORDER BY id) AS variants
  FROM names GROUP BY n::diacase_text ORDER BY 1;
SELECT count(DISTINCT n::diacase_text) AS distinct_names FROM names;
RESET enable_hashagg;
SELECT min(n::diacase_text), max(n::diacase_text) FROM names WHERE id <= 16;

-- A hash join and a merge join give the same rows.
CREATE TABLE orders (id int, customer diacase_text);
INSERT INTO orders VALUES (1, 'ZOÉ'), (2, 'ÀLVARO'), (3, 'ze' || U&'\0301'), (4, 'Zoë'),
  (5, 'nobody'), (6, 'EMILE');
SET enable_nestloop = off;
SET enable_mergejoin = off;
EXPLAIN (COSTS OFF)
  SELECT o.id, n.id FROM orders o JOIN names n ON o.customer = n.n::diacase_text;
SELECT o.id AS order_id, o.customer, n.id AS name_id, n.n
  FROM orders o JOIN names n ON o.customer = n.n::diacase_text ORDER BY 1, 3;
SET enable_mergejoin = on;
SET enable_hashjoin = off;
EXPLAIN (COSTS OFF)
  SELECT o.id, n.id FROM orders o JOIN names n ON o.customer = n.n::diacase_text;
SELECT o.id AS order_id, o.customer, n.id AS name_id, n.n
  FROM orders o JOIN names n ON o.customer = n.n::diacase_text ORDER BY 1, 3;
RESET enable_nestloop;
RESET enable_mergejoin;
RESET enable_hashjoin;

-- An expression index on diacase_key() of a text column serves ORDER BY and =.
CREATE TABLE catalogue (id int, name text);
INSERT INTO catalogue SELECT id, n FROM names;
CREATE INDEX catalogue_name_key ON catalogue (diacase_key(name));
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT name FROM catalogue ORDER BY diacase_key(name);
EXPLAIN (COSTS OFF) SELECT name FROM catalogue WHERE diacase_key(name) = diacase_key('ZOÉ');
SELECT id, name FROM catalogue WHERE diacase_key(name) = diacase_key('ZOÉ') ORDER BY id;
RESET enable_seqscan;
RESET enable_bitmapscan;

-- A hash index and hash partitions place variants alike.
CREATE INDEX people_name_hash ON people USING hash (name);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM people WHERE name = 'ÀLVARO';
SELECT id, name FROM people WHERE name = 'ÀLVARO';
DROP INDEX people_name_hash;
RESET enable_seqscan;
RESET enable_bitmapscan;
CREATE TABLE parts (name diacase_text) PARTITION BY HASH (name);
CREATE TABLE parts_0 PARTITION OF parts FOR VALUES WITH (MODULUS 3, REMAINDER 0);
CREATE TABLE parts_1 PARTITION OF parts FOR VALUES WITH (MODULUS 3, REMAINDER 1);
CREATE TABLE parts_2 PARTITION OF parts FOR VALUES WITH (MODULUS 3, REMAINDER 2);
INSERT INTO parts SELECT n FROM names;
SELECT count(DISTINCT tableoid) = 1 AS together FROM parts WHERE name = 'zoé';
SELECT count(*) FROM parts WHERE name = ('ZOE' || U&'\0301')::diacase_text;

-- Values of a megabyte and more, stored compressed and not.
CREATE TABLE big (id int, v diacase_text);
INSERT INTO big VALUES
  (1, repeat('é', 500000)),
  (2, repeat('É', 500000)),
  (3, repeat('e' || U&'\0301', 500000)),
  (4, repeat('é', 499999) || 'f'),
  (5, (SELECT string_agg(md5(i::text), '') FROM generate_series(1, 32768) AS i)),
  (6, (SELECT upper(string_agg(md5(i::text), '')) FROM generate_series(1, 32768) AS i));
SELECT id, octet_length(v) AS bytes, octet_length(diacase_key(v)) AS key_bytes,
       octet_length(diacase_upper(v)) AS upper_bytes,
       diacase_upper(v)::diacase_text = v AND diacase_lower(v)::diacase_text = v AS folds_equal
  FROM big ORDER BY id;
SELECT a.id, b.id, diacase_cmp(a.v, b.v) AS cmp, a.v = b.v AS eq,
       diacase_text_hash(a.v) = diacase_text_hash(b.v) AS same_hash
  FROM big a JOIN big b ON a.id < b.id ORDER BY 1, 2;
SELECT array_agg(id ORDER BY v, id) AS sorted FROM big;
SELECT count(*) AS groups FROM (SELECT v FROM big GROUP BY v) AS g;

-- What docs/postgresql.md states of the rest: LIKE ignores case as the type does
-- (search.sql tests it), COLLATE is refused, a text value compares as text,
-- casts from varchar and bpchar (trailing blanks dropped) give diacase_text,
-- and an index entry must fit in a third of a page.
SELECT 'Zoé'::diacase_text LIKE 'zo%' AS like_other_case,
       diacase_upper('Zoé') LIKE diacase_upper('zo%') AS like_folded;
SELECT 'Zoé'::diacase_text COLLATE "C";
SELECT 'zoé'::diacase_text = 'ZOÉ'::text AS as_text, 'zoé'::diacase_text = 'ZOÉ' AS as_literal;
SELECT 'Zoé'::varchar::diacase_text = 'ZOÉ' AS from_varchar,
       'Zoé  '::char(6)::diacase_text = 'zoé' AS from_bpchar;
CREATE TABLE long_names (name diacase_text UNIQUE);
INSERT INTO long_names SELECT string_agg(md5(i::text), '') FROM generate_series(1, 1000) AS i;
-- For long values, a unique index on a digest of the sort key.
ALTER TABLE long_names DROP CONSTRAINT long_names_name_key;
CREATE UNIQUE INDEX long_names_key ON long_names (md5(diacase_key(name)));
INSERT INTO long_names SELECT string_agg(md5(i::text), '') FROM generate_series(1, 1000) AS i;
INSERT INTO long_names SELECT upper(string_agg(md5(i::text), '')) FROM generate_series(1, 1000) AS i;
SELECT count(*) FROM long_names;
