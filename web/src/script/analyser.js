// ---- analyser canvas: grid, spectrum dots, response curve and band nodes

import {
    bands, BINS, clamp, dbHi, dbLo, dbToY, DPR, dynActive, fmtDb, freqToX, FS, H, isPassShape, LIME, logPos,
    PADL, PADR, PLOT_BOTTOM_GAP, PLOT_TOP, posFreq, realSpecDbAt, ROMAN, setDevicePixelRatio, setPlotSize,
    setSampleRate, spectrumSmoothing, state, sy, totalDb, W
} from "./model.js";
import { reducedMotion } from "./motion.js";
import { $, currentScale } from "./shell.js";
import { cardRefs, setText } from "./face.js";
import { DISPLAY_FRAME_MS, markLayersStale, redraw, spectrumChanged } from "./frames.js";

const canvas = $("analyzer");
const ctx = canvas.getContext("2d");
const specDb = new Array(BINS).fill(-72);
const dispSpecDb = new Array(BINS).fill(-72);
const DOT_S = 3.2;
const DOT_PITCH = 7;
const FONT_11 = "600 11px Rajdhani, sans-serif";
const FONT_13 = "600 13px Rajdhani, sans-serif";
const GRID_FREQS = [20, 30, 50, 100, 200, 300, 500, 1000, 2000, 3000, 5000, 10000, 15000, 20000];
const REGION_EDGES = [60, 250, 500, 2000, 8000];
const REGIONS = [["SUB", 20, 60], ["BASS", 60, 250], ["LOW-MID", 250, 500], ["MID", 500, 2000], ["HIGH-MID", 2000, 8000], ["HIGH / AIR", 8000, 20000]];
// Values closer to their target than this have arrived: the smoothing and the
// dynamics estimate stop there instead of creeping on for hundreds of frames.
const SETTLE_DB = 1e-3;
let gridCanvas = null;
let gridKey = null;
let lastDotCount = 0;

// The grid layer is drawn anew at the next frame.
function forgetGrid() {
    gridKey = null;
}

function setLastDotCount(n) {
    lastDotCount = n;
}

window.__VarloWebView = { ready: false, spectrumFrames: 0, frames: 0, sent: 0, received: 0, relays: { sliders: 0, toggles: 0, combos: 0 } };
window.__VarloRealSpectrum = null;

window.__VarloSetSpectrum = function (arr) {
    if (!Array.isArray(arr) || arr.length !== 56) return;
    const last = window.__VarloRealSpectrum;
    window.__VarloRealSpectrum = arr.slice();
    window.__VarloWebView.spectrumFrames++;
    // A frame the host repeats draws nothing new.
    if (!last || arr.some((v, i) => v !== last[i])) spectrumChanged();
};

// The curve and compensation caches key on FS, so a new rate recomputes both.
window.__VarloSetSampleRate = function (sr) {
    if (!(typeof sr === "number" && sr > 0 && isFinite(sr)) || sr === FS) return;
    setSampleRate(sr);
    redraw();
    // the compensation follows the rate: send it even before the first frame
    if (typeof window.__VarloPushParams === "function") window.__VarloPushParams();
};

function sizeCanvas() {
    setDevicePixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    const s = currentScale() || 1;
    const r = canvas.getBoundingClientRect();
    setPlotSize(Math.max(300, r.width / s), Math.max(80, r.height / s));
    canvas.width = Math.round(W * DPR);
    canvas.height = Math.round(H * DPR);
    // Setting the size cleared the canvas.
    markLayersStale();
}

function gridSig() {
    return W + "x" + H + "x" + DPR + "|" + dbLo + "," + dbHi;
}

function setSpacing(g, v) {
    if ("letterSpacing" in g) g.letterSpacing = v;
}

function vLines(g, freqs, style) {
    g.strokeStyle = style;
    g.beginPath();
    for (const f of freqs) {
        const x = Math.round(freqToX(f)) + 0.5;
        g.moveTo(x, 8); g.lineTo(x, H - 22);
    }
    g.stroke();
}

