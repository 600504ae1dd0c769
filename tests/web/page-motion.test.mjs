// Without reduced motion the page animates: one frame per animation frame, the
// demo spectrum moving until the host's first frame arrives. How fast frames come
// is the machine's business (bench/ and the open-time report measure it).
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

test("the animation loop draws one frame per animation frame and the demo spectrum moves", async () => {
    const s = await openPage({ reducedMotion: "no-preference" });
    try {
        // Counted in animation frames, not in time: a busy machine only spaces them out.
        const r = await s.page.evaluate(async () => {
            const animationFrame = () => new Promise((res) => requestAnimationFrame(res));
            const drawn = () => window.__VarloWebView.frames;
            const spectrum = () => window.__VarloTest.getSpectrum().dispSpecDb;
            const f0 = drawn();
            for (let k = 0; k < 10; k++) await animationFrame();
            const perTen = drawn() - f0;
            // the spectrum of one drawn frame against the next
            const a = spectrum(), fa = drawn();
            for (let k = 0; k < 100 && drawn() === fa; k++) await animationFrame();
            const b = spectrum();
            return {
                perTen,
                next: drawn() - fa,
                moved: a.some((v, i) => v !== b[i]),
                transition: getComputedStyle(document.querySelector(".pill")).transitionDuration,
                marks: Object.keys(window.__VarloLoadMarks).sort(),
            };
        });
        // the page's frame and this count run in the same animation frames; one may fall either side
        assert.ok(r.perTen >= 9 && r.perTen <= 11, `${r.perTen} frames drawn in 10 animation frames`);
        assert.ok(r.next >= 1, "a frame was drawn");
        assert.ok(r.moved, "the demo spectrum differs between two frames");
        assert.notEqual(r.transition, "0s");
        assert.deepEqual(r.marks, ["t0", "tCanvasSize", "tFirstFrame", "tInitEnd", "tInitStart", "tReady"]);
        assert.deepEqual(s.errors, []);
    } finally {
        await s.close();
    }
});

// The smoothing moves each bin 0.16 of the way to its target every 1/60 s, so
// a second of frames leaves 0.84^60 of the way still to go, at whatever rate
// the frames come. Frames are drawn at chosen animation times, all in one task,
// so that nothing else steps the scene in between.
test("the spectrum smoothing follows time: after 1 s at 30 or 60 frames a second the bins stand where 60 steps of 0.16 put them", async () => {
    const s = await openPage({ reducedMotion: "no-preference" });
    try {
        const runs = await s.page.evaluate(() => {
            const T = window.__VarloTest;
            const silence = new Array(56).fill(-120);
            const levels = Array.from({ length: 56 }, (_, i) => -60 + i);
            // Beyond every animation time the page has drawn at.
            let t = performance.now() + 60000;
            const frames = (periodMs, n) => {
                for (let k = 0; k < n; k++) T.drawFrame(t += periodMs);
                return T.getSpectrum().specDb;
            };
            const out = {};
            for (const fps of [30, 60, 120, 20]) {
                window.__VarloSetSpectrum(silence);
                const start = frames(50, 100);
                window.__VarloSetSpectrum(levels);
                const after = frames(1000 / fps, fps);
                const target = frames(50, 100);
                out[fps] = { start, after, target };
            }
            return out;
        });
        const left = Math.pow(0.84, 60);
        for (const [fps, r] of Object.entries(runs)) {
            for (let i = 0; i < 96; i++) {
                assert.equal(r.start[i], -120, `${fps}/s: bin ${i} settled on the silence first`);
                assert.ok(r.target[i] > -61 && r.target[i] < -4, `${fps}/s: bin ${i} settles on its level`);
                const want = r.target[i] + (r.start[i] - r.target[i]) * left;
                assert.ok(Math.abs(r.after[i] - want) < 1e-9, `${fps}/s: bin ${i} at ${r.after[i]}, 60 steps of 0.16 give ${want}`);
                assert.ok(Math.abs(r.after[i] - runs[60].after[i]) < 1e-9, `${fps}/s: bin ${i} as at 60/s`);
            }
        }
        assert.deepEqual(s.errors, []);
    } finally {
        await s.close();
    }
});
