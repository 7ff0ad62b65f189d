# SPDX-License-Identifier: MIT
"""`duvoz batch` on a Dask cluster: python3 -m duvoz batch IN... -o OUTDIR
[--scheduler ADDRESS] [-j N] [-f png|pnm|tiff] [--max-pixels N] [--strict]
[--force].

The same files, output names, messages, summary line and exit status as the
tool's batch. Each file is one task, converted by the tool's own conversion
code on a worker (through the extension), so an output appears whole or not
at all. A worker that dies mid-file leaves nothing behind, or, on a
filesystem without unnamed files (some network shares), the tool's hidden
temporary file, which the run removes at its end (only such names that
were not there before it); the scheduler runs the task again on another
worker. Without --scheduler the run starts a local cluster of N worker
processes on 127.0.0.1. A signal (Ctrl-C) ends the run as it ends the tool.
"""

import argparse
import logging
import os
import signal
import stat
import string
import sys
import time
import warnings
from dataclasses import dataclass

from . import _duvoz

EXIT_FAILURE = 1
EXIT_USAGE = 1
EXIT_WARNING = 2


@dataclass
class Job:
    input: str  # as the tool names it in its messages
    output: str
    problem: str = ""  # set when the job is refused before it runs


def _has_img_extension(name):
    return os.path.splitext(name)[1].lower() == ".img"


def _with_extension(name, ext):
    root, old = os.path.splitext(name)
    return (root if old else name) + ext


def collect_jobs(inputs, output_dir, fmt):
    """The tool's rule: files named directly go to OUTDIR/NAME.EXT; files found
    in a directory keep their place below it, so equal names do not collide.
    A folder that cannot be read is a failed job of its own, with its reason."""
    ext = _duvoz.format_extension(fmt)
    jobs = []
    for given in inputs:
        if os.path.isdir(given):
            try:
                os.scandir(given).close()
            except OSError as e:
                jobs.append(Job(given, "", "cannot read directory: " + e.strerror))
                continue
            found = []
            unreadable = []

            def refused(error):
                unreadable.append(Job(error.filename, "", "cannot read directory: " + error.strerror))

            for folder, dirs, files in os.walk(given, onerror=refused):
                dirs.sort()
                for name in files:
                    path = os.path.join(folder, name)
                    if _has_img_extension(name) and os.path.isfile(path):
                        found.append(Job(path, os.path.join(output_dir, _with_extension(os.path.relpath(path, given), ext))))
            # In the tool's order: the folders that cannot be read, then the
            # files, each sorted by path component as bytes.
            for part in (unreadable, found):
                part.sort(key=lambda job: [os.fsencode(name) for name in job.input.split(os.sep)])
                jobs += part
        else:
            name = _with_extension(os.path.basename(given), ext)
            jobs.append(Job(given, os.path.join(output_dir, name)))
    used = set()
    for job in jobs:
        if job.problem:
            continue
        if job.output in used:
            job.problem = f"output name {job.output} is already used by another input"
        used.add(job.output)
    return jobs


def _same_folder(a, b):
    try:
        return os.path.samestat(os.stat(a), os.stat(b))
    except OSError:
        return False


def convert_task(cwd, input_path, output_path, settings):
    """One file on a worker: ("ok", warnings, lines), ("failed", reason, lines)
    or ("forceable", reason, lines) for a refusal that --force would convert,
    the texts as bytes. The paths are the tool's, relative to the batch's
    folder `cwd`; a worker elsewhere (another machine) reaches them below it
    and names them in its messages as the tool would. Only the conversion's
    own refusals and failures are answers; anything else (a worker dying) is
    the scheduler's to retry."""
    if _same_folder(cwd, os.curdir):
        return _duvoz.convert_file(input_path, output_path, **settings)
    status, detail, lines = _duvoz.convert_file(os.path.join(cwd, input_path), os.path.join(cwd, output_path),
                                                **settings)
    if os.path.isabs(output_path):
        return status, detail, lines
    # The names in the messages are the output's or its folder's.
    prefix = os.path.join(cwd, b"")
    if status == "ok":
        return status, [text.replace(prefix, b"") for text in detail], lines
    return status, detail.replace(prefix, b""), lines


_HIDDEN_NAME_CHARACTERS = frozenset(string.ascii_letters + string.digits)


def _is_hidden_name_of(entry, names):
    """Whether `entry` is ".NAME." and six letters or digits, NAME one of `names`."""
    return (len(entry) > 8 and entry[0] == "." and entry[-7] == "." and entry[1:-7] in names
            and set(entry[-6:]) <= _HIDDEN_NAME_CHARACTERS)


