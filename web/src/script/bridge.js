// ---- bridge to the host: relay definitions, records, echo guard, push and gestures.
// The host's values are the truth: a relay is sent only after the host sent it,
// and nothing is sent before the open-restore has finished.

import { PAGE_RELAY_ORDER, pageChoices, parameter } from "./parameters.js";
import { agcCompDb, bands, state } from "./model.js";
import { isFiniteNumber, relayHeld, relayNormalised, sliderPropsUsable } from "./values.js";
import { onAfterSync } from "./hooks.js";
import { $ } from "./shell.js";
import {
    applyBypassState, cardRefs, setAttr, setText, sliderFill, syncAgc, syncBand, syncFace, syncFilter,
    syncStatus
} from "./face.js";
import { redraw } from "./frames.js";

// Where the model holds each relayed parameter: its object and member, by id.
// Band parameters are "band<n>_<suffix>"; the interface size is the host's alone.
const BAND_MEMBERS = {
    gain: "gain", freq: "freq", q: "q", shape: "shape", mode: "mode", on: "on", solo: "solo", cut: "cut",
    dyn_on: "dynOn", dyn_thr: "dynThr", dyn_rng: "dynRange", dyn_atk: "dynAtk", dyn_rel: "dynRel"
};
const MODEL_PLACES = {
    type: [state, "type"], phase_mode: [state, "phaseMode"], oversampling: [state, "os"], bypass: [state, "bypass"],
    delta: [state, "delta"], agc: [state.agc, "on"], agc_mode: [state.agc, "mode"], output_gain: [state.agc, "outGain"],
    agc_trim: [state.agc, "trimDb"]
};

function modelPlace(id) {
    const band = /^band(\d)_(\w+)$/.exec(id);
    if (band) return [bands[Number(band[1]) - 1], BAND_MEMBERS[band[2]]];
    const filter = /^(hpf|lpf)_(\w+)$/.exec(id);
    if (filter) return [state[filter[1]], filter[2]];
    return MODEL_PLACES[id] || null;
}

// A host value this close to the model's is the model's own. 0.005 for Q: a Q step
// is 0.01, so a coarser tolerance would swallow typed and wheeled changes.
function sliderEps(id) {
    if (/_freq$/.test(id)) return 0.5;
    if (/_q$/.test(id)) return 0.005;
    return 0.05;
}

function sliderDef(id) {
    const [obj, key] = modelPlace(id);
    const def = { id: id, get: () => obj[key], set: (v) => { obj[key] = v; }, eps: sliderEps(id) };
    // The dynamics threshold and range sliders take the parameter's range.
    const dyn = /^band(\d)_dyn_(thr|rng)$/.exec(id);
    if (dyn) def.el = cardRefs[Number(dyn[1]) - 1][dyn[2]].input;
    if (id === "band1_cut") def.get = () => (typeof bands[0].cut === "number" ? bands[0].cut : 0);
    if (id === "output_gain") def.set = (v) => { state.agc.outGain = Math.round(v * 10) / 10; };
    // The page computes the compensation and only ever sends it.
    if (id === "agc_trim") def.get = () => agcCompDb();
    return def;
}

function flagDef(id, obj, key) {
    return { id: id, get: () => !!obj[key], set: (v) => { obj[key] = !!v; } };
}

function choiceDef(id, choices, obj, key) {
    return {
        id: id, choices: choices,
        get: () => choices.indexOf(obj[key]),
        set: (i) => { if (i >= 0 && i < choices.length) obj[key] = choices[i]; }
    };
}

// One relay per parameter the model holds, each kind in the page's relay order
// (the order relays are made, sent and pulled in).
const RELAYED = PAGE_RELAY_ORDER.map(parameter).filter((p) => modelPlace(p.id) !== null);
const __VarloSliderDefs = RELAYED.filter((p) => p.kind === "float").map((p) => sliderDef(p.id));
const __VarloToggleDefs = RELAYED.filter((p) => p.kind === "bool").map((p) => flagDef(p.id, ...modelPlace(p.id)));
const __VarloComboDefs = RELAYED.filter((p) => p.kind === "choice").map((p) => choiceDef(p.id, pageChoices(p.id), ...modelPlace(p.id)));

const RELAY_TOTAL = __VarloSliderDefs.length + __VarloToggleDefs.length + __VarloComboDefs.length;

