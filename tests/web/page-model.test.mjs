// The page's formatting, mapping and response maths, imported from its model module.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
    agcCompDb, agcFromCurve, bands, biquadCoeffs, biquadMag, clamp, curvePoints, dbAtY, dbToY, dcBlockDb, fmtDb, fmtFreq,
    freqToX, FS, logPos, outOffsetDb, posFreq, realSpecDbAt, resetModel, setPlotSize, setSampleRate, spectrumPlotFraction,
    spectrumSmoothing, stageDb, state, sy, totalDb, typeEffectiveQ, xToFreq
} from "../../web/src/script/model.js";

const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg ?? ""} ${a} vs ${b} (tol ${tol})`);

test("fmtFreq and fmtDb", () => {
    resetModel();
    const freqs = [[80, "80 Hz"], [1000, "1.0 kHz"], [1500, "1.5 kHz"], [2250, "2.25 kHz"], [12345, "12.3 kHz"],
        [999.6, "1000 Hz"], [9999, "10.0 kHz"], [18000, "18.0 kHz"], [8000, "8.0 kHz"], [20, "20 Hz"], [79.5, "80 Hz"]];
    for (const [f, text] of freqs) assert.equal(fmtFreq(f), text, `fmtFreq(${f})`);
    const dbs = [[3, "+3.0 dB"], [-6, "\u22126.0 dB"], [0, "0.0 dB"], [-0.04, "\u22120.0 dB"], [1.25, "+1.3 dB"]];
    for (const [v, text] of dbs) assert.equal(fmtDb(v), text, `fmtDb(${v})`);
});

test("log axis mapping and clamp", () => {
    resetModel();
    assert.equal(logPos(20), 0);
    near(logPos(20000), 1, 1e-12);
    near(logPos(632.4555320336759), 0.5, 1e-12);
    for (const p of [0, 0.1, 0.37, 0.5, 0.99, 1]) near(logPos(posFreq(p)), p, 1e-12);
    assert.equal([clamp(-1, 0, 1), clamp(2, 0, 1), clamp(0.5, 0, 1)].join(), "0,1,0.5");
});

// The engine's published reference sections: magnitude from their normalised
// coefficients must match the page's section at the same settings.
const REFERENCE = [
    { kind: "peaking", f0: 1000, q: 1, gain: 6, fs: 48000, c: [1.0439530870, -1.8953207239, 0.8677222848, -1.8953207239, 0.9116753718] },
    { kind: "highpass", f0: 80, q: 0.7, gain: 0, fs: 48000, c: [0.9925484751, -1.9850969503, 0.9925484751, -1.9850425267, 0.9851513738] },
    { kind: "lowshelf", f0: 100, q: 0.7, gain: -3, fs: 44100, c: [0.9982422980, -1.9778513791, 0.9797780005, -1.9778165363, 0.9780551413] },
];

function magFromCoeffs([b0, b1, b2, a1, a2], f, fs) {
    const w = 2 * Math.PI * f / fs;
    const nr = b0 + b1 * Math.cos(w) + b2 * Math.cos(2 * w), ni = -(b1 * Math.sin(w) + b2 * Math.sin(2 * w));
    const dr = 1 + a1 * Math.cos(w) + a2 * Math.cos(2 * w), di = -(a1 * Math.sin(w) + a2 * Math.sin(2 * w));
    return Math.sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

test("page sections equal the engine's reference sections", () => {
    resetModel();
    for (const r of REFERENCE) {
        setSampleRate(r.fs);
        const c = biquadCoeffs(r.kind, r.f0, r.q, r.gain).join().split(",").map(Number);
        const normalised = [c[0], c[1], c[2], c[4], c[5]].map((x) => x / c[3]);
        normalised.forEach((x, k) => near(x, r.c[k], 6e-11, `${r.kind} coefficient ${k}`));
        for (const f of [20, 50, 80, 100, 200, 700, 1000, 1500, 5000, 15000, 20000]) {
            const page = biquadMag(r.kind, f, r.f0, r.q, r.gain);
            near(page, magFromCoeffs(normalised, f, r.fs), 1e-10, `${r.kind} at ${f} Hz`);
            // the ten-decimal reference itself, within what its rounding allows
            near(page, magFromCoeffs(r.c, f, r.fs), 2e-5 * page + 1e-9, `${r.kind} at ${f} Hz vs reference`);
        }
    }
    assert.equal(biquadMag("bogus", 1000, 1000, 1, 6), 1);
});

function withModel(setup) {
    resetModel();
    setup();
}

test("totalDb edge cases", () => {
    // flat DIGITAL is exactly 0 dB everywhere
    withModel(() => {});
    for (const f of [20, 100, 1000, 10000, 20000]) assert.equal(totalDb(f), 0);

    // ANALOG: the DC blocker alone
    withModel(() => { state.type = "ANALOG"; });
    near(totalDb(20), -0.26, 0.005);
    near(totalDb(40), -0.06, 0.005);
    near(totalDb(1000), 0, 0.005);

    // NEVE caps a BELL's Q at 1.8; DIGITAL keeps 10
    withModel(() => { bands[1].gain = 6; bands[1].q = 10; state.type = "NEVE"; });
    assert.equal(typeEffectiveQ("NEVE", "BELL", 10, 6), 1.8);
    const neveAt = totalDb(1300) - dcBlockDb(1300, FS);
    near(neveAt, stageDb("BELL", 1000, 1.8, 6, 1300), 1e-9, "NEVE bell drawn with Q 1.8");
    state.type = "DIGITAL";
    near(totalDb(1300), stageDb("BELL", 1000, 10, 6, 1300), 1e-9, "DIGITAL bell with Q 10");

    // PULTEC low shelf boost adds a -0.15 G bell at twice the frequency; a cut adds none
    withModel(() => { state.type = "PULTEC"; bands[0].shape = "LOW SHELF"; bands[0].gain = 6; bands[0].freq = 100; });
    const shelfOnly = stageDb("LOW SHELF", 100, 1.4, 6, 200) + dcBlockDb(200, FS);
    near(totalDb(200) - shelfOnly, stageDb("BELL", 200, 0.8, -0.9, 200), 1e-9, "PULTEC extra bell");
    near(stageDb("BELL", 200, 0.8, -0.9, 200), -0.9, 1e-9);
    bands[0].gain = -6;
    near(totalDb(200), stageDb("LOW SHELF", 100, 1.4, -6, 200) + dcBlockDb(200, FS), 1e-9, "no extra bell on a cut");

    // pass shapes ignore gain and are drawn at 24 dB/oct with the type-scaled Q
    withModel(() => { bands[2].shape = "LOW PASS"; bands[2].freq = 2000; bands[2].gain = 9; });
    const lp = totalDb(4000);
    bands[2].gain = -9;
    assert.equal(totalDb(4000), lp);
    near(lp, 2 * stageDb("LOW PASS", 2000, 1, 0, 4000), 1e-9);
    bands[2].freq = 200;
    near(totalDb(3200) - totalDb(1600), -24, 1, "about 24 dB per octave far above the corner");

    // off bands add nothing, even with dynamics on; a NOTCH ignores gain and dynCur
    withModel(() => { bands[1].gain = 6; bands[1].on = false; bands[1].dynOn = true; bands[1].dynCur = -3; });
    assert.equal(totalDb(1000), 0);
    withModel(() => { bands[1].shape = "NOTCH"; bands[1].gain = 6; bands[1].dynOn = true; bands[1].dynCur = -3; });
    near(totalDb(900), stageDb("NOTCH", 1000, 1, 0, 900), 1e-12);

    // dynamics: included unless ignored
    withModel(() => { bands[1].gain = 6; bands[1].dynOn = true; bands[1].dynCur = -4; });
    near(totalDb(1000), 2, 1e-9);
    near(totalDb(1000, true), 6, 1e-9);

    // HPF / LPF slopes: 12 -> one section, 48 -> four
    withModel(() => { state.hpf.on = true; state.hpf.freq = 100; state.hpf.slope = 48; });
    near(totalDb(50), 4 * stageDb("HIGH PASS", 100, 0.71, 0, 50), 1e-9);
    state.hpf.slope = 12;
    near(totalDb(50), stageDb("HIGH PASS", 100, 0.71, 0, 50), 1e-9);
});

test("band 1 cut shelf counts only where the engine runs it: PULTEC, below -0.001 dB", () => {
    const cases = [
        ["PULTEC", -6, true], ["PULTEC", -0.002, true], ["PULTEC", -0.001, false], ["PULTEC", 0, false],
        ["SSL", -6, false], ["DIGITAL", -12, false], ["NEVE", -6, false],
    ];
    for (const [type, cut, counted] of cases) {
        withModel(() => { state.type = type; bands[0].cut = cut; });
        const withCut = totalDb(60);
        bands[0].cut = 0;
        const without = totalDb(60);
        assert.equal(withCut !== without, counted, `${type} cut ${cut}`);
        if (counted && cut === -6) assert.ok(withCut < without - 1, "a -6 dB cut lowers the lows");
    }
    withModel(() => { state.type = "PULTEC"; bands[0].cut = -6; bands[0].shape = "HIGH PASS"; });
    const hp = totalDb(60);
    bands[0].cut = 0;
    assert.equal(totalDb(60), hp, "no cut shelf on a pass shape");
});

// An independent model of the sections the page draws: the textbook (RBJ)
// designs, and their magnitude in the sin²(w/2) form rather than by evaluating
// the transfer function at e^jw as the page does.
function rbj(kind, f0, q, gainDb, fs) {
    const w0 = 2 * Math.PI * f0 / fs, cosw = Math.cos(w0), alpha = Math.sin(w0) / (2 * q), A = 10 ** (gainDb / 40);
    switch (kind) {
        case "peaking": return { b: [1 + alpha * A, -2 * cosw, 1 - alpha * A], a: [1 + alpha / A, -2 * cosw, 1 - alpha / A] };
        case "highpass": return { b: [(1 + cosw) / 2, -(1 + cosw), (1 + cosw) / 2], a: [1 + alpha, -2 * cosw, 1 - alpha] };
        case "lowpass": return { b: [(1 - cosw) / 2, 1 - cosw, (1 - cosw) / 2], a: [1 + alpha, -2 * cosw, 1 - alpha] };
        default: throw new Error(kind);
    }
}

function powerGain({ b, a }, f, fs) {
    const phi = Math.sin(Math.PI * f / fs) ** 2;
    const side = ([c0, c1, c2]) => (c0 + c1 + c2) ** 2 - 4 * (c0 * c1 + 4 * c0 * c2 + c1 * c2) * phi + 16 * c0 * c2 * phi * phi;
    return side(b) / side(a);
}

// -10 log10 of the mean power gain over the page's 96 log-spaced points.
function avgCompensation(sections, fs = 48000) {
    let sum = 0;
    for (let i = 0; i < 96; i++) {
        const f = 20 * 1000 ** (i / 95);
        sum += sections.reduce((p, s) => p * powerGain(s, f, fs), 1);
    }
    return -10 * Math.log10(sum / 96);
}

test("sample rate of the response maths", () => {
    withModel(() => { bands[2].gain = 6; bands[2].freq = 16000; });
    const at48 = totalDb(19000);
    near(at48, 10 * Math.log10(powerGain(rbj("peaking", 16000, 1, 6, 48000), 19000, 48000)), 1e-9, "48 kHz");
    setSampleRate(44100);
    const at44 = totalDb(19000);
    assert.notEqual(at44, at48);
    near(at44, 10 * Math.log10(powerGain(rbj("peaking", 16000, 1, 6, 44100), 19000, 44100)), 1e-9, "44.1 kHz");
});

test("AGC: PEAK is minus the largest sampled value, AVG averages power", () => {
    const fourTimes = (s) => [s, s, s, s];
    const table = [
        // setup, expected PEAK, the sections the curve is made of (for AVG)
        [() => {}, 0, []],
        [() => { bands[1].gain = 6; }, -5.99, [rbj("peaking", 1000, 1, 6, 48000)]],
        [() => { bands[1].gain = -6; }, 0, [rbj("peaking", 1000, 1, -6, 48000)]],
        [() => { state.hpf.on = true; state.hpf.freq = 200; state.hpf.slope = 48; }, null, fourTimes(rbj("highpass", 200, 0.71, 0, 48000))],
        [() => { state.lpf.on = true; state.lpf.freq = 2000; state.lpf.slope = 48; }, null, fourTimes(rbj("lowpass", 2000, 0.71, 0, 48000))],
        [() => { bands[0].shape = "HIGH PASS"; bands[0].freq = 200; }, null, [rbj("highpass", 200, 1, 0, 48000), rbj("highpass", 200, 1, 0, 48000)]],
    ];
    for (const [setup, peak, sections] of table) {
        withModel(() => { state.agc.on = true; setup(); });
        const avg = (state.agc.mode = "AVG", agcCompDb());
        const pk = (state.agc.mode = "PEAK", agcCompDb());
        near(avg, avgCompensation(sections), 1e-9, `AVG for "${setup}"`);
        if (peak !== null) near(pk, peak, 0.01, `PEAK for "${setup}"`);
        const values = Array.from({length: 96}, (_, i) => totalDb(20 * Math.pow(1000, i / 95)));
        near(pk, -Math.max(...values), 1e-12);
        const meanDb = values.reduce((a, b) => a + b, 0) / 96;
        assert.ok(avg <= -meanDb + 1e-9, "a power mean is never below the dB mean");
        assert.ok(avg >= pk - 1e-9, "AVG never trims more than PEAK");
    }
});

test("AGC is 0 when off or bypassed, and follows a new sample rate", () => {
    withModel(() => { bands[2].gain = 9; bands[2].freq = 16000; bands[2].shape = "HIGH SHELF"; state.agc.mode = "PEAK"; });
    assert.equal(agcCompDb(), 0);
    state.agc.on = true;
    const at48 = agcCompDb();
    assert.ok(at48 < -5);
    state.bypass = true;
    assert.equal(agcCompDb(), 0);
    state.bypass = false;
    setSampleRate(32000);
    const at32 = agcCompDb();
    assert.notEqual(at32, at48, "the memo keys on the sample rate");
    near(at32, (state.agc.mode = "AVG", state.agc.mode = "PEAK", agcFromCurve("PEAK")), 1e-12);
    state.agc.outGain = 1.5;
    near(outOffsetDb(), at32 + 1.5, 1e-12);
});

test("curve points are cached on their inputs, the sample rate included", () => {
    withModel(() => { setPlotSize(1000, 400); bands[1].gain = 6; });
    const a = curvePoints(false);
    assert.equal(a.length, 181);
    assert.equal(curvePoints(false), a, "unchanged inputs reuse the points");
    setSampleRate(96000);
    assert.notEqual(curvePoints(false), a, "a new rate recomputes");
    const ghost = (bands[1].dynOn = true, bands[1].dynCur = -3, curvePoints(true));
    near(ghost[90][1], dbToY(totalDb(posFreq(0.5), true)), 1e-9);
});

test("plot mappings", () => {
    withModel(() => { setPlotSize(1000, 400); });
    near(freqToX(20), 40, 1e-9);
    near(freqToX(20000), 1000 - 44, 1e-9);
    near(xToFreq(freqToX(1234)), 1234, 1e-6);
    near(dbToY(12), 36, 1e-9);
    near(dbToY(-12), 370, 1e-9);
    near(dbToY(100), 36 - 0.15 * 334, 1e-9, "held 15 % above the plot");
    near(dbAtY(dbToY(3.3)), 3.3, 1e-9);
    near(sy(0), 36, 1e-9);
    near(sy(-90), 370, 1e-9);
    assert.equal(spectrumPlotFraction(-120), 0);
    assert.equal(spectrumPlotFraction(6), 1);
    assert.equal(realSpecDbAt(0.5), -90, "no frame yet");
    globalThis.__VarloRealSpectrum = Array.from({length: 56}, (_, k) => -k);
    near(realSpecDbAt(0.5), -27.5, 1e-9);
    assert.equal(realSpecDbAt(1), -55);
});

test("the spectrum smoothing of a step: 0.16 per 1/60 s that passed, at most 50 ms", () => {
    const k = (steps) => 1 - Math.pow(0.84, steps);
    for (const [dtMs, want] of [[0, 0], [-5, 0], [1000 / 60, 0.16], [1000 / 30, k(2)], [50, k(3)], [80, k(3)], [Infinity, k(3)], [8, k(0.48)]]) {
        near(spectrumSmoothing(dtMs), want, 1e-12, `${dtMs} ms`);
    }
});
