// ---- controls: band cards, header, HPF / LPF / AGC tiles and the credits links

import { __VarloAgcModes, BAND_MODES, PHASES, SHAPES, SLOPES, TYPES } from "./parameters.js";
import { bands, dbHi, dbLo, fmtDb, fmtFreq, isPassShape, setPlotDbRange, state } from "./model.js";
import { isFiniteNumber, parseFreqText, parseNum, sliderToQ } from "./values.js";
import { afterSync } from "./hooks.js";
import { presetNativeCall } from "./host.js";
import { $ } from "./shell.js";
import {
    applyBypassState, cardRefs, fmtMs, setAttr, setText, sliderFill, syncAgc, syncBand, syncFilter,
    syncStatus, syncZoomButtons
} from "./face.js";
import { redraw } from "./frames.js";
import { __VarloPushParams } from "./bridge.js";
import { bindRangeGesture, bindValueField, makeStepper } from "./widgets.js";

function selectBand(i) {
    state.selected = i;
    syncStatus();
    redraw();
}

function syncAllBands() {
    for (let i = 0; i < 3; i++) syncBand(i);
}

// Ends a band's solo, giving it back the on state it had before.
function unsolo(b) {
    b.solo = false;
    if (b.soloPrevOn !== null && b.soloPrevOn !== undefined) b.on = b.soloPrevOn;
    b.soloPrevOn = null;
}

function soloExclusive(i) {
    for (let j = 0; j < 3; j++) if (j !== i && bands[j].solo) unsolo(bands[j]);
    const b = bands[i];
    b.solo = true;
    b.soloPrevOn = b.on;
    b.on = true;
}

function toggleSolo(i) {
    if (bands[i].solo) unsolo(bands[i]);
    else soloExclusive(i);
    syncAllBands();
    syncStatus();
    afterSync();
}

function toggleSoloExclusive(i) {
    toggleSolo(i);
    selectBand(i);
}

// A value set from a band's field switches the band on and selects it.
function bandEdit(i, apply) {
    return (v) => {
        const b = bands[i];
        apply(b, v);
        if (!b.on) b.on = true;
        state.selected = i;
        syncBand(i);
        syncStatus();
    };
}

function wireBandCard(i) {
    const b = bands[i], r = cardRefs[i], id = (s) => "band" + (i + 1) + "_" + s;
    r.card.addEventListener("pointerdown", () => { if (state.selected !== i) selectBand(i); });
    r.on.addEventListener("click", () => { b.on = !b.on; syncBand(i); syncStatus(); redraw(); });
    r.solo.addEventListener("click", () => { if (!state.bypass) { toggleSolo(i); redraw(); } });
    makeStepper(r.shape.prev, r.shape.next, r.shape.val, SHAPES, () => b.shape, (v) => { b.shape = v; syncBand(i); syncStatus(); });
    makeStepper(r.mode.prev, r.mode.next, r.mode.val, BAND_MODES, () => b.mode, (v) => { b.mode = v; syncBand(i); }, true);
    r.gainField = bindValueField(r.gain.input, {
        get: () => b.gain, set: bandEdit(i, (x, v) => { x.gain = Math.round(v * 10) / 10; }),
        min: -18, max: 18, format: fmtDb, parse: parseNum, onChange: () => syncStatus(), gesture: id("gain")
    });
    r.freqField = bindValueField(r.freq.input, {
        get: () => b.freq, set: bandEdit(i, (x, v) => { x.freq = v; }),
        min: 20, max: 20000, log: true, format: fmtFreq, parse: parseFreqText, onChange: () => syncStatus(), gesture: id("freq")
    });
    r.qField = bindValueField(r.q.input, {
        get: () => b.q, set: bandEdit(i, (x, v) => { x.q = Math.round(v * 100) / 100; }),
        min: 0.3, max: 10, format: (v) => v.toFixed(2), parse: parseNum, gesture: id("q")
    });
    if (r.cut) {
        r.cutField = bindValueField(r.cut, {
            get: () => (typeof b.cut === "number" ? b.cut : 0), set: (v) => { b.cut = Math.round(v * 10) / 10; },
            min: -12, max: 0, format: fmtDb, parse: parseNum, gesture: "band1_cut"
        });
    }
    r.dynPill.addEventListener("click", () => {
        if (!b.on || isPassShape(b)) return;
        b.dynOn = !b.dynOn;
        syncBand(i);
        redraw();
    });
    for (const [s, key, fmt, rel] of [[r.thr, "dynThr", fmtDb, "dyn_thr"], [r.rng, "dynRange", fmtDb, "dyn_rng"],
        [r.atk, "dynAtk", fmtMs, "dyn_atk"], [r.rel, "dynRel", fmtMs, "dyn_rel"]]) {
        s.input.addEventListener("input", () => {
            const v = parseFloat(s.input.value);
            if (!isFiniteNumber(v)) return;
            b[key] = v;
            sliderFill(s.input);
            setText(s.val, fmt(v));
            redraw();
        });
        bindRangeGesture(s.input, id(rel));
    }
}

