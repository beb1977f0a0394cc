"""Two pictures: a run's power against the maximum over time, with the
shortfall on an axis of its own; and a comparison's shortfall per plug-in.

Each returns a matplotlib Figure made without pyplot, so that many calls
leave no figures open (a notebook shows the returned figure; save it with
fig.savefig). Pass ax= (and for plot_power, shortfall_ax=) to draw into
axes of a figure of your own, e.g. from plt.subplots() for plt.show().
"""

from __future__ import annotations

import textwrap
from typing import TYPE_CHECKING, Any, Optional

if TYPE_CHECKING:
    import pandas as pd
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from ._results import RunResult

# Width of the notes under a plot [characters].
_NOTE_WIDTH = 110


def _figure(size_in: tuple[float, float], rows: int = 1, height_ratios: Optional[list[float]] = None) -> Figure:
    from matplotlib.figure import Figure

    fig = Figure(figsize=size_in, layout="constrained")
    fig.subplots(rows, 1, sharex=True, squeeze=False, gridspec_kw={"height_ratios": height_ratios}
                 if height_ratios else None)
    return fig


def _time_axis(trace: pd.DataFrame) -> tuple[Any, str]:
    """The trace's time in a unit that reads well: its timestamps where it has
    them; else seconds, minutes or hours after the start."""
    import pandas as pd

    if isinstance(trace.index, pd.DatetimeIndex):
        return trace.index, f"time [{trace.index.tz}]" if trace.index.tz is not None else "time"
    t = trace["time_s"]
    span_s = float(t.iloc[-1]) if len(t) else 0.0
    if span_s >= 3 * 3600.0:
        return t / 3600.0, "time [h]"
    if span_s >= 180.0:
        return t / 60.0, "time [min]"
    if span_s < 0.5:
        return t * 1e3, "time [ms]"
    return t, "time [s]"


def _power_scale(peak_w: float) -> tuple[float, str]:
    return (1e-3, "kW") if peak_w >= 10e3 else (1.0, "W")


def plot_power(result: RunResult | pd.DataFrame, ax: Optional[Axes] = None, title: Optional[str] = None,
               shortfall_ax: Optional[Axes] = None) -> Figure:
    """The array's power p_w and the maximum power p_mpp_w over time, and below,
    on its own axis, the shortfall p_mpp_w - p_w: what tracking left behind,
    too small to see beside the maximum on the power's own scale.

    Args:
        result: a run made with its trace (run(..., trace=True)), or a trace
            (one of compare(..., trace=True)'s attrs["traces"]).
        ax: the Axes for the power (default: a new figure of two axes); with
            ax and without shortfall_ax, the shortfall is left out.
        title: the plot's title (default: 'power against the maximum'); the
            scenario in words is the note under the axes.
        shortfall_ax: the Axes for the shortfall.
    """
    import pandas as pd

    trace = result if isinstance(result, pd.DataFrame) else result.trace
    scenario = None if isinstance(result, pd.DataFrame) else result.scenario
    if trace is None:
        raise ValueError("plot_power: the run has no trace; run it with trace=True")
    if ax is None:
        fig = _figure((9.0, 5.5), rows=2, height_ratios=[2.0, 1.0])
        ax, shortfall_ax = fig.axes
    else:
        fig = ax.figure
    t, time_label = _time_axis(trace)
    p_mpp, p = trace["p_mpp_w"], trace["p_w"]
    scale, unit = _power_scale(float(p_mpp.max()) if len(p_mpp) else 0.0)
    ax.plot(t, scale * p_mpp, color="0.55", linewidth=2.0, label="maximum power")
    ax.plot(t, scale * p, linewidth=1.0, label="array power")
    ax.set_ylabel(f"power [{unit}]")
    ax.set_title(title if title is not None else "power against the maximum", fontsize="medium")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="best")
    last = ax
    if shortfall_ax is not None:
        shortfall = p_mpp - p
        s_scale, s_unit = _power_scale(float(shortfall.abs().max()) if len(shortfall) else 0.0)
        shortfall_ax.plot(t, s_scale * shortfall, color="tab:red", linewidth=0.8)
        shortfall_ax.axhline(0.0, color="0.3", linewidth=0.6)
        shortfall_ax.set_ylabel(f"shortfall [{s_unit}]")
        shortfall_ax.grid(True, alpha=0.3)
        last = shortfall_ax
    if isinstance(trace.index, pd.DatetimeIndex):
        import matplotlib.dates as mdates

        # Hours of the day on the ticks, the date once at the axis' end, in the profile's time zone.
        for axes in {ax, last}:
            locator = mdates.AutoDateLocator(tz=trace.index.tz)
            axes.xaxis.set_major_locator(locator)
            axes.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator, tz=trace.index.tz))
    last.set_xlabel(time_label if scenario is None else f"{time_label}\n{textwrap.fill(scenario, _NOTE_WIDTH)}")
    return fig


