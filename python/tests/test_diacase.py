"""The diacase package: the UTF-8 rule, agreement between its functions and
with the library's known results, errors, Key, and reference counts."""

import functools
import inspect
import os
import pickle
import random
import subprocess
import sys

import pytest

import diacase

# ---------------------------------------------------------------------------
# The UTF-8 rule, with the library's exact results (tests/utf8_test.cpp).

RULE = [
    ("Ê", "À", 0xE6 - 0xCB),           # different letters: the folded difference
    ("ù", "ø", 0xF4 - 0xAF),
    ("é", "É", 0),
    ("Zoé", "ZOÉ", 0),
    ("e\u0301", "É", 0),               # decomposed = composed
    ("Zoe\u0301", "zoé", 0),
    ("é", "e", 0x83 - 0x45),           # accents count: é after e
    ("e", "e\u0301", 0x45 - 0x83),
    ("Ç", "ç", 0),
    ("∂", "∆", 0),                     # U+2202 = U+2206
    ("Δ", "∂", 0),                     # U+0394, glibc's 0xC6, = ∂
    ("Δ", "∆", 0),
    ("π", "∏", 0),
    ("\u212a", "k", 0),                # KELVIN SIGN
    ("\u212b", "å", 0),                # ANGSTROM SIGN
    ("\u2126", "Ω", 0),                # OHM SIGN
    ("=\u0338", "≠", 0),
    ("e\u0301\u0301", "é", 1),         # a second mark is a unit of its own
    ("e\u0323", "e", 1),
    ("ł", "ˇ", 1),                     # outside the set: after ˇ 0xFF, the last byte
    ("ł", "Ł", 1),                     # ... by code point (U+0142, U+0141), never folded
    ("ł", "国", -1),
    ("\U0010ffff", "\udc80", -1),      # an invalid (escaped) byte after every character
    ("\udc80", "\udc81", -1),          # invalid bytes by value
    ("abc", "ABCD", -0x44),            # the shorter first, minus the next folded byte
    ("abcé", "ABC", 0x83),
    ("abc", "abcł", -1),
    ("", "", 0),
    ("[", "z", 0x5B - 0x5A),           # [ after Z
    ("ˇ", "ÿ", 0xFF - 0xD9),
    ("ß", "ss", 0xA7 - 0x53),          # ß 0xA7 is no ss
    ("a\0b", "A\0B", 0),               # NUL is an ordinary character
    ("a", "a\0", -1),
]


@pytest.mark.parametrize("a,b,expected", RULE)
def test_utf8_rule(a, b, expected):
    assert diacase.compare(a, b) == expected
    assert diacase.compare(b, a) == -expected
    assert diacase.equal(a, b) is (expected == 0)
    ka, kb = diacase.sort_key(a), diacase.sort_key(b)
    assert (ka > kb) - (ka < kb) == (expected > 0) - (expected < 0)
    assert (diacase.Key(a) == diacase.Key(b)) is (expected == 0)
    assert (diacase.Key(a) < diacase.Key(b)) is (expected < 0)
    if expected == 0:
        assert diacase.hash(a) == diacase.hash(b)
        assert diacase.hash(a, seed=7) == diacase.hash(b, seed=7)
        assert hash(diacase.Key(a)) == hash(diacase.Key(b))


# Mac OS Roman bytes fold byte by byte; invalid UTF-8 means nothing here.
BYTES_RULE = [
    (b"\x8et\x8e", b"\x83T\x83", 0),   # été = ÉTÉ
    (b"\x8e", b"e", 62),
    (b"abcX", b"ABCy", ord("X") - ord("Y")),
    (b"\xb6", b"\xc6", 0),             # ∂ = ∆
    (b"\xb9", b"\xb8", 0),             # π = ∏
    (b"\xa7", b"ss", 0xA7 - ord("S")),  # ß has no capital
    (b"a\0b", b"A\0c", -1),
    (b"a", b"a\0", -1),
    (b"\xc3\xa9", b"\xc3\x89", 0xA9 - 0xE5),  # UTF-8 é É as bytes: Ã© vs Ãâ
]


@pytest.mark.parametrize("a,b,expected", BYTES_RULE)
@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_bytes_rule(a, b, expected, kind):
    assert diacase.compare(kind(a), kind(b)) == expected
    assert diacase.compare(b, kind(a)) == -expected
    assert diacase.equal(kind(a), b) is (expected == 0)
    assert (diacase.Key(kind(a)) == diacase.Key(b)) is (expected == 0)


