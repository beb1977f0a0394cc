/* Incremental conductance: at the maximum power point dP/dV = 0, that is
 * dI/dV = -I/V. On each tracking instant the change of voltage and current
 * since the last instant says on which side of the maximum the array is, and
 * the reference moves one step toward it (or holds where the test is met).
 * A PI loop makes the array voltage follow the reference on every call.
 *
 * K. H. Hussein, I. Muta, T. Hoshino, M. Osakada, "Maximum photovoltaic power
 * tracking: an algorithm for rapidly changing atmospheric conditions",
 * IEE Proc. Generation, Transmission and Distribution 142(1), 59-64, 1995.
 *
 * Build: cc -shared -fPIC -O2 -o incremental_conductance.so incremental_conductance.c -lm */
#include <math.h>

#define TICKS_PER_S 3000.0 /* the period in in[3] counts ticks of 1/3000 s */
#define KP 0.01            /* PI regulator: duty per volt of error */
#define KI 20.0            /* duty per volt and second */
#define START_S 1e-3       /* idle this long first, to measure the open-circuit voltage */

/* State lives in the loaded file: zero at load, shared by every caller of this file. */
static int started;
static double v_open, last_tick = -1.0, v_ref, v_last, i_last, integral;

void simuser(double t, double delt, double* in, double* out) {
    const double v = in[0], i = in[1], step = in[2], period = floor(in[3]);
    const double tick = floor(t * TICKS_PER_S);

    if (!started) { /* idle at open circuit, then start from 80 % of its voltage */
        if (v > v_open) v_open = v;
        if (t < START_S) {
            out[0] = 0.0;
            out[1] = 0.0;
            out[2] = v;
            return;
        }
        v_ref = 0.8 * v_open;
        v_last = v;
        i_last = i;
        started = 1;
    }
    if (period >= 1.0 && tick != last_tick && fmod(tick, period) == 0.0) {
        const double dv = v - v_last, di = i - i_last;
        if (dv == 0.0) { /* voltage held: only the irradiance moved the current */
            if (di > 0.0) v_ref += step;
            if (di < 0.0) v_ref -= step;
        } else if (v > 0.0) {
            const double g = di / dv + i / v; /* zero at the maximum, > 0 left of it */
            if (g > 0.0) v_ref += step;
            if (g < 0.0) v_ref -= step;
        }
        v_last = v;
        i_last = i;
        last_tick = tick;
    }
    /* The error is v - v_ref: a larger output (duty) pulls the voltage down.
     * The integral is scaled by the host's step, so the gains are per second. */
    const double err = v - v_ref;
    integral += KI * err * delt;
    out[0] = KP * err + integral;
    out[1] = err;
    out[2] = v_ref;
}
