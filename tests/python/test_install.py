"""The package as a user gets it: a wheel built with pip from the source tree,
installed into a fresh virtual environment, imported from outside the tree."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import mppt_bench
from mppt_bench import _interpreter


def without_wall_time(document: dict) -> dict:
    return dict(document, result={k: v for k, v in document["result"].items() if k != "wall_s"})


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A virtual environment seeing the system's numpy and pandas, with the wheel installed."""
    source, build = os.environ.get("MPPT_SOURCE_DIR"), os.environ.get("MPPT_BUILD_DIR")
    if not source or not build:
        pytest.skip("MPPT_SOURCE_DIR and MPPT_BUILD_DIR are not set; run these tests through ctest")
    top = tmp_path_factory.mktemp("install")
    home = top / "home"
    home.mkdir()
    # Offline, as on a machine without a package index; the build is the one under test, brought up to date.
    env = dict(os.environ, MPPT_CMAKE_BUILD_DIR=build, HOME=str(home), PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
               PYTHONDONTWRITEBYTECODE="1")
    env.pop("PYTHONPATH", None)
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-w",
                    str(top / "wheels"), source], check=True, capture_output=True, env=env, cwd=top)
    wheel, = (top / "wheels").glob("mppt_bench-*.whl")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(top / "venv")], check=True, env=env)
    python = top / "venv" / "bin" / "python"
    # Its dependencies (numpy, pandas) are found among the system's packages, nothing downloaded.
    subprocess.run([str(python), "-m", "pip", "install", str(wheel)], check=True, capture_output=True, env=env)
    return python, top, env


def in_venv(venv, code: str) -> str:
    python, top, env = venv
    return subprocess.run([str(python), "-c", code], check=True, capture_output=True, text=True, env=env,
                          cwd=top).stdout


def test_the_installed_package_runs_from_its_own_folder_and_gives_the_command_lines_figures(venv):
    python, top, env = venv
    site = in_venv(venv, "import mppt_bench, json; print(json.dumps([mppt_bench.__file__, mppt_bench.DEFAULT_PLUGIN, "
                         "mppt_bench.__version__, sorted(mppt_bench.BASELINES), len(mppt_bench.modules('mono 300'))]))")
    init, plugin, version, baselines, modules = json.loads(site)
    venv_root = str(top / "venv")
    assert init.startswith(venv_root) and plugin.startswith(venv_root)
    assert version == mppt_bench.__version__
    assert baselines == ["global_scan", "incremental_conductance", "perturb_observe"]
    assert modules > 0  # the module library installed with it
    from_python = json.loads(in_venv(venv, "import mppt_bench, json; print(json.dumps(mppt_bench.run(trace=False).json))"))
    # python -m mppt_bench is the command line: its default run's --json file.
    out = top / "default.json"
    subprocess.run([str(python), "-m", "mppt_bench", "--json", str(out)], check=True, capture_output=True, env=env,
                   cwd=top)
    from_cli = json.loads(out.read_text())
    assert from_cli["status"] == "ok"
    assert without_wall_time(from_python) == without_wall_time(from_cli)


def test_the_user_site_helper_writes_into_the_virtual_environment_not_the_shared_site(venv):
    python, top, env = venv
    build = os.environ["MPPT_BUILD_DIR"]
    helper = Path(os.environ["MPPT_SOURCE_DIR"]) / "python" / "tools" / "link_user_site.py"
    subprocess.run([str(python), str(helper), str(Path(build) / "python")], check=True, capture_output=True,
                   env=env)
    written = list((top / "venv").glob("lib/python*/site-packages/mppt_bench.pth"))
    assert len(written) == 1 and written[0].read_text().strip() == str(Path(build, "python").resolve())
    assert not (top / "home" / ".local").exists()


@pytest.mark.parametrize("broken, expected", [
    ("version", r"built for Python 3\.0 \(/usr/bin/python3\.0\), not for this Python"),
    ("numpy", r"mppt_bench needs numpy, which this Python .* cannot import.*apt-get install python3-numpy"),
])
def test_the_wrong_interpreter_is_named_with_what_to_do(monkeypatch, broken, expected):
    if broken == "version":
        monkeypatch.setattr(_interpreter, "PYTHON_VERSION", (3, 0))
        monkeypatch.setattr(_interpreter, "PYTHON_EXECUTABLE", "/usr/bin/python3.0")
    else:
        real = _interpreter.importlib.util.find_spec
        monkeypatch.setattr(_interpreter.importlib.util, "find_spec", lambda m: None if m == "numpy" else real(m))
    with pytest.raises(ImportError, match=expected):
        _interpreter.check()
