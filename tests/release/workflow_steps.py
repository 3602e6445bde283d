#!/usr/bin/env python3
"""Runs one job of a GitHub Actions workflow here, as the runner would: its
steps in order, each `run:` script as written in the workflow (the ${{ }}
expressions in it and in its env put in from a context given as JSON), in the
shell GitHub uses, from the workspace, with the job's and the step's env. A
step's `if:` is evaluated; a step that `uses:` an action is skipped, as is one
whose `if:` is false. The first step that fails ends the run, with its status.

The context file holds the contexts the expressions read (github, secrets,
vars, runner, and needs for a job that needs others); the runner's own
variables (GITHUB_WORKSPACE, GITHUB_REPOSITORY, GITHUB_REF, GITHUB_REF_NAME,
RUNNER_TEMP) are made from them. The env context is the workflow's env, then
the job's, then the step's. Each step gets a GITHUB_OUTPUT file of its own;
what it writes there (NAME=VALUE lines) is steps.ID.outputs.NAME for the
steps after it. An expression this reader
does not know (a function, an unknown context) stops it, so a workflow that
changes cannot pass here by being misread.

Prints one line per step: `run: NAME`, `skipped (uses): NAME` or
`skipped (if): NAME`, then the step's own output; at the end, when every step
passed, one line `output: NAME=VALUE` per output of the job.
Usage: workflow_steps.py WORKFLOW JOB CONTEXT_JSON"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import yaml

# GitHub's shells: `shell:` unset is bash -e on Linux (sh -e without bash).
SHELLS = {None: ["bash", "-e"], "bash": ["bash", "--noprofile", "--norc", "-eo", "pipefail"], "sh": ["sh", "-e"]}
TOKEN = re.compile(r"\s*(?:(\|\||&&|==|!=|<=|>=|[()!<>])|'((?:[^']|'')*)'|([A-Za-z_][\w-]*(?:\.[\w-]+)*)|(-?\d+(?:\.\d+)?))")


class Unknown(Exception):
    pass


def tokens(text):
    position, found = 0, []
    text = text.strip()
    while position < len(text):
        match = TOKEN.match(text, position)
        if not match or match.end() == position:
            raise Unknown(f"cannot read the expression {text!r} at {text[position:]!r}")
        operator, string, path, number = match.groups()
        if operator:
            found.append(("op", operator))
        elif string is not None:
            found.append(("value", string.replace("''", "'")))
        elif number:
            found.append(("value", float(number)))
        else:
            found.append(("path", path))
        position = match.end()
    return found


def number(value):
    """GitHub's conversion of a value to a number, for comparisons."""
    if value is None:
        return 0.0
    if isinstance(value, bool):
        return 1.0 if value else 0.0
    if isinstance(value, float):
        return value
    if isinstance(value, str):
        try:
            return float(value.strip()) if value.strip() else 0.0
        except ValueError:
            return math.nan
    return math.nan


def equal(a, b):
    """GitHub's ==: strings ignore case; values of other types as numbers."""
    if isinstance(a, str) and isinstance(b, str):
        return a.casefold() == b.casefold()
    if isinstance(a, (dict, list)) or isinstance(b, (dict, list)):
        return a is b
    return number(a) == number(b)


def truthy(value):
    return not (value is None or value is False or value == "" or (isinstance(value, float) and (value == 0 or math.isnan(value))))


def evaluate(text, contexts):
    items, position = tokens(text), 0

    def peek():
        return items[position] if position < len(items) else (None, None)

    def take(kind=None, value=None):
        nonlocal position
        item = peek()
        if item[0] is None or (kind and item[0] != kind) or (value and item[1] != value):
            raise Unknown(f"cannot read the expression {text!r}")
        position += 1
        return item

    def primary():
        kind, value = peek()
        if (kind, value) == ("op", "!"):
            take()
            return not truthy(primary())
        if (kind, value) == ("op", "("):
            take()
            result = either()
            take("op", ")")
            return result
        if kind == "value":
            take()
            return value
        if kind == "path":
            take()
            if peek() == ("op", "("):
                raise Unknown(f"the function {value}() is not known here")
            literals = {"true": True, "false": False, "null": None}
            if value in literals:
                return literals[value]
            head, *rest = value.split(".")
            if head not in contexts:
                raise Unknown(f"the context {head} is not known here")
            result = contexts[head]
            for part in rest:
                result = result.get(part) if isinstance(result, dict) else None
            return result
        raise Unknown(f"cannot read the expression {text!r}")

    def comparison():
        left = primary()
        while peek() in (("op", "=="), ("op", "!=")):
            operator = take()[1]
            right = primary()
            left = equal(left, right) == (operator == "==")
        return left

    def chain(operator, operand, pick):
        left = operand()
        while peek() == ("op", operator):
            take()
            left = pick(left, operand())
        return left

    # GitHub's && and || give one of their operands, as JavaScript's do.
    def both():
        return chain("&&", comparison, lambda left, right: right if truthy(left) else left)

    def either():
        return chain("||", both, lambda left, right: left if truthy(left) else right)

    result = either()
    if position != len(items):
        raise Unknown(f"cannot read the expression {text!r}")
    return result


