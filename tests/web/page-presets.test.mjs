// Preset states and the preset store's rules, imported from the page's modules in
// node: the factory table against its transcription, load and snapshot, equality
// at its bounds, malformed states, the host's file names, saving decisions, the
// local store and the choice of the preset shown after the editor opens.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { bands, resetModel, state } from "../../web/src/script/model.js";
import {
    applyPresetStateToModel, completePresetState, defaultPresetState, FACTORY, FACTORY_PRESETS, factoryPresetState,
    __VarloPresetStateEquals, snapshotCurrentState
} from "../../web/src/script/presets.js";
import {
    loadLocalPresets, matchPresetByValues, mergePresetLists, normalisePresetText, parsePresetList, presetFileKey,
    presetSaveDecision, removePresetRecord, resolvePresetIndex, upsertPresetRecord, writeLocalPresetChange
} from "../../web/src/script/preset-store.js";
import { SLIDERS, COMBOS, heldValue } from "./support/fake-host.mjs";

const PARAMETER = Object.fromEntries([
    ...SLIDERS.map((r) => [r[0], { kind: "slider", start: r[1], end: r[2], row: r }]),
    ...COMBOS.map((r) => [r[0], { kind: "combo", choices: r[1] }]),
]);
// What the parameter holds of a value the page sends: snapped, clamped, a 32-bit float.
const hostQuantise = (id, v) => Math.fround(heldValue(PARAMETER[id].row, v));

const table = JSON.parse(readFileSync(new URL("./fixtures/factory-presets.json", import.meta.url), "utf8"));
const fresh = () => resetModel();
// A value as JSON carries it: what the comparisons below see.
const json = (value) => JSON.parse(JSON.stringify(value));

// The holder and key of the member a path such as "bands[0].freq" names.
function member(obj, path) {
    const keys = path.replace(/\[(\d+)\]/g, ".$1").split(".");
    const key = keys.pop();
    return [keys.reduce((o, k) => o[k], obj), key];
}

function parseBandCell(cell) {
    const parts = cell.split(" / ");
    return { freq: Number(parts[0]), shape: parts[1], gain: Number(parts[2]), q: Number(parts[3]), mode: parts[4], dyn: parts[5] === "dyn" };
}

function parseFilterCell(cell) {
    const [sw, freq] = cell.split(" ");
    return { on: sw === "on", freq: Number(freq) };
}

// [parameter id, value] of every ranged or listed member of a preset state.
function stateParameters(s) {
    const out = [["type", s.type], ["phase_mode", s.phaseMode], ["output_gain", s.outGain], ["agc_mode", s.agcMode]];
    s.bands.forEach((b, i) => {
        const id = (x) => "band" + (i + 1) + "_" + x;
        out.push([id("freq"), b.freq], [id("gain"), b.gain], [id("q"), b.q], [id("shape"), b.shape], [id("mode"), b.mode],
            [id("dyn_thr"), b.dynThr], [id("dyn_rng"), b.dynRange], [id("dyn_atk"), b.dynAtk], [id("dyn_rel"), b.dynRel]);
    });
    for (const f of ["hpf", "lpf"]) {
        out.push([f + "_freq", s[f].freq], [f + "_q", s[f].q], [f + "_slope", String(s[f].slope)], [f + "_mode", s[f].mode]);
    }
    return out;
}

