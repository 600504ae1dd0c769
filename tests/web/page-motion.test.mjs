// Without reduced motion the page animates: one frame per animation frame, the
// demo spectrum moving until the host's first frame arrives.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

test("the animation loop draws continuously and the demo spectrum moves", async () => {
    const s = await openPage({ reducedMotion: "no-preference" });
    try {
        const r = await s.page.evaluate(async () => {
            const wait = (ms) => new Promise((res) => setTimeout(res, ms));
            const f0 = window.__VarloWebView.frames;
            const a = window.__VarloTest.getSpectrum().dispSpecDb;
            await wait(400);
            const b = window.__VarloTest.getSpectrum().dispSpecDb;
            return {
                frames: window.__VarloWebView.frames - f0,
                moved: a.some((v, i) => Math.abs(v - b[i]) > 0.01),
                transition: getComputedStyle(document.querySelector(".pill")).transitionDuration,
                marks: Object.keys(window.__VarloLoadMarks).sort(),
            };
        });
        assert.ok(r.frames > 5, `${r.frames} frames in 400 ms`);
        assert.ok(r.moved);
        assert.notEqual(r.transition, "0s");
        assert.deepEqual(r.marks, ["t0", "tCanvasSize", "tFirstFrame", "tInitEnd", "tInitStart", "tReady"]);
        assert.deepEqual(s.errors, []);
    } finally {
        await s.close();
    }
});
