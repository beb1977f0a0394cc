"""The plotting helpers: what they compute, and that they return the figure."""

import pytest

pd = pytest.importorskip("pandas", reason="the Python package's DataFrames need pandas (python3-pandas)")
pytest.importorskip("matplotlib", reason="the plots need matplotlib (python3-matplotlib)")

import mppt_bench  # noqa: E402
from mppt_bench import plots  # noqa: E402


@pytest.fixture(scope="module")
def comparison():
    """Two plug-ins' windows as compare() gives them, worked by hand, a failed and a diverged one."""
    rows = [
        {"name": "a.so", "status": "ok", "reason": None, "label": "1", "energy_j": 90.0, "mpp_energy_j": 100.0},
        {"name": "a.so", "status": "ok", "reason": None, "label": "total", "energy_j": 190.0, "mpp_energy_j": 200.0},
        {"name": "b.so", "status": "no-mpp", "reason": "never", "label": "1", "energy_j": 50.0, "mpp_energy_j": 100.0},
        {"name": "b.so", "status": "no-mpp", "reason": "never", "label": "total", "energy_j": 150.0,
         "mpp_energy_j": 200.0},
        {"name": "c.so", "status": "failed", "reason": "crashed with SIGSEGV"},
        # Figures of part of the run only: left out as the comparison's table leaves them out.
        {"name": "d.so", "status": "diverged", "reason": "NaN at 0.1 s", "label": "total", "energy_j": 1.0,
         "mpp_energy_j": 2.0},
    ]
    return pd.DataFrame(rows)


def test_the_shortfall_is_the_whole_runs_energy_left_untracked(comparison):
    table = plots.shortfall(comparison)
    assert list(table["name"]) == ["a.so", "b.so"]
    assert list(table["shortfall_j"]) == [10.0, 50.0]
    assert list(table["shortfall_percent"]) == [5.0, 25.0]


def test_the_shortfall_plot_has_a_bar_per_plug_in_with_figures_and_names_the_failed(comparison):
    fig = mppt_bench.plot_shortfall(comparison, energy_unit="J")
    ax = fig.axes[0]
    assert [round(p.get_width(), 9) for p in ax.patches] == [5.0, 25.0]
    texts = [t.get_text() for t in ax.texts]
    assert "10 J" in texts and "50 J" in texts
    assert "left out: c.so (failed: crashed with SIGSEGV), d.so (diverged: NaN at 0.1 s)" in ax.get_xlabel()
    with pytest.raises(ValueError, match="energy_unit"):
        mppt_bench.plot_shortfall(comparison, energy_unit="kWh")


def test_the_power_plot_draws_power_against_the_maximum_from_the_trace():
    result = mppt_bench.run(irradiance=[1000, 500], duration=0.2, sample=1e-3)
    fig = mppt_bench.plot_power(result, title="two levels")
    lines = fig.axes[0].get_lines()
    assert [line.get_label() for line in lines] == ["maximum power", "array power"]
    assert list(lines[1].get_ydata()) == list(result.trace["p_w"])
    assert fig.axes[0].get_title() == "two levels"
    no_trace = mppt_bench.run(irradiance=[1000], duration=0.1, trace=False)
    with pytest.raises(ValueError, match="trace=True"):
        mppt_bench.plot_power(no_trace)
