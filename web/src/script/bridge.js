// ---- bridge to the host: relay definitions, records, echo guard, push and gestures.
// The host's values are the truth: a relay is sent only after the host sent it,
// and nothing is sent before the open-restore has finished.

function bandSliderDefs(i) {
    const b = bands[i], r = cardRefs[i], id = (s) => "band" + (i + 1) + "_" + s;
    return [
        { id: id("gain"), get: () => b.gain, set: (v) => { b.gain = v; }, eps: 0.05 },
        { id: id("freq"), get: () => b.freq, set: (v) => { b.freq = v; }, eps: 0.5 },
        // 0.005: a Q step is 0.01, so a coarser tolerance would swallow typed and wheeled changes
        { id: id("q"), get: () => b.q, set: (v) => { b.q = v; }, eps: 0.005 },
        { id: id("dyn_thr"), get: () => b.dynThr, set: (v) => { b.dynThr = v; }, el: r.thr.input, eps: 0.05 },
        { id: id("dyn_rng"), get: () => b.dynRange, set: (v) => { b.dynRange = v; }, el: r.rng.input, eps: 0.05 },
        { id: id("dyn_atk"), get: () => b.dynAtk, set: (v) => { b.dynAtk = v; }, eps: 0.05 },
        { id: id("dyn_rel"), get: () => b.dynRel, set: (v) => { b.dynRel = v; }, eps: 0.05 }
    ];
}

function filterSliderDefs(prefix) {
    const f = state[prefix];
    return [
        { id: prefix + "_freq", get: () => f.freq, set: (v) => { f.freq = v; }, eps: 0.5 },
        { id: prefix + "_q", get: () => f.q, set: (v) => { f.q = v; }, eps: 0.005 }
    ];
}

const __VarloSliderDefs = [].concat(bandSliderDefs(0), bandSliderDefs(1), bandSliderDefs(2), [
    { id: "band1_cut", get: () => (typeof bands[0].cut === "number" ? bands[0].cut : 0), set: (v) => { bands[0].cut = v; }, eps: 0.05 }
], filterSliderDefs("hpf"), filterSliderDefs("lpf"), [
    { id: "output_gain", get: () => state.agc.outGain, set: (v) => { state.agc.outGain = Math.round(v * 10) / 10; }, eps: 0.05 },
    { id: "agc_trim", get: () => agcCompDb(), set: (v) => { state.agc.trimDb = v; }, eps: 0.05 }
]);

function flagDef(id, obj, key) {
    return { id: id, get: () => !!obj[key], set: (v) => { obj[key] = !!v; } };
}

const __VarloToggleDefs = [];
for (let i = 0; i < 3; i++) {
    const n = "band" + (i + 1) + "_";
    __VarloToggleDefs.push(flagDef(n + "on", bands[i], "on"), flagDef(n + "solo", bands[i], "solo"), flagDef(n + "dyn_on", bands[i], "dynOn"));
}
__VarloToggleDefs.push(flagDef("hpf_on", state.hpf, "on"), flagDef("lpf_on", state.lpf, "on"), flagDef("agc", state.agc, "on"),
    flagDef("delta", state, "delta"), flagDef("bypass", state, "bypass"));

function choiceDef(id, choices, obj, key) {
    return {
        id: id, choices: choices,
        get: () => choices.indexOf(obj[key]),
        set: (i) => { if (i >= 0 && i < choices.length) obj[key] = choices[i]; }
    };
}

const __VarloComboDefs = [];
for (let i = 0; i < 3; i++) {
    const n = "band" + (i + 1) + "_";
    __VarloComboDefs.push(choiceDef(n + "shape", SHAPES, bands[i], "shape"), choiceDef(n + "mode", BAND_MODES, bands[i], "mode"));
}
__VarloComboDefs.push(choiceDef("type", __VarloTypes, state, "type"), choiceDef("phase_mode", __VarloPhases, state, "phaseMode"),
    choiceDef("hpf_slope", __VarloSlopes, state.hpf, "slope"), choiceDef("lpf_slope", __VarloSlopes, state.lpf, "slope"),
    choiceDef("hpf_mode", BAND_MODES, state.hpf, "mode"), choiceDef("lpf_mode", BAND_MODES, state.lpf, "mode"),
    choiceDef("oversampling", __VarloOs, state, "os"), choiceDef("agc_mode", __VarloAgcModes, state.agc, "mode"));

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
    wrapWithPush();
    window.__VarloWebView.ready = true;
    window.__VarloLoadMarks.tReady = performance.now();
}

// Every refresh of a card, its dynamics, the status bar and every solo also sends.
function wrapWithPush() {
    const wrap = (fn) => function () { const r = fn.apply(null, arguments); __VarloPushParams(); return r; };
    syncBand = wrap(syncBand);
    syncDyn = wrap(syncDyn);
    syncStatus = wrap(syncStatus);
    toggleSolo = wrap(toggleSolo);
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