SORT_KEYS = [
    ("Zoé", b"ZO\x83"),
    ("Zoe\u0301", b"ZO\x83"),
    ("ˇ", b"\xff\x00"),
    ("ł", b"\xff\x01\x00\x01\x42"),
    ("\U0010ffff", b"\xff\x01\x10\xff\xff"),
    ("\udc80", b"\xff\x02\x80"),       # the escaped byte 0x80
    ("", b""),
    ("a\0b", b"A\0B"),
    (b"\x8et\x8e", b"\x83T\x83"),       # bytes: their capitals
    (bytearray(b"\xff\xb6"), b"\xff\xc6"),
]


@pytest.mark.parametrize("text,key", SORT_KEYS)
def test_sort_key_bytes(text, key):
    assert diacase.sort_key(text) == key
    assert diacase.Key(text).sort_key() == key


FOLDS = [
    ("Zoé", "ZOÉ", "zoé"),
    ("e\u0301té", "E\u0301TÉ", "e\u0301té"),  # decomposed stays decomposed
    ("\u212a", "\u212a", "k"),
    ("Δ", "Δ", "∂"),
    ("∂", "∆", "∂"),
    ("π", "∏", "π"),
    ("ÿ", "Ÿ", "ÿ"),
    ("łŁ", "łŁ", "łŁ"),
    ("ß", "ß", "ß"),
    ("a\udc80b", "A\udc80B", "a\udc80b"),      # escaped bytes come back as they were
]


@pytest.mark.parametrize("text,up,low", FOLDS)
def test_upper_lower(text, up, low):
    assert diacase.upper(text) == up
    assert diacase.lower(text) == low


def test_upper_lower_of_bytes_keep_their_type():
    assert diacase.upper(b"\x8et\x8e") == b"\x83T\x83"
    assert diacase.lower(b"\x83T\x83") == b"\x8et\x8e"
    assert type(diacase.upper(bytearray(b"ab"))) is bytearray
    assert diacase.upper(bytearray(b"ab")) == bytearray(b"AB")
    assert type(diacase.lower(memoryview(b"AB"))) is bytes
    assert diacase.upper(b"") == b"" and diacase.upper(bytearray()) == bytearray()
    assert diacase.upper("") == ""


def test_mac_roman_conversions():
    assert diacase.to_mac_roman("Zoe\u0301 é") == b"Zo\x8e \x8e"
    assert diacase.to_mac_roman("Δ\ue01e\u2126") == b"\xc6\xf0\xbd"
    assert diacase.to_mac_roman("a\0b") == b"a\0b"
    assert diacase.from_mac_roman(b"\xc6\xf0") == "\u2206\uf8ff"
    every = bytes(range(256))
    assert diacase.from_mac_roman(every) == every.decode("mac_roman").replace("Ω", "Ω")
    assert diacase.to_mac_roman(diacase.from_mac_roman(every * 40)) == every * 40
    assert diacase.from_mac_roman(memoryview(b"\x8e")) == "é"


@pytest.mark.parametrize("text,position", [
    ("abł", 2),
    ("é\udc80", 1),            # an undecodable byte
    ("e\u0301\u0301x", 2),     # the second mark stands alone
    ("Zoé 国", 4),
    ("😀", 0),
    ("x" * 1000 + "ł", 1000),  # past the conversion's chunks
])
def test_to_mac_roman_error_position(text, position):
    with pytest.raises(UnicodeEncodeError) as info:
        diacase.to_mac_roman(text)
    e = info.value
    assert (e.encoding, e.object, e.start, e.end) == ("mac_roman", text, position, position + 1)


# ---------------------------------------------------------------------------
# Agreement on random texts: sort_key order and Key follow compare, the str
# and bytes paths give the same exact results on Mac OS Roman text.

ALPHABET = (["a", "A", "e", "E", "z", "Z", "[", "_", "\0", " ", "é", "É", "e\u0301", "E\u0301",
             "∂", "∆", "Δ", "π", "∏", "ÿ", "Ÿ", "ˇ", "ß", "\u212a", "k", "\u0301", "ł", "Ł",
             "国", "😀", "\udc80", "\udcff"])


def random_texts(seed, count):
    rng = random.Random(seed)
    texts = []
    for _ in range(count):
        text = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 6)))
        texts.append(text)
        # A case variant, so that equal pairs are common.
        texts.append(text.swapcase() if rng.random() < 0.5 else diacase.upper(text))
    return texts


def sign(x):
    return (x > 0) - (x < 0)


