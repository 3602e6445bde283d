#!/usr/bin/env bash
# Checks .github/workflows/*.yml with GitHub's own workflow parser, installed
# from npm into WORK_DIR at the pinned version (once).
# Usage: workflows_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
usage="usage: workflows_test.sh SOURCE_DIR WORK_DIR"
source=${1:?$usage}
work=${2:?$usage}
# 0.3.44 is the last release that runs on Node.js 18 (Debian bookworm's).
version=0.3.44
package=$work/node_modules/@actions/workflow-parser/package.json
if ! grep -q "\"version\": \"$version\"" "$package" 2>/dev/null; then
    mkdir -p "$work"
    npm install --prefix "$work" --no-audit --no-fund --no-save "@actions/workflow-parser@$version" >/dev/null
fi
exec node --no-warnings "$source/tests/kit/check_workflows.mjs" "$work/node_modules" "$source/.github/workflows"
