"""The first two pictures: power against the maximum over time, and a comparison's shortfall.

Each returns the matplotlib Figure for the caller to adjust, show or save.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional

if TYPE_CHECKING:
    import pandas as pd
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from ._results import RunResult


def _axes(ax: Optional[Axes], size_in: tuple[float, float]) -> tuple[Figure, Axes]:
    if ax is not None:
        return ax.figure, ax
    import matplotlib.pyplot as plt

    fig, new_ax = plt.subplots(figsize=size_in)
    return fig, new_ax


def plot_power(result: RunResult, ax: Optional[Axes] = None, title: Optional[str] = None) -> Figure:
    """The array's power p_w [W] and the maximum power p_mpp_w [W] over time [s].

    Args:
        result: a run made with its trace (run(..., trace=True)).
        ax: the Axes to draw on (default: a new figure).
        title: the plot's title (default: the scenario in words).
    """
    if result.trace is None:
        raise ValueError("plot_power: the run has no trace; run it with trace=True")
    fig, ax = _axes(ax, (9.0, 4.5))
    t = result.trace["time_s"]
    ax.plot(t, result.trace["p_mpp_w"], color="0.6", linewidth=1.5, label="maximum power")
    ax.plot(t, result.trace["p_w"], linewidth=1.0, label="array power")
    ax.set_xlabel("time [s]")
    ax.set_ylabel("power [W]")
    ax.set_title(title if title is not None else result.scenario, fontsize="medium")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="best")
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


def plot_shortfall(comparison: pd.DataFrame, ax: Optional[Axes] = None, title: Optional[str] = None,
                   energy_unit: str = "Wh") -> Figure:
    """Each plug-in's shortfall over the whole run: the energy it left
    untracked, as a share of what was available [%], each bar labelled with
    the energy [Wh, or J with energy_unit='J']; failed runs named under the axis.

    Args:
        comparison: what compare() returns.
        ax: the Axes to draw on (default: a new figure).
        title: the plot's title.
        energy_unit: 'Wh' or 'J' for the bars' labels.
    """
    scale: dict[str, float] = {"Wh": 1.0 / 3600.0, "J": 1.0}
    if energy_unit not in scale:
        raise ValueError(f"plot_shortfall: energy_unit is 'Wh' or 'J', not {energy_unit!r}")
    table = shortfall(comparison)
    fig, ax = _axes(ax, (8.0, 1.2 + 0.6 * max(1, len(table))))
    # Horizontal bars, the first plug-in on top: long file names stay readable.
    bars = ax.barh(table["name"], table["shortfall_percent"])
    ax.invert_yaxis()
    labels: list[Any] = [f"{scale[energy_unit] * e:.3g} {energy_unit}" for e in table["shortfall_j"]]
    ax.bar_label(bars, labels=labels, padding=3)
    ax.margins(x=0.15)
    ax.set_xlabel("shortfall [% of the available energy]")
    ax.set_title(title if title is not None else "energy left untracked", fontsize="medium")
    ax.grid(True, axis="x", alpha=0.3)
    runs = comparison.groupby("name", sort=False).tail(1)
    left_out = runs[~runs["status"].isin(["ok", "lost-mpp", "no-mpp"])]
    if len(left_out):
        names = ", ".join(f"{n} ({s}: {r})" for n, s, r in zip(left_out["name"], left_out["status"], left_out["reason"]))
        ax.set_xlabel(f"{ax.get_xlabel()}\nleft out: {names}")
    return fig
