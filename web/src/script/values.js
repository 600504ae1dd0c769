// Typed text, relay encodings and held values: no document needed.

import { clamp } from "./model.js";

// Typed numbers accept the typographic minus; commas group thousands ("1,500" is 1500).
function parseNum(s) {
    const t = String(s).replace(/\u2212/g, "-").replace(/[^0-9.\-]/g, "");
    const v = parseFloat(t);
    return isFinite(v) ? v : null;
}

// "1.5k", "2 kHz", "1,500 Hz", "800" and "800 Hz" all read as Hz; commas group
// thousands, so "1,5k" is 15 kHz.
function parseFreqText(s) {
    let t = String(s).toLowerCase().replace(/hz/g, "").replace(/,/g, "").trim();
    let mult = 1;
    if (t.indexOf("k") >= 0) {
        t = t.replace(/k/g, "");
        mult = 1000;
    }
    const m = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(t.trim());
    if (!m) return null;
    const v = parseFloat(m[0]) * mult;
    return isFinite(v) ? v : null;
}

function isFiniteNumber(v) {
    return typeof v === "number" && isFinite(v);
}

// A slider relay's properties are usable once the host sent a real range.
function sliderPropsUsable(p) {
    return !!p && isFiniteNumber(p.start) && isFiniteNumber(p.end) && p.end > p.start;
}

function relaySkew(p) {
    return isFiniteNumber(p.skew) && p.skew > 0 ? p.skew : 1;
}

// The value a parameter of range start..end can hold for v.
function relayHeld(v, p) {
    return clamp(v, p.start, p.end);
}

// The normalised position the frontend library turns back into v.
function relayNormalised(v, p) {
    return Math.pow(clamp((v - p.start) / (p.end - p.start), 0, 1), relaySkew(p));
}

// Position 0..1000 of an HPF or LPF Q slider for a Q, and back.
function __VarloQToSlider(q) {
    return clamp(Math.round(1000 * Math.log(Math.max(0.3, q) / 0.3) / Math.log(10 / 0.3)), 0, 1000);
}

function sliderToQ(pos) {
    return Math.round(0.3 * Math.pow(10 / 0.3, pos / 1000) * 100) / 100;
}

export {
    __VarloQToSlider, isFiniteNumber, parseFreqText, parseNum, relayHeld, relayNormalised, relaySkew,
    sliderPropsUsable, sliderToQ
};
