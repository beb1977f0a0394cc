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

The settings, their units and defaults are listed under each function
(help(mppt_bench.run)), made from the command line's own options.
"""

from __future__ import annotations

from ._interpreter import check as _check_interpreter

_check_interpreter()

import json  # noqa: E402
import os  # noqa: E402
from pathlib import Path  # noqa: E402
from collections.abc import Iterable, Mapping, Sequence  # noqa: E402
from numbers import Real  # noqa: E402
from typing import TYPE_CHECKING, Any, Callable, Optional, Union  # noqa: E402

from . import _command_line, _core, _installed  # noqa: E402
from ._feedback import BenchWarning, Interrupted, Progress, wants_bar, warn  # noqa: E402
from ._options import SETTING_NAMES, number_text, python_names, to_args, with_settings  # noqa: E402
from ._profiles import NIGHT_IRRADIANCE_TOLERANCE_W_M2, PROFILE_NAME, PVLIB_NAMES, ProfileTable  # noqa: E402
from ._profiles import table_of, time_index  # noqa: E402
from ._results import RunResult, python_notes, summary_frame, tidy_frame  # noqa: E402
from ._version import __version__  # noqa: E402
from .plots import plot_power, plot_shortfall  # noqa: E402

if TYPE_CHECKING:
    import pandas as pd

__all__ = [
    "RunResult", "ProfileError", "PluginError", "BenchWarning", "Interrupted", "run", "compare", "sweep",
    "tune", "curve", "modules", "vary_keys", "plot_power", "plot_shortfall", "DEFAULT_PLUGIN", "BASELINES", "EXAMPLE_PROFILES",
    "SETTING_NAMES", "TRACE_COLUMNS", "PVLIB_NAMES", "NIGHT_IRRADIANCE_TOLERANCE_W_M2", "__version__",
]

ProfileError = _core.ProfileError
"""A profile (weather file or DataFrame) the bench cannot use; a ValueError naming the row and column."""
PluginError = _core.PluginError
"""A plug-in file that cannot be used; a ValueError."""

# The bench's program, default plug-in and module library are installed inside the package.
if _installed.FOLDER.is_dir():
    _core.set_installed_folder(str(_installed.FOLDER))

# The command line's --csv file calls the cell temperature temperature_c; here
# it has the name it has everywhere else in the package.
_TRACE_RENAMED = {"temperature_c": "cell_temperature_c"}
TRACE_COLUMNS: tuple[str, ...] = tuple(_TRACE_RENAMED.get(c, c) for c in _core.trace_columns())
"""The trace's columns: the command line's --csv file's, its temperature_c called cell_temperature_c."""

BASELINES: dict[str, str] = _installed.baselines()
"""The textbook trackers installed with the package, by name (perturb_observe, incremental_conductance, global_scan)."""
EXAMPLE_PROFILES: dict[str, str] = _installed.example_profiles()
"""The example weather files installed with the package, by name (cloudy_day, shadow_with_ambient)."""

PluginPath = Union[str, "os.PathLike[str]"]


def _bench(function: Callable[..., Any], *args: Any) -> Any:
    """Calls into the bench; its refusals name the keyword arguments instead of the command line's options."""
    try:
        return function(*args)
    except (_core.ProfileError, _core.PluginError):
        raise
    except ValueError as e:
        raise ValueError(python_names(str(e))) from None


class _Prepared:
    """A call's settings as the command line makes them, and what the input made."""

    def __init__(self, settings: Mapping[str, Any]):
        settings = dict(settings)
        profile = settings.get("profile")
        self.table: Optional[ProfileTable] = None
        table_name: Optional[str] = None
        names: list[str] = []
        columns: list[Any] = []
        if profile is not None and not isinstance(profile, (str, os.PathLike)):
            self.table = table_of(profile)
            names, columns = self.table.names, self.table.columns
            table_name = PROFILE_NAME
            del settings["profile"]
        self.settle_given = settings.get("settle") is not None
        try:
            self.core = _bench(_core.prepare, to_args(settings), table_name, names, columns)
        except _core.ProfileError as e:
            if self.table is None or not self.table.given_as:
                raise
            raise _core.ProfileError(self.table.in_frame_names(str(e))) from None
        self.notes: list[str] = list(self.table.notes) if self.table else []

    def warn(self) -> Callable[[str], None]:
        """The bench's warnings as Python warnings; the settle warning only
        where settle was given (a default settle longer than short levels is
        noted, not warned about)."""

        def emit(text: str) -> None:
            if text.startswith("--settle") and not self.settle_given:
                self.notes.append(python_names(text))
            else:
                warn(text)

        return emit


