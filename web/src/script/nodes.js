// ---- the band nodes on the curve: drag, wheel, right click and auto-listen

import {
    bands, clamp, dbAtY, dbHi, dbLo, dynActive, otherDb, PADL, PADR, shapeFactor, state, W, xToFreq
} from "./model.js";
import { currentScale } from "./shell.js";
import { cardRefs, holdStatusHeight, syncBand, syncStatus } from "./face.js";
import { canvas, nodeXY } from "./analyser.js";
import { redraw, setCurveDragged } from "./frames.js";
import { __VarloGestureEnd, __VarloGestureStart } from "./bridge.js";
import { selectBand, soloExclusive, syncAllBands, toggleSoloExclusive } from "./controls.js";

const NODE_HIT = 30;
const WHEEL_NOTCH_PX = 100;
const WHEEL_MIN_NOTCH_PX = 40;
let dragBand = -1;
let dragMoved = false;
let dragStart = null;
let dragGestures = [];
let dragSoloSnapshot = null;
const wheelAcc = { band: -1, px: 0 };

function canvasPos(e) {
    const r = canvas.getBoundingClientRect(), s = currentScale();
    return [(e.clientX - r.left) / s, (e.clientY - r.top) / s];
}

function nodeVisible(i) {
    const x = nodeXY(i)[0];
    return x >= PADL && x <= W - PADR;
}

function nodeAt(p) {
    for (let i = 0; i < bands.length; i++) {
        if (!nodeVisible(i)) continue;
        const xy = nodeXY(i);
        if (Math.hypot(p[0] - xy[0], p[1] - xy[1]) <= NODE_HIT) return i;
    }
    return -1;
}

// Pressing a node solos its band until the release; every solo and on state comes back exactly.
function autoListenStart(i) {
    if (dragSoloSnapshot) return;
    dragSoloSnapshot = bands.map((b) => ({ solo: b.solo, soloPrevOn: b.soloPrevOn, on: b.on }));
    if (bands[i].solo) return;
    soloExclusive(i);
    syncAllBands();
    syncStatus();
}

function autoListenEnd() {
    if (!dragSoloSnapshot) return;
    dragSoloSnapshot.forEach((s, i) => Object.assign(bands[i], s));
    dragSoloSnapshot = null;
    syncAllBands();
    syncStatus();
}

// Frequency from x; the gain that brings the whole curve to the pointer's level there.
function applyDrag(p) {
    if (state.bypass || dragBand < 0) return;
    const i = dragBand, b = bands[i], r = cardRefs[i];
    const f = Math.round(xToFreq(clamp(p[0], PADL, W - PADR)));
    const target = clamp(dbAtY(p[1]), dbLo, dbHi);
    b.freq = f;
    const factor = shapeFactor(b, f);
    if (factor > 0.05) {
        const needed = (target - otherDb(b, f)) / factor - (dynActive(b) ? b.dynCur : 0);
        b.gain = Math.round(clamp(needed, -18, 18) * 10) / 10;
    }
    if (!b.on) b.on = true;
    // The web view lays out one changed place at a time; text changed in two at
    // once (a field and the status bar) waits for a layout of the whole face,
    // which lays out the plot again and so repaints it whole with every move.
    // Each place laid out before the next is written repaints just its text.
    r.freqField.render();
    layOut(r.freq.input);
    r.gainField.render();
    layOut(r.gain.input);
    syncBand(i);
    layOut(r.card);
    syncStatus();
    redraw();
}

// Lays out what changed so far (reading a box does).
function layOut(el) {
    el.getBoundingClientRect();
}

function endNodeDrag() {
    if (dragBand < 0) return;
    dragBand = -1;
    setCurveDragged(false);
    holdStatusHeight(false);
    autoListenEnd();
    const ids = dragGestures;
    dragGestures = [];
    for (const id of ids) __VarloGestureEnd(id);
    redraw();
}

canvas.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || state.bypass || !W) return;
    const p = canvasPos(e);
    const i = nodeAt(p);
    if (i >= 0) {
        dragBand = i;
        dragMoved = false;
        dragStart = p;
        setCurveDragged(true);
        holdStatusHeight(true);
        selectBand(i);
        autoListenStart(i);
        try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
        dragGestures = ["band" + (i + 1) + "_gain", "band" + (i + 1) + "_freq"];
        for (const id of dragGestures) __VarloGestureStart(id);
    } else {
        let best = -1, bestDx = 60;
        for (let j = 0; j < bands.length; j++) {
            if (!nodeVisible(j)) continue;
            const dx = Math.abs(nodeXY(j)[0] - p[0]);
            if (dx < bestDx) { bestDx = dx; best = j; }
        }
        if (best >= 0) selectBand(best);
    }
    redraw();
});

canvas.addEventListener("pointermove", (e) => {
    if (dragBand < 0) return;
    const p = canvasPos(e);
    if (!dragMoved && Math.hypot(p[0] - dragStart[0], p[1] - dragStart[1]) < 3) return;
    dragMoved = true;
    applyDrag(p);
});

for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) canvas.addEventListener(type, endNodeDrag);
window.addEventListener("blur", endNodeDrag);

canvas.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    if (state.bypass || !W) return;
    const i = nodeAt(canvasPos(e));
    if (i >= 0) {
        toggleSoloExclusive(i);
        redraw();
    }
});

// A wheel notch is one step whatever its size in pixels; a touchpad's small
// deltas add up to notches; a zero delta does nothing.
function wheelNotches(e, band) {
    if (!e.deltaY) return 0;
    const px = e.deltaY * (e.deltaMode === 1 ? WHEEL_NOTCH_PX / 3 : (e.deltaMode === 2 ? WHEEL_NOTCH_PX : 1));
    if (wheelAcc.band !== band || Math.sign(px) !== Math.sign(wheelAcc.px)) {
        wheelAcc.band = band;
        wheelAcc.px = 0;
    }
    if (Math.abs(px) >= WHEEL_MIN_NOTCH_PX) {
        wheelAcc.px = 0;
        return Math.sign(px) * Math.max(1, Math.round(Math.abs(px) / WHEEL_NOTCH_PX));
    }
    wheelAcc.px += px;
    const n = Math.trunc(wheelAcc.px / WHEEL_NOTCH_PX);
    wheelAcc.px -= n * WHEEL_NOTCH_PX;
    return n;
}

canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    if (state.bypass || !W) return;
    const i = nodeAt(canvasPos(e));
    if (i < 0) return;
    const n = wheelNotches(e, i);
    if (n === 0) return;
    const b = bands[i];
    b.q = clamp(b.q * Math.pow(n < 0 ? 1.12 : 0.89, Math.abs(n)), 0.3, 10);
    if (!b.on) b.on = true;
    state.selected = i;
    syncBand(i);
    syncStatus();
    redraw();
}, { passive: false });
