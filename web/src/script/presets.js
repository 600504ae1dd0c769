// Preset states: the factory table, default and factory states, snapshot and
// load of the model, completion of malformed states and equality within tolerances.

import {
    __VarloAgcModes, BAND_MODES, PAGE_FILTER_Q, parameterDefault, PHASES, SHAPES, SLOPES, TYPES
} from "./parameters.js";
import { bands, state } from "./model.js";

// One row per factory preset: name, category, type, phase, AGC (null when off, else
// its mode), output gain, HPF and LPF as [on, freq], and the three bands as
// [freq, shape, gain, q, mode] with a fifth element [thr, range, atk, rel] where
// the band's dynamics are on.
const FACTORY_ROWS = [
    ["Velvet Horizon", "Mastering", "NEVE", "LINEAR", "AVG", 0.0, [true, 30], [false, 19000],
        [75, "LOW SHELF", 4.5, 0.7, "STEREO"], [420, "BELL", -3.5, 1.1, "MID"], [14000, "HIGH SHELF", 4.0, 0.8, "SIDE"]],
    ["Ironwood Master", "Mastering", "SSL", "NATURAL", "PEAK", -0.3, [true, 28], [false, 19000],
        [52, "BELL", 5.0, 1, "STEREO", [-22, -4, 10, 120]], [2800, "BELL", 3.5, 1, "STEREO"], [10000, "HIGH SHELF", 3.0, 0.8, "STEREO"]],
    ["Golden Hour", "Mastering", "PULTEC", "NATURAL", "AVG", 0.2, [true, 35], [false, 19000],
        [68, "LOW SHELF", 5.5, 0.7, "STEREO"], [300, "BELL", -4.0, 1.2, "STEREO"], [15000, "HIGH SHELF", 5.0, 0.8, "SIDE"]],
    ["Midnight Atlas", "Mastering", "ANALOG", "LINEAR", "AVG", 0.0, [true, 30], [true, 17500],
        [100, "LOW SHELF", 4.0, 0.7, "STEREO"], [1800, "BELL", 4.5, 1, "MID"], [11000, "HIGH SHELF", 3.5, 0.8, "STEREO"]],
    ["Crystal Monolith", "Mastering", "DIGITAL", "LINEAR", "PEAK", -0.5, [true, 40], [false, 19000],
        [60, "BELL", 3.0, 1, "STEREO"], [550, "BELL", -5.0, 1.1, "STEREO"], [13000, "HIGH SHELF", 6.0, 0.8, "SIDE"]],
    ["Thunderroot", "Bass", "NEVE", "NATURAL", null, 0.0, [false, 20], [false, 19000],
        [42, "BELL", 7.5, 1, "STEREO", [-20, -5, 8, 100]], [220, "BELL", -3.0, 1.1, "STEREO"], [3000, "BELL", 3.0, 1, "STEREO"]],
    ["Subterranean", "Bass", "API", "MINIMUM", null, 0.0, [false, 20], [false, 19000],
        [48, "LOW SHELF", 6.5, 0.7, "STEREO"], [95, "BELL", 4.0, 1, "STEREO"], [6000, "BELL", -3.5, 1, "STEREO"]],
    ["Iron Pulse", "Bass", "SSL", "MINIMUM", null, 0.0, [false, 20], [false, 19000],
        [58, "BELL", 5.5, 1, "MID"], [700, "BELL", 5.0, 1, "STEREO"], [4500, "BELL", 4.0, 1, "STEREO"]],
    ["War Drum", "Drums", "SSL", "MINIMUM", null, 0.0, [false, 20], [false, 19000],
        [62, "BELL", 6.0, 1, "STEREO", [-20, -5, 10, 120]], [190, "BELL", 4.0, 1, "STEREO"], [5200, "BELL", 5.5, 1, "STEREO"]],
    ["Ghost Snare", "Drums", "API", "NATURAL", null, 0.0, [true, 120], [false, 19000],
        [150, "BELL", 3.5, 1, "STEREO"], [2400, "BELL", 6.0, 1, "STEREO"], [9000, "HIGH SHELF", 4.5, 0.8, "STEREO"]],
    ["Cymbal Rain", "Drums", "DIGITAL", "NATURAL", null, 0.0, [true, 200], [false, 19000],
        [400, "BELL", 3.0, 1, "STEREO"], [1500, "BELL", -4.0, 1.1, "STEREO"], [13500, "HIGH SHELF", 7.0, 0.8, "STEREO"]],
    ["Velvet Throat", "Vocal", "NEVE", "NATURAL", null, 0.0, [true, 80], [false, 19000],
        [130, "BELL", 3.5, 1, "STEREO"], [2600, "BELL", 5.5, 1, "MID"], [11000, "HIGH SHELF", 4.0, 0.8, "SIDE"]],
    ["Glass Voice", "Vocal", "PULTEC", "LINEAR", null, 0.0, [true, 90], [false, 19000],
        [180, "BELL", -3.0, 1.1, "STEREO"], [3800, "BELL", 4.5, 1, "STEREO"], [14500, "HIGH SHELF", 6.5, 0.8, "STEREO"]],
    ["Whisper Engine", "Vocal", "ANALOG", "NATURAL", null, 0.0, [true, 100], [false, 19000],
        [100, "LOW SHELF", 4.0, 0.7, "STEREO"], [6800, "BELL", -5.5, 1, "STEREO", [-24, -6, 5, 80]], [9000, "HIGH SHELF", 3.5, 0.8, "STEREO"]],
    ["Aurora Spire", "Synth", "DIGITAL", "LINEAR", null, 0.0, [false, 20], [false, 19000],
        [85, "LOW SHELF", 4.5, 0.7, "STEREO"], [7500, "BELL", 5.0, 1, "STEREO"], [11500, "HIGH SHELF", 5.5, 0.8, "SIDE"]],
    ["Acid Garden", "Synth", "API", "NATURAL", null, 0.0, [false, 20], [false, 19000],
        [110, "BELL", 6.5, 1, "STEREO", [-20, -5, 8, 100]], [900, "BELL", 4.0, 1, "STEREO"], [7000, "BELL", -4.0, 1, "STEREO"]],
    ["Ironstring", "Guitar", "API", "MINIMUM", null, 0.0, [false, 20], [false, 19000],
        [95, "BELL", 3.0, 1, "STEREO"], [3600, "BELL", 5.5, 1, "STEREO"], [9500, "HIGH SHELF", 4.5, 0.8, "STEREO"]],
    ["Amber Acoustic", "Guitar", "PULTEC", "LINEAR", null, 0.0, [true, 60], [false, 19000],
        [110, "LOW SHELF", 4.0, 0.7, "STEREO"], [500, "BELL", -3.5, 1.1, "STEREO"], [12500, "HIGH SHELF", 5.0, 0.8, "STEREO"]],
    ["Ivory Storm", "Keys", "NEVE", "LINEAR", null, 0.0, [false, 20], [false, 19000],
        [70, "LOW SHELF", 5.0, 0.7, "STEREO"], [2400, "BELL", 4.0, 1, "STEREO"], [10500, "HIGH SHELF", 4.5, 0.8, "SIDE"]],
    ["Glue Factory", "Mixbus", "SSL", "NATURAL", "AVG", 0.0, [true, 30], [false, 19000],
        [105, "LOW SHELF", 4.0, 0.7, "STEREO"], [350, "BELL", -3.0, 1.1, "STEREO"], [12500, "HIGH SHELF", 4.5, 0.8, "SIDE"]],
    ["Rosin Light", "Strings", "NEVE", "LINEAR", null, 0.0, [false, 20], [false, 19000],
        [125, "BELL", 4.5, 1, "STEREO"], [2200, "BELL", 3.0, 1, "STEREO"], [9200, "HIGH SHELF", 5.0, 0.8, "STEREO"]],
    ["Mudslide Clear", "Mixing", "DIGITAL", "LINEAR", null, 0.0, [false, 20], [false, 19000],
        [55, "BELL", 3.0, 1, "STEREO"], [280, "BELL", -6.0, 1.1, "STEREO"], [8000, "BELL", 4.0, 1, "STEREO"]],
    ["Radio Static", "Utility", "DIGITAL", "LINEAR", null, 0.0, [true, 420], [true, 3400],
        [820, "BELL", 5.5, 1, "STEREO"], [1600, "BELL", 3.0, 1, "STEREO"], [3000, "HIGH SHELF", 4.0, 0.8, "STEREO"]],
    ["Mastering Polish", "Mastering", "NEVE", "LINEAR", "AVG", 0.0, [true, 35], [false, 19000],
        [90, "LOW SHELF", 4.0, 0.7, "STEREO"], [3200, "BELL", 3.5, 1, "MID"], [16000, "HIGH SHELF", 4.5, 0.8, "SIDE"]]
];

