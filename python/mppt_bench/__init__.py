"""The MPPT test bench from Python.

Runs a controller plug-in (a shared library exporting ``simuser``) in closed
loop around a simulated photovoltaic array and boost stage, with the same
code, settings and figures as the ``mppt_bench`` command line, and returns
the figures as pandas DataFrames.

Settings are keyword arguments named as the command line's options, dashes
turned into underscores (``--host-step`` is ``host_step``); a value the
command line refuses is refused with the same message (a ValueError).
Lists are given as lists (``irradiance=[1000, 400, 800]``) and KEY=VALUE
settings as text or a dict (``module={"voc": 32.9, ...}``). Every run is made
in a child process of its own: a plug-in that crashes, exits or hangs gives a
failed run with its reason and leaves the Python process as it was.

The settings and their units (None: the command line's default):

    plugin: controller plug-in to load (path of a shared library exporting simuser).
    profile: instead of levels: 'ramps' (the ramp test, about 5 h),
        'ramps-quick' (4 minutes), 'passing-shadow' (4.5 s), a weather
        file's path, or a DataFrame indexed by time (seconds, a
        DatetimeIndex or a TimedeltaIndex) with the columns of a weather
        file: irradiance_w_m2 [W/m2] and, optionally, cell_temperature_c
        [°C] or ambient_temperature_c [°C] (with wind_speed_m_s [m/s]), and
        shading_1, shading_2, ... [fraction of the irradiance, 0..1].
    irradiance: irradiance levels run one after the other [W/m2].
    temperature: cell temperature, one for all levels or one per level [°C].
    duration: duration of each level [s].
    host_step: host time step, time between two plug-in calls [s].
    step: reference step sent to the plug-in (input 3) [V].
    period: tracking period sent to the plug-in (input 4) [ticks of 1/3000 s].
    settle: time left out at the start of each level for the steady-state figures [s].
    module: datasheet values at 1000 W/m2, 25 °C: voc [V], isc [A], vmp [V],
        imp [A], alpha_isc [A/K], beta_voc [V/K], cells [count], optionally
        gamma_pmp [%/K] (text 'voc=...,isc=...' or a dict).
    module_name: a module of the library by its exact name (see modules()).
    substrings: groups of cells per module, each with a bypass diode [count].
    bypass_diode: is=SATURATION CURRENT [A], n=IDEALITY [1] (text or dict).
    shading: fraction of the irradiance reaching each substring along a string [0..1].
    series: modules in series per string [count].
    parallel: strings in parallel [count].
    inductance: boost inductance [H].
    inductor_resistance: series resistance of the inductor [ohm].
    capacitance: input capacitance across the array [F].
    bus_voltage: DC bus voltage [V].
    duty_min, duty_max: clamps of the duty cycle [0..1].
    stage_model: 'averaged' or 'switched'.
    switching_frequency: switching frequency of the stage [Hz].
    diode_drop: forward drop of the output diode [V].
    switch_resistance: on-resistance of the switch [ohm].
    v_sensor, i_sensor: the sensors, KEY=VALUE text or dict (noise [V or A],
        bits, full-scale [V or A], cutoff [Hz], rate [Hz], delay [s]).
    sensor_seed: seed of the sensors' noise.
    realistic: the preset of a switched stage at 20 kHz with realistic sensors (bool).
    start: initial capacitor voltage: 'open-circuit' or 'discharged'.
    conditions_interval: hold time of conditions that vary with time [s].
    sample: time between two rows of the trace [s].
    timeout: wall time one run may take before it is stopped and reported failed [s]; 0: no limit.
"""

from __future__ import annotations

import json
import os
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any, Optional, Union

from . import _core
from ._options import SETTING_NAMES, python_names, to_args
from ._profiles import PROFILE_NAME, table_of
from ._results import RunResult, summary_frame, tidy_frame
from .plots import plot_power, plot_shortfall

__all__ = [
    "RunResult", "ProfileError", "PluginError", "run", "compare", "sweep", "modules",
    "plot_power", "plot_shortfall", "DEFAULT_PLUGIN", "SETTING_NAMES", "TRACE_COLUMNS",
]

