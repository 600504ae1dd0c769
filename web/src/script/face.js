// ---- band cards, tiles and the status bar: built once, refreshed from the model

import {
    bands, clamp, dbHi, dbLo, dynActive, fmtDb, fmtFreq, isGainShape, isPassShape, outOffsetDb, ROMAN, state
} from "./model.js";
import { __VarloQToSlider } from "./values.js";
import { afterSync } from "./hooks.js";
import { $ } from "./shell.js";

function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
}

function button(cls, text, label) {
    const b = el("button", cls, text);
    b.type = "button";
    if (label) b.setAttribute("aria-label", label);
    return b;
}

function fmtMs(v) {
    if (v >= 100) return Math.round(v) + " ms";
    return String(Math.round(v * 10) / 10) + " ms";
}

function sliderFill(input) {
    const min = parseFloat(input.min), max = parseFloat(input.max), v = parseFloat(input.value);
    const p = max > min ? (v - min) / (max - min) * 100 : 0;
    const fill = clamp(p, 0, 100) + "%";
    if (input.style.getPropertyValue("--p") !== fill) input.style.setProperty("--p", fill);
}

function smallStepper(prefix, label, value, extraCls) {
    const wrap = el("div", "stepper small" + (extraCls ? " " + extraCls : ""));
    const prev = button("step-btn", "◀", "Previous " + label);
    const val = el("span", "step-val", value);
    const next = button("step-btn", "▶", "Next " + label);
    prev.id = prefix + "Prev"; val.id = prefix + "Val"; next.id = prefix + "Next";
    wrap.append(prev, val, next);
    return { wrap: wrap, prev: prev, val: val, next: next };
}

function valueField(id, label, cls, aria) {
    const box = el("div");
    const lab = el("span", "flabel", label);
    const well = el("div", "vf-well");
    const input = el("input", "vf-input" + (cls ? " " + cls : ""));
    input.type = "text";
    input.id = id;
    input.autocomplete = "off";
    input.spellcheck = false;
    input.setAttribute("aria-label", aria || label);
    well.appendChild(input);
    box.append(lab, well);
    return { box: box, label: lab, well: well, input: input };
}

function dynSlider(id, label, min, max, step) {
    const row = el("div", "srow");
    const top = el("div", "stop");
    const lab = el("span", "flabel", label);
    const val = el("span", "sval");
    top.append(lab, val);
    const input = el("input");
    input.type = "range";
    input.id = id;
    input.min = String(min); input.max = String(max); input.step = String(step);
    input.setAttribute("aria-label", label);
    row.append(top, input);
    return { row: row, input: input, val: val };
}

const cardRefs = [];

function buildBandCard(i) {
    const b = bands[i];
    const n = i + 1;
    const card = el("section", "tile card band");
    card.id = "band" + n + "Card";
    card.setAttribute("aria-label", b.name + " band");

    const head = el("div", "bhead");
    const title = el("div", "btitle");
    title.append(el("span", "bname", b.name), el("span", "bsub", b.sub));
    const shape = smallStepper("band" + n + "Shape", b.name + " shape", b.shape);
    const solo = button("pill solo", "SOLO");
    solo.id = "band" + n + "Solo";
    solo.setAttribute("aria-pressed", "false");
    const on = button("pill onp", "ON");
    on.id = "band" + n + "On";
    on.setAttribute("aria-pressed", "true");
    head.append(el("span", "bnum", ROMAN[i]), title, shape.wrap, solo, on);

    const modeRow = el("div", "bmode");
    const modeGrp = el("div", "mode-grp");
    const mode = smallStepper("band" + n + "Mode", b.name + " mode", b.mode);
    modeGrp.append(el("span", "flabel", "MODE"), mode.wrap);
    modeRow.appendChild(modeGrp);
    let cut = null, cutWrap = null;
    if (i === 0) {
        const field = valueField("band1Cut", "CUT", "", "Low cut");
        cut = field.input;
        cutWrap = field.box;
        cutWrap.className = "cut";
        modeRow.appendChild(cutWrap);
    }

    const vals = el("div", "bvals");
    const gain = valueField("band" + n + "Gain", "GAIN");
    const freq = valueField("band" + n + "Freq", "FREQUENCY", "txt");
    const q = valueField("band" + n + "Q", "Q", "txt");
    vals.append(gain.box, freq.box, q.box);

    const dyn = el("div", "dyn");
    const dynHead = el("div", "dyn-head");
    const dynPill = button("pill", "OFF");
    dynPill.id = "band" + n + "Dyn";
    dynPill.setAttribute("aria-pressed", "false");
    const gr = el("span", "gr");
    const grv = el("span", "grv", "—");
    grv.id = "band" + n + "Gr";
    gr.append(el("span", "grl", "GR"), grv);
    dynHead.append(el("span", "dyn-title", "DYNAMIC"), dynPill, gr);
    const grid = el("div", "dyn-grid disabled");
    const thr = dynSlider("band" + n + "Thr", "THRESH", -48, 0, 0.5);
    const rng = dynSlider("band" + n + "Rng", "RANGE", -12, 12, 0.5);
    const atk = dynSlider("band" + n + "Atk", "ATTACK", 0.1, 100, 0.1);
    const rel = dynSlider("band" + n + "Rel", "RELEASE", 10, 1000, 1);
    grid.append(thr.row, rng.row, atk.row, rel.row);
    dyn.append(dynHead, grid);

    card.append(head, modeRow, vals, dyn);
    $("bands").appendChild(card);
    cardRefs[i] = {
        card: card, on: on, solo: solo, shape: shape, mode: mode, modeRow: modeRow, cut: cut, cutWrap: cutWrap,
        gain: gain, freq: freq, q: q, dynPill: dynPill, dynGrid: grid, grv: grv,
        thr: thr, rng: rng, atk: atk, rel: rel
    };
}

