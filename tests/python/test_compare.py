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
