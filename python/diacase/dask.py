"""Sort and deduplicate files of names in diacase's order on dask.distributed.

One machine's diacase-sort is the fastest way to sort what fits on one
machine's disks. Past that, sort_files() does the same job on a Dask cluster:

    from dask.distributed import Client
    import diacase.dask

    with Client("tcp://scheduler-host:8786") as client:   # or Client() locally
        parts = diacase.dask.sort_files(["names-1.txt", "names-2.txt"], "sorted/",
                                        unique=True)

The files are read in blocks of whole lines; each line's sort key
(diacase.sort_key of the line as UTF-8) is the column Dask partitions by
ranges of and sorts on, and the output partitions are written as
part-00000.txt, part-00001.txt, ... in order, so their concatenation is the
sorted whole. The result is that of ``diacase-sort --utf8`` (with unique,
``diacase-sort -u --utf8``) on the same files in the same order: the sort is
stable (lines with equal keys keep their input order, across files too) and
unique keeps the first line of each group of equal lines.

Lines are the bytes between newlines, written back as read, each ended by a
newline; a last line without one gets it. Bytes that are not UTF-8 sort last,
by value, as diacase.sort_key() puts them (diacase-sort --utf8 refuses such
input instead).

Every worker must be able to import diacase (install the package on each
host) and to read the input paths and write to output_dir: on several hosts,
a shared filesystem, or any URL that dask's filesystems read (s3://, ...).
The input is read twice: once to sample the keys for the partition
boundaries, once to sort.
"""

import os

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd
from dask.bytes import read_bytes
from dask.delayed import delayed

from . import sort_key

__all__ = ["sort_files"]

_META = pd.DataFrame(
    {
        "key": pd.Series([], dtype=object),
        "seq": pd.Series([], dtype="int64"),
        "line": pd.Series([], dtype=object),
    }
)

# A line's place in the input: its block's number (files in the order given,
# blocks in file order) above its number within the block.
_LINE_BITS = 32


def _parse_block(data, block):
    """The lines of one block of whole lines, with their keys and places."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    keys = [sort_key(line.decode("utf-8", "surrogateescape")) for line in lines]
    base = block << _LINE_BITS
    return pd.DataFrame(
        {
            "key": pd.Series(keys, dtype=object),
            "seq": pd.Series(range(base, base + len(lines)), dtype="int64"),
            "line": pd.Series(lines, dtype=object),
        }
    )


def _order_partition(df, unique):
    """One partition, which holds every line of its range of keys, sorted by
    key and then by place; with unique, the first line of each key only."""
    df = df.reset_index()
    # Into input order (the shuffle does not keep it), then a stable sort by
    # key: Python's sort on the key objects, faster than pandas' sort on two
    # columns of which one holds objects.
    by_place = np.argsort(df["seq"].to_numpy(), kind="stable")
    keys = df["key"].to_numpy()[by_place]
    order = by_place[sorted(range(len(keys)), key=keys.__getitem__)]
    df = df.take(order)
    if unique:
        df = df[~df["key"].duplicated(keep="first")]
    return df


def _write_partition(df, path):
    """Writes a partition's lines to path, through a scratch file beside it
    that takes its name only once complete; returns the number written."""
    scratch = f"{path}.tmp-{os.getpid()}"
    try:
        with open(scratch, "wb") as f:
            f.writelines(line + b"\n" for line in df["line"])
        os.replace(scratch, path)
    except BaseException:
        try:
            os.unlink(scratch)
        except OSError:
            pass
        raise
    return len(df)


def sort_files(paths, output_dir, *, unique=False, npartitions=None, blocksize="64MiB",
               client=None):
    """Sort the lines of files in diacase's order on the current Dask
    scheduler (a dask.distributed Client, or the one given as client).

    paths: the input files, read in this order (a list of paths or a glob).
    output_dir: a folder to write part-NNNNN.txt files into, created if need
      be, that holds no part-* files yet; each part appears whole, under its
      name, once written. The concatenation of the parts, in name order, is the sorted output.
    unique: keep only the first line of each group of equal lines, as
      ``diacase-sort -u`` does.
    npartitions: how many output parts (default: as many as input blocks).
    blocksize: the size of the blocks the input is read in.

    Returns the list of output paths, in order.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    paths = [os.fspath(p) for p in paths]
    _, blocks = read_bytes(paths, delimiter=b"\n", blocksize=blocksize, sample=False)
    parts = []
    for file_blocks in blocks:
        for b in file_blocks:
            parts.append(delayed(_parse_block)(b, len(parts)))
    if len(parts) >= 1 << (63 - _LINE_BITS):
        raise ValueError("too many input blocks: use a larger blocksize")
    if not parts:
        parts = [delayed(_parse_block)(b"", 0)]
    frame = dd.from_delayed(parts, meta=_META, verify_meta=False)
    ranged = frame.set_index("key", npartitions=npartitions or len(parts), shuffle="tasks")
    ordered = ranged.map_partitions(_order_partition, unique, meta=_META)

    os.makedirs(output_dir, exist_ok=True)
    # Parts of an earlier sort would be read as part of this one.
    stale = sorted(n for n in os.listdir(output_dir) if n.startswith("part-"))
    if stale:
        raise FileExistsError(f"{output_dir} already holds output parts ({stale[0]}, ...)")
    outputs = []
    writes = []
    for i, part in enumerate(ordered.to_delayed()):
        path = os.path.join(output_dir, f"part-{i:05d}.txt")
        outputs.append(path)
        writes.append(delayed(_write_partition)(part, path))
    if client is not None:
        client.compute(writes, sync=True)
    else:
        dask.compute(*writes)
    return outputs