// The writers below touch the document only for a real change: an unchanged
// value written again still makes the web view lay out and repaint.
function setText(node, text) {
    if (node && node.textContent !== text) node.textContent = text;
}

function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

function setDisabled(node, disabled) {
    if (node.disabled !== disabled) node.disabled = disabled;
}

function setValue(input, text) {
    if (input.value !== text) input.value = text;
}

function renderField(input, text) {
    if (document.activeElement !== input) setValue(input, text);
}

function syncDyn(i) {
    const b = bands[i], r = cardRefs[i];
    const effective = dynActive(b);
    setText(r.dynPill, effective ? "ON" : "OFF");
    r.dynPill.classList.toggle("on", effective);
    setAttr(r.dynPill, "aria-pressed", effective ? "true" : "false");
    setDisabled(r.dynPill, isPassShape(b) || state.bypass || !b.on);
    const live = effective && !state.bypass;
    r.dynGrid.classList.toggle("disabled", !effective);
    for (const [s, v, fmt] of [[r.thr, b.dynThr, fmtDb], [r.rng, b.dynRange, fmtDb], [r.atk, b.dynAtk, fmtMs], [r.rel, b.dynRel, fmtMs]]) {
        setDisabled(s.input, !live);
        setValue(s.input, String(v));
        setText(s.val, fmt(v));
        sliderFill(s.input);
    }
    if (!live) setText(r.grv, "—");
    afterSync();
}

function syncBand(i) {
    const b = bands[i], r = cardRefs[i];
    const anySolo = bands.some((x) => x.solo);
    r.card.classList.toggle("off", !b.on);
    r.card.classList.toggle("solo-dim", anySolo && !b.solo);
    setText(r.on, b.on ? "ON" : "OFF");
    r.on.classList.toggle("on", b.on);
    setAttr(r.on, "aria-pressed", b.on ? "true" : "false");
    setDisabled(r.on, state.bypass);
    r.solo.classList.toggle("solo-on", b.solo);
    setAttr(r.solo, "aria-pressed", b.solo ? "true" : "false");
    setDisabled(r.solo, state.bypass);
    setText(r.shape.val, b.shape);
    setText(r.mode.val, b.mode);
    for (const btn of [r.shape.prev, r.shape.next, r.mode.prev, r.mode.next]) setDisabled(btn, state.bypass);
    setText(r.gain.label, state.type === "PULTEC" ? "BOOST" : "GAIN");
    renderField(r.gain.input, fmtDb(b.gain));
    setDisabled(r.gain.input, isPassShape(b) || state.bypass);
    r.gain.input.classList.toggle("pass-off", !isGainShape(b));
    renderField(r.freq.input, fmtFreq(b.freq));
    renderField(r.q.input, b.q.toFixed(2));
    setDisabled(r.freq.input, state.bypass);
    setDisabled(r.q.input, state.bypass);
    if (r.cut) {
        const show = state.type === "PULTEC";
        r.modeRow.classList.toggle("has-cut", show);
        if (show) renderField(r.cut, fmtDb(b.cut || 0));
        setDisabled(r.cut, isPassShape(b) || state.bypass);
    }
    syncDyn(i);
    afterSync();
}

