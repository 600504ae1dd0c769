// ---- frames: the canvas as three layers, drawn only where and when they change
//
// The canvas shows the grid, the spectrum dots over it and the curve with the
// nodes over those. The grid and the curve layer are kept as images; the dots are
// drawn where they stand. A frame runs only when something asked for it (a model
// change, a new spectrum frame, a resize) or while something still moves (the
// smoothing, the dynamics estimate, the demo spectrum), and it paints only the
// part of the canvas whose pixels change: nothing at all when nothing does.

// Curve geometry that moved less than this (design pixels) is drawn where it was.
const GEOMETRY_EPS = 0.01;

let overlayCanvas = null;
let drawnOverlay = null;  // what the curve layer shows: see overlayScene()
let drawnDots = null;     // dots per column on the canvas
let layersStale = true;   // the canvas was cleared or resized: paint it whole
let frameRequested = false;

function countFrame() {
    window.__VarloWebView.frames++;
    if (window.__VarloLoadMarks.tFirstFrame === undefined) window.__VarloLoadMarks.tFirstFrame = performance.now();
}

// Everything but the painting: the push, the dynamics estimate, the status bar
// and the spectrum smoothing. Answers whether something is still moving.
function stepScene(t) {
    if (typeof window.__VarloPushParams === "function") {
        try { window.__VarloPushParams(); } catch (e) { /* the bridge never breaks drawing */ }
    }
    const dynamicsMoving = stepDynamics(t || 0);
    if (!state.bypass && (state.agc.on || state.agc.outGain !== 0)) {
        if (dynActive(bands[state.selected])) syncStatus();
        else syncStatusOut();
    }
    const spectrumMoving = stepSpectrum(t || 0);
    return dynamicsMoving || spectrumMoving;
}

// ---- the curve layer

function overlayScene() {
    const ghost = curveGhostShown();
    const flags = bands.map((b) => (b.on ? 1 : 0) + "" + (b.solo ? 1 : 0)).join(",");
    return {
        key: [W, H, DPR, dbLo, dbHi, state.bypass ? 1 : 0, state.selected, flags, ghost ? 1 : 0].join("|"),
        curve: curvePoints(false),
        ghost: ghost ? curvePoints(true) : null,
        nodes: bands.map((b, i) => nodeXY(i)),
        lines: state.bypass ? [] : filterLineXs(),
    };
}

function samePoints(a, b) {
    if (a === b) return true;
    if (!a || !b || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) {
        const p = a[i], q = b[i];
        if (typeof p === "number") {
            if (!(Math.abs(p - q) <= GEOMETRY_EPS)) return false;
        } else if (!(Math.abs(p[0] - q[0]) <= GEOMETRY_EPS && Math.abs(p[1] - q[1]) <= GEOMETRY_EPS)) {
            return false;
        }
    }
    return true;
}

function sameOverlay(a, b) {
    return !!a && !!b && a.key === b.key && samePoints(a.curve, b.curve) && samePoints(a.ghost, b.ghost)
        && samePoints(a.nodes, b.nodes) && samePoints(a.lines, b.lines);
}

function drawOverlay(scene) {
    overlayCanvas = overlayCanvas || document.createElement("canvas");
    overlayCanvas.width = canvas.width;
    overlayCanvas.height = canvas.height;
    const g = overlayCanvas.getContext("2d");
    g.setTransform(DPR, 0, 0, DPR, 0, 0);
    drawCurve(g);
    drawNodes(g);
    drawnOverlay = scene;
}

// The fonts arrived: the grid's labels and the node numerals are drawn again.
function invalidateLayers() {
    gridKey = null;
    drawnOverlay = null;
}

// ---- the dots, and the part of the canvas a frame must paint

function dotCounts() {
    const counts = new Int16Array(BINS);
    for (let i = 0; i < BINS; i++) counts[i] = dotCount(i);
    return counts;
}

// Device-pixel rectangles { x0, y0, x1, y1 }; null is empty.
function unite(a, b) {
    if (!a) return b;
    if (!b) return a;
    return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}

// Where dots from..to-1 (counted from the bottom) of column i lie, with a pixel
// of anti-aliasing round them.
function dotsRect(i, from, to) {
    const x = dotX(i), half = DOT_S / 2, y0 = H - PLOT_BOTTOM_GAP - DOT_PITCH / 2;
    return {
        x0: Math.floor((x - half) * DPR) - 1,
        x1: Math.ceil((x + half) * DPR) + 1,
        y0: Math.floor((y0 - DOT_PITCH * (to - 1) - half) * DPR) - 1,
        y1: Math.ceil((y0 - DOT_PITCH * from + half) * DPR) + 1,
    };
}

// Brings the layers up to date; answers the rectangle to paint, "all", or null
// when the canvas already shows the scene.
function sceneDamage() {
    let all = layersStale;
    if (drawGridCached()) all = true;
    const scene = overlayScene();
    if (!sameOverlay(scene, drawnOverlay)) {
        drawOverlay(scene);
        all = true;
    }
    const counts = dotCounts();
    const before = drawnDots;
    drawnDots = counts;
    lastDotCount = counts.reduce((a, b) => a + b, 0);
    if (all || !before) return "all";
    let damage = null;
    for (let i = 0; i < BINS; i++) {
        if (counts[i] !== before[i]) damage = unite(damage, dotsRect(i, Math.min(counts[i], before[i]), Math.max(counts[i], before[i])));
    }
    return damage;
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
    ctx.setTransform(DPR, 0, 0, DPR, 0, 0);
    drawSpectrum(ctx, drawnDots, from, to);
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
    if (damage) {
        countFrame();
        paintLayers(damage === "all" ? null : damage);
    }
    if (moving) requestFrame();
}

// Asks for one animation frame; several requests before it runs make one frame.
function requestFrame() {
    if (reducedMotion || frameRequested || !W) return;
    frameRequested = true;
    requestAnimationFrame(loop);
}

// Redraw after a model change.
function redraw() {
    if (reducedMotion) drawFrame(0);
    else requestFrame();
}

// A host frame that differs from the last: the animation picks it up (with
// reduced motion it waits for the next frame drawn on demand).
function spectrumChanged() {
    requestFrame();
}