// Factory bands keep their dynamics off at these settings unless the row says otherwise.
const FACTORY_DYN_OFF = [-20, -3, 8, 100];

function factoryFilter(f) {
    return { on: f[0], freq: f[1], q: PAGE_FILTER_Q, slope: 12, mode: "STEREO" };
}

function factoryBand(b) {
    const dyn = b[5] || FACTORY_DYN_OFF;
    return {
        freq: b[0], gain: b[2], q: b[3], shape: b[1], mode: b[4], on: true, dyn: !!b[5],
        dynThr: dyn[0], dynRange: dyn[1], dynAtk: dyn[2], dynRel: dyn[3]
    };
}

const FACTORY = [{ name: "Default" }].concat(FACTORY_ROWS.map((r) => ({
    name: r[0], category: r[1], author: "Dorvane", type: r[2], phase: r[3],
    agc: { on: r[4] !== null, outGain: r[5], mode: r[4] || "AVG" },
    hpf: factoryFilter(r[6]), lpf: factoryFilter(r[7]),
    bands: [factoryBand(r[8]), factoryBand(r[9]), factoryBand(r[10])]
})));
const FACTORY_PRESETS = FACTORY.map((e) => e.name);
const FACTORY_COUNT = FACTORY.length;

function defaultPresetState() {
    const d = parameterDefault;
    const filter = (prefix) => ({ on: d(prefix + "_on"), freq: d(prefix + "_freq"), q: PAGE_FILTER_Q, slope: d(prefix + "_slope"), mode: d(prefix + "_mode") });
    const band = (n) => {
        const b = (s) => d("band" + n + "_" + s);
        return {
            freq: b("freq"), gain: b("gain"), q: b("q"), shape: b("shape"), mode: b("mode"), on: b("on"),
            dynOn: b("dyn_on"), dynThr: b("dyn_thr"), dynRange: b("dyn_rng"), dynAtk: b("dyn_atk"), dynRel: b("dyn_rel")
        };
    };
    return {
        type: d("type"),
        phaseMode: d("phase_mode"),
        bands: [band(1), band(2), band(3)],
        hpf: filter("hpf"),
        lpf: filter("lpf"),
        agcOn: d("agc"),
        outGain: d("output_gain"),
        agcMode: d("agc_mode")
    };
}

