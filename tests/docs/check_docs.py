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
  check_docs.py shown quick|slow BENCH SOURCE_DIR BUILD_LIB_DIR SCRATCH_DIR
      What the pages show beside a marker is what the bench prints (see
      "Shown outputs" below); quick runs the markers tagged quick, checks every
      file shown in full and that every picture has a command that redraws it;
      slow runs the markers tagged slow.
  check_docs.py refresh BENCH SOURCE_DIR BUILD_LIB_DIR SCRATCH_DIR
      Runs every marker's command, rewrites the output blocks shown in full,
      lists every other figure that no longer matches with the output to take
      it from, and redraws the pictures (tools/docs/refresh).

Shown outputs. An HTML comment in a page, invisible when it is rendered,
ties what the page shows to the command that prints it:

  <!-- output quick: mppt_bench ARGS -->   (or slow, or refresh for commands of
                                             many minutes, which only tools/docs/refresh
                                             runs; the comment may span lines)
      The next fenced block is part of the output: its lines must be lines of
      what the command prints, one after the other ("..." stands for any
      lines between).
      When the next thing is not a fenced block, it is the paragraph (up to a
      blank line): each decimal figure in it, outside code spans, must be one
      that the command prints.
  <!-- output quick at "TEXT": mppt_bench ARGS -->
      The figures of the first line after the marker that contains TEXT (a
      table row, one line of a list), as above. Markers for several rows of a
      table stand together before it; a line with figures from several
      commands has a marker for each (checked in the slowest one's tier).
  <!-- file: PATH -->
      The next fenced block is the file PATH of the repository, exactly.
  <!-- picture: COMMAND -->
      Before a picture: the shell command that redraws it, run where the
      documented commands run (docs/ and scripts/ there are the sources') (tools/docs/refresh runs it). Every picture of the pages
      has one.

Commands of the markers run from SCRATCH_DIR as the documented command lines
do; one command that several markers name runs once.
"""
import os
import difflib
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

# Pictures that no command of the repository redraws, with the reason. Keep this short.
NOT_REDRAWN = {
    "docs/stage_ripple.png": "drawn once from a holding test plug-in's traces; no script keeps it",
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


def prepare_scratch(bench, source, lib_dir, scratch):
    """SCRATCH_DIR with the paths the pages use leading to the tested build and the sources."""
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


def check_commands(bench, source, lib_dir, scratch):
    prepare_scratch(bench, source, lib_dir, scratch)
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

# A decimal figure as the pages and the bench write it (99.851, 21.6, 0.05):
# not part of a longer number, a version or a list such as 1,1,0.3.
FIGURE = re.compile(r"(?<![\w.,/-])\d+\.\d+(?![\w.,/])")
MARKER = re.compile(r"<!--\s*(output|file|picture)\b(.*?)-->", re.S)
OUTPUT_MARKER = re.compile(r'^\s*(quick|slow|refresh)(?:\s+at\s+"([^"]+)")?\s*:\s*(.+)$', re.S)


# The tiers of output markers, fastest first: quick and slow are checked by
# the tests of those tiers, refresh (commands of many minutes) only by
# tools/docs/refresh.
TIERS = ["quick", "slow", "refresh"]


def figures(text):
    """The decimal figures of a page's text, outside its code spans."""
    return FIGURE.findall(re.sub(r"`[^`]*`", "", text))


class Marker:
    def __init__(self, page, line, kind, tier=None, at=None, command=None, shown=None, fenced=False, path=None):
        self.page, self.line, self.kind, self.tier, self.at = page, line, kind, tier, at
        self.command, self.shown, self.fenced, self.path = command, shown, fenced, path
        self.row = None  # the line a marker with `at` checks

    def where(self):
        return f"{self.page}:{self.line}"


def following_fence(lines, start):
    """(first line index, lines) of the fenced block that is the next non-blank
    thing from `start` on, or None."""
    k = start
    while k < len(lines) and not lines[k].strip():
        k += 1
    if k >= len(lines) or not lines[k].strip().startswith("```"):
        return None
    body = []
    for j in range(k + 1, len(lines)):
        if lines[j].strip().startswith("```"):
            return k + 1, body
        body.append(lines[j])
    return None


def following_paragraph(lines, start):
    k = start
    while k < len(lines) and not lines[k].strip():
        k += 1
    body = []
    while k < len(lines) and lines[k].strip():
        body.append(lines[k])
        k += 1
    return body


def markers(source):
    """Every marker of the pages, with what it stands before."""
    found, failures = [], []
    for page in pages(source):
        text = page.read_text(encoding="utf-8")
        # The page with its markers blanked out, line for line: what a reader sees.
        lines = MARKER.sub(lambda c: re.sub(r"[^\n]", " ", c.group(0)), text).split("\n")
        rel = page.relative_to(source)
        for m in MARKER.finditer(text):
            kind, body = m.group(1), " ".join(m.group(2).split())
            line = text.count("\n", 0, m.start()) + 1
            after = text.count("\n", 0, m.end()) + 1  # index of the line after the marker
            if kind == "file":
                fence = following_fence(lines, after)
                path = body.lstrip(":").strip()
                if fence is None or not path:
                    failures.append(f"{rel}:{line}: a file marker needs a path and a fenced block after it")
                    continue
                found.append(Marker(rel, line, kind, path=path, shown=fence[1]))
            elif kind == "picture":
                command = body.lstrip(":").strip()
                pictures = []
                for l in lines[after:after + 3]:
                    pictures += re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", l)
                if not command or not pictures:
                    failures.append(f"{rel}:{line}: a picture marker needs a command and a picture right after it")
                    continue
                found.append(Marker(rel, line, kind, command=command,
                                    path=str((page.parent / pictures[0]).resolve().relative_to(source.resolve()))))
            else:
                om = OUTPUT_MARKER.match(body)
                if not om:
                    failures.append(f"{rel}:{line}: an output marker reads "
                                    f"'<!-- output quick|slow|refresh [at \"TEXT\"]: mppt_bench ARGS -->'")
                    continue
                tier, at, command = om.group(1), om.group(2), om.group(3).strip()
                args = bench_arguments(command)
                if args is None:
                    failures.append(f"{rel}:{line}: the marker's command does not run mppt_bench: {command}")
                    continue
                if at is not None:
                    row = next((k for k in range(after, len(lines)) if at in lines[k]), None)
                    if row is None:
                        failures.append(f'{rel}:{line}: no line after the marker contains "{at}"')
                        continue
                    marker = Marker(rel, line, kind, tier, at, command, [lines[row]])
                    marker.row = row
                    found.append(marker)
                    continue
                fence = following_fence(lines, after)
                if fence is not None:
                    found.append(Marker(rel, line, kind, tier, None, command, fence[1], fenced=True))
                else:
                    found.append(Marker(rel, line, kind, tier, None, command, following_paragraph(lines, after)))
    return found, failures


def run_marked(bench, command, scratch, outputs, timeout):
    """What a marker's command prints (standard output, then standard error); one run per command."""
    if command not in outputs:
        args = bench_arguments(command)
        try:
            run = subprocess.run([bench] + args, cwd=scratch, capture_output=True, text=True, timeout=timeout)
            outputs[command] = (run.returncode, run.stdout + run.stderr)
        except subprocess.TimeoutExpired:
            outputs[command] = (None, f"still running after {timeout} s")
    return outputs[command]


def shown_lines_match(shown, printed):
    """None when the lines shown (with "..." for any lines) appear in order in
    the lines printed, else the first line shown that does not."""
    printed = [l.rstrip() for l in printed.split("\n")]
    at, gap = 0, True  # the block may start anywhere in the output
    for l in (l.rstrip() for l in shown):
        if l.strip() == "...":
            gap = True
            continue
        if gap:
            while at < len(printed) and printed[at] != l:
                at += 1
        if at >= len(printed) or printed[at] != l:
            return l
        at, gap = at + 1, False
    return None


def checks(found):
    """The output markers as checks: (tier, markers) per block, paragraph or
    line. The markers of one line (a table row with figures from several
    commands) are one check, of the slowest tier among them."""
    by_row, out = {}, []
    for m in found:
        if m.kind != "output":
            continue
        if m.row is None:
            out.append((m.tier, [m]))
        else:
            by_row.setdefault((str(m.page), m.row), []).append(m)
    for group in by_row.values():
        out.append((max((m.tier for m in group), key=TIERS.index), group))
    return out


def marker_mismatch(marker, printed):
    """What of the marker's shown text the printed output (of all the
    commands of its line) does not bear out, or None."""
    if marker.fenced:
        missing = shown_lines_match(marker.shown, printed)
        return None if missing is None else f"the shown line '{missing}' is not where it should be in the output"
    printed_figures = set(FIGURE.findall(printed))
    shown = figures("\n".join(marker.shown))
    if not shown:
        return "the marked text shows no decimal figure to check"
    missing = [f for f in shown if f not in printed_figures]
    return None if not missing else f"the output prints none of {', '.join(missing)}"


def check_shown(tier, bench, source, lib_dir, scratch):
    prepare_scratch(bench, source, lib_dir, scratch)
    found, failures = markers(source)
    outputs, checked = {}, 0
    for group_tier, group in checks(found):
        if group_tier != tier:
            continue
        checked += 1
        printed, failed = "", False
        for m in group:
            status, text = run_marked(bench, m.command, scratch, outputs, 120 if m.tier == "quick" else 3600)
            if status != 0:
                failures.append(f"{m.where()}: '{m.command}' exited with {status}:\n{text[-2000:]}")
                failed = True
            printed += text
        mismatch = None if failed else marker_mismatch(group[0], printed)
        if mismatch:
            commands = " and ".join(f"'{m.command}'" for m in group)
            failures.append(f"{group[0].where()}: {mismatch}; {commands} printed:\n{printed}\n"
                            f"(tools/docs/refresh rewrites blocks shown in full and lists the rest)")
    for m in found:
        if m.kind == "file" and tier == "quick":
            checked += 1
            path = source / m.path
            if not path.is_file():
                failures.append(f"{m.where()}: the file marker names '{m.path}', which does not exist")
                continue
            want = path.read_text(encoding="utf-8").rstrip("\n").split("\n")
            if m.shown != want:
                diff = "\n".join(difflib.unified_diff(want, m.shown, m.path, f"{m.page}", lineterm=""))
                failures.append(f"{m.where()}: the block differs from {m.path}; show the file as it is:\n{diff}")
    if tier == "quick":
        redrawn = {m.path for m in found if m.kind == "picture"}
        for page in pages(source):
            for target in re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", page.read_text(encoding="utf-8")):
                path = str((page.parent / target).resolve().relative_to(source.resolve()))
                if path not in redrawn and path not in NOT_REDRAWN:
                    failures.append(f"{page.relative_to(source)}: the picture {target} has no "
                                    f"'<!-- picture: COMMAND -->' before it that redraws it")
    if checked == 0 and tier == "quick":
        failures.append("no output or file marker found in the pages")
    return failures, checked


def refresh(bench, source, lib_dir, scratch):
    """Reruns every marker: rewrites output blocks shown in full, reports the
    other mismatches, redraws the pictures. Returns the mismatches left."""
    prepare_scratch(bench, source, lib_dir, scratch)
    found, failures = markers(source)
    outputs, rewrites = {}, {}
    for _, group in checks(found):
        printed, failed = "", False
        for m in group:
            print(f"running ({m.where()}): {m.command}", flush=True)
            status, text = run_marked(bench, m.command, scratch, outputs, 3600)
            if status != 0:
                failures.append(f"{m.where()}: '{m.command}' exited with {status}:\n{text[-2000:]}")
                failed = True
            printed += text
        if failed:
            continue
        m = group[0]
        mismatch = marker_mismatch(m, printed)
        if not mismatch:
            continue
        if m.fenced and not any(l.strip() == "..." for l in m.shown):
            rewrites.setdefault(m.page, []).append((m.shown, [l.rstrip() for l in printed.rstrip("\n").split("\n")]))
            print(f"  rewritten: the block after {m.where()}")
        else:
            failures.append(f"{m.where()}: {mismatch}; take the figures from what '{m.command}' printed:\n{printed}")
    for page, blocks in rewrites.items():
        path = source / page
        text = path.read_text(encoding="utf-8")
        for old, new in blocks:
            text = text.replace("\n".join(old), "\n".join(new), 1)
        path.write_text(text, encoding="utf-8")
    # The pictures' commands run in the scratch folder too, where docs/ and
    # scripts/ lead to the sources (so the pictures land in docs/) and
    # build/release/python to the build's Python package.
    for folder in ("docs", "scripts"):
        if not (scratch / folder).is_symlink():
            (scratch / folder).symlink_to((source / folder).resolve(), target_is_directory=True)
    python = pathlib.Path(bench).resolve().parent.parent / "python"
    if python.is_dir() and not (scratch / "build" / "release" / "python").is_symlink():
        (scratch / "build" / "release" / "python").symlink_to(python, target_is_directory=True)
    for m in (m for m in found if m.kind == "picture"):
        print(f"redrawing {m.path}: {m.command}", flush=True)
        run = subprocess.run(m.command, shell=True, cwd=scratch)
        if run.returncode != 0:
            failures.append(f"{m.where()}: '{m.command}' exited with {run.returncode}; {m.path} is not redrawn")
    return failures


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
    elif what == "shown" and len(argv) == 7 and argv[2] in ("quick", "slow"):
        failures, checked = check_shown(argv[2], argv[3], pathlib.Path(argv[4]), pathlib.Path(argv[5]),
                                        pathlib.Path(argv[6]))
        print(f"{checked} shown outputs and files checked ({argv[2]})")
    elif what == "refresh" and len(argv) == 6:
        failures = refresh(argv[2], pathlib.Path(argv[3]), pathlib.Path(argv[4]), pathlib.Path(argv[5]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
