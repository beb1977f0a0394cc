"""What the package tells besides the figures: warnings, notes, the short
repr, the interruption that keeps finished runs; and the pitfalls of its
calls, each refused saying what to give or made right."""

import os
import signal
import warnings

import pytest

pd = pytest.importorskip("pandas", reason="the Python package's DataFrames need pandas (python3-pandas)")

import mppt_bench  # noqa: E402

SHORT = dict(irradiance=[1000], duration=0.1, trace=False)


@pytest.mark.parametrize("settings, message", [
    # The module's Vmp 26.3 V over (1 - duty_min 0) x bus 20 V: the stage cannot hold it.
    (dict(bus_voltage=20), r"above the 20\.0 V the boost stage can hold it at .* give bus_voltage"),
    # A settle given as long as the level leaves no steady part.
    (dict(settle=0.1), r"^settle 0\.1 s is as long as 1 of 1 level"),
])
def test_the_benchs_warnings_are_python_warnings_with_python_names(settings, message):
    with pytest.warns(mppt_bench.BenchWarning, match=message) as caught:
        mppt_bench.run(**SHORT, **settings)
    assert all("--" not in str(w.message) for w in caught)
    assert all(w.filename == __file__ for w in caught)  # pointing at the caller's line


def test_a_short_run_under_the_default_settle_is_noted_not_warned_about():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = mppt_bench.run(**SHORT)
    assert any(n.startswith("settle 0.2 s is as long as 1 of 1 level") for n in result.notes)


def test_a_long_stretch_at_a_duty_clamp_is_in_the_notes():
    # In the dark the controller's u winds below duty_min for the whole 0.5 s level.
    result = mppt_bench.run(irradiance=[1000, 0], duration=0.5, trace=False)
    assert any(n.startswith("level 2: the duty sat at duty_min (0) for 0.500 s of 0.5 s (100 %)")
               for n in result.notes)


def test_a_result_shows_itself_briefly_and_as_html():
    result = mppt_bench.run(irradiance=[1000, 400], duration=0.3, trace=False)
    text = repr(result)
    assert text.startswith(f"RunResult(status='{result.status}', eta_percent=") and len(text.splitlines()[0]) < 160
    page = result._repr_html_()
    assert "<table" in page and result.status in page and "eta_percent" in page


class InterruptAfterFirstRun:
    """In place of the progress bar: Ctrl-C as soon as the first run has ended."""

    def __init__(self, *args):
        pass

    def callback(self):
        def at(run, fraction):
            if run == 0 and fraction >= 1.0:
                os.kill(os.getpid(), signal.SIGINT)
        return at

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass


def test_ctrl_c_keeps_the_runs_finished_before_it(misbehaving_plugin, monkeypatch):
    monkeypatch.setattr(mppt_bench, "Progress", InterruptAfterFirstRun)
    plugins = [mppt_bench.DEFAULT_PLUGIN, (misbehaving_plugin, {"step": 0.013})]  # the second hangs
    with pytest.raises(mppt_bench.Interrupted) as stopped:
        mppt_bench.compare(plugins, irradiance=[1000], duration=0.3, jobs=1, timeout=60)
    assert isinstance(stopped.value, KeyboardInterrupt)
    table = stopped.value.partial
    first = table[table["name"] == os.path.basename(mppt_bench.DEFAULT_PLUGIN)]
    assert list(first["label"]) == [1, "total"] and set(first["status"]) <= {"ok", "no-mpp"}
    assert table[table["name"] == "mppt_misbehaving_plugin.so"]["status"].tolist() == ["failed"]


@pytest.mark.parametrize("call, error, message", [
    (lambda: mppt_bench.compare(mppt_bench.DEFAULT_PLUGIN), TypeError, "plugins is a list of plug-ins"),
    (lambda: mppt_bench.compare([mppt_bench.DEFAULT_PLUGIN], jobs=-2), ValueError, "jobs: -2 runs at once"),
    (lambda: mppt_bench.compare([mppt_bench.DEFAULT_PLUGIN], jobs=1.5), TypeError, "jobs: a whole number"),
    (lambda: mppt_bench.compare([mppt_bench.DEFAULT_PLUGIN], best_steps=[0.1]), TypeError, "give best=True"),
    (lambda: mppt_bench.sweep({"step": 0.05}), TypeError, r"step: give a list of values \(step: \[0\.05\]\)"),
    (lambda: mppt_bench.sweep({"step": [0.05, 5e-2]}), ValueError, "step: 0.05 is given twice"),
    (lambda: mppt_bench.sweep({"bus_voltag": [40]}), TypeError, "unknown key 'bus_voltag'; the keys are: "),
    (lambda: mppt_bench.sweep({"step": [0.1]}, step=0.2), TypeError, "step is what the grid varies"),
    (lambda: mppt_bench.sweep({"v_sensor.cutoff": [-5]}), ValueError, "^v_sensor.cutoff: anti-alias filter cutoff -5"),
    (lambda: mppt_bench.sweep({"host_step": [1e-4, 0.0]}), ValueError, "^host_step: host step 0 s is out of range"),
    (lambda: mppt_bench.sweep({}), ValueError, "the grid is empty"),
    (lambda: mppt_bench.modules(300), TypeError, "search is text"),
])
def test_pitfalls_are_refused_saying_what_to_give(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_tables_read_as_one_would_query_them():
    table = mppt_bench.sweep({"period": [1, 3]}, irradiance=[1000, 500], duration=0.2)
    # Levels by number, whole ticks, the main figures first.
    assert len(table.query("label == 1")) == 2 and len(table.query("label == 'total'")) == 2
    assert table["period_ticks"].dtype == "int64"
    figures = list(table.columns[table.columns.get_loc("label") + 1:])
    assert figures[:4] == ["eta_percent", "eta_ss_percent", "t_99_ms", "energy_j"]
    # jobs=-1 is every hardware thread, as elsewhere in Python's tools.
    same = mppt_bench.sweep({"period": [1, 3]}, irradiance=[1000, 500], duration=0.2, jobs=-1)
    pd.testing.assert_frame_equal(table.drop(columns="wall_s", errors="ignore"),
                                  same.drop(columns="wall_s", errors="ignore"))
