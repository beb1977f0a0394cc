"""The bench's figures as DataFrames: the --json file's columns and units."""

from __future__ import annotations

import html
import json
import os
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Optional

if TYPE_CHECKING:
    import pandas as pd

# The figures one looks at first lead the tables; the others follow in the
# --json file's order (alphabetical).
LEADING_FIGURES: tuple[str, ...] = (
    "eta_percent", "eta_ss_percent", "t_99_ms", "energy_j", "mpp_energy_j", "p_ss_w", "ripple_w_pp",
)


def _label(text: Any) -> Any:
    """A window's label as a number where it is one (levels 1, 2, ...), so that
    ``query("label == 1")`` finds it; 'total' and other words stay text."""
    if isinstance(text, str) and text.isdigit():
        return int(text)
    return text


def window_rows(result: dict[str, Any]) -> list[dict[str, Any]]:
    """One dict per measurement window, then the whole run ("total"), each
    with the window's label first and then --json's figures, the leading ones first."""
    rows = []
    for w in [*result["windows"], result["total"]]:
        row: dict[str, Any] = {"label": _label(w["label"])}
        row.update({k: w[k] for k in LEADING_FIGURES if k in w})
        row.update({k: v for k, v in w.items() if k not in row})
        rows.append(row)
    return rows


def _numbers_as_numbers(frame: pd.DataFrame) -> pd.DataFrame:
    """Figures that do not exist (null in --json, None here) as NaN, so that a
    column of figures is one of numbers (eta_ss_percent of levels too short
    to settle)."""
    import pandas as pd

    for name in frame.columns:
        column = frame[name]
        if column.dtype != object or name == "label":
            continue
        values = [v for v in column if v is not None]
        if values and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in values):
            frame[name] = pd.to_numeric(column.where(column.notna(), float("nan")))
    return frame


def summary_frame(result: Optional[dict[str, Any]]) -> pd.DataFrame:
    import pandas as pd

    if result is None:
        return pd.DataFrame()
    return _numbers_as_numbers(pd.DataFrame(window_rows(result)))


def python_notes(notes: list[str]) -> list[str]:
    """The bench's notes as the keyword arguments name the settings."""
    return [n.replace("duty-min", "duty_min").replace("duty-max", "duty_max") for n in notes]


def tidy_frame(outcomes: list[dict[str, Any]], keys: list[str]) -> pd.DataFrame:
    """One row per run and window: the run's `keys`, its status and reason,
    then the window's figures; a run without figures gives one row. Each
    run's notes are in the frame's attrs["notes"], by its first row's index."""
    import pandas as pd

    rows: list[dict[str, Any]] = []
    notes: dict[int, list[str]] = {}
    for o in outcomes:
        head = {k: o[k] for k in keys if k in o}
        head.update(o.get("others", {}))
        head["status"] = o["status"]
        head["reason"] = o["reason"]
        if o.get("notes"):
            notes[len(rows)] = python_notes(o["notes"])
        figures = json.loads(o["result_json"]) if o["result_json"] is not None else None
        if figures is None:
            rows.append(head)
            continue
        for w in window_rows(figures):
            rows.append({**head, **w})
    frame = _numbers_as_numbers(pd.DataFrame(rows))
    if "period_ticks" in frame.columns and frame["period_ticks"].notna().all():
        frame["period_ticks"] = frame["period_ticks"].astype("int64")  # ticks are whole
    frame.attrs["notes"] = notes
    return frame


def _figure_text(value: Any, digits: int) -> str:
    return "-" if value is None else f"{value:.{digits}f}"


@dataclass(frozen=True, repr=False)
class RunResult:
    """One run's outcome.

    Attributes:
        status: 'ok' (reached 99 % of the maximum power in every window and
            drew at least 90 % of the available energy in every window's
            steady part); 'lost-mpp' (reached 99 % everywhere, but drew less
            than 90 % in some window's steady part); 'no-mpp' (some window
            never reached 99 % of the maximum power); 'diverged' (the
            plug-in's output stopped being a number; the figures cover the run
            up to then); 'failed' (crashed, exited, passed the time limit or
            could not run: no figures). The command line's, in every output.
        reason: why, for any status but 'ok'; else None.
        summary: one row per measurement window, then the whole run (label
            'total'; a level's label is its number), with the columns and
            units of the command line's --json windows, eta_percent [%],
            eta_ss_percent [%], t_99_ms [ms], energy_j [J], mpp_energy_j [J],
            p_ss_w [W], ripple_w_pp [W] first.
        trace: the --csv trace's columns (time_s [s], irradiance_w_m2
            [W/m2], temperature_c [°C]: the cell temperature, v_v [V], i_a [A],
            p_w [W], p_mpp_w [W], v_ref_v [V], u, err_v [V], duty, v_mpp_v [V],
            p_local_mpp_w [W], v_local_mpp_v [V]), one row per `sample`
            seconds, indexed by the profile's timestamps where it had them;
            None when not asked for or when the run failed (as the command
            line leaves no --csv file of a failed run).
        figures: the --json file's "result" object (None without figures).
        settings: the --json file's "settings" object.
        json: the whole document the command line's --json file of this run
            holds (its "status" is the same as this result's: 'ok', 'lost-mpp',
            'no-mpp', 'diverged' or
            'failed').
        scenario: the scenario in words, as the command line names it.
        plugin: the plug-in's path.
        plugin_calls: calls the plug-in answered (the last included).
        t_reached_s: simulated time of the last call [s] (NaN before the first).
        notes: what the command line prints under its table (long stretches
            at a duty clamp) and what was made of the input (night readings
            taken as 0 W/m2).
    """

    status: str
    reason: Optional[str]
    summary: pd.DataFrame
    trace: Optional[pd.DataFrame]
    figures: Optional[dict[str, Any]]
    settings: dict[str, Any]
    json: dict[str, Any]
    scenario: str
    plugin: str
    plugin_calls: int
    t_reached_s: float
    notes: list[str] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        """True when the run ran to its end and reached the maximum power in every window."""
        return self.status == "ok"

    def _headline(self) -> str:
        parts = [f"status={self.status!r}"]
        if self.figures is not None:
            total = self.figures["total"]
            parts.append(f"eta_percent={_figure_text(total.get('eta_percent'), 3)}")
            parts.append(f"t_99_ms={_figure_text(total.get('t_99_ms'), 2)}")
            parts.append(f"windows={len(self.figures['windows'])}")
        parts.append(f"trace={'None' if self.trace is None else f'{len(self.trace)} rows'}")
        parts.append(f"plugin={os.path.basename(self.plugin)!r}")
        return ", ".join(parts)

    def __repr__(self) -> str:
        text = f"RunResult({self._headline()})"
        if self.reason:
            text += f"\n  reason: {self.reason}"
        for n in self.notes:
            text += f"\n  note: {n}"
        return text

    def _repr_html_(self) -> str:
        parts = [f"<p><b>RunResult</b>: {html.escape(self.status)} &mdash; {html.escape(self.scenario)}<br>"
                 f"plug-in <code>{html.escape(os.path.basename(self.plugin))}</code></p>"]
        if self.reason:
            parts.append(f"<p>reason: {html.escape(self.reason)}</p>")
        if not self.summary.empty:
            parts.append(self.summary[self.summary.columns[:8]].to_html(index=False, float_format=lambda x: f"{x:.4g}"))
        for n in self.notes:
            parts.append(f"<p>note: {html.escape(n)}</p>")
        return "\n".join(parts)
