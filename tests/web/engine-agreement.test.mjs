// The page's curve against the engine's own sections. The engine side comes from
// tests/tools/EngineResponse.cpp: build/engine-response.json when ctest has just
// written it, else the committed copy in fixtures/ (regenerate it with
// `npm run engine-fixture` after a build when the engine's design changes).
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { bands, resetModel, setSampleRate, state, totalDb } from "../../web/src/script/model.js";

const fresh = fileURLToPath(new URL("../../build/engine-response.json", import.meta.url));
const committed = fileURLToPath(new URL("./fixtures/engine-response.json", import.meta.url));
const source = existsSync(fresh) ? fresh : committed;
const engine = JSON.parse(readFileSync(source, "utf8"));

// Where the page knowingly differs from the engine at a point, not a case:
// the page floors every section at -120 dB; the engine has no floor.
const DEEP = -100;
const TOL = 0.001;

function pageFor(c) {
    resetModel();
    setSampleRate(c.rate);
    state.type = c.type;
    c.bands.forEach((b, i) => {
        Object.assign(bands[i], { shape: b.shape, freq: b.freq, gain: b.gain, q: b.q, on: b.on });
        if (i === 0) bands[0].cut = b.cut;
    });
    Object.assign(state.hpf, c.hpf);
    Object.assign(state.lpf, c.lpf);
}

function worst(expected, freqOf) {
    let max = 0, at = null;
    expected.forEach((e, i) => {
        if (e < DEEP) return;
        const d = Math.abs(totalDb(freqOf(i)) - e);
        if (d > max) { max = d; at = freqOf(i); }
    });
    return { max, at };
}

const curveFreq = (i) => 20 * Math.pow(1000, i / 180);
const agcFreq = (i) => 20 * Math.pow(1000, i / 95);

test(`engine response table is complete (${source === fresh ? "fresh from the engine" : "committed fixture"})`, () => {
    assert.ok(engine.cases.length >= 40);
    for (const c of engine.cases) {
        assert.equal(c.curve.length, 181, c.name);
        assert.equal(c.agc.length, 96, c.name);
    }
    const types = new Set(engine.cases.map((c) => c.type));
    const shapes = new Set(engine.cases.flatMap((c) => c.bands.map((b) => b.shape)));
    assert.equal(types.size, 6);
    assert.equal(shapes.size, 6);
});

for (const c of engine.cases) {
    test(`page curve agrees with the engine: ${c.name} at ${c.rate} Hz`, () => {
        pageFor(c);
        const curve = worst(c.curve, curveFreq);
        const agc = worst(c.agc, agcFreq);
        if (c.documented) {
            // the tool must see the documented difference, or the case tests nothing
            assert.ok(Math.max(curve.max, agc.max) > 0.01, `${c.name}: expected a difference (${c.documented})`);
            return;
        }
        assert.ok(curve.max <= TOL, `curve off by ${curve.max.toFixed(5)} dB at ${curve.at?.toFixed(1)} Hz`);
        assert.ok(agc.max <= TOL, `gain-compensation points off by ${agc.max.toFixed(5)} dB at ${agc.at?.toFixed(1)} Hz`);
    });
}