def _temporaries(jobs):
    """Per output folder, the names there that have the form of the tool's
    hidden temporary file beside one of the outputs: ".NAME.XXXXXX"."""
    outputs = {}
    for job in jobs:
        if not job.problem:
            folder, name = os.path.split(os.path.abspath(job.output))
            outputs.setdefault(folder, set()).add(name)
    found = {}
    for folder, names in outputs.items():
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        found[folder] = {entry for entry in entries if _is_hidden_name_of(entry, names)}
    return found


def _remove_temporaries_of_this_run(jobs, before):
    """Where the output's filesystem has no unnamed files, a worker killed
    mid-file leaves the tool's hidden temporary file beside the output. Such
    a name that was not there before the run is this run's; anything else
    (a user's ".a.png.backup") stays."""
    for folder, names in _temporaries(jobs).items():
        for name in names - before.get(folder, set()):
            path = os.path.join(folder, name)
            try:
                if stat.S_ISREG(os.lstat(path).st_mode):
                    os.unlink(path)
            except OSError:
                pass


def _client(scheduler, workers):
    # Dask's own notices (a port taken, a slow start, the tracebacks of a
    # worker being restarted while the cluster closes) are not the batch's
    # messages, which are the tool's lines and nothing else: what the
    # cluster fails to do shows as the files it could not convert.
    warnings.filterwarnings("ignore", module=r"distributed(\.|$)")
    for name in ("distributed", "asyncio", "tornado"):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    # The same for the worker processes, which set up their logging from
    # Dask's configuration as they start: there they would tell, for one,
    # of the scratch folders that an interrupted run left, as they purge them.
    os.environ["DASK_LOGGING__DISTRIBUTED"] = "critical"
    # Nor, when a signal ends the run, multiprocessing's note that the
    # cluster's semaphores were not released, which its tracker process
    # prints after this one has gone.
    quiet_tracker = "ignore:resource_tracker:UserWarning"
    os.environ["PYTHONWARNINGS"] = ",".join(filter(None, [os.environ.get("PYTHONWARNINGS"), quiet_tracker]))
    import dask
    from distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler, timeout="10s"), None
    # Every task to a worker at once: the files are independent, and a worker
    # that waits for the scheduler between files (Dask's queuing) idles for
    # a round trip each time. Work stealing evens the load out.
    dask.config.set({"distributed.scheduler.worker-saturation": float("inf")})
    # A worker that died mid-run may still be named as holding answers when
    # they are gathered, and Dask retries connecting to it for the connect
    # timeout (30 s by default) before it computes them again; on 127.0.0.1
    # a worker that is there answers at once.
    dask.config.set({"distributed.comm.timeouts.connect": "2s"})
    cluster = LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        # The scheduler serves HTTP whatever the dashboard setting; on a port of
        # its own, so that parallel runs do not meet on the default one.
        dashboard_address="127.0.0.1:0",
        silence_logs=logging.CRITICAL,
        preload=[__name__],  # dask_setup below, in each worker process
    )
    return Client(cluster), cluster