function drawGrid(g) {
    g.lineWidth = 1;
    vLines(g, GRID_FREQS, "rgba(255,255,255,.05)");
    vLines(g, REGION_EDGES, "rgba(255,255,255,.10)");

    g.font = FONT_11;
    g.fillStyle = "rgba(154,157,150,.8)";
    g.textAlign = "center";
    g.textBaseline = "alphabetic";
    setSpacing(g, "1.3px");
    for (const r of REGIONS) g.fillText(r[0], freqToX(Math.sqrt(r[1] * r[2])), 22);
    setSpacing(g, "0px");

    const span = dbHi - dbLo;
    const step = span >= 24 ? 3 : (span >= 12 ? 2 : (span >= 6 ? 1 : 0.5));
    g.textAlign = "right";
    for (let v = Math.ceil(dbLo / step) * step; v <= dbHi + 0.001; v += step) {
        const d = Math.round(v * 10) / 10;
        const y = Math.round(dbToY(d)) + 0.5;
        g.strokeStyle = d === 0 ? "rgba(255,255,255,.22)" : "rgba(255,255,255,.05)";
        g.beginPath(); g.moveTo(PADL, y); g.lineTo(W - PADR, y); g.stroke();
        g.fillStyle = "rgba(154,157,150,.85)";
        g.fillText((d > 0 ? "+" : "") + d, PADL - 8, y - 4);
    }
    g.fillStyle = "rgba(154,157,150,.8)";
    g.fillText("dB", PADL - 8, 12);
    g.textAlign = "left";
    g.fillText("dBFS", W - PADR + 8, 14);

    // Ticks and labels of the spectrum scale: all ticks go in one path, stroked
    // after the labels (they do not overlap).
    g.strokeStyle = "rgba(191,255,60,.45)";
    g.beginPath();
    for (let v = 0; v >= -90; v -= 15) {
        const y = Math.round(sy(v)) + 0.5;
        g.moveTo(W - PADR, y); g.lineTo(W - PADR + 4, y);
        g.fillStyle = v === 0 ? "rgba(238,243,228,0.95)" : "rgba(168,182,148,0.95)";
        g.fillText(v === 0 ? "0" : "\u2212" + (-v), W - PADR + 8, sy(v) - 4);
    }
    g.stroke();

    g.font = FONT_13;
    g.fillStyle = "rgba(154,157,150,.8)";
    g.textAlign = "center";
    for (const f of GRID_FREQS) {
        const x = clamp(freqToX(f), 24, W - 24);
        g.fillText(f < 1000 ? String(f) : (f / 1000) + "k", x, H - 10);
    }
}

// Makes the grid layer current; answers whether it was drawn anew.
function drawGridCached() {
    const key = gridSig();
    if (gridCanvas && gridKey === key) return false;
    gridCanvas = gridCanvas || document.createElement("canvas");
    gridCanvas.width = canvas.width;
    gridCanvas.height = canvas.height;
    const g = gridCanvas.getContext("2d");
    g.setTransform(DPR, 0, 0, DPR, 0, 0);
    drawGrid(g);
    gridKey = key;
    return true;
}

