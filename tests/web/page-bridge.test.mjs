// The page's bridge against a fake host under the real frontend library, on a
// fake clock: the open-restore, host values into the model, the push and its
// encodings, gestures, and the scripts the editor host evaluates.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openHostedPage, SLIDERS, heldValue } from "./support/fake-host.mjs";
import { dragBy, nodePoint } from "./support/pointer.mjs";

async function withPage(opts, fn) {
    const h = await openHostedPage(opts);
    try {
        await fn(h);
        assert.deepEqual(h.errors, []);
    } finally {
        await h.close();
    }
}

const T = (page, expr, arg) => page.evaluate(expr, arg);

test("restore timing: 56 and 55 answers finish at once, 54 and none at 2 s, no library at the first poll", async () => {
    // host values differ from the page's defaults: they must win, and nothing is sent back
    const values = { band2_gain: 3.5, band2_freq: 1234, type: 2, hpf_on: true, hpf_freq: 40, band1_cut: -4, band3_shape: 3 };
    await withPage({ values }, async (h) => {
        const info = await h.info();
        assert.equal(info.done, true, "56 answers, the first ones before the page listened");
        assert.equal(info.finishedAt - info.startedAt, 0, "in the task that made the relays");
        assert.equal(await T(h.page, () => window.__VarloRelaysInitialised()), 56);
        const st = await T(h.page, () => window.__VarloGetState());
        assert.equal(st.bands[1].gain, 3.5);
        assert.equal(st.bands[1].freq, Math.fround(1234));
        assert.equal(st.type, "PULTEC");
        assert.equal(st.hpf.on, true);
        assert.equal(st.hpf.freq, 40);
        assert.equal(st.bands[0].cut, -4);
        assert.equal(st.bands[2].shape, "NOTCH");
        assert.equal(await T(h.page, () => document.getElementById("band2Gain").value), "+3.5 dB");
        await h.page.clock.runFor(500);
        assert.deepEqual(await h.takeLog(), [], "host values are the truth: nothing goes back");
    });
    await withPage({ silent: ["band3_dyn_rel"] }, async (h) => {
        const info = await h.info();
        assert.equal(info.done, true, "55 of 56 finish at once");
        assert.equal(info.finishedAt - info.startedAt, 0, "in the task that made the relays");
    });
    for (const silent of [["band3_dyn_rel", "agc_mode"], SLIDERS.map((r) => r[0]).concat(["bypass", "type"]).concat(["x"])]) {
        await withPage({ silent }, async (h) => {
            await h.page.clock.runFor(1900);
            assert.equal((await h.info()).done, false, "still waiting before 2 s");
            await h.page.clock.runFor(180);
            const info = await h.info();
            assert.equal(info.done, true);
            assert.ok(info.finishedAt - info.startedAt >= 2000 && info.finishedAt - info.startedAt <= 2100, String(info.finishedAt - info.startedAt));
            // a relay that never answered is never sent, even when the page changes its model
            await T(h.page, () => { window.__VarloTest.setBand(2, { dynRel: 500 }); window.__VarloTest.pushParams(); });
            const log = await h.takeLog();
            assert.ok(!log.some((e) => e[1] === "band3_dyn_rel"), JSON.stringify(log));
        });
    }
    await withPage({ answer: "held" }, async (h) => {
        await h.page.clock.runFor(2100);
        assert.equal((await h.info()).done, true, "no answer at all: done by 2.1 s");
        assert.equal(await T(h.page, () => window.__VarloRelaysInitialised()), 0);
        // the end of the restore asked again: late answers still arrive and win
        await T(h.page, () => { window.__fakeHost.values.band2_gain = -2; window.__fakeHost.flush(); });
        assert.equal(await T(h.page, () => window.__VarloGetState().bands[1].gain), -2);
        assert.deepEqual(await h.takeLog(), []);
    });
    await withPage({ noLibrary: true }, async (h) => {
        assert.equal(await T(h.page, () => typeof window.Juce), "undefined");
        await h.page.clock.runFor(79);
        assert.equal((await h.info()).done, false);
        await h.page.clock.runFor(2);
        assert.equal((await h.info()).done, true, "without the library: the first poll at 100 ms");
        assert.equal(await T(h.page, () => window.__VarloRelaysInitialised()), 0);
        assert.equal(await T(h.page, () => window.__VarloWebView.ready), true);
    });
});