def shortfall(comparison: pd.DataFrame) -> pd.DataFrame:
    """Per plug-in, over the whole run: the energy available at the maximum
    power point and drawn [J], the shortfall [J] and its share [%].
    Plug-ins whose figures do not cover the whole run are left out, as the
    comparison's table leaves them out: failed and diverged runs."""
    import pandas as pd

    if "label" not in comparison.columns:
        return pd.DataFrame(columns=["name", "mpp_energy_j", "energy_j", "shortfall_j", "shortfall_percent"])
    whole = comparison.groupby("name", sort=False).tail(1)
    whole = whole[whole["status"].isin(["ok", "lost-mpp", "no-mpp"])]
    out = pd.DataFrame({
        "name": whole["name"].to_numpy(),
        "mpp_energy_j": whole["mpp_energy_j"].to_numpy(dtype=float),
        "energy_j": whole["energy_j"].to_numpy(dtype=float),
    })
    out["shortfall_j"] = out["mpp_energy_j"] - out["energy_j"]
    out["shortfall_percent"] = 100.0 * out["shortfall_j"] / out["mpp_energy_j"]
    return out


# Energy units from the smallest, each with its size in joules.
_ENERGY_UNITS: dict[str, float] = {"J": 1.0, "kJ": 1e3, "Wh": 3600.0, "kWh": 3.6e6}


def _energy_unit(largest_j: float) -> str:
    """The unit in which the largest energy reads between 1 and 1000 or so: J up to a watt-hour, then Wh, kWh."""
    if largest_j < 3600.0:
        return "J"
    return "Wh" if largest_j < 3.6e6 else "kWh"


def plot_shortfall(comparison: pd.DataFrame, ax: Optional[Axes] = None, title: Optional[str] = None,
                   energy_unit: str = "auto") -> Figure:
    """Each plug-in's shortfall over the whole run: the energy it left
    untracked, as a share of what was available [%], each bar labelled with
    the energy; failed runs named under the axis.

    Args:
        comparison: what compare() returns.
        ax: the Axes to draw on (default: a new figure).
        title: the plot's title.
        energy_unit: the bars' labels in 'J', 'kJ', 'Wh' or 'kWh'; 'auto': J
            below a watt-hour, then Wh, then kWh.
    """
    if energy_unit != "auto" and energy_unit not in _ENERGY_UNITS:
        raise ValueError(f"plot_shortfall: energy_unit is 'auto', {', '.join(repr(u) for u in _ENERGY_UNITS)}, "
                         f"not {energy_unit!r}")
    table = shortfall(comparison)
    if energy_unit == "auto":
        energy_unit = _energy_unit(float(table["shortfall_j"].abs().max()) if len(table) else 0.0)
    if ax is None:
        fig = _figure((8.0, 1.6 + 0.6 * max(1, len(table))))
        ax = fig.axes[0]
    else:
        fig = ax.figure
    # Horizontal bars, the first plug-in on top: long file names stay readable.
    bars = ax.barh(table["name"], table["shortfall_percent"])
    ax.invert_yaxis()
    labels: list[Any] = [f"{e / _ENERGY_UNITS[energy_unit]:.3g} {energy_unit}" for e in table["shortfall_j"]]
    ax.bar_label(bars, labels=labels, padding=3)
    ax.margins(x=0.2)
    label = "shortfall [% of the available energy]"
    ax.set_title(title if title is not None else "energy left untracked", fontsize="medium")
    ax.grid(True, axis="x", alpha=0.3)
    if "status" in comparison.columns:
        runs = comparison.groupby("name", sort=False).tail(1)
        left_out = runs[~runs["status"].isin(["ok", "lost-mpp", "no-mpp"])]
        if len(left_out):
            names = ", ".join(f"{n} ({s}: {r})" for n, s, r in
                              zip(left_out["name"], left_out["status"], left_out["reason"]))
            label += "\n" + textwrap.fill(f"left out: {names}", _NOTE_WIDTH)
    ax.set_xlabel(label)
    return fig
