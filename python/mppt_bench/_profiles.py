"""DataFrames as profiles: the conditions over time, checked as a weather file is.

A frame may name its columns as a weather file does or as pvlib does; its
time is its index (seconds, a DatetimeIndex with or without a time zone, or
a TimedeltaIndex), or its ``time_s`` column where the index is the plain
0, 1, 2, ... that ``pd.read_csv`` gives a weather file.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Optional

import numpy as np

if TYPE_CHECKING:
    import pandas as pd

# How a DataFrame profile is named in messages and in the run's description.
PROFILE_NAME = "profile DataFrame"

# pvlib's names for the weather file's columns.
PVLIB_NAMES: dict[str, str] = {
    "poa_global": "irradiance_w_m2",
    "temp_air": "ambient_temperature_c",
    "wind_speed": "wind_speed_m_s",
    "cell_temperature": "cell_temperature_c",
    "temp_cell": "cell_temperature_c",
}

# pvlib's other irradiance columns, which are not what the array receives.
_NOT_PLANE_OF_ARRAY = {"ghi", "dni", "dhi", "poa_direct", "poa_diffuse", "poa_sky_diffuse", "poa_ground_diffuse"}

# A pyranometer reads a little below zero at night (its thermal offset, a few
# W/m2 for a good one): readings from this far below zero up to zero are taken
# as darkness; lower ones are refused as the bench refuses any negative.
NIGHT_IRRADIANCE_TOLERANCE_W_M2 = 10.0


@dataclass
class ProfileTable:
    """A frame as the bench reads it, and what was made of it on the way."""

    names: list[str]
    columns: list[np.ndarray]
    notes: list[str] = field(default_factory=list)
    # The input's time axis: its first timestamp (a DatetimeIndex), "timedelta"
    # (a TimedeltaIndex) or None (seconds); the trace is indexed alike.
    start: Optional[Any] = None
    timedelta: bool = False
    # The frame's own name of each column the bench knows by another (pvlib's).
    given_as: dict[str, str] = field(default_factory=dict)

    def in_frame_names(self, message: str) -> str:
        """The bench's message about a column, naming it as the frame does."""
        for name, original in self.given_as.items():
            message = message.replace(f"column '{name}'", f"column '{original}'")
        return message


def _seconds(index: pd.Index) -> np.ndarray:
    """The index as time in seconds: numbers as they are; datetimes as seconds
    after the first row, timedeltas as seconds (NaT becomes NaN)."""
    import pandas as pd

    if isinstance(index, pd.DatetimeIndex):
        return np.asarray((index - index[0]) / pd.Timedelta(seconds=1), dtype=float)
    if isinstance(index, pd.TimedeltaIndex):
        return np.asarray(index / pd.Timedelta(seconds=1), dtype=float)
    if not pd.api.types.is_numeric_dtype(index.dtype) or pd.api.types.is_bool_dtype(index.dtype):
        raise ValueError(
            f"{PROFILE_NAME}: the index is the time: give numbers (seconds), a DatetimeIndex or a "
            f"TimedeltaIndex, not values of type {index.dtype}"
        )
    return np.asarray(index, dtype=float)


def _is_plain_row_numbers(index: pd.Index) -> bool:
    import pandas as pd

    return isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1 and index.name is None


def _bench_name(label: Any) -> str:
    name = str(label)
    return PVLIB_NAMES.get(name.lower(), name)


def _clamp_night(values: np.ndarray, column: str, notes: list[str]) -> np.ndarray:
    """Readings from -NIGHT_IRRADIANCE_TOLERANCE_W_M2 up to 0 become 0, counted in a note."""
    small = (values < 0.0) & (values >= -NIGHT_IRRADIANCE_TOLERANCE_W_M2)
    count = int(np.count_nonzero(small))
    if count == 0:
        return values
    lowest = float(values[small].min())
    notes.append(f"{PROFILE_NAME}: {count} reading(s) of column '{column}' from {lowest:g} W/m2 up to 0 taken as "
                 f"0 W/m2 (a pyranometer's night offset; down to -{NIGHT_IRRADIANCE_TOLERANCE_W_M2:g} W/m2 is "
                 f"taken so)")
    return np.where(small, 0.0, values)