// One animation step of the displayed spectrum, per drawn frame at t, dt ms after
// the last; answers whether it is still moving.
function stepSpectrum(t, dt) {
    let moving = false;
    if (window.__VarloRealSpectrum) {
        const k = reducedMotion ? 1 : spectrumSmoothing(dt);
        for (let i = 0; i < BINS; i++) {
            const target = realSpecDbAt(i / (BINS - 1));
            specDb[i] += (target - specDb[i]) * k;
            if (Math.abs(target - specDb[i]) < SETTLE_DB) specDb[i] = target;
            else moving = true;
        }
        const at = (j) => specDb[clamp(j, 0, BINS - 1)];
        for (let s = 0; s < BINS; s++) {
            dispSpecDb[s] = (at(s - 2) + 4 * at(s - 1) + 6 * at(s) + 4 * at(s + 1) + at(s + 2)) / 16;
        }
    } else {
        for (let i = 0; i < BINS; i++) {
            const p = i / (BINS - 1);
            const f = posFreq(p);
            const base = Math.pow(1 - p, 1.6) * 0.75 + 0.12;
            const wobble = reducedMotion ? 0 :
                Math.sin(t * 0.0011 + i * 0.55) * 0.5 + Math.sin(t * 0.0023 + i * 1.7) * 0.3 + Math.sin(t * 0.0007 + i * 0.21) * 0.45;
            const target = clamp(base + wobble * 0.13 * (0.4 + base), 0.03, 1);
            const level = target * 60 - 60 + (state.delta ? totalDb(f) - 46 : totalDb(f));
            specDb[i] += (clamp(level, -80, 0) - specDb[i]) * 0.18;
            dispSpecDb[i] = specDb[i];
        }
        // The demo moves for as long as no host frame has come.
        moving = !reducedMotion;
    }
    return moving;
}

// The dots of column i stand every DOT_PITCH from the plot bottom up to its level.
function dotTop(i) {
    return Math.max(PLOT_TOP, sy(dispSpecDb[i]));
}

function dotCount(i) {
    if (!(dispSpecDb[i] > -90)) return 0;
    const top = dotTop(i);
    let n = 0;
    for (let y = H - PLOT_BOTTOM_GAP - DOT_PITCH / 2; y >= top; y -= DOT_PITCH) n++;
    return n;
}

function dotX(i) {
    return freqToX(posFreq(i / (BINS - 1)));
}

// The dots of the columns from..to-1 with their counts, those between the
// design-pixel heights top and bottom only (all of them by default), under the
// design-pixel transform. Each dot is a rectangle of its own, so that a dot
// has the same pixels however many others are drawn with it.
function drawSpectrum(g, counts, from, to, top = -Infinity, bottom = Infinity) {
    const half = DOT_S / 2;
    g.fillStyle = "rgba(191,255,60,.85)";
    for (let i = from; i < to; i++) {
        const x = dotX(i);
        let y = H - PLOT_BOTTOM_GAP - DOT_PITCH / 2;
        for (let n = 0; n < counts[i]; n++, y -= DOT_PITCH) {
            if (y - half <= bottom && y + half >= top) g.fillRect(x - half, y - half, DOT_S, DOT_S);
        }
    }
}

function plotClip(g) {
    g.beginPath();
    g.rect(PADL, PLOT_TOP, W - PADL - PADR, H - PLOT_BOTTOM_GAP - PLOT_TOP);
    g.clip();
}

function strokePoints(g, pts) {
    g.beginPath();
    g.moveTo(pts[0][0], pts[0][1]);
    for (let i = 1; i < pts.length; i++) g.lineTo(pts[i][0], pts[i][1]);
    g.stroke();
}

function curveGhostShown() {
    return !state.bypass && bands.some((b) => dynActive(b) && Math.abs(b.dynCur) > 0.05);
}

// The curve through pts (and, when given, the curve without the dynamics
// through ghost, dashed) and the lines of the filters at lineXs.
function drawCurve(g, pts, ghost, lineXs) {
    g.save();
    plotClip(g);
    g.lineJoin = "round";
    g.lineCap = "round";
    if (ghost) {
        g.setLineDash([5, 5]);
        g.lineWidth = 1;
        g.strokeStyle = "rgba(191,255,60,.38)";
        strokePoints(g, ghost);
        g.setLineDash([]);
    }
    g.lineWidth = 5;
    g.strokeStyle = "rgba(6,8,4,.65)";
    strokePoints(g, pts);
    g.lineWidth = 2.4;
    if (state.bypass) {
        g.strokeStyle = "rgba(200,210,185,.5)";
    } else {
        g.strokeStyle = LIME;
        g.shadowColor = "rgba(191,255,60,.55)";
        g.shadowBlur = 9;
    }
    strokePoints(g, pts);
    g.restore();
    if (state.bypass) return;
    g.save();
    g.setLineDash([4, 4]);
    g.lineWidth = 1;
    g.strokeStyle = "rgba(191,255,60,0.4)";
    for (const x of lineXs) {
        g.beginPath(); g.moveTo(x, 26); g.lineTo(x, H - PLOT_BOTTOM_GAP); g.stroke();
    }
    g.restore();
}

