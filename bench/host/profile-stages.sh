#!/usr/bin/env bash
# Where the time of ours goes through the host, per stage: records the host-level
# benchmark (ours alone, one comparison) with perf on one pinned core and sums the
# self time of each stage's functions, as a share of the time inside the plug-in.
#   bench/host/profile-stages.sh MINIMUM|LINEAR|NATURAL|MINIMUM+4x|... [core]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VARLO_BUILD_DIR:-$root/build}"
comparison="${1:-MINIMUM}"
core="${2:-2}"
data="$(mktemp)"
trap 'rm -f "$data"' EXIT

taskset -c "$core" perf record -q -e cpu-clock -F 10000 -o "$data" \
    "$build/bench/host/varlo_host_bench_artefacts/Release/varlo_host_bench" \
    --only "$comparison" --ours-only 1 --rounds 300 --seconds 4 2>/dev/null | grep median
perf report -i "$data" --no-children --sort dso,symbol 2>/dev/null | awk '
    /^ +[0-9.]+%/ {
        share = $1; sub (/%/, "", share); dso = $2; sym = $0; sub (/^[^]]*\] /, "", sym)
        stage = ""
        if (dso == "Varlo.so" || dso ~ /fftw/ || dso ~ /libc/ || dso ~ /libm/ || dso == "varlo_host_bench") {
            if (sym ~ /runChain|runPairs|BiquadSection/) stage = "IIR chain"
            else if (sym ~ /processMinPhase|refreshCoefficients|designIfInputsChanged|designInputsMatch|stepFade|stepGlides|clearNonFinite|currentDesignInputs|advanceSolo|updateSolo|runBandDynamics|detector|CoefficientDesigner|IirChain|chainPlanFor|chainActiveChannels|beginRefreshInterval|mixSoloInterval|designShape|trigFor|OnOffFades|SoloListening|BandDynamics/) stage = "refresh ticks, chain plans, dynamics"
            else if (sym ~ /convolveSpectra|FirConvolver|FirPath|processFir|mixFirSolo|runFirTicks|soloMixSample|rebuildFir|designFir|FloatVectorOperations/) stage = "FIR convolution"
            else if (sym ~ /feedAnalyzer|performRealOnlyForwardTransform/) stage = "analyser"
            else if (sym ~ /OutputStage::(writeDry|applyOutputGain)/) stage = "block: dry history, gain, saturation"
            else if (sym ~ /runOutputStage|OutputStage::/) stage = "output stage and pad"
            else if (sym ~ /halfBand|HalfBandOversampler|splitPhases|Oversampling/) stage = "oversampling"
            else if (sym ~ /processSegment|runCore|runMinimumPhaseChunk|runFirSaturation|EqDsp::process|saturate/) stage = "block: dry history, gain, saturation"
            else if (sym ~ /setParametersFromApvts|SettingsIntake|_Rb_tree|getParameter/) stage = "parameter intake"
            else if (sym ~ /JuceVST3Component|VST3PluginInstance|ClientRemappedBuffer|HostBufferMapper|processBlock|memmove|memcpy|memset/) stage = "VST3 wrapper and host"
            else if (dso ~ /fftw/ && sym ~ /^0x|r2c|hc2|cpy|execute|dft|rdft|n1_|t1_|q1_/ && sym !~ /mkplan|md5|choose|plan|solver|apply/) stage = "FFT (analyser and FIR)"
        }
        if (stage != "") { total += share; by[stage] += share }
    }
    END {
        for (s in by) printf "  %-42s %5.1f %%\n", s, 100 * by[s] / total
    }' | sort -t"%" -k1.46 -rn
