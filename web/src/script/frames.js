// ---- frames: the canvas as three layers, drawn only where and when they change
//
// The canvas shows the grid, the spectrum dots over it and the curve with the
// nodes over those. The grid and the curve layer are kept as images; the dots are
// drawn where they stand. A frame runs only when something asked for it (a model
// change, a new spectrum frame, a resize) or while something still moves (the
// smoothing, the dynamics estimate, the demo spectrum), and it paints only the
// parts of the canvas whose pixels change: nothing at all when nothing does.
// What moves by itself is stepped at most 30 times a second (the rate of the
// host's spectrum frames) once the host sends them; what the user changes is
// drawn at the next animation frame. Every step covers the time since the last,
// so what moves does so at the same speed whatever the frame rate.

import {
    bands, BINS, clamp, curvePoints, dbHi, dbLo, DPR, dynActive, H, MAX_STEP_MS, PLOT_BOTTOM_GAP, state, W
} from "./model.js";
import { reducedMotion } from "./motion.js";
import { syncStatus, syncStatusOut } from "./face.js";
import {
    canvas, ctx, curveGhostShown, DOT_PITCH, DOT_S, dotCount, dotX, drawCurve, drawGridCached, drawNodes,
    drawSpectrum, filterLineXs, forgetGrid, gridCanvas, nodeXY, setLastDotCount, stepDynamics, stepSpectrum
} from "./analyser.js";

const DISPLAY_FRAME_MS = 1000 / 60;
const ANIMATION_FRAME_MS = 1000 / 30;
// Curve geometry that moved less than this (design pixels) is drawn where it was.
const GEOMETRY_EPS = 0.01;
// While a node is dragged, curve points that moved less than this stay where
// they were drawn until the drag ends: a band's far skirt creeps by hundredths
// of a pixel with every move, and on a tall curve those points would stretch
// each move's repaint over the whole plot. The frame after the drag draws
// them exactly.
const DRAG_GEOMETRY_EPS = 0.5;
// How far the curve layer's drawing reaches beyond its points (design pixels):
// the glow of the curve, a node with its shadow and outline.
const CURVE_REACH = 20;
const NODE_REACH = 17;
const LINE_REACH = 3;
// The dots' changes are painted in up to this many rectangles, one per run of
// neighbouring columns: the web view repaints a few small rectangles instead of
// the one box round all of them (the spectrum's tilt would make that most of
// the plot).
const DAMAGE_GROUPS = 8;

let overlayCanvas = null;
let drawnOverlay = null;  // what the curve layer shows: see overlayScene()
let drawnDots = null;     // dots per column on the canvas
let layersStale = true;   // the canvas was cleared or resized: paint it whole
let curveDragged = false; // a node is being dragged: see DRAG_GEOMETRY_EPS
let frameRequested = false;

// The canvas was cleared or resized.
function markLayersStale() {
    layersStale = true;
}

// A node drag starts (true) or ends (false).
function setCurveDragged(on) {
    curveDragged = on;
}
let paceTimer = null;
let lastStepTime;         // of the last step; undefined before the first

function countFrame() {
    window.__VarloWebView.frames++;
    if (window.__VarloLoadMarks.tFirstFrame === undefined) window.__VarloLoadMarks.tFirstFrame = performance.now();
}

// The time a step covers: what passed since the last one, at most MAX_STEP_MS
// (0 at the very first).
function stepTime(t) {
    let dt;
    if (reducedMotion) dt = 16;
    else dt = lastStepTime === undefined ? 0 : Math.min(MAX_STEP_MS, Math.max(0, t - lastStepTime));
    lastStepTime = t;
    return dt;
}

// Everything but the painting: the push, the dynamics estimate, the status bar
// and the spectrum smoothing. Answers whether something is still moving.
function stepScene(t) {
    if (typeof window.__VarloPushParams === "function") {
        try { window.__VarloPushParams(); } catch (e) { /* the bridge never breaks drawing */ }
    }
    const dt = stepTime(t);
    const dynamicsMoving = stepDynamics(dt);
    if (!state.bypass && (state.agc.on || state.agc.outGain !== 0)) {
        if (dynActive(bands[state.selected])) syncStatus();
        else syncStatusOut();
    }
    const spectrumMoving = stepSpectrum(t, dt);
    return dynamicsMoving || spectrumMoving;
}

