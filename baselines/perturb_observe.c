/* Perturb and observe with a fixed step: the smallest tracker worth the name.
 *
 * On each tracking instant the reference moves one step; if the array's power
 * fell since the last instant, the direction turns round first. A PI loop makes
 * the array voltage follow the reference on every call.
 *
 * N. Femia, G. Petrone, G. Spagnuolo, M. Vitelli, "Optimization of perturb and
 * observe maximum power point tracking method", IEEE Trans. Power Electron.
 * 20(4), 963-973, 2005.
 *
 * Build: cc -shared -fPIC -O2 -o perturb_observe.so perturb_observe.c -lm */
#include <math.h>

#define TICKS_PER_S 3000.0 /* the period in in[3] counts ticks of 1/3000 s */
#define KP 0.01            /* PI regulator: duty per volt of error */
#define KI 20.0            /* duty per volt and second */
#define START_S 1e-3       /* idle this long first, to measure the open-circuit voltage */

/* State lives in the loaded file: zero at load, shared by every caller of this file. */
static int started;
static double v_open, last_tick = -1.0, v_ref, p_last, direction = 1.0, integral;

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
        p_last = v * i;
        started = 1;
    }
    if (period >= 1.0 && tick != last_tick && fmod(tick, period) == 0.0) {
        const double p = v * i;
        if (p < p_last) direction = -direction;
        v_ref += direction * step;
        p_last = p;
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