const __VarloRelays = {};
const __VarloLastSent = {};
let __VarloRestoreDone = false;
let __VarloUserPickedPreset = false;
// Every choice of a preset by the user counts: a choice made after a resolution
// of the preset shown began wins over that resolution.
let __VarloPresetPicks = 0;
let __VarloRestoreCheck = null;
let restoreFinishing = false;
let restoreStartMs = 0;
let restorePoll = null;
const restoreDoneHooks = [];
window.__VarloRestoreInfo = { done: false, startedAt: 0, finishedAt: null, pulled: 0 };

// ---- making the relay records

// Asks the host for a relay's properties and value again: its first answer may
// have come before the page listened.
function requestRelayUpdate(libState) {
    try {
        if (libState && libState.identifier) window.__JUCE__.backend.emitEvent(libState.identifier, { eventType: "requestInitialUpdate" });
    } catch (e) { /* no host */ }
}

function juceAvailable() {
    return !!(window.Juce && typeof window.Juce.getSliderState === "function");
}

function __VarloMakeSlider(def) {
    const st = window.Juce.getSliderState(def.id);
    const rec = { kind: "slider", state: st, propsOk: false, initialised: false };
    st.propertiesChangedEvent.addListener(() => {
        const p = st.properties;
        rec.propsOk = sliderPropsUsable(p);
        if (rec.propsOk && def.el) {
            def.el.min = String(p.start);
            def.el.max = String(p.end);
            if (p.interval > 0) def.el.step = String(p.interval);
            def.el.value = String(def.get());
            sliderFill(def.el);
        }
    });
    st.valueChangedEvent.addListener(() => {
        const v = st.getScaledValue();
        if (!isFiniteNumber(v)) return;
        rec.initialised = true;
        __VarloApplySlider(def, v);
    });
    return rec;
}

function __VarloMakeToggle(def) {
    const st = window.Juce.getToggleState(def.id);
    const rec = { kind: "toggle", state: st, propsOk: true, initialised: false };
    st.valueChangedEvent.addListener(() => {
        const v = st.getValue();
        if (v === null || v === undefined) return;
        rec.initialised = true;
        __VarloApplyToggle(def, v);
    });
    return rec;
}

function choiceIndexOf(raw, count) {
    const i = Math.round(raw * (count - 1));
    return isFiniteNumber(raw) && i >= 0 && i < count ? i : -1;
}

function __VarloMakeCombo(def) {
    const st = window.Juce.getComboBoxState(def.id);
    const rec = { kind: "combo", state: st, propsOk: false, initialised: false, held: undefined };
    const take = (raw) => {
        const i = choiceIndexOf(raw, st.properties.choices.length);
        if (i < 0) return;
        rec.initialised = true;
        __VarloApplyCombo(def, i);
    };
    st.propertiesChangedEvent.addListener(() => {
        const c = st.properties.choices;
        rec.propsOk = Array.isArray(c) && c.length > 1;
        if (rec.propsOk && rec.held !== undefined) {
            const raw = rec.held;
            rec.held = undefined;
            take(raw);
        }
    });
    st.valueChangedEvent.addListener(() => {
        if (!rec.propsOk) { rec.held = st.value; return; }
        take(st.value);
    });
    return rec;
}

function relayKinds() {
    return [[__VarloSliderDefs, __VarloMakeSlider], [__VarloToggleDefs, __VarloMakeToggle], [__VarloComboDefs, __VarloMakeCombo]];
}

function relaysInitialised() {
    let n = 0;
    for (const id in __VarloRelays) if (__VarloRelays[id].initialised) n++;
    return n;
}

function requestUninitialised() {
    for (const id in __VarloRelays) if (!__VarloRelays[id].initialised) requestRelayUpdate(__VarloRelays[id].state);
}

// Once, after the face and its controls exist.
function __VarloMakeRelays() {
    if (juceAvailable()) {
        for (const [defs, make] of relayKinds()) {
            for (const def of defs) {
                try { __VarloRelays[def.id] = make(def); } catch (e) { /* never sent, counted or refreshed */ }
            }
        }
        requestUninitialised();
    }
    window.__VarloRelaysInitialised = relaysInitialised;
    window.__VarloWebView.relays = { sliders: __VarloSliderDefs.length, toggles: __VarloToggleDefs.length, combos: __VarloComboDefs.length };
    // Every refresh of a card, its dynamics, the status bar and every solo also sends.
    onAfterSync(__VarloPushParams);
    window.__VarloWebView.ready = true;
    window.__VarloLoadMarks.tReady = performance.now();
}

