#ifndef MPPT_PLUGIN_SIMUSER_H
#define MPPT_PLUGIN_SIMUSER_H

#ifdef __cplusplus
extern "C" {
#endif

/* The host's declared type of the entry point. The second argument is the
 * host's time step; it is declared double because that is what the host
 * passes in that position (it decides how the later arguments are passed),
 * and it is never read. */
typedef void (*simuser_fn)(double t, double delt, double* in, double* out);

#ifdef __cplusplus
}
#endif

#endif
