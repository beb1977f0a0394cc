"""Comparisons: one row per plug-in and window, failures as rows."""

import os

import pytest

pd = pytest.importorskip("pandas", reason="the Python package's DataFrames need pandas (python3-pandas)")

import mppt_bench  # noqa: E402


def test_crashing_exiting_and_hanging_plug_ins_give_failed_rows(misbehaving_plugin):
    plugins = [
        mppt_bench.DEFAULT_PLUGIN,
        (misbehaving_plugin, {"step": 0.011}),  # SIGSEGV at the 1000th call
        (misbehaving_plugin, {"step": 0.012}),  # exit(0)
        (misbehaving_plugin, {"step": 0.013}),  # never returns
        "/no/such/plugin.so",
    ]
    pid = os.getpid()
    table = mppt_bench.compare(plugins, irradiance=[1000, 500], duration=0.5, timeout=5)
    assert os.getpid() == pid
    by_name = {name: rows for name, rows in table.groupby("name", sort=False)}
    assert list(by_name) == [os.path.basename(mppt_bench.DEFAULT_PLUGIN), "mppt_misbehaving_plugin.so#1",
                             "mppt_misbehaving_plugin.so#2", "mppt_misbehaving_plugin.so#3", "plugin.so"]
    ours = by_name[os.path.basename(mppt_bench.DEFAULT_PLUGIN)]
    # Two levels and the whole run.
    assert len(ours) == 3 and set(ours["status"]) == {"ok"}
    expected_reasons = ["crashed with SIGSEGV", "exited with status 0", "did not finish within the time limit",
                        "/no/such/plugin.so"]
    for name, reason in zip(list(by_name)[1:], expected_reasons):
        rows = by_name[name]
        assert len(rows) == 1
        assert rows["status"].iloc[0] == "failed"
        assert reason in rows["reason"].iloc[0]
    # The interpreter goes on, and so does the bench.
    assert mppt_bench.run(irradiance=[1000], duration=0.2, trace=False).status == "ok"


def test_a_comparison_gives_each_plug_in_the_figures_of_its_own_run(baselines):
    table = mppt_bench.compare([mppt_bench.DEFAULT_PLUGIN, baselines["perturb_observe"]],
                               irradiance=[900], duration=0.3)
    alone = mppt_bench.run(baselines["perturb_observe"], irradiance=[900], duration=0.3, trace=False)
    rows = table[table["name"] == "perturb_observe.so"].drop(
        columns=["name", "plugin", "sha256", "step_v", "period_ticks", "status", "reason"])
    pd.testing.assert_frame_equal(rows.reset_index(drop=True), alone.summary)


def test_best_compares_each_plug_in_at_its_own_best_and_traces_come_with_it(baselines):
    grid = {"step": [0.05, 0.2], "period": [1, 10]}
    scenario = dict(irradiance=[1000, 300], duration=0.3)
    plugins = [mppt_bench.DEFAULT_PLUGIN, baselines["perturb_observe"]]
    table = mppt_bench.compare(plugins, best=True, best_steps=grid["step"], best_periods=grid["period"], trace=True,
                               sample=0.001,
                               **scenario)
    for plugin in plugins:
        name = os.path.basename(plugin)
        # The search's choice: the ok point of highest eta of the same grid swept alone.
        swept = mppt_bench.sweep(grid, plugin, **scenario)
        whole = swept[(swept["label"] == "total") & (swept["status"] == "ok")]
        best = whole.loc[whole["eta_percent"].idxmax()]
        assert table.attrs["best"][name] == (best["step_v"], best["period_ticks"])
        rows = table[table["name"] == name]
        assert rows["step_v"].iloc[0] == best["step_v"] and rows["period_ticks"].iloc[0] == best["period_ticks"]
        # Its trace: the run's, one row per sample (1 ms) of the 0.6 s.
        trace = table.attrs["traces"][name]
        assert tuple(trace.columns) == mppt_bench.TRACE_COLUMNS and 595 <= len(trace) <= 605
        assert trace["p_w"].mean() * 0.6 == pytest.approx(rows["energy_j"].iloc[-1], rel=0.02)