// ---- host values into the model

function afterHostValue() {
    if (typeof __VarloRestoreCheck === "function") __VarloRestoreCheck();
}

// A host value is what was last sent for its relay; the model takes it unless it
// already holds it (for sliders: within the relay's tolerance).
function applyHostValue(def, v, held) {
    __VarloLastSent[def.id] = v;
    if (!held) {
        def.set(v);
        window.__VarloWebView.received++;
        __VarloRefreshFor(def.id);
    }
    afterHostValue();
}

function __VarloApplySlider(def, v) {
    applyHostValue(def, v, Math.abs(v - def.get()) <= def.eps);
}

function __VarloApplyToggle(def, v) {
    const b = !!v;
    applyHostValue(def, b, b === !!def.get());
}

function __VarloApplyCombo(def, i) {
    applyHostValue(def, i, i === def.get());
}

const REFRESH = {
    type: () => { setText($("typeVal"), state.type); for (let i = 0; i < 3; i++) syncBand(i); },
    phase_mode: () => setText($("phaseVal"), state.phaseMode),
    oversampling: () => { $("osSel").value = state.os; },
    bypass: () => applyBypassState(),
    agc: () => syncAgc(),
    output_gain: () => syncAgc(),
    delta: () => setAttr($("deltaBtn"), "aria-pressed", state.delta ? "true" : "false"),
    agc_mode: () => setText($("agcModeVal"), state.agc.mode)
};
for (const p of ["hpf", "lpf"]) {
    for (const k of ["on", "freq", "q", "slope", "mode"]) REFRESH[p + "_" + k] = () => syncFilter(p);
}

function __VarloRefreshFor(id) {
    const m = /^band(\d)_/.exec(id);
    if (m) syncBand(Number(m[1]) - 1);
    else if (REFRESH[id]) REFRESH[id]();
    syncStatus();
    if (!restoreFinishing) redraw();
}

// ---- the push: every changed value the host already told us about

let pushing = false;

function pushSliders() {
    const clamped = [];
    for (const def of __VarloSliderDefs) {
        const rec = __VarloRelays[def.id];
        if (!rec || !rec.initialised || !rec.propsOk) continue;
        const cur = def.get();
        if (!isFiniteNumber(cur)) continue;
        const p = rec.state.properties;
        // The page shows and computes with what the parameter holds.
        const held = relayHeld(cur, p);
        if (held !== cur) {
            def.set(held);
            if (def.get() !== cur) clamped.push(def.id);
        }
        const last = __VarloLastSent[def.id];
        if (last === undefined || Math.abs(held - last) > def.eps) {
            rec.state.setNormalisedValue(relayNormalised(held, p));
            __VarloLastSent[def.id] = held;
            window.__VarloWebView.sent++;
        }
    }
    return clamped;
}

// Toggles and combos are sent when they differ from what was last sent at all;
// current(def) is null for a value that cannot be sent.
function pushExact(defs, current, send) {
    for (const def of defs) {
        const rec = __VarloRelays[def.id];
        if (!rec || !rec.initialised || !rec.propsOk) continue;
        const cur = current(def);
        if (cur === null || __VarloLastSent[def.id] === cur) continue;
        send(rec.state, cur);
        __VarloLastSent[def.id] = cur;
        window.__VarloWebView.sent++;
    }
}

function pushToggles() {
    pushExact(__VarloToggleDefs, (def) => !!def.get(), (st, v) => st.setValue(v));
}

function pushCombos() {
    pushExact(__VarloComboDefs, (def) => (def.get() >= 0 ? def.get() : null), (st, i) => st.setChoiceIndex(i));
}

function __VarloPushParams() {
    if (!window.__VarloWebView.ready || !__VarloRestoreDone || pushing) return;
    pushing = true;
    let clamped = [];
    try {
        clamped = pushSliders();
        pushToggles();
        pushCombos();
    } finally {
        pushing = false;
    }
    for (const id of clamped) __VarloRefreshFor(id);
}
window.__VarloPushParams = __VarloPushParams;

