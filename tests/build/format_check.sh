#!/usr/bin/env bash
# Every C++ source follows .clang-format.
set -euo pipefail
cd "${1:?usage: format_check.sh SOURCE_DIR}"
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files follow .clang-format"