function isPresent(v) {
    return v !== null && v !== undefined;
}

// Set from an entry: a value that is there at all, or only one that says something.
const isNonEmpty = (v) => isPresent(v) && v !== "" && v !== false && v !== 0;

// A filter of an entry: a bare number turns the filter on at that frequency; an
// object without "on" turns it on too.
function entryFilter(into, f) {
    if (typeof f === "number") {
        into.on = true;
        into.freq = f;
    } else if (isPlainObject(f)) {
        into.on = isPresent(f.on) ? !!f.on : true;
        for (const m of ["freq", "q", "slope"]) if (isPresent(f[m])) into[m] = f[m];
        if (isNonEmpty(f.mode)) into.mode = f.mode;
    }
}

// The state a FACTORY entry loads, built on the default state; "Default", which
// has nothing but its name, loads the default state. Besides the table's own
// shape an entry may give a filter as a bare number, "agc" as a bare switch and
// "outGain" at its top level (which wins over the one under "agc").
function factoryPresetState(entry) {
    const s = defaultPresetState();
    if (!isPlainObject(entry)) return s;
    if (isNonEmpty(entry.type)) s.type = entry.type;
    if (isNonEmpty(entry.phase)) s.phaseMode = entry.phase;
    for (const key of ["hpf", "lpf"]) if (isPresent(entry[key])) entryFilter(s[key], entry[key]);
    if (isPlainObject(entry.agc)) {
        s.agcOn = !!entry.agc.on;
        if (isPresent(entry.agc.outGain)) s.outGain = entry.agc.outGain;
        if (isNonEmpty(entry.agc.mode)) s.agcMode = entry.agc.mode;
    } else if (isPresent(entry.agc)) {
        s.agcOn = !!entry.agc;
    }
    if (isPresent(entry.outGain)) s.outGain = entry.outGain;
    const from = Array.isArray(entry.bands) ? entry.bands : [];
    s.bands.forEach((b, i) => {
        const e = from[i];
        if (!isNonEmpty(e)) return;
        for (const m of ["freq", "gain", "q"]) if (isPresent(e[m])) b[m] = e[m];
        for (const m of ["shape", "mode"]) if (isNonEmpty(e[m])) b[m] = e[m];
        if (isPresent(e.on)) b.on = !!e.on;
        if (isPresent(e.dyn)) b.dynOn = !!e.dyn;
        for (const m of ["dynThr", "dynRange", "dynAtk", "dynRel"]) if (isPresent(e[m])) b[m] = e[m];
    });
    return s;
}

