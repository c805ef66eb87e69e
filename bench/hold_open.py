#!/usr/bin/env python3
"""Runs a command while this process holds every save of a profile open for reading, as a game or
a sync client might: on Linux no program then gets a write lease on them.

hold_open.py PROFILE COMMAND...
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import selected_files  # noqa: E402


def main():
    profile, command = sys.argv[1], sys.argv[2:]
    held = [open(path, "rb") for path in selected_files(profile)]
    status = subprocess.run(command).returncode
    for f in held:
        f.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
