// The page model and its maths: the bands and settings, formatting and mapping,
// the response curve and the gain compensation. No document is needed here.

import { PAGE_FILTER_Q, parameterDefault } from "./parameters.js";

const LIME = "#bfff3c";
const FMIN = 20;
const FMAX = 20000;
let FS = 48000;

const SHAPE_TYPE = {
    "BELL": "peaking", "LOW SHELF": "lowshelf", "HIGH SHELF": "highshelf",
    "NOTCH": "notch", "LOW PASS": "lowpass", "HIGH PASS": "highpass"
};
const ROMAN = ["I", "II", "III"];

function makeBand(n, name, sub, withCut) {
    const d = (s) => parameterDefault("band" + n + "_" + s);
    const b = { name: name, sub: sub, freq: d("freq"), gain: d("gain"), q: d("q"), shape: d("shape"), mode: d("mode"), on: d("on"), solo: d("solo"), soloPrevOn: null };
    if (withCut) b.cut = d("cut");
    b.dynOn = d("dyn_on");
    b.dynThr = d("dyn_thr");
    b.dynRange = d("dyn_rng");
    b.dynAtk = d("dyn_atk");
    b.dynRel = d("dyn_rel");
    b.dynCur = 0;
    return b;
}

function makeFilter(prefix) {
    const d = (s) => parameterDefault(prefix + "_" + s);
    // The page's filter Q (0.71), not the parameters' default (0.7).
    return { on: d("on"), freq: d("freq"), q: PAGE_FILTER_Q, slope: d("slope"), mode: d("mode") };
}

const bands = [
    makeBand(1, "LOW", "SUB / BASS", true),
    makeBand(2, "MID", "PRESENCE", false),
    makeBand(3, "HIGH", "AIR", false)
];

const state = {
    selected: 1,
    bypass: parameterDefault("bypass"),
    type: parameterDefault("type"),
    phaseMode: parameterDefault("phase_mode"),
    os: parameterDefault("oversampling"),
    hpf: makeFilter("hpf"),
    lpf: makeFilter("lpf"),
    agc: { on: parameterDefault("agc"), outGain: parameterDefault("output_gain"), trimDb: parameterDefault("agc_trim"), mode: parameterDefault("agc_mode") },
    delta: parameterDefault("delta")
};

// The model back at its start: defaults, 48 kHz, no plot yet, the full zoom and
// no cached curve.
function resetModel() {
    const fresh = [makeBand(1, "LOW", "SUB / BASS", true), makeBand(2, "MID", "PRESENCE", false), makeBand(3, "HIGH", "AIR", false)];
    fresh.forEach((b, i) => {
        for (const k of Object.keys(bands[i])) delete bands[i][k];
        Object.assign(bands[i], b);
    });
    Object.assign(state, { selected: 1, bypass: parameterDefault("bypass"), type: parameterDefault("type"),
        phaseMode: parameterDefault("phase_mode"), os: parameterDefault("oversampling"), delta: parameterDefault("delta") });
    Object.assign(state.hpf, makeFilter("hpf"));
    Object.assign(state.lpf, makeFilter("lpf"));
    Object.assign(state.agc, { on: parameterDefault("agc"), outGain: parameterDefault("output_gain"), trimDb: parameterDefault("agc_trim"), mode: parameterDefault("agc_mode") });
    FS = 48000;
    W = 0;
    H = 0;
    DPR = 1;
    dbLo = -12;
    dbHi = 12;
    Object.assign(_curveCache, { sig: null, pts: null, sigGhost: null, ptsGhost: null });
    Object.assign(_agcMemo, { sig: null, val: 0 });
}

// The rate the host runs at; the caches key on it.
function setSampleRate(fs) {
    FS = fs;
}

// The plot's size in design pixels, and the device pixels per design pixel.
function setPlotSize(w, h) {
    W = w;
    H = h;
}