// ---- device-pixel rectangles { x0, y0, x1, y1 }; null is empty

function unite(a, b) {
    if (!a) return b;
    if (!b) return a;
    return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}

// Design-pixel bounds, grown by `reach` and a pixel of anti-aliasing.
function deviceRect(x0, y0, x1, y1, reach) {
    return {
        x0: Math.floor((x0 - reach) * DPR) - 1, y0: Math.floor((y0 - reach) * DPR) - 1,
        x1: Math.ceil((x1 + reach) * DPR) + 1, y1: Math.ceil((y1 + reach) * DPR) + 1,
    };
}

// ---- the curve layer

// The curve layer as it is to be drawn. Points that moved less than
// GEOMETRY_EPS since it was last drawn keep their drawn place, so that the layer
// changes only where the curve really moved.
function overlayScene() {
    const ghost = curveGhostShown();
    const flags = bands.map((b) => (b.on ? 1 : 0) + "" + (b.solo ? 1 : 0)).join(",");
    const scene = {
        key: [W, H, DPR, dbLo, dbHi, state.bypass ? 1 : 0, state.selected, flags, ghost ? 1 : 0].join("|"),
        curve: curvePoints(false),
        ghost: ghost ? curvePoints(true) : null,
        nodes: bands.map((b, i) => nodeXY(i)),
        lines: state.bypass ? [] : filterLineXs(),
    };
    const drawn = drawnOverlay;
    if (drawn && drawn.key === scene.key && drawn.lines.length === scene.lines.length) {
        const keep = (now, then, eps) => now.map((p, i) => (moved(then[i], p, eps) ? p : then[i]));
        const curveEps = curveDragged ? DRAG_GEOMETRY_EPS : GEOMETRY_EPS;
        scene.curve = keep(scene.curve, drawn.curve, curveEps);
        if (scene.ghost) scene.ghost = keep(scene.ghost, drawn.ghost, curveEps);
        scene.nodes = keep(scene.nodes, drawn.nodes, GEOMETRY_EPS);
        scene.lines = scene.lines.map((x, i) => (Math.abs(x - drawn.lines[i]) > GEOMETRY_EPS ? x : drawn.lines[i]));
    }
    return scene;
}

function moved(p, q, eps) {
    return !(Math.abs(p[0] - q[0]) <= eps && Math.abs(p[1] - q[1]) <= eps);
}

function differs(p, q) {
    return p[0] !== q[0] || p[1] !== q[1];
}

// Where a polyline drawn as `before` and now as `after` (same x) changed: the
// segments next to the points that moved, or from the first of them to the end
// for a dashed line, whose dashes all shift.
function polylineDamage(before, after, reach, toEnd) {
    let first = -1, last = -1;
    for (let i = 0; i < after.length; i++) {
        if (differs(before[i], after[i])) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) return null;
    const from = Math.max(0, first - 1), to = toEnd ? after.length - 1 : Math.min(after.length - 1, last + 1);
    let y0 = Infinity, y1 = -Infinity;
    for (let i = from; i <= to; i++) {
        y0 = Math.min(y0, before[i][1], after[i][1]);
        y1 = Math.max(y1, before[i][1], after[i][1]);
    }
    return deviceRect(after[from][0], y0, after[to][0], y1, reach);
}