// Where the dashed lines of the filters that are on stand, inside the plot.
function filterLineXs() {
    const xs = [];
    for (const f of [state.hpf, state.lpf]) {
        if (!f.on) continue;
        const x = freqToX(f.freq);
        if (x >= PADL && x <= W - PADR) xs.push(x);
    }
    return xs;
}

function nodeXY(i) {
    const b = bands[i];
    const x = freqToX(b.freq);
    const y = isPassShape(b) ? dbToY(0) - 22 : dbToY(state.bypass ? 0 : totalDb(b.freq));
    return [x, y];
}

// The band nodes at their positions xys.
function drawNodes(g, xys) {
    g.save();
    plotClip(g);
    const anySolo = bands.some((b) => b.solo);
    g.textAlign = "center";
    g.textBaseline = "middle";
    for (let i = 0; i < bands.length; i++) {
        const b = bands[i];
        const x = xys[i][0], y = xys[i][1];
        const sel = state.selected === i;
        const r = sel ? 11 : 9.5;
        g.globalAlpha = anySolo && !b.solo ? 0.55 : 1;
        g.fillStyle = "rgba(0,0,0,.5)";
        g.beginPath(); g.arc(x, y + 2.5, r, 0, Math.PI * 2); g.fill();
        g.fillStyle = b.on ? LIME : "#3a3d38";
        g.beginPath(); g.arc(x, y, r, 0, Math.PI * 2); g.fill();
        g.lineWidth = sel ? 2 : 1.2;
        g.strokeStyle = sel ? "#f4f6ee" : "rgba(0,0,0,.8)";
        g.stroke();
        g.font = "700 " + (sel ? 11 : 10) + "px Rajdhani, sans-serif";
        g.fillStyle = b.on ? "#141c04" : "#c8cfbc";
        g.fillText(ROMAN[i], x, y + 0.5);
    }
    g.restore();
}

// The page's own estimate of each band's dynamic gain, from the spectrum it
// shows, dt ms after the last step; answers whether it is still moving.
function stepDynamics(dt) {
    let moving = false;
    for (let i = 0; i < bands.length; i++) {
        const b = bands[i];
        let target = 0;
        if (dynActive(b) && !state.bypass) {
            const p = logPos(b.freq);
            const level = window.__VarloRealSpectrum ? realSpecDbAt(p) : dispSpecDb[clamp(Math.round(p * (BINS - 1)), 0, BINS - 1)];
            const excess = level - b.dynThr;
            if (excess > 0) target = b.dynRange * Math.min(1, excess / 12);
        }
        const tc = Math.abs(target) > Math.abs(b.dynCur) ? b.dynAtk : b.dynRel;
        b.dynCur += (target - b.dynCur) * (1 - Math.exp(-Math.max(0, dt) / Math.max(0.3, tc)));
        if (target === 0 && Math.abs(b.dynCur) < 0.01) b.dynCur = 0;
        else if (Math.abs(target - b.dynCur) < SETTLE_DB) b.dynCur = target;
        if (b.dynCur !== target) moving = true;
        const r = cardRefs[i];
        if (r) setText(r.grv, dynActive(b) && !state.bypass ? fmtDb(b.dynCur) : "—");
    }
    return moving;
}

export {
    canvas, ctx, curveGhostShown, dispSpecDb, DOT_PITCH, DOT_S, dotCount, dotX, drawCurve, drawGridCached,
    drawNodes, drawSpectrum, filterLineXs, forgetGrid, gridCanvas, lastDotCount, nodeXY, setLastDotCount,
    sizeCanvas, specDb, stepDynamics, stepSpectrum
};