def _jobs(jobs: Optional[int]) -> int:
    """Runs at once: None, 0 or -1 for one per hardware thread, else a count."""
    if jobs is None:
        return 0
    if isinstance(jobs, bool) or not isinstance(jobs, int):
        raise TypeError(f"jobs: a whole number of runs at once, not {type(jobs).__name__}")
    if jobs == -1:
        return 0
    if jobs < 0:
        raise ValueError(f"jobs: {jobs} runs at once; give a count from 1, or 0 (or -1, or None) for one per "
                         f"hardware thread")
    return jobs


def _timeout(prepared: _Prepared, timeout: Optional[float]) -> float:
    return prepared.core.timeout_s if timeout is None else float(timeout)


def _raise_if_stopped(stopped_by: int, what: str, partial: Any) -> None:
    if stopped_by:
        raise Interrupted(f"{what} interrupted (signal {stopped_by}); the runs finished before are in .partial",
                          partial)


DEFAULT_PLUGIN: str = _Prepared({}).core.plugin
"""The controller installed beside the bench: the plug-in a run loads when none is given."""


def run(plugin: Optional[PluginPath] = None, *, trace: bool = True, progress: Optional[bool] = None,
        **settings: Any) -> RunResult:
    """Runs one plug-in once, as ``mppt_bench`` does, and returns its figures.

    Args:
        plugin: the plug-in's path (default: DEFAULT_PLUGIN, the controller installed with the package).
        trace: keep the trace (the --csv columns, one row per ``sample`` seconds [s]);
            a trace over 1 GB of memory is refused with a longer sample to give.
        progress: a progress bar (tqdm) of the simulated time; None: on runs
            expected to take more than a few seconds, in a notebook or on a terminal.
        **settings: the run's settings, named and in the units listed in the
            package's docstring (help(mppt_bench)): profile, irradiance [W/m2],
            temperature [°C], host_step [s], step [V], period [ticks of
            1/3000 s], module, module_name, series, parallel, shading [0..1],
            stage_model, v_sensor, i_sensor, timeout [s], sample [s], ...

    Returns:
        RunResult: status and reason, the summary per window (the --json
        columns), the trace and the notes.

    Raises:
        ValueError: a setting the command line refuses (the message names the
            keyword argument), a profile it cannot use (ProfileError, naming
            the row and column) or a plug-in file it cannot load (PluginError).
        Interrupted: Ctrl-C stopped the run (a KeyboardInterrupt; the failed
            run in .partial).

    Warns:
        BenchWarning: settings the bench runs but that are likely a mistake.
    """
    if plugin is not None:
        settings["plugin"] = plugin
    prepared = _Prepared(settings)
    core = prepared.core
    duration_s = core.duration_s
    with Progress(wants_bar(progress, core.estimated_wall_s), 1, "run", duration_s, "s") as bar:
        outcome = _bench(_core.run, core, trace, core.sample_s, _timeout(prepared, settings.get("timeout")),
                         prepared.warn(), bar.callback())
    figures = json.loads(outcome["result_json"]) if outcome["result_json"] is not None else None
    trace_frame = None
    # As the command line leaves no --csv file of a failed run, a failed run has no trace.
    if outcome["trace"] is not None and outcome["status"] != "failed":
        import pandas as pd

        trace_frame = pd.DataFrame(outcome["trace"], columns=list(TRACE_COLUMNS))
        index = time_index(prepared.table, trace_frame["time_s"].to_numpy())
        if index is not None:
            trace_frame.index = index
    result = RunResult(
        status=outcome["status"],
        reason=outcome["reason"],
        summary=summary_frame(figures),
        trace=trace_frame,
        figures=figures,
        settings=json.loads(core.settings_json()),
        json=json.loads(outcome["document_json"]),
        scenario=core.description,
        plugin=core.plugin,
        plugin_calls=outcome["plugin_calls"],
        t_reached_s=outcome["t_reached_s"],
        notes=prepared.notes + python_notes(outcome["notes"]),
    )
    _raise_if_stopped(outcome["stopped_by"], "run", result)
    return result


