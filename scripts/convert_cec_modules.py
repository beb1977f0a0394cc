#!/usr/bin/env python3
"""Converts the CEC module library (three header lines, 27 columns) into the
bench's compact form: one header line and only the columns the model and the
module listing use, values copied as written (no rounding). Exact duplicate
rows are dropped. Writes the result gzip'd to the target path.

    scripts/convert_cec_modules.py cec-modules-2021-12-01.csv bench/pv/data/cec-modules-2021-12-01.csv.gz
"""
import csv
import gzip
import io
import sys

# Library column -> compact column (units in the name).
COLUMNS = [
    ("Name", "name"),
    ("Technology", "technology"),
    ("N_s", "cells_in_series"),
    ("I_sc_ref", "isc_a"),
    ("V_oc_ref", "voc_v"),
    ("I_mp_ref", "imp_a"),
    ("V_mp_ref", "vmp_v"),
    ("alpha_sc", "alpha_sc_a_per_k"),
    ("beta_oc", "beta_oc_v_per_k"),
    ("gamma_r", "gamma_r_percent_per_k"),
    ("T_NOCT", "t_noct_c"),
    ("a_ref", "a_ref_v"),
    ("I_L_ref", "i_l_ref_a"),
    ("I_o_ref", "i_o_ref_a"),
    ("R_s", "r_s_ohm"),
    ("R_sh_ref", "r_sh_ref_ohm"),
    ("Adjust", "adjust_percent"),
]


def main(source, target):
    with open(source, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[3:]
    index = [header.index(src) for src, _ in COLUMNS]
    out = io.StringIO()
    out.write(",".join(dst for _, dst in COLUMNS) + "\n")
    seen = set()
    for row in body:
        values = tuple(row[k] for k in index)
        if values in seen:
            continue
        seen.add(values)
        for v in values:
            if "," in v or '"' in v or "\n" in v:
                sys.exit(f"value {v!r} needs quoting; the bench's reader takes plain fields only")
        out.write(",".join(values) + "\n")
    # mtime 0: the same input gives the same bytes.
    with open(target, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as gz:
        gz.write(out.getvalue().encode("utf-8"))
    print(f"{len(seen)} modules written to {target}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