def text_of(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return str(int(value)) if value.is_integer() else str(value)
    return str(value)


def interpolate(text, contexts):
    return re.sub(r"\$\{\{(.*?)\}\}", lambda m: text_of(evaluate(m.group(1), contexts)), str(text), flags=re.S)


def condition(value, contexts):
    if isinstance(value, bool):
        return value
    text = str(value).strip()
    whole = re.fullmatch(r"\$\{\{(.*)\}\}", text, flags=re.S)
    return truthy(evaluate(whole.group(1) if whole else text, contexts))


def outputs_of(path):
    """What a step wrote to its GITHUB_OUTPUT file: NAME=VALUE lines (the
    NAME<<DELIMITER form, which no step here writes, stops the reader)."""
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f.read().split("\n") if line]
    found = {}
    for line in lines:
        name, equals, value = line.partition("=")
        if not equals or "<<" in name:
            raise Unknown(f"cannot read the output line {line!r}")
        found[name] = value
    return found


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: workflow_steps.py WORKFLOW JOB CONTEXT_JSON")
    workflow_path, job_id, context_path = sys.argv[1:]
    with open(workflow_path, encoding="utf-8") as f:
        workflow = yaml.safe_load(f)
    with open(context_path, encoding="utf-8") as f:
        contexts = json.load(f)
    job = workflow["jobs"][job_id]
    workspace = contexts["github"]["workspace"]
    temp = contexts["runner"]["temp"]
    runner_env = dict(os.environ)
    runner_env.update({
        "CI": "true", "GITHUB_ACTIONS": "true", "GITHUB_WORKSPACE": workspace,
        "GITHUB_REPOSITORY": contexts["github"]["repository"], "GITHUB_REF": contexts["github"]["ref"],
        "GITHUB_REF_NAME": contexts["github"]["ref_name"], "RUNNER_TEMP": temp,
    })
    try:
        # The workflow's env and the job's read no env context (GitHub has none there).
        contexts.pop("env", None)
        contexts["steps"] = {}
        job_env = {key: interpolate(value, contexts) for key, value in (workflow.get("env") or {}).items()}
        job_env.update({key: interpolate(value, contexts) for key, value in (job.get("env") or {}).items()})
        for step in job["steps"]:
            name = step.get("name") or step.get("uses") or step.get("run", "").split("\n")[0]
            env = dict(job_env)
            contexts["env"] = env
            if "id" in step:
                contexts["steps"][step["id"]] = {"outputs": {}, "outcome": "skipped", "conclusion": "skipped"}
            if "if" in step and not condition(step["if"], contexts):
                print(f"skipped (if): {name}", flush=True)
                continue
            if "uses" in step:
                print(f"skipped (uses): {name}", flush=True)
                continue
            env.update({key: interpolate(value, contexts) for key, value in (step.get("env") or {}).items()})
            shell = step.get("shell")
            if shell not in SHELLS:
                raise Unknown(f"the step {name!r} runs in {shell}, which this runner does not have")
            script = interpolate(step["run"], contexts)
            print(f"run: {name}", flush=True)
            with tempfile.NamedTemporaryFile("w", suffix=".sh", dir=temp, delete=False) as f:
                f.write(script)
            with tempfile.NamedTemporaryFile("w", suffix=".output", dir=temp, delete=False) as output:
                pass
            cwd = os.path.join(workspace, step.get("working-directory", "."))
            try:
                status = subprocess.run(SHELLS[shell] + [f.name], cwd=cwd,
                                        env={**runner_env, **env, "GITHUB_OUTPUT": output.name}).returncode
                written = outputs_of(output.name)
            finally:
                os.unlink(f.name)
                os.unlink(output.name)
            if status != 0:
                print(f"failed with {status}: {name}", flush=True)
                sys.exit(status)
            if "id" in step:
                contexts["steps"][step["id"]] = {"outputs": written, "outcome": "success", "conclusion": "success"}
        contexts["env"] = job_env
        for key, value in (job.get("outputs") or {}).items():
            print(f"output: {key}={interpolate(value, contexts)}", flush=True)
    except Unknown as problem:
        sys.exit(f"workflow_steps.py: {problem}")


if __name__ == "__main__":
    main()
