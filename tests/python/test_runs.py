"""Runs from Python against the command line: the same code, the same figures."""

import json
import os
import subprocess
from pathlib import Path

import pytest

pd = pytest.importorskip("pandas", reason="the Python package's DataFrames need pandas (python3-pandas)")
np = pytest.importorskip("numpy", reason="the Python package needs numpy (python3-numpy)")

import mppt_bench  # noqa: E402


def without_wall_time(figures: dict) -> dict:
    """The figures but the run's wall time, the one that differs between two runs."""
    return {k: v for k, v in figures.items() if k != "wall_s"}


def cli_json(bench_program, tmp_path, *args) -> dict:
    out = tmp_path / "run.json"
    subprocess.run([str(bench_program), *map(str, args), "--json", str(out)], check=True, capture_output=True)
    return json.loads(out.read_text())


def test_the_default_run_gives_the_command_lines_figures(bench_program, tmp_path):
    cli = cli_json(bench_program, tmp_path)
    result = mppt_bench.run(trace=False)
    assert cli["status"] == "ok" and result.status == "ok" and result.reason is None
    assert without_wall_time(result.figures) == without_wall_time(cli["result"])
    assert result.settings == {k: v for k, v in cli["settings"].items() if k != "timeout_s"}
    assert result.scenario == cli["scenario"]
    # The summary: each window's row, then the whole run's, with --json's columns.
    expected = pd.DataFrame(cli["result"]["windows"] + [cli["result"]["total"]])
    # A level's label is its number here, so that query("label == 1") finds it.
    expected["label"] = [int(x) if x.isdigit() else x for x in expected["label"]]
    assert result.summary.columns[0] == "label"
    assert sorted(result.summary.columns) == sorted(expected.columns)
    pd.testing.assert_frame_equal(result.summary[expected.columns], expected)
    assert list(result.summary["label"])[-1] == cli["result"]["total"]["label"]
    # The whole document, the plug-in's identity and the run's reach included.
    document = dict(result.json, result=without_wall_time(result.json["result"]))
    assert document == dict(cli, result=without_wall_time(cli["result"]))


def test_the_trace_is_the_csv_files_decimated_as_sample_says(bench_program, tmp_path):
    csv = tmp_path / "trace.csv"
    subprocess.run([str(bench_program), "--irradiance", "800", "--duration", "0.2", "--sample", "0.001",
                    "--csv", str(csv)], check=True, capture_output=True)
    from_file = pd.read_csv(csv)
    result = mppt_bench.run(irradiance=[800], duration=0.2, sample=0.001)
    # The file's temperature_c is the cell temperature, named so here as everywhere else in the package.
    assert tuple(result.trace.columns) == mppt_bench.TRACE_COLUMNS
    assert tuple(from_file.rename(columns={"temperature_c": "cell_temperature_c"}).columns) == mppt_bench.TRACE_COLUMNS
    # One row per millisecond of the 0.2 s run; the file's numbers have 9 (or 6) significant digits.
    assert len(result.trace) == len(from_file)
    assert 195 <= len(result.trace) <= 205
    np.testing.assert_allclose(result.trace.to_numpy(), from_file.to_numpy(), rtol=1e-8, atol=1e-12)


def test_settings_are_checked_by_the_command_lines_options():
    with pytest.raises(ValueError, match="give host_step at most 0.5 s"):
        mppt_bench.run(host_step=1.0, trace=False)
    with pytest.raises(ValueError, match="^host_step: host step 0 s is out of range"):
        mppt_bench.run(host_step=0.0, trace=False)
    with pytest.raises(ValueError, match="^irradiance: irradiance -5 W/m2 is out of range"):
        mppt_bench.run(irradiance=[1000, -5], trace=False)
    with pytest.raises(TypeError, match="unknown setting 'host_stepp'"):
        mppt_bench.run(host_stepp=1e-4)
    with pytest.raises(ValueError, match=r"^module_name: no module named 'no such module' .*mppt_bench.modules"):
        mppt_bench.run(module_name="no such module", trace=False)
    with pytest.raises(ValueError, match="leave out irradiance and duration"):
        mppt_bench.run(profile="passing-shadow", irradiance=[500], trace=False)


def test_a_trace_too_large_for_memory_asks_for_a_longer_sample():
    # The ramp test's 5 h at 0.1 ms: 180 million rows of 112 bytes.
    with pytest.raises(ValueError, match=r"about 20\.\d GB of memory; give a longer sample \(e\.g\. sample 0\.1: about"):
        mppt_bench.run(profile="ramps")