// A state from a file or local storage may lack members, hold non-finite numbers or
// unknown choices: every such member takes the default state's value, so a state is
// always loaded and compared whole.
function presetNumber(v, fallback) {
    return typeof v === "number" && isFinite(v) ? v : fallback;
}

function presetBool(v, fallback) {
    if (typeof v === "boolean") return v;
    if (typeof v === "number" && isFinite(v)) return v !== 0;
    return fallback;
}

function presetChoice(v, list, fallback) {
    return list.indexOf(v) >= 0 ? v : fallback;
}

function presetSlope(v, fallback) {
    const n = typeof v === "string" && v.trim() !== "" ? Number(v) : v;
    return SLOPES.indexOf(n) >= 0 ? n : fallback;
}

function isPlainObject(v) {
    return !!v && typeof v === "object" && !Array.isArray(v);
}

function completePresetState(s) {
    const d = defaultPresetState();
    if (!isPlainObject(s)) return d;
    d.type = presetChoice(s.type, TYPES, d.type);
    d.phaseMode = presetChoice(s.phaseMode, PHASES, d.phaseMode);
    const srcBands = Array.isArray(s.bands) ? s.bands : [];
    d.bands.forEach((t, i) => {
        const b = isPlainObject(srcBands[i]) ? srcBands[i] : {};
        for (const m of ["freq", "gain", "q", "dynThr", "dynRange", "dynAtk", "dynRel"]) t[m] = presetNumber(b[m], t[m]);
        t.shape = presetChoice(b.shape, SHAPES, t.shape);
        t.mode = presetChoice(b.mode, BAND_MODES, t.mode);
        t.on = presetBool(b.on, t.on);
        t.dynOn = presetBool(b.dynOn, t.dynOn);
    });
    for (const key of ["hpf", "lpf"]) {
        const f = isPlainObject(s[key]) ? s[key] : {}, t = d[key];
        t.on = presetBool(f.on, t.on);
        t.freq = presetNumber(f.freq, t.freq);
        t.q = presetNumber(f.q, t.q);
        t.slope = presetSlope(f.slope, t.slope);
        t.mode = presetChoice(f.mode, BAND_MODES, t.mode);
    }
    d.agcOn = presetBool(s.agcOn, d.agcOn);
    d.outGain = presetNumber(s.outGain, d.outGain);
    d.agcMode = presetChoice(s.agcMode, __VarloAgcModes, d.agcMode);
    return d;
}

