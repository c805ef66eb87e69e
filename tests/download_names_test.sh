#!/usr/bin/env bash
# tests/download_names_test.sh FOLDER...: fails when a FOLDER (a preset's build folder, once its
# workflow has run) holds a file named like one of the downloads, which only scripts/downloads
# makes, in build/downloads: an archive of another making under a download's name could be
# shipped, or checked against SHA256SUMS, in its place.
set -euo pipefail
export LC_ALL=C
[ $# -gt 0 ] || { echo "usage: tests/download_names_test.sh FOLDER..." >&2; exit 2; }
for folder; do
  [ -d "$folder" ] || { echo "tests/download_names_test.sh: FAILED: no folder '$folder'" >&2; exit 1; }
done
# Every download is strip-user-ids-VERSION-SYSTEM, a ZIP or a tar.gz.
found=$(find "$@" -type f \( -name 'strip-user-ids-*.zip' -o -name 'strip-user-ids-*.tar.gz' \
  -o -name 'strip-user-ids-*.tgz' \) -print)
if [ -n "$found" ]; then
  echo "tests/download_names_test.sh: FAILED: archives named like a download, which only" \
    "scripts/downloads makes:"$'\n'"$found" >&2
  exit 1
fi
echo "tests/download_names_test.sh: ok: no archive named like a download in $*"