test("the factory table holds every cell of the product table, in order", () => {
    fresh();
    const names = json(FACTORY_PRESETS);
    assert.deepEqual(names, ["Default", ...table.rows.map((r) => r[1])]);
    assert.deepEqual(json(FACTORY[0]), { name: "Default" });
    const states = json(FACTORY.map(factoryPresetState));
    assert.deepEqual(states[0], json(defaultPresetState()));
    const dynOn = new Map(table.dynamicsOn.map((d) => [d.preset + "/" + d.band, d]));
    table.rows.forEach((row, k) => {
        const i = k + 1;
        const [num, name, category, type, phase, agc, outGain, hpf, lpf, ...bandCells] = row;
        const entry = json(FACTORY[i]);
        const s = states[i];
        const where = `#${num} ${name}`;
        assert.equal(Number(num), i, where);
        assert.equal(entry.name, name, where);
        assert.equal(entry.category, category, where);
        assert.equal(entry.author, table.author, where);
        assert.equal(s.type, type, where);
        assert.equal(s.phaseMode, phase, where);
        assert.equal(s.agcOn, agc !== "off", where + " AGC");
        assert.equal(s.agcMode, agc === "off" ? "AVG" : agc.split(", ")[1], where + " AGC mode");
        assert.equal(s.outGain, Number(outGain), where + " output gain");
        for (const [key, cell] of [["hpf", hpf], ["lpf", lpf]]) {
            assert.deepEqual(s[key], { ...parseFilterCell(cell), ...table.filters }, where + " " + key);
        }
        bandCells.forEach((cell, b) => {
            const c = parseBandCell(cell);
            const d = dynOn.get(name + "/" + (b + 1));
            assert.equal(c.dyn, !!d, where + " band " + (b + 1) + " dyn list");
            const dyn = d || table.dynamicsOff;
            assert.deepEqual(s.bands[b], {
                freq: c.freq, gain: c.gain, q: c.q, shape: c.shape, mode: c.mode, on: true, dynOn: c.dyn,
                dynThr: dyn.threshold, dynRange: dyn.range, dynAtk: dyn.attack, dynRel: dyn.release,
            }, where + " band " + (b + 1));
        });
    });
    assert.equal(table.dynamicsOn.length, 5);
});

test("every factory value lies inside its parameter's range or list", () => {
    fresh();
    const states = json(FACTORY.map(factoryPresetState));
    states.forEach((s, i) => {
        for (const [id, v] of stateParameters(s)) {
            const p = PARAMETER[id];
            if (p.kind === "combo") assert.ok(p.choices.includes(v), `${i} ${id} ${v}`);
            else assert.ok(Number.isFinite(v) && v >= p.start && v <= p.end, `${i} ${id} ${v}`);
        }
    });
});

test("every factory preset loads and snapshots as itself, and still matches after the host quantises it", () => {
    fresh();
    const count = FACTORY.length;
    assert.equal(count, 25);
    for (let i = 0; i < count; i++) {
        // Disturb what a load resets first.
        bands[1].solo = true; bands[1].soloPrevOn = false; bands[0].cut = -6; bands[2].dynCur = -3; state.os = '4x'; state.bypass = true; state.delta = true;
        applyPresetStateToModel(factoryPresetState(FACTORY[i]));
        assert.deepEqual(json(snapshotCurrentState()), json(factoryPresetState(FACTORY[i])), `index ${i}`);
        assert.deepEqual(json([bands.map((b) => [b.solo, b.soloPrevOn, b.dynCur]), bands[0].cut, state.os, state.bypass, state.delta]),
            [[[false, null, 0], [false, null, 0], [false, null, 0]], 0, "4x", true, true], `index ${i}: resets`);
        assert.equal(snapshotCurrentState().bands === snapshotCurrentState().bands || snapshotCurrentState().hpf === state.hpf, false);

        const s = json(snapshotCurrentState());
        s.bands.forEach((b, k) => {
            const id = (x) => "band" + (k + 1) + "_" + x;
            for (const [m, x] of [["freq", "freq"], ["gain", "gain"], ["q", "q"], ["dynThr", "dyn_thr"], ["dynRange", "dyn_rng"], ["dynAtk", "dyn_atk"], ["dynRel", "dyn_rel"]]) b[m] = hostQuantise(id(x), b[m]);
        });
        for (const f of ["hpf", "lpf"]) { s[f].freq = hostQuantise(f + "_freq", s[f].freq); s[f].q = hostQuantise(f + "_q", s[f].q); }
        s.outGain = hostQuantise("output_gain", s.outGain);
        assert.equal(matchPresetByValues(s, []), i, `index ${i} after quantising`);
    }
    // The parameters' own defaults (filter Q 0.7) show as "Default".
    const d = json(defaultPresetState());
    d.hpf.q = 0.7; d.lpf.q = 0.7;
    assert.equal(matchPresetByValues(d, []), 0);
});

