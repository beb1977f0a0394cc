"""The docs' example runs as written and draws its picture."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("pandas", reason="the example needs pandas (python3-pandas)")
pytest.importorskip("matplotlib", reason="the example needs matplotlib (python3-matplotlib)")

EXAMPLE = Path(__file__).resolve().parents[2] / "docs" / "examples" / "clear_sky_day.py"


def test_the_clear_sky_day_example_prints_each_trackers_shortfall_and_draws_it(tmp_path):
    picture = tmp_path / "day.png"
    # The day's twelve minutes around noon: the whole day's 16 hours take minutes per tracker.
    done = subprocess.run([sys.executable, str(EXAMPLE), str(picture), "11.9", "12.1"], capture_output=True,
                          text=True, env=dict(os.environ), timeout=600)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].split() == ["name", "mpp_energy_j", "energy_j", "shortfall_j", "shortfall_percent"]
    names = [line.split()[0] for line in lines[1:5]]
    assert names == ["mppt_controller.so", "perturb_observe.so", "incremental_conductance.so", "global_scan.so"]
    assert lines[5] == f"picture written to {picture}"
    assert picture.stat().st_size > 10_000
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_user_site_link_makes_the_package_importable_without_pythonpath(tmp_path):
    import mppt_bench

    build_python = Path(mppt_bench.__file__).resolve().parents[1]
    tool = Path(__file__).resolve().parents[2] / "python" / "tools" / "link_user_site.py"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONUSERBASE"] = str(tmp_path / "user")  # a user site of its own, not the tester's
    subprocess.run([sys.executable, str(tool), str(build_python)], check=True, env=env, capture_output=True)
    found = subprocess.run([sys.executable, "-c", "import mppt_bench; print(mppt_bench.__file__)"], env=env,
                           capture_output=True, text=True, cwd=tmp_path)
    assert found.returncode == 0, found.stderr
    assert Path(found.stdout.strip()).parent == build_python / "mppt_bench"
