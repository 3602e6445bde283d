// Checks the GitHub Actions workflows with the parser GitHub itself uses
// (@actions/workflow-parser): each must parse and convert without an error,
// use only actions published by GitHub (actions/*@vN) at a major that runs
// on Node 24, and do what the project relies on. Broken copies of both must
// be refused, so that a parser that lets everything through fails here too.
// Usage: node check_workflows.mjs NODE_MODULES_DIR WORKFLOWS_DIR
import { readFileSync } from "node:fs";
import { register } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [modules, folder] = process.argv.slice(2);
if (!modules || !folder) {
    console.error("usage: node check_workflows.mjs NODE_MODULES_DIR WORKFLOWS_DIR");
    process.exit(2);
}
// The package imports its schema as a JSON module without saying so, as a
// bundler would take it; Node wants the type named, which this hook does.
const jsonHook = `export async function load(url, context, next) {
    if (url.endsWith(".json")) return next(url, { ...context, importAttributes: { type: "json" },
                                                  importAssertions: { type: "json" } });
    return next(url, context);
}`;
register("data:text/javascript," + encodeURIComponent(jsonHook));
const parser = await import(
    pathToFileURL(join(modules, "@actions/workflow-parser/dist/index.js")).href);

// The first major of each action whose action.yml says `runs.using: node24`
// (attest-build-provenance is a composite: the first whose inner actions do).
// GitHub's runners no longer carry Node 20; several majors whose notes say
// they support Node 24 still declare node20 (upload-artifact v5,
// download-artifact v5 and v6). An action not listed here is refused until
// its action.yml has been read at the major chosen.
const firstNode24Major = {
    "checkout": 5,
    "upload-artifact": 6,
    "download-artifact": 7,
    "attest-build-provenance": 3,
};

// What each workflow must hold besides being valid: text that must appear.
const required = {
    "ci.yml": [
        /^on:\n  push:\n  pull_request:$/m,
        /^permissions:\n  contents: read$/m,
        /container: debian:bookworm$/m,
        /run: make test$/m,
        /run: make kit$/m,
        /os: \[windows-2022, windows-2025\]$/m,
        // Both runs end without waiting for Enter, whatever console they get.
        /call run-tests\.cmd \/real-browser \/no-pause /m,
        // A kit's name is the product's: no wildcard reading of it.
        /Expand-Archive -LiteralPath /,
        // The second run: a standard account made for the job, Developer
        // Mode off, without the real browsers, its summary checked.
        /New-LocalUser -Name kit-user /,
        // The key is made only when missing (New-Item -Force would delete
        // it with its values), then the value is set.
        /^ +if \(-not \(Test-Path -LiteralPath \$unlock\)\) \{ New-Item -Path \$unlock \| Out-Null \}\n +Set-ItemProperty -Path \$unlock -Name AllowDevelopmentWithoutDevLicense -Type DWord -Value 0$/m,
        /-ArgumentList '\/d \/c run-tests\.cmd \/no-pause [^']*' /,
        /-Credential \$credential /,
        // The exit code is told before the summary is read, and a missing
        // summary is said as such.
        /Write-Output "run-tests\.cmd as a standard user exited with [^]*if \(-not \(Test-Path -LiteralPath \$summaryFile\)\) \{ throw [^]*Get-Content -LiteralPath \$summaryFile/,
        /\^Elevated: no/,
        // A leftover browser cannot hold the runner; both results uploaded.
        /if: always\(\)\n\s+shell: pwsh\n\s+run: Get-Process -Name msedge, chrome .*\| Stop-Process -Force/,
        /name: results-\$\{\{ matrix\.os \}\}-job-account$/m,
        /name: results-\$\{\{ matrix\.os \}\}-standard-user$/m,
    ],
    "release.yml": [
        /^on:\n  push:\n    tags:\n      - 'v\*'$/m,
        /^permissions:\n  contents: write$/m,
        /container: debian:bookworm$/m,
        /RELEASE_URL: https:\/\/github\.com\/\$\{\{ github\.repository \}\}\/releases\/download\/\$\{\{ github\.ref_name \}\}$/m,
        /SIGN_PASSWORD: \$\{\{ secrets\.SIGN_PASSWORD \}\}$/m,
        // Signed unless the maker chose otherwise, with the certificate the
        // secret holds.
        /signing=\(SIGN_CERT="\$cert"\)/,
        /make release "\$\{signing\[@\]\}" /,
        /RELEASE_UNSIGNED: \$\{\{ vars\.RELEASE_UNSIGNED \}\}$/m,
        // The tag goes to the build, which refuses one that is not v<version>;
        // the product is what product.json says, no setting overrides it.
        /make release [^\n]*RELEASE_TAG="\$GITHUB_REF_NAME"$/m,
        /^(?![^]*\b(?:APP_HOST|APP_PATH|LAUNCHER_[A-Z_]+)=)/,
        // The upload reads SHA256SUMS a line at a time and hands gh each
        // name as one argument, sha256sum's escaped names undone.
        /while IFS= read -r line[^\n]*; do\n[^]*printf -v name '%b' "\$name"[^]*\n +done <SHA256SUMS$/m,
        /gh release upload [^\n]* -- SHA256SUMS "\$\{files\[@\]\}"$/m,
        // A CR pasted into the secret goes before base64 reads it.
        /printf '%s' "\$SIGN_CERT_BASE64" \| tr -d '\\r' \| base64 -d/,
        /SIGN_TIMESTAMP_URL: \$\{\{ vars\.SIGN_TIMESTAMP_URL \}\}$/m,
        // Build provenance for exactly what SHA256SUMS lists, after the build
        // and before the upload, with the permissions the attestation needs.
        /^permissions:\n  contents: write\n  id-token: write\n  attestations: write$/m,
        /make release "\$\{signing\[@\]\}"[^]*uses: actions\/attest-build-provenance@v\d+\n +with:\n +subject-checksums: build\/dist\/SHA256SUMS\n[^]*gh release upload/,
        // A private repository has no attestations without GitHub Enterprise
        // Cloud: the step is skipped there, and a notice says so.
        /^ +if: github\.event\.repository\.private\n +run: echo "::notice [^"]*"\n +- name: [^\n]*\n +if: \$\{\{ !github\.event\.repository\.private \}\}\n +uses: actions\/attest-build-provenance@/m,
    ],
};