def _entry_text(entry: Any) -> str:
    """A plug-in of a comparison as the command line names it: PATH[:step=V,period=TICKS]."""
    if isinstance(entry, tuple):
        if len(entry) != 2 or not isinstance(entry[1], Mapping):
            raise TypeError(f"compare: a plug-in with its own settings is (path, {{'step': V, 'period': TICKS}}), "
                            f"not {entry!r}")
        path, own = entry
        unknown = set(own) - {"step", "period"}
        if unknown:
            raise TypeError(f"{os.fspath(path)}: a plug-in's own settings are step and period, not "
                            f"{', '.join(sorted(unknown))}")
        own_text = ",".join(f"{k}={number_text(v)}" for k, v in own.items())
        return f"{os.fspath(path)}:{own_text}" if own_text else os.fspath(path)
    if not isinstance(entry, (str, os.PathLike)):
        raise TypeError(f"compare: a plug-in is a path (text or os.PathLike) or (path, {{'step': V, 'period': "
                        f"TICKS}}), not {type(entry).__name__}")
    return os.fspath(entry)


class _SharedTraces(dict):  # type: ignore[type-arg]
    """The traces of a comparison, kept in its table's attrs: shared, not
    copied, by the tables pandas derives from it."""

    def __deepcopy__(self, memo: Any) -> "_SharedTraces":
        return self


def _check_grid_values(name: str, values: Any, what: str) -> list[float]:
    if isinstance(values, (str, bytes)) or not isinstance(values, Iterable):
        raise TypeError(f"{what}: {name}: give a list of values ({name}: [{values!r}]), not "
                        f"{type(values).__name__}; a value for every run goes in as a keyword argument")
    values = list(values)
    for v in values:
        if isinstance(v, bool) or not isinstance(v, Real):
            raise TypeError(f"{what}: {name}: {v!r} is not a number")
    return values


def compare(plugins: Sequence[Union[PluginPath, tuple[PluginPath, Mapping[str, float]]]], *,
            jobs: Optional[int] = None, best: bool = False, best_steps: Optional[Sequence[float]] = None,
            best_periods: Optional[Sequence[float]] = None, trace: bool = False, progress: Optional[bool] = None,
            **settings: Any) -> pd.DataFrame:
    """Runs several plug-ins on the same scenario and plant, in parallel, as ``mppt_bench compare``.

    Args:
        plugins: a list of the plug-ins' paths; a (path, {"step": V, "period":
            TICKS}) pair gives one its own reference step [V] and tracking
            period [ticks of 1/3000 s].
        jobs: runs at once (None, 0 or -1: one per hardware thread).
        best: first find each plug-in's own best step and period (a sweep per
            plug-in over best_steps x best_periods, the ok run of highest eta),
            then compare each at its best, as ``compare --best``.
        best_steps: the steps the search tries [V] (default 0.02, 0.05, 0.1, 0.2).
        best_periods: the periods it tries [ticks of 1/3000 s] (default 1, 3, 10).
        trace: keep each run's trace, in the table's attrs["traces"] by name.
        progress: a progress bar (tqdm); None: on long work in a notebook or on a terminal.
        **settings: the shared settings, as run() takes them (timeout [s] per run).

    Returns:
        DataFrame: one row per plug-in and window (the whole run last, label
        'total'): name (the file name, made unique), plugin (the path),
        sha256, step_v, period_ticks, status, reason, then the --json window
        columns. A plug-in that could not run, crashed, exited or passed the
        time limit has one row with status 'failed' and the reason. With
        best, attrs["best"] holds each one's chosen (step_v, period_ticks),
        None where no run was ok.

    Raises:
        Interrupted: Ctrl-C stopped the runs (the table of those finished in .partial).
    """
    if isinstance(plugins, (str, bytes, os.PathLike)):
        raise TypeError("compare: plugins is a list of plug-ins, e.g. [path]; for one plug-in alone, run(path)")
    if "plugin" in settings:
        raise TypeError("compare: give the plug-ins as the list, not plugin=")
    if not best and (best_steps is not None or best_periods is not None):
        raise TypeError("compare: best_steps and best_periods are the search's grid; give best=True with them")
    entries = [_entry_text(p) for p in plugins]
    if not entries:
        raise ValueError("compare: give at least one plug-in")
    default_steps, default_periods = _core.best_grid()
    steps = [] if not best else _check_grid_values("best_steps", default_steps if best_steps is None else best_steps,
                                                   "compare")
    periods = [] if not best else _check_grid_values(
        "best_periods", default_periods if best_periods is None else best_periods, "compare")
    prepared = _Prepared(settings)
    core = prepared.core
    jobs = _jobs(jobs)
    threads = jobs or (os.cpu_count() or 1)
    search_runs = len(steps) * len(periods) * len(entries)
    estimated_s = core.estimated_wall_s * (search_runs + len(entries)) / threads
    show = wants_bar(progress, estimated_s)
    with Progress(show and best, search_runs, "best settings", search_runs, "run") as search, \
            Progress(show, len(entries), "compare", len(entries), "run") as bar:
        def searched(done: int, total: int) -> None:
            search.run_at(done - 1, 1.0)

        outcome = _bench(_core.compare, core, entries, jobs, _timeout(prepared, settings.get("timeout")), trace,
                         core.sample_s, [float(s) for s in steps], [float(p) for p in periods], prepared.warn(),
                         searched if search.callback() else None, bar.callback())
    table = tidy_frame(outcome["runs"], ["name", "plugin", "sha256", "step_v", "period_ticks"])
    if best:
        names = [o["name"] for o in outcome["runs"]] or entries
        table.attrs["best"] = dict(zip(names, outcome["best"]))
    if prepared.notes:
        table.attrs["input_notes"] = prepared.notes
    if trace:
        import pandas as pd

        traces = _SharedTraces()
        for o in outcome["runs"]:
            if o["trace"] is not None:
                frame = pd.DataFrame(o["trace"], columns=list(TRACE_COLUMNS))
                index = time_index(prepared.table, frame["time_s"].to_numpy())
                if index is not None:
                    frame.index = index
                traces[o["name"]] = frame
        table.attrs["traces"] = traces
    _raise_if_stopped(outcome["stopped_by"], "compare", table)
    return table


