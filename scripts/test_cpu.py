#!/usr/bin/python3
"""Where the tests' processor time goes: runs the tests of a build as ctest
would (environment, working folder, time-out, fixtures), each in a cpuacct
cgroup of its own, so that the figure counts every process a test starts
(web processes, Xvfb, daemons, peers, the program under test). Writes one
JSON line a test: wall, user and system seconds, status, and the names of
processes left running after it ended (killed). Needs root and cgroup v1's
cpuacct controller; run it pinned (taskset) away from timed work.

    scripts/test_cpu.py BUILD_DIR OUT.jsonl [JOBS [REGEX]]"""
import json, os, re, subprocess, sys, time, threading, signal
from concurrent.futures import ThreadPoolExecutor

build = sys.argv[1]
out = sys.argv[2]
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
regex = sys.argv[4] if len(sys.argv) > 4 else None
CG = "/sys/fs/cgroup/cpuacct"
tag = "cpu57m%d" % os.getpid()

args = ["ctest", "--test-dir", build, "--show-only=json-v1"]
if regex:
    args += ["-R", regex]
info = json.loads(subprocess.check_output(args))
tests = []
for t in info["tests"]:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    bt = info["backtraceGraph"]
    files = bt["files"]
    node = bt["nodes"][t["backtrace"]] if "backtrace" in t else None
    src = files[node["file"]] if node else ""
    tests.append(dict(name=t["name"], cmd=t["command"], props=props, src=src))

def kind(t):
    labels = t["props"].get("LABELS", [])
    if "e2e" in labels or "/tests/e2e" in t["src"]:
        return "e2e"
    if "netns" in labels:
        return "netns"
    s = t["src"]
    for k in ("unit", "integration", "simtv", "fuzz"):
        if "/tests/%s/" % k in s:
            return k
    return "other"

def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""

lock = threading.Lock()
outf = open(out, "a")
counter = [0]

def run(t):
    with lock:
        counter[0] += 1
        n = counter[0]
    cg = "%s/%s_%d" % (CG, tag, n)
    os.mkdir(cg)
    env = dict(os.environ)
    env["CI"] = "true"
    for e in t["props"].get("ENVIRONMENT", []):
        k, _, v = e.partition("=")
        env[k] = v
    cwd = t["props"].get("WORKING_DIRECTORY") or build
    timeout = float(t["props"].get("TIMEOUT", 1500))
    cmd = ["/bin/sh", "-c", 'echo $$ > "$0"/cgroup.procs && exec "$@"', cg] + t["cmd"]
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL)
    try:
        output, _ = p.communicate(timeout=timeout)
        timed_out = False
    except subprocess.TimeoutExpired:
        timed_out = True
        for pid in read(cg + "/cgroup.procs").split():
            try: os.kill(int(pid), signal.SIGKILL)
            except OSError: pass
        output, _ = p.communicate()
    wall = time.monotonic() - start
    rc = p.returncode
    # Leftovers: processes of the test still alive after it ended.
    left = []
    for _ in range(50):
        pids = read(cg + "/cgroup.procs").split()
        if not pids:
            break
        time.sleep(0.1)
    else:
        for pid in pids:
            left.append(read("/proc/%s/comm" % pid).strip())
            try: os.kill(int(pid), signal.SIGKILL)
            except OSError: pass
        time.sleep(0.5)
    user = int(read(cg + "/cpuacct.usage_user") or 0) / 1e9
    sys_ = int(read(cg + "/cpuacct.usage_sys") or 0) / 1e9
    for _ in range(20):
        try:
            os.rmdir(cg); break
        except OSError:
            time.sleep(0.2)
    text = output.decode(errors="replace")
    status = "pass" if rc == 0 else "fail"
    src = t["props"].get("SKIP_RETURN_CODE")
    if src is not None and rc == int(src):
        status = "skip"
    sre = t["props"].get("SKIP_REGULAR_EXPRESSION")
    if sre and any(re.search(r, text) for r in (sre if isinstance(sre, list) else [sre])):
        status = "skip"
    if timed_out:
        status = "timeout"
    rec = dict(name=t["name"], kind=kind(t), wall=round(wall, 3), user=round(user, 3), sys=round(sys_, 3),
               cpu=round(user + sys_, 3), rc=rc, status=status, left=left, labels=t["props"].get("LABELS", []))
    with lock:
        outf.write(json.dumps(rec) + "\n"); outf.flush()
        if status != "pass":
            os.makedirs(out + ".logs", exist_ok=True)
            with open(os.path.join(out + ".logs", t["name"] + ".log"), "w") as f:
                f.write(text)
        print("%4d %-70s %-7s wall %7.2f cpu %7.2f" % (n, t["name"], status, wall, user + sys_), flush=True)

setup = [t for t in tests if "FIXTURES_SETUP" in t["props"]]
cleanup = [t for t in tests if "FIXTURES_CLEANUP" in t["props"]]
rest = [t for t in tests if t not in setup and t not in cleanup]
# Long ones first, so the tail is short.
rest.sort(key=lambda t: -float(t["props"].get("TIMEOUT", 0)))
for t in setup:
    run(t)
with ThreadPoolExecutor(jobs) as ex:
    list(ex.map(run, rest))
for t in cleanup:
    run(t)
