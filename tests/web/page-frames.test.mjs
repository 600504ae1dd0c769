// With motion the page draws a frame only when something it draws has changed:
// a spectrum frame that differs from the last, the smoothing still converging,
// a model change, the dynamics estimate moving. An unchanged screen costs no
// canvas work and no DOM writes, and a frame paints only the part of the canvas
// that changes, leaving the same pixels as a whole repaint. Everything is
// counted in animation frames, never in time.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

let s;
before(async () => {
    s = await openPage({ reducedMotion: "no-preference" });
    // Helpers inside the page: a frame counter and a spy on the analyser's canvas
    // and on the document.
    await s.page.evaluate(() => {
        const canvas = document.getElementById("analyzer");
        const ctx = canvas.getContext("2d");
        const spy = { canvasCalls: 0, mutations: 0, clears: [] };
        for (const name of ["clearRect", "drawImage", "fill", "stroke", "fillText", "fillRect", "putImageData"]) {
            const original = ctx[name].bind(ctx);
            ctx[name] = (...args) => {
                spy.canvasCalls++;
                if (name === "clearRect") spy.clears.push(args[2] * args[3] / (canvas.width * canvas.height));
                return original(...args);
            };
        }
        new MutationObserver((list) => { spy.mutations += list.length; spy.last = list.map((m) => m.type + " " + (m.target.id || m.target.nodeName) + " " + m.attributeName); })
            .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        window.__spy = spy;
        window.__frames = (n) => new Promise((res) => {
            const step = () => (n-- <= 0 ? res() : requestAnimationFrame(step));
            requestAnimationFrame(step);
        });
        // Repeats a spectrum every other animation frame, as the host does at 30 Hz.
        window.__feed = (levels) => {
            window.__feeding = levels;
            if (window.__feeder) return;
            let odd = false;
            const tick = () => {
                odd = !odd;
                if (odd && window.__feeding) window.__VarloSetSpectrum(window.__feeding);
                window.__feeder = requestAnimationFrame(tick);
            };
            window.__feeder = requestAnimationFrame(tick);
        };
        // Animation frames until the next drawn frame (at most `limit`).
        window.__untilDrawn = async (limit = 120) => {
            const frames = window.__VarloWebView.frames;
            let n = 0;
            while (n < limit && window.__VarloWebView.frames === frames) { await window.__frames(1); n++; }
            return window.__VarloWebView.frames > frames ? n : -1;
        };
        // Waits until no frame has been drawn for `quiet` animation frames in a row.
        window.__quietDocument = async () => {
            for (let i = 0, still = 0, last = -1; i < 3000 && still < 30; i++) {
                await window.__frames(1);
                still = window.__spy.mutations === last ? still + 1 : 0;
                last = window.__spy.mutations;
            }
        };
        // The smoothing steps at most every other animation frame, and its last
        // steps move nothing by a whole pixel: quiet for long enough.
        window.__settle = async (quiet = 120, limit = 3000) => {
            let still = 0, last = window.__VarloWebView.frames;
            for (let i = 0; i < limit && still < quiet; i++) {
                await window.__frames(1);
                const now = window.__VarloWebView.frames;
                still = now === last ? still + 1 : 0;
                last = now;
            }
            return still >= quiet;
        };
    });
    // The open-restore and the preset shown are done with.
    await s.page.waitForFunction(() => window.__VarloRestoreInfo.done);
    await s.page.evaluate(() => window.__quietDocument());
});
after(async () => { await s?.close(); });

const evaluate = (fn, arg) => s.page.evaluate(fn, arg);
const spectrum = (f) => Array.from({ length: 56 }, (_, k) => Math.round(f(k) * 10) / 10);

test("a repeated spectrum frame, once the smoothing has settled, draws nothing: no canvas work, no DOM writes", async () => {
    const r = await evaluate(async (silent) => {
        window.__feed(silent);
        const settled = await window.__settle();
        const frames = window.__VarloWebView.frames, calls = window.__spy.canvasCalls, mutations = window.__spy.mutations;
        const received = window.__VarloWebView.spectrumFrames;
        await window.__frames(120);
        await new Promise((res) => setTimeout(res, 0)); // the mutation records of the last frame
        return {
            settled, drawn: window.__VarloWebView.frames - frames, calls: window.__spy.canvasCalls - calls,
            mutations: window.__spy.mutations - mutations, what: window.__spy.last, received: window.__VarloWebView.spectrumFrames - received,
        };
    }, spectrum(() => -120));
    assert.ok(r.settled, "the frames stop");
    assert.ok(r.received >= 50, `${r.received} host frames arrived meanwhile`);
    assert.equal(r.drawn, 0);
    assert.equal(r.calls, 0, "no canvas work");
    assert.equal(r.mutations, 0, "no DOM writes: " + JSON.stringify(r.what));
});

