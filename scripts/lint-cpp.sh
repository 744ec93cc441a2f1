#!/usr/bin/env bash
# C++ lint: clang-format over the tracked C++ files (a file it would change is an error)
# and clang-tidy (.clang-tidy) over every source of the tree in a build's
# compile_commands.json, several files at a time.
#
#   bash scripts/lint-cpp.sh [build dir]    (default: build; configured here)
#
# Format the C++ files with: git ls-files '*.cpp' '*.hpp' | xargs clang-format-14 -i
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=${1:-build}
jobs=${LINT_JOBS:-$(nproc)}
rc=0

echo "clang-format: checking the tracked C++ files"
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-14 --dry-run -Werror || rc=1

# (Re)configuring writes the list of sources as the CMake files have it now; a folder
# configured before keeps its settings.
build_type=()
[ -f "$dir/CMakeCache.txt" ] || build_type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S . -B "$dir" -G Ninja "${build_type[@]}" >"$dir.cmake.log" 2>&1 || { cat "$dir.cmake.log"; exit 1; }
# The tree's own sources (generated ones live in the build folder), each once.
mapfile -t sources < <(node -e '
  const [database, root, build] = process.argv.slice(1);
  const files = new Set(JSON.parse(require("fs").readFileSync(database, "utf8")).map((e) => e.file));
  for (const f of [...files].sort()) if (f.startsWith(root + "/") && !f.startsWith(build + "/")) console.log(f);
' "$dir/compile_commands.json" "$root" "$(cd "$dir" && pwd)")
[ ${#sources[@]} -gt 0 ] || { echo "clang-tidy: no sources in $dir/compile_commands.json"; exit 1; }
echo "clang-tidy: ${#sources[@]} files, $jobs at a time"
# clang-tidy counts the warnings of the headers it skips on standard error; those lines go.
counts='^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$'
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "$jobs" clang-tidy-14 -p "$dir" --quiet 2> >(grep -v -E "$counts" >&2) || rc=1
exit $rc