ProfileError = _core.ProfileError
"""A profile (weather file or DataFrame) the bench cannot use; a ValueError naming the row and column."""
PluginError = _core.PluginError
"""A plug-in file that cannot be used; a ValueError."""

TRACE_COLUMNS: tuple[str, ...] = tuple(_core.trace_columns())
"""The trace's columns, as the command line's --csv file names them."""

PluginPath = Union[str, "os.PathLike[str]"]


def _bench(function: Callable[..., Any], *args: Any) -> Any:
    """Calls into the bench; its refusals name the keyword arguments instead of the command line's options."""
    try:
        return function(*args)
    except (_core.ProfileError, _core.PluginError):
        raise
    except ValueError as e:
        raise ValueError(python_names(str(e))) from None


def _prepare(settings: Mapping[str, Any]) -> Any:
    """The settings as the command line makes them (a ValueError naming the
    keyword argument for a value it refuses)."""
    settings = dict(settings)
    profile = settings.get("profile")
    names: list[str] = []
    columns: list[Any] = []
    table_name: Optional[str] = None
    if profile is not None and not isinstance(profile, (str, os.PathLike)):
        names, columns = table_of(profile)
        table_name = PROFILE_NAME
        del settings["profile"]
    return _bench(_core.prepare, to_args(settings), table_name, names, columns)


DEFAULT_PLUGIN: str = _prepare({}).plugin
"""The controller built beside the bench: the plug-in a run loads when none is given."""


def _timeout(prepared: Any, timeout: Optional[float]) -> float:
    return prepared.timeout_s if timeout is None else float(timeout)


def run(plugin: Optional[PluginPath] = None, *, trace: bool = True, **settings: Any) -> RunResult:
    """Runs one plug-in once, as ``mppt_bench`` does, and returns its figures.

    Args:
        plugin: the plug-in's path (default: DEFAULT_PLUGIN, the controller built beside the bench).
        trace: keep the trace (the --csv columns, one row per ``sample`` seconds [s]);
            a trace over 1 GB of memory is refused with a longer sample to give.
        **settings: the run's settings, named and in the units listed in the
            package's docstring (help(mppt_bench)): profile, irradiance [W/m2],
            temperature [°C], host_step [s], step [V], period [ticks of
            1/3000 s], module, module_name, series, parallel, shading [0..1],
            stage_model, v_sensor, i_sensor, timeout [s], sample [s], ...

    Returns:
        RunResult: status and reason, the summary per window (the --json
        columns) and the trace.

    Raises:
        ValueError: a setting the command line refuses (the message names the
            keyword argument), a profile it cannot use (ProfileError, naming
            the row and column) or a plug-in file it cannot load (PluginError).
    """
    if plugin is not None:
        settings["plugin"] = plugin
    prepared = _prepare(settings)
    outcome = _bench(_core.run, prepared, trace, prepared.sample_s, _timeout(prepared, settings.get("timeout")))
    figures = json.loads(outcome["result_json"]) if outcome["result_json"] is not None else None
    trace_frame = None
    # As the command line leaves no --csv file of a failed run, a failed run has no trace.
    if outcome["trace"] is not None and outcome["status"] != "failed":
        import pandas as pd

        trace_frame = pd.DataFrame(outcome["trace"], columns=list(TRACE_COLUMNS))
    return RunResult(
        status=outcome["status"],
        reason=outcome["reason"],
        summary=summary_frame(figures),
        trace=trace_frame,
        figures=figures,
        settings=json.loads(prepared.settings_json()),
        json=json.loads(outcome["document_json"]),
        scenario=prepared.description,
        plugin=prepared.plugin,
        plugin_calls=outcome["plugin_calls"],
        t_reached_s=outcome["t_reached_s"],
        notes=json.loads(outcome["document_json"])["notes"],
    )


def _entry_text(entry: Union[PluginPath, tuple[PluginPath, Mapping[str, float]]]) -> str:
    """A plug-in of a comparison as the command line names it: PATH[:step=V,period=TICKS]."""
    if isinstance(entry, tuple):
        path, own = entry
        unknown = set(own) - {"step", "period"}
        if unknown:
            raise TypeError(f"{os.fspath(path)}: a plug-in's own settings are step and period, not "
                            f"{', '.join(sorted(unknown))}")
        own_text = ",".join(f"{k}={float(v)!r}" for k, v in own.items())
        return f"{os.fspath(path)}:{own_text}" if own_text else os.fspath(path)
    return os.fspath(entry)