def table_of(frame: pd.DataFrame) -> ProfileTable:
    """The profile's columns as the bench reads them: time_s, then the frame's
    columns by their weather-file names (irradiance_w_m2, cell_temperature_c
    or ambient_temperature_c, wind_speed_m_s, shading_1, ...), pvlib's names
    taken as those. Missing values become NaN, which the bench refuses naming
    the row and column."""
    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"a profile is 'ramps', 'ramps-quick', 'passing-shadow', a weather file's path or a "
                        f"DataFrame, not {type(frame).__name__}")
    if len(frame.index) == 0:
        raise ValueError(f"{PROFILE_NAME}: no rows; a profile needs at least two rows to span a time")
    table = ProfileTable(names=["time_s"], columns=[])
    time_columns = [label for label in frame.columns if str(label).lower() == "time_s"]
    if time_columns:
        if not _is_plain_row_numbers(frame.index):
            raise ValueError(f"{PROFILE_NAME}: the time is given twice, as the index and as column 'time_s'; "
                             f"drop the column, or set it as the index (frame.set_index('time_s'))")
        if len(time_columns) > 1:
            raise ValueError(f"{PROFILE_NAME}: column 'time_s' appears twice")
        time = frame[time_columns[0]]
        if not pd.api.types.is_numeric_dtype(time.dtype) or pd.api.types.is_bool_dtype(time.dtype):
            raise ValueError(f"{PROFILE_NAME}: column 'time_s' holds values of type {time.dtype}, not seconds")
        table.columns.append(np.ascontiguousarray(time.to_numpy(dtype=float, na_value=np.nan)))
    else:
        table.columns.append(_seconds(frame.index))
        if isinstance(frame.index, pd.DatetimeIndex):
            table.start = frame.index[0]
        table.timedelta = isinstance(frame.index, pd.TimedeltaIndex)
    given_as: dict[str, str] = {}
    for label in frame.columns:
        if label in time_columns:
            continue
        original = str(label)
        name = _bench_name(label)
        if original.lower() in _NOT_PLANE_OF_ARRAY:
            raise ValueError(f"{PROFILE_NAME}: column '{original}' is not the irradiance on the array's plane; give "
                             f"'poa_global' (or 'irradiance_w_m2'), e.g. from "
                             f"pvlib.irradiance.get_total_irradiance, and leave the other components out")
        if name in given_as:
            raise ValueError(f"{PROFILE_NAME}: column '{name}' appears twice"
                             + (f" (as '{given_as[name]}' and '{original}')" if given_as[name] != original else ""))
        given_as[name] = original
        data = frame[label]
        if isinstance(data, pd.DataFrame):
            raise ValueError(f"{PROFILE_NAME}: column '{original}' appears twice")
        if not pd.api.types.is_numeric_dtype(data.dtype) or pd.api.types.is_bool_dtype(data.dtype):
            raise ValueError(f"{PROFILE_NAME}: column '{original}' holds values of type {data.dtype}, not numbers")
        values = np.ascontiguousarray(data.to_numpy(dtype=float, na_value=np.nan))
        if name == "irradiance_w_m2":
            values = _clamp_night(values, original, table.notes)
        table.names.append(name)
        table.columns.append(values)
    table.given_as = {name: original for name, original in given_as.items() if name != original}
    return table


def time_index(table: Optional[ProfileTable], time_s: np.ndarray) -> Optional[pd.Index]:
    """The trace's index on the input's time axis: timestamps from the first
    row's (a DatetimeIndex), timedeltas (a TimedeltaIndex); None otherwise."""
    import pandas as pd

    if table is None:
        return None
    if table.start is not None:
        return pd.DatetimeIndex(table.start + pd.to_timedelta(time_s, unit="s"), name="time")
    if table.timedelta:
        return pd.TimedeltaIndex(pd.to_timedelta(time_s, unit="s"), name="time")
    return None
