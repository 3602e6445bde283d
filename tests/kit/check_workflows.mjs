// Checks the GitHub Actions workflows with the parser GitHub itself uses
// (@actions/workflow-parser): each must parse and convert without an error,
// use only actions published by GitHub (actions/*@vN), and do what the
// project relies on. Broken copies of ci.yml must be refused, so that a
// parser that lets everything through fails here too.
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

// What each workflow must hold besides being valid: text that must appear.
const required = {
    "ci.yml": [
        /^on:\n  push:\n  pull_request:$/m,
        /^permissions:\n  contents: read$/m,
        /container: debian:bookworm$/m,
        /run: make test$/m,
        /run: make kit$/m,
        /os: \[windows-2022, windows-2025\]$/m,
        /call run-tests\.cmd \/real-browser /m,
        /Expand-Archive/,
        // The second run: a standard account made for the job, Developer
        // Mode off, without the real browsers, its summary checked.
        /New-LocalUser -Name kit-user /,
        /AllowDevelopmentWithoutDevLicense -Type DWord -Value 0$/m,
        /-ArgumentList '\/d \/c run-tests\.cmd [^']*' /,
        /-Credential \$credential /,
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
        /make release SIGN_CERT=/,
        // The tag goes to the build, which refuses one that is not v<version>;
        // the product is what product.json says, no setting overrides it.
        /make release [^\n]*RELEASE_TAG="\$GITHUB_REF_NAME"$/m,
        /^(?![^]*\b(?:APP_HOST|APP_PATH|LAUNCHER_[A-Z_]+)=)/,
        /gh release upload/,
        // A CR pasted into the secret goes before base64 reads it.
        /printf '%s' "\$SIGN_CERT_BASE64" \| tr -d '\\r' \| base64 -d/,
        /SIGN_TIMESTAMP_URL: \$\{\{ vars\.SIGN_TIMESTAMP_URL \}\}$/m,
        // Build provenance for exactly what SHA256SUMS lists, after the build
        // and before the upload, with the permissions the attestation needs.
        /^permissions:\n  contents: write\n  id-token: write\n  attestations: write$/m,
        /make release SIGN_CERT=[^]*uses: actions\/attest-build-provenance@v\d+\n +with:\n +subject-checksums: build\/dist\/SHA256SUMS\n[^]*gh release upload/,
    ],
};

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
            if (!/^actions\/[a-z-]+@v\d+$/.test(uses))
                found.push(`job ${job.id.value} uses ${uses}: only actions/<name>@v<major>`);
        }
    }
    for (const pattern of requirements)
        if (!pattern.test(content)) found.push(`nothing matches ${pattern}`);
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

// Each broken copy of ci.yml must show at least one problem.
const ci = readFileSync(join(folder, "ci.yml"), "utf8");
const broken = [
    ["a key GitHub does not know", ci.replace("runs-on: ${{ matrix.os }}", "run-on: ${{ matrix.os }}")],
    ["an expression that does not parse", ci.replace("${{ matrix.os }}", "${{ matrix.os ) }}")],
    ["an action not published by GitHub", ci.replace("actions/checkout@v4", "someone/checkout@v4")],
    ["a step with neither run nor uses", ci.replace("run: make kit", "shell: bash")],
    ["no second run as a standard user", ci.replace("New-LocalUser -Name kit-user ", "# ")],
    ["no step that ends leftover browsers", ci.replaceAll("Stop-Process -Force", "Write-Output")],
];
for (const [what, content] of broken) {
    if (content === ci) {
        console.log(`FAIL: could not make ${what}: ci.yml changed shape`);
        failures++;
        continue;
    }
    const found = await problems("ci.yml", content, required["ci.yml"]);
    if (found.length === 0) {
        console.log(`FAIL: ci.yml with ${what} passed the checks`);
        failures++;
    } else {
        console.log(`ci.yml with ${what} is refused: ${found[0]}`);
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