// What neither workflow may hold.
const forbidden = [
    // Deletes the key, with every value in it, before making it again.
    /New-Item -Path \$unlock -Force/,
    // A name read as a wildcard pattern: "[1]" in it matches another file.
    /Expand-Archive -Path /,
    // The release files' names split at blanks and globbed.
    /\$\(cut [^)]*SHA256SUMS\)/,
];

// The release job's order: its first step stops a run without the signing
// secrets (unless the maker chose an unsigned release), before anything is
// installed or built; the build comes after it. Read from the converted
// template, so that a step moved in the text is a step moved.
function releaseOrder(template) {
    const found = [];
    const job = template.jobs?.find((j) => j.id.value === "release");
    if (!job) return ["no job release"];
    const steps = job.steps ?? [];
    const envOf = (step) => Object.fromEntries((step.env?.map ?? []).map((p) => [p.key?.value, p.value?.expr]));
    const runOf = (step) => step.run?.value ?? "";
    const isCheck = (step) => {
        const env = envOf(step);
        return env.SIGN_CERT_BASE64 === "secrets.SIGN_CERT_BASE64" &&
            env.SIGN_PASSWORD === "secrets.SIGN_PASSWORD" && env.RELEASE_UNSIGNED === "vars.RELEASE_UNSIGNED" &&
            /exit 1/.test(runOf(step)) && !/\bmake\b/.test(runOf(step));
    };
    const check = steps.findIndex(isCheck);
    const build = steps.findIndex((step) => /\bmake release\b/.test(runOf(step)));
    if (check < 0) found.push("no step stops the release without the signing secrets");
    else if (check !== 0) found.push(`the signing secrets are checked in step ${check + 1}, not first`);
    if (build < 0) found.push("no step runs make release");
    else if (check > build) found.push("the signing secrets are checked after make release");
    return found;
}

