#!/usr/bin/env python3
"""What a user might write instead of strip-user-ids: back up each file named, then re.sub."""
import re
import shutil
import sys

USER_ID = re.compile(rb"<userID>[0-9]*</userID>")

for path in sys.argv[1:]:
    shutil.copy2(path, path + ".bak")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(USER_ID.sub(b"<userID />", data))