def test_random_texts_agree():
    texts = random_texts(1, 1500)
    rng = random.Random(2)
    pairs = [(a, b) for a, b in zip(texts, texts[1:])] + \
            [(rng.choice(texts), rng.choice(texts)) for _ in range(3000)]
    for a, b in pairs:
        c = diacase.compare(a, b)
        assert diacase.compare(b, a) == -c
        assert diacase.equal(a, b) is (c == 0)
        ka, kb = diacase.sort_key(a), diacase.sort_key(b)
        assert sign((ka > kb) - (ka < kb)) == sign(c), (a, b)
        assert (ka == kb) is (c == 0)
        assert (diacase.Key(a) == diacase.Key(b)) is (c == 0)
        assert (diacase.Key(a) <= diacase.Key(b)) is (c <= 0)
        if c == 0:
            assert hash(diacase.Key(a)) == hash(diacase.Key(b))
            assert diacase.hash(a, seed=99) == diacase.hash(b, seed=99)
        # Folding keeps a text equal to itself.
        assert diacase.equal(diacase.upper(a), a) and diacase.equal(diacase.lower(a), a)
        # Text of the set: exactly the byte functions' result on its bytes.
        try:
            ma, mb = diacase.to_mac_roman(a), diacase.to_mac_roman(b)
        except UnicodeEncodeError:
            continue
        assert diacase.compare(ma, mb) == c
        assert diacase.from_mac_roman(ma) == diacase.from_mac_roman(diacase.to_mac_roman(
            diacase.from_mac_roman(ma)))
        if b"\xff" not in ma:
            assert diacase.sort_key(a) == diacase.sort_key(ma)


def test_sorting_three_ways_agrees():
    texts = random_texts(3, 2000)
    by_key = sorted(texts, key=diacase.sort_key)
    by_compare = sorted(texts, key=functools.cmp_to_key(diacase.compare))
    by_key_type = sorted(texts, key=diacase.Key)
    assert by_key == by_compare == by_key_type  # sorted() is stable


@pytest.mark.skipif(not os.environ.get("DIACASE_SORT"),
                    reason="DIACASE_SORT (the path of diacase-sort) not set")
def test_random_texts_sort_as_diacase_sort_does(tmp_path):
    # The C++ implementation's order, through the tool, on valid UTF-8 lines.
    lines = [t for t in random_texts(5, 3000)
             if "\0" not in t and not any(0xD800 <= ord(c) <= 0xDFFF for c in t)]
    path = tmp_path / "lines.txt"
    path.write_text("".join(t + "\n" for t in lines), encoding="utf-8")
    # -u keeps the first line of each group of equal lines.
    first = {}
    for t in lines:
        first.setdefault(diacase.Key(t), t)
    for flags, expected in [([], sorted(lines, key=diacase.sort_key)),
                            (["-u"], sorted(first.values(), key=diacase.sort_key))]:
        out = subprocess.run([os.environ["DIACASE_SORT"], "--utf8", *flags, str(path)],
                             check=True, capture_output=True).stdout.decode("utf-8")
        assert out.splitlines() == expected
    assert sorted(lines, key=diacase.Key) == sorted(lines, key=diacase.sort_key)


def test_hashes_spread_and_seeds_differ():
    texts = {f"name {i}" for i in range(20000)}
    assert len({diacase.hash(t) for t in texts}) == len(texts)
    assert len({hash(diacase.Key(t)) for t in texts}) == len(texts)
    assert all(0 <= diacase.hash(t, seed=s) < 2**64 for t in ["", "a", "é"] for s in [0, 1, 2**64 - 1])
    assert diacase.hash("zoé", seed=1) != diacase.hash("zoé", seed=2)
    assert diacase.hash("zoé") == diacase.hash("ZOE\u0301", seed=0)


# ---------------------------------------------------------------------------
# Key

def test_key_as_dict_key_and_set_member():
    rows = {diacase.Key("Émile"): 41, diacase.Key("Zoé"): 7}
    assert rows[diacase.Key("éMILE")] == 41
    assert rows[diacase.Key("ZOE\u0301")] == 7
    assert diacase.Key("zoe") not in rows
    assert len({diacase.Key(n) for n in ["Zoé", "ZOÉ", "zoe\u0301", "zoe"]}) == 2
    assert len({diacase.Key(n) for n in [b"\x8e", b"\x83", bytearray(b"\x83"), b"e"]}) == 2


def test_key_text_repr_and_immutability():
    k = diacase.Key("Zoé")
    assert k.text == "Zoé" and type(k.text) is str
    assert repr(k) == "diacase.Key('Zoé')"
    b = bytearray(b"ab")
    kb = diacase.Key(b)
    b[0] = ord("x")  # a copy was taken
    assert kb.text == b"ab" and type(kb.text) is bytes
    with pytest.raises(AttributeError):
        k.text = "x"
    with pytest.raises(AttributeError):
        k.other = 1
    with pytest.raises(TypeError):
        class Sub(diacase.Key):
            pass


