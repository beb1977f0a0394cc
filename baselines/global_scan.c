/* A periodic global scan for partially shaded arrays, whose power-voltage
 * curve has several peaks and where a tracker that follows the local slope
 * can sit on a lower one. After START_S at open circuit, and then every
 * SCAN_EVERY_S, the reference sweeps down from the highest voltage seen (the
 * open-circuit voltage) to 10 % of it in SCAN_S,
 * noting the voltage of the highest power; it then starts from there and
 * tracks locally by perturb and observe until the next scan.
 *
 * T. Esram, P. L. Chapman, "Comparison of photovoltaic array maximum power
 * point tracking techniques", IEEE Trans. Energy Convers. 22(2), 439-449, 2007
 * (survey; the scan is its "current sweep" family, done in voltage).
 *
 * Build: cc -shared -fPIC -O2 -o global_scan.so global_scan.c -lm */
#include <math.h>

#define TICKS_PER_S 3000.0 /* the period in in[3] counts ticks of 1/3000 s */
#define KP 0.01            /* PI regulator: duty per volt of error */
#define KI 20.0            /* duty per volt and second */
#define SCAN_EVERY_S 5.0   /* time from one scan's start to the next */
#define SCAN_S 0.02        /* duration of one scan */
#define SCAN_BOTTOM 0.1    /* the scan ends at this share of the top voltage */
#define START_S 1e-3       /* idle this long first, to measure the open-circuit voltage */

/* State lives in the loaded file: zero at load, shared by every caller of this file. */
static int scanning;
static double next_scan_t = START_S, scan_t0, scan_top, best_v, best_p, v_high;
static double last_tick = -1.0, v_ref, p_last, direction = 1.0, integral;

void simuser(double t, double delt, double* in, double* out) {
    const double v = in[0], i = in[1], step = in[2], period = floor(in[3]);
    const double tick = floor(t * TICKS_PER_S);
    const double p = v * i;

    if (v > v_high) v_high = v;
    if (t < START_S) { /* idle at open circuit */
        out[0] = 0.0;
        out[1] = 0.0;
        out[2] = v;
        return;
    }
    if (!scanning && t >= next_scan_t && v_high > 0.0) {
        scanning = 1;
        scan_t0 = t;
        scan_top = v_high;
        best_p = -1.0;
        next_scan_t = t + SCAN_EVERY_S;
    }
    if (scanning) {
        const double done = (t - scan_t0) / SCAN_S;
        if (p > best_p) {
            best_p = p;
            best_v = v;
        }
        if (done < 1.0) {
            v_ref = scan_top * (1.0 - (1.0 - SCAN_BOTTOM) * done);
        } else { /* resume local tracking from the best point of the scan */
            scanning = 0;
            v_ref = best_v;
            p_last = best_p;
            last_tick = tick;
        }
    } else if (period >= 1.0 && tick != last_tick && fmod(tick, period) == 0.0) {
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
