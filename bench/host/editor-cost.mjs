// What an open editor costs in jalv under Xvfb, as a user's host runs it: CPU
// of jalv's whole process tree (jalv, the web view helpers, WebKit's processes)
// over a period, and the drawings into the page's window, with silent input,
// with moving noise at the input, while the host window is minimised, and while
// a band node is dragged with a moving spectrum, with the default curve and with
// heavy ones (each loaded from a saved state). Prints the figures; not a test.
//   node bench/host/editor-cost.mjs [seconds per measurement] [LV2 bundle]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { openPage } from "../../tests/web/support/browser.mjs";
import { processTree, run, sleep, start, stop } from "../../tests/hosts/support/processes.mjs";
import { pluginUri, startJalvSession, waitFor } from "../../tests/hosts/support/jalv-session.mjs";
import { presetBundleFiles } from "../../tests/hosts/support/lv2-preset.mjs";
import { drawnRectangles, xdotool } from "../../tests/hosts/support/x11.mjs";

const seconds = Number(process.argv[2]) || 10;
const bundle = process.argv[3];
const ticksPerSecond = 100; // USER_HZ on Linux

// The node drags measured: the curve the session starts with, and the band whose
// node is dragged. With band I at +12 dB and band II at +6 dB near 80-100 Hz the
// curve runs above the plot there and hides those two nodes: band III's is dragged.
const DRAGS = [
    { what: "node drag, default curve", params: null, band: 1 },
    { what: "node drag, heavy curve", params: { band1_gain: 12, band1_freq: 80, band2_gain: 6, band2_freq: 100 }, band: 2 },
];

// CPU per process name of jalv's tree in % of one core, from cpuSnapshot to cpuSince.
function cpuSnapshot(s) {
    return { t0: Date.now(), before: new Map(processTree(s.procs.jalv.pid).map((p) => [p.pid, p])) };
}

function cpuSince(s, { t0, before }) {
    const elapsed = (Date.now() - t0) / 1000;
    const byName = {};
    let total = 0;
    for (const p of processTree(s.procs.jalv.pid)) {
        const used = (p.ticks - (before.get(p.pid)?.ticks ?? 0)) / ticksPerSecond / elapsed * 100;
        byName[p.comm] = (byName[p.comm] || 0) + used;
        total += used;
    }
    return { total, byName };
}

// CPU over `ms`, with the page's drawings counted meanwhile.
async function measure(s, ms) {
    // Drawings anywhere in the editor: the page's window goes while it is hidden.
    const counter = await s.frameCounter(s.windows.plugin);
    const cpu = cpuSnapshot(s);
    await sleep(ms);
    const frames = counter.count();
    const used = cpuSince(s, cpu);
    await counter.stop();
    return { ...used, framesPerSecond: frames / ((Date.now() - cpu.t0) / 1000) };
}

function report(what, r) {
    const parts = Object.entries(r.byName).filter(([, v]) => v >= 0.05).sort((a, b) => b[1] - a[1])
        .map(([k, v]) => `${k} ${v.toFixed(1)}%`).join(", ");
    // The host's own process runs the plug-in's audio too; the rest is the editor's web view.
    const webView = r.total - (r.byName["jalv.gtk3"] || 0);
    console.log(`${what.padEnd(28)} total ${r.total.toFixed(1).padStart(6)}% of one core, web view ${webView.toFixed(1).padStart(6)}%, ${r.framesPerSecond.toFixed(1).padStart(5)} drawings/s  (${parts})`);
}

// Where a band's node sits in the page's window, from the same page laid out in
// Chromium with the same values.
async function nodePosition(width, height, params, band) {
    const h = await openPage({ width, height });
    try {
        return await h.page.evaluate(({ params, band }) => {
            const T = window.__VarloTest;
            for (const [id, v] of Object.entries(params || {})) T.setRelayModel(id, v);
            const f = T.getBands()[band].freq;
            const r = document.getElementById("analyzer").getBoundingClientRect(), s = T.currentScale();
            return { x: r.left + T.freqToX(f) * s, y: r.top + T.dbToY(T.totalDb(f)) * s, scale: s };
        }, { params, band });
    } finally {
        await h.close();
    }
}

