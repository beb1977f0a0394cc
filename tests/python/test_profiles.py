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