// What changed between two states of the curve layer: null (nothing), one
// rectangle round the changes, or "all".
function overlayDamage(before, after) {
    if (!before || before.key !== after.key || before.lines.length !== after.lines.length) return "all";
    let r = polylineDamage(before.curve, after.curve, CURVE_REACH, false);
    if (after.ghost) r = unite(r, polylineDamage(before.ghost, after.ghost, LINE_REACH, true));
    for (let i = 0; i < after.nodes.length; i++) {
        const p = before.nodes[i], q = after.nodes[i];
        if (!differs(p, q)) continue;
        r = unite(r, deviceRect(p[0], p[1], p[0], p[1], NODE_REACH));
        r = unite(r, deviceRect(q[0], q[1], q[0], q[1], NODE_REACH));
    }
    for (let i = 0; i < after.lines.length; i++) {
        if (before.lines[i] === after.lines[i]) continue;
        for (const x of [before.lines[i], after.lines[i]]) r = unite(r, deviceRect(x, 26, x, H - PLOT_BOTTOM_GAP, LINE_REACH));
    }
    return r;
}

// Draws the curve layer anew, within the device-pixel rectangle r only (null:
// all of it): outside, it stays exactly what the canvas shows.
function drawOverlay(scene, r) {
    overlayCanvas = overlayCanvas || document.createElement("canvas");
    if (overlayCanvas.width !== canvas.width || overlayCanvas.height !== canvas.height) {
        overlayCanvas.width = canvas.width;
        overlayCanvas.height = canvas.height;
        r = null;
    }
    const g = overlayCanvas.getContext("2d");
    g.save();
    g.setTransform(1, 0, 0, 1, 0, 0);
    if (r) {
        g.beginPath();
        g.rect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        g.clip();
        g.clearRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    } else {
        g.clearRect(0, 0, overlayCanvas.width, overlayCanvas.height);
    }
    g.setTransform(DPR, 0, 0, DPR, 0, 0);
    drawCurve(g, scene.curve, scene.ghost, scene.lines);
    drawNodes(g, scene.nodes);
    g.restore();
    drawnOverlay = scene;
}

// The fonts arrived: the grid's labels and the node numerals are drawn again.
function invalidateLayers() {
    forgetGrid();
    drawnOverlay = null;
}

// ---- the dots, and the parts of the canvas a frame must paint

function dotCounts() {
    const counts = new Int16Array(BINS);
    for (let i = 0; i < BINS; i++) counts[i] = dotCount(i);
    return counts;
}

// Where dots from..to-1 (counted from the bottom) of column i lie.
function dotsRect(i, from, to) {
    const x = dotX(i), half = DOT_S / 2, y0 = H - PLOT_BOTTOM_GAP - DOT_PITCH / 2;
    return deviceRect(x - half, y0 - DOT_PITCH * (to - 1) - half, x + half, y0 - DOT_PITCH * from + half, 0);
}

// Brings the layers up to date; answers the rectangles to paint, "all", or
// null when the canvas already shows the scene.
function sceneDamage() {
    let all = layersStale;
    if (drawGridCached()) all = true;
    const scene = overlayScene();
    let curveChange = null;
    if (!sameOverlay(scene)) {
        curveChange = overlayDamage(drawnOverlay, scene);
        drawOverlay(scene, curveChange === "all" ? null : curveChange);
        if (curveChange === "all") all = true;
    }
    const counts = dotCounts();
    const before = drawnDots;
    drawnDots = counts;
    setLastDotCount(counts.reduce((a, b) => a + b, 0));
    if (all || !before) return "all";
    const damage = [];
    for (let g = 0; g < DAMAGE_GROUPS; g++) {
        let r = null;
        for (let i = Math.floor(g * BINS / DAMAGE_GROUPS); i < Math.floor((g + 1) * BINS / DAMAGE_GROUPS); i++) {
            if (counts[i] !== before[i]) r = unite(r, dotsRect(i, Math.min(counts[i], before[i]), Math.max(counts[i], before[i])));
        }
        if (r) damage.push(r);
    }
    if (curveChange) damage.push(curveChange);
    return damage.length ? damage : null;
}

function sameOverlay(scene) {
    const a = drawnOverlay;
    if (!a || a.key !== scene.key || a.lines.length !== scene.lines.length || !a.ghost !== !scene.ghost) return false;
    const same = (p, q) => p.every((v, i) => !differs(v, q[i]));
    return same(a.curve, scene.curve) && (!a.ghost || same(a.ghost, scene.ghost)) && same(a.nodes, scene.nodes)
        && a.lines.every((x, i) => x === scene.lines[i]);
}

