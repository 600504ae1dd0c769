// Drawing cost of one analyser frame of the page at 1280 x 943 in headless
// Chromium, with a new spectrum frame every drawn frame (as when the host plays
// audio). Prints the script time per frame; not a test.
//   node bench/page-draw.mjs [frames]
import { openPage } from "../tests/web/support/browser.mjs";

const frames = Number(process.argv[2]) || 600;
const s = await openPage({ width: 1280, height: 943, reducedMotion: "no-preference" });
try {
    const result = await s.page.evaluate((n) => {
        const T = window.__VarloTest;
        T.setBand(0, { shape: "LOW SHELF", gain: 4, freq: 90 });
        T.setBand(1, { gain: -3, q: 1.4, freq: 450, dynOn: true });
        T.setBand(2, { shape: "HIGH SHELF", gain: 5, freq: 11000 });
        T.setFilter("hpf", { on: true, freq: 30 });
        T.setAgc(true);
        const spectrum = (t) => Array.from({ length: 56 }, (_, k) => -20 - k * 0.6 + 12 * Math.sin(t * 0.01 + k * 0.7));
        const run = (moveCurve) => {
            const times = [];
            let t = 0;
            for (let i = 0; i < n; i++) {
                t += 16.7;
                window.__VarloSetSpectrum(spectrum(t));
                if (moveCurve) T.setBand(1, { freq: 300 + (i % 200) * 5 });
                const t0 = performance.now();
                T.drawFrame(t);
                times.push(performance.now() - t0);
            }
            times.sort((a, b) => a - b);
            const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
            return { median: pick(0.5), p95: pick(0.95), max: times[times.length - 1], mean: times.reduce((a, b) => a + b, 0) / n };
        };
        run(false); // warm-up
        return { spectrum: run(false), spectrumAndCurve: run(true), size: T.canvasSize() };
    }, frames);
    const f = (r) => `median ${r.median.toFixed(3)} ms, mean ${r.mean.toFixed(3)} ms, p95 ${r.p95.toFixed(3)} ms, max ${r.max.toFixed(3)} ms`;
    console.log(`canvas ${result.size.W.toFixed(0)} x ${result.size.H.toFixed(0)} design px, DPR ${result.size.DPR}, ${frames} frames`);
    console.log(`moving spectrum:                 ${f(result.spectrum)}`);
    console.log(`moving spectrum and moving node: ${f(result.spectrumAndCurve)}`);
} finally {
    await s.close();
}