def vary_keys() -> pd.DataFrame:
    """The settings a sweep can vary: key (as sweep() takes it), column (the
    results' column, with its unit), unit, whole (only whole numbers) and quantity."""
    import pandas as pd

    rows = _core.vary_keys()
    for r in rows:
        r["key"] = r.pop("name").replace("-", "_")
    return pd.DataFrame(rows, columns=["key", "column", "unit", "whole", "quantity"])


def _vary_name(key: str) -> str:
    """A grid key as the bench names it: the keyword's underscores as dashes (v_sensor.cutoff: v-sensor.cutoff)."""
    if not isinstance(key, str):
        raise TypeError(f"sweep: a grid key is a setting's name, not {type(key).__name__}")
    return key.replace("_", "-")


def _vary_python(name: str) -> str:
    return name.replace("-", "_")


def sweep(grid: Mapping[str, Iterable[float]], plugin: Optional[PluginPath] = None, *, jobs: Optional[int] = None,
          progress: Optional[bool] = None, **settings: Any) -> pd.DataFrame:
    """Runs one plug-in over a grid of settings, in parallel, as ``mppt_bench sweep``.

    Args:
        grid: the values to try of each key (vary_keys() lists them): step [V],
            period [ticks of 1/3000 s], host_step [s], bus_voltage [V],
            v_sensor.cutoff [Hz], ...; a list per key, each value once. Every
            combination runs; host step, step and period not in the grid keep
            the settings' value.
        plugin: the plug-in's path (default: DEFAULT_PLUGIN).
        jobs: runs at once (None, 0 or -1: one per hardware thread).
        progress: a progress bar (tqdm); None: on long sweeps in a notebook or on a terminal.
        **settings: the other settings, as run() takes them (timeout [s] per run).

    Returns:
        DataFrame: one row per grid point (host step outermost, then step,
        then period, then the other keys in the grid's order) and window:
        host_step_s, step_v, period_ticks, the other keys' columns, status,
        reason, then the --json window columns; a failed run has one row.

    Raises:
        Interrupted: Ctrl-C stopped the sweep (the table of the runs finished in .partial).
    """
    if not isinstance(grid, Mapping):
        raise TypeError(f"sweep: the grid is a dict of setting: list of values, not {type(grid).__name__}")
    if not grid:
        raise ValueError("sweep: the grid is empty; give at least one setting with its values, e.g. "
                         "{'step': [0.05, 0.1]}")
    known = {k["name"] for k in _core.vary_keys()}
    axes: list[tuple[str, str]] = []
    for key, values in grid.items():
        name = _vary_name(key)
        if name not in known:
            raise TypeError(f"sweep: unknown key {key!r}; the keys are: "
                            f"{', '.join(k.replace('-', '_') for k in sorted(known))} (vary_keys() lists them)")
        values = _check_grid_values(key, values, "sweep")
        if name.replace("-", "_") in settings:
            raise TypeError(f"sweep: {key} is what the grid varies; give it in the grid only")
        axes.append((name, ",".join(number_text(v) for v in values)))
    if plugin is not None:
        settings["plugin"] = plugin
    prepared = _Prepared(settings)
    core = prepared.core
    jobs = _jobs(jobs)
    points = 1
    for _, text in axes:
        points *= text.count(",") + 1
    threads = jobs or (os.cpu_count() or 1)
    with Progress(wants_bar(progress, core.estimated_wall_s * points / threads), points, "sweep", points,
                  "run") as bar:
        try:
            outcome = _bench(_core.sweep, core, axes, jobs, _timeout(prepared, settings.get("timeout")),
                             prepared.warn(), bar.callback())
        except ValueError as e:
            # The bench names a key as the command line's --vary does (host-step); here it is the grid's key.
            message = str(e)
            for name, _ in axes:
                if message.startswith(name + ":") or message.startswith(name.replace("-", "_") + ":"):
                    message = _vary_python(name) + message[len(name):]
                    break
            raise ValueError(message) from None
    table = tidy_frame(outcome["runs"], ["host_step_s", "step_v", "period_ticks"])
    if prepared.notes:
        table.attrs["input_notes"] = prepared.notes
    _raise_if_stopped(outcome["stopped_by"], "sweep", table)
    return table


