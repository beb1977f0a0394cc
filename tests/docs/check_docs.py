#!/usr/bin/env python3
"""The documentation against the bench it describes.

  check_docs.py commands BENCH SOURCE_DIR BUILD_LIB_DIR SCRATCH_DIR
      Every mppt_bench command line in a code block of README.md and docs/*.md
      (also through `bash scripts/run.sh ARGS`, which passes ARGS to the bench)
      runs with --dry-run and must be accepted (exit 0, a dry run's last line)
      without creating any file. Commands run from SCRATCH_DIR, where
      build/release/bin and build/release/lib lead to the tested build and
      profiles/ and netlists/ to the sources, so that the paths the pages use
      (build/release/lib/mppt_controller.so, profiles/cloudy_day.csv,
      netlists/boost.cir) resolve.
  check_docs.py options BENCH SOURCE_DIR
      Every --option the pages name exists in `mppt_bench --help` or a
      subcommand's --help, unless it belongs to another program listed below.
  check_docs.py links SOURCE_DIR
      Every relative link and picture of the pages exists (anchors included),
      and README.md links every page of docs/.
"""
import os
import pathlib
import re
import shlex
import subprocess
import sys

BENCH_NAMES = {"mppt_bench", "./build/release/bin/mppt_bench", "build/release/bin/mppt_bench"}
RUN_SCRIPT_NAMES = {"scripts/run.sh", "./scripts/run.sh"}
# scripts/run.sh without arguments runs the bench on its default with this plot.
RUN_SCRIPT_DEFAULT_ARGS = ["--plot", "build/bench.png"]
SUBCOMMANDS = ["sweep", "merge", "compare", "curve", "modules", "tune"]

# Command lines that --dry-run cannot check, with the reason. Keep this short.
NOT_CHECKED = {
    # merge reads shard files that only a cluster's sweep leaves behind.
}

# Options the pages name that belong to other programs, each with its owner.
OTHER_PROGRAMS_OPTIONS = {
    "--build": "cmake", "--target": "cmake", "--preset": "cmake", "--workflow": "cmake",
    "--list-presets": "cmake", "--test-dir": "ctest", "--output-on-failure": "ctest",
    "--shards": "scripts/slurm/submit-sweep.sh", "--cpus-per-task": "scripts/slurm/submit-sweep.sh",
    "--out": "scripts/slurm/submit-sweep.sh", "--time": "scripts/slurm/submit-sweep.sh",
    "--wait": "scripts/slurm/submit-sweep.sh", "--partition": "scripts/slurm/submit-sweep.sh",
    "--bench": "scripts/slurm/submit-sweep.sh", "--dependency": "sbatch",
    "--quick": "ramp_benchmark", "--runs": "ramp_benchmark", "--memory-trace": "netlist_stage_benchmark",
    "--check": "scripts/format.sh",
    "--only": "tools/mutation/run.sh", "--quick-only": "tools/mutation/run.sh", "--keep": "tools/mutation/run.sh",
    "--sandbox": "sed",
    "--system-site-packages": "python3 -m venv", "--no-build-isolation": "pip", "--no-index": "pip",
    "--user": "pip", "--break-system-packages": "pip",
}


def pages(source):
    return [source / "README.md"] + sorted((source / "docs").glob("*.md"))


def shell_blocks(text):
    """The lines of the shell code blocks: fenced as sh, bash, shell or
    without a language, and indented by four spaces after a blank line."""
    lines = text.split("\n")
    blocks, fence, current, previous_blank = [], None, [], True
    for line in lines:
        stripped = line.strip()
        if fence is None and stripped.startswith("```"):
            fence = stripped[3:].strip() or "sh"
            current = []
            continue
        if fence is not None:
            if stripped.startswith("```"):
                if fence in ("sh", "bash", "shell", "console"):
                    blocks.append(current)
                fence = None
            else:
                current.append(line)
            continue
        if line.startswith("    ") and previous_blank and not line.lstrip().startswith(("-", "|")):
            blocks.append([line[4:]])
        previous_blank = stripped == "" or (line.startswith("    ") and previous_blank)
    return blocks


def logical_lines(block):
    out, pending = [], ""
    for line in block:
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        out.append((pending + line).strip())
        pending = ""
    if pending:
        out.append(pending.strip())
    return [l[2:] if l.startswith("$ ") else l for l in out if l]


def bench_arguments(line):
    """The bench's arguments if the line runs the bench, else None."""
    words = line.split()
    if not words or not ({words[0], " ".join(words[:2])[5:]} & (BENCH_NAMES | RUN_SCRIPT_NAMES)):
        return None  # another program, or a program's output
    try:
        tokens = shlex.split(line, comments=True)
    except ValueError as e:
        raise SystemExit(f"cannot read the command line '{line}': {e}")
    if not tokens:
        return None
    if tokens[0] == "bash" and len(tokens) > 1 and tokens[1] in RUN_SCRIPT_NAMES:
        tokens = tokens[1:]
    if tokens[0] in RUN_SCRIPT_NAMES:
        return tokens[1:] if len(tokens) > 1 else list(RUN_SCRIPT_DEFAULT_ARGS)
    if tokens[0] in BENCH_NAMES:
        return tokens[1:]
    return None


