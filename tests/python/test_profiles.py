"""DataFrames as profiles: the same checks and the same profile as a weather file."""

import pytest

pd = pytest.importorskip("pandas", reason="the Python package's DataFrames need pandas (python3-pandas)")
np = pytest.importorskip("numpy", reason="the Python package needs numpy (python3-numpy)")

import mppt_bench  # noqa: E402

# Half a second of changing sun on a shaded string, the cell temperature from
# the ambient one and the wind.
TIMES_S = [0.0, 0.1, 0.25, 0.4, 0.5]
COLUMNS = {
    "irradiance_w_m2": [1000.0, 950.5, 400.0, 420.25, 800.0],
    "ambient_temperature_c": [20.0, 20.5, 21.0, 21.0, 22.0],
    "wind_speed_m_s": [1.0, 2.0, 0.5, 0.0, 3.0],
    "shading_1": [1.0, 1.0, 0.5, 0.3, 1.0],
    "shading_2": [1.0, 0.8, 1.0, 1.0, 1.0],
}


def figures(result) -> dict:
    return {k: v for k, v in result.figures.items() if k != "wall_s"}


@pytest.fixture(scope="module")
def from_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("weather") / "weather.csv"
    lines = [",".join(["time_s", *COLUMNS])]
    for k, t in enumerate(TIMES_S):
        lines.append(",".join(repr(v) for v in [t, *(values[k] for values in COLUMNS.values())]))
    path.write_text("\n".join(lines) + "\n")
    return mppt_bench.run(profile=path, trace=False)


def test_a_dataframe_indexed_by_seconds_is_the_weather_file(from_file):
    frame = pd.DataFrame(COLUMNS, index=pd.Index(TIMES_S, name="time_s"))
    result = mppt_bench.run(profile=frame, trace=False)
    assert result.status == from_file.status
    assert figures(result) == figures(from_file)
    assert result.scenario.startswith("profile DataFrame, 5 rows, 0.5 s")


def test_a_datetime_index_counts_seconds_from_its_first_row(from_file):
    start = pd.Timestamp("2026-06-21 12:00:00", tz="Europe/Berlin")
    index = pd.DatetimeIndex([start + pd.Timedelta(seconds=t) for t in TIMES_S])
    result = mppt_bench.run(profile=pd.DataFrame(COLUMNS, index=index), trace=False)
    assert figures(result) == figures(from_file)


def frame(times=TIMES_S, **changes):
    columns = {name: list(values) for name, values in COLUMNS.items()}
    for name, value in changes.items():
        if value is None:
            del columns[name]
        else:
            row, number = value
            columns[name][row] = number
    return pd.DataFrame(columns, index=times)


@pytest.mark.parametrize(
    "profile, message",
    [
        (frame(times=[0.0, 0.1, 0.3, 0.2, 0.5]),
         "profile DataFrame row 3: time 0.2 s is not after the previous row's 0.3 s on row 2"),
        (frame(times=[0.0, 0.1, 0.1, 0.2, 0.5]), "profile DataFrame row 2: time 0.1 s is not after"),
        (frame(irradiance_w_m2=None), "profile DataFrame: missing column 'irradiance_w_m2'"),
        (frame(irradiance_w_m2=(2, np.nan)),
         "profile DataFrame row 2: column 'irradiance_w_m2': 'NaN' is not a finite number"),
        (frame(shading_2=(4, np.nan)), "profile DataFrame row 4: column 'shading_2': 'NaN' is not a finite number"),
        (frame(times=[0.0, 0.1, np.nan, 0.4, 0.5]),
         "profile DataFrame row 2: column 'time_s': 'NaN' is not a finite number"),
        (frame(irradiance_w_m2=(1, -15.0)),
         "profile DataFrame row 1: column 'irradiance_w_m2': irradiance -15 W/m2 is out of range: it must be "
         "from 0 to 2000 W/m2"),
        (frame(shading_1=(3, 1.5)), "profile DataFrame row 3: column 'shading_1':"),
        (frame(wind_speed_m_s=(0, -1.0)), "profile DataFrame row 0: column 'wind_speed_m_s':"),
        (frame(times=[0.0, 0.1, 0.2, 0.3, 0.4]).rename(columns={"irradiance_w_m2": "irradiance_w_m3"}),
         "profile DataFrame: unknown column 'irradiance_w_m3'"),
        (frame(times=[0.0, 0.1, 0.2, 0.3, 0.4]).iloc[:1], "only one data row (row 0)"),
    ],
)
def test_a_bad_dataframe_is_refused_naming_its_row_and_column(profile, message):
    with pytest.raises(mppt_bench.ProfileError) as refused:
        mppt_bench.run(profile=profile, trace=False)
    assert isinstance(refused.value, ValueError)
    assert message in str(refused.value)


