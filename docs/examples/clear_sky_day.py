"""A clear-sky day in real time: the controller against the textbook trackers, and what each leaves untracked.

The day is computed with numpy and pandas as pvlib users name it: the sun's
elevation at 48° N on 21 June every minute from 04:27 to 19:33 solar time
(the minutes with 20 W/m2 or more, when the tracker is awake),
the clear-sky irradiance on a horizontal array from it (Haurwitz's model) as
poa_global, the air temperature (temp_air) rising from 14 °C at dawn to
26 °C mid-afternoon, and a 2 m/s breeze (wind_speed), on a DatetimeIndex in
the site's time zone. The bench takes the frame as it is: the cell
temperature follows from the air temperature, the irradiance and the wind
(Faiman), and the traces come back on the same clock.

The tracker wakes at 20 W/m2, as an inverter does: one started in the dark
or at the first glimmer winds its output at a clamp of the duty cycle and
loses the day (result.notes says so).
The day runs in real time: 15 hours of simulated time per tracker, about six
minutes each at the default host step of 10 us by the bench's estimate, the four
in parallel (a progress bar on a terminal or in a notebook). Give the solar
hours to run for part of the day only: clear_sky_day.py PICTURE.png 11.5 12.5

    python3 docs/examples/clear_sky_day.py [PICTURE.png [FROM_HOUR TO_HOUR]]
"""

import sys

import numpy as np
import pandas as pd

import mppt_bench

LATITUDE_DEG = 48.0
DECLINATION_DEG = 23.44  # the sun's declination at the June solstice

lat, dec = np.radians(LATITUDE_DEG), np.radians(DECLINATION_DEG)


def clear_sky_ghi(hours):
    """Haurwitz: the clear-sky global horizontal irradiance [W/m2] at these hours of solar time; none at night."""
    hour_angle = np.radians(15.0 * (hours - 12.0))
    sin_elevation = np.sin(lat) * np.sin(dec) + np.cos(lat) * np.cos(dec) * np.cos(hour_angle)
    return np.where(sin_elevation > 0.0,
                    1098.0 * sin_elevation * np.exp(-0.057 / np.maximum(sin_elevation, 1e-9)), 0.0)


# The tracker wakes, as an inverter does, once the array gives some power: from
# the first to the last minute of the day with WAKE_W_M2 or more.
WAKE_W_M2 = 20.0
minutes = np.arange(0.0, 24.0, 1.0 / 60.0)
awake = minutes[clear_sky_ghi(minutes) >= WAKE_W_M2]

picture = sys.argv[1] if len(sys.argv) > 1 else "clear_sky_day.png"
first_hour, last_hour = (float(sys.argv[2]), float(sys.argv[3])) if len(sys.argv) > 3 else (awake[0], awake[-1])

# The day, every minute of solar time.
hours = np.arange(first_hour, last_hour + 1e-9, 1.0 / 60.0)
ghi = clear_sky_ghi(hours)
temp_air = 20.0 - 6.0 * np.cos(2.0 * np.pi * (hours - 3.0) / 24.0)

midnight = pd.Timestamp("2026-06-21", tz="Europe/Berlin")
day = pd.DataFrame(
    {"poa_global": ghi, "temp_air": temp_air, "wind_speed": 2.0},  # a horizontal array: its plane's irradiance is the GHI
    index=midnight + pd.to_timedelta(hours, unit="h"),
)

trackers = [mppt_bench.DEFAULT_PLUGIN] + [mppt_bench.BASELINES[name] for name in
                                          ("perturb_observe", "incremental_conductance", "global_scan")]
# One trace row per minute is plenty for the day's picture.
comparison = mppt_bench.compare(trackers, profile=day, trace=True, sample=60.0)

whole_day = mppt_bench.plots.shortfall(comparison)
print(whole_day.to_string(index=False, float_format=lambda x: f"{x:.4g}"))

from matplotlib.figure import Figure  # noqa: E402

fig = Figure(figsize=(9.0, 7.5), layout="constrained")
power_ax, shortfall_ax, bars_ax = fig.subplots(3, 1, gridspec_kw={"height_ratios": [2.0, 1.0, 1.6]})
ours = comparison.attrs["traces"][comparison["name"].iloc[0]]
mppt_bench.plot_power(ours, ax=power_ax, shortfall_ax=shortfall_ax,
                      title=f"the controller over a clear-sky day at {LATITUDE_DEG:g}° N, 21 June")
mppt_bench.plot_shortfall(comparison, ax=bars_ax, title="each tracker's shortfall over the day")
fig.savefig(picture, dpi=100)
print(f"picture written to {picture}")
