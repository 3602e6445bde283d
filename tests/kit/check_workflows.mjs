// Checks the GitHub Actions workflows with the parser GitHub itself uses
// (@actions/workflow-parser): each must parse and convert without an error,
// use only actions published by GitHub (actions/*@vN) at a major that runs
// on Node 24, and do what the project relies on: among it, a release that
// publishes only what passed on both Windows images, as both accounts. The
// Windows proof is one reusable workflow (windows-proof.yml), which ci.yml
// and release.yml call: a caller's job is checked with the file it calls.
// Broken copies of each must be refused, each for its own reason, so that a
// parser or a check that lets everything through fails here too.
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
    ],
    "windows-proof.yml": [
        // Called, never started on its own.
        /^on:\n  workflow_call:\n/m,
        /^permissions:\n  contents: read$/m,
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
        /-ArgumentList "\/d \/c run-tests\.cmd \/no-pause [^"]*" /,
        /-Credential \$credential /,
        // The exit code is told before the summary is read, and a missing
        // summary is said as such.
        /Write-Output "run-tests\.cmd as a standard user exited with [^]*if \(-not \(Test-Path -LiteralPath \$summaryFile\)\) \{ throw [^]*Get-Content -LiteralPath \$summaryFile/,
        /\^Elevated: no/,
        /\^Developer Mode: off/,
        // A leftover browser cannot hold the runner; both results uploaded.
        /if: always\(\)\n\s+shell: pwsh\n\s+run: Get-Process -Name msedge, chrome .*\| Stop-Process -Force/,
        /name: results-\$\{\{ matrix\.os \}\}-job-account$/m,
        /name: results-\$\{\{ matrix\.os \}\}-standard-user$/m,
    ],
    "release.yml": [
        /^on:\n  push:\n    tags:\n      - 'v\*'\n  workflow_dispatch:$/m,
        // Only the publish job may write: the build runs the whole test
        // suite, and no step before publish can make a release.
        /^permissions:\n  contents: read$/m,
        /^  publish:\n(?:    .*\n|\n)*?    permissions:\n      contents: write\n      id-token: write\n      attestations: write$/m,
        /container: debian:bookworm$/m,
        /run: make test$/m,
        /run: make kit$/m,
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
        // A manual run on anything but a version tag stops.
        /case \$GITHUB_REF in\n +refs\/tags\/v\*\) ;;\n/,
        // The upload reads SHA256SUMS a line at a time and hands gh each
        // name as one argument, sha256sum's escaped names undone.
        /while IFS= read -r line[^\n]*; do\n[^]*printf -v name '%b' "\$name"[^]*\n +done <SHA256SUMS$/m,
        /gh release upload [^\n]* -- SHA256SUMS "\$\{files\[@\]\}"$/m,
        // A release published before keeps its files: another run's, signed
        // anew, do not replace them.
        /gh release download "\$TAG" [^\n]*--pattern SHA256SUMS [^\n]*&&\n +! cmp -s "\$published" SHA256SUMS; then\n[^\n]*\n +exit 1$/m,
        // A CR pasted into the secret goes before base64 reads it.
        /printf '%s' "\$SIGN_CERT_BASE64" \| tr -d '\\r' \| base64 -d/,
        /SIGN_TIMESTAMP_URL: \$\{\{ vars\.SIGN_TIMESTAMP_URL \}\}$/m,
        // Build provenance for exactly what SHA256SUMS lists, before the
        // upload.
        /uses: actions\/attest-build-provenance@v\d+\n +with:\n +subject-checksums: release\/SHA256SUMS\n[^]*gh release upload/,
        // A private repository has no attestations without GitHub Enterprise
        // Cloud: the step is skipped there, and a notice says so.
        /^ +if: github\.event\.repository\.private\n +run: echo "::notice [^"]*"\n +- name: [^\n]*\n +if: \$\{\{ !github\.event\.repository\.private \}\}\n +uses: actions\/attest-build-provenance@/m,
    ],
};

// What no workflow may hold.
const forbidden = [
    // Deletes the key, with every value in it, before making it again.
    /New-Item -Path \$unlock -Force/,
    // A name read as a wildcard pattern: "[1]" in it matches another file.
    /Expand-Archive -Path /,
    // The release files' names split at blanks and globbed.
    /\$\(cut [^)]*SHA256SUMS\)/,
];

// Plain values from the converted template's tokens: a mapping as an object,
// a sequence as an array, an expression as its text in ${{ }}.
function plain(token) {
    if (token === undefined || token === null || typeof token !== "object") return token;
    if (Array.isArray(token.map)) return Object.fromEntries(token.map.map((p) => [p.key?.value, plain(p.value)]));
    if (Array.isArray(token.seq)) return token.seq.map(plain);
    if (token.expr !== undefined) return "${{ " + token.expr + " }}";
    return token.value;
}
const runOf = (step) => step.run?.value ?? "";
const envOf = (node) => plain(node?.env) ?? {};
const jobOf = (template, id) => template.jobs?.find((j) => j.id.value === id);

// Each job's own lines, by its id (for what the converted template drops:
// permissions, a step's with:, a job's continue-on-error).
function jobTexts(content) {
    const jobs = content.slice(content.indexOf("\njobs:\n"));
    const texts = {};
    for (const block of jobs.split(/^(?=  [a-z][\w-]*:$)/m).slice(1)) texts[block.match(/^  ([\w-]+):/)[1]] = block;
    return texts;
}

