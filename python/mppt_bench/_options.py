"""Keyword arguments to the command line's options.

Every setting of a run has the name of the command line's option with its
dashes turned into underscores (``--host-step`` is ``host_step``), and is
parsed and checked by the command line's own option parser, so that a value
the command line refuses is refused here with the same message.
"""

from __future__ import annotations

import os
import re
from collections.abc import Mapping
from numbers import Integral, Real
from typing import Any

from . import _core

# The settings registry's rows (the one home of every setting's name, type,
# unit, default and help), of the main command's options; outputs (--csv,
# --plot, --json, --yes) are not settings here: the results come back as
# DataFrames.
_OUTPUTS = frozenset({"csv", "plot", "json", "yes", "help", "dry-run"})
OPTIONS: tuple[dict[str, Any], ...] = tuple(
    row for row in _core.settings() if row["option"] is not None and row["name"] not in _OUTPUTS
)
SETTING_NAMES: tuple[str, ...] = tuple(row["keyword"] for row in OPTIONS)

# Settings given as KEY=VALUE lists on the command line, accepted as a mapping too.
_KEY_VALUE_SETTINGS = frozenset({"module", "bypass_diode", "v_sensor", "i_sensor"})


def number_text(value: Any) -> str:
    """The shortest text that reads back as the same number."""
    if isinstance(value, bool):
        raise TypeError("a number is expected, not a bool")
    if isinstance(value, Integral):
        return str(int(value))
    if isinstance(value, Real):
        text = repr(float(value))  # the shortest that reads back the same
        return text[:-2] if text.endswith(".0") else text  # 1000, as the command line would be given it
    raise TypeError(f"a number is expected, not {type(value).__name__}")


def _value_text(name: str, value: Any) -> str:
    if isinstance(value, (str, os.PathLike)):
        return os.fspath(value)
    if name in _KEY_VALUE_SETTINGS and isinstance(value, Mapping):
        return ",".join(f"{key}={number_text(v) if not isinstance(v, str) else v}" for key, v in value.items())
    if isinstance(value, Real) and not isinstance(value, bool):
        return number_text(value)
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{name}: {value!r} is neither a number, a text nor a list of numbers") from None
    return ",".join(number_text(v) for v in items)


def to_args(settings: Mapping[str, Any]) -> list[str]:
    """The command line's options for `settings` (None: the option's default)."""
    args: list[str] = []
    for name, value in settings.items():
        if name not in SETTING_NAMES:
            raise TypeError(f"unknown setting '{name}'; the settings are: {', '.join(SETTING_NAMES)}")
        if value is None:
            continue
        option = "--" + name.replace("_", "-")
        if isinstance(value, bool):
            if name != "realistic":
                raise TypeError(f"{name}: {value!r} is not a number")
            if value:
                args.append(option)
            continue
        try:
            args += [option, _value_text(name, value)]
        except TypeError as e:
            raise TypeError(f"{name}: {e}") from None
    return args


_OPTION = re.compile(r"--([a-z][a-z0-9-]*)")


def python_names(message: str) -> str:
    """The command line's message with its option names as keyword arguments."""

    def keyword(match: re.Match[str]) -> str:
        name = match.group(1).replace("-", "_")
        return name if name in SETTING_NAMES else match.group(0)

    # The command line's advice to list modules, as Python does it.
    message = message.replace("mppt_bench modules WORDS", 'mppt_bench.modules("WORDS")')
    return _OPTION.sub(keyword, message)


_TYPES = {"number": "float", "whole": "int", "text": "str", "flag": "bool", "number list": "list[float] | float"}


def _annotation(row: dict[str, Any]) -> str:
    name = row["keyword"]
    if name == "profile":
        return "str | os.PathLike | pandas.DataFrame"
    if name == "plugin":
        return "str | os.PathLike"
    if name in _KEY_VALUE_SETTINGS:
        return "str | dict"
    if row["type"] == "choice":
        return "str"
    return _TYPES.get(row["type"], "Any")


def _line(row: dict[str, Any]) -> str:
    text = f"    {row['keyword']} ({_annotation(row)}): {python_names(row['help'])}"
    if row["choices"]:
        text += f"; one of {', '.join(repr(c) for c in row['choices'])}"
    if row["default"]:
        text += f" (default {row['default']})"
    return text


def settings_doc(leave_out: tuple[str, ...] = ()) -> str:
    """The settings as keyword arguments, each with its help text (units in
    brackets), choices and default, from the settings registry: for the
    functions' docstrings."""
    lines = ["Settings (keyword-only; None or left out: the default):"]
    lines += [_line(row) for row in OPTIONS if row["keyword"] not in leave_out]
    return "\n".join(lines)


def with_settings(function: Any, leave_out: tuple[str, ...] = ()) -> Any:
    """Gives `function` (whose settings arrive as **settings) a signature
    listing every setting as a keyword-only parameter, with its type, and a
    docstring listing them with their units, made from the settings registry."""
    import inspect

    signature = inspect.signature(function)
    parameters = [p for p in signature.parameters.values() if p.kind is not inspect.Parameter.VAR_KEYWORD]
    taken = {p.name for p in parameters} | set(leave_out)
    for row in OPTIONS:
        if row["keyword"] not in taken:
            parameters.append(inspect.Parameter(row["keyword"], inspect.Parameter.KEYWORD_ONLY, default=None,
                                                annotation=_annotation(row)))
    function.__signature__ = signature.replace(parameters=parameters)
    function.__doc__ = (function.__doc__ or "").rstrip() + "\n\n" + settings_doc(tuple(taken))
    return function
