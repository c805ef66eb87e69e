#!/usr/bin/env python3
"""Times strip-user-ids against the tools a user would reach for, and against the copy floor.

bench/run.py [--saves N] [--mb S] [--spread KB] [--runs R] [--build DIR] [--work DIR] [--only-tool]

Generates one profile (make_profile.py), checks that every tool leaves the same bytes as sed,
then times each tool on its own fresh copy of the profile, R rounds, the tools taking turns in a
rotating order. Prints the median and fastest wall time of each, the ratios of strip-user-ids to
each, and the peak resident memory of strip-user-ids, run again, and of its undo. --only-tool times strip-user-ids and the
floor alone (for the scaling runs, where the peers would take long).
"""
import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SED_EXPRESSION = "s#<userID>[0-9]*</userID>#<userID />#g"
AGAIN = "strip-user-ids, run again"
HELD = "strip-user-ids, saves held open"
SAVE_NAME = re.compile(r"^(?!SaveGameInfo)(?!.*(_old|\.vdf|\.bak)$).+$")


def saves_dir(profile):
    return os.path.join(profile, "AppData", "Roaming", "StardewValley", "Saves")


def selected_files(profile):
    found = []
    for folder, _, names in os.walk(saves_dir(profile)):
        found += [os.path.join(folder, n) for n in names if SAVE_NAME.fullmatch(n)]
    return sorted(found)


def tools(args):
    tool = os.path.join(args.build, "bin", "strip-user-ids")
    floor = os.path.join(args.build, "bin", "copy_floor")
    every = {
        "strip-user-ids": lambda p, files: ([tool], {"USERPROFILE": p}),
        # The same, run again over the saves that it left: each is found done.
        AGAIN: lambda p, files: ([tool], {"USERPROFILE": p}),
        # The same, while another process has every save open: Linux grants no lease, and each
        # rewritten save is read back.
        HELD: lambda p, files: (
            [sys.executable, os.path.join(HERE, "hold_open.py"), p, tool], {"USERPROFILE": p}),
        "copy floor": lambda p, files: ([floor] + files, {}),
        "sed -i.bak -E": lambda p, files: (["sed", "-i.bak", "-E", SED_EXPRESSION] + files, {}),
        "perl -pi.bak": lambda p, files: (["perl", "-pi.bak", "-e", SED_EXPRESSION] + files, {}),
        "python re.sub": lambda p, files: (
            [sys.executable, os.path.join(HERE, "python_peer.py")] + files, {}),
    }
    return every


def fresh_copy(pristine, work):
    shutil.rmtree(work, ignore_errors=True)
    subprocess.run(["cp", "-a", pristine, work], check=True)
    # Start each run with nothing of the previous one still being written out.
    os.sync()


def run_tool(command, env_changes):
    env = dict(os.environ, **env_changes)
    start = time.perf_counter()
    status = subprocess.run(command, env=env).returncode
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command[0]} failed with status {status}")
    return elapsed


def peak_memory(command, env_changes, scratch):
    """The peak resident memory of `command`, in bytes, as GNU time reports it: a child of this
    interpreter, forked or spawned, would count the interpreter's memory as its own."""
    report = os.path.join(scratch, "time.txt")
    run_tool(["/usr/bin/time", "-f", "%M", "-o", report] + command, env_changes)
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


def digest_tree(profile):
    result = {}
    for folder, _, names in os.walk(saves_dir(profile)):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, profile)] = hashlib.sha256(f.read()).hexdigest()
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--saves", type=int, default=10)
    parser.add_argument("--mb", type=float, default=20)
    parser.add_argument("--folders", type=int)
    parser.add_argument("--spread", type=float, default=0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--only-tool", action="store_true")
    args = parser.parse_args()

    pristine = os.path.join(args.work, "pristine")
    work = os.path.join(args.work, "work")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    generate = [sys.executable, os.path.join(HERE, "make_profile.py"), pristine,
                "--saves", str(args.saves), "--mb", str(args.mb)]
    if args.spread:
        generate += ["--spread", str(args.spread)]
    if args.folders:
        generate += ["--folders", str(args.folders)]
    subprocess.run(generate, check=True)
    largest = max(os.path.getsize(f) for f in selected_files(pristine))
    every = tools(args)
    timed = ["strip-user-ids", AGAIN, HELD, "copy floor"] if args.only_tool else list(every)
    # What each tool starts from: the generated profile, or for AGAIN the profile as the tool left
    # it, backups and all.
    after = os.path.join(args.work, "after")
    fresh_copy(pristine, after)
    run_tool(*every["strip-user-ids"](after, []))
    source = {name: after if name == AGAIN else pristine for name in every}

    # Every tool must leave what sed leaves (the floor only copies: its backups must match).
    fresh_copy(pristine, work)
    command, env = every["sed -i.bak -E"](work, selected_files(work))
    run_tool(command, env)
    expected = digest_tree(work)
    for name in timed:
        make = every[name]
        fresh_copy(source[name], work)
        command, env = make(work, selected_files(work))
        run_tool(command, env)
        got = digest_tree(work)
        compared = {k: v for k, v in expected.items() if name != "copy floor" or k.endswith(".bak")}
        wrong = [k for k in compared if got.get(k) != compared[k]]
        if wrong or (name != "copy floor" and got.keys() != expected.keys()):
            sys.exit(f"{name} leaves other bytes than sed in {wrong[:3]}")

    times = {name: [] for name in timed}
    names = timed
    for round_ in range(args.runs):
        for name in names[round_ % len(names):] + names[:round_ % len(names)]:
            fresh_copy(source[name], work)
            command, env = every[name](work, selected_files(work))
            times[name].append(run_tool(command, env))
    fresh_copy(pristine, work)
    command, env = every["strip-user-ids"](work, [])
    peak = peak_memory(command, env, args.work)
    peak_again = peak_memory(command, env, args.work)
    # The undo over the saves as the run left them, which must put back the profile's own bytes.
    undo = [os.path.join(args.build, "bin", "strip-user-ids-undo")]
    peak_undo = peak_memory(undo, env, args.work)
    originals = {os.path.relpath(f, pristine): f for f in selected_files(pristine)}
    for relative, original in originals.items():
        with open(original, "rb") as a, open(os.path.join(work, relative), "rb") as b:
            if a.read() != b.read():
                sys.exit(f"the undo leaves other bytes than the profile's in {relative}")
    shutil.rmtree(args.work, ignore_errors=True)

    files = args.saves
    tool = statistics.median(times["strip-user-ids"])
    print(f"{args.saves} saves of {args.mb:g} MB, {args.runs} runs each, median (fastest) wall time")
    print(f"| tool | median s | fastest s | strip-user-ids / tool |")
    print(f"|---|---|---|---|")
    for name, values in times.items():
        median = statistics.median(values)
        print(f"| {name} | {median:.3f} | {min(values):.3f} | {tool / median:.2f} |")
    print(f"strip-user-ids: {args.saves * args.mb / tool:.0f} MB/s, "
          f"{tool / files * 1000:.3f} ms a save; peak resident memory {peak / 2**20:.1f} MiB "
          f"for a largest save of {largest / 2**20:.1f} MiB (+{(peak - largest) / 2**20:.1f} MiB), "
          f"{peak_again / 2**20:.1f} MiB run again; the undo {peak_undo / 2**20:.1f} MiB "
          f"(+{(peak_undo - largest) / 2**20:.1f} MiB)")


if __name__ == "__main__":
    main()