// The build job's order: its first step stops a run without the signing
// secrets (unless the maker chose an unsigned release), before anything is
// installed or built; the build comes after it. Read from the converted
// template, so that a step moved in the text is a step moved.
function releaseOrder(template) {
    const found = [];
    const job = jobOf(template, "build");
    if (!job) return ["no job build"];
    const steps = job.steps ?? [];
    const isCheck = (step) => {
        const env = envOf(step);
        return env.SIGN_CERT_BASE64 === "${{ secrets.SIGN_CERT_BASE64 }}" &&
            env.SIGN_PASSWORD === "${{ secrets.SIGN_PASSWORD }}" && env.RELEASE_UNSIGNED === "${{ vars.RELEASE_UNSIGNED }}" &&
            /exit 1/.test(runOf(step)) && !/\bmake\b/.test(runOf(step));
    };
    const check = steps.findIndex(isCheck);
    const build = steps.findIndex((step) => /\bmake release\b/.test(runOf(step)));
    const kit = steps.findIndex((step) => /\bmake kit\b/.test(runOf(step)));
    const test = steps.findIndex((step) => /\bmake test\b/.test(runOf(step)));
    if (check < 0) found.push("no step stops the release without the signing secrets");
    else if (check !== 0) found.push(`the signing secrets are checked in step ${check + 1}, not first`);
    if (build < 0) found.push("no step runs make release");
    else if (check > build) found.push("the signing secrets are checked after make release");
    if (test < 0 || test > build) found.push("make test does not run before make release");
    if (kit < 0 || kit < build) found.push("make kit does not run after make release");
    return found;
}

const literally = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// The Windows proof, the one file every caller names.
const proofFile = "windows-proof.yml";
const proofRef = `./.github/workflows/${proofFile}`;
// The name of the artifact a job uploads from a path; undefined if none.
const uploaded = (text, path) =>
    text?.match(new RegExp(`uses: actions/upload-artifact@v\\d+\\n +with:\\n +name: ([\\w-]+)\\n +path: (?:\\|\\n +)?${literally(path)}`, "m"))?.[1];
const withOf = (job) => plain(job["input-values"]) ?? {};

// A job that calls the proof: it cannot be skipped nor made to pass when a
// proof failed, hands on no secret, and leaves the images to the proof.
function proofCall(job, text) {
    const found = [];
    const id = job.id.value;
    if (job.ref?.value !== proofRef) return [`job ${id} calls ${job.ref?.value}, not ${proofRef}`];
    if (job["inherit-secrets"]) found.push(`job ${id} hands the proof every secret (secrets: inherit)`);
    else if (job["secret-values"]) found.push(`job ${id} hands the proof secrets`);
    const condition = plain(job.if) ?? "";
    if (!/^\$\{\{ success\(\) \}\}$/.test(condition))
        found.push(`job ${id} runs the proof if ${condition}: a caller may skip it, or run it on a failed build`);
    if (job.strategy) found.push(`job ${id} has a strategy of its own: the images are the proof's`);
    if (/^    permissions:\n(?:      .*\n)*?      [\w-]+: write$/m.test(text ?? "")) found.push(`job ${id} gives the proof write permission`);
    if (!job.jobs?.length) found.push(`job ${id}: ${proofRef} was not read`);
    return found;
}

// ci.yml: the proof on the kit make kit built, after the Linux job.
function ciStages(template, content) {
    const found = [];
    const texts = jobTexts(content);
    const linux = jobOf(template, "linux"), windows = jobOf(template, "windows");
    if (!linux || !windows) return [`the jobs are ${template.jobs?.map((j) => j.id.value)}, not linux and windows`];
    if (windows.type !== "reusableWorkflowJob") found.push(`the windows job does not call ${proofRef}`);
    if (!(windows.needs ?? []).map((n) => n.value).includes("linux")) found.push("the windows job does not need the linux job");
    const kit = uploaded(texts.linux, "build/kit/");
    const inputs = withOf(windows);
    if (!kit || inputs.kit !== kit) found.push(`the windows job's kit is ${inputs.kit}, not the linux job's artifact ${kit}`);
    for (const input of ["release-files", "setup", "exe"])
        if (inputs[input] !== undefined) found.push(`the windows job hands the proof ${input}: ci.yml tests the kit's own build`);
    return found;
}

// The three stages: publish needs the proof, which is handed the release's
// own files and the names the build gave them; nothing but publish makes a
// release or sees the kit go out.
function releaseStages(template, content) {
    const found = [];
    const texts = jobTexts(content);
    const build = jobOf(template, "build"), prove = jobOf(template, "prove"), publish = jobOf(template, "publish");
    if (!build || !prove || !publish) return [`the jobs are ${template.jobs?.map((j) => j.id.value)}, not build, prove and publish`];
    if (prove.type !== "reusableWorkflowJob") found.push(`the prove job does not call ${proofRef}`);
    const needs = (job) => (job.needs ?? []).map((n) => n.value);

    if (!needs(prove).includes("build")) found.push("the prove job does not need the build");
    // Publish waits for every proof and runs only when all passed.
    if (!needs(publish).includes("prove")) found.push("publish does not need the prove job");
    const publishIf = plain(publish.if) ?? "";
    if (!/^\$\{\{ success\(\) \}\}$/.test(publishIf)) found.push(`publish runs if ${publishIf}, not only when every proof passed`);

    // The release's files, as the build uploaded them, and the names it
    // declared, handed on as the build's outputs.
    const inputs = withOf(prove);
    const releaseFiles = uploaded(texts.build, "build/dist/");
    if (!releaseFiles || inputs["release-files"] !== releaseFiles)
        found.push(`the prove job hands the proof release-files ${inputs["release-files"]}, not the build's artifact ${releaseFiles}`);
    const kit = uploaded(texts.build, "${{ env.KIT_DIR }}/");
    if (!kit || inputs.kit !== kit) found.push(`the prove job's kit is ${inputs.kit}, not the build's artifact ${kit}`);
    for (const [output, what] of [["setup", "setup.exe"], ["exe", "exe"]]) {
        if (inputs[output] !== `\${{ needs.build.outputs.${output} }}`) found.push(`the prove job's ${output} is ${inputs[output]}, not the build's ${what}`);
        const id = plain(build.outputs)?.[output]?.match(new RegExp(`^\\$\\{\\{ steps\\.([\\w-]+)\\.outputs\\.${output} \\}\\}$`))?.[1];
        const names = (build.steps ?? []).find((step) => (step.id?.value ?? step.id) === id);
        if (!names || !/\["releaseFiles"\]/.test(runOf(names)) || !runOf(names).includes(`print(f"${output}={files['${output}']}")`))
            found.push(`the build's output ${output} is not the release's ${what} as the build names it`);
    }

    // The kit never goes out: not in the release's artifact, not in publish.
    if (!/^      - uses: actions\/upload-artifact@v\d+\n +with:\n +name: release-files\n +path: \|\n +build\/dist\/\n +!build\/dist\/\$\{\{ steps\.names\.outputs\.kit \}\}$/m.test(texts.build ?? ""))
        found.push("the release's artifact does not leave the kit out");
    if (/windows-tests|KIT_DIR|outputs\.kit/.test(texts.publish ?? "")) found.push("publish touches the kit");
    // The signing secrets reach the build job alone.
    for (const [id, text] of Object.entries(texts))
        if (id !== "build" && /secrets\.SIGN_/.test(text)) found.push(`job ${id} reads a signing secret`);
    if (/secrets\.SIGN_/.test(content.slice(0, content.indexOf("\njobs:\n")))) found.push("the workflow's own env reads a signing secret");
    return found;
}