def test_a_crashing_plug_in_fails_its_run_as_on_the_command_line_and_the_interpreter_goes_on(
        misbehaving_plugin, bench_program, tmp_path):
    args = dict(step=0.011, irradiance=[1000], duration=0.5)
    out = tmp_path / "crash.json"
    subprocess.run([str(bench_program), "--plugin", str(misbehaving_plugin), "--step", "0.011", "--irradiance", "1000",
                    "--duration", "0.5", "--json", str(out)], capture_output=True)
    cli = json.loads(out.read_text())
    result = mppt_bench.run(misbehaving_plugin, **args)
    assert result.status == "failed"
    assert result.reason.startswith("the run crashed with SIGSEGV (segmentation fault) in plug-in call 1000")
    assert result.plugin_calls == 1000
    assert result.summary.empty and result.figures is None and result.trace is None
    assert result.json == cli
    assert mppt_bench.run(irradiance=[1000], duration=0.1, trace=False).status == "ok"


def test_sweep_points_give_the_figures_of_single_runs():
    grid = {"step": [0.05, 0.2], "period": [3]}
    table = mppt_bench.sweep(grid, irradiance=[700], duration=0.3)
    assert list(table["step_v"].unique()) == [0.05, 0.2]
    assert set(table["status"]) <= {"ok", "no-mpp"}
    for step in grid["step"]:
        single = mppt_bench.run(step=step, period=3, irradiance=[700], duration=0.3, trace=False)
        rows = table[table["step_v"] == step].drop(columns=["host_step_s", "step_v", "period_ticks", "status", "reason"])
        expected = single.summary
        pd.testing.assert_frame_equal(rows.reset_index(drop=True), expected)


def test_a_sweeps_values_are_checked_as_the_command_line_checks_them():
    with pytest.raises(ValueError, match="^host_step: host step 0 s is out of range"):
        mppt_bench.sweep({"step": [0.1], "period": [3], "host_step": [1e-4, 0.0]}, irradiance=[700], duration=0.3)


def test_the_module_library_is_searched_by_words():
    found = mppt_bench.modules("mono 300")
    assert len(found) > 0
    for name in found["name"]:
        assert "mono" in name.lower() and "300" in name
    np.testing.assert_allclose(found["pmp_w"], found["vmp_v"] * found["imp_a"])
    assert mppt_bench.modules("no such module anywhere").empty


def test_the_default_plugin_is_the_controller_built_beside_the_bench():
    assert os.path.exists(mppt_bench.DEFAULT_PLUGIN)


def test_key_value_settings_are_text_or_a_dict_and_flags_are_bools():
    module = {"voc": 40.1, "isc": 9.5, "vmp": 32.5, "imp": 9.0, "alpha_isc": 0.004, "beta_voc": -0.12, "cells": 66}
    as_text = mppt_bench.run(module=",".join(f"{k}={v}" for k, v in module.items()), irradiance=[1000],
                             duration=0.05, trace=False)
    as_dict = mppt_bench.run(module=module, irradiance=[1000], duration=0.05, trace=False)
    assert as_text.settings == as_dict.settings
    assert as_dict.settings["module"]["voc_v"] == 40.1 and as_dict.settings["module"]["cells"] == 66
    realistic = mppt_bench.run(realistic=True, irradiance=[1000], duration=0.05, trace=False)
    assert realistic.settings["stage_model"] == "switched"
    assert realistic.settings["boost"]["switching_frequency_hz"] == 20000
    with pytest.raises(TypeError, match="host_step"):
        mppt_bench.run(host_step=True)


def test_a_sweep_varies_any_key_each_point_the_single_run_with_that_value():
    table = mppt_bench.sweep({"bus_voltage": [40, 60], "v_sensor.cutoff": [0, 2000]}, irradiance=[700], duration=0.2)
    points = table[["bus_voltage_v", "v_sensor_cutoff_hz"]].drop_duplicates().values.tolist()
    assert points == [[40, 0], [40, 2000], [60, 0], [60, 2000]]  # in the grid's order, the last key innermost
    for bus, cutoff in points:
        single = mppt_bench.run(bus_voltage=bus, v_sensor={"cutoff": cutoff}, irradiance=[700], duration=0.2,
                                trace=False)
        rows = table[(table["bus_voltage_v"] == bus) & (table["v_sensor_cutoff_hz"] == cutoff)]
        pd.testing.assert_frame_equal(rows[single.summary.columns].reset_index(drop=True), single.summary)


def test_a_netlist_stage_run_gives_the_command_lines_figures(bench_program, tmp_path):
    netlist = Path(__file__).resolve().parents[2] / "netlists" / "boost.cir"
    args = dict(stage_model="netlist", netlist=str(netlist), irradiance=[1000], duration=0.02)
    cli = cli_json(bench_program, tmp_path, "--stage-model", "netlist", "--netlist", netlist, "--irradiance", "1000",
                   "--duration", "0.02")
    result = mppt_bench.run(trace=False, **args)
    # One classification everywhere (no-mpp: 0.02 s is too short to reach 99 % of P_mpp).
    assert cli["status"] == result.status and result.status in ("ok", "no-mpp")
    assert without_wall_time(result.figures) == without_wall_time(cli["result"])
