"""The plotting helpers: what they compute, and that they return the figure."""

import warnings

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
        mppt_bench.plot_shortfall(comparison, energy_unit="MWh")


def test_the_shortfall_labels_read_in_a_unit_that_fits_them(comparison):
    # 7200 J and 36 MJ left untracked: 2 Wh and 10 kWh.
    large = comparison.assign(mpp_energy_j=comparison["mpp_energy_j"] * 1e6,
                              energy_j=comparison["energy_j"] * 1e6)
    small_texts = [t.get_text() for t in mppt_bench.plot_shortfall(comparison).axes[0].texts]
    assert "10 J" in small_texts
    large_texts = [t.get_text() for t in mppt_bench.plot_shortfall(large).axes[0].texts]
    assert "2.78 kWh" in large_texts and "13.9 kWh" in large_texts  # 1e7 J and 5e7 J


def test_the_power_plot_draws_the_maximum_and_the_shortfall_on_its_own_axis():
    result = mppt_bench.run(irradiance=[1000, 500], duration=0.2, sample=1e-3)
    fig = mppt_bench.plot_power(result)
    power, short = fig.axes
    lines = power.get_lines()
    assert [line.get_label() for line in lines] == ["maximum power", "array power"]
    assert list(lines[1].get_ydata()) == list(result.trace["p_w"])
    # The 0.4 s run in milliseconds; the shortfall is the maximum less the power.
    assert list(lines[1].get_xdata()) == list(result.trace["time_s"] * 1e3)
    expected = (result.trace["p_mpp_w"] - result.trace["p_w"]).to_numpy()
    assert list(short.get_lines()[0].get_ydata()) == list(expected)
    # A short title; the scenario in words under the axes.
    assert power.get_title() == "power against the maximum"
    assert short.get_xlabel() == "time [ms]\n" + result.scenario
    no_trace = mppt_bench.run(irradiance=[1000], duration=0.1, trace=False)
    with pytest.raises(ValueError, match="trace=True"):
        mppt_bench.plot_power(no_trace)


def test_many_plots_leave_no_figure_open(comparison):
    import matplotlib.pyplot as plt

    before = plt.get_fignums()
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # matplotlib warns past 20 open figures
        for _ in range(25):
            mppt_bench.plot_shortfall(comparison)
    assert plt.get_fignums() == before
    # Into axes of one's own: the figure they belong to.
    fig, ax = plt.subplots()
    assert mppt_bench.plot_shortfall(comparison, ax=ax) is fig
    plt.close(fig)