def documented_commands(source):
    for page in pages(source):
        for block in shell_blocks(page.read_text(encoding="utf-8")):
            for line in logical_lines(block):
                args = bench_arguments(line)
                if args is not None:
                    yield page.relative_to(source), line, args


def listing(directory):
    return sorted(str(p.relative_to(directory)) for p in directory.rglob("*"))


def check_commands(bench, source, lib_dir, scratch):
    scratch.mkdir(parents=True, exist_ok=True)
    release = scratch / "build" / "release"
    release.mkdir(parents=True, exist_ok=True)
    for name, target in (("bin", pathlib.Path(bench).parent), ("lib", lib_dir)):
        link = release / name
        if not link.is_symlink():
            link.symlink_to(target.resolve(), target_is_directory=True)
    for folder in ("profiles", "netlists"):
        if not (scratch / folder).is_symlink():
            (scratch / folder).symlink_to((source / folder).resolve(), target_is_directory=True)
    before = listing(scratch)
    failures, checked = [], 0
    for page, line, args in documented_commands(source):
        if line in NOT_CHECKED:
            print(f"skipped ({NOT_CHECKED[line]}): {line}")
            continue
        if any(t in ("|", "||", "&&", ";", ">", "<") or "$" in t or t.startswith((">(", "<(")) for t in args):
            failures.append(f"{page}: '{line}': uses shell syntax; write the command out, or list it in NOT_CHECKED")
            continue
        command = [bench, "--dry-run"] + args
        try:
            run = subprocess.run(command, cwd=scratch, capture_output=True, text=True, timeout=120)
        except subprocess.TimeoutExpired:
            failures.append(f"{page}: '{line}': still running after 120 s: --dry-run was not honoured")
            continue
        checked += 1
        informational = "--help" in args or (args and args[0] == "modules")
        if run.returncode != 0:
            failures.append(f"{page}: '{line}': exit status {run.returncode}\n{run.stderr.strip()}")
        elif not informational and "nothing was run and no file was written" not in run.stdout + run.stderr:
            failures.append(f"{page}: '{line}': accepted, but printed no dry run's plan:\n{run.stdout[-2000:]}")
        else:
            print(f"ok: {line}")
    after = listing(scratch)
    if after != before:
        failures.append(f"the dry runs left files behind: {sorted(set(after) - set(before))}")
    if checked == 0:
        failures.append("no mppt_bench command line found in the pages")
    return failures, checked


def bench_options(bench):
    options = set()
    for sub in [[]] + [[s] for s in SUBCOMMANDS]:
        out = subprocess.run([bench] + sub + ["--help"], capture_output=True, text=True, check=True).stdout
        options |= set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", out))
    return options


def check_options(bench, source):
    known = bench_options(bench)
    failures = []
    for page in pages(source):
        text = page.read_text(encoding="utf-8")
        for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", text))):
            if option not in known and option not in OTHER_PROGRAMS_OPTIONS:
                failures.append(f"{page.relative_to(source)}: {option} is in no --help of mppt_bench "
                                f"(nor a known option of another program)")
    return failures


def anchor(heading):
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(page):
    names, fence = set(), False
    for line in page.read_text(encoding="utf-8").split("\n"):
        if line.startswith("```"):
            fence = not fence
        elif not fence and re.match(r"^#{1,6} ", line):
            names.add(anchor(line.lstrip("#")))
    return names


def check_links(source):
    failures = []
    for page in pages(source):
        text = page.read_text(encoding="utf-8")
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            file = (page.parent / path).resolve() if path else page
            if not file.exists():
                failures.append(f"{page.relative_to(source)}: link to '{target}': no such file")
            elif fragment and file.suffix == ".md" and fragment not in anchors_of(file):
                failures.append(f"{page.relative_to(source)}: link to '{target}': no such heading")
    readme = (source / "README.md").read_text(encoding="utf-8")
    for doc in sorted((source / "docs").glob("*.md")):
        if f"(docs/{doc.name}" not in readme:
            failures.append(f"README.md does not link docs/{doc.name}")
    return failures


def main(argv):
    what = argv[1] if len(argv) > 1 else ""
    if what == "commands" and len(argv) == 6:
        failures, checked = check_commands(argv[2], pathlib.Path(argv[3]), pathlib.Path(argv[4]), pathlib.Path(argv[5]))
        print(f"{checked} command lines checked with --dry-run")
    elif what == "options" and len(argv) == 4:
        failures = check_options(argv[2], pathlib.Path(argv[3]))
    elif what == "links" and len(argv) == 3:
        failures = check_links(pathlib.Path(argv[2]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