test("equality holds up to each tolerance and no further", () => {
    fresh();
    const cases = [
        ["bands[0].freq", 0.5], ["bands[1].gain", 0.05], ["bands[2].q", 0.05], ["bands[0].dynThr", 0.05],
        ["bands[1].dynRange", 0.05], ["bands[2].dynAtk", 0.11], ["bands[0].dynRel", 1.1],
        ["hpf.freq", 0.5], ["hpf.q", 0.05], ["lpf.freq", 0.5], ["lpf.q", 0.05], ["outGain", 0.05],
    ];
    for (const [path, tol] of cases) {
        for (const [delta, equal] of [[tol, true], [-tol, true], [tol + 0.001, false], [-(tol + 0.001), false]]) {
            const got = (() => {
                const a = factoryPresetState(FACTORY[3]); const b = factoryPresetState(FACTORY[3]);
                const [holder, key] = member(b, path);
                holder[key] = Math.round((holder[key] + delta) * 1e6) / 1e6; return __VarloPresetStateEquals(a, b);
            })();
            assert.equal(got, equal, `${path} ${delta}`);
        }
    }
    const exact = [["type", "SSL"], ["phaseMode", "MINIMUM"], ["agcOn", false], ["agcMode", "PEAK"], ["hpf.on", false],
        ["hpf.slope", 24], ["lpf.mode", "MID"], ["bands[0].shape", "BELL"], ["bands[1].mode", "SIDE"],
        ["bands[2].on", false], ["bands[0].dynOn", true]];
    for (const [path, other] of exact) {
        assert.equal((() => {
            const a = factoryPresetState(FACTORY[3]); const b = factoryPresetState(FACTORY[3]);
            const [holder, key] = member(b, path);
            holder[key] = other; return __VarloPresetStateEquals(a, b);
        })(), false, path);
    }
    assert.equal(__VarloPresetStateEquals(null, defaultPresetState()), false);
    assert.equal(__VarloPresetStateEquals(defaultPresetState(), undefined), false);
    assert.equal(__VarloPresetStateEquals('x', defaultPresetState()), false);
    // A missing AGC mode counts as AVG.
    assert.equal((() => { const b = defaultPresetState(); delete b.agcMode; return __VarloPresetStateEquals(defaultPresetState(), b); })(), true);
});

// Each makes a new malformed state.
const MALFORMED = [
    () => ({}),
    () => ({ bands: null, hpf: 3, lpf: 'x', agcOn: 'yes', outGain: NaN }),
    () => ({ type: 'LOUD', phaseMode: 7, agcMode: 'RMS', outGain: Infinity }),
    () => ({ bands: [{ freq: -Infinity, gain: NaN, q: '2', shape: 'BUMP', mode: 'LEFT', on: 'no', dynOn: {} }] }),
    () => ({ bands: [null, 5, 'band', []], hpf: { slope: 36, q: null, freq: '100', mode: null } }),
    () => ({ bands: { 0: {} }, lpf: { on: 1, slope: '48' } }),
    () => [],
    () => Object.create(null),
];

test("a malformed state is completed from the default state and loads whole", () => {
    fresh();
    for (const make of MALFORMED) {
        const expr = String(make);
        const s = json(completePresetState(make()));
        for (const [id, v] of stateParameters(s)) {
            const p = PARAMETER[id];
            if (p.kind === "combo") assert.ok(p.choices.includes(v), `${expr}: ${id} ${v}`);
            else assert.ok(Number.isFinite(v), `${expr}: ${id} ${v}`);
        }
        assert.equal(s.bands.length, 3);
        for (const b of s.bands) assert.equal(typeof b.on, "boolean");
        assert.doesNotThrow(() => applyPresetStateToModel(make()), expr);
        assert.equal(__VarloPresetStateEquals(snapshotCurrentState(), completePresetState(make())), true, expr);
        assert.doesNotThrow(() => __VarloPresetStateEquals(make(), make()));
        assert.doesNotThrow(() => matchPresetByValues(make(), [{ name: 'x', snap: make() }]));
    }
    // What a member holds when it is usable is kept; only the rest is filled in.
    const s = json(completePresetState({ type: 'API', bands: [{ freq: 300, gain: NaN, shape: 'NOTCH' }], hpf: { slope: '48', on: 1 } }));
    const d = json(defaultPresetState());
    assert.equal(s.type, "API");
    assert.deepEqual(s.bands[0], { ...d.bands[0], freq: 300, shape: "NOTCH" });
    assert.deepEqual(s.bands[1], d.bands[1]);
    assert.deepEqual(s.hpf, { ...d.hpf, slope: 48, on: true });
    assert.deepEqual(Object.keys(s), Object.keys(d), "member order of the default state");
});

