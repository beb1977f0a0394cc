"""The circuit engine against the ngspice engine on one netlist at one irradiance.

Runs the bench twice on the same netlist and scenario (one level, a start from
open circuit, the steady state from --settle on), once on each engine, both at
once, and compares the figures the bench exists for:
  steady-state mean array power  within 0.05 %
  steady-state mean array voltage within 0.2 %  (over the host steps, from the trace)
  time to 99 % of P_mpp           within 15 %
Prints one line of figures either way. The netlist's row in the agreement
table of the docs page must hold the run's figures within the same bounds
(the closed loop is sensitive: a change elsewhere moves its start-up and
hunting a little, and the table need not follow every such move).
  enforce  the engines must agree within the bounds
  report   the engine does not meet them with a margin yet: the bounds are
           reported, not enforced
Exits 1 when any of this fails.

usage: engine_agreement.py BENCH NETLIST IRRADIANCE WORK_FOLDER DOCS_PAGE enforce|report
"""
import csv
import json
import pathlib
import re
import subprocess
import sys

POWER_BOUND = 0.05e-2
VOLTAGE_BOUND = 0.2e-2
T99_BOUND = 0.15


def start(bench, netlist, irradiance, folder, engine, duration, settle):
    stem = folder / engine
    command = [bench, "--netlist", netlist, "--irradiance", irradiance, "--duration", duration,
               "--settle", settle, "--sample", "1e-5", "--csv", f"{stem}.csv", "--json", f"{stem}.json"]
    if engine == "ngspice":
        command += ["--netlist-engine", "ngspice"]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True), stem


def figures(process, stem, settle):
    output, _ = process.communicate()
    if process.returncode != 0:
        sys.exit(f"{stem.name}: the run failed (exit {process.returncode}):\n{output}")
    window = json.loads(pathlib.Path(f"{stem}.json").read_text())["result"]["windows"][0]
    with open(f"{stem}.csv", newline="") as f:
        voltages = [float(row["v_v"]) for row in csv.DictReader(f) if float(row["time_s"]) >= float(settle)]
    t99 = window["t_99_ms"]
    return window["p_ss_w"], sum(voltages) / len(voltages), t99


def documented_row(page, netlist, irradiance):
    """The agreement table's figures for the netlist and level, and its verdict."""
    name = pathlib.Path(netlist).name
    for line in pathlib.Path(page).read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 12 and cells[0] == f"`{name}`" and cells[1] == irradiance:
            numbers = [float(c.replace("\u2212", "-")) for c in cells[2:11]]
            return numbers, cells[11]
    sys.exit(f"{page}: no row for {name} at {irradiance} W/m2 in the agreement table")


def main():
    bench, netlist, irradiance, folder, page, mode = sys.argv[1:7]
    duration, settle = "0.1", "0.05"
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    runs = {e: start(bench, netlist, irradiance, folder, e, duration, settle) for e in ("pwl", "ngspice")}
    (p_a, v_a, t_a), (p_b, v_b, t_b) = (figures(*runs[e], settle) for e in ("pwl", "ngspice"))
    if t_a is None or t_b is None:
        sys.exit(f"t_99 not reached: {t_a} ms on the engine, {t_b} ms on ngspice")
    dp, dv, dt = (p_a - p_b) / p_b, (v_a - v_b) / v_b, (t_a - t_b) / t_b
    name = pathlib.Path(netlist).name
    print(f"{name} {irradiance} W/m2: P_ss pwl {p_a:.4f} W ngspice {p_b:.4f} W ({100 * dp:+.4f} %), "
          f"V mean pwl {v_a:.4f} V ngspice {v_b:.4f} V ({100 * dv:+.3f} %), "
          f"t_99 pwl {t_a:.2f} ms ngspice {t_b:.2f} ms ({100 * dt:+.1f} %)")
    failures = []
    outside = []
    if abs(dp) > POWER_BOUND:
        outside.append(f"mean power differs by {100 * dp:+.4f} % (bound {100 * POWER_BOUND} %)")
    if abs(dv) > VOLTAGE_BOUND:
        outside.append(f"mean voltage differs by {100 * dv:+.3f} % (bound {100 * VOLTAGE_BOUND} %)")
    if abs(dt) > T99_BOUND:
        outside.append(f"t_99 differs by {100 * dt:+.1f} % (bound {100 * T99_BOUND:.0f} %)")
    if mode == "enforce":
        failures += outside
    elif not outside:
        print("within every bound: enforce them once they hold with a margin (tests/bench/CMakeLists.txt)")
    documented, _ = documented_row(page, netlist, irradiance)
    for label, doc, value, bound in (("P_ss engine", documented[0], p_a, POWER_BOUND),
                                     ("P_ss ngspice", documented[1], p_b, POWER_BOUND),
                                     ("V engine", documented[3], v_a, VOLTAGE_BOUND),
                                     ("V ngspice", documented[4], v_b, VOLTAGE_BOUND),
                                     ("t_99 engine", documented[6], t_a, T99_BOUND),
                                     ("t_99 ngspice", documented[7], t_b, T99_BOUND)):
        if abs(doc - value) > bound * abs(value):
            failures.append(f"{page}: the table says {label} {doc}, the run gives {value:.5g}: refresh the row")
    if failures:
        sys.exit("; ".join(failures))


if __name__ == "__main__":
    main()
