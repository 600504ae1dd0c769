// Typed text and the relay encodings, imported from the page's modules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseFreqText, parseNum, relayHeld, relayNormalised, sliderPropsUsable, sliderToQ, __VarloQToSlider } from "../../web/src/script/values.js";
import {
    TYPES, PHASES, SLOPES, __VarloTypes, __VarloPhases, __VarloSlopes, __VarloOs, __VarloAgcModes, PARAMETERS, pageChoices,
    parameterDefault, PAGE_FILTER_Q
} from "../../web/src/script/parameters.js";

test("typed frequencies", () => {
    // commas group thousands and are dropped: never a decimal point
    const rows = [["1.5k", 1500], ["2 kHz", 2000], ["18.0 kHz", 18000], ["800", 800], ["800 Hz", 800], ["1,500 Hz", 1500],
        ["18,000", 18000], ["1,5k", 15000], ["1,5 kHz", 15000], ["20,000.5 Hz", 20000.5], ["1,2,3", 123], [",5k", 5000],
        ["30000", 30000], [" 440hz ", 440], [".5k", 500], ["abc", null], ["", null], ["k", null], ["Hz", null], [",", null]];
    for (const [text, want] of rows) assert.equal(parseFreqText(text), want, text);
});

test("typed numbers", () => {
    const rows = [["\u22121.5 dB", -1.5], ["-1,5", -15], ["+3.0 dB", 3], ["\u22123", -3], ["+25", 25], ["0.70", 0.7],
        ["1,25", 125], ["1,000.5 ms", 1000.5], ["\u22121,200", -1200], ["0,456", 456], ["dB", null], ["", null], ["-", null], [",", null], ["x12y", 12]];
    for (const [text, want] of rows) assert.equal(parseNum(text), want, text);
});

test("relay encoding: the parameter's range with its skew, clamped", () => {
    // JUCE's NormalisableRange: n = ((v - start) / (end - start)) ^ skew
    const ranges = [[20, 20000, 0.19889383], [20, 500, 0.3868528], [2000, 20000, 0.48605669], [-12, 12, 1], [0.3, 10, 1]];
    for (const [start, end, skew] of ranges) {
        const p = { start, end, skew };
        for (const v of [start, end, (start + end) / 2, start + (end - start) * 0.123]) {
            const n = relayNormalised(v, p);
            const back = start + Math.pow(n, 1 / skew) * (end - start);
            assert.ok(Math.abs(back - v) <= 1e-9 * Math.max(1, Math.abs(v)), `${v} in ${start}..${end}: ${back}`);
        }
        assert.equal(relayNormalised(start - 5, p), 0);
        assert.equal(relayNormalised(end + 5, p), 1);
        assert.equal(relayHeld(end + 5, p), end);
        assert.equal(relayHeld(start - 5, p), start);
    }
    // a missing or non-positive skew counts as 1
    for (const skew of [undefined, 0, -2, NaN]) assert.equal(relayNormalised(5, { start: 0, end: 10, skew: skew }), 0.5);
    assert.equal(sliderPropsUsable({ start: 0, end: 1 }), true);
    for (const bad of [null, { start: 1, end: 1 }, { start: 0 }, { start: NaN, end: 1 }, { start: "0", end: 1 }]) {
        assert.equal(sliderPropsUsable(bad), false, JSON.stringify(bad));
    }
});

test("HPF and LPF Q slider positions", () => {
    for (const [pos, q] of [[0, 0.3], [242, 0.7], [246, 0.71], [500, 1.73], [1000, 10]]) assert.equal(sliderToQ(pos), q, String(pos));
    for (const [q, pos] of [[0.3, 0], [0.71, 246], [10, 1000], [0.1, 0], [50, 1000]]) assert.equal(__VarloQToSlider(q), pos, String(q));
    // the inverse of the slider mapping, up to the 0.01 rounding of Q
    for (let pos = 0; pos <= 1000; pos += 50) assert.ok(Math.abs(__VarloQToSlider(sliderToQ(pos)) - pos) <= 5, String(pos));
});

test("the relays' choice lists under their page names, in the parameters' choice order", () => {
    const rows = [
        ["__VarloTypes", __VarloTypes, ["DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API"]],
        ["__VarloPhases", __VarloPhases, ["MINIMUM", "NATURAL", "LINEAR"]],
        ["__VarloSlopes", __VarloSlopes, [12, 24, 48]],
        ["__VarloOs", __VarloOs, ["OFF", "2x", "4x", "8x", "16x", "32x"]],
        ["__VarloAgcModes", __VarloAgcModes, ["AVG", "PEAK"]],
    ];
    for (const [name, list, want] of rows) assert.equal(JSON.stringify(list), JSON.stringify(want), name);
    // the model's vocabularies and the relays' lists are one list each
    for (const [model, relay, name] of [[TYPES, __VarloTypes, "__VarloTypes"], [PHASES, __VarloPhases, "__VarloPhases"], [SLOPES, __VarloSlopes, "__VarloSlopes"]]) {
        assert.equal(model === relay, true, name);
    }
});

test("every choice parameter the page relays speaks one of the page's lists, and the defaults are the table's", () => {
    for (const p of PARAMETERS.filter((x) => x.kind === "choice" && x.id !== "ui_size")) {
        assert.deepEqual(pageChoices(p.id).map(String), p.choices, p.id);
        assert.equal(parameterDefault(p.id), pageChoices(p.id)[p.def], p.id);
    }
    for (const p of PARAMETERS.filter((x) => x.kind !== "choice")) assert.equal(parameterDefault(p.id), p.def, p.id);
    assert.throws(() => pageChoices("ui_size"), /no page list/);
    // The page's filter Q differs from the parameters' on purpose.
    assert.equal(parameterDefault("hpf_q"), 0.7);
    assert.equal(PAGE_FILTER_Q, 0.71);
});
