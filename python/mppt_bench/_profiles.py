"""DataFrames as profiles: the conditions over time, checked as a weather file is."""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np

if TYPE_CHECKING:
    import pandas as pd

# How a DataFrame profile is named in messages and in the run's description.
PROFILE_NAME = "profile DataFrame"


def _seconds(index: pd.Index) -> np.ndarray:
    """The index as time in seconds: numbers as they are; datetimes and
    timedeltas as seconds after the first row (NaT becomes NaN)."""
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


def table_of(frame: pd.DataFrame) -> tuple[list[str], list[np.ndarray]]:
    """The profile's columns as the bench reads them: time_s (the index), then
    the frame's columns by their names (irradiance_w_m2, cell_temperature_c or
    ambient_temperature_c, wind_speed_m_s, shading_1, ...). Missing values
    become NaN, which the bench refuses naming the row and column."""
    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"a profile is 'ramps', 'ramps-quick', 'passing-shadow', a weather file's path or a "
                        f"DataFrame, not {type(frame).__name__}")
    if len(frame.index) == 0:
        raise ValueError(f"{PROFILE_NAME}: no rows; a profile needs at least two rows to span a time")
    names = ["time_s"]
    columns = [_seconds(frame.index)]
    for label in frame.columns:
        name = str(label)
        data = frame[label]
        if isinstance(data, pd.DataFrame):
            raise ValueError(f"{PROFILE_NAME}: column '{name}' appears twice")
        if not pd.api.types.is_numeric_dtype(data.dtype) or pd.api.types.is_bool_dtype(data.dtype):
            raise ValueError(f"{PROFILE_NAME}: column '{name}' holds values of type {data.dtype}, not numbers")
        names.append(name)
        columns.append(np.ascontiguousarray(data.to_numpy(dtype=float, na_value=np.nan)))
    return names, columns
