// Drawing cost of one analyser frame of the page at 1280 x 943 in headless
// Chromium, with a new spectrum frame before every drawn frame (as when the host
// plays audio). The page opens with reduced motion so its own loop stays idle and
// only the measured frames are drawn; each one runs inside an animation frame, as
// the page's loop would, so the canvas is presented between frames. Prints the
// script time per frame; not a test.
//   node bench/page-draw.mjs [frames] [device pixel ratio]
import { openPage } from "../tests/web/support/browser.mjs";

const frames = Number(process.argv[2]) || 300;
const deviceScaleFactor = Number(process.argv[3]) || 1;
const s = await openPage({ width: 1280, height: 943, reducedMotion: "reduce", deviceScaleFactor });
try {
    const result = await s.page.evaluate((n) => {
        const T = window.__VarloTest;
        T.setBand(0, { shape: "LOW SHELF", gain: 4, freq: 90 });
        T.setBand(1, { gain: -3, q: 1.4, freq: 450, dynOn: true });
        T.setBand(2, { shape: "HIGH SHELF", gain: 5, freq: 11000 });
        T.setFilter("hpf", { on: true, freq: 30 });
        T.setAgc(true);
        const spectrum = (t) => Array.from({ length: 56 }, (_, k) => -20 - k * 0.6 + 12 * Math.sin(t * 0.01 + k * 0.7));
        const stats = (times) => {
            times.sort((a, b) => a - b);
            const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
            return { median: pick(0.5), p95: pick(0.95), max: times[times.length - 1], mean: times.reduce((a, b) => a + b, 0) / times.length };
        };
        const run = (moveCurve) => new Promise((resolve) => {
            const times = [];
            let i = 0;
            const step = (t) => {
                window.__VarloSetSpectrum(spectrum(t));
                if (moveCurve) T.setBand(1, { freq: 300 + (i % 200) * 5 });
                const t0 = performance.now();
                T.drawFrame(t);
                times.push(performance.now() - t0);
                if (++i < n) requestAnimationFrame(step);
                else resolve(stats(times));
            };
            requestAnimationFrame(step);
        });
        return run(false).then((spectrumOnly) => run(true).then((withCurve) => ({ spectrumOnly, withCurve, size: T.canvasSize() })));
    }, frames);
    const f = (r) => `median ${r.median.toFixed(2)} ms, mean ${r.mean.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms, max ${r.max.toFixed(2)} ms`;
    console.log(`canvas ${result.size.W.toFixed(0)} x ${result.size.H.toFixed(0)} design px, DPR ${result.size.DPR}, ${frames} frames each`);
    console.log(`moving spectrum:                 ${f(result.spectrumOnly)}`);
    console.log(`moving spectrum and moving node: ${f(result.withCurve)}`);
} finally {
    await s.close();
}
