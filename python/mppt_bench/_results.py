"""The bench's figures as DataFrames: the --json file's columns and units."""

from __future__ import annotations

import json
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Optional

if TYPE_CHECKING:
    import pandas as pd


def window_rows(result: dict[str, Any]) -> list[dict[str, Any]]:
    """One dict per measurement window, then the whole run ("total"), each
    with the window's label first and then --json's figures."""
    return [{"label": w["label"], **w} for w in [*result["windows"], result["total"]]]


def summary_frame(result: Optional[dict[str, Any]]) -> pd.DataFrame:
    import pandas as pd

    if result is None:
        return pd.DataFrame()
    return pd.DataFrame(window_rows(result))


def tidy_frame(outcomes: list[dict[str, Any]], keys: list[str]) -> pd.DataFrame:
    """One row per run and window: the run's `keys`, its status and reason,
    then the window's figures; a run without figures gives one row."""
    import pandas as pd

    rows: list[dict[str, Any]] = []
    for o in outcomes:
        head = {k: o[k] for k in keys}
        head["status"] = o["status"]
        head["reason"] = o["reason"]
        figures = json.loads(o["result_json"]) if o["result_json"] is not None else None
        if figures is None:
            rows.append(head)
            continue
        for w in window_rows(figures):
            rows.append({**head, **w})
    return pd.DataFrame(rows)


@dataclass(frozen=True)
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
            could not run: no figures). The same as the command line's.
        reason: why, for any status but 'ok'; else None.
        summary: one row per measurement window, then the whole run, with the
            columns and units of the command line's --json windows
            (eta_percent [%], t_99_ms [ms], energy_j [J], p_end_w [W], ...).
        trace: the --csv trace's columns (time_s [s], irradiance_w_m2
            [W/m2], temperature_c [°C], v_v [V], i_a [A], p_w [W], p_mpp_w [W],
            v_ref_v [V], u, err_v [V], duty, v_mpp_v [V], p_local_mpp_w [W],
            v_local_mpp_v [V]), one row per `sample` seconds; None when not
            asked for or when the run failed (as the command line leaves no
            --csv file of a failed run).
        figures: the --json file's "result" object (None without figures).
        settings: the --json file's "settings" object.
        json: the whole document the command line's --json file of this run
            holds.
        scenario: the scenario in words, as the command line names it.
        plugin: the plug-in's path.
        plugin_calls: calls the plug-in answered (the last included).
        t_reached_s: simulated time of the last call [s] (NaN before the first).
        notes: the command line's notes of the run: each window that spent a
            long stretch with the duty at a clamp, and for how long.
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
    notes: list[str]

    @property
    def ok(self) -> bool:
        """True when the run's status is 'ok' (see status)."""
        return self.status == "ok"
