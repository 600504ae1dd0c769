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