def dask_setup(worker):
    """In a worker process of the local cluster: Ctrl-C, which reaches every
    process of the terminal's group, is the batch's to act on; a worker ends
    with the batch's process."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def run_batch(jobs, settings, client):
    """Converts `jobs` on the cluster of `client` with the tool's `settings`
    (format, max_pixels, force, strict); returns the exit status. The paths
    of the jobs are relative to the current folder, or absolute."""
    from distributed import as_completed

    bar = _duvoz.ProgressBar("files", len(jobs))
    failed = 0
    warned = 0
    forceable = 0  # refused files that --force would convert: the advice comes once
    lines = 0
    done = 0
    runnable = []
    for job in jobs:
        if job.problem:
            _duvoz.report_error(os.fsencode(job.input), job.problem)
            failed += 1
            done += 1
        else:
            runnable.append(job)
    # One message for all the tasks, and the answers gathered as they come:
    # waiting on each answer in turn costs milliseconds a file.
    run = f"duvoz-convert-{os.getpid()}-{time.monotonic_ns()}"
    futures = client.map(
        convert_task,
        [os.fsencode(os.getcwd())] * len(runnable),
        [os.fsencode(job.input) for job in runnable],
        [os.fsencode(job.output) for job in runnable],
        [settings] * len(runnable),
        key=[f"{run}-{index}" for index in range(len(runnable))],
        pure=False,
    )
    job_of = {future.key: job for future, job in zip(futures, runnable)}
    for future, answer in as_completed(futures, with_results=True, raise_errors=False):
        job = job_of[future.key]
        if future.status == "finished":
            status, detail, count = answer
        else:  # the task could not run: KilledWorker, a cancelled task
            problem = answer[1] if future.status == "error" else answer
            status, detail, count = "failed", f"the cluster could not convert it ({type(problem).__name__}: {problem})", 0
            detail = os.fsencode(detail)
        if status == "ok":
            for warning in detail:
                _duvoz.report_warning(os.fsencode(job.input), warning)
            if detail:
                warned += 1
        else:
            _duvoz.report_error(os.fsencode(job.input), detail)
            failed += 1
            forceable += status == "forceable"
        lines += count  # as the tool counts: every line decoded, also of a file that failed
        done += 1
        seconds = max(bar.seconds_elapsed(), 0.001)
        bar.update(done, f"{int(lines / seconds)} lines/s")
    bar.clear()
    if forceable:
        _duvoz.report_note(_duvoz.force_advice("--force", forceable))
    # As the tool counts: the three add up to the files, and only warnings exit 2.
    _duvoz.report_note(
        f"batch: {len(jobs) - failed - warned} converted, {warned} with warnings, {failed} failed "
        f"(of {len(jobs)} files), {lines} lines in {bar.seconds_elapsed():.1f} s"
    )
    return EXIT_FAILURE if failed else EXIT_WARNING if warned else 0


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write(f"duvoz: {message} (see python3 -m duvoz batch --help)\n")
        sys.exit(EXIT_USAGE)


def main(argv):
    parser = _Parser(prog="python3 -m duvoz batch", description=__doc__.split("\n\n")[0])
    parser.add_argument("inputs", nargs="+", help="IMG files and directories (searched for *.img)")
    parser.add_argument("-o", "--output-dir", required=True, help="directory for the converted files")
    parser.add_argument("--scheduler", help="address of a Dask scheduler (default: a local cluster)")
    parser.add_argument("-j", "--jobs", type=int, default=0, help="worker processes of the local cluster")
    parser.add_argument("-f", "--format", choices=["png", "pnm", "tiff"], default="png")
    parser.add_argument("--max-pixels", type=int, default=_duvoz.DEFAULT_MAX_PIXELS,
                        help="refuse images with more pixels than this")
    parser.add_argument("--strict", action="store_true",
                        help="treat a warning as an error: no output is left for that file")
    parser.add_argument("--force", action="store_true",
                        help="convert even when the module's image kind does not fit the file's plane count")
    args = parser.parse_args(argv)
    if args.jobs < 0 or args.max_pixels < 0:
        parser.error("-j and --max-pixels take a number of 0 or more")

    try:
        _duvoz.module_path()
    except _duvoz.Error as e:
        _duvoz.report_error(args.inputs[0], str(e))
        return EXIT_FAILURE
    try:
        os.makedirs(args.output_dir, exist_ok=True)
        if not os.path.isdir(args.output_dir):
            raise NotADirectoryError(0, "not a directory")
    except OSError as e:
        _duvoz.report_error(args.output_dir, "cannot create the output directory: " + (e.strerror or str(e)))
        return EXIT_FAILURE

    jobs = collect_jobs(args.inputs, args.output_dir, args.format)
    before = _temporaries(jobs)
    workers = args.jobs or os.cpu_count() or 1
    workers = max(1, min(workers, len(jobs)))
    _stop_on_signals()
    try:
        try:
            client, cluster = _client(args.scheduler, workers)
        except Exception as e:  # noqa: BLE001 (whatever Dask raises, one line)
            where = args.scheduler or "local cluster"
            what = "cannot reach the Dask scheduler" if args.scheduler else "cannot start a local Dask cluster"
            _duvoz.report_error(where, f"{what}: {e}")
            return EXIT_FAILURE
        try:
            settings = {"format": args.format, "max_pixels": args.max_pixels, "force": args.force,
                        "strict": args.strict}
            return run_batch(jobs, settings, client)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    except _Interrupted as stop:
        _remove_temporaries_of_this_run(jobs, before)
        # As the tool ends on a signal: by the signal itself, at once. The
        # workers of a local cluster end with this process; a scheduler of
        # its own drops the tasks of a client that has gone.
        signal.signal(stop.signum, signal.SIG_DFL)
        os.kill(os.getpid(), stop.signum)
        raise
    finally:
        _remove_temporaries_of_this_run(jobs, before)


class _Interrupted(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _stop_on_signals():
    def stop(signum, _frame):
        raise _Interrupted(signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        # Not where the caller ignores the signal (nohup) or handles it.
        if signal.getsignal(signum) in (signal.SIG_DFL, signal.default_int_handler):
            signal.signal(signum, stop)