// The page's relays, kind by kind, in the order it makes, sends and pulls them:
// the bands' rows band by band, then band 1's cut and the single rows.
const PAGE_ORDER = {
    slider: [1, 2, 3].flatMap((n) => ["gain", "freq", "q", "dyn_thr", "dyn_rng", "dyn_atk", "dyn_rel"].map((s) => `band${n}_${s}`))
        .concat(["band1_cut", "hpf_freq", "hpf_q", "lpf_freq", "lpf_q", "output_gain", "agc_trim"]),
    toggle: [1, 2, 3].flatMap((n) => ["on", "solo", "dyn_on"].map((s) => `band${n}_${s}`))
        .concat(["hpf_on", "lpf_on", "agc", "delta", "bypass"]),
    combo: [1, 2, 3].flatMap((n) => ["shape", "mode"].map((s) => `band${n}_${s}`))
        .concat(["type", "phase_mode", "hpf_slope", "lpf_slope", "hpf_mode", "lpf_mode", "oversampling", "agc_mode"]),
};

test("relays are made and sent kind by kind in the page's order", async () => {
    await withPage({}, async (h) => {
        const made = await T(h.page, () => {
            const relays = window.__VarloTest.getRelays();
            return Object.keys(relays).map((id) => [relays[id].kind, id]);
        });
        const want = [...PAGE_ORDER.slider.map((id) => ["slider", id]), ...PAGE_ORDER.toggle.map((id) => ["toggle", id]),
            ...PAGE_ORDER.combo.map((id) => ["combo", id])];
        assert.equal(want.length, 56);
        assert.deepEqual(made, want);
        // After a load every relay is sent once, in the same order.
        await h.takeLog();
        await T(h.page, () => window.__VarloTest.sendAll());
        const sent = (await h.takeLog()).filter((e) => e[0] === "value").map((e) => e[1]);
        assert.deepEqual(sent, want.map((w) => w[1]));
    });
});

test("host values: tolerances at their boundaries, echoes, combo before choices, NaN and null", async () => {
    await withPage({ valueFirst: ["band2_shape"], values: { band2_shape: 2 } }, async (h) => {
        assert.equal(await T(h.page, () => window.__VarloGetState().bands[1].shape), "HIGH SHELF", "held until the choices came");
        const send = (id, value) => T(h.page, ([id, value]) => window.__fakeHost.send(id, { eventType: "valueChanged", value: value }), [id, value]);
        const model = () => T(h.page, () => window.__VarloGetState());
        // [relay, value within tolerance, value just beyond, read]
        const rows = [
            ["band2_freq", 1000.5, 1000.515625, (s) => s.bands[1].freq, 1000],
            ["band2_gain", 0.05, 0.0625, (s) => s.bands[1].gain, 0],
            ["band2_q", 1.005, 1.0078125, (s) => s.bands[1].q, 1],
            ["hpf_q", 0.704, 0.7075, (s) => s.hpf.q, Math.fround(0.7)],
            ["output_gain", 0.05, 0.0625, (s) => s.agc.outGain, 0],
        ];
        for (const [id, within, beyond, read, start] of rows) {
            await send(id, within);
            assert.equal(read(await model()), start, `${id} ${within} is within tolerance`);
            assert.equal(await T(h.page, (id) => window.__VarloTest.getLastSent()[id], id), within, `${id}: recorded as last sent`);
            await send(id, beyond);
            assert.notEqual(read(await model()), start, `${id} ${beyond} replaces the page's value`);
        }
        assert.equal(await T(h.page, () => document.getElementById("band2Freq").value), "1.0 kHz");
        await h.page.clock.runFor(200);
        assert.deepEqual(await h.takeLog(), [], "no value received from the host is sent back");

        // NaN and null are not values
        await T(h.page, () => { window.Juce.getSliderState("band3_gain").handleEvent({ eventType: "valueChanged", value: NaN }); });
        await send("band3_gain", null);
        await send("band3_on", null);
        assert.equal((await model()).bands[2].gain, 0);
        assert.equal((await model()).bands[2].on, true);

        // the echo of a sent value changes nothing and sends nothing
        await T(h.page, () => { window.__VarloTest.setBand(1, { gain: 3.3 }); window.__VarloTest.pushParams(); });
        await h.page.clock.runFor(100);
        const log = await h.takeLog();
        assert.deepEqual(log.map((e) => e.slice(0, 2)), [["value", "band2_gain"]]);
        assert.equal((await model()).bands[1].gain, 3.3);
    });
});