@pytest.mark.parametrize("text", ["Zoé", "e\u0301\udc80", b"\x8e\x00", ""])
def test_key_pickles(text):
    k = diacase.Key(text)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(k, protocol))
        assert type(back) is diacase.Key
        assert back == k and back.text == k.text and hash(back) == hash(k)


def test_key_kinds_do_not_mix():
    assert diacase.Key("a") != diacase.Key(b"a")
    assert not diacase.Key("a") == diacase.Key(b"a")
    with pytest.raises(TypeError):
        diacase.Key("a") < diacase.Key(b"a")
    assert diacase.Key("a") != "a"
    with pytest.raises(TypeError):
        diacase.Key("a") < "b"


# ---------------------------------------------------------------------------
# Errors

@pytest.mark.parametrize("call", [
    lambda: diacase.compare("a", b"a"),
    lambda: diacase.compare(b"a", "a"),
    lambda: diacase.equal("a", bytearray(b"a")),
    lambda: diacase.compare("a", 1),
    lambda: diacase.compare("a"),
    lambda: diacase.equal("a", "b", "c"),
    lambda: diacase.sort_key(None),
    lambda: diacase.upper(["a"]),
    lambda: diacase.hash(1.5),
    lambda: diacase.hash("a", seed="1"),
    lambda: diacase.hash("a", salt=1),
    lambda: diacase.hash("a", 1, seed=1),
    lambda: diacase.to_mac_roman(b"a"),
    lambda: diacase.from_mac_roman("a"),
    lambda: diacase.Key(1),
    lambda: diacase.Key(),
    lambda: diacase.Key("a", "b"),
    lambda: diacase.Key(text="a"),
])
def test_type_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("seed", [-1, 2**64])
def test_seed_out_of_range(seed):
    with pytest.raises(ValueError):
        diacase.hash("a", seed=seed)


@pytest.mark.parametrize("call", [diacase.sort_key, diacase.upper, diacase.Key,
                                  lambda s: diacase.compare(s, "a"), diacase.hash])
def test_surrogates_that_stand_for_no_byte(call):
    # U+D800..U+DC7F are not surrogate escapes: as Python's own codecs do.
    with pytest.raises(UnicodeEncodeError):
        call("a\ud800")
    with pytest.raises(UnicodeEncodeError):
        call("\udc7f")


def test_help_reads_well():
    assert "Mac OS Roman" in diacase.__doc__
    assert str(inspect.signature(diacase.hash)) == "(s, /, seed=0)"
    assert str(inspect.signature(diacase.compare)) == "(a, b, /)"
    assert str(inspect.signature(diacase.Key)) == "(text, /)"
    for name in diacase.__all__:
        doc = getattr(diacase, name).__doc__
        assert doc and len(doc.splitlines()[0]) < 80, name
    assert diacase.__version__.count(".") == 2


# ---------------------------------------------------------------------------
# Reference counts: a million calls leave the arguments' counts and the
# number of the interpreter's allocated blocks where they were, on the paths that succeed and that fail.

def test_no_leaks_over_a_million_calls():
    a, b = "Zoé Dupont " * 3, "ZOE\u0301 DUPONT " * 3
    ab, bb = diacase.to_mac_roman(a), diacase.to_mac_roman(b)
    escaped = "n\udc80m"
    objects = [a, b, ab, bb, escaped]
    before = [sys.getrefcount(o) for o in objects]
    calls = [
        lambda: diacase.compare(a, b), lambda: diacase.equal(ab, bb),
        lambda: diacase.sort_key(a), lambda: diacase.sort_key(escaped),
        lambda: diacase.upper(a), lambda: diacase.lower(bytearray(ab)),
        lambda: diacase.hash(a, seed=3), lambda: hash(diacase.Key(b)),
        lambda: diacase.Key(a) == diacase.Key(b), lambda: diacase.Key(escaped),
        lambda: diacase.to_mac_roman(a), lambda: diacase.from_mac_roman(ab),
        lambda: pickle.loads(pickle.dumps(diacase.Key(a))),
    ]
    failing = [lambda: diacase.compare(a, ab), lambda: diacase.to_mac_roman(escaped),
               lambda: diacase.sort_key(1)]

    def run(rounds):
        for _ in range(rounds):
            for call in calls:
                call()
            for call in failing:
                try:
                    call()
                except (TypeError, UnicodeEncodeError):
                    pass

    run(2000)  # warm up caches and free lists
    start = sys.getallocatedblocks()
    run(1_000_000 // (len(calls) + len(failing)))
    grown = sys.getallocatedblocks() - start
    assert [sys.getrefcount(o) for o in objects] == before
    # One object leaked by one of the calls would be 60,000 blocks.
    assert grown < 1000, grown