// Sends every relay the host has told us about once, as after a preset load.
function __VarloSendAll() {
    for (const id of Object.keys(__VarloLastSent)) delete __VarloLastSent[id];
    __VarloPushParams();
}

// ---- change gestures (slider relays only)

const openGestures = new Set();

function __VarloGestureStart(id) {
    try {
        const rec = __VarloRelays[id];
        if (!rec || rec.kind !== "slider" || !rec.initialised || !__VarloRestoreDone || openGestures.has(id)) return;
        openGestures.add(id);
        rec.state.sliderDragStarted();
    } catch (e) { /* gestures never break the page */ }
}

// The gesture's last value goes to the host before the gesture ends.
function __VarloGestureEnd(id) {
    try {
        if (!openGestures.has(id)) return;
        __VarloPushParams();
        openGestures.delete(id);
        __VarloRelays[id].state.sliderDragEnded();
    } catch (e) { /* gestures never break the page */ }
}

// ---- the open-restore

function __VarloPullFromRelays() {
    let n = 0;
    for (const def of __VarloSliderDefs) {
        const rec = __VarloRelays[def.id];
        if (!rec || !rec.initialised || !rec.propsOk) continue;
        const v = rec.state.getScaledValue();
        if (!isFiniteNumber(v)) continue;
        __VarloApplySlider(def, v);
        n++;
    }
    for (const def of __VarloToggleDefs) {
        const rec = __VarloRelays[def.id];
        if (!rec || !rec.initialised) continue;
        __VarloApplyToggle(def, rec.state.getValue());
        n++;
    }
    for (const def of __VarloComboDefs) {
        const rec = __VarloRelays[def.id];
        if (!rec || !rec.initialised || !rec.propsOk) continue;
        const i = choiceIndexOf(rec.state.value, rec.state.properties.choices.length);
        if (i < 0) continue;
        __VarloApplyCombo(def, i);
        n++;
    }
    return n;
}

// A preset picked while the restore runs wins over the host's values.
function __VarloMarkPresetPicked() {
    __VarloUserPickedPreset = true;
    __VarloPresetPicks++;
}

// Runs fn once the open-restore has finished (at once when it already has).
function __VarloOnRestoreDone(fn) {
    if (__VarloRestoreDone) fn();
    else restoreDoneHooks.push(fn);
}

function __VarloFinalizeRestore() {
    if (__VarloRestoreDone || restoreFinishing) return;
    restoreFinishing = true;
    if (restorePoll !== null) { clearInterval(restorePoll); restorePoll = null; }
    if (!__VarloUserPickedPreset) window.__VarloRestoreInfo.pulled = __VarloPullFromRelays();
    syncFace();
    __VarloRestoreDone = true;
    restoreFinishing = false;
    window.__VarloRestoreInfo.done = true;
    window.__VarloRestoreInfo.finishedAt = performance.now();
    requestUninitialised();
    for (const fn of restoreDoneHooks.splice(0)) {
        try { fn(); } catch (e) { /* one hook never stops the others */ }
    }
    __VarloPushParams();
    redraw();
}

function __VarloTryFinalize(force) {
    if (__VarloRestoreDone || restoreFinishing || typeof window.__VarloRelaysInitialised !== "function") return;
    const ready = window.__VarloRelaysInitialised();
    if (force || !juceAvailable() || ready >= RELAY_TOTAL - 1 || performance.now() - restoreStartMs >= 2000) __VarloFinalizeRestore();
}

function __VarloStartRestore() {
    restoreStartMs = performance.now();
    window.__VarloRestoreInfo.startedAt = restoreStartMs;
    __VarloRestoreCheck = () => __VarloTryFinalize(false);
    restorePoll = setInterval(() => __VarloTryFinalize(false), 100);
    setTimeout(() => {
        if (restorePoll !== null) { clearInterval(restorePoll); restorePoll = null; }
        __VarloTryFinalize(true);
    }, 2500);
}

__VarloStartRestore();

export {
    __VarloComboDefs, __VarloGestureEnd, __VarloGestureStart, __VarloLastSent, __VarloMakeRelays,
    __VarloMarkPresetPicked, __VarloOnRestoreDone, __VarloPresetPicks, __VarloPullFromRelays,
    __VarloPushParams, __VarloRelays, __VarloSendAll, __VarloSliderDefs, __VarloToggleDefs
};