// A factory entry's forms, step by step: [entry, what differs from the default state].
// The table's own shape is covered by the transcription test above.
const ENTRY_FORMS = [
    // the example of an entry in the short forms
    [{ hpf: 80, lpf: { freq: 9000 }, agc: true, outGain: 3 },
        { "hpf.on": true, "hpf.freq": 80, "lpf.on": true, "lpf.freq": 9000, agcOn: true, outGain: 3 }],
    // type and phase: only when non-empty
    [{ type: "SSL", phase: "LINEAR" }, { type: "SSL", phaseMode: "LINEAR" }],
    [{ type: "", phase: null }, {}],
    [{ type: 0, phase: false }, {}],
    // filters: a number, an object with and without "on", present values only, a non-empty mode
    [{ lpf: 12000 }, { "lpf.on": true, "lpf.freq": 12000 }],
    [{ hpf: { on: false, freq: 150, q: 2, slope: 48, mode: "MID" } }, { "hpf.freq": 150, "hpf.q": 2, "hpf.slope": 48, "hpf.mode": "MID" }],
    [{ hpf: { on: 1 } }, { "hpf.on": true }],
    [{ hpf: {} }, { "hpf.on": true }],
    [{ hpf: { on: null, freq: null, q: undefined, slope: null, mode: "" } }, { "hpf.on": true }],
    [{ lpf: { freq: 0, mode: 0 } }, { "lpf.on": true, "lpf.freq": 0 }],
    [{ hpf: null, lpf: undefined }, {}],
    // AGC: an object (a missing "on" is off), or a bare value taken as a switch
    [{ agc: { on: true, outGain: -2, mode: "PEAK" } }, { agcOn: true, outGain: -2, agcMode: "PEAK" }],
    [{ agc: { outGain: 1.5 } }, { outGain: 1.5 }],
    [{ agc: { on: true, mode: "" } }, { agcOn: true }],
    [{ agc: 1 }, { agcOn: true }],
    [{ agc: "yes" }, { agcOn: true }],
    [{ agc: 0 }, {}],
    [{ agc: null }, {}],
    // a top-level output gain comes after the AGC's, and wins
    [{ agc: { on: true, outGain: -4 }, outGain: 2 }, { agcOn: true, outGain: 2 }],
    [{ outGain: 0, agc: { outGain: 5 } }, { outGain: 0 }],
    // bands: present numbers, non-empty texts, switches as booleans, "dyn" into "dynOn"
    [{ bands: [{ freq: 50, gain: 0, q: 2, shape: "NOTCH", mode: "SIDE", on: 0, dyn: 1, dynThr: -30, dynRange: 0, dynAtk: 1, dynRel: 500 }] },
        { "bands[0].freq": 50, "bands[0].q": 2, "bands[0].shape": "NOTCH", "bands[0].mode": "SIDE", "bands[0].on": false, "bands[0].dynOn": true,
            "bands[0].dynThr": -30, "bands[0].dynRange": 0, "bands[0].dynAtk": 1, "bands[0].dynRel": 500 }],
    [{ bands: [null, { gain: 3, shape: "", mode: null, on: null, dyn: null }, 0] }, { "bands[1].gain": 3 }],
    [{ bands: [undefined, undefined, { dyn: false, dynOn: true, on: true }] }, {}],
    [{ bands: [{}, {}, {}, { freq: 99 }] }, {}],
    [{ bands: "BELL" }, {}],
    // nothing but a name: the default state
    [{ name: "Default" }, {}],
    [null, {}],
];

