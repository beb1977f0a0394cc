# Sourced by the scripts: the number of parallel build and test jobs.
# From -j N / -jN / --jobs N at the front of the script's arguments, else from
# MPPT_JOBS, else one per processor. Sets `jobs` and leaves the remaining
# arguments in `script_args`.
jobs="${MPPT_JOBS:-}"
script_args=("$@")
case "${script_args[0]:-}" in
  -j | --jobs)
    ((${#script_args[@]} >= 2)) || { echo "$0: ${script_args[0]} needs a job count, e.g. -j 4" >&2; exit 2; }
    jobs="${script_args[1]}"
    script_args=("${script_args[@]:2}")
    ;;
  -j*)
    jobs="${script_args[0]#-j}"
    script_args=("${script_args[@]:1}")
    ;;
esac
if [[ -z "$jobs" ]]; then
  jobs="$(nproc)"
elif ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: job count '$jobs' is not a positive whole number (give -j N or MPPT_JOBS=N)" >&2
  exit 2
fi
export MPPT_JOBS="$jobs"
