"""A clear-sky day: the controller against the textbook trackers, and what each leaves untracked.

The day is computed with numpy: the sun's elevation at 48° N on 21 June,
every six minutes from sunrise to sunset, the clear-sky irradiance on a
horizontal plane from it (Haurwitz's model), and the air temperature rising
from 14 °C at dawn to 26 °C mid-afternoon, with a 2 m/s breeze. The bench
takes it as a DataFrame profile; the cell temperature follows from the air
temperature, the irradiance and the wind as in a weather file.

The day is compressed to one simulated second per hour of sun (16 s in all),
so that the four runs (in parallel) take seconds; its slopes are then 3600
times steeper than the sun's, a hard test for a tracker. The shortfall is
the share of the available energy each tracker left untracked.

    PYTHONPATH=build/release/python python3 docs/examples/clear_sky_day.py [PICTURE.png]
"""

import sys
from pathlib import Path

import numpy as np
import pandas as pd

import mppt_bench

LATITUDE_DEG = 48.0
DECLINATION_DEG = 23.44      # the sun's declination at the June solstice
SIMULATED_S_PER_HOUR = 1.0   # the compression of the day

# The day, every six minutes of solar time.
hours = np.arange(4.0, 20.0 + 1e-9, 0.1)
hour_angle = np.radians(15.0 * (hours - 12.0))
lat, dec = np.radians(LATITUDE_DEG), np.radians(DECLINATION_DEG)
sin_elevation = np.sin(lat) * np.sin(dec) + np.cos(lat) * np.cos(dec) * np.cos(hour_angle)
sun_up = sin_elevation > 0.0
# Haurwitz: clear-sky global horizontal irradiance [W/m2]; none before sunrise.
irradiance = np.where(sun_up, 1098.0 * sin_elevation * np.exp(-0.057 / np.maximum(sin_elevation, 1e-9)), 0.0)
ambient = 20.0 - 6.0 * np.cos(2.0 * np.pi * (hours - 3.0) / 24.0)

day = pd.DataFrame(
    {"irradiance_w_m2": irradiance, "ambient_temperature_c": ambient, "wind_speed_m_s": 2.0},
    index=pd.Index((hours - hours[0]) * SIMULATED_S_PER_HOUR, name="time_s"),
)

lib = Path(mppt_bench.DEFAULT_PLUGIN).parent
trackers = [mppt_bench.DEFAULT_PLUGIN] + [lib / f"{name}.so" for name in
                                          ("perturb_observe", "incremental_conductance", "global_scan")]
comparison = mppt_bench.compare(trackers, profile=day)

whole_day = mppt_bench.plots.shortfall(comparison)
print(whole_day.to_string(index=False, float_format=lambda x: f"{x:.4g}"))
fig = mppt_bench.plot_shortfall(comparison, energy_unit="J",
                                title="clear-sky day at 48° N, 21 June (1 s per hour)")
picture = sys.argv[1] if len(sys.argv) > 1 else "clear_sky_day.png"
fig.savefig(picture, dpi=100, bbox_inches="tight")
print(f"picture written to {picture}")
