"""The commands beyond run, compare and sweep (curve, tune), and the settings
as real keyword arguments."""

import inspect

import pytest

pd = pytest.importorskip("pandas", reason="the Python package's DataFrames need pandas (python3-pandas)")
np = pytest.importorskip("numpy", reason="the Python package needs numpy (python3-numpy)")

import mppt_bench  # noqa: E402


def test_the_curve_of_a_shaded_module_has_its_three_maxima_among_even_samples():
    curve = mppt_bench.curve(shading=[1, 0.7, 0.4], samples=200)
    # P = V I on every row; the 200 voltages evenly from 0 V, with the three maxima among them.
    np.testing.assert_allclose(curve["p_w"], curve["v_v"] * curve["i_a"], rtol=1e-7, atol=1e-9)
    peaks = curve[curve["peak"] > 0]
    assert len(curve) == 200 + 3 and list(peaks["peak"]) == [1, 2, 1]
    assert curve["v_v"].iloc[0] == 0.0 and curve["v_v"].is_monotonic_increasing
    assert peaks.loc[peaks["peak"] == 2, "p_w"].iloc[0] == curve["p_w"].max()
    with pytest.raises(ValueError, match="^shading: "):
        mppt_bench.curve(shading=[1, 1.7])


def test_tune_finds_the_best_of_its_runs_by_the_objective():
    frame = pd.DataFrame({"poa_global": [1000.0, 1000.0, 400.0, 400.0]}, index=[0.0, 0.2, 0.2001, 0.4])
    table = mppt_bench.tune({"step": (0.05, 0.3)}, profile=frame, starts=3, local_runs=3, seed=1, jobs=2)
    assert len(table) >= 3 and table["step_v"].between(0.05, 0.3).all()
    # The best by eta over the runs that reached the maximum power in every window, worked out here.
    ok = table[table["status"] == "ok"]
    best = ok.loc[ok["eta_pct"].idxmax()]
    assert table.attrs["best"]["step"] == pytest.approx(best["step_v"], rel=1e-5)
    with pytest.raises(TypeError, match="give \\(low, high\\) or \\(low, high, 'log'\\)"):
        mppt_bench.tune({"step": 0.1})
    with pytest.raises(ValueError, match="objective is one of eta, eta-ss, worst-window, ramp"):
        mppt_bench.tune({"step": (0.05, 0.3)}, objective="power")


def test_every_setting_is_a_keyword_only_parameter_with_its_unit():
    parameters = inspect.signature(mppt_bench.run).parameters
    assert set(mppt_bench.SETTING_NAMES) <= set(parameters)
    for name in ("host_step", "bus_voltage", "netlist", "v_sensor"):
        assert parameters[name].kind is inspect.Parameter.KEYWORD_ONLY and parameters[name].default is None
    assert "host_step (float): " in mppt_bench.run.__doc__ and "[s]" in mppt_bench.run.__doc__
    assert "plugin" not in inspect.signature(mppt_bench.compare).parameters
    # What the parser does not know is still refused by name.
    with pytest.raises(TypeError, match="unknown setting 'bus_volts'"):
        mppt_bench.run(bus_volts=40)