test("sending: every slider's encoding is the parameter's own conversion; clamped values stay on the page", async () => {
    await withPage({}, async (h) => {
        const ids = SLIDERS.map((r) => r[0]).filter((id) => id !== "agc_trim");
        for (const pick of [(r) => r[1] - 5, (r) => r[1] + (r[2] - r[1]) * 0.3183, (r) => r[2] + 5, (r) => r[1] + (r[2] - r[1]) * 0.9]) {
            const want = {};
            for (const r of SLIDERS) if (ids.includes(r[0])) want[r[0]] = pick(r);
            await T(h.page, (want) => {
                for (const id in want) window.__VarloTest.setRelayModel(id, want[id]);
                window.__VarloTest.pushParams();
            }, want);
            const sent = Object.fromEntries((await h.takeLog()).filter((e) => e[0] === "value").map((e) => [e[1], e[2]]));
            const hostValues = await T(h.page, () => window.__fakeHost.values);
            const model = await T(h.page, (ids) => Object.fromEntries(ids.map((id) => [id, window.__VarloTest.getRelayModel(id)])), ids);
            for (const r of SLIDERS) {
                const id = r[0];
                if (!ids.includes(id)) continue;
                const pageValue = id === "output_gain" ? Math.round(want[id] * 10) / 10 : want[id];
                const expected = heldValue(r, pageValue);
                if (id in sent) assert.ok(Math.abs(sent[id] - expected) <= 1e-9 * Math.max(1, Math.abs(expected)), `${id}: sent ${sent[id]}, parameter holds ${expected}`);
                else assert.ok(Math.abs(hostValues[id] - expected) <= (/freq/.test(id) ? 0.5 : 0.05), `${id} unsent: the host holds ${hostValues[id]}, not ${expected}`);
                // the page holds its value or, after the host's echo, the parameter's
                assert.ok(model[id] >= r[1] && model[id] <= r[2] && Math.abs(model[id] - expected) <= r[3] / 2 + 1e-6,
                    `${id}: the page holds ${model[id]}, the parameter ${expected}`);
            }
        }
        // non-finite values are never sent
        await T(h.page, () => { window.__VarloTest.setBand(1, { gain: NaN, q: Infinity }); window.__VarloTest.setFilter("hpf", { freq: undefined }); window.__VarloTest.pushParams(); });
        assert.deepEqual(await h.takeLog(), []);
    });
});

test("a typed value beyond the parameter's range: the field shows what the parameter holds", async () => {
    // [field, relay, the host's value before, typed, shown after, value sent (null: none, the parameter holds it already)]
    const rows = [
        ["lpfFreqInput", "lpf_freq", 18000, "1000", "2.0 kHz", 2000],
        ["lpfFreqInput", "lpf_freq", 2000, "1000", "2.0 kHz", null],
        ["hpfFreqInput", "hpf_freq", 100, "5", "20 Hz", 20],
        ["hpfFreqInput", "hpf_freq", 500, "1,000 Hz", "500 Hz", null],
        ["band2Gain", "band2_gain", 0, "+25", "+12.0 dB", 12],
        ["band2Gain", "band2_gain", -12, "\u221218", "\u221212.0 dB", null],
    ];
    for (const [field, id, before, typed, shown, sent] of rows) {
        await withPage({ values: { [id]: before } }, async (h) => {
            const p = h.page;
            await dragBy(p, "#" + field, 0, 0, 1);
            await p.keyboard.press("Control+A");
            await p.keyboard.type(typed);
            await p.keyboard.press("Enter");
            const what = `${field} "${typed}" from ${before}`;
            assert.equal(await T(p, (f) => document.getElementById(f).value, field), shown, what);
            const values = (await h.takeLog()).filter((e) => e[0] === "value" && e[1] === id).map((e) => e[2]);
            assert.deepEqual(values, sent === null ? [] : [sent], what);
            assert.equal(await T(p, (id) => window.__fakeHost.values[id], id), sent === null ? before : sent, what);
            await p.clock.runFor(100);
            assert.equal(await T(p, (f) => document.getElementById(f).value, field), shown, what + ", later");
        });
    }
});

test("agc_trim is computed from held values and follows a new sample rate", async () => {
    await withPage({}, async (h) => {
        await T(h.page, () => { window.__VarloTest.setBand(2, { gain: 18, freq: 15000, q: 0.5 }); window.__VarloTest.setAgc(true); window.__VarloTest.pushParams(); });
        const log = await h.takeLog();
        const trim = log.find((e) => e[1] === "agc_trim");
        const comp = await T(h.page, () => window.__VarloTest.getAgcComp());
        assert.equal((await T(h.page, () => window.__VarloGetState())).bands[2].gain, 12);
        // the compensation of the gain the parameter holds, not of the page's +18
        const at12 = await T(h.page, () => { window.__VarloTest.setBand(2, { gain: 12 }); return window.__VarloTest.getAgcComp(); });
        assert.equal(comp, at12);
        assert.ok(Math.abs(trim[2] - Math.round(comp * 100) / 100) < 1e-9, `${trim[2]} vs ${comp}`);
        const frames = await T(h.page, () => window.__VarloWebView.frames);
        await T(h.page, () => window.__VarloSetSampleRate(32000));
        assert.ok(await T(h.page, () => window.__VarloWebView.frames) > frames, "the curve is drawn again");
        const after = await h.takeLog();
        const comp2 = await T(h.page, () => window.__VarloTest.getAgcComp());
        assert.ok(Math.abs(comp2 - comp) > 0.05, `${comp} -> ${comp2}`);
        const trim2 = after.find((e) => e[1] === "agc_trim");
        assert.ok(trim2 && Math.abs(trim2[2] - Math.round(comp2 * 100) / 100) < 1e-9, JSON.stringify(after));
    });
});