test("a spectrum frame that differs draws again until the smoothing has settled", async () => {
    const r = await evaluate(async (levels) => {
        await window.__settle();
        const frames = window.__VarloWebView.frames;
        window.__feed(levels[0]);
        const soon = await window.__untilDrawn();
        const settled = await window.__settle();
        const moved = window.__VarloWebView.frames - frames;
        const spec = window.__VarloTest.getSpectrum().specDb;
        window.__feed(levels[1]);
        return { soon, settled, moved, again: await window.__untilDrawn(), spec, dots: window.__VarloTest.lastDotCount() };
    }, [spectrum((k) => -30 - k * 0.5), spectrum((k) => -40 - k * 0.3)]);
    assert.ok(r.soon >= 1 && r.soon <= 4, `drawn within a few animation frames (${r.soon})`);
    assert.ok(r.settled, "and then the frames stop");
    assert.ok(r.moved > 5, `${r.moved} frames while the smoothing converged`);
    assert.ok(Math.abs(r.spec[0] + 30) < 1e-9 && Math.abs(r.spec[95] + 57.5) < 1e-9, "settled on the frame");
    assert.ok(r.dots > 0);
    assert.ok(r.again >= 1 && r.again <= 4, `the next different frame draws again within a few animation frames (${r.again})`);
});

test("a model change draws, and then the frames stop", async () => {
    const r = await evaluate(async () => {
        await window.__settle();
        const frames = window.__VarloWebView.frames;
        document.getElementById("band1On").click();
        const drawn = await window.__untilDrawn();
        const settled = await window.__settle();
        const on = window.__VarloTest.getBands()[0].on;
        document.getElementById("band1On").click();
        await window.__settle();
        return { drawn, settled, on, total: window.__VarloWebView.frames - frames };
    });
    assert.equal(r.on, false);
    assert.ok(r.drawn >= 1 && r.drawn <= 2, `the curve is drawn again at once (${r.drawn} animation frames)`);
    assert.ok(r.settled);
    assert.ok(r.total <= 6, `${r.total} frames for two clicks`);
});

test("the dynamics readout moves, and its frames stop when it settles", async () => {
    const r = await evaluate(async (levels) => {
        const T = window.__VarloTest;
        window.__feed(levels[0]);
        await window.__settle();
        T.setBand(1, { on: true, shape: "BELL", dynOn: true, dynThr: -20, dynRange: -6, dynAtk: 100, dynRel: 80 });
        const frames = window.__VarloWebView.frames;
        window.__feed(levels[1]);
        const readouts = new Set();
        for (let i = 0; i < 30; i++) {
            await window.__frames(1);
            readouts.add(document.getElementById("band2Gr").textContent);
        }
        const settled = await window.__settle();
        const out = { readouts: readouts.size, settled, drawn: window.__VarloWebView.frames - frames, dynCur: T.getBands()[1].dynCur, text: document.getElementById("band2Gr").textContent };
        T.setBand(1, { dynOn: false });
        window.__feed(levels[0]);
        await window.__settle();
        return out;
    }, [spectrum(() => -120), spectrum(() => -8)]);
    assert.ok(r.readouts > 3, `${r.readouts} readouts on the way`);
    assert.ok(r.settled);
    assert.equal(r.dynCur, -6);
    assert.equal(r.text, "\u22126.0 dB");
});

test("frames that paint part of the canvas leave the pixels of a whole repaint", async () => {
    const r = await evaluate(async () => {
        const T = window.__VarloTest;
        const canvas = document.getElementById("analyzer"), ctx = canvas.getContext("2d");
        // What the canvas shows, against a whole repaint of the same scene: the
        // pixels whose premultiplied colour differs by more than `tolerance`.
        const differingFromRepaint = (tolerance) => {
            const shown = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
            T.repaint();
            const whole = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
            const premultiplied = (d, i, k) => (k === 3 ? d[i + 3] : d[i + k] * d[i + 3] / 255);
            const differing = [];
            for (let i = 0; i < shown.length; i += 4) {
                if ([0, 1, 2, 3].some((k) => Math.abs(premultiplied(shown, i, k) - premultiplied(whole, i, k)) > tolerance))
                    differing.push([(i / 4) % canvas.width, Math.floor(i / 4 / canvas.width), [...shown.slice(i, i + 4)], [...whole.slice(i, i + 4)]]);
            }
            return differing;
        };
        const partial = () => {
            const areas = window.__spy.clears.filter((a) => a < 0.999);
            window.__spy.clears.length = 0;
            return { count: areas.length, mean: areas.reduce((a, b) => a + b, 0) / Math.max(1, areas.length) };
        };
        T.setBand(1, { gain: 4, q: 2 });
        T.setFilter("hpf", { on: true, freq: 40 });
        await window.__settle();
        window.__spy.clears.length = 0;

        // A moving spectrum.
        let seed = 7;
        const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
        for (let n = 0; n < 40; n++) {
            window.__feed(Array.from({ length: 56 }, (_, k) => Math.round((-20 - k * 0.8 + 6 * (random() - 0.5)) * 10) / 10));
            await window.__frames(3);
        }
        window.__feed(null);
        await window.__settle();
        const spectrum = { differing: differingFromRepaint(0), ...partial() };

        // A node dragged and a filter moved, frame by frame.
        for (let n = 0; n < 30; n++) {
            T.setBand(1, { freq: 600 + n * 37, gain: 4 - n * 0.25 });
            if (n % 3 === 0) T.setFilter("hpf", { freq: 40 + n });
            await window.__frames(1);
        }
        await window.__settle();
        // The curve's glow is a blur, which the web view may round by a level
        // differently when it is drawn into part of the layer.
        const curve = { differing: differingFromRepaint(2), ...partial() };

        T.setBand(1, { freq: 1000, gain: 0, q: 1 });
        T.setFilter("hpf", { on: false, freq: 20 });
        await window.__settle();
        return { spectrum, curve };
    });
    for (const [what, x] of Object.entries(r)) {
        assert.deepEqual(x.differing.slice(0, 10), [], `${what}: the pixels shown are those of a whole repaint (${x.differing.length} differ)`);
        assert.ok(x.count > 20, `${what}: ${x.count} partial repaints`);
        assert.ok(x.mean < 0.5, `${what}: a partial repaint covers ${(x.mean * 100).toFixed(0)} % of the canvas on average`);
    }
});