test("a factory entry's forms build their state step by step", () => {
    for (const [entry, changes] of ENTRY_FORMS) {
        const want = defaultPresetState();
        for (const [path, v] of Object.entries(changes)) {
            const [holder, key] = member(want, path);
            holder[key] = v;
        }
        const got = factoryPresetState(entry);
        assert.deepEqual(got, want, JSON.stringify(entry));
        assert.deepEqual(JSON.stringify(got), JSON.stringify(want), "member order of the default state: " + JSON.stringify(entry));
    }
    // a new state every time: nothing of the entry or an earlier state is shared
    const entry = { hpf: { freq: 100 }, bands: [{ freq: 60 }] };
    const a = factoryPresetState(entry);
    a.hpf.freq = 1;
    a.bands[0].freq = 2;
    assert.deepEqual([entry.hpf.freq, entry.bands[0].freq, factoryPresetState(entry).hpf.freq], [100, 60, 100]);
});

test("names map to the host's file names", () => {
    fresh();
    const cases = [
        ["  Warm Bus  ", "Warm Bus.json"],
        ["a/b:c", "a_b_c.json"],
        ["Café", "Caf_.json"],
        ["..Mix..", "Mix.json"],
        ["...", null], ["", null], ["   ", null],
        [". .", " .json"],
        [".  x", "  x.json"],
        ["x".repeat(63) + "  yz", "x".repeat(63) + ".json"],
        ["what?", "what_.json"], ["what*", "what_.json"],
        ["tab\there", "tab_here.json"],
        ["😀", "_.json"],
    ];
    for (const [name, file] of cases) assert.equal(presetFileKey(name), file, JSON.stringify(name));
    assert.equal(normalisePresetText('  Deep   Bass \t Mix '), "Deep Bass Mix");
});

test("SAVE's decision: empty, replace, invalid, collision or append", () => {
    fresh();
    const list = [{ name: "what?", snap: {} }, { name: "Bass", snap: {} }, { name: "Bass", snap: {} }];
    const cases = [
        ["", true, { kind: "empty" }],
        ["Bass", true, { kind: "replace", pos: 2 }],
        ["bass", true, { kind: "append" }],
        ["what*", true, { kind: "collision", other: "what?" }],
        ["what*", false, { kind: "append" }],
        ["...", true, { kind: "invalid" }],
        ["...", false, { kind: "append" }],
        ["Velvet Horizon", true, { kind: "append" }],
    ];
    for (const [name, native, want] of cases) {
        assert.deepEqual(json(presetSaveDecision(list, name, native)), want, `${name} ${native}`);
    }
});

function memoryStorage(initial, { throws = false } = {}) {
    const data = new Map(Object.entries(initial));
    return {
        data,
        getItem(k) { if (throws) throw new Error("denied"); return data.has(k) ? data.get(k) : null; },
        setItem(k, v) { if (throws) throw new Error("quota"); data.set(k, String(v)); },
    };
}

