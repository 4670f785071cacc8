/*
 * Counts each PumpMessages call and, while real steps are on, adds the time of one
 * DispatchOnePendingMessage to a sum; switching modes clears neither total, only Reset does.
 */
#include "bench/ini/counting_pump.h"

#include "bench/common/bench_clock.h"
#include "setup/text/message_pump.h"

namespace {

bool g_real = true;
long g_steps = 0;
double g_seconds = 0;

} // namespace

void PumpMessages() {
    ++g_steps;
    if (g_real) {
        g_seconds += bench::Time(DispatchOnePendingMessage);
    }
}

namespace counting_pump {

void TakeRealSteps(bool real) {
    g_real = real;
}

long Steps() {
    return g_steps;
}

double SecondsInRealSteps() {
    return g_seconds;
}

void Reset() {
    g_steps = 0;
    g_seconds = 0;
}

} // namespace counting_pump