// The problems of one workflow's text; empty when it is sound.
async function problems(name, content, requirements) {
    const found = [];
    const result = parser.parseWorkflow({ name, content }, new parser.NoOperationTraceWriter());
    for (const error of result.context.errors.getErrors()) found.push(error.message);
    if (found.length > 0 || !result.value) return found.length ? found : ["nothing parsed"];
    const template = await parser.convertWorkflowTemplate(result.context, result.value);
    for (const error of template.errors ?? []) found.push(error.Message);
    if (!template.jobs?.length) found.push("no jobs");
    for (const job of template.jobs ?? []) {
        for (const step of job.steps ?? []) {
            if (!("uses" in step)) continue;
            const uses = step.uses.value;
            const action = uses.match(/^actions\/([a-z-]+)@v(\d+)$/);
            if (!action) {
                found.push(`job ${job.id.value} uses ${uses}: only actions/<name>@v<major>`);
                continue;
            }
            const first = firstNode24Major[action[1]];
            if (first === undefined)
                found.push(`job ${job.id.value} uses ${uses}: no Node 24 major known for it`);
            else if (Number(action[2]) < first)
                found.push(`job ${job.id.value} uses ${uses}: it runs on Node 20; v${first} is the first on Node 24`);
        }
    }
    if (name === "release.yml") found.push(...releaseOrder(template));
    for (const pattern of requirements)
        if (!pattern.test(content)) found.push(`nothing matches ${pattern}`);
    for (const pattern of forbidden)
        if (pattern.test(content)) found.push(`${pattern} matches`);
    return found;
}

let failures = 0;
for (const [name, requirements] of Object.entries(required)) {
    const content = readFileSync(join(folder, name), "utf8");
    const found = await problems(name, content, requirements);
    for (const problem of found) console.log(`FAIL: ${name}: ${problem}`);
    if (found.length === 0) console.log(`${name}: valid`);
    failures += found.length;
}

// Every job that runs on Windows has a time limit, so that a hung step
// cannot hold a runner for six hours. The converted template drops the key,
// so each job's own lines are read (the parser has refused a misplaced one).
function untimedWindowsJobs(content) {
    const jobs = content.slice(content.indexOf("\njobs:\n"));
    const untimed = [];
    for (const block of jobs.split(/^(?=  [a-z][\w-]*:$)/m).slice(1)) {
        const id = block.match(/^  ([\w-]+):/)[1];
        if (/windows/.test(block.match(/^    (runs-on|strategy):[^]*?(?=^    \w)/m)?.[0] ?? "") &&
            !/^    timeout-minutes: \d+$/m.test(block))
            untimed.push(id);
    }
    return untimed;
}