def test_an_unsorted_datetime_index_is_refused_naming_the_row():
    index = pd.DatetimeIndex(["2026-06-21 12:00", "2026-06-21 12:01", "2026-06-21 11:59", "2026-06-21 12:03",
                              "2026-06-21 12:04"])
    with pytest.raises(mppt_bench.ProfileError, match="row 2: time -60 s is not after the previous row's 60 s"):
        mppt_bench.run(profile=pd.DataFrame(COLUMNS, index=index), trace=False)


def test_columns_that_are_not_numbers_are_refused_by_name():
    bad = frame().assign(shading_1=["1", "1", "0.5", "0.3", "1"])
    with pytest.raises(ValueError, match="column 'shading_1' holds values of type object"):
        mppt_bench.run(profile=bad, trace=False)


# pvlib's names for the same columns; shading has no pvlib name.
PVLIB = {"irradiance_w_m2": "poa_global", "ambient_temperature_c": "temp_air", "wind_speed_m_s": "wind_speed"}


def test_pvlib_names_a_time_zone_and_read_csv_give_the_weather_files_run(from_file, tmp_path):
    start = pd.Timestamp("2026-06-21 04:30:00", tz="Europe/Berlin")
    index = pd.DatetimeIndex([start + pd.Timedelta(seconds=t) for t in TIMES_S])
    pvlib_frame = pd.DataFrame(COLUMNS, index=index).rename(columns=PVLIB)
    result = mppt_bench.run(profile=pvlib_frame, sample=0.1)
    assert figures(result) == figures(from_file)
    # The trace on the input's clock: the first row at the first timestamp, one row per sample.
    assert result.trace.index[0] == start
    assert str(result.trace.index.tz) == "Europe/Berlin"
    np.testing.assert_allclose((result.trace.index - start).total_seconds(), result.trace["time_s"])
    # The project's weather file as pd.read_csv gives it: time_s a column beside a plain row index.
    path = tmp_path / "weather.csv"
    pd.DataFrame({"time_s": TIMES_S, **COLUMNS}).to_csv(path, index=False)
    assert figures(mppt_bench.run(profile=pd.read_csv(path), trace=False)) == figures(from_file)


def test_a_cell_temperature_under_either_pvlib_name_is_the_cell_temperature():
    runs = []
    for name in ("cell_temperature_c", "cell_temperature", "temp_cell"):
        frame = pd.DataFrame({"irradiance_w_m2": [800.0, 800.0], name: [45.0, 45.0]}, index=[0.0, 0.3])
        runs.append(mppt_bench.run(profile=frame, trace=False))
    assert figures(runs[1]) == figures(runs[0]) == figures(runs[2])


def test_small_negative_night_readings_are_darkness_with_a_note_and_larger_ones_refused():
    night = [0.0, -0.5, -10.0, 0.0, 300.0]
    frame = pd.DataFrame({"poa_global": night, "temp_air": 15.0, "wind_speed": 1.0}, index=TIMES_S)
    dark = pd.DataFrame({"poa_global": [0.0, 0.0, 0.0, 0.0, 300.0], "temp_air": 15.0, "wind_speed": 1.0},
                        index=TIMES_S)
    clamped = mppt_bench.run(profile=frame, trace=False)
    assert figures(clamped) == figures(mppt_bench.run(profile=dark, trace=False))
    assert any("2 reading(s) of column 'poa_global' from -10 W/m2 up to 0 taken as 0 W/m2" in n for n in clamped.notes)
    assert mppt_bench.NIGHT_IRRADIANCE_TOLERANCE_W_M2 == 10.0
    with pytest.raises(mppt_bench.ProfileError, match="row 2: column 'poa_global': irradiance -10.5 W/m2 is out of range"):
        mppt_bench.run(profile=frame.assign(poa_global=[0.0, -0.5, -10.5, 0.0, 300.0]), trace=False)


@pytest.mark.parametrize("profile, message", [
    (pd.DataFrame({"poa_global": [1000.0, 900.0], "irradiance_w_m2": [1000.0, 900.0]}, index=[0.0, 0.3]),
     "column 'irradiance_w_m2' appears twice (as 'poa_global' and 'irradiance_w_m2')"),
    (pd.DataFrame({"ghi": [1000.0, 900.0]}, index=[0.0, 0.3]),
     "column 'ghi' is not the irradiance on the array's plane; give 'poa_global'"),
    (pd.DataFrame({"time_s": [0.0, 0.3], "poa_global": [1000.0, 900.0]}, index=[5.0, 6.0]),
     "the time is given twice, as the index and as column 'time_s'"),
])
def test_ambiguous_pvlib_frames_are_refused_saying_what_to_give(profile, message):
    with pytest.raises(ValueError) as refused:
        mppt_bench.run(profile=profile, trace=False)
    assert message in str(refused.value)