function syncStatus() {
    const i = state.selected, b = bands[i];
    setText($("statusReadout"), "BAND " + ROMAN[i] + " — " + b.name + " · " + fmtFreq(b.freq) + " · " + (isGainShape(b) ? fmtDb(b.gain) : "—"));
    let soloName = null;
    for (const x of bands) if (x.solo) soloName = x.name;
    setText($("statusSolo"), soloName ? "SOLO " + soloName : "");
    $("statusSolo").classList.toggle("hidden", !soloName);
    setText($("statusType"), "TYPE " + state.type);
    setText($("statusOs"), "OS " + state.os);
    $("statusDeltaWrap").classList.toggle("hidden", !state.delta);
    $("statusBypass").classList.toggle("hidden", !state.bypass);
    syncStatusOut();
    afterSync();
}

// While held, the status bar keeps the height its line of text gives it as its
// own: a box of fixed size is laid out on its own, so a new readout (every move
// of a node drag) never lays out, and so repaints, the face above it.
function holdStatusHeight(hold) {
    const bar = document.querySelector("footer.status");
    bar.style.height = "";
    if (hold) bar.style.height = getComputedStyle(bar).height;
}

function syncStatusOut() {
    const show = !state.bypass && (state.agc.on || state.agc.outGain !== 0);
    if (show) setText($("statusOut"), "OUT " + fmtDb(outOffsetDb()));
    $("statusOutWrap").classList.toggle("hidden", !show);
}

function syncFilter(prefix) {
    const f = state[prefix];
    $(prefix + "Card").classList.toggle("off", !f.on);
    const pill = $(prefix + "OnBtn");
    setText(pill, f.on ? "ON" : "OFF");
    pill.classList.toggle("on", f.on);
    setAttr(pill, "aria-pressed", f.on ? "true" : "false");
    setText($(prefix + "SlopeVal"), f.slope + " dB");
    setText($(prefix + "ModeVal"), f.mode);
    setText($(prefix + "QVal"), f.q.toFixed(2));
    const slider = $(prefix + "Q");
    setValue(slider, String(__VarloQToSlider(f.q)));
    sliderFill(slider);
    renderField($(prefix + "FreqInput"), fmtFreq(f.freq));
}

function syncAgc() {
    const b = $("agcBtn");
    b.classList.toggle("on", state.agc.on);
    setAttr(b, "aria-pressed", state.agc.on ? "true" : "false");
    setText($("agcModeVal"), state.agc.mode);
    renderField($("outGainInput"), fmtDb(state.agc.outGain));
    syncStatus();
}

function syncZoomButtons() {
    const span = dbHi - dbLo;
    setDisabled($("zoomInBtn"), state.bypass || span <= 3.003);
    setDisabled($("zoomOutBtn"), state.bypass || span >= 23.976);
}

function applyBypassState() {
    const body = $("bodyDim");
    body.classList.toggle("dimmed", state.bypass);
    if (state.bypass) body.setAttribute("aria-disabled", "true");
    else body.removeAttribute("aria-disabled");
    setAttr($("bypassBtn"), "aria-pressed", state.bypass ? "true" : "false");
    if (state.bypass) {
        for (let i = 0; i < 3; i++) syncDyn(i);
        body.querySelectorAll("button, select, input").forEach((c) => setDisabled(c, true));
    } else {
        body.querySelectorAll("button, select, input").forEach((c) => setDisabled(c, false));
        for (let i = 0; i < 3; i++) syncBand(i);
        syncZoomButtons();
    }
}

// Header values and every card, from the model.
function syncFace() {
    setText($("typeVal"), state.type);
    setText($("phaseVal"), state.phaseMode);
    $("osSel").value = state.os;
    setAttr($("deltaBtn"), "aria-pressed", state.delta ? "true" : "false");
    for (let i = 0; i < 3; i++) syncBand(i);
    syncFilter("hpf");
    syncFilter("lpf");
    syncAgc();
    applyBypassState();
}

// Preset names and authors come from files and local storage: always text, never markup.
function showPresetName(name) {
    $("presetName").textContent = String(name);
}

function presetRow(num, name, author, active) {
    const item = button("pm-item" + (active ? " active" : ""));
    item.setAttribute("role", "option");
    item.setAttribute("aria-selected", active ? "true" : "false");
    item.append(el("span", "num", String(num)), el("span", "nm", String(name)), el("span", "au", author ? String(author) : "—"));
    return item;
}

for (let i = 0; i < 3; i++) buildBandCard(i);

export {
    applyBypassState, cardRefs, fmtMs, holdStatusHeight, presetRow, renderField, setAttr, setText, showPresetName, sliderFill,
    syncAgc, syncBand, syncDyn, syncFace, syncFilter, syncStatus, syncStatusOut, syncZoomButtons
};