test("the editor host's five scripts, word for word", async () => {
    await withPage({}, async (h) => {
        const levels = Array.from({ length: 56 }, (_, i) => (i === 3 ? "-0.0" : (-120 + i).toFixed(1))).join(",");
        const scripts = [
            "if(window.__VarloSetSpectrum)window.__VarloSetSpectrum([" + levels + "]);",
            "if(window.__VarloSetSampleRate)window.__VarloSetSampleRate(96000);",
            "window.__VarloWebView&&window.__VarloWebView.ready?1:0",
            "window.__VarloWebView?(window.__VarloWebView.ready?1:0):-1",
            "window.__VarloRelaysInitialised?window.__VarloRelaysInitialised():-1",
        ];
        const results = [];
        for (const s of scripts) results.push(await h.page.evaluate(s));
        assert.deepEqual(results.slice(2), [1, 1, 56]);
        const r = await T(h.page, () => ({ frames: window.__VarloWebView.spectrumFrames, spec: window.__VarloRealSpectrum, fs: window.__VarloTest.getFs() }));
        assert.equal(r.frames, 1);
        assert.equal(r.spec.length, 56);
        assert.ok(Object.is(r.spec[3], -0));
        assert.equal(r.fs, 96000);
        // before the page defines its globals, each script is harmless
        const blank = await h.page.context().newPage();
        const early = [];
        for (const s of scripts) early.push(await blank.evaluate(s));
        assert.deepEqual(early, [undefined, undefined, 0, -1, -1]);
        await blank.close();
    });
});

// The log's shape: each gesture begins, its values follow, and its last value
// (the model's final one) comes before its end.
function assertGesture(log, id, finalValue) {
    const mine = log.filter((e) => e[1] === id);
    assert.ok(mine.length >= 3, `${id}: ${JSON.stringify(log)}`);
    assert.equal(mine[0][0], "begin", JSON.stringify(mine));
    assert.equal(mine[mine.length - 1][0], "end", JSON.stringify(mine));
    assert.equal(mine.filter((e) => e[0] === "begin").length, 1);
    assert.equal(mine.filter((e) => e[0] === "end").length, 1);
    const values = mine.filter((e) => e[0] === "value");
    assert.ok(values.length >= 1, `${id}: no value`);
    assert.ok(Math.abs(values[values.length - 1][2] - finalValue) < 1e-6, `${id}: last value ${values[values.length - 1][2]}, the page holds ${finalValue}`);
}

