// The page's start: the dialogs, the globals the host and the tests use, and the
// first frame.

import {
    agcCompDb, bands, clamp, dbAtY, dbHi, dbLo, dbToY, DPR, freqToX, FS, H, outOffsetDb, specLo, specSpan,
    spectrumPlotFraction, state, totalDb, W
} from "./model.js";
import { closeOverlay, openOverlay } from "./overlay.js";
import { $, currentScale, fit } from "./shell.js";
import { presetRow, showPresetName, syncAgc, syncBand, syncDyn, syncFace, syncStatus } from "./face.js";
import { dispSpecDb, forgetGrid, lastDotCount, sizeCanvas, specDb } from "./analyser.js";
import { drawFrame, invalidateLayers, paintLayers, redraw, requestFrame, sceneDamage } from "./frames.js";
import {
    __VarloComboDefs, __VarloLastSent, __VarloMakeRelays, __VarloMarkPresetPicked, __VarloOnRestoreDone,
    __VarloPushParams, __VarloRelays, __VarloSendAll, __VarloSliderDefs, __VarloToggleDefs
} from "./bridge.js";
import { toggleSolo, zoomDbStep } from "./controls.js";
import { closePresetManager, openPresetManager } from "./preset-manager.js";

// ---- dialogs

$("brandCredits").addEventListener("click", () => openOverlay($("creditsOverlay")));
$("brandCredits").addEventListener("keydown", (e) => { if (e.key === "Enter") openOverlay($("creditsOverlay")); });
$("closeCreditsBtn").addEventListener("click", () => closeOverlay($("creditsOverlay")));
$("presetDisplay").addEventListener("click", openPresetManager);
$("closePresetManagerBtn").addEventListener("click", closePresetManager);
for (const id of ["creditsOverlay", "presetManagerOverlay"]) {
    $(id).addEventListener("click", (e) => { if (e.target === $(id)) closeOverlay($(id)); });
}
document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") { closeOverlay($("creditsOverlay")); closePresetManager(); }
});

// ---- page status, test and diagnostic hooks

__VarloMakeRelays();

function syncAll() {
    syncFace();
    redraw();
}

window.__VarloTest = {
    totalDb: totalDb,
    dbToY: dbToY,
    dbAtY: dbAtY,
    freqToX: freqToX,
    specDbAt: (i) => dispSpecDb[i],
    spectrumPlotFraction: spectrumPlotFraction,
    specSpan: specSpan,
    specLo: specLo,
    dbLo: () => dbLo,
    dbHi: () => dbHi,
    invalidateGrid: () => { forgetGrid(); },
    getBands: () => JSON.parse(JSON.stringify(bands)),
    // The model only; the next frame pushes (with motion, one is asked for).
    setBand: (i, props) => { Object.assign(bands[i], props); requestFrame(); },
    setType: (t) => { state.type = t; requestFrame(); },
    setBypass: (v) => { state.bypass = !!v; requestFrame(); },
    setFilter: (which, props) => { Object.assign(state[which], props); requestFrame(); },
    setPhase: (p) => { state.phaseMode = p; requestFrame(); },
    setDelta: (v) => { state.delta = !!v; requestFrame(); },
    setOs: (v) => { state.os = v; requestFrame(); },
    setSelected: (i) => { state.selected = i; requestFrame(); },
    setAgc: (v) => { state.agc.on = !!v; syncAgc(); },
    setAgcMode: (m) => { state.agc.mode = m; syncAgc(); },
    setOutGain: (v) => { state.agc.outGain = Math.round(clamp(v, -24, 24) * 10) / 10; syncAgc(); },
    getAgcOn: () => state.agc.on,
    getOutGain: () => state.agc.outGain,
    getAgcComp: agcCompDb,
    getTotalOut: outOffsetDb,
    getStatusOut: () => $("statusOut").textContent,
    isStatusOutHidden: () => $("statusOutWrap").classList.contains("hidden"),
    setDynCur: (i, v) => { bands[i].dynCur = v; requestFrame(); },
    getFs: () => FS,
    getSpectrum: () => ({ specDb: specDb.slice(), dispSpecDb: dispSpecDb.slice() }),
    lastDotCount: () => lastDotCount,
    currentScale: currentScale,
    canvasSize: () => ({ W: W, H: H, DPR: DPR }),
    showPresetName: showPresetName,
    presetRow: (num, name, author) => {
        const list = $("presetUserList");
        list.appendChild(presetRow(num, name, author, false));
        $("presetUserEmpty").classList.add("hidden");
    },
    drawFrame: drawFrame,
    // Paints every layer of the scene as it stands, stepping nothing.
    repaint: () => { sceneDamage(); paintLayers(null); },
    refresh: syncAll,
    syncBand: (i) => syncBand(i),
    syncStatus: () => syncStatus(),
    syncDyn: (i) => syncDyn(i),
    toggleSolo: (i) => toggleSolo(i),
    zoomDbStep: zoomDbStep,
    getCutRange: () => ({ min: -12, max: 0, value: bands[0].cut }),
    getRelays: () => __VarloRelays,
    getRelayDefs: () => ({ sliders: __VarloSliderDefs.length, toggles: __VarloToggleDefs.length, combos: __VarloComboDefs.length }),
    getLastSent: () => Object.assign({}, __VarloLastSent),
    setRelayModel: (id, v) => { __VarloSliderDefs.find((d) => d.id === id).set(v); },
    // the model's value of any relay: a number, a bool or a choice index
    getRelayModel: (id) => [].concat(__VarloSliderDefs, __VarloToggleDefs, __VarloComboDefs).find((d) => d.id === id).get(),
    pushParams: () => __VarloPushParams(),
    markPresetPicked: () => __VarloMarkPresetPicked(),
    onRestoreDone: (fn) => __VarloOnRestoreDone(fn),
    sendAll: () => __VarloSendAll()
};

window.__VarloGetState = function () {
    const band = (b) => {
        const o = { on: b.on, freq: b.freq, gain: b.gain, q: b.q, shape: b.shape, mode: b.mode, solo: b.solo };
        if (b === bands[0]) o.cut = b.cut;
        return Object.assign(o, { dynOn: b.dynOn, dynThr: b.dynThr, dynRange: b.dynRange, dynAtk: b.dynAtk, dynRel: b.dynRel, dynCur: b.dynCur });
    };
    const filter = (f) => ({ on: f.on, freq: f.freq, q: f.q, slope: f.slope, mode: f.mode });
    return {
        bands: bands.map(band), hpf: filter(state.hpf), lpf: filter(state.lpf),
        agc: { on: state.agc.on, outGain: state.agc.outGain, trimDb: agcCompDb(), totalOut: outOffsetDb() },
        type: state.type, phaseMode: state.phaseMode, oversampling: state.os, bypass: state.bypass, dbLo: dbLo, dbHi: dbHi
    };
};

document.addEventListener("contextmenu", (e) => e.preventDefault());

// ---- first frame

requestAnimationFrame(() => {
    window.__VarloLoadMarks.tInitStart = performance.now();
    state.selected = 1;
    syncFace();
    fit();
    setTimeout(() => {
        sizeCanvas();
        window.__VarloLoadMarks.tCanvasSize = performance.now();
        redraw();
        // fit() already ran: the shell's own resize listener came first.
        window.addEventListener("resize", () => { sizeCanvas(); redraw(); });
        if (document.fonts && document.fonts.ready) document.fonts.ready.then(() => { invalidateLayers(); redraw(); });
        window.__VarloLoadMarks.tInitEnd = performance.now();
    }, 0);
});