function setDevicePixelRatio(dpr) {
    DPR = dpr;
}

// The dB range the plot shows.
function setPlotDbRange(lo, hi) {
    dbLo = lo;
    dbHi = hi;
}

// ---- formatting and mapping

function clamp(v, a, b) {
    return v < a ? a : (v > b ? b : v);
}

function logPos(f) {
    return Math.log(f / FMIN) / Math.log(FMAX / FMIN);
}

function posFreq(p) {
    return FMIN * Math.pow(FMAX / FMIN, p);
}

function fmtFreq(f) {
    if (f >= 1000) {
        const v = f / 1000;
        if (v >= 10) return v.toFixed(1) + " kHz";
        let t = v.toFixed(2);
        if (t.endsWith("0")) t = t.slice(0, -1);
        return t + " kHz";
    }
    return Math.floor(f + 0.5) + " Hz";
}

function fmtDb(v) {
    const sign = v > 0 ? "+" : (v < 0 ? "\u2212" : "");
    return sign + Math.abs(v).toFixed(1) + " dB";
}

function isPassShape(b) {
    return b.shape === "LOW PASS" || b.shape === "HIGH PASS";
}

function isGainShape(b) {
    return b.shape === "BELL" || b.shape === "LOW SHELF" || b.shape === "HIGH SHELF";
}

// ---- response maths: the engine's cookbook sections, evaluated on the unit circle