def curve(*, samples: int = 500, **settings: Any) -> pd.DataFrame:
    """The array's P-V curve at one irradiance and temperature, as ``mppt_bench curve``.

    Args:
        samples: evenly spaced voltages from 0 V to open circuit [count].
        **settings: the array's settings as run() takes them: module or
            module_name, series, parallel, substrings, bypass_diode, shading
            [0..1], one irradiance [W/m2] (default 1000) and one temperature [°C].

    Returns:
        DataFrame: v_v [V], i_a [A], p_w [W] and peak (0: none, 1: a local
        maximum, 2: the global one), the maxima among the samples;
        ``curve[curve.peak > 0]`` lists them.
    """
    import pandas as pd

    if isinstance(samples, bool) or not isinstance(samples, int):
        raise TypeError(f"curve: samples is a whole number of voltages, not {type(samples).__name__}")
    _Prepared(settings)  # every setting checked here first, with the package's messages
    with _command_line.temporary_folder() as folder:
        args, _ = _command_line.settings_args(settings, Path(folder))
        path = Path(folder) / "curve.csv"
        _command_line.run_command([*args, "curve", "--samples", str(samples), "--csv", str(path)])
        return pd.read_csv(path)


_OBJECTIVES = ("eta", "eta-ss", "worst-window", "ramp")


