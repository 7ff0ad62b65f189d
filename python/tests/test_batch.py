# SPDX-License-Identifier: MIT
"""python3 -m duvoz batch on a local Dask cluster against the tool's batch."""

import os
import re
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import psutil
import pytest

import duvoz

from conftest import TOOL, forceable_files

GOOD_FILES = 300
TIMEOUT = 120
# The tool's summary of the corpus: the good files, one converted with a
# warning, three refused.
SUMMARY = f"batch: {GOOD_FILES} converted, 1 with warnings, 3 failed (of {GOOD_FILES + 4} files)"


def write_pnm(path, pixels):
    if pixels.dtype == bool:  # True is black in PBM
        h, w = pixels.shape
        path.write_bytes(b"P4\n%d %d\n" % (w, h) + np.packbits(pixels, axis=1).tobytes())
    else:
        h, w, _ = pixels.shape
        path.write_bytes(b"P6\n%d %d\n255\n" % (w, h) + pixels.tobytes())


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """GOOD_FILES IMG files from `duvoz encode` in two folders, and broken ones."""
    root = tmp_path_factory.mktemp("batch")
    src = root / "source"
    src.mkdir()
    rng = np.random.default_rng(7)
    for i in range(GOOD_FILES):
        folder = root / "in" / ("mono" if i % 3 else "colour")
        folder.mkdir(parents=True, exist_ok=True)
        w, h = 200 + 13 * (i % 40), 150 + 7 * (i % 25)
        blocks = rng.integers(0, 4, size=(h // 8 + 1, w // 8 + 1))
        if i % 3:
            pixels = np.kron(blocks == 0, np.ones((8, 8), bool))[:h, :w]
            source, kind = src / f"{i}.pbm", "mono"
        else:
            palette = np.array([[255, 255, 255], [255, 0, 0], [0, 0, 255], [0, 0, 0]], np.uint8)
            pixels = palette[np.kron(blocks, np.ones((8, 8), int))[:h, :w]]
            source, kind = src / f"{i}.ppm", "planar16"
        write_pnm(source, pixels)
        subprocess.run([TOOL, "encode", str(source), "-o", str(folder / f"p{i:03}.img"), "--kind", kind],
                       check=True, capture_output=True)
    broken = root / "in" / "broken"
    broken.mkdir()
    (broken / "empty.img").write_bytes(b"")
    (broken / "text.img").write_bytes(b"not a picture at all, only words\n")
    good = (root / "in" / "mono" / "p001.img").read_bytes()
    (broken / "header_only.img").write_bytes(good[:10])
    (broken / "cut_short.img").write_bytes(good[: len(good) // 2])  # converted, with a warning
    return root


def run_tool_batch(corpus, out):
    return subprocess.run([TOOL, "batch", str(corpus / "in"), "-o", str(out), "-j", "4"],
                          capture_output=True, text=True, timeout=TIMEOUT)


def python_batch(corpus, out, *more):
    return [sys.executable, "-m", "duvoz", "batch", str(corpus / "in"), "-o", str(out), *more]


def without_time(stderr):
    return sorted(re.sub(r" in [0-9.]+ s$", "", line) for line in stderr.splitlines())


def files_below(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.fixture(scope="module")
def reference(corpus):
    out = corpus / "reference"
    done = run_tool_batch(corpus, out)
    assert done.returncode == 1, done.stderr
    assert SUMMARY in done.stderr, done.stderr
    assert "cut_short.img: warning: data ends in line" in done.stderr
    return done, files_below(out)


def test_same_outputs_messages_and_status_as_the_tool(corpus, reference, tmp_path):
    tool_run, tool_files = reference
    done = subprocess.run(python_batch(corpus, tmp_path / "out", "-j", "4"),
                          capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == tool_run.returncode
    assert without_time(done.stderr) == without_time(tool_run.stderr), done.stderr
    assert files_below(tmp_path / "out") == tool_files


@pytest.mark.parametrize("inputs,options", [
    (["mono/p001.img", "colour/p003.img"], ["-f", "tiff"]),
    (["broken/cut_short.img", "mono/p002.img"], []),
    (["broken/cut_short.img", "mono/p002.img"], ["--strict", "-f", "pnm"]),
], ids=["clean", "warning", "strict"])
def test_the_options_and_exit_status_of_small_runs(corpus, tmp_path, inputs, options):
    paths = [str(corpus / "in" / name) for name in inputs]
    tool = subprocess.run([TOOL, "batch", *paths, "-o", str(tmp_path / "tool"), *options],
                          capture_output=True, text=True, timeout=TIMEOUT)
    python = subprocess.run([sys.executable, "-m", "duvoz", "batch", *paths, "-o", str(tmp_path / "python"),
                             "-j", "2", *options],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert python.returncode == tool.returncode
    assert without_time(python.stderr) == without_time(tool.stderr)
    assert files_below(tmp_path / "python") == files_below(tmp_path / "tool")


def worker_processes(pid):
    """The local cluster's worker processes: the batch's children that
    multiprocessing spawned (its nannies run inside the batch itself)."""
    found = []
    for child in psutil.Process(pid).children():
        try:
            if "spawn_main" in " ".join(child.cmdline()):
                found.append(child)
        except psutil.NoSuchProcess:
            pass
    return found


def test_a_worker_killed_mid_run_loses_no_file(corpus, reference, tmp_path):
    _, tool_files = reference
    out = tmp_path / "out"
    run = subprocess.Popen(python_batch(corpus, out, "-j", "4"), stderr=subprocess.PIPE, text=True,
                           start_new_session=True)
    try:
        deadline = time.monotonic() + TIMEOUT
        victim = None
        while victim is None and time.monotonic() < deadline and run.poll() is None:
            converted = sum(1 for _ in out.rglob("*.png")) if out.exists() else 0
            if converted >= 20:
                victim = next(iter(worker_processes(run.pid)), None)
            time.sleep(0.005)
        assert victim is not None, "the run ended before a worker could be killed"
        victim.send_signal(signal.SIGKILL)
        _, stderr = run.communicate(timeout=TIMEOUT)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
    assert run.returncode == 1, stderr
    assert SUMMARY in stderr, stderr
    assert files_below(out) == tool_files  # every file whole, none left over


def test_a_scheduler_that_cannot_be_reached_is_one_error(corpus, tmp_path):
    done = subprocess.run(python_batch(corpus, tmp_path / "out", "--scheduler", "tcp://127.0.0.1:9"),
                          capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 1
    assert done.stderr.startswith("duvoz: tcp://127.0.0.1:9: cannot reach the Dask scheduler"), done.stderr


def batch_in(cwd, args, python=False, prefix=()):
    """The tool's batch, or the Python one with 2 workers, run in `cwd` with
    `args` (relative names)."""
    command = [sys.executable, "-m", "duvoz", "batch", *args, "-j", "2"] if python else [TOOL, "batch", *args]
    return subprocess.run([*prefix, *command], capture_output=True, text=True, timeout=TIMEOUT, cwd=cwd)


def small_tree(root, corpus):
    (root / "in" / "a").mkdir(parents=True)
    (root / "in" / "b").mkdir()
    for name in ("a/p001.img", "a/p002.img", "b/p004.img"):
        (root / "in" / name).write_bytes((corpus / "in" / "mono" / os.path.basename(name)).read_bytes())


def test_failures_name_the_files_as_the_tool_does(corpus, tmp_path):
    small_tree(tmp_path, corpus)
    for out in ("tool", "python"):
        (tmp_path / out / "a" / "p001.png").mkdir(parents=True)  # an output that is a folder
        (tmp_path / out / "b").write_bytes(b"")  # a file where a folder of outputs goes
    tool = batch_in(tmp_path, ["in", "-o", "tool"])
    python = batch_in(tmp_path, ["in", "-o", "python"], python=True)
    assert "duvoz: in/a/p001.img: cannot write to tool/a/p001.png: is a directory" in tool.stderr
    assert without_time(python.stderr) == without_time(tool.stderr.replace(" tool/", " python/").replace("[tool/", "[python/"))
    assert python.returncode == tool.returncode == 1


def drop_file_permission_overrides():
    """A prefix that runs a command as root without the power to read what its
    mode bits forbid, as any user would be."""
    prefix = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"]
    if subprocess.run([*prefix, "true"]).returncode != 0:
        pytest.skip("setpriv cannot drop the capabilities here")
    return prefix


def test_an_unreadable_folder_is_a_failure_with_its_reason(corpus, tmp_path):
    prefix = drop_file_permission_overrides() if os.geteuid() == 0 else []
    small_tree(tmp_path, corpus)
    (tmp_path / "in" / "b").chmod(0)
    try:
        tool = batch_in(tmp_path, ["in", "-o", "out"], prefix=prefix)
        python = batch_in(tmp_path, ["in", "-o", "out"], python=True, prefix=prefix)
    finally:
        (tmp_path / "in" / "b").chmod(0o755)
    lines = sum(duvoz.open(tmp_path / "in" / "a" / name).height for name in ("p001.img", "p002.img"))
    assert without_time(python.stderr) == [
        f"duvoz: batch: 2 converted, 0 with warnings, 1 failed (of 3 files), {lines} lines",
        "duvoz: in/b: cannot read directory: Permission denied",
    ], python.stderr
    assert without_time(python.stderr) == without_time(tool.stderr)
    assert python.returncode == tool.returncode == 1
    assert sorted(files_below(tmp_path / "out")) == ["a/p001.png", "a/p002.png"]


def test_the_force_advice_comes_once_as_in_the_tool(corpus, tmp_path):
    fixtures = tmp_path / "forceable"
    fixtures.mkdir()
    forceable = forceable_files(fixtures)
    inputs = [str(path) for path in forceable] + [str(corpus / "in" / "mono" / "p001.img")]
    tool = batch_in(tmp_path, [*inputs, "-o", "tool"])
    python = batch_in(tmp_path, [*inputs, "-o", "python"], python=True)
    assert "duvoz: --force converts the 2 files whose colours would come out wrong anyway" in tool.stderr
    assert without_time(python.stderr) == without_time(tool.stderr)
    assert python.returncode == tool.returncode == 1


def test_the_run_removes_no_file_it_did_not_make(corpus, tmp_path):
    small_tree(tmp_path, corpus)
    out = tmp_path / "out" / "a"
    out.mkdir(parents=True)
    theirs = [".p001.png.backup", ".p001.png.v2-old", ".p001.png.Xy12Z9", ".p002.png.abcdef"]
    for name in theirs:
        (out / name).write_bytes(b"someone's")
    python = batch_in(tmp_path, ["in", "-o", "out"], python=True)
    assert python.returncode == 0, python.stderr
    assert sorted(os.listdir(out)) == sorted(theirs + ["p001.png", "p002.png"])


def test_an_interrupted_run_ends_as_the_tool_does_and_the_next_says_nothing_of_it(corpus, reference, tmp_path):
    _, tool_files = reference
    out = tmp_path / "out"
    run = subprocess.Popen(python_batch(corpus, out, "-j", "4"), stderr=subprocess.PIPE, text=True,
                           start_new_session=True)
    try:
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and run.poll() is None:
            if out.exists() and sum(1 for _ in out.rglob("*.png")) >= 20:
                break
            time.sleep(0.005)
        workers = worker_processes(run.pid)
        assert workers and run.poll() is None, "the run ended before it could be interrupted"
        os.killpg(run.pid, signal.SIGINT)  # Ctrl-C reaches every process of the terminal's group
        _, stderr = run.communicate(timeout=TIMEOUT)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
    assert run.returncode == -signal.SIGINT, stderr
    assert all(line.startswith("duvoz: ") for line in stderr.splitlines()), stderr
    _, alive = psutil.wait_procs(workers, timeout=30)
    assert not alive
    written = files_below(out)
    assert written and all(tool_files[name] == data for name, data in written.items())

    # The workers' scratch folders that it left are Dask's to purge, quietly.
    inputs = [str(corpus / "in" / name) for name in ("mono/p001.img", "broken/cut_short.img")]
    tool = subprocess.run([TOOL, "batch", *inputs, "-o", str(tmp_path / "tool")], capture_output=True, text=True,
                          timeout=TIMEOUT)
    python = subprocess.run([sys.executable, "-m", "duvoz", "batch", *inputs, "-o", str(tmp_path / "python")],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert without_time(python.stderr) == without_time(tool.stderr)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_cluster_started_as_the_docs_say_converts_with_the_tools_messages(corpus, tmp_path):
    # The scheduler and the workers as docs/python.md starts them, by the
    # interpreter that has the package, in a folder of their own as on
    # another machine.
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    started = [
        subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                          "--port", str(port), "--dashboard-address", "127.0.0.1:0"],
                         cwd=elsewhere, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True),
        subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--nworkers", "2",
                          "--nthreads", "1"],
                         cwd=elsewhere, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True),
    ]
    try:
        small_tree(tmp_path, corpus)
        for out in ("tool", "python"):
            (tmp_path / out / "a" / "p001.png").mkdir(parents=True)
        tool = batch_in(tmp_path, ["in", "-o", "tool"])
        python = subprocess.run([sys.executable, "-m", "duvoz", "batch", "in", "-o", "python", "--scheduler", address],
                                capture_output=True, text=True, timeout=TIMEOUT, cwd=tmp_path)
    finally:
        for process in started:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    assert "duvoz: in/a/p001.img: cannot write to tool/a/p001.png: is a directory" in tool.stderr
    assert without_time(python.stderr) == without_time(tool.stderr.replace(" tool/", " python/"))
    assert python.returncode == tool.returncode == 1
    assert files_below(tmp_path / "python") == files_below(tmp_path / "tool")
