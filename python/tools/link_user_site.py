"""Points this interpreter's user site-packages at the package built in a build tree.

Writes mppt_bench.pth (one line: the build tree's python folder) into the
user's site-packages, so that `import mppt_bench` works in every session of
this interpreter without PYTHONPATH; the package stays in the build tree and
every rebuild is seen at once. Remove the file to undo. Run from a virtual
environment, it writes into that environment's site-packages instead: the
user's site is shared by every environment and the system's interpreter.

    python3 link_user_site.py BUILD/python
"""

import site
import sys
import sysconfig
from pathlib import Path


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: link_user_site.py BUILD/python", file=sys.stderr)
        return 2
    package_root = Path(sys.argv[1]).resolve()
    if not (package_root / "mppt_bench" / "__init__.py").is_file():
        print(f"link_user_site.py: {package_root} holds no built mppt_bench package; build the target "
              f"mppt_python first", file=sys.stderr)
        return 1
    if sys.prefix != sys.base_prefix:
        site_packages = Path(sysconfig.get_paths()["purelib"])
    elif site.ENABLE_USER_SITE:
        site_packages = Path(site.getusersitepackages())
    else:
        print("link_user_site.py: this interpreter does not read a user site-packages; set PYTHONPATH instead",
              file=sys.stderr)
        return 1
    site_packages.mkdir(parents=True, exist_ok=True)
    pth = site_packages / "mppt_bench.pth"
    pth.write_text(f"{package_root}\n")
    print(f"{pth} points {sys.executable} at {package_root}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