function snapshotCurrentState() {
    const s = defaultPresetState();
    s.type = state.type;
    s.phaseMode = state.phaseMode;
    s.bands = bands.map((b) => ({
        freq: b.freq, gain: b.gain, q: b.q, shape: b.shape, mode: b.mode, on: b.on,
        dynOn: b.dynOn, dynThr: b.dynThr, dynRange: b.dynRange, dynAtk: b.dynAtk, dynRel: b.dynRel
    }));
    for (const key of ["hpf", "lpf"]) {
        const f = state[key];
        s[key] = { on: f.on, freq: f.freq, q: f.q, slope: f.slope, mode: f.mode };
    }
    s.agcOn = state.agc.on;
    s.outGain = state.agc.outGain;
    s.agcMode = state.agc.mode;
    return s;
}

// The model half of a load: what a preset sets, and what a load always resets
// (solos, the pre-solo memory, the live dynamics gain, band 1's cut).
function applyPresetStateToModel(raw) {
    const s = completePresetState(raw);
    state.type = s.type;
    state.phaseMode = s.phaseMode;
    s.bands.forEach((p, i) => {
        const b = bands[i];
        for (const m of ["freq", "gain", "q", "shape", "mode", "on", "dynOn", "dynThr", "dynRange", "dynAtk", "dynRel"]) b[m] = p[m];
        b.solo = false;
        b.soloPrevOn = null;
        b.dynCur = 0;
    });
    bands[0].cut = 0;
    for (const key of ["hpf", "lpf"]) Object.assign(state[key], s[key]);
    state.agc.on = s.agcOn;
    state.agc.outGain = s.outGain;
    state.agc.mode = s.agcMode;
}

// Bounds are inclusive: a difference of exactly the tolerance, written in decimals,
// must count as near despite binary rounding.
function near(a, b, tol) {
    return Math.abs(a - b) <= tol + 1e-9;
}

function __VarloPresetStateEquals(a, b) {
    if (!isPlainObject(a) || !isPlainObject(b)) return false;
    const x = completePresetState(a), y = completePresetState(b);
    if (x.type !== y.type || x.phaseMode !== y.phaseMode) return false;
    for (const key of ["hpf", "lpf"]) {
        const f = x[key], g = y[key];
        if (f.on !== g.on || !near(f.freq, g.freq, 0.5) || !near(f.q, g.q, 0.05) || f.slope !== g.slope || f.mode !== g.mode) return false;
    }
    if (x.agcOn !== y.agcOn || !near(x.outGain, y.outGain, 0.05) || x.agcMode !== y.agcMode) return false;
    for (let i = 0; i < 3; i++) {
        const p = x.bands[i], q = y.bands[i];
        if (!near(p.freq, q.freq, 0.5) || !near(p.gain, q.gain, 0.05) || !near(p.q, q.q, 0.05)) return false;
        if (p.shape !== q.shape || p.mode !== q.mode || p.on !== q.on || p.dynOn !== q.dynOn) return false;
        if (!near(p.dynThr, q.dynThr, 0.05) || !near(p.dynRange, q.dynRange, 0.05)) return false;
        if (!near(p.dynAtk, q.dynAtk, 0.11) || !near(p.dynRel, q.dynRel, 1.1)) return false;
    }
    return true;
}

export {
    __VarloPresetStateEquals, applyPresetStateToModel, completePresetState, defaultPresetState, FACTORY, FACTORY_COUNT, FACTORY_DYN_OFF,
    FACTORY_PRESETS, FACTORY_ROWS, factoryBand, factoryFilter, factoryPresetState, isPlainObject, isPresent,
    near, presetBool, presetChoice, presetNumber, presetSlope, snapshotCurrentState
};
