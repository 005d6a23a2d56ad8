"""diacase.dask.sort_files on a LocalCluster of worker processes on loopback
gives, parts concatenated, what diacase-sort --utf8 (and -u --utf8) gives on
the same files (the tool's path comes from $DIACASE_SORT, set by CTest)."""

import os
import random
import subprocess

import pytest

pytest.importorskip("pandas")
distributed = pytest.importorskip("distributed")

import diacase.dask  # noqa: E402

DIACASE_SORT = os.environ.get("DIACASE_SORT")

# Case variants, composed and decomposed letters, the ∂/∆/Δ pair, characters
# outside Mac OS Roman and the bytes between Z and a: many lines with equal
# keys in different spellings, so that stability and deduplication show.
PIECES = ["a", "A", "e", "é", "É", "e\u0301", "z", "Z", "ł", "Ł", "∂", "∆", "Δ", "ß", " ", "_",
          "国", "😀", "Zoé", "ZOE\u0301", "\t", "π", "∏", "ÿ", "Ÿ"]


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # Workers keep their scratch files in the test's own folder.
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  local_directory=str(tmp_path_factory.mktemp("workers")),
                                  host="127.0.0.1", dashboard_address=None,
                                  scheduler_kwargs={"dashboard": False},
                                  worker_dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("in")
    rng = random.Random(20)
    paths = []
    for f in range(3):
        path = folder / f"names-{f}.txt"
        lines = ["".join(rng.choice(PIECES) for _ in range(rng.randint(0, 4)))
                 for _ in range(4000)]
        path.write_text("".join(line + "\n" for line in lines), encoding="utf-8")
        paths.append(str(path))
    # A last line without its newline.
    with open(paths[-1], "a", encoding="utf-8") as f:
        f.write("zoé")
    return paths


def concatenated(parts):
    out = b""
    for path in parts:
        with open(path, "rb") as f:
            out += f.read()
    return out


@pytest.mark.skipif(not DIACASE_SORT, reason="DIACASE_SORT (the path of diacase-sort) not set")
@pytest.mark.parametrize("unique", [False, True], ids=["sort", "unique"])
def test_matches_diacase_sort(client, inputs, tmp_path, unique):
    parts = diacase.dask.sort_files(inputs, tmp_path / "out", unique=unique, blocksize="16KiB",
                                    npartitions=5, client=client)
    assert [os.path.basename(p) for p in parts] == [f"part-{i:05d}.txt" for i in range(len(parts))]
    assert len(parts) > 1
    expected = subprocess.run([DIACASE_SORT, "--utf8"] + (["-u"] if unique else []) + inputs,
                              check=True, capture_output=True).stdout
    assert concatenated(parts) == expected
    # Nothing but the parts is left behind.
    assert sorted(os.listdir(tmp_path / "out")) == sorted(os.path.basename(p) for p in parts)


def test_refuses_a_folder_with_parts(client, inputs, tmp_path):
    diacase.dask.sort_files(inputs[:1], tmp_path, client=client)
    with pytest.raises(FileExistsError):
        diacase.dask.sort_files(inputs[:1], tmp_path, client=client)


def test_empty_files_and_bytes_that_are_not_utf8(client, tmp_path):
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    mixed = tmp_path / "mixed.txt"
    lines = [b"b", b"\xff\xfe", b"A", b"caf\xc3\xa9", b"caf\xe9", b"CAFE\xcc\x81", b""]
    mixed.write_bytes(b"\n".join(lines) + b"\n")
    parts = diacase.dask.sort_files([empty], tmp_path / "out-empty", client=client)
    assert concatenated(parts) == b""
    parts = diacase.dask.sort_files([empty, mixed, empty], tmp_path / "out", client=client)
    # Stable, and bytes that are not UTF-8 after all text, by value.
    assert concatenated(parts) == b"\nA\nb\ncaf\xc3\xa9\nCAFE\xcc\x81\ncaf\xe9\n\xff\xfe\n"
