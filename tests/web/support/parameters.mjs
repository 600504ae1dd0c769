// The 56 relayed parameters as the host declares them: range, interval and skew of
// the sliders, the choice lists of the combo boxes, and every default. Used by the
// fake host and by the checks of preset values against the parameter ranges.
const SHAPES = ["BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS"];
const MODES = ["STEREO", "MID", "SIDE"];

const slider = (id, start, end, interval, skew, def) => ({ id, kind: "slider", start, end, interval, skew, def });
const toggle = (id, def) => ({ id, kind: "toggle", def });
const combo = (id, choices, def) => ({ id, kind: "combo", choices, def });

function band(n, freq, thr, rng, atk, rel) {
    const id = (s) => "band" + n + "_" + s;
    return [
        slider(id("gain"), -12, 12, 0.1, 1, 0),
        slider(id("freq"), 20, 20000, 0, 0.19889383, freq),
        slider(id("q"), 0.3, 10, 0.01, 1, 1),
        combo(id("shape"), SHAPES, 0),
        combo(id("mode"), MODES, 0),
        toggle(id("on"), true),
        toggle(id("solo"), false),
        toggle(id("dyn_on"), false),
        slider(id("dyn_thr"), -60, 0, 0.1, 1, thr),
        slider(id("dyn_rng"), -24, 0, 0.1, 1, rng),
        slider(id("dyn_atk"), 0.1, 100, 0.1, 1, atk),
        slider(id("dyn_rel"), 10, 1000, 1, 1, rel),
    ].concat(n === 1 ? [slider("band1_cut", -12, 0, 0.1, 1, 0)] : []);
}

export const PARAMETERS = [
    ...band(1, 80, -20, -5, 8, 100),
    ...band(2, 1000, -18, -4, 5, 80),
    ...band(3, 8000, -16, -4, 3, 60),
    combo("type", ["DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API"], 0),
    combo("phase_mode", ["MINIMUM", "NATURAL", "LINEAR"], 1),
    combo("hpf_slope", ["12", "24", "48"], 1),
    combo("lpf_slope", ["12", "24", "48"], 1),
    slider("hpf_freq", 20, 500, 0, 0.38685280, 20),
    slider("hpf_q", 0.3, 10, 0.01, 1, 0.7),
    combo("hpf_mode", MODES, 0),
    toggle("hpf_on", false),
    slider("lpf_freq", 2000, 20000, 0, 0.48605669, 18000),
    slider("lpf_q", 0.3, 10, 0.01, 1, 0.7),
    combo("lpf_mode", MODES, 0),
    toggle("lpf_on", false),
    toggle("agc", false),
    slider("output_gain", -24, 24, 0.1, 1, 0),
    slider("agc_trim", -24, 24, 0.01, 1, 0),
    combo("oversampling", ["OFF", "2x", "4x", "8x", "16x", "32x"], 0),
    toggle("bypass", false),
    toggle("delta", false),
    combo("agc_mode", ["AVG", "PEAK"], 0),
];

export const PARAMETER = Object.fromEntries(PARAMETERS.map((p) => [p.id, p]));

// What the host keeps of a slider value the page sends: normalised, held as a
// 32-bit float, turned back, snapped to the interval and clamped to the range.
export function hostQuantise(p, value) {
    const f = Math.fround;
    const n = f(Math.pow(Math.min(1, Math.max(0, (value - p.start) / (p.end - p.start))), p.skew));
    let v = p.start + (p.end - p.start) * Math.pow(n, 1 / p.skew);
    if (p.interval > 0) v = p.start + p.interval * Math.round((v - p.start) / p.interval);
    return f(Math.min(p.end, Math.max(p.start, v)));
}