// Unnormalised coefficients [b0, b1, b2, a0, a1, a2] of one section, or null for an
// unknown kind.
function biquadCoeffs(kind, f0, q, gainDb) {
    const w0 = 2 * Math.PI * f0 / FS;
    const cs = Math.cos(w0);
    const alpha = Math.sin(w0) / (2 * Math.max(q, 0.05));
    const A = Math.pow(10, gainDb / 40);
    if (kind === "peaking")
        return [1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A];
    if (kind === "lowshelf") {
        const sq = 2 * Math.sqrt(A) * alpha;
        return [A * ((A + 1) - (A - 1) * cs + sq), 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - sq),
            (A + 1) + (A - 1) * cs + sq, -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - sq];
    }
    if (kind === "highshelf") {
        const sq = 2 * Math.sqrt(A) * alpha;
        return [A * ((A + 1) + (A - 1) * cs + sq), -2 * A * ((A - 1) + (A + 1) * cs), A * ((A + 1) + (A - 1) * cs - sq),
            (A + 1) - (A - 1) * cs + sq, 2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - sq];
    }
    if (kind === "notch") return [1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha];
    if (kind === "lowpass") return [(1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha];
    if (kind === "highpass") return [(1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha];
    return null;
}

function biquadMag(kind, f, f0, q, gainDb) {
    const c = biquadCoeffs(kind, f0, q, gainDb);
    if (!c) return 1;
    const w = 2 * Math.PI * f / FS;
    const c1 = Math.cos(w), c2 = Math.cos(2 * w), s1 = Math.sin(w), s2 = Math.sin(2 * w);
    const numR = c[0] + c[1] * c1 + c[2] * c2;
    const numI = -(c[1] * s1 + c[2] * s2);
    const denR = c[3] + c[4] * c1 + c[5] * c2;
    const denI = -(c[4] * s1 + c[5] * s2);
    const den = denR * denR + denI * denI;
    if (!(den > 0)) return 1;
    return Math.sqrt((numR * numR + numI * numI) / den);
}

function stageDb(shapeName, freq, q, gainDb, f) {
    return 20 * Math.log10(Math.max(biquadMag(SHAPE_TYPE[shapeName], f, freq, q, gainDb), 1e-6));
}

function typeEffectiveQ(typeName, shapeName, qUser, gainDb) {
    const q = Math.max(0.05, qUser);
    const g = Math.abs(gainDb);
    const bellLike = shapeName === "BELL" || shapeName === "NOTCH";
    const shelf = shapeName === "LOW SHELF" || shapeName === "HIGH SHELF";
    switch (typeName) {
        case "ANALOG": return 0.92 * q;
        case "PULTEC": return shapeName === "LOW SHELF" ? 1.4 * q : 0.75 * q;
        case "SSL": return bellLike ? (0.9 + 0.1 * g) * q : (shelf ? (0.9 + 0.08 * g) * q : 1.05 * q);
        case "NEVE": return bellLike ? Math.min(0.88 * q, 1.8) : 0.88 * q;
        case "API": return bellLike ? (0.6 + 0.15 * g) * q : (shelf ? (0.6 + 0.12 * g) * q : 1.1 * q);
        default: return q;
    }
}

function typeExtraFilter(typeName, shapeName, gainDb) {
    if (typeName === "PULTEC" && shapeName === "LOW SHELF" && gainDb > 0)
        return { active: true, shapeName: "BELL", freqRatio: 2.0, gainRatio: -0.15, q: 0.8 };
    if (typeName === "SSL" && shapeName === "LOW SHELF")
        return { active: true, shapeName: "BELL", freqRatio: 2.0, gainRatio: -0.15, q: 1.0 };
    if (typeName === "SSL" && shapeName === "HIGH SHELF")
        return { active: true, shapeName: "BELL", freqRatio: 0.5, gainRatio: -0.15, q: 1.0 };
    return { active: false, shapeName: "BELL", freqRatio: 1, gainRatio: 0, q: 1 };
}

function typeSatDrive(typeName) {
    switch (typeName) {
        case "ANALOG": return 0.25;
        case "PULTEC": return 0.35;
        case "SSL": return 0.10;
        case "NEVE": return 0.08;
        case "API": return 0.13;
        default: return 0;
    }
}

function dcBlockDb(f, fs) {
    const R = Math.exp(-2 * Math.PI * 5 / fs);
    const w = 2 * Math.PI * f / fs;
    return 20 * Math.log10(2 * Math.abs(Math.sin(w / 2)) / Math.sqrt(1 + R * R - 2 * R * Math.cos(w)));
}

function dynActive(b) {
    return !!(b.dynOn && b.on && !isPassShape(b));
}

function passDb(f, cutoff, q, slopeDb, isHP) {
    const n = Math.max(1, Math.round(slopeDb / 12));
    const one = 20 * Math.log10(Math.max(biquadMag(isHP ? "highpass" : "lowpass", f, cutoff, q, 0), 1e-6));
    return one * n;
}

function bandGainDb(b, f, gTotal) {
    const qEff = typeEffectiveQ(state.type, b.shape, b.q, b.gain);
    let db = stageDb(b.shape, b.freq, qEff, gTotal, f);
    const ex = typeExtraFilter(state.type, b.shape, b.gain);
    if (ex.active) db += stageDb(ex.shapeName, b.freq * ex.freqRatio, ex.q, b.gain * ex.gainRatio, f);
    return db;
}

// The engine runs band 1's cut shelf only under PULTEC and only for a real cut.
function cutShelfActive(b) {
    return b === bands[0] && state.type === "PULTEC" && typeof b.cut === "number" && b.cut < -0.001 && !isPassShape(b);
}

function bandDb(b, f, ignoreDyn) {
    if (!b.on) return 0;
    const qEff = typeEffectiveQ(state.type, b.shape, b.q, b.gain);
    let db;
    if (isPassShape(b)) {
        db = passDb(f, b.freq, qEff, 24, b.shape === "HIGH PASS");
    } else if (b.shape === "NOTCH") {
        db = stageDb("NOTCH", b.freq, qEff, 0, f);
    } else {
        const g = b.gain + (dynActive(b) && !ignoreDyn ? b.dynCur : 0);
        db = bandGainDb(b, f, g);
    }
    if (cutShelfActive(b)) db += stageDb("LOW SHELF", b.freq, Math.max(0.05, 0.55 * qEff), b.cut, f);
    return db;
}

function filtersDb(f) {
    let db = 0;
    if (state.hpf.on) db += passDb(f, state.hpf.freq, state.hpf.q, state.hpf.slope, true);
    if (state.lpf.on) db += passDb(f, state.lpf.freq, state.lpf.q, state.lpf.slope, false);
    return db;
}

function totalDb(f, ignoreDyn) {
    let db = 0;
    for (let i = 0; i < bands.length; i++) db += bandDb(bands[i], f, ignoreDyn);
    db += filtersDb(f);
    if (typeSatDrive(state.type) > 0) db += dcBlockDb(f, FS);
    return db;
}

function shapeFactor(b, f) {
    if (isPassShape(b) || b.shape === "NOTCH") return 0;
    const g0 = b.gain + (dynActive(b) ? b.dynCur : 0);
    return (bandGainDb(b, f, g0 + 0.5) - bandGainDb(b, f, g0 - 0.5)) / 1;
}

function otherDb(bSelf, f) {
    let db = 0;
    for (let i = 0; i < bands.length; i++) if (bands[i] !== bSelf) db += bandDb(bands[i], f, false);
    return db + filtersDb(f);
}

// ---- plot geometry (design pixels) and the zoom range

const PADL = 40;
const PADR = 44;
const PLOT_TOP = 36;
const PLOT_BOTTOM_GAP = 30;
const BINS = 96;
const CURVE_POINTS = 181;
let W = 0;
let H = 0;
let DPR = 1;
let dbLo = -12;
let dbHi = 12;

function freqToX(f) {
    return PADL + logPos(f) * (W - PADL - PADR);
}

function xToFreq(x) {
    return posFreq(clamp((x - PADL) / (W - PADL - PADR), 0, 1));
}

function dbToY(db) {
    return PLOT_TOP + clamp(1 - (db - dbLo) / (dbHi - dbLo), -0.15, 1.15) * ((H - PLOT_BOTTOM_GAP) - PLOT_TOP);
}

function dbAtY(y) {
    return dbLo + (1 - (y - PLOT_TOP) / Math.max(1, (H - PLOT_BOTTOM_GAP) - PLOT_TOP)) * (dbHi - dbLo);
}

function specSpan() { return 90; }
function specLo() { return -90; }

function sy(v) {
    return PLOT_TOP + (1 - (v + 90) / 90) * ((H - PLOT_BOTTOM_GAP) - PLOT_TOP);
}

function spectrumPlotFraction(v) {
    return clamp((v + 90) / 90, 0, 1);
}

// The host's last spectrum frame is window.__VarloRealSpectrum.
function realSpecDbAt(p) {
    const a = globalThis.__VarloRealSpectrum;
    if (!a) return -90;
    const x = clamp(p, 0, 1) * 55;
    const i0 = Math.floor(x);
    const i1 = Math.min(55, i0 + 1);
    return a[i0] + (a[i1] - a[i0]) * (x - i0);
}

// The analyser's smoothing moves each display bin SPECTRUM_SMOOTHING of the way to
// its target every 1/60 s. Frames come at whatever rate the display and the
// pacing allow, so a step covers the time that passed: as many 1/60 s steps as
// fit in dtMs, which is at most MAX_STEP_MS (as for the dynamics estimate).
const SPECTRUM_SMOOTHING = 0.16;
const SPECTRUM_STEP_MS = 1000 / 60;
const MAX_STEP_MS = 50;

function spectrumSmoothing(dtMs) {
    const dt = clamp(dtMs, 0, MAX_STEP_MS);
    return 1 - Math.pow(1 - SPECTRUM_SMOOTHING, dt / SPECTRUM_STEP_MS);
}

// ---- curve points and gain compensation, cached on everything they depend on

function curveSig(ignoreDyn) {
    let s = W + "x" + H + "|" + dbLo + "," + dbHi + "|" + (state.bypass ? 1 : 0) + "|" + state.type + "|" + state.phaseMode + "|";
    s += "fs" + FS + "|";
    const h = state.hpf, l = state.lpf;
    s += [h.on ? 1 : 0, h.freq, h.q, h.slope].join(",") + "|";
    s += [l.on ? 1 : 0, l.freq, l.q, l.slope].join(",") + "|";
    for (let i = 0; i < bands.length; i++) {
        const b = bands[i];
        const parts = [b.on ? 1 : 0, b.gain, b.freq, b.q, b.shape, b.mode, b.solo ? 1 : 0, b.cut || 0, b.dynOn ? 1 : 0];
        if (!ignoreDyn) parts.push(b.dynCur);
        s += parts.join(",") + "|";
    }
    return s;
}

function curvePointsRaw(ignoreDyn) {
    const pts = new Array(CURVE_POINTS);
    for (let i = 0; i < CURVE_POINTS; i++) {
        const f = posFreq(i / (CURVE_POINTS - 1));
        pts[i] = [freqToX(f), dbToY(totalDb(f, ignoreDyn))];
    }
    return pts;
}

const _curveCache = { sig: null, pts: null, sigGhost: null, ptsGhost: null };

function curvePoints(ignoreDyn) {
    const sig = curveSig(ignoreDyn);
    if (ignoreDyn) {
        if (_curveCache.sigGhost !== sig) { _curveCache.ptsGhost = curvePointsRaw(true); _curveCache.sigGhost = sig; }
        return _curveCache.ptsGhost;
    }
    if (_curveCache.sig !== sig) { _curveCache.pts = curvePointsRaw(false); _curveCache.sig = sig; }
    return _curveCache.pts;
}

// Compensation over 96 log-spaced points. AVG averages power, not dB: a stop band
// (tens of dB down) must not drag the trim to its limit.
function agcFromCurve(mode) {
    let max = -Infinity, power = 0;
    for (let i = 0; i < BINS; i++) {
        const v = totalDb(posFreq(i / (BINS - 1)), false);
        if (v > max) max = v;
        power += Math.pow(10, v / 10);
    }
    if (mode === "PEAK") return -max;
    return -10 * Math.log10(power / BINS);
}

const _agcMemo = { sig: null, val: 0 };

function agcCompDb() {
    if (!state.agc.on || state.bypass) return 0;
    const sig = curveSig(false) + "|mode:" + state.agc.mode;
    if (_agcMemo.sig !== sig) {
        _agcMemo.val = agcFromCurve(state.agc.mode);
        _agcMemo.sig = sig;
    }
    return _agcMemo.val;
}

function outOffsetDb() {
    if (state.bypass) return 0;
    return (state.agc.on ? agcCompDb() : 0) + state.agc.outGain;
}

export {
    agcCompDb, agcFromCurve, bandDb, bandGainDb, bands, BINS, biquadCoeffs, biquadMag,
    clamp, CURVE_POINTS, MAX_STEP_MS, curvePoints, curvePointsRaw, curveSig, cutShelfActive, dbAtY, dbHi, dbLo, dbToY,
    dcBlockDb, DPR, dynActive, filtersDb, FMAX, FMIN, fmtDb, fmtFreq, freqToX, FS, H, isGainShape,
    isPassShape, LIME, logPos, makeBand, makeFilter, otherDb, outOffsetDb, PADL, PADR, passDb,
    PLOT_BOTTOM_GAP, PLOT_TOP, posFreq, realSpecDbAt, resetModel, ROMAN, setDevicePixelRatio, setPlotDbRange,
    setPlotSize, setSampleRate, SHAPE_TYPE, shapeFactor, specLo, specSpan, spectrumPlotFraction, spectrumSmoothing, stageDb,
    state, sy, totalDb, typeEffectiveQ, typeExtraFilter, typeSatDrive, W, xToFreq
};