// Drags a node up and down for a while: one xdotool run moves the pointer every
// 10 ms (starting a program per step would be the bottleneck). Answers the CPU
// meanwhile, drawings and pointer moves a second, and the area of the
// rectangles drawn into the page's window per drawing (WebKit draws one box
// round all that changed in a frame).
async function dragRate(s, node) {
    const counter = await s.frameCounter();
    const rects = await drawnRectangles(s.display, s.windows.page);
    const at = (y) => ["mousemove", "--window", String(s.windows.page), String(Math.round(node.x)), String(Math.round(y))];
    const moves = seconds * 100;
    const chain = [];
    for (let i = 1; i <= moves; i++) chain.push(...at(node.y - 120 * Math.sin(i * 0.02) * node.scale), "sleep", "0.01");
    xdotool(s.display, at(node.y));
    xdotool(s.display, ["mousedown", "1"]);
    await sleep(1000); // the press (the band soloed, the other cards dimmed) drawn
    const c0 = counter.count(), r0 = rects.count(), cpu = cpuSnapshot(s);
    await start("xdotool", chain, { env: s.env }).ended;
    await sleep(200);
    const used = cpuSince(s, cpu);
    const frames = counter.count() - c0, drawn = rects.events.slice(r0);
    const elapsed = (Date.now() - cpu.t0) / 1000;
    xdotool(s.display, ["mouseup", "1"]);
    await counter.stop();
    await rects.stop();
    const area = drawn.reduce((a, r) => a + r.width * r.height, 0) / Math.max(1, frames);
    return { ...used, framesPerSecond: frames / elapsed, movesPerSecond: moves / elapsed, areaPerDrawing: area };
}

function reportDrag(what, r) {
    report(what, r);
    console.log(`${"".padEnd(28)} for ${r.movesPerSecond.toFixed(0)} pointer moves/s, ${Math.round(r.areaPerDrawing / 1000)} thousand pixels drawn per drawing`);
}

// A JACK client playing moving noise into the plug-in's inputs; answers it and
// the number of inputs connected.
async function startNoise(s) {
    const source = fileURLToPath(new URL("noise-client.c", import.meta.url));
    const binary = join(tmpdir(), `varlo-noise-client-${process.pid}`);
    run("cc", ["-O2", "-o", binary, source, "-ljack", "-lm"]);
    const noise = start(binary, ["varlo-noise"], { env: s.env, stdin: "pipe" });
    await waitFor(() => noise.stdout.includes("ready") || noise.exit, { what: "the noise client" });
    const ports = run("jack_lsp", [], { env: s.env }).stdout.split("\n").filter(Boolean);
    const inputs = ports.filter((p) => /^Varlo:/i.test(p) && /in/i.test(p));
    const outs = ports.filter((p) => p.startsWith("varlo-noise:"));
    const n = Math.min(inputs.length, outs.length);
    for (let i = 0; i < n; i++) run("jack_connect", [outs[i], inputs[i]], { env: s.env });
    await sleep(2000);
    return { noise, inputs: n };
}

const s = await startJalvSession(bundle ? { bundle } : {});
let noise = null;
try {
    const page = s.geometry(s.windows.page);
    console.log(`jalv with the editor: page window ${page.width} x ${page.height}, ${seconds} s per measurement`);
    await sleep(5000); // the page loaded, the spare helper started

    report("idle, silent input", await measure(s, seconds * 1000));

    const started = await startNoise(s);
    noise = started.noise;
    report(`moving spectrum (${started.inputs} inputs)`, await measure(s, seconds * 1000));

    await s.minimise();
    await sleep(2000);
    report("minimised, moving spectrum", await measure(s, seconds * 1000));
    await s.restore();
    // The page came back in a new window.
    s.windows = await waitFor(() => s.findWindows(), { timeoutMs: 60000, what: "the page shown again" });
    await sleep(3000);
    report("restored, moving spectrum", await measure(s, seconds * 1000));

    const d = DRAGS[0];
    reportDrag(d.what, await dragRate(s, await nodePosition(page.width, page.height, d.params, d.band)));
} finally {
    if (noise) await stop(noise);
    await s.stop();
}

// The other curves, each in a session of its own that starts from a saved state
// holding it (jalv -l reads a preset's Turtle file), with moving noise too.
for (const d of DRAGS.slice(1)) {
    const dir = mkdtempSync(join(tmpdir(), "varlo-bench-curve-"));
    const files = presetBundleFiles(pluginUri(bundle), "curve", "Bench curve", { params: d.params });
    const ttl = join(dir, "curve.ttl");
    writeFileSync(ttl, files[".lv2/curve.lv2/curve.ttl"]);
    const session = await startJalvSession({ ...(bundle ? { bundle } : {}), jalvArgs: ["-l", ttl] });
    let noise = null;
    try {
        await sleep(5000);
        noise = (await startNoise(session)).noise;
        const page = session.geometry(session.windows.page);
        reportDrag(d.what, await dragRate(session, await nodePosition(page.width, page.height, d.params, d.band)));
    } finally {
        if (noise) await stop(noise);
        await session.stop();
        rmSync(dir, { recursive: true, force: true });
    }
}