// Band I at +12 dB and band II at +6 dB near 80-100 Hz raise the curve above the
// plot there; band III's node, the one left inside it, is dragged with the mouse.
// A move changes the far skirt of band III by hundredths of a pixel down the
// steep bass slope: those points wait for the release, so no move repaints the
// plot up to its top, and the frames after the release leave the pixels of a
// whole repaint.
test("a node drag on a tall curve repaints round the moving part, and the release draws the curve exactly", async () => {
    const node = await evaluate(async (levels) => {
        const T = window.__VarloTest;
        // A still spectrum: only the drag draws.
        window.__VarloSetSpectrum(levels);
        T.setBand(0, { gain: 12, freq: 80 });
        T.setBand(1, { gain: 6, freq: 100 });
        T.setSelected(2);
        await window.__settle();
        const r = document.getElementById("analyzer").getBoundingClientRect(), s = T.currentScale();
        return { x: r.left + T.freqToX(8000) * s, y: r.top + T.dbToY(T.totalDb(8000)) * s, canvasY: T.dbToY(T.totalDb(8000)), scale: s };
    }, spectrum((k) => -30 - k * 0.5));
    await evaluate(() => {
        const ctx = document.getElementById("analyzer").getContext("2d");
        const clear = ctx.clearRect;
        window.__clears = [];
        ctx.clearRect = (x, y, w, h) => { window.__clears.push({ x, y, w, h }); return clear(x, y, w, h); };
        window.__restoreClear = () => { ctx.clearRect = clear; };
    });
    const moves = 12, step = 3;
    await s.page.mouse.move(node.x, node.y);
    await s.page.mouse.down();
    await evaluate(() => window.__settle(10));
    await evaluate(() => { window.__clears.length = 0; });
    for (let i = 1; i <= moves; i++) {
        await s.page.mouse.move(node.x, node.y - step * i * node.scale);
        await evaluate(() => window.__untilDrawn());
    }
    const during = await evaluate(() => window.__clears.splice(0));
    await s.page.mouse.up();
    const r = await evaluate(async () => {
        const T = window.__VarloTest;
        await window.__settle();
        const canvas = document.getElementById("analyzer"), ctx = canvas.getContext("2d");
        const shown = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
        T.repaint();
        const whole = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
        let differing = 0;
        for (let i = 0; i < shown.length; i += 4) {
            for (let k = 0; k < 4; k++) {
                const a = k === 3 ? shown[i + 3] : shown[i + k] * shown[i + 3] / 255, b = k === 3 ? whole[i + 3] : whole[i + k] * whole[i + 3] / 255;
                if (Math.abs(a - b) > 2) { differing++; break; }
            }
        }
        window.__restoreClear();
        const gain3 = T.getBands()[2].gain;
        T.setBand(0, { gain: 0, freq: 80 });
        T.setBand(1, { gain: 0, freq: 1000 });
        T.setBand(2, { gain: 0, freq: 8000 });
        T.setSelected(1);
        await window.__settle();
        return { differing, gain3 };
    });
    assert.ok(r.gain3 > 0, `band III's gain raised by the drag (${r.gain3} dB)`);
    assert.ok(during.length >= moves, `${during.length} repaints for ${moves} moves`);
    // The node ends step * moves pixels higher; its drawing and the curve's glow reach 20 more.
    const highest = Math.min(...during.map((c) => c.y));
    assert.ok(highest > node.canvasY - step * moves - 40, `a move repainted from ${highest} px, the node's highest point is ${node.canvasY - step * moves} px`);
    assert.equal(r.differing, 0, "after the release the canvas shows a whole repaint's pixels");
});