def compare(plugins: Sequence[Union[PluginPath, tuple[PluginPath, Mapping[str, float]]]], *,
            jobs: int = 0, **settings: Any) -> "pd.DataFrame":
    """Runs several plug-ins on the same scenario and plant, in parallel, as ``mppt_bench compare``.

    Args:
        plugins: the plug-ins' paths; a (path, {"step": V, "period": TICKS})
            pair gives one its own reference step [V] and tracking period
            [ticks of 1/3000 s].
        jobs: runs at once (0: one per hardware thread).
        **settings: the shared settings, as run() takes them (timeout [s] per run).

    Returns:
        DataFrame: one row per plug-in and window (the whole run last, label
        as --json gives it): name (the file name, made unique), plugin (the
        path), sha256, status, reason, then the --json window columns. A
        plug-in that could not run, crashed, exited or passed the time limit
        has one row with status 'failed' and the reason.
    """
    if "plugin" in settings:
        raise TypeError("compare: give the plug-ins as the list, not plugin=")
    prepared = _prepare(settings)
    entries = [_entry_text(p) for p in plugins]
    if not entries:
        raise ValueError("compare: give at least one plug-in")
    outcomes = _bench(_core.compare, prepared, entries, jobs, _timeout(prepared, settings.get("timeout")))
    return tidy_frame(outcomes, ["name", "plugin", "sha256"])


def sweep(grid: Mapping[str, Iterable[float]], plugin: Optional[PluginPath] = None, *, jobs: int = 0,
          **settings: Any) -> "pd.DataFrame":
    """Runs one plug-in over a grid of settings, in parallel, as ``mppt_bench sweep``.

    Args:
        grid: the values to try: ``step`` [V] and ``period`` [ticks of 1/3000 s]
            (both needed), ``host_step`` [s] (default: the settings' host step).
        plugin: the plug-in's path (default: DEFAULT_PLUGIN).
        jobs: runs at once (0: one per hardware thread).
        **settings: the other settings, as run() takes them (timeout [s] per run).

    Returns:
        DataFrame: one row per grid point (host step outermost, then step, then
        period) and window: host_step_s, step_v, period_ticks, status, reason,
        then the --json window columns; a failed run has one row.
    """
    unknown = set(grid) - {"step", "period", "host_step"}
    if unknown:
        raise TypeError(f"sweep: the grid varies step, period and host_step, not {', '.join(sorted(unknown))}")
    if "step" not in grid or "period" not in grid:
        raise ValueError("sweep: the grid needs both step [V] and period [ticks] lists")
    for fixed in ("step", "period"):
        if fixed in settings:
            raise TypeError(f"sweep: {fixed} is what the grid varies; give it in the grid only")
    if plugin is not None:
        settings["plugin"] = plugin
    prepared = _prepare(settings)
    host_steps = [float(h) for h in grid.get("host_step", [json.loads(prepared.settings_json())["host_step_s"]])]
    outcomes = _bench(_core.sweep, prepared, host_steps, [float(s) for s in grid["step"]],
                      [float(p) for p in grid["period"]], jobs, _timeout(prepared, settings.get("timeout")))
    return tidy_frame(outcomes, ["host_step_s", "step_v", "period_ticks"])


def modules(search: str = "") -> "pd.DataFrame":
    """The library's modules whose names hold every word of `search` (letter case aside).

    Returns:
        DataFrame: name, technology, voc_v [V], isc_a [A], vmp_v [V], imp_a [A],
        pmp_w [W], cells [count], alpha_isc_a_per_k [A/K], beta_voc_v_per_k
        [V/K], gamma_pmp_percent_per_k [%/K], t_noct_c [°C]; pass a name to
        run(module_name=...).
    """
    import pandas as pd

    columns = ["name", "technology", "voc_v", "isc_a", "vmp_v", "imp_a", "pmp_w", "cells",
               "alpha_isc_a_per_k", "beta_voc_v_per_k", "gamma_pmp_percent_per_k", "t_noct_c"]
    return pd.DataFrame(_core.modules(search), columns=columns)