test("the local store keeps what it cannot read and survives failing storage", () => {
    fresh();
    const rec = (name, extra = {}) => ({ name, author: "", snap: { type: "SSL" }, ...extra });
    // A list with records the page cannot use: a change keeps them all.
    const odd = [rec("A"), { name: 5, snap: {} }, "junk", rec("B", { future: 1 })];
    const s1 = memoryStorage({ "varlo-user-presets": JSON.stringify(odd) });
    assert.deepEqual(json(loadLocalPresets(s1).map((p) => p.name)), ["A", "B"]);
    assert.equal(writeLocalPresetChange(s1, (l) => upsertPresetRecord(l, { name: 'C', author: 'me', snap: {} })), true);
    assert.equal(writeLocalPresetChange(s1, (l) => upsertPresetRecord(l, { name: 'A', author: 'x', snap: { type: 'API' } })), true);
    assert.equal(writeLocalPresetChange(s1, (l) => removePresetRecord(l, 'B')), true);
    assert.deepEqual(JSON.parse(s1.data.get("varlo-user-presets")),
        [{ name: "A", author: "x", snap: { type: "API" } }, { name: 5, snap: {} }, "junk", { name: "C", author: "me", snap: {} }]);
    // Corrupt text: reads give nothing, the first write keeps the text aside.
    const s2 = memoryStorage({ "varlo-user-presets": "{not json" });
    assert.equal(loadLocalPresets(s2).length, 0);
    assert.equal(writeLocalPresetChange(s2, (l) => upsertPresetRecord(l, { name: 'N', author: '', snap: {} })), true);
    assert.equal(s2.data.get("varlo-user-presets-unreadable"), "{not json");
    assert.deepEqual(JSON.parse(s2.data.get("varlo-user-presets")).map((p) => p.name), ["N"]);
    // Storage that throws, or none: empty reads, failed writes, no exception.
    const s3 = memoryStorage({}, { throws: true });
    assert.equal(loadLocalPresets(s3).length, 0);
    assert.equal(writeLocalPresetChange(s3, (l) => l.push(1)), false);
    assert.equal(loadLocalPresets(null).length + (writeLocalPresetChange(null, () => {}) ? 1 : 0), 0);
    // Store answers: JSON text or a value; anything but an array is no list.
    assert.deepEqual(json([parsePresetList('[]'), parsePresetList('{}'), parsePresetList('nope'), parsePresetList(null), parsePresetList([{ name: 'x', snap: { a: 1 } }, { name: 'y', snap: 'str' }, { name: 'z' }])]),
        [[], null, null, null, [{ name: "x", author: "", category: "", snap: { a: 1 } }]]);
    assert.deepEqual(json(mergePresetLists([{ name: 'a' }, { name: 'b' }], [{ name: 'b' }, { name: 'c' }]).map((p) => p.name)), ["a", "b", "c"]);
});

test("the preset shown after opening: stored, stored by name, matched or none", () => {
    fresh();
    const names = [...json(FACTORY_PRESETS), "Mine", "Golden Hour"];
    const cases = [
        [{ index: 3, name: "Golden Hour" }, 7, { index: 3, method: "stored" }],
        [{ index: 25, name: "Mine" }, -1, { index: 25, method: "stored" }],
        [{ index: 25, name: "Golden Hour" }, -1, { index: 3, method: "stored-by-name" }],
        [{ index: 40, name: "Mine" }, -1, { index: 25, method: "stored-by-name" }],
        [{ index: 26, name: "Golden Hour" }, -1, { index: 26, method: "stored" }],
        [{ index: 5, name: "Gone" }, 9, { index: 9, method: "matched" }],
        [{ index: 5, name: "Gone" }, -1, { index: -1, method: "none" }],
        [{ index: 4 }, -1, { index: -1, method: "none" }],
        [{ index: 0 }, -1, { index: -1, method: "none" }],
        [{ index: 0, name: "Default" }, -1, { index: 0, method: "stored" }],
        [{ index: -1, name: "" }, 0, { index: 0, method: "matched" }],
        [null, -1, { index: -1, method: "none" }],
        [{ index: "3", name: "Golden Hour" }, -1, { index: -1, method: "none" }],
    ];
    for (const [sel, match, want] of cases) {
        const r = json(resolvePresetIndex(names, sel, () => match));
        assert.equal(r.index, want.index, JSON.stringify(sel));
        assert.equal(r.method, want.method, JSON.stringify(sel));
        assert.equal(r.matchedIndex, want.index);
        const stored = sel && typeof sel.index === "number" && sel.index >= 0;
        assert.equal(r.storedIndex, stored ? sel.index : -1);
        assert.equal(r.storedName, stored && typeof sel.name === "string" ? sel.name : "");
    }
});

test("the model starts in the default state, the parameters' defaults with the page's filter Q", () => {
    fresh();
    assert.deepEqual(json(snapshotCurrentState()), json(defaultPresetState()));
    assert.deepEqual([state.hpf.q, state.lpf.q], [0.71, 0.71]);
    assert.deepEqual(bands.map((b) => [b.freq, b.dynThr, b.dynRange, b.dynAtk, b.dynRel]),
        [[80, -20, -5, 8, 100], [1000, -18, -4, 5, 80], [8000, -16, -4, 3, 60]]);
    assert.deepEqual([state.type, state.phaseMode, state.os, state.hpf.slope, state.lpf.freq], ["DIGITAL", "NATURAL", "OFF", 24, 18000]);
});