def tune(bounds: Mapping[str, Sequence[Any]], plugin: Optional[PluginPath] = None, *, objective: str = "eta",
         accept_no_mpp: bool = False, starts: Optional[int] = None, local_runs: Optional[int] = None,
         neighbour: Optional[float] = None, seed: Optional[int] = None, jobs: Optional[int] = None,
         **settings: Any) -> pd.DataFrame:
    """Searches the settings that maximise a figure, as ``mppt_bench tune``
    (a Latin hypercube of starting points, then NLopt's BOBYQA, then the
    best point's neighbours), each run in a child process of its own.

    Args:
        bounds: each key to search (vary_keys() lists them) with its range:
            (low, high), or (low, high, "log") to search it on a log scale,
            in the key's unit, e.g. {"step": (0.05, 0.5), "period": (1, 30)}.
        plugin: the plug-in's path (default: DEFAULT_PLUGIN).
        objective: the figure maximised: 'eta', 'eta-ss', 'worst-window' or 'ramp'.
        accept_no_mpp: let a run that never reached 99 % of the maximum power in some window win.
        starts: starting points [count] (default 8).
        local_runs: most runs of the local search [count] (default 40; 0: none).
        neighbour: distance of the best point's neighbours, as a share of each range (default 0.05).
        seed: seed of the starting points (the same seed, the same search).
        jobs: runs at once (None, 0 or -1: one per hardware thread).
        **settings: the scenario and plant, as run() takes them.

    Returns:
        DataFrame: one row per run, the command line's results file (its
        varied keys' columns, status, eta_pct, eta_ss_pct, worst_window_eta_pct,
        energy_j, ...); attrs["best"] holds the best settings by key (empty when
        every run failed) and attrs["report"] the command line's report.
    """
    import pandas as pd

    if not isinstance(bounds, Mapping) or not bounds:
        raise TypeError("tune: bounds is a dict of key: (low, high) or (low, high, 'log'), e.g. "
                        "{'step': (0.05, 0.5)}")
    if objective not in _OBJECTIVES:
        raise ValueError(f"tune: objective is one of {', '.join(_OBJECTIVES)}, not {objective!r}")
    known = {k["name"] for k in _core.vary_keys()}
    tune_args: list[str] = []
    for key, bound in bounds.items():
        name = _vary_name(key)
        if name not in known:
            raise TypeError(f"tune: unknown key {key!r}; the keys are: "
                            f"{', '.join(k.replace('-', '_') for k in sorted(known))} (vary_keys() lists them)")
        if name.replace("-", "_") in settings:
            raise TypeError(f"tune: {key} is what the search varies; give it in bounds only")
        parts = list(bound) if isinstance(bound, (tuple, list)) else None
        if parts is None or len(parts) not in (2, 3) or (len(parts) == 3 and parts[2] != "log") or any(
                isinstance(v, bool) or not isinstance(v, Real) for v in parts[:2]):
            raise TypeError(f"tune: {key}: give (low, high) or (low, high, 'log'), not {bound!r}")
        text = ",".join(number_text(v) for v in parts[:2]) + (",log" if len(parts) == 3 else "")
        tune_args += ["--bounds", f"{name}={text}"]
    tune_args += ["--objective", objective]
    if accept_no_mpp:
        tune_args.append("--accept-no-mpp")
    for option, value in (("--starts", starts), ("--local-runs", local_runs), ("--seed", seed)):
        if value is not None:
            if isinstance(value, bool) or not isinstance(value, int):
                raise TypeError(f"tune: {option[2:].replace('-', '_')} is a whole number, not {value!r}")
            tune_args += [option, str(value)]
    if neighbour is not None:
        tune_args += ["--neighbour", number_text(neighbour)]
    jobs = _jobs(jobs)
    if jobs:
        tune_args += ["--jobs", str(jobs)]
    if plugin is not None:
        settings["plugin"] = plugin
    _Prepared(settings)  # every setting checked here first, with the package's messages
    with _command_line.temporary_folder() as folder:
        args, _ = _command_line.settings_args(settings, Path(folder))
        results = Path(folder) / "tune.csv"
        try:
            report = _command_line.run_command([*args, "tune", *tune_args, "--results", str(results)])
            stopped = False
        except _command_line.Interruption as e:
            report, stopped = str(e), True
        table = pd.read_csv(results) if results.is_file() else pd.DataFrame()
    table.attrs["best"] = _command_line.best_settings(report)
    table.attrs["report"] = report
    _raise_if_stopped(2 if stopped else 0, "tune", table)
    return table


def modules(search: str = "") -> pd.DataFrame:
    """The library's modules whose names hold every word of `search` (letter case aside).

    Returns:
        DataFrame: name, technology, voc_v [V], isc_a [A], vmp_v [V], imp_a [A],
        pmp_w [W], cells [count], alpha_isc_a_per_k [A/K], beta_voc_v_per_k
        [V/K], gamma_pmp_percent_per_k [%/K], t_noct_c [°C]; pass a name to
        run(module_name=...).
    """
    import pandas as pd

    if not isinstance(search, str):
        raise TypeError(f"modules: search is text (words of the name), not {type(search).__name__}")
    columns = ["name", "technology", "voc_v", "isc_a", "vmp_v", "imp_a", "pmp_w", "cells",
               "alpha_isc_a_per_k", "beta_voc_v_per_k", "gamma_pmp_percent_per_k", "t_noct_c"]
    return pd.DataFrame(_core.modules(search), columns=columns)


# Every setting a keyword-only parameter of its own, typed and documented with
# its unit, made from the command line's options.
with_settings(run)
with_settings(compare, leave_out=("plugin",))
with_settings(sweep)
with_settings(tune)
with_settings(curve, leave_out=tuple(n for n in SETTING_NAMES if n not in (
    "module", "module_name", "series", "parallel", "substrings", "bypass_diode", "shading", "irradiance",
    "temperature")))
