"""Case-insensitive comparison in Mac OS Roman order, for str and bytes.

diacase folds case and keeps accents: 'é' equals 'É' but not 'e'. Its order
is the one that diacase's C library, the diacase-sort tool and its SQLite and
PostgreSQL extensions share: letters fold to capitals, and the accented
letters of Mac OS Roman sort after all of ASCII.

Two kinds of text, never mixed (mixing them raises TypeError):

* str is Unicode text read in Mac OS Roman order. Composed and decomposed
  letters are the same ('é' == 'e\\u0301'), as are ∂ U+2202, ∆ U+2206 and
  Δ U+0394 (one Mac OS Roman pair). Characters Mac OS Roman lacks ('ł',
  '国') sort after all of it, by code point, and never fold. Lone surrogates
  U+DC80..U+DCFF, which os.fsdecode() makes of undecodable bytes, stand for
  those bytes, which sort last by value; other lone surrogates raise
  UnicodeEncodeError.
* bytes, bytearray and memoryview are Mac OS Roman bytes, compared byte by
  byte through the library's folding table.

Functions:

    compare(a, b)      -> int: negative, 0 or positive, the library's exact result
    equal(a, b)        -> bool
    upper(s), lower(s) -> the folded text, of the same type
    sort_key(s)        -> bytes whose byte order is diacase's order
    hash(s, seed=0)    -> int: equal texts hash alike
    to_mac_roman(str)  -> bytes (UnicodeEncodeError at a character with no byte)
    from_mac_roman(b)  -> str

and Key(s), an immutable, picklable wrapper whose ==, < and hash() follow
diacase, for dict keys, sets and sorting:

    >>> import diacase
    >>> diacase.equal('Zoé', 'ZOE\\u0301')
    True
    >>> sorted(['zoé', 'Zoe', 'Émile', 'anna'], key=diacase.sort_key)
    ['anna', 'Zoe', 'zoé', 'Émile']
    >>> ages = {diacase.Key('Émile'): 41}
    >>> ages[diacase.Key('éMILE')]
    41

diacase.dask sorts and deduplicates files of names past one machine, on
dask.distributed (imported only when used).
"""

from ._diacase import (
    Key,
    compare,
    equal,
    from_mac_roman,
    hash,
    lower,
    sort_key,
    to_mac_roman,
    upper,
)
from ._diacase import __version__

__all__ = [
    "Key",
    "compare",
    "equal",
    "from_mac_roman",
    "hash",
    "lower",
    "sort_key",
    "to_mac_roman",
    "upper",
]