// ---- header: EQ type, phase, oversampling, zoom, bypass, delta

const DB_LADDER = [3, 6, 12, 24];

function setDbRange(lo, hi) {
    setPlotDbRange(lo, hi);
    syncZoomButtons();
    redraw();
}

function zoomDbStep(dir) {
    const span = dbHi - dbLo, mid = (dbLo + dbHi) / 2;
    const next = dir > 0 ? DB_LADDER.filter((s) => s < span - 0.001).pop()
        : DB_LADDER.find((s) => s > span + 0.001);
    if (next === undefined) return;
    let lo = mid - next / 2, hi = mid + next / 2;
    if (lo < -12) { hi += -12 - lo; lo = -12; }
    if (hi > 12) { lo -= hi - 12; hi = 12; }
    setDbRange(Math.max(-12, lo), Math.min(12, hi));
}

makeStepper($("typePrev"), $("typeNext"), $("typeVal"), TYPES, () => state.type, (v) => { state.type = v; syncAllBands(); syncStatus(); });
makeStepper($("phasePrev"), $("phaseNext"), $("phaseVal"), PHASES, () => state.phaseMode, (v) => { state.phaseMode = v; });
$("osSel").addEventListener("change", () => { state.os = $("osSel").value; syncStatus(); redraw(); });
$("zoomInBtn").addEventListener("click", () => zoomDbStep(1));
$("zoomOutBtn").addEventListener("click", () => zoomDbStep(-1));
$("bypassBtn").addEventListener("click", () => {
    state.bypass = !state.bypass;
    applyBypassState();
    syncStatus();
    redraw();
});
$("deltaBtn").addEventListener("click", () => {
    state.delta = !state.delta;
    setAttr($("deltaBtn"), "aria-pressed", state.delta ? "true" : "false");
    syncStatus();
    redraw();
});

// ---- HPF and LPF tiles

const filterFields = {};

function setupFilter(prefix, f) {
    const done = () => { syncFilter(prefix); redraw(); };
    $(prefix + "OnBtn").addEventListener("click", () => { f.on = !f.on; done(); });
    makeStepper($(prefix + "SlopePrev"), $(prefix + "SlopeNext"), $(prefix + "SlopeVal"), SLOPES, () => f.slope, (v) => { f.slope = v; syncFilter(prefix); });
    makeStepper($(prefix + "ModePrev"), $(prefix + "ModeNext"), $(prefix + "ModeVal"), BAND_MODES, () => f.mode, (v) => { f.mode = v; syncFilter(prefix); });
    const q = $(prefix + "Q");
    q.addEventListener("input", () => {
        f.q = sliderToQ(parseFloat(q.value));
        f.on = true;
        done();
    });
    bindRangeGesture(q, prefix + "_q");
    const hp = prefix === "hpf";
    filterFields[prefix] = bindValueField($(prefix + "FreqInput"), {
        get: () => f.freq, set: (v) => { f.freq = v; f.on = true; syncFilter(prefix); },
        min: hp ? 10 : 1000, max: hp ? 1000 : 20000, log: true, format: fmtFreq, parse: parseFreqText, gesture: prefix + "_freq"
    });
}

// ---- AGC tile

function agcChanged() {
    syncAgc();
    __VarloPushParams();
    redraw();
}

$("agcBtn").addEventListener("click", () => { state.agc.on = !state.agc.on; agcChanged(); });
makeStepper($("agcModePrev"), $("agcModeNext"), $("agcModeVal"), __VarloAgcModes, () => state.agc.mode, (v) => { state.agc.mode = v; agcChanged(); });
bindValueField($("outGainInput"), {
    get: () => state.agc.outGain, set: (v) => { state.agc.outGain = Math.round(v * 10) / 10; },
    min: -24, max: 24, format: fmtDb, parse: parseNum, onChange: agcChanged, gesture: "output_gain"
});

// ---- credits links: the host opens them; without a host, a new window does

function openLink(href) {
    const answer = presetNativeCall("openExternalLink", [href]);
    if (answer) answer.catch(() => {});
    else window.open(href, "_blank");
}

for (const btn of document.querySelectorAll(".link-btn")) {
    btn.addEventListener("click", (e) => {
        e.preventDefault();
        openLink(btn.getAttribute("data-href"));
    });
}

for (let i = 0; i < 3; i++) wireBandCard(i);
setupFilter("hpf", state.hpf);
setupFilter("lpf", state.lpf);

export {
    selectBand, soloExclusive, syncAllBands, toggleSolo, toggleSoloExclusive, zoomDbStep
};