// Each broken copy must show at least one problem.
const ci = readFileSync(join(folder, "ci.yml"), "utf8");
const release = readFileSync(join(folder, "release.yml"), "utf8");
// The text of one step of release.yml, from its "- name:" line to the next
// step (its comment lines above go with the step before).
function stepOf(text, name) {
    const match = text.match(new RegExp(`^      - name: ${name}\\n(?:(?!      - |      #).*\\n)*`, "m"));
    return match ? match[0] : "";
}
function withoutStep(text, name) {
    const step = stepOf(text, name);
    return step ? text.replace(step, "") : text;
}
const unlockLine = /^( +)if \(-not \(Test-Path -LiteralPath \$unlock\)\) .*$/m;
const broken = [
    ["ci.yml", "a key GitHub does not know", ci.replace("runs-on: ${{ matrix.os }}", "run-on: ${{ matrix.os }}")],
    ["ci.yml", "an expression that does not parse", ci.replace("${{ matrix.os }}", "${{ matrix.os ) }}")],
    ["ci.yml", "an action not published by GitHub", ci.replace("actions/checkout@v", "someone/checkout@v")],
    ["ci.yml", "a step with neither run nor uses", ci.replace("run: make kit", "shell: bash")],
    ["ci.yml", "no second run as a standard user", ci.replace("New-LocalUser -Name kit-user ", "# ")],
    ["ci.yml", "no step that ends leftover browsers", ci.replaceAll("Stop-Process -Force", "Write-Output")],
    ["ci.yml", "upload-artifact on Node 20 (v5)", ci.replace(/upload-artifact@v\d+/, "upload-artifact@v5")],
    ["ci.yml", "download-artifact on Node 20 (v6)", ci.replace(/download-artifact@v\d+/, "download-artifact@v6")],
    ["ci.yml", "checkout on Node 20 (v4)", ci.replace(/checkout@v\d+/, "checkout@v4")],
    ["ci.yml", "an action whose Node 24 major is not known", ci.replace(/checkout@v\d+/, "cache@v9")],
    ["ci.yml", "the AppModelUnlock key made again with -Force",
        ci.replace(unlockLine, "$1New-Item -Path $unlock -Force | Out-Null")],
    ["ci.yml", "the AppModelUnlock key never made", ci.replace(unlockLine, "")],
    ["ci.yml", "the job account's run waiting for Enter", ci.replace("/real-browser /no-pause ", "/real-browser ")],
    ["ci.yml", "the standard user's run waiting for Enter", ci.replace("run-tests.cmd /no-pause /suite-limit", "run-tests.cmd /suite-limit")],
    ["ci.yml", "the kit's name read as a wildcard pattern",
        ci.replaceAll("Expand-Archive -LiteralPath ", "Expand-Archive -Path ")],
    ["ci.yml", "the summary read without a look for it",
        ci.replace(/^ +if \(-not \(Test-Path -LiteralPath \$summaryFile\)\).*\n/m, "")],
    ["release.yml", "attest-build-provenance on Node 20 (v2)",
        release.replace(/attest-build-provenance@v\d+/, "attest-build-provenance@v2")],
    ["release.yml", "attestation attempted in a private repository",
        release.replace(/^ +if: \$\{\{ !github\.event\.repository\.private \}\}\n/m, "")],
    ["release.yml", "a private repository skipped without a notice", release.replace('echo "::notice ', 'echo "')],
    ["release.yml", "the upload's names split at blanks (files=$(cut ...), unquoted)",
        release.replace(/^( +)files=\(\)\n[^]*?done <SHA256SUMS\n/m, "$1files=$$(cut -d' ' -f3- SHA256SUMS)\n")
            .replace('"${files[@]}"', "$files")],
    ["release.yml", "the upload's names word-split", release.replace('"${files[@]}"', "${files[@]}")],
    ["release.yml", "sha256sum's escaped names taken as written", release.replace(/^ +if \[ "\$escaped" = true \].*\n/m, "")],
    ["release.yml", "no check of the signing secrets", withoutStep(release, "Check the signing secrets")],
    ["release.yml", "the signing secrets checked after the build",
        release.replace(/^      - name: Attach build\/dist\//m, stepOf(release, "Check the signing secrets") + "$&")
            .replace(stepOf(release, "Check the signing secrets"), "")],
    ["release.yml", "the signing secrets checked after the install",
        withoutStep(release, "Check the signing secrets").replace(/^      - uses: actions\/checkout@/m,
            stepOf(release, "Check the signing secrets") + "$&")],
    ["release.yml", "an unsigned release without the maker's variable",
        release.replaceAll(/^ +RELEASE_UNSIGNED: \$\{\{ vars\.RELEASE_UNSIGNED \}\}\n/gm, "")],
];
for (const [file, what, content] of broken) {
    const original = file === "ci.yml" ? ci : release;
    if (content === original) {
        console.log(`FAIL: could not make ${file} with ${what}: ${file} changed shape`);
        failures++;
        continue;
    }
    const found = await problems(file, content, required[file]);
    if (found.length === 0) {
        console.log(`FAIL: ${file} with ${what} passed the checks`);
        failures++;
    } else {
        console.log(`${file} with ${what} is refused: ${found.join("; ")}`);
    }
}
for (const [what, content] of [
    ["ci.yml", ci],
    ["ci.yml without the Windows job's time limit", ci.replace(/^    timeout-minutes: \d+\n/m, "")],
]) {
    const untimed = untimedWindowsJobs(content);
    const wanted = content === ci ? [] : ["windows"];
    if (content !== ci && content.includes("\n    timeout-minutes:")) {
        console.log(`FAIL: could not make ${what}: ci.yml changed shape`);
        failures++;
    } else if (JSON.stringify(untimed) !== JSON.stringify(wanted)) {
        console.log(`FAIL: ${what}: the Windows jobs without a time limit are [${untimed}], not [${wanted}]`);
        failures++;
    } else {
        console.log(`${what}: Windows jobs without a time limit: [${untimed}]`);
    }
}
process.exit(failures ? 1 : 0);
