// The page's generated parameter table: a module of plain data in layout order,
// each choice parameter carrying one of the named lists. (That it matches the
// C++ table is checked by the core tests, which fail while it is stale.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { PARAMETERS, CHOICES, PAGE_FILTER_Q, EDITOR_RELAY_ORDER, PAGE_RELAY_ORDER } from "../../web/src/generated/parameter-table.js";

test("every parameter once, bands first, in layout order", () => {
    assert.equal(PARAMETERS.length, 57);
    const ids = PARAMETERS.map((p) => p.id);
    assert.equal(new Set(ids).size, 57);
    assert.deepEqual(ids.slice(0, 3), ["band1_gain", "band1_freq", "band1_q"]);
    assert.equal(ids.indexOf("band1_cut"), 12);
    assert.equal(ids.indexOf("band2_gain"), 13);
    assert.equal(ids.indexOf("band3_gain"), 25);
    assert.equal(ids.indexOf("type"), 37);
    assert.equal(ids.at(-1), "agc_mode");
    assert.deepEqual(ids.filter((id) => id.endsWith("_cut")), ["band1_cut"]);
});

test("rows are well formed, defaults inside their ranges", () => {
    const lists = Object.values(CHOICES);
    for (const p of PARAMETERS) {
        if (p.kind === "float") {
            assert.deepEqual(Object.keys(p), ["id", "kind", "min", "max", "step", "skew", "def", "unit"], p.id);
            assert.ok(p.min < p.max && p.def >= p.min && p.def <= p.max && p.step >= 0 && p.skew > 0, p.id);
        } else if (p.kind === "choice") {
            assert.deepEqual(Object.keys(p), ["id", "kind", "choices", "def"], p.id);
            assert.ok(lists.some((list) => JSON.stringify(list) === JSON.stringify(p.choices)), p.id);
            assert.ok(Number.isInteger(p.def) && p.def >= 0 && p.def < p.choices.length, p.id);
        } else {
            assert.equal(p.kind, "bool", p.id);
            assert.deepEqual(Object.keys(p), ["id", "kind", "def"], p.id);
            assert.equal(typeof p.def, "boolean", p.id);
        }
    }
});

test("choice lists by name, and the numbers as written", () => {
    assert.deepEqual(Object.keys(CHOICES), ["shape", "channelMode", "type", "phaseMode", "slope", "oversampling", "uiSize", "agcMode"]);
    assert.deepEqual(CHOICES.slope, ["12", "24", "48"]);
    assert.deepEqual(CHOICES.oversampling, ["OFF", "2x", "4x", "8x", "16x", "32x"]);
    const byId = Object.fromEntries(PARAMETERS.map((p) => [p.id, p]));
    assert.equal(byId.band2_gain.step, 0.1);
    assert.equal(byId.band3_freq.skew, 0.19889383);
    assert.equal(byId.hpf_q.def, 0.7);
    assert.deepEqual(byId.lpf_mode.choices, CHOICES.channelMode);
    assert.equal(PAGE_FILTER_Q, 0.71);
});

test("both relay orders name every parameter but the interface size once", () => {
    const relayed = PARAMETERS.map((p) => p.id).filter((id) => id !== "ui_size").sort();
    for (const order of [EDITOR_RELAY_ORDER, PAGE_RELAY_ORDER]) assert.deepEqual([...order].sort(), relayed);
    // The editor keeps band 1's cut with band 1; the page sends it after the bands.
    assert.equal(EDITOR_RELAY_ORDER.indexOf("band1_cut"), 12);
    assert.equal(PAGE_RELAY_ORDER.indexOf("band1_cut"), 36);
    assert.ok(EDITOR_RELAY_ORDER.indexOf("bypass") < EDITOR_RELAY_ORDER.indexOf("delta"));
    assert.ok(PAGE_RELAY_ORDER.indexOf("delta") < PAGE_RELAY_ORDER.indexOf("bypass"));
});