test("gestures: drags, typed values, sliders and node drags end after their last value", async () => {
    await withPage({}, async (h) => {
        const p = h.page;
        const model = () => T(p, () => window.__VarloGetState());
        await dragBy(p, "#band2Gain", 0, -200);
        assert.equal((await model()).bands[1].gain, 12, "+18 on the page range, +12 held");
        assertGesture(await h.takeLog(), "band2_gain", 12);
        assert.equal(await T(p, () => document.getElementById("band2Gain").value), "+12.0 dB");

        // click, type with a thousands comma, Enter: one gesture around the value
        await dragBy(p, "#band2Freq", 0, 0, 1);
        await p.keyboard.press("Control+A");
        await p.keyboard.type("1,500 Hz");
        await p.keyboard.press("Enter");
        assert.equal((await model()).bands[1].freq, 1500);
        assert.deepEqual(await h.takeLog(), [["begin", "band2_freq"], ["value", "band2_freq", 1500], ["end", "band2_freq"]]);

        // click into a field and leave it: nothing changes, nothing is sent
        await T(p, () => { window.__VarloTest.setBand(2, { on: false, freq: 1234 }); window.__VarloTest.pushParams(); });
        await h.takeLog();
        await dragBy(p, "#band3Freq", 0, 0, 1);
        await p.mouse.click(5, 5);
        assert.equal((await model()).bands[2].freq, 1234);
        assert.equal((await model()).bands[2].on, false);
        assert.deepEqual((await h.takeLog()).filter((e) => e[0] === "value"), []);

        await T(p, () => { window.__VarloTest.setType("PULTEC"); window.__VarloTest.syncBand(0); });
        await h.takeLog();
        await dragBy(p, "#band1Cut", 0, 40);
        const cut = (await model()).bands[0].cut;
        assert.equal(cut, -3, "12 dB per 160 pixels");
        assertGesture(await h.takeLog(), "band1_cut", cut);

        await dragBy(p, "#hpfQ", 60, 0);
        assertGesture(await h.takeLog(), "hpf_q", (await model()).hpf.q);
        await dragBy(p, "#lpfFreqInput", 0, 30);
        assertGesture(await h.takeLog(), "lpf_freq", (await model()).lpf.freq);

        await T(p, () => { window.__VarloTest.setBand(1, { dynOn: true }); window.__VarloTest.syncBand(1); });
        await h.takeLog();
        await dragBy(p, "#band2Thr", -50, 0);
        assertGesture(await h.takeLog(), "band2_dyn_thr", (await model()).bands[1].dynThr);

        // a node drag: gain and frequency, both ended after their last values
        const xy = await nodePoint(p, 1);
        await p.mouse.move(xy[0], xy[1]);
        await p.mouse.down();
        await p.mouse.move(xy[0] + 30, xy[1] + 40, { steps: 3 });
        await p.mouse.up();
        const log = await h.takeLog();
        const b2 = (await model()).bands[1];
        assertGesture(log, "band2_gain", b2.gain);
        assertGesture(log, "band2_freq", b2.freq);
        const order = log.filter((e) => e[0] !== "value" && e[1].startsWith("band2_"));
        assert.deepEqual(order, [["begin", "band2_gain"], ["begin", "band2_freq"], ["end", "band2_gain"], ["end", "band2_freq"]]);
    });
});

test("before the restore ends: a moved control goes back unless a preset was picked; the end-of-restore hook", async () => {
    const silent = ["band3_dyn_rel", "agc_mode"];
    for (const picked of [false, true]) {
        await withPage({ silent }, async (h) => {
            const p = h.page;
            await h.page.clock.runFor(480);
            await T(p, (picked) => {
                window.__VarloTest.setBand(1, { gain: 5 });
                window.__VarloTest.syncBand(1);
                if (picked) window.__VarloTest.markPresetPicked();
                window.__hookSaw = [];
                window.__VarloTest.onRestoreDone(() => window.__hookSaw.push(window.__VarloRestoreInfo.done, window.__VarloGetState().bands[1].gain));
            }, picked);
            assert.deepEqual(await h.takeLog(), [], "nothing is sent before the restore ends");
            await h.page.clock.runFor(1600);
            assert.equal((await h.info()).done, true);
            assert.deepEqual(await T(p, () => window.__hookSaw), [true, picked ? 5 : 0]);
            const log = await h.takeLog();
            assert.equal((await T(p, () => window.__VarloGetState())).bands[1].gain, picked ? 5 : 0);
            assert.deepEqual(log, picked ? [["value", "band2_gain", 5]] : []);
            // the hook a preset load uses: every relay the host told us about, once
            await T(p, () => window.__VarloTest.sendAll());
            const all = await h.takeLog();
            assert.equal(all.length, 54);
            assert.ok(!all.some((e) => silent.includes(e[1])));
        });
    }
});

test("reduced motion: moving an HPF Q slider redraws and sends at once", async () => {
    await withPage({}, async (h) => {
        const r = await T(h.page, () => {
            const frames = window.__VarloWebView.frames, q = document.getElementById("hpfQ");
            q.value = "500";
            q.dispatchEvent(new Event("input", { bubbles: true }));
            return [window.__VarloWebView.frames - frames, window.__fakeHost.log.slice()];
        });
        assert.ok(r[0] >= 1);
        assert.deepEqual(r[1].filter((e) => e[1] === "hpf_q"), [["value", "hpf_q", 1.73]]);
    });
});

test("with motion: a model change is sent within one animation frame", async () => {
    await withPage({ reducedMotion: "no-preference" }, async (h) => {
        await T(h.page, () => window.__VarloTest.setBand(0, { freq: 250 }));
        assert.deepEqual(await h.takeLog(), []);
        await h.page.clock.runFor(20);
        const log = await h.takeLog();
        assert.equal(log.length, 1, JSON.stringify(log));
        assert.deepEqual(log[0].slice(0, 2), ["value", "band1_freq"]);
        assert.ok(Math.abs(log[0][2] - 250) < 1e-9);
    });
});