// Nothing but release.yml's publish makes a release, uploads to one, attests
// or may write to the repository; nothing but the proof runs the kit.
function noRelease(name, template, content) {
    const found = [];
    const texts = jobTexts(content);
    for (const job of template.jobs ?? []) {
        if (name !== proofFile && (job.steps ?? []).some((step) => /run-tests\.cmd/.test(runOf(step))))
            found.push(`job ${job.id.value} runs the kit itself, not by ${proofRef}`);
        if (name === "release.yml" && job.id.value === "publish") continue;
        for (const step of job.steps ?? []) {
            if (/\bgh\s+(release|api)\b|\/releases\b/.test(runOf(step))) found.push(`job ${job.id.value} touches a release (${step.name?.value})`);
            if (/attest/.test(step.uses?.value ?? "")) found.push(`job ${job.id.value} attests`);
        }
        if (/^    permissions:\n(?:      .*\n)*?      contents: write$/m.test(texts[job.id.value] ?? ""))
            found.push(`job ${job.id.value} may write to the repository`);
    }
    return found;
}

// The proof: one job on both images, as both accounts, each run on the
// release's setup.exe when a release's files are given, the hashes tested
// compared with SHA256SUMS in the job, and no secret at all.
function proofStages(template, content) {
    const found = [];
    const events = Object.keys(template.events ?? {});
    if (events.join() !== "workflow_call") found.push(`the proof starts on ${events}, not only when called`);
    if (/\bsecrets\b/.test(content.replace(/^ *#.*$/gm, ""))) found.push("the proof names secrets");
    const texts = jobTexts(content);
    const jobs = template.jobs ?? [];
    if (jobs.length !== 1) return [...found, `the proof has ${jobs.length} jobs, not one`];
    const prove = jobs[0], text = texts[prove.id.value] ?? "";

    // Proven on both images; a proof that may fail does not count.
    const matrix = plain(prove.strategy)?.matrix ?? {};
    for (const image of ["windows-2022", "windows-2025"])
        if (!(matrix.os ?? []).includes(image)) found.push(`the proof does not run on ${image}`);
    if (Object.keys(matrix).some((key) => key !== "os")) found.push(`the proof's matrix has ${Object.keys(matrix)}: an image may drop out`);
    if (plain(prove["runs-on"]) !== "${{ matrix.os }}") found.push("the proof does not run on the matrix's image");
    if (/^ +continue-on-error:/m.test(text)) found.push("a proof may fail without failing the job (continue-on-error)");
    // What the caller gave, by the inputs' names.
    for (const [variable, input] of [["RELEASE_FILES", "release-files"], ["SETUP_NAME", "setup"], ["EXE_NAME", "exe"]]) {
        const value = envOf(prove)[variable];
        if (value !== `\${{ inputs.${input} }}`) found.push(`the proof's ${variable} is ${value}, not the input ${input}`);
    }
    if (!/uses: actions\/download-artifact@v\d+\n +with:\n +name: \$\{\{ inputs\.kit \}\}\n/.test(text)) found.push("the proof does not download the kit it is given");
    const release = text.match(/uses: actions\/download-artifact@v\d+\n +if: \$\{\{ inputs\.release-files != '' \}\}\n +with:\n +name: \$\{\{ inputs\.release-files \}\}\n +path: (\S+)$/m)?.[1];
    if (!release) found.push("the proof does not download the release's files it is given");

    // Both accounts run the kit, each on the release's setup.exe if given.
    const kitRuns = (prove.steps ?? []).filter((step) => /run-tests\.cmd/.test(runOf(step)));
    const jobAccount = kitRuns.filter((step) => /run-tests\.cmd \/real-browser /.test(runOf(step)));
    const standardUser = kitRuns.filter((step) => /New-LocalUser /.test(runOf(step)) && /-Credential \$credential /.test(runOf(step)));
    if (jobAccount.length !== 1) found.push(`the proof runs the kit as the job's account with /real-browser ${jobAccount.length} times, not once`);
    if (standardUser.length !== 1) found.push(`the proof runs the kit as a standard account ${standardUser.length} times, not once`);
    for (const step of kitRuns) {
        const run = runOf(step);
        if (!/run-tests\.cmd [^\n]*\/suite-limit:\d+\$setup"/.test(run)) found.push(`the kit run "${step.name?.value}" lacks $setup`);
        else if (!release || !new RegExp(`^ *if \\(\\$env:RELEASE_FILES\\) \\{[^}]*\\$setup = [^\\n]*/setup:[^\\n]*\\b${release}\\\\\\$env:SETUP_NAME"`, "m").test(run))
            found.push(`the kit run "${step.name?.value}" tests no setup.exe from the release's files`);
        if (step["continue-on-error"] !== undefined) found.push(`the kit run "${step.name?.value}" may fail (continue-on-error)`);
    }
    // A copy the standard account reads is a copy of the downloaded files.
    for (const step of standardUser)
        if (!new RegExp(`Copy-Item -LiteralPath ${release} -Destination "\\$folder\\\\${release}" -Recurse`).test(runOf(step)))
            found.push("the standard account's run does not copy the release's files it tests");

    // Tested is shipped, in the proof: for a release, SHA256SUMS's hash for
    // the name against the one each run's summary names.
    const compares = (prove.steps ?? []).filter((step) => {
        const run = runOf(step);
        return release && run.includes(`${release}\\SHA256SUMS`) && / SHA-256: /.test(run) &&
            /-ne \$shipped\[\$file\.Name\]/.test(run) && /throw/.test(run) &&
            /^ *if \(\$env:RELEASE_FILES\) \{\n +\$files = @\(@\{ Label = 'Setup'; Name = \$env:SETUP_NAME \}, @\{ Label = 'Exe'; Name = \$env:EXE_NAME \}\)$/m.test(run);
    });
    if (compares.length === 0) found.push("the proof does not compare the hash the kit tested with SHA256SUMS");
    for (const step of compares) {
        for (const summary of ["'kit\\results\\summary.txt'", "'C:\\kit-user\\kit\\results\\summary.txt'"])
            if (!runOf(step).includes(summary)) found.push(`the comparison does not read ${summary}`);
        if (!/GITHUB_STEP_SUMMARY/.test(runOf(step)) || !/\^Suite /.test(runOf(step)))
            found.push("the job summary does not name the failing suites");
        const env = envOf(step);
        for (const id of ["job-account-results", "standard-user-results"])
            if (!Object.values(env).includes(`\${{ steps.${id}.outputs.artifact-url }}`)) found.push(`the job summary does not link ${id}`);
        if (!/^\$\{\{ (!cancelled\(\)|always\(\)) \}\}$/.test(plain(step.if) ?? "")) found.push("the comparison does not run after a failed run");
    }
    return found;
}

// Edge's HideFirstRunExperience policy, for the real-browser run only: set to
// 1 before the kit starts, put back in a finally whatever the run did, and
// removed again by an always() step (a step cut off at its limit runs no
// finally). No other run gets it.
function edgePolicy(template) {
    const found = [];
    const key = "HKLM:\\SOFTWARE\\Policies\\Microsoft\\Edge";
    for (const job of template.jobs ?? []) {
        const steps = job.steps ?? [];
        steps.forEach((step, index) => {
            const run = runOf(step);
            const real = /run-tests\.cmd \/real-browser /.test(run);
            if (!real) {
                if (/HideFirstRunExperience -Type DWord -Value 1/.test(run)) found.push(`job ${job.id.value}: "${step.name?.value}" sets Edge's policy`);
                return;
            }
            const set = run.search(/^ *Set-ItemProperty -LiteralPath \$policy -Name HideFirstRunExperience -Type DWord -Value 1$/m);
            const open = run.search(/^ *try \{$/m), close = run.search(/^ *\} finally \{$/m);
            const kit = run.search(/run-tests\.cmd \/real-browser /);
            const after = close < 0 ? "" : run.slice(close);
            if (!run.includes(`$policy = '${key}'`)) found.push(`job ${job.id.value}: the policy is not under ${key}`);
            if (set < 0) found.push(`job ${job.id.value}: the real-browser run does not set HideFirstRunExperience`);
            else if (open < 0 || close < 0 || !(set < open && open < kit && kit < close))
                found.push(`job ${job.id.value}: the real-browser run is not in a try whose finally puts the policy back`);
            else if (!/Remove-Item -LiteralPath \$policy -Recurse/.test(after) ||
                     !/Remove-ItemProperty -LiteralPath \$policy -Name HideFirstRunExperience/.test(after))
                found.push(`job ${job.id.value}: the finally does not remove the policy`);
            const cleanup = steps.slice(index + 1).some((later) => plain(later.if) === "${{ always() }}" &&
                runOf(later).includes(`Remove-ItemProperty -LiteralPath '${key}' -Name HideFirstRunExperience`));
            if (!cleanup) found.push(`job ${job.id.value}: no always() step removes the policy after the real-browser run`);
        });
    }
    return found;
}

// The problems of one workflow's text; empty when it is sound.
// A called workflow is read from the files given (this folder's, or a
// broken copy's), the parser checking what the caller hands it.
async function problems(name, content, requirements, files = {}) {
    const found = [];
    const result = parser.parseWorkflow({ name, content }, new parser.NoOperationTraceWriter());
    for (const error of result.context.errors.getErrors()) found.push(error.message);
    if (found.length > 0 || !result.value) return found.length ? found : ["nothing parsed"];
    const provider = {
        getFileContent: async (ref) => {
            const file = ref.path.replace(/^\.github\/workflows\//, "");
            if (ref.repository || files[file] === undefined) throw new Error(`no ${ref.path}`);
            return { name: file, content: files[file] };
        },
    };
    const template = await parser.convertWorkflowTemplate(result.context, result.value, provider, { fetchReusableWorkflowDepth: 1 });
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
    const texts = jobTexts(content);
    for (const job of template.jobs ?? []) if (job.type === "reusableWorkflowJob") found.push(...proofCall(job, texts[job.id.value]));
    if (name === "release.yml") found.push(...releaseOrder(template), ...releaseStages(template, content));
    if (name === "ci.yml") found.push(...ciStages(template, content));
    if (name === proofFile) found.push(...proofStages(template, content));
    found.push(...noRelease(name, template, content));
    found.push(...edgePolicy(template));
    for (const pattern of requirements)
        if (!pattern.test(content)) found.push(`nothing matches ${pattern}`);
    for (const pattern of forbidden)
        if (pattern.test(content)) found.push(`${pattern} matches`);
    return found;
}

let failures = 0;
const workflows = Object.fromEntries(Object.keys(required).map((name) => [name, readFileSync(join(folder, name), "utf8")]));
for (const [name, requirements] of Object.entries(required)) {
    const content = workflows[name];
    const found = await problems(name, content, requirements, workflows);
    for (const problem of found) console.log(`FAIL: ${name}: ${problem}`);
    if (found.length === 0) console.log(`${name}: valid`);
    failures += found.length;
}

// Every job that runs on Windows has a time limit, so that a hung step
// cannot hold a runner for six hours. The converted template drops the key,
// so each job's own lines are read (the parser has refused a misplaced one).
function untimedWindowsJobs(content) {
    const untimed = [];
    for (const [id, block] of Object.entries(jobTexts(content)))
        if (/windows/.test(block.match(/^    (runs-on|strategy):[^]*?(?=^    \w)/m)?.[0] ?? "") &&
            !/^    timeout-minutes: \d+$/m.test(block))
            untimed.push(id);
    return untimed;
}

// Each broken copy must show at least one problem, and the one it names.
const release = workflows["release.yml"], ci = workflows["ci.yml"], proof = workflows[proofFile];
// The text of one step of a workflow, from its "- name:" line to the next
// line that is not the step's (its comment lines above go with the step
// before).
function stepOf(text, name) {
    const match = text.match(new RegExp(`^      - name: ${literally(name)}\\n(?:(?:        .*)?\\n)*`, "m"));
    return match ? match[0] : "";
}
function withoutStep(text, name) {
    const step = stepOf(text, name);
    return step ? text.replace(step, "") : text;
}
// The text with one piece replaced, or with text put before or after it (by
// a function, so that "$" in it is text); unchanged when the piece is not
// there, which the loop below reports.
const swap = (text, from, to) => text.replace(from, () => to);
const before = (text, anchor, added) => text.replace(anchor, (found) => added + found);
const after = (text, anchor, added) => text.replace(anchor, (found) => found + added);
const jobAccountStep = "run-tests.cmd /real-browser (the job's account)";
const standardUserStep = "run-tests.cmd as a standard user, Developer Mode off";
const compareStep = "The job's summary; for a release, the setup.exe tested is the one shipped";
const policySet = /^ +Set-ItemProperty -LiteralPath \$policy -Name HideFirstRunExperience -Type DWord -Value 1\n/m;
const policyCleanup = /^ +Remove-ItemProperty -LiteralPath 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Edge' -Name HideFirstRunExperience .*\n/m;
const beforeAttach = /^      - name: Attach the release files to the release$/m;
const unlockLine = /^( +)if \(-not \(Test-Path -LiteralPath \$unlock\)\) .*$/m;
const broken = [
    ["ci.yml", "a key GitHub does not know", ci.replace("runs-on: ubuntu-latest", "run-on: ubuntu-latest")],
    ["windows-proof.yml", "an expression that does not parse", proof.replace("${{ matrix.os }}", "${{ matrix.os ) }}")],
    ["ci.yml", "an action not published by GitHub", ci.replace("actions/checkout@v", "someone/checkout@v")],
    ["ci.yml", "a step with neither run nor uses", ci.replace("run: make kit", "shell: bash")],
    ["windows-proof.yml", "no second run as a standard user", proof.replace("New-LocalUser -Name kit-user ", "# ")],
    ["windows-proof.yml", "no step that ends leftover browsers", proof.replaceAll("Stop-Process -Force", "Write-Output")],
    ["ci.yml", "upload-artifact on Node 20 (v5)", ci.replace(/upload-artifact@v\d+/, "upload-artifact@v5")],
    ["windows-proof.yml", "download-artifact on Node 20 (v6)", proof.replace(/download-artifact@v\d+/, "download-artifact@v6")],
    ["ci.yml", "checkout on Node 20 (v4)", ci.replace(/checkout@v\d+/, "checkout@v4")],
    ["ci.yml", "an action whose Node 24 major is not known", ci.replace(/checkout@v\d+/, "cache@v9")],
    ["windows-proof.yml", "the AppModelUnlock key made again with -Force",
        proof.replace(unlockLine, "$1New-Item -Path $unlock -Force | Out-Null")],
    ["windows-proof.yml", "the AppModelUnlock key never made", proof.replace(unlockLine, "")],
    ["windows-proof.yml", "the job account's run waiting for Enter", proof.replace("/real-browser /no-pause ", "/real-browser ")],
    ["windows-proof.yml", "the standard user's run waiting for Enter", proof.replace("run-tests.cmd /no-pause /suite-limit", "run-tests.cmd /suite-limit")],
    ["windows-proof.yml", "the kit's name read as a wildcard pattern",
        proof.replaceAll("Expand-Archive -LiteralPath ", "Expand-Archive -Path ")],
    ["windows-proof.yml", "the summary read without a look for it",
        proof.replace(/^ +if \(-not \(Test-Path -LiteralPath \$summaryFile\)\).*\n/m, "")],
    ["release.yml", "attest-build-provenance on Node 20 (v2)",
        release.replace(/attest-build-provenance@v\d+/, "attest-build-provenance@v2")],
    ["release.yml", "attestation attempted in a private repository",
        release.replace(/^ +if: \$\{\{ !github\.event\.repository\.private \}\}\n/m, "")],
    ["release.yml", "a private repository skipped without a notice", release.replace('echo "::notice ', 'echo "')],
    ["release.yml", "the upload's names split at blanks (files=$(cut ...), unquoted)",
        release.replace(/^( +)files=\(\)\n[^]*?done <SHA256SUMS\n/m, "$1files=$$(cut -d' ' -f3- SHA256SUMS)\n")
            .replace('"${files[@]}"', "$files")],
    ["release.yml", "a release published before given this run's files",
        swap(release, '              ! cmp -s "$published" SHA256SUMS; then', "              false; then"), "nothing matches /gh release download"],
    ["release.yml", "the upload's names word-split", release.replace('"${files[@]}"', "${files[@]}")],
    ["release.yml", "sha256sum's escaped names taken as written", release.replace(/^ +if \[ "\$escaped" = true \].*\n/m, "")],
    ["release.yml", "no check of the signing secrets", withoutStep(release, "Check the signing secrets")],
    ["release.yml", "the signing secrets checked after the build",
        before(withoutStep(release, "Check the signing secrets"), /^      - name: make kit$/m, stepOf(release, "Check the signing secrets")),
        "the signing secrets are checked after make release"],
    ["release.yml", "the signing secrets checked after the install",
        withoutStep(release, "Check the signing secrets").replace(/^      - uses: actions\/checkout@/m,
            stepOf(release, "Check the signing secrets") + "$&")],
    ["release.yml", "an unsigned release without the maker's variable",
        release.replaceAll(/^ +RELEASE_UNSIGNED: \$\{\{ vars\.RELEASE_UNSIGNED \}\}\n/gm, "")],
    // The three stages: each case has the reason it must be refused for.
    ["release.yml", "no manual run", swap(release, "  workflow_dispatch:\n", ""), "nothing matches /^on:"],
    ["release.yml", "a manual run on a branch", withoutStep(release, "Check the tag"), "nothing matches /case \\$GITHUB_REF"],
    ["release.yml", "make kit before make release (it emptied build/dist)",
        before(withoutStep(release, "make kit"), /^      # A secret pasted from Windows/m, stepOf(release, "make kit")),
        "make kit does not run after make release"],
    ["release.yml", "publish without the proofs", swap(release, "needs: [build, prove]", "needs: [build]"),
        "publish does not need the prove job"],
    ["release.yml", "publish whatever the proofs did", after(release, "    needs: [build, prove]\n", "    if: always()\n"),
        "publish runs if ${{ always() }}"],
    ["release.yml", "publish after a failed proof", after(release, "    needs: [build, prove]\n", "    if: ${{ !cancelled() }}\n"),
        "publish runs if ${{ !cancelled() }}"],
    ["windows-proof.yml", "proven on windows-2022 alone", swap(proof, "os: [windows-2022, windows-2025]", "os: [windows-2022]"),
        "the proof does not run on windows-2025"],
    ["windows-proof.yml", "windows-2025 dropped from the matrix",
        after(proof, "        os: [windows-2022, windows-2025]\n", "        exclude:\n          - os: windows-2025\n"),
        "the proof's matrix has os,exclude"],
    ["windows-proof.yml", "a proof that may fail", after(proof, "    timeout-minutes: 75\n", "    continue-on-error: true\n"),
        "a proof may fail without failing the job"],
    ["windows-proof.yml", "a kit run that may fail", after(proof, `      - name: ${jobAccountStep}\n`, "        continue-on-error: true\n"),
        `the kit run "${jobAccountStep}" may fail`],
    ["windows-proof.yml", "no run as the standard account", withoutStep(proof, standardUserStep),
        "the proof runs the kit as a standard account 0 times"],
    ["windows-proof.yml", "no run as the job's account", withoutStep(proof, jobAccountStep),
        "the proof runs the kit as the job's account with /real-browser 0 times"],
    ["windows-proof.yml", "the job account's run without /setup:",
        swap(proof, "/suite-limit:600$setup\"\n", "/suite-limit:600\"\n"), `the kit run "${jobAccountStep}" lacks $setup`],
    ["windows-proof.yml", "the standard account's run without /setup:",
        swap(proof, "/suite-limit:600$setup\" -Working", "/suite-limit:600\" -Working"), `the kit run "${standardUserStep}" lacks $setup`],
    ["windows-proof.yml", "the job account's run on the kit's own setup.exe",
        swap(proof, '"release\\$env:SETUP_NAME"', '"kit\\bin\\setup.exe"'), `the kit run "${jobAccountStep}" tests no setup.exe from the release`],
    ["windows-proof.yml", "the standard account's run on a file of its own",
        swap(proof, '$setup = " /setup:$folder\\release\\$env:SETUP_NAME"', '$setup = " /setup:$folder\\kit\\bin\\setup.exe"'),
        `the kit run "${standardUserStep}" tests no setup.exe from the release`],
    ["windows-proof.yml", "the release's setup.exe tested whether or not a release is given",
        swap(proof, "          if ($env:RELEASE_FILES) { $setup = ' /setup:'", "          { $setup = ' /setup:'"),
        `the kit run "${jobAccountStep}" tests no setup.exe from the release`],
    ["windows-proof.yml", "the standard account's copy not of the downloaded files",
        swap(proof, 'Copy-Item -LiteralPath release -Destination', 'Copy-Item -LiteralPath kit -Destination'),
        "the standard account's run does not copy the release's files it tests"],
    ["release.yml", "a setup.exe name typed into the prove job",
        swap(release, "setup: ${{ needs.build.outputs.setup }}", "setup: Zorvant-1.0.0-setup.exe"), "the prove job's setup is Zorvant"],
    ["release.yml", "the exe's name not handed to the proof", swap(release, "      exe: ${{ needs.build.outputs.exe }}\n", ""),
        "the prove job's exe is undefined"],
    ["release.yml", "the build's setup output naming the kit",
        swap(release, `print(f"setup={files['setup']}")`, `print(f"setup={files['kit']}")`), "the build's output setup is not the release's setup.exe"],
    ["release.yml", "the build's exe output naming setup.exe",
        swap(release, `print(f"exe={files['exe']}")`, `print(f"exe={files['setup']}")`), "the build's output exe is not the release's exe"],
    ["windows-proof.yml", "the exe tested not compared", swap(proof, ", @{ Label = 'Exe'; Name = $env:EXE_NAME }", ""),
        "the proof does not compare the hash the kit tested with SHA256SUMS"],
    ["windows-proof.yml", "no comparison of tested and shipped", withoutStep(proof, compareStep),
        "the proof does not compare the hash the kit tested with SHA256SUMS"],
    ["windows-proof.yml", "the comparison made whether or not a release is given",
        swap(proof, "          if ($env:RELEASE_FILES) {\n            $files = @(", "          {\n            $files = @("),
        "the proof does not compare the hash the kit tested with SHA256SUMS"],
    ["windows-proof.yml", "the standard account's run not compared",
        swap(proof, "Summary = 'C:\\kit-user\\kit\\results\\summary.txt'", "Summary = 'kit\\results\\summary.txt'"),
        "the comparison does not read 'C:\\kit-user\\kit\\results\\summary.txt'"],
    ["windows-proof.yml", "a job summary that names no failing suite",
        swap(proof, "Add-Content -LiteralPath $env:GITHUB_STEP_SUMMARY", "Write-Output"), "the job summary does not name the failing suites"],
    ["windows-proof.yml", "a job summary without the standard account's results",
        swap(proof, "          STANDARD_USER_RESULTS: ${{ steps.standard-user-results.outputs.artifact-url }}\n", ""),
        "the job summary does not link standard-user-results"],
    ["windows-proof.yml", "the comparison skipped after a failed run",
        swap(proof, `      - name: ${compareStep}\n        if: \${{ !cancelled() }}\n`, `      - name: ${compareStep}\n`),
        "the comparison does not run after a failed run"],
    ["release.yml", "the kit in the release's artifact", swap(release, "            !build/dist/${{ steps.names.outputs.kit }}\n", ""),
        "the release's artifact does not leave the kit out"],
    ["release.yml", "the kit published",
        after(before(release, beforeAttach, "      - uses: actions/download-artifact@v7\n        with:\n          name: windows-tests\n          path: kit\n"),
            '-- SHA256SUMS "${files[@]}"', " ../kit/*.zip"),
        "publish touches the kit"],
    ["release.yml", "a release made by the build",
        before(release, "          (cd build/dist && sha256sum", '          gh release create "$GITHUB_REF_NAME" --verify-tag\n'),
        "job build touches a release"],
    ["windows-proof.yml", "a file uploaded to the release by a proof",
        before(proof, "      - name: Unpack the kit\n", '      - name: Early upload\n        run: gh release upload "$GITHUB_REF_NAME" release/SHA256SUMS\n'),
        "job kit touches a release"],
    ["release.yml", "the whole workflow may write", swap(release, "permissions:\n  contents: read\n", "permissions:\n  contents: write\n"),
        "nothing matches /^permissions:\\n  contents: read$/m"],
    ["release.yml", "the build job may write",
        after(release, "    container: debian:bookworm\n", "    permissions:\n      contents: write\n"), "job build may write to the repository"],
    ["windows-proof.yml", "a signing secret in the proof",
        after(proof, "      SETUP_NAME: ${{ inputs.setup }}\n", "      SIGN_PASSWORD: ${{ secrets.SIGN_PASSWORD }}\n"),
        "the proof names secrets"],
    // The callers: the one proof, handed what it tests, never skipped, given
    // no secret and no write permission.
    ["release.yml", "the release's files not handed to the proof", swap(release, "      release-files: release-files\n", ""),
        "the prove job hands the proof release-files undefined"],
    ["release.yml", "the proof handed the kit as the release's files",
        swap(release, "      release-files: release-files\n", "      release-files: windows-tests\n"),
        "the prove job hands the proof release-files windows-tests, not the build's artifact release-files"],
    ["release.yml", "every secret handed to the proof", after(release, `    uses: ${proofRef}\n`, "    secrets: inherit\n"),
        "job prove hands the proof every secret (secrets: inherit)"],
    ["release.yml", "a signing secret handed to the proof",
        after(release, `    uses: ${proofRef}\n`, "    secrets:\n      SIGN_PASSWORD: ${{ secrets.SIGN_PASSWORD }}\n"),
        "job prove reads a signing secret"],
    ["release.yml", "a proof the caller skips on a manual run",
        after(release, `    uses: ${proofRef}\n`, "    if: ${{ github.event_name == 'push' }}\n"), "a caller may skip it"],
    ["release.yml", "a proof that runs whatever the build did", after(release, `    uses: ${proofRef}\n`, "    if: always()\n"),
        "job prove runs the proof if ${{ always() }}"],
    ["release.yml", "the proof given write permission",
        after(release, `    uses: ${proofRef}\n`, "    permissions:\n      contents: write\n"), "job prove gives the proof write permission"],
    ["release.yml", "the caller's own matrix, one image",
        after(release, `    uses: ${proofRef}\n`, "    strategy:\n      matrix:\n        os: [windows-2022]\n"),
        "job prove has a strategy of its own"],
    ["release.yml", "a proof of another file", swap(release, `    uses: ${proofRef}\n`, "    uses: ./.github/workflows/prove-copy.yml\n"),
        "job prove calls ./.github/workflows/prove-copy.yml"],
    ["release.yml", "the proof not needing the build", swap(release, `    needs: build\n    uses: ${proofRef}`, `    uses: ${proofRef}`),
        "the prove job does not need the build"],
    ["release.yml", "an input the proof does not declare", release, "Invalid input, exe is not defined",
        proof.replace("      exe:\n        description: The release's exe, by the name the build gave it\n        type: string\n        default: ''\n", "")],
    ["ci.yml", "a proof the caller skips on a branch", after(ci, `    uses: ${proofRef}\n`, "    if: github.ref == 'refs/heads/main'\n"),
        "a caller may skip it"],
    ["ci.yml", "every secret handed to the proof", after(ci, `    uses: ${proofRef}\n`, "    secrets: inherit\n"),
        "job windows hands the proof every secret (secrets: inherit)"],
    ["ci.yml", "a kit the Linux job did not upload", swap(ci, "      kit: windows-tests\n", "      kit: kit\n"),
        "the windows job's kit is kit, not the linux job's artifact windows-tests"],
    ["ci.yml", "the proof before the kit is built", swap(ci, `    needs: linux\n    uses: ${proofRef}`, `    uses: ${proofRef}`),
        "the windows job does not need the linux job"],
    ["ci.yml", "the Windows proof copied into ci.yml", swap(ci, /^  windows:\n[^]*/m, jobTexts(proof).kit.replace(/^  kit:/, "  windows:\n    needs: linux")),
        "job windows runs the kit itself"],
    ["release.yml", "the Windows proof copied into release.yml",
        swap(release, /^  prove:\n[^]*?\n(?=  # Only after)/m, jobTexts(proof).kit.replace(/^  kit:/, "  prove:\n    needs: build") + "\n"),
        "job prove runs the kit itself"],
    ["windows-proof.yml", "the proof started on a push too", swap(proof, "on:\n  workflow_call:\n", "on:\n  push:\n  workflow_call:\n"),
        "the proof starts on push,workflow_call"],
    ["windows-proof.yml", "a secret the proof asks for",
        before(proof, "\npermissions:", "    secrets:\n      token:\n        required: false\n"), "the proof names secrets"],
    ["windows-proof.yml", "the release's files fetched for every caller",
        swap(proof, "        if: ${{ inputs.release-files != '' }}\n", ""), "the proof does not download the release's files it is given"],
    ["windows-proof.yml", "the kit's artifact name typed in", swap(proof, "name: ${{ inputs.kit }}", "name: windows-tests"),
        "the proof does not download the kit it is given"],
    ["windows-proof.yml", "the release's files taken from elsewhere than the input",
        swap(proof, "RELEASE_FILES: ${{ inputs.release-files }}", "RELEASE_FILES: release-files"), "the proof's RELEASE_FILES is release-files"],
    // Edge's policy, for the real-browser run only and never left behind.
    ["windows-proof.yml", "Edge's policy never set", swap(proof, policySet, ""), "the real-browser run does not set HideFirstRunExperience"],
    ["windows-proof.yml", "Edge's policy put back only when the run passed", swap(proof, "          } finally {\n", "          }\n          & {\n"),
        "the real-browser run is not in a try whose finally puts the policy back"],
    ["windows-proof.yml", "Edge's policy under Edge's own key", swap(proof, "$policy = 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Edge'", "$policy = 'HKLM:\\SOFTWARE\\Microsoft\\Edge'"),
        "the policy is not under HKLM:\\SOFTWARE\\Policies\\Microsoft\\Edge"],
    ["windows-proof.yml", "Edge's policy left after a run cut off", swap(proof, policyCleanup, ""), "no always() step removes the policy"],
    ["windows-proof.yml", "Edge's policy left in place", swap(proof, "Remove-Item -LiteralPath $policy -Recurse", "Out-Null"),
        "job kit: the finally does not remove the policy"],
    ["windows-proof.yml", "Edge's policy for the standard account's run too",
        before(proof, "          $setup = \" /setup:$folder\\release", "          Set-ItemProperty -LiteralPath $policy -Name HideFirstRunExperience -Type DWord -Value 1\n"),
        `job kit: "${standardUserStep}" sets Edge's policy`],
];
// A case may give the proof a caller reads (a fifth item).
for (const [file, what, content, reason, calledProof] of broken) {
    if (content === workflows[file] && calledProof === undefined) {
        console.log(`FAIL: could not make ${file} with ${what}: ${file} changed shape`);
        failures++;
        continue;
    }
    const files = { ...workflows, [file]: content, ...(calledProof === undefined ? {} : { [proofFile]: calledProof }) };
    const found = await problems(file, content, required[file], files);
    if (found.length === 0) {
        console.log(`FAIL: ${file} with ${what} passed the checks`);
        failures++;
    } else if (reason && !found.some((problem) => problem.includes(reason))) {
        console.log(`FAIL: ${file} with ${what} is refused, but not because ${reason}: ${found.join("; ")}`);
        failures++;
    } else {
        console.log(`${file} with ${what} is refused: ${found.join("; ")}`);
    }
}
// what | the workflow as given | the Windows jobs that must show as untimed
for (const [what, original, content, wanted] of [
    ["ci.yml", ci, ci, []],
    ["release.yml", release, release, []],
    [proofFile, proof, proof, []],
    [`${proofFile} without the kit job's time limit`, proof, proof.replace(/^    timeout-minutes: \d+\n/m, ""), ["kit"]],
]) {
    const untimed = untimedWindowsJobs(content);
    if (wanted.length > 0 && (content === original || content.includes("\n    timeout-minutes:"))) {
        console.log(`FAIL: could not make ${what}: the workflow changed shape`);
        failures++;
    } else if (JSON.stringify(untimed) !== JSON.stringify(wanted)) {
        console.log(`FAIL: ${what}: the Windows jobs without a time limit are [${untimed}], not [${wanted}]`);
        failures++;
    } else {
        console.log(`${what}: Windows jobs without a time limit: [${untimed}]`);
    }
}
process.exit(failures ? 1 : 0);