// Paints the layers into a device-pixel rectangle of the canvas (null: all of it).
function paintLayers(r) {
    const cw = canvas.width, ch = canvas.height;
    const x0 = r ? clamp(r.x0, 0, cw) : 0, y0 = r ? clamp(r.y0, 0, ch) : 0;
    const x1 = r ? clamp(r.x1, 0, cw) : cw, y1 = r ? clamp(r.y1, 0, ch) : ch;
    const w = x1 - x0, h = y1 - y0;
    layersStale = false;
    if (w <= 0 || h <= 0) return;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (r) {
        ctx.beginPath();
        ctx.rect(x0, y0, w, h);
        ctx.clip();
    }
    ctx.clearRect(x0, y0, w, h);
    ctx.drawImage(gridCanvas, x0, y0, w, h, x0, y0, w, h);
    // Only the columns that reach into the rectangle.
    let from = 0, to = BINS;
    if (r) {
        while (from < BINS && Math.ceil((dotX(from) + DOT_S) * DPR) < x0) from++;
        to = from;
        while (to < BINS && Math.floor((dotX(to) - DOT_S) * DPR) <= x1) to++;
    }
    // Only the dots that reach into it: what is drawn marks the canvas for repainting.
    ctx.setTransform(DPR, 0, 0, DPR, 0, 0);
    if (r) drawSpectrum(ctx, drawnDots, from, to, (y0 - 1) / DPR, (y1 + 1) / DPR);
    else drawSpectrum(ctx, drawnDots, 0, BINS);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(overlayCanvas, x0, y0, w, h, x0, y0, w, h);
    ctx.restore();
}

// ---- frames

// One whole frame, drawn whatever changed: at start-up, and with reduced motion
// after every change (the page's on-demand frame).
function drawFrame(t) {
    if (!W) return;
    countFrame();
    stepScene(t);
    sceneDamage();
    paintLayers(null);
}

function loop(t) {
    frameRequested = false;
    if (!W) return;
    const moving = stepScene(t);
    const damage = sceneDamage();
    if (damage === "all") {
        countFrame();
        paintLayers(null);
    } else if (damage) {
        countFrame();
        for (const r of damage) paintLayers(r);
    }
    // The demo spectrum (no host) moves at the display's rate.
    if (moving && !window.__VarloRealSpectrum) requestFrame();
    else if (moving) requestAnimationStep();
}

// Asks for the next animation frame; several requests before it runs make one frame.
function requestFrame() {
    if (reducedMotion || frameRequested || !W) return;
    if (paceTimer !== null) {
        clearTimeout(paceTimer);
        paceTimer = null;
    }
    frameRequested = true;
    requestAnimationFrame(loop);
}

// Asks for a frame for what moves by itself: at most one every ANIMATION_FRAME_MS.
function requestAnimationStep() {
    if (reducedMotion || frameRequested || paceTimer !== null || !W) return;
    const since = lastStepTime === undefined ? Infinity : performance.now() - lastStepTime;
    // The frame comes with the first animation frame after the wait.
    const wait = ANIMATION_FRAME_MS - since - DISPLAY_FRAME_MS / 2;
    if (wait <= 0) {
        requestFrame();
        return;
    }
    paceTimer = setTimeout(() => {
        paceTimer = null;
        requestFrame();
    }, wait);
}

// Redraw after a model change.
function redraw() {
    if (reducedMotion) drawFrame(0);
    else requestFrame();
}

// A host frame that differs from the last: the animation picks it up (with
// reduced motion it waits for the next frame drawn on demand).
function spectrumChanged() {
    requestAnimationStep();
}

export {
    DISPLAY_FRAME_MS, drawFrame, invalidateLayers, markLayersStale, paintLayers, redraw, requestFrame,
    sceneDamage, setCurveDragged, spectrumChanged
};
