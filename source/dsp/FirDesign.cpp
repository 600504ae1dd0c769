#include "dsp/EqDsp.h"

void EqDsp::rebuildFirIfNeeded (bool) {}
