"""tessaroll-dask against tessaroll-scan: the same bytes out, whatever the
cluster goes through.

Run by CTest with TESSAROLL_SCAN (the built scanner) and TESSAROLL_DASK (the
program) in the environment. Every cluster here is a local one on 127.0.0.1.
"""

import contextlib
import fcntl
import http.client
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import termios
import textwrap
import threading
import time
import urllib.request
import warnings

import psutil
import pytest

SCANNER = pathlib.Path(os.environ["TESSAROLL_SCAN"])
PROGRAM = pathlib.Path(os.environ["TESSAROLL_DASK"])
REPO = pathlib.Path(__file__).resolve().parents[2]
# The shared corpus lies beside the repository, in CI too; the project's own
# fixtures stand in where it does not.
CORPUS = next(folder for folder in (REPO.parent / "shared" / "corpus", REPO / "tests" / "fixtures")
              if any(folder.glob("*.jpg")))
# How many files a scan of the corpus gives, so that the counts below hold
# whichever corpus stands in.
FILES = sum(1 for name in CORPUS.iterdir() if name.suffix.lower() in (".jpg", ".jpeg"))
# A few thousand files in all, whichever corpus it is.
COPIES = max(60, -(-2500 // FILES))
# Enough copies for a run of many small tasks, of which only a few are in
# flight at once.
STREAMED = ["copy%03d" % copy for copy in range(max(4, -(-164 // FILES)))]


def scan(*arguments, cwd=None):
    return subprocess.run([str(SCANNER), *arguments], capture_output=True, cwd=cwd)


def with_scanner(fakes=None):
    """The environment with the scanner on PATH, and any fakes before it."""
    folders = ([str(fakes)] if fakes else []) + [str(SCANNER.parent), os.environ["PATH"]]
    return dict(os.environ, PATH=":".join(folders))


def dask(*arguments, path=None, cwd=None, timeout=120, stdin=None):
    environment = with_scanner(path)
    return subprocess.run([sys.executable, str(PROGRAM), *arguments], capture_output=True,
                          cwd=cwd, env=environment, timeout=timeout, input=stdin)


def fake_scanner(folder, body):
    """A program named tessaroll-scan in `folder` that runs `body` (Python)
    with the names it was handed in `names` and the real scanner in `REAL`.
    It stands for the workers' scanner: the run of --report-unreadable that
    tessaroll-dask makes itself, for the files of the tasks that failed, is
    the real scanner's."""
    folder.mkdir(exist_ok=True)
    program = folder / "tessaroll-scan"
    program.write_text("#!/usr/bin/python3\n" + textwrap.dedent("""\
        import os, signal, subprocess, sys, time
        REAL = %r
        names = sys.stdin.buffer.read()
        def real():
            sys.exit(subprocess.run([REAL] + sys.argv[1:], input=names).returncode)
        if "--report-unreadable" in sys.argv:
            real()
        """ % str(SCANNER)) + textwrap.dedent(body))
    program.chmod(0o755)
    return folder


def held_scanner(folder, release):
    """A fake_scanner whose tasks wait, a minute at most, until the file
    `release` exists, and then scan as the real scanner does."""
    return fake_scanner(folder, """\
        deadline = time.monotonic() + 60
        while names and not os.path.exists(%r) and time.monotonic() < deadline:
            time.sleep(0.05)
        real()
        """ % str(release))


def local_workers(pid, busy=None):
    """The worker processes of the local cluster that the program `pid`
    started (spawned processes of its own), only those busy with a scanner
    or only those idle when `busy` says; one that ends while it is looked at
    is left out."""
    found = []
    with contextlib.suppress(psutil.Error):
        for child in psutil.Process(pid).children():
            with contextlib.suppress(psutil.Error):
                if "spawn_main" in " ".join(child.cmdline()) and (
                        busy is None or bool(child.children()) == busy):
                    found.append(child)
    return found


def read_all_the_while(process):
    """Reads the process's standard output and error in threads of their
    own, so that neither pipe fills and stops the program while the test
    watches it; gives what waits for the end and returns both."""
    read = {}
    readers = [threading.Thread(target=lambda name=name: read.update(
        {name: getattr(process, name).read()})) for name in ("stdout", "stderr")]
    for reader in readers:
        reader.start()

    def wait(timeout):
        process.wait(timeout=timeout)
        for reader in readers:
            reader.join(timeout=timeout)
        return read["stdout"], read["stderr"]
    return wait


@pytest.fixture(scope="module")
def corpus_copies(tmp_path_factory):
    """The corpus and COPIES copies of it, a few thousand files in folders."""
    root = tmp_path_factory.mktemp("copies")
    shutil.copytree(CORPUS, root / "corpus")
    for copy in range(COPIES):
        shutil.copytree(CORPUS, root / ("copy%03d" % copy))
    return root


@pytest.fixture(scope="module")
def odd_tree(tmp_path_factory):
    """A tree with everything the walk must get right: letter case, names
    that are not UTF-8 or hold control bytes, links to files and folders, a
    loop of links, files that are not JPEG and a folder named like one."""
    root = pathlib.Path(tmp_path_factory.mktemp("odd"))
    # Every other name holds the trace, so that both lists of names have some.
    pictures = [(CORPUS / "Nikon.jpg").read_bytes(), (CORPUS / "PhotoMechanic.jpg").read_bytes()]
    base = os.fsencode(str(root))
    names = [b"A.JPG", b"b.Jpeg", b"c.jpg", b"d.jpeg.txt", b"e.jpegx", b"caf\xe9.jpg",
             b"line\nbreak.jpg", b"tab\there.jpg", b"esc\x1b[31m.jpg", b"\xc2\x9bcsi.jpg",
             b"blank name.jpg", b"Z.jpg", b"_.jpg"]
    for folder in (b"", b"/sub", b"/sub/deeper", b"/Upper.JPG"):
        os.makedirs(base + folder, exist_ok=True)
        for number, name in enumerate(names):
            with open(base + folder + b"/" + name, "wb") as file:
                file.write(pictures[number % 2])
    with open(base + b"/not-a-jpeg.jpg", "wb") as file:
        file.write(b"plain text, no picture")
    with open(base + b"/empty.jpg", "wb"):
        pass
    os.symlink(CORPUS / "ExifTool.jpg", base + b"/link-to-file.jpg")
    os.symlink(b"missing.jpg", base + b"/dangling.jpg")
    os.symlink(base + b"/sub", base + b"/link-to-folder.jpg")
    os.symlink(b"..", base + b"/sub/deeper/loop")
    return root


def expected_json(*paths, cwd=None):
    done = scan("--json", *paths, cwd=cwd)
    assert done.stdout
    return done


# The name of a JSON line's file as it stands there, a JSON string.
JSON_PATH = re.compile(rb'\{"path":("(?:[^"\\]|\\.)*")')


def unreadable_bytes(paths, reason, output=(), cwd=None):
    """What tessaroll-dask writes for the files of a scan of `paths` that it
    reports as unreadable for `reason`, made from the scanner's own bytes:
    with --json, each file's line as the scanner writes it for a file that
    cannot be read (its name's members from its own line, the members after
    the error from its line for a file that is not there); on standard
    error, a line under tessaroll-dask's name with the name as the scanner
    shows it in its listing."""
    reason = reason.encode()
    names = scan("--list-files", *paths, cwd=cwd).stdout.split(b"\n")[:-1]
    assert names
    complaints = b"".join(b'tessaroll-dask: cannot read "%s": %s.\n' % (name, reason)
                          for name in names)
    if "--json" not in output:
        return b"", complaints
    missing = scan(*output, "/nonexistent/none.jpg").stdout
    tail = missing[missing.index(b',"jpeg":'):]
    lines = b""
    for line in scan(*output, *paths, cwd=cwd).stdout.split(b"\n")[:-1]:
        name = JSON_PATH.match(line).group(1)[1:-1]
        lines += line[:line.index(b',"readable":')] + b',"readable":false,"error":"Cannot read \\"' \
            + name + b'\\": ' + reason + b'."' + tail
    return lines, complaints


# --- the real scanner, on a cluster of two workers --------------------------

def test_json_and_text_are_those_of_the_scanner_byte_for_byte(corpus_copies):
    for output in (["--json"], []):
        expected = scan(*output, "corpus", "copy000", cwd=corpus_copies)
        expected_all = scan(*output, ".", cwd=corpus_copies)
        done = dask("--workers", "2", "--files-per-task", "64", *output, "corpus", "copy000", ".",
                    cwd=corpus_copies)
        assert done.stderr == b""
        assert done.stdout == expected.stdout + expected_all.stdout
        assert done.returncode == expected.returncode
    assert len(expected_all.stdout.splitlines()) >= (COPIES + 1) * FILES


def test_the_look_at_the_pixels_is_handed_to_the_scanner(tmp_path):
    # Made at build time with ImageMagick, jpegtran and exiftool: a camera-like
    # file with a thumbnail of its own pixels, and two edits that kept it.
    made = pathlib.Path(os.environ["TESSAROLL_THUMBNAILS"])
    for name in ("scene.jpg", "cropped.jpg", "painted.jpg"):
        shutil.copy(made / name, tmp_path / name)
    expected = scan("--deep", "--json", ".", cwd=tmp_path)
    told = sorted(line["path"] for line in map(json.loads, expected.stdout.splitlines())
                  if any(trace["kind"] == "thumbnail-mismatch" for trace in line["traces"]))
    assert told == ["./cropped.jpg", "./painted.jpg"], expected.stdout
    done = dask("--workers", "1", "--deep", "--json", ".", cwd=tmp_path)
    assert done.stderr == b""
    assert done.stdout == expected.stdout
    assert done.returncode == expected.returncode


def test_the_walk_is_the_scanners_over_links_odd_names_and_letter_case(odd_tree):
    # Names only, one a line (escaped) or NUL after each, show the walk too.
    for output in (["--json"], [], ["-l"], ["--files-without-trace"], ["--files-with-trace", "-0"],
                   ["--files-without-trace", "-0"]):
        expected = scan(*output, str(odd_tree), str(odd_tree) + "/", str(odd_tree / "c.jpg"),
                        str(odd_tree / "link-to-folder.jpg"), str(odd_tree / "no-such.jpg"))
        done = dask("--workers", "2", "--files-per-task", "3", *output, str(odd_tree),
                    str(odd_tree) + "/", str(odd_tree / "c.jpg"),
                    str(odd_tree / "link-to-folder.jpg"), str(odd_tree / "no-such.jpg"))
        assert done.stdout == expected.stdout
        assert done.stderr == expected.stderr
        assert done.returncode == expected.returncode == 2
        # Some name came out escaped, or NUL-separated.
        assert b"\\" in expected.stdout or b"\0" in expected.stdout, output
    paths = [json.loads(line)["path"] for line in scan("--json", str(odd_tree)).stdout.splitlines()]
    assert any("\ufffd" in path for path in paths)
    assert not any("loop" in path for path in paths)


def test_a_list_from_standard_input_is_scanned_before_the_paths(odd_tree):
    listed = [str(odd_tree / "sub"), str(odd_tree / "line\nbreak.jpg"), str(odd_tree / "A.JPG")]
    nul_list = b"".join(os.fsencode(name) + b"\0" for name in listed)
    expected = scan("--json", *listed, str(odd_tree / "c.jpg"))
    done = dask("--workers", "2", "--files-per-task", "4", "--json", "--files-from", "-", "-0",
                str(odd_tree / "c.jpg"), stdin=nul_list)
    assert done.stdout == expected.stdout
    assert done.returncode == expected.returncode


def test_a_list_of_lines_from_a_file_is_scanned_before_the_paths(odd_tree, tmp_path):
    # A blank line is no name; a name with a line feed cannot be in such a list.
    listed = [str(odd_tree / "sub"), "", str(odd_tree / "esc\x1b[31m.jpg"), str(odd_tree / "Z.jpg")]
    (tmp_path / "list").write_bytes(b"".join(os.fsencode(name) + b"\n" for name in listed))
    expected = scan("--json", "--files-from", str(tmp_path / "list"), str(odd_tree / "c.jpg"))
    done = dask("--workers", "2", "--files-per-task", "4", "--json", "--files-from",
                str(tmp_path / "list"), str(odd_tree / "c.jpg"))
    assert done.stdout == expected.stdout
    assert done.stderr == expected.stderr == b""
    assert done.returncode == expected.returncode


# Lines of a list of lines that hold a NUL byte, among ordinary names: no
# name can hold one, so each line names no file and no piece of it is
# scanned. The scanner says so of each line in its place; so must the cluster.
NUL_LINES = [b"a.jpg\0b.jpg", b"\0a.jpg", b"a.jpg\0", b"\0", b"b.jpg\0\0a.jpg"]


def list_with_nul_lines(folder):
    shutil.copyfile(REPO / "tests" / "fixtures" / "Nikon.jpg", folder / "a.jpg")
    shutil.copyfile(REPO / "tests" / "fixtures" / "ExifTool.jpg", folder / "b.jpg")
    lines = [b"a.jpg"] + NUL_LINES[:2] + [b"b.jpg"] + NUL_LINES[2:] + [b"a.jpg"]
    (folder / "list").write_bytes(b"".join(line + b"\n" for line in lines))
    return lines


@pytest.mark.parametrize("output", [["--json"], [], ["-l", "-Z"]], ids=["json", "text", "names"])
def test_a_line_with_a_nul_byte_is_told_as_the_scanner_tells_it(tmp_path, output):
    list_with_nul_lines(tmp_path)
    expected = scan(*output, "--files-from", "list", cwd=tmp_path)
    assert expected.stderr.count(b"a name cannot hold a NUL byte") == len(NUL_LINES)
    done = dask("--workers", "2", "--files-per-task", "2", *output, "--files-from", "list",
                cwd=tmp_path)
    assert done.stdout == expected.stdout
    assert done.stderr == expected.stderr
    assert done.returncode == expected.returncode == 2


def test_a_lost_task_of_a_line_with_a_nul_byte_reports_the_line_whole(tmp_path):
    lines = list_with_nul_lines(tmp_path)
    # Only the listing and the tasks of such lines get their list one a line.
    fakes = fake_scanner(tmp_path / "dying", """\
        if "-z" not in sys.argv and "--list-files" not in sys.argv:
            os.kill(os.getpid(), signal.SIGSEGV)
        real()
        """)
    done = dask("--workers", "2", "--files-per-task", "2", "--retries", "1", "--json",
                "--files-from", "list", path=fakes, cwd=tmp_path)
    results = [json.loads(line) for line in done.stdout.splitlines()]
    assert [result["path"].encode() for result in results] == lines
    for result in results:
        if "\0" in result["path"]:
            assert not result["readable"]
            assert result["error"].startswith('Cannot read "%s": its scan failed on every try'
                                              % result["path"])
        else:
            assert result["readable"]
    assert done.returncode == 2


def without_override(command):
    """The command without the capabilities that let root pass over a
    folder's permissions, so that a folder can be made unlistable."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"] + command


def test_a_folder_that_cannot_be_listed_is_told_once_in_its_place(tmp_path):
    for name in ("a.jpg", "locked/hidden.jpg", "z.jpg"):
        (tmp_path / "top" / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "top" / name).write_bytes((CORPUS / "Nikon.jpg").read_bytes())
    (tmp_path / "top" / "locked").chmod(0)
    try:
        expected = subprocess.run(without_override([str(SCANNER), "--json", "top"]),
                                  capture_output=True, cwd=tmp_path)
        done = subprocess.run(without_override(
            [sys.executable, str(PROGRAM), "--workers", "1", "--json", "top"]),
            capture_output=True, cwd=tmp_path, env=with_scanner(), timeout=120)
    finally:
        (tmp_path / "top" / "locked").chmod(0o755)
    assert [json.loads(line)["path"] for line in expected.stdout.splitlines()] == [
        "top/a.jpg", "top/locked", "top/z.jpg"]
    assert done.stdout == expected.stdout
    assert done.stderr == expected.stderr == \
        b'tessaroll-scan: cannot read the folder "top/locked": Permission denied.\n'
    assert done.returncode == expected.returncode == 2


def test_options_stand_among_the_paths_until_a_double_dash(tmp_path):
    (tmp_path / "-x.jpg").write_bytes((CORPUS / "Nikon.jpg").read_bytes())
    arguments = [str(CORPUS / "Nikon.jpg"), "--json", str(CORPUS / "XMP.jpg"), "--", "-x.jpg",
                 "--json"]
    expected = scan(*arguments, cwd=tmp_path)
    done = dask("--workers", "1", *arguments, cwd=tmp_path)
    assert done.stdout == expected.stdout
    assert done.stderr == expected.stderr
    assert done.returncode == expected.returncode == 2


def test_a_killed_worker_costs_nothing(corpus_copies, tmp_path):
    # Slow enough that the run is still going when one of its workers dies.
    fakes = fake_scanner(tmp_path / "slow", """\
        time.sleep(0.15)
        real()
        """)
    expected = expected_json(".", cwd=corpus_copies)
    process = subprocess.Popen(
        [sys.executable, str(PROGRAM), "--workers", "2", "--files-per-task", "15", "--json", "."],
        cwd=corpus_copies, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=with_scanner(fakes))
    # Read all along: were the results left in the pipe, the run would stop
    # once it is full, its workers idle, and a test that looks late would
    # find none busy.
    ended = read_all_the_while(process)
    killed = None
    listening = set()
    deadline = time.monotonic() + 60
    while killed is None and time.monotonic() < deadline and process.poll() is None:
        program = psutil.Process(process.pid)
        for member in [program] + program.children(recursive=True):
            with contextlib.suppress(psutil.Error):
                listening |= {connection.laddr.ip for connection in member.connections("inet")
                              if connection.status == psutil.CONN_LISTEN}
        # One busy with a scanner is the one to kill.
        for child in local_workers(process.pid, busy=True)[:1]:
            child.send_signal(signal.SIGKILL)
            killed = child.pid
        time.sleep(0.05)
    stdout, stderr = ended(120)
    assert killed is not None, "no worker was busy with a scanner"
    # The scheduler, the workers and their HTTP servers: loopback only.
    assert listening == {"127.0.0.1"}
    assert stdout == expected.stdout, stderr
    assert process.returncode == expected.returncode


ATTACK = """\
import os, sys
from distributed import Client, Security
# Plain TCP, and TLS with a certificate of the attacker's own.
for address, security in (("tcp://" + sys.argv[1], None),
                          ("tls://" + sys.argv[1], Security.temporary())):
    try:
        with Client(address, security=security, timeout=3) as client:
            print("ran as", client.run(os.getuid))
    except Exception as error:
        print("refused:", type(error).__name__)
"""


def as_another_user(command):
    """The command as nobody when the tests run as root; as ourselves, only
    without the run's credentials, when they do not."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command


def listening_ports(pid):
    ports = set()
    program = psutil.Process(pid)
    for member in [program] + program.children(recursive=True):
        with contextlib.suppress(psutil.Error):
            ports |= {connection.laddr.port for connection in member.connections("inet")
                      if connection.status == psutil.CONN_LISTEN}
    return ports


def test_the_local_cluster_is_private_to_the_run(tmp_path):
    # The scanners wait until the attack is over, so that the cluster is
    # busy with the scan while another user tries it.
    release = tmp_path / "release"
    fakes = held_scanner(tmp_path / "waiting", release)
    # A stand-in for /tmp, shared and sticky as it is, so that whatever the
    # run leaves in the shared folder can be seen there.
    shared = tmp_path / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    files = [str(CORPUS / name) for name in ("Nikon.jpg", "XMP.jpg", "ExifTool.jpg")]
    process = subprocess.Popen(
        [sys.executable, str(PROGRAM), "--workers", "2", "--files-per-task", "1", "--json",
         *files], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=dict(with_scanner(fakes), TMPDIR=str(shared)))
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None and not local_workers(
                process.pid, busy=True):
            time.sleep(0.05)
        ports = listening_ports(process.pid)
        assert ports, "the local cluster did not start"
        # The run's files: one folder of its own, which only we can enter.
        inside = list(shared.iterdir())
        assert len(inside) == 1 and inside[0].is_dir(), inside
        assert inside[0].stat().st_mode & 0o7777 == 0o700
        attacks = [subprocess.Popen(as_another_user(
            ["/usr/bin/python3", "-c", ATTACK, "127.0.0.1:%d" % port]),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd="/",
            env=dict(os.environ, HOME="/nonexistent")) for port in ports]
        answers = [attack.communicate(timeout=60)[0] for attack in attacks]
        # The small HTTP servers answer nothing but "not found".
        pages = []
        for port in ports:
            for page in ("/info/main/workers.html", "/json/identity.json", "/metrics", "/health"):
                # A port of Dask's own protocol answers no HTTP at all.
                with contextlib.suppress(OSError, http.client.HTTPException):
                    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, page),
                                                timeout=3) as response:
                        pages.append((port, page, response.status))
    finally:
        release.touch()
        stdout, stderr = process.communicate(timeout=120)
    assert not any(b"ran as" in answer for answer in answers), answers
    assert sum(answer.count(b"refused:") for answer in answers) == 2 * len(ports)
    assert pages == []
    expected = expected_json(*files)
    assert stdout == expected.stdout
    assert stderr == b""
    assert process.returncode == expected.returncode
    # Nothing of the run is left behind.
    assert list(shared.iterdir()) == []


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP])
def test_a_run_ended_by_a_signal_takes_its_cluster_and_folder_with_it(tmp_path, number):
    fakes = fake_scanner(tmp_path / "slow", """\
        time.sleep(10 if names else 0)
        real()
        """)
    shared = tmp_path / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    process = subprocess.Popen(
        [sys.executable, str(PROGRAM), "--workers", "2", "--files-per-task", "1", "--json",
         str(CORPUS)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=dict(with_scanner(fakes), TMPDIR=str(shared)))
    started = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None and len(started) < 2:
        started = local_workers(process.pid, busy=True)
        time.sleep(0.05)
    assert len(started) == 2, "the workers did not start scanning"
    process.send_signal(number)
    stdout, stderr = process.communicate(timeout=60)
    assert process.returncode == -number
    assert stderr == b""
    assert list(shared.iterdir()) == []
    _, alive = psutil.wait_procs(started, timeout=10)
    assert alive == []


class RunningCluster:
    """A cluster of `dask scheduler` and `dask worker` processes on
    127.0.0.1, with TLS from a certificate made for the test, as whoever runs
    a cluster sets it up, so that no other user of the machine can use it;
    tessaroll-dask is given the settings with --security."""

    # Every listener on the loopback address, the HTTP servers too.
    LOOPBACK = ["--host", "127.0.0.1", "--no-dashboard", "--dashboard-address", "127.0.0.1:0"]

    def __init__(self, folder, fakes=None):
        from distributed import Security
        folder.mkdir(mode=0o700)
        self.folder = folder
        made = Security.temporary()
        for name, text in (("ca.pem", made.tls_ca_file), ("cert.pem", made.tls_client_cert),
                           ("key.pem", made.tls_client_key)):
            (folder / name).write_text(text)
        self.tls = ["--tls-ca-file", str(folder / "ca.pem"), "--tls-cert",
                    str(folder / "cert.pem"), "--tls-key", str(folder / "key.pem")]
        self.settings = folder / "security.yaml"
        self.settings.write_text(textwrap.dedent("""\
            distributed:
              comm:
                require-encryption: true
                tls:
                  ca-file: %s
                  client: {cert: %s, key: %s}
            """ % (folder / "ca.pem", folder / "cert.pem", folder / "key.pem")))
        port = closed_port()
        self.address = "tls://127.0.0.1:%d" % port
        self.environment = with_scanner(fakes)
        self.workers = []
        self.scheduler = subprocess.Popen(
            ["/usr/bin/dask", "scheduler", "--port", str(port), "--protocol", "tls",
             *self.LOOPBACK, *self.tls],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.environment,
            cwd=folder)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.1)

    def add_worker(self, threads=2):
        self.workers.append(subprocess.Popen(
            ["/usr/bin/dask", "worker", self.address, "--nthreads", str(threads), "--no-nanny",
             "--local-directory", str(self.folder), *self.LOOPBACK, *self.tls],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.environment,
            cwd=self.folder))
        return self.workers[-1]

    def wait_for_workers(self, count):
        """Waits until `count` workers have joined the scheduler, for a test
        whose run must find them there: on a busy machine a worker can take
        longer to start than a short --connect-timeout."""
        from distributed import Client, Security
        security = Security(tls_ca_file=str(self.folder / "ca.pem"),
                            tls_client_cert=str(self.folder / "cert.pem"),
                            tls_client_key=str(self.folder / "key.pem"), require_encryption=True)
        # Tornado's own deprecation warnings, for a client made outside a
        # running event loop, say nothing about this program.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            with Client(self.address, security=security, timeout=60) as client:
                client.wait_for_workers(count, timeout=60)

    def close(self):
        for process in self.workers + [self.scheduler]:
            if process.poll() is None:
                process.terminate()
            process.wait(timeout=30)


@contextlib.contextmanager
def running_cluster(folder, fakes=None):
    cluster = RunningCluster(folder, fakes)
    try:
        yield cluster
    finally:
        cluster.close()


def test_a_running_cluster_of_dask_scheduler_and_dask_worker_is_used(corpus_copies, tmp_path):
    with running_cluster(tmp_path / "cluster") as cluster:
        address = cluster.address
        # No worker yet: told within the time to connect.
        alone = dask("--scheduler", address, "--security", str(cluster.settings),
                     "--connect-timeout", "1", "--json", "corpus", cwd=corpus_copies)
        assert alone.returncode == 2 and alone.stdout == b""
        assert alone.stderr.startswith(b"tessaroll-dask: no worker has joined the scheduler at " +
                                       address.encode())
        worker = cluster.add_worker()
        # The worker may still be starting: tessaroll-dask waits for it
        # within its time to connect.
        done = dask("--scheduler", address, "--security", str(cluster.settings),
                    "--connect-timeout", "30", "--files-per-task", "50",
                    "--json", "corpus", "copy000", cwd=corpus_copies)
        expected = scan("--json", "corpus", "copy000", cwd=corpus_copies)
        assert done.stderr == b""
        assert done.stdout == expected.stdout
        assert done.returncode == expected.returncode
        for process in (cluster.scheduler, worker):
            assert {connection.laddr.ip for connection in psutil.Process(process.pid).connections(
                "inet") if connection.status == psutil.CONN_LISTEN} == {"127.0.0.1"}


def test_the_security_settings_of_a_running_cluster_are_passed_on_or_told(tmp_path):
    (tmp_path / "list.yaml").write_text("- not\n- settings\n")
    (tmp_path / "broken.yaml").write_text("distributed: [\n")
    (tmp_path / "no-key.yaml").write_text(
        "distributed: {comm: {tls: {ca-file: %s, client: {cert: %s}}}}\n" %
        (tmp_path / "none.pem", tmp_path / "none.pem"))
    with running_cluster(tmp_path / "cluster") as cluster:
        cluster.add_worker()
        plain = cluster.address.replace("tls://", "tcp://")
        for arguments, told in (
                ([], b"the scheduler at %s speaks TLS: give the certificates its cluster uses in "
                     b"--security FILE or in Dask's configuration." % cluster.address.encode()),
                (["--security", str(tmp_path / "none.yaml")],
                 b'cannot read the security settings "%s": No such file or directory.' %
                 bytes(tmp_path / "none.yaml")),
                (["--security", str(tmp_path / "list.yaml")],
                 b'the security settings "%s" are no settings of Dask\'s' %
                 bytes(tmp_path / "list.yaml")),
                (["--security", str(tmp_path / "broken.yaml")],
                 b'the security settings "%s" are no YAML' % bytes(tmp_path / "broken.yaml")),
                (["--security", str(tmp_path / "no-key.yaml")],
                 b'the security settings of "%s" cannot be used: No such file or directory' %
                 bytes(tmp_path / "no-key.yaml"))):
            done = dask("--scheduler", cluster.address, *arguments, "--json", str(CORPUS))
            assert (done.returncode, done.stdout) == (2, b""), arguments
            assert done.stderr.startswith(b"tessaroll-dask: " + told), done.stderr
            assert done.stderr.count(b"\n") == 1, done.stderr
        done = dask("--scheduler", plain, "--security", str(cluster.settings), "--json",
                    str(CORPUS))
        assert done.stderr == b'tessaroll-dask: the security settings of "%s" ask for TLS, and ' \
            b"%s is no tls:// address.\n" % (bytes(cluster.settings), plain.encode())
        # The local cluster makes its own.
        done = dask("--security", str(cluster.settings), "--json", str(CORPUS))
        assert done.returncode == 2 and b"--security goes with --scheduler" in done.stderr


def results_or_not_scanned(done, paths, cwd, reason):
    """Checks that each result is the scanner's, or its file reported as not
    scanned for `reason`, byte for byte, in the order of the list, each of
    those named on standard error after the line that tells what happened;
    returns how many of each."""
    results = done.stdout.split(b"\n")
    wanted = expected_json(*paths, cwd=cwd).stdout.split(b"\n")
    unread, complaints = unreadable_bytes(paths, "it was not scanned (%s)" % reason, ["--json"],
                                          cwd=cwd)
    unread = unread.split(b"\n")
    complaints = complaints.split(b"\n")
    assert len(results) == len(wanted)
    lost = [at for at, (result, same) in enumerate(zip(results, wanted)) if result != same]
    assert [results[at] for at in lost] == [unread[at] for at in lost]
    assert done.stderr.split(b"\n")[1:] == [complaints[at] for at in lost] + [b""]
    return len(results) - 1 - len(lost), len(lost)


def mid_run(cluster, arguments, cwd, end):
    """tessaroll-dask on the running cluster, with `end` called once the
    first result is out; what it wrote, within a minute, and in `told_after`
    the seconds from `end` to its end."""
    process = subprocess.Popen(
        [sys.executable, str(PROGRAM), "--scheduler", cluster.address, "--security",
         str(cluster.settings), *arguments], cwd=cwd, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, env=cluster.environment)
    # Within a minute, or it hangs.
    limit = threading.Timer(60, process.kill)
    limit.start()
    # Standard error is read all along: a line for each file not scanned
    # could otherwise fill its pipe while standard output is read.
    errors = []
    reader = threading.Thread(target=lambda: errors.append(process.stderr.read()))
    reader.start()
    try:
        first = process.stdout.readline()
        end()
        ended = time.monotonic()
        stdout = first + process.stdout.read()
        process.wait()
        reader.join()
        stderr = errors[0]
    finally:
        limit.cancel()
    assert process.returncode != -signal.SIGKILL, "still running after a minute"
    done = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
    done.told_after = time.monotonic() - ended
    return done


def test_a_running_cluster_left_without_workers_mid_run_is_told(corpus_copies, tmp_path):
    fakes = fake_scanner(tmp_path / "slow", """\
        time.sleep(0.3 if names else 0)
        real()
        """)
    with running_cluster(tmp_path / "cluster", fakes) as cluster:
        worker = cluster.add_worker()
        cluster.wait_for_workers(1)
        done = mid_run(cluster, ["--connect-timeout", "2", "--files-per-task", "2", "--json",
                                 "corpus"], corpus_copies, worker.kill)
        address = cluster.address
    assert done.returncode == 2
    assert done.stderr.splitlines()[0] == (
        b"tessaroll-dask: the scheduler at %s has had no worker for 2 s; the files not scanned "
        b"are reported as unreadable." % address.encode())
    scanned, lost = results_or_not_scanned(
        done, ["corpus"], corpus_copies,
        "no worker was left at the scheduler at %s for 2 s" % address)
    assert scanned and lost


def test_a_scheduler_that_dies_mid_run_is_told_as_such(corpus_copies, tmp_path):
    fakes = fake_scanner(tmp_path / "slow", """\
        time.sleep(0.3 if names else 0)
        real()
        """)
    with running_cluster(tmp_path / "cluster", fakes) as cluster:
        cluster.add_worker()
        cluster.wait_for_workers(1)
        done = mid_run(cluster, ["--files-per-task", "2", "--json", "corpus"], corpus_copies,
                       cluster.scheduler.kill)
        address = cluster.address
    # Told at once, not after the time it takes to give up reconnecting.
    assert done.told_after < 30
    assert done.returncode == 2
    assert done.stderr.splitlines()[0] == (
        b"tessaroll-dask: lost the connection to the scheduler at %s before the scan was done; "
        b"the files not scanned are reported as unreadable." % address.encode())
    scanned, lost = results_or_not_scanned(
        done, ["corpus"], corpus_copies,
        "the connection to the scheduler at %s was lost" % address)
    assert scanned and lost
    assert b"every try" not in done.stderr


# --- fake scanners ------------------------------------------------------------

def test_a_task_that_dies_on_every_try_gives_unreadable_files(corpus_copies, tmp_path):
    fakes = fake_scanner(tmp_path / "dying", """\
        if b"Nikon.jpg" in names:
            os.kill(os.getpid(), signal.SIGSEGV)
        real()
        """)
    # One file a task, so that only the poisoned one is lost.
    done = dask("--workers", "2", "--files-per-task", "1", "--retries", "1", "--json", "corpus",
                path=fakes, cwd=corpus_copies)
    expected = scan("--json", "corpus", cwd=corpus_copies).stdout.splitlines(keepends=True)
    unread, complaint = unreadable_bytes(
        ["corpus/Nikon.jpg"],
        "its scan failed on every try (the scanner was ended by signal %d)" % signal.SIGSEGV,
        ["--json"], cwd=corpus_copies)
    nikon = [at for at, line in enumerate(expected) if b'"corpus/Nikon.jpg"' in line]
    assert len(nikon) == 1
    expected[nikon[0]] = unread
    assert done.stdout == b"".join(expected)
    assert done.stderr == complaint
    assert done.returncode == 2


@pytest.fixture(scope="module")
def odd_names(tmp_path_factory):
    """Pictures whose names hold control bytes, C1 controls in UTF-8 and
    alone, and bytes that are not UTF-8."""
    root = tmp_path_factory.mktemp("names")
    picture = (CORPUS / "Nikon.jpg").read_bytes()
    for name in (b"caf\xe9.jpg", b"csi\x9b\xff.jpg", b"esc\x1b[31m.jpg", b"line\nbreak.jpg",
                 b"\xc2\x9bc1.jpg", b"plain.jpg"):
        with open(os.fsencode(str(root)) + b"/" + name, "wb") as file:
            file.write(picture)
    return root


LOST_OUTPUTS = [["--json"], ["--json", "--no-traces"], [], ["-l", "-Z"],
                ["--explain", "--lang", "RU", "--deep"]]


@pytest.mark.parametrize("output", LOST_OUTPUTS,
                         ids=["json", "json-without-traces", "text", "names", "explained"])
def test_a_lost_task_gives_the_scanners_bytes_for_its_files(odd_names, tmp_path, output):
    fakes = fake_scanner(tmp_path / "dying", """\
        if names:
            os.kill(os.getpid(), signal.SIGKILL)
        real()
        """)
    done = dask("--workers", "1", "--retries", "0", *output, str(odd_names), path=fakes)
    stdout, stderr = unreadable_bytes(
        [str(odd_names)], "its scan failed on every try (the scanner was ended by signal 9)",
        output)
    assert done.stdout == stdout
    assert done.stderr == stderr
    assert b"\x9b" not in stderr and b"\x1b" not in stderr
    assert done.returncode == 2


def test_a_lost_task_in_json_names_its_files_as_the_scanner_writes_them(odd_tree, tmp_path):
    fakes = fake_scanner(tmp_path / "dying", """\
        if names:
            os.kill(os.getpid(), signal.SIGKILL)
        real()
        """)
    done = dask("--workers", "1", "--retries", "0", "--json", str(odd_tree), path=fakes)
    names = [(result["path"], result.get("path_bytes"), result["readable"])
             for result in map(json.loads, done.stdout.splitlines())]
    expected = [(result["path"], result.get("path_bytes"), False)
                for result in map(json.loads, scan("--json", str(odd_tree)).stdout.splitlines())]
    assert names == expected
    assert any(path_bytes for _, path_bytes, _ in names)
    assert (done.stdout, done.stderr) == unreadable_bytes(
        [str(odd_tree)], "its scan failed on every try (the scanner was ended by signal 9)",
        ["--json"])
    assert done.returncode == 2


def test_each_task_gets_its_names_on_standard_input_and_results_stream(corpus_copies, tmp_path):
    log = tmp_path / "calls"
    fakes = fake_scanner(tmp_path / "recording", """\
        import json
        with open(%r, "a") as log:
            log.write(json.dumps({"arguments": sys.argv[1:], "names": names.decode("latin-1"),
                                  "started": time.time()}) + "\\n")
        time.sleep(0.05)
        real()
        """ % str(log))
    process = subprocess.Popen(
        [sys.executable, str(PROGRAM), "--workers", "2", "--files-per-task", "2", "--json",
         *STREAMED], cwd=corpus_copies, stdout=subprocess.PIPE,
        env=with_scanner(fakes))
    first_line = process.stdout.readline()
    first_seen = time.time()
    rest = process.stdout.read()
    assert process.wait(timeout=60) == expected_json(*STREAMED, cwd=corpus_copies).returncode
    calls = [json.loads(line) for line in log.read_text().splitlines()]
    # The files come from the scanner's own listing, made once.
    listings = [call for call in calls if "--list-files" in call["arguments"]]
    assert [call["arguments"] for call in listings] == [
        ["--list-files", "-0", "--", *STREAMED]]
    calls = [call for call in calls if call not in listings]
    tasks = [call for call in calls if call["names"]]
    for call in calls:
        arguments = call["arguments"]
        assert arguments[arguments.index("--files-from") + 1] == "-"
        assert "-z" in arguments and "--summary-json" in arguments and "--json" in arguments
        assert call["names"] == "" or call["names"].endswith("\0")
    names = [name for task in sorted(tasks, key=lambda task: task["names"])
             for name in task["names"].split("\0")[:-1]]
    assert all(len(task["names"].split("\0")) - 1 <= 2 for task in tasks)
    assert sorted(names) == sorted(json.loads(line)["path"]
                                   for line in (first_line + rest).splitlines())
    # The first result was out before the last task had even started: the
    # results are written as they come, not gathered up.
    assert first_seen < max(task["started"] for task in tasks)


def test_large_files_make_tasks_of_fewer_files(tmp_path):
    """Files of 1.5 MB against tasks of at most 2 MB: two files a task, and
    the odd one alone, where the count alone would make one task of all."""
    log = tmp_path / "calls"
    fakes = fake_scanner(tmp_path / "recording", """\
        with open(%r, "a") as log:
            log.write("%%d\\n" %% names.count(b"\\0"))
        real()
        """ % str(log))
    picture = (CORPUS / "Nikon.jpg").read_bytes()
    padding = (b"\xff\xe1\xff\xff" + bytes(0xFFFD)) * 23
    pictures = tmp_path / "pictures"
    pictures.mkdir()
    for number in range(7):
        (pictures / ("%d.jpg" % number)).write_bytes(picture[:2] + padding + picture[2:])
    done = dask("--workers", "2", "--megabytes-per-task", "2", "--json", "pictures",
                path=fakes, cwd=tmp_path)
    assert done.stdout == expected_json("pictures", cwd=tmp_path).stdout
    counts = sorted(int(line) for line in log.read_text().split() if line != "0")
    assert counts == [1, 2, 2, 2]


@pytest.mark.parametrize("output, body", [
    # One name fewer than it was handed: the summary counts one fewer too.
    (["--json"], """\
        names = b"".join(name + b"\\0" for name in names.split(b"\\0")[:-2])
        real()
        """),
    ([], """\
        names = b"".join(name + b"\\0" for name in names.split(b"\\0")[:-2])
        real()
        """),
    # A scanner that does not take the list NUL-separated, nor writes -l so.
    (["-l"], """\
        if "--list-files" not in sys.argv:
            sys.argv = [argument for argument in sys.argv if argument not in ("-0", "-z", "-Z")]
        real()
        """),
    # A result lost on the way, the summary kept.
    (["--json"], """\
        if "--list-files" in sys.argv:
            real()
        done = subprocess.run([REAL] + sys.argv[1:], input=names, stdout=subprocess.PIPE)
        sys.stdout.buffer.write(b"".join(done.stdout.splitlines(keepends=True)[1:]))
        sys.exit(done.returncode)
        """),
], ids=["fewer-json", "fewer-text", "no-nul-list", "line-lost"])
def test_results_that_do_not_match_the_tasks_list_make_its_files_unreadable(
        corpus_copies, tmp_path, output, body):
    fakes = fake_scanner(tmp_path / "wrong", body)
    done = dask("--workers", "1", "--files-per-task", "5", "--retries", "0", *output, "corpus",
                path=fakes, cwd=corpus_copies)
    assert done.returncode == 2
    told = [line for line in done.stderr.splitlines()
            if b": its scan failed on every try (its results do not match its list of files: "
            in line]
    # Every task of more than one file is wrong (the last may hold only one).
    assert len(told) >= FILES - 1, done.stderr
    if output == ["--json"]:
        results = [json.loads(line) for line in done.stdout.splitlines()]
        assert [result["path"] for result in results] == [
            json.loads(line)["path"] for line in scan("--json", "corpus",
                                                      cwd=corpus_copies).stdout.splitlines()]
        assert sum(not result["readable"] for result in results) == len(told)


def test_every_local_worker_killed_costs_nothing_and_says_nothing(corpus_copies, tmp_path):
    fakes = fake_scanner(tmp_path / "slow", """\
        time.sleep(0.15)
        real()
        """)
    expected = expected_json(".", cwd=corpus_copies)
    process = subprocess.Popen(
        [sys.executable, str(PROGRAM), "--workers", "2", "--files-per-task", "15", "--json", "."],
        cwd=corpus_copies, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=with_scanner(fakes))

    def kill_both_once(busy, lasting):
        """Kills both workers once both have been busy (or both idle) for
        `lasting` seconds."""
        since = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            both = local_workers(process.pid, busy)
            if len(both) == 2 and len(local_workers(process.pid)) == 2:
                since = since or time.monotonic()
                if time.monotonic() - since >= lasting:
                    for worker in both:
                        worker.send_signal(signal.SIGKILL)
                    return True
            else:
                since = None
            time.sleep(0.05)
        return False

    # First while they scan; then, standard output unread, once they have
    # done every task in flight and sit idle: the results fetched wait for
    # their turn, and their workers are gone.
    killed = [kill_both_once(busy=True, lasting=0), kill_both_once(busy=False, lasting=1)]
    stdout, stderr = process.communicate(timeout=120)
    assert killed == [True, True], "the workers were not both busy, then idle"
    assert stderr == b""
    assert stdout == expected.stdout
    assert process.returncode == expected.returncode


# --- failures before any scan -------------------------------------------------

def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_an_unreachable_scheduler_is_told_within_seconds():
    address = "tcp://127.0.0.1:%d" % closed_port()
    started = time.monotonic()
    done = dask("--scheduler", address, "--json", str(CORPUS), timeout=60)
    assert time.monotonic() - started < 15
    assert done.returncode == 2
    assert done.stdout == b""
    assert address.encode() in done.stderr
    assert done.stderr.startswith(b"tessaroll-dask: cannot reach the scheduler")
    assert b"Traceback" not in done.stderr


def test_a_worker_without_a_scanner_is_told_once(tmp_path):
    done = dask("--workers", "1", "--scanner", str(tmp_path / "none"), "--json", str(CORPUS))
    assert done.returncode == 2
    assert done.stdout == b""
    assert done.stderr.count(b"\n") == 1 and b"cannot be started" in done.stderr


def test_a_scanner_that_refuses_to_list_is_told_not_silent(tmp_path):
    # A scanner too old to know --list-files: nothing listed, status 2, and
    # its own words must reach the user.
    fakes = fake_scanner(tmp_path / "old", """\
        if "--list-files" in sys.argv:
            sys.stderr.write('tessaroll-scan: unknown option "--list-files".\\n')
            sys.exit(2)
        real()
        """)
    done = dask("--workers", "1", "--json", str(CORPUS), path=fakes)
    assert done.returncode == 2
    assert done.stdout == b""
    assert b"--list-files ended with status 2" in done.stderr
    assert b'unknown option "--list-files"' in done.stderr


def test_a_wrong_command_line_gives_status_2_before_any_cluster():
    for arguments in (["--files-per-task", "0", "x"], ["--no-such-option", "x"], []):
        done = dask(*arguments, timeout=30)
        assert done.returncode == 2, arguments
        assert done.stdout == b""
        assert b"tessaroll-dask" in done.stderr


def test_a_name_in_a_message_of_its_own_cannot_steer_the_terminal(tmp_path):
    # A list that is not there, named with ESC, a line feed, a C1 control
    # alone (CSI) and a byte that is not UTF-8.
    done = dask("--workers", "1", "--json", "--files-from", b"list\x1b[31m\n\x9b\xff",
                cwd=tmp_path)
    assert done.returncode == 2
    assert done.stdout == b""
    assert done.stderr == (b'tessaroll-dask: cannot read the list "list\\x1b[31m\\n\\x9b\\xff": '
                           b"No such file or directory.\n")


def help_options(text, headings=None):
    """{option: whether it takes a value} from a --help text: the entries
    (lines that start with two blanks and a dash, up to the two blanks of
    their description) under any heading, or only under `headings`."""
    options = {}
    heading = None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            heading = line.rstrip(":")
        if not line.startswith("  -") or (headings is not None and heading not in headings):
            continue
        # "-j, --jobs N" as the scanner writes it, "-j N, --jobs N" as argparse
        # does: a value for one name is a value for each.
        tag = re.split(r"\s{2,}", line.strip())[0]
        entries = [entry.split(" ", 1) for entry in tag.split(", ")]
        for entry in entries:
            options[entry[0]] = any(len(other) > 1 for other in entries)
    return options


# The groups of tessaroll-dask's --help whose options are the scanner's own,
# handed on to it or followed here with the scanner's meaning.
SCANNER_GROUPS = ("the list of files", "what is shown",
                  "handed to tessaroll-scan on the workers, with the meaning it gives them",
                  "handed to tessaroll-scan --list-files here, with the meaning it gives them")


def test_each_option_handed_to_the_scanner_is_one_of_its_own():
    scanner = help_options(scan("--help").stdout.decode())
    shown = dask("--help", timeout=30)
    assert shown.returncode == 0
    handed = help_options(shown.stdout.decode(), SCANNER_GROUPS)
    # Either list found empty would make the comparison say nothing.
    assert "--help" in scanner and "--json" in handed, (scanner, handed)
    assert {name: takes for name, takes in handed.items() if scanner.get(name) != takes} == {}, \
        "tessaroll-dask hands on an option that tessaroll-scan --help does not list so"
    # The closing text names each forwarded option, the short name of one
    # that has both.
    forwarded = help_options(shown.stdout.decode(), SCANNER_GROUPS[2:])
    told = set(re.findall(r"(?<![\w-])(--?[\w-]+)", shown.stdout.decode().split("\n\n")[-2]))
    assert sorted(name for name in forwarded if name not in told
                  and not (name == "--jobs" and "-j" in told)) == []


def test_version_names_this_program_then_gives_the_scanners(tmp_path):
    scanner = scan("--version").stdout
    for flag in ("--version", "-V"):
        done = dask(flag, timeout=30)
        assert (done.returncode, done.stderr) == (0, b"")
        assert done.stdout == b"tessaroll-dask " + scanner.split(b" ", 1)[1].split(b"\n")[0] + \
            b"\n" + scanner
        assert re.match(rb"tessaroll-dask \d+(\.\d+)+\ntessaroll-scan ", done.stdout)
    missing = dask("--version", "--scanner", str(tmp_path / "none"), timeout=30)
    assert missing.returncode == 2 and missing.stdout == b""
    assert missing.stderr.startswith(b"tessaroll-dask: cannot run ")


def test_results_that_cannot_be_written_are_an_error_not_a_success():
    for name, stdout, told in (
            ("closed", "-", b"standard output is closed"),
            ("full disk", "/dev/full", b"No space left on device")):
        done = subprocess.run(
            [sys.executable, str(PROGRAM), "--workers", "1", "--json", str(CORPUS)],
            stdout=subprocess.DEVNULL if stdout == "-" else open(stdout, "wb"),
            stderr=subprocess.PIPE, env=with_scanner(), timeout=60,
            # A closed standard output, as a shell's >&- leaves it.
            preexec_fn=(lambda: os.close(1)) if stdout == "-" else None)
        assert done.returncode == 2, name
        assert done.stderr == b"tessaroll-dask: cannot write the results: " + told + b".\n", name


SUMMARY = re.compile(rb"^tessaroll-(?:scan|dask): (\d+) files? scanned: (\d+) with trace, (\d+) clean, "
                     rb"(\d+) not JPEG, (\d+) unreadable"
                     rb"(?:, (\d+) edited, (\d+) likely-edited, (\d+) no-evidence)?, \d+\.\d\d s$",
                     re.M)


def test_the_summary_adds_up_the_tasks_counts(corpus_copies, tmp_path):
    (tmp_path / "text.jpg").write_bytes(b"no picture")
    paths = [str(corpus_copies / "corpus"), str(tmp_path / "text.jpg"), str(tmp_path / "none.jpg")]
    expected = scan("--summary", "--json", *paths)
    done = dask("--workers", "2", "--files-per-task", "7", "--summary", "--json", *paths)
    assert done.stdout == expected.stdout
    counts = SUMMARY.findall(done.stderr)
    assert counts == SUMMARY.findall(expected.stderr)
    assert counts[0][3:5] == (b"1", b"1")
    # The JSON lines' assessments, counted as the scanner counts them.
    assert sum(int(n) for n in counts[0][5:]) == FILES
    # The summary is the last line, after the complaint about the missing file.
    assert done.stderr.splitlines()[-1].startswith(
        b"tessaroll-dask: %d files scanned: " % (FILES + 2))


def test_the_summary_of_one_file_says_file_as_the_scanners_does(tmp_path):
    picture = next(CORPUS.glob("*.jpg"))
    expected = scan("--summary", "--json", str(picture))
    done = dask("--workers", "1", "--summary", "--json", str(picture))
    assert done.stdout == expected.stdout
    assert SUMMARY.findall(done.stderr) == SUMMARY.findall(expected.stderr)
    assert done.stderr.splitlines()[-1].startswith(b"tessaroll-dask: 1 file scanned: ")


def read_terminal(command, environment, cwd, columns=None, when=None):
    """What `command` writes on a terminal given as its standard error, of
    `columns` when given; `when` is (bytes, action): the action is taken once
    the terminal has shown the bytes."""
    controller, terminal = os.openpty()
    if columns:
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=terminal, cwd=cwd,
                               env=environment)
    os.close(terminal)
    # Standard output is read all the while: were it left to the end, output
    # beyond what the pipe holds would stop the program before it closes the
    # terminal, and both sides would wait for ever.
    output = []
    reader = threading.Thread(target=lambda: output.append(process.stdout.read()))
    reader.start()
    shown = b""
    while True:
        try:
            block = os.read(controller, 4096)
        except OSError:  # the terminal's other end is closed
            break
        if not block:
            break
        shown += block
        if when and when[0] in shown:
            when[1]()
            when = None
    os.close(controller)
    reader.join(timeout=60)
    process.wait(timeout=60)
    return shown, output[0]


def test_progress_is_drawn_on_a_terminal_and_nowhere_else(corpus_copies, tmp_path):
    fakes = fake_scanner(tmp_path / "slow", """\
        time.sleep(0.1)
        real()
        """)
    command = [sys.executable, str(PROGRAM), "--workers", "1", "--files-per-task", "5", "--json",
               "copy000", "copy001"]
    shown, stdout = read_terminal(command, with_scanner(fakes), corpus_copies)
    assert stdout == expected_json("copy000", "copy001", cwd=corpus_copies).stdout
    assert re.search(rb"\r\x1b\[Ktessaroll-dask: \d+ files, \d+ with trace, \d+ files/s: copy00",
                     shown)
    # Cleared at the end, and the summary comes on a terminal unasked.
    assert re.search(rb"\r\x1b\[Ktessaroll-dask: %d files scanned: [^\r\x1b]*\r?\n$" % (2 * FILES),
                     shown)
    shown, _ = read_terminal(command + ["--no-progress"], with_scanner(fakes), corpus_copies)
    assert b"files/s" not in shown and b"%d files scanned" % (2 * FILES) in shown

    done = dask(*command[2:], path=fakes, cwd=corpus_copies)
    assert done.stderr == b""


def test_the_progress_line_shows_the_name_as_the_scanner_shows_it(tmp_path):
    (tmp_path / "names").mkdir()
    with open(os.fsencode(str(tmp_path)) + b"/names/a\x9b\xffb\x1bc\nd.jpg", "wb") as file:
        file.write((CORPUS / "Nikon.jpg").read_bytes())
    # The task waits until the terminal has shown its name (or a minute).
    release = tmp_path / "release"
    fakes = held_scanner(tmp_path / "held", release)
    name = scan("--list-files", "names", cwd=tmp_path).stdout.rstrip(b"\n")
    assert name == b"names/a\\x9b\xffb\\x1bc\\nd.jpg"
    line = b"files/s: " + name + b"\r"
    command = [sys.executable, str(PROGRAM), "--workers", "1", "--json", "names"]
    shown, stdout = read_terminal(command, with_scanner(fakes), tmp_path, columns=200,
                                  when=(line, release.touch))
    assert release.exists(), "no progress line with %r in %r" % (name, shown[-500:])
    assert stdout == expected_json("names", cwd=tmp_path).stdout
    # Nothing of the name's own steers the terminal.
    assert b"\x9b" not in shown and b"\n" not in shown.split(b"1 file scanned")[0]


@pytest.fixture(scope="module")
def editors_table(tmp_path_factory):
    """A table of editors without Photoshop, so that its traces are no
    editor's."""
    table = tmp_path_factory.mktemp("editors") / "editors.txt"
    table.write_text("# only one\nGIMP\n")
    return table


# Options of the scanner's that tessaroll-dask hands on, each row with the
# options its output needs and those whose effect it checks; the tree.
FORWARDED = [
    ("walk", ["--json"], ["--ext", "JPG,jpeg", "--exclude", "b*", "--exclude", "sub",
                          "--max-depth", "1"], "odd"),
    ("links followed", ["--files-without-trace"], ["-L", "--max-depth", "3"], "odd"),
    ("names by class, NUL-ended", [], ["--files-assessed", "edited", "-Z", "--exclude", "c*"],
     "odd"),
    ("names by two classes", [], ["--files-assessed", "likely-edited", "--files-assessed",
                                  "no-evidence"], "corpus"),
    ("every file judged by its bytes", ["--json", "--summary-json"], ["--all-files"], "odd"),
    ("names of every file", ["-l"], ["--all-files", "--max-depth", "1"], "odd"),
    ("editors in JSON", ["--json"], ["--editors", "TABLE"], "corpus"),
    ("editors explained", ["--explain"], ["--editors", "TABLE"], "corpus"),
]


@pytest.mark.parametrize("kept, forwarded, tree", [row[1:] for row in FORWARDED],
                         ids=[row[0] for row in FORWARDED])
def test_options_handed_on_give_the_scanners_bytes(odd_tree, editors_table, kept, forwarded,
                                                   tree):
    forwarded = [str(editors_table) if argument == "TABLE" else argument
                 for argument in forwarded]
    # Files that are no JPEG named among the folders: --all-files passes over
    # only those that a walk finds.
    paths = [str(odd_tree), str(odd_tree / "sub") + "/", str(odd_tree / "not-a-jpeg.jpg"),
             str(odd_tree / "d.jpeg.txt"), str(odd_tree / "sub")] if tree == "odd" else [
        str(CORPUS)]
    expected = scan(*kept, *forwarded, *paths)
    # The options make a difference, or the comparison would show nothing.
    assert expected.stdout != scan(*kept, *paths).stdout
    done = dask("--workers", "2", "--files-per-task", "4", *kept, *forwarded, *paths)
    assert done.stdout == expected.stdout
    if "--summary-json" in kept:
        assert summary_members(done.stderr) == summary_members(expected.stderr)
    else:
        assert done.stderr == expected.stderr
    assert done.returncode == expected.returncode


def summary_members(stderr):
    """The complaints and the --summary-json object of a run, the time left
    out, with the order of the members."""
    lines = stderr.splitlines()
    summary = json.loads(lines[-1])
    assert isinstance(summary.pop("seconds"), float), lines[-1]
    return lines[:-1], list(summary.items())


@pytest.mark.parametrize("output", [["--json"], ["-l", "-0"], []], ids=["json", "names", "text"])
def test_the_summary_for_programs_adds_up_the_tasks_summaries(corpus_copies, tmp_path, output):
    (tmp_path / "text.jpg").write_bytes(b"no picture")
    paths = [str(corpus_copies / "corpus"), str(tmp_path / "text.jpg"), str(tmp_path / "none.jpg")]
    expected = scan("--summary-json", *output, *paths)
    done = dask("--workers", "2", "--files-per-task", "7", "--summary-json", *output, *paths)
    assert done.stdout == expected.stdout
    assert summary_members(done.stderr) == summary_members(expected.stderr)
    assert dict(summary_members(done.stderr)[1])["scanned"] == FILES + 2


def test_the_summary_for_programs_counts_lost_files_as_unreadable(corpus_copies, tmp_path):
    fakes = fake_scanner(tmp_path / "dying", """\
        if b"Nikon.jpg" in names:
            os.kill(os.getpid(), signal.SIGKILL)
        real()
        """)
    done = dask("--workers", "1", "--files-per-task", "1", "--retries", "0", "--summary-json",
                "--json", "corpus", path=fakes, cwd=corpus_copies)
    whole = dict(summary_members(scan("--summary-json", "--json", "corpus",
                                      cwd=corpus_copies).stderr)[1])
    lost = dict(summary_members(scan("--summary-json", "--json", "corpus/Nikon.jpg",
                                     cwd=corpus_copies).stderr)[1])
    # The whole scan, less what the lost file's scan counts, plus one file
    # that could not be read.
    expected = {name: value - lost[name] for name, value in whole.items()
                if isinstance(value, int)}
    expected["assessed"] = {name: value - lost["assessed"][name]
                            for name, value in whole["assessed"].items()}
    expected["skipped"] = None
    expected["scanned"] += 1
    expected["unreadable"] += 1
    complaints, members = summary_members(done.stderr)
    assert dict(members) == expected
    assert [name for name, _ in members] == list(whole)
    assert complaints == [unreadable_bytes(
        ["corpus/Nikon.jpg"], "its scan failed on every try (the scanner was ended by signal 9)",
        cwd=corpus_copies)[1].rstrip(b"\n")]
    assert done.returncode == 2
