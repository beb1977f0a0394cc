"""The circuit engine against the ngspice engine on one netlist at one irradiance.

Runs the bench twice on the same netlist and scenario (one level, a start from
open circuit, the steady state from --settle on), once on each engine, both at
once, and compares the figures the bench exists for:
  steady-state mean array power  within 0.05 %
  steady-state mean array voltage within 0.2 %  (over the host steps, from the trace)
  time to 99 % of P_mpp           within 15 %
Prints one line of figures either way; exits 1 when a figure is outside its bound.

usage: engine_agreement.py BENCH NETLIST IRRADIANCE WORK_FOLDER [DURATION SETTLE]
"""
import csv
import json
import pathlib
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


def main():
    bench, netlist, irradiance, folder = sys.argv[1:5]
    duration, settle = (sys.argv[5:7] + ["0.1", "0.05"][len(sys.argv[5:7]):])[:2]
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    runs = {e: start(bench, netlist, irradiance, folder, e, duration, settle) for e in ("pwl", "ngspice")}
    (p_a, v_a, t_a), (p_b, v_b, t_b) = (figures(*runs[e], settle) for e in ("pwl", "ngspice"))
    dp, dv = (p_a - p_b) / p_b, (v_a - v_b) / v_b
    dt = None if t_a is None or t_b is None else (t_a - t_b) / t_b
    name = pathlib.Path(netlist).name
    t_text = "t_99 pwl {} ms ngspice {} ms".format(t_a, t_b) + ("" if dt is None else f" ({100 * dt:+.1f} %)")
    print(f"{name} {irradiance} W/m2: P_ss pwl {p_a:.4f} W ngspice {p_b:.4f} W ({100 * dp:+.4f} %), "
          f"V mean pwl {v_a:.4f} V ngspice {v_b:.4f} V ({100 * dv:+.3f} %), {t_text}")
    failures = []
    if abs(dp) > POWER_BOUND:
        failures.append(f"mean power differs by {100 * dp:+.4f} % (bound {100 * POWER_BOUND} %)")
    if abs(dv) > VOLTAGE_BOUND:
        failures.append(f"mean voltage differs by {100 * dv:+.3f} % (bound {100 * VOLTAGE_BOUND} %)")
    if (t_a is None) != (t_b is None) or (dt is not None and abs(dt) > T99_BOUND):
        failures.append(f"t_99 differs: {t_a} ms against {t_b} ms (bound {100 * T99_BOUND:.0f} %)")
    if failures:
        sys.exit("; ".join(failures))


if __name__ == "__main__":
    main()
