#include "dsp/EqDsp.h"

void EqDsp::refreshCoefficients() {}

void EqDsp::calcCoeffs (int, double, double, double, double, double& b0, double& b1, double& b2, double& a1, double& a2)
{
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
}
