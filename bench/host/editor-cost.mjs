// What an open editor costs in jalv under Xvfb, as a user's host runs it: CPU
// of jalv's whole process tree (jalv, the web view helpers, WebKit's processes)
// over a period, and the drawings into the page's window, with silent input,
// with moving noise at the input, while the host window is minimised, and the
// frame rate while a band node is dragged. Prints the figures; not a test.
//   node bench/host/editor-cost.mjs [seconds per measurement] [LV2 bundle]
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { openPage } from "../../tests/web/support/browser.mjs";
import { processTree, run, sleep, start, stop } from "../../tests/hosts/support/processes.mjs";
import { startJalvSession, waitFor } from "../../tests/hosts/support/jalv-session.mjs";
import { xdotool } from "../../tests/hosts/support/x11.mjs";

const seconds = Number(process.argv[2]) || 10;
const ticksPerSecond = 100; // USER_HZ on Linux

// CPU per process name, in % of one core, over `ms`, with the page's drawings counted meanwhile.
async function measure(s, ms) {
    const before = new Map(processTree(s.procs.jalv.pid).map((p) => [p.pid, p]));
    // Drawings anywhere in the editor: the page's window goes while it is hidden.
    const counter = await s.frameCounter(s.windows.plugin);
    const t0 = Date.now();
    await sleep(ms);
    const frames = counter.count();
    const elapsed = (Date.now() - t0) / 1000;
    await counter.stop();
    const byName = {};
    let total = 0;
    for (const p of processTree(s.procs.jalv.pid)) {
        const used = (p.ticks - (before.get(p.pid)?.ticks ?? 0)) / ticksPerSecond / elapsed * 100;
        byName[p.comm] = (byName[p.comm] || 0) + used;
        total += used;
    }
    return { total, byName, framesPerSecond: frames / elapsed };
}

function report(what, r) {
    const parts = Object.entries(r.byName).filter(([, v]) => v >= 0.05).sort((a, b) => b[1] - a[1])
        .map(([k, v]) => `${k} ${v.toFixed(1)}%`).join(", ");
    // The host's own process runs the plug-in's audio too; the rest is the editor's web view.
    const webView = r.total - (r.byName["jalv.gtk3"] || 0);
    console.log(`${what.padEnd(28)} total ${r.total.toFixed(1).padStart(6)}% of one core, web view ${webView.toFixed(1).padStart(6)}%, ${r.framesPerSecond.toFixed(1).padStart(5)} drawings/s  (${parts})`);
}

// Where band II's node sits in the page's window, from the same page laid out in Chromium.
async function nodePosition(width, height) {
    const h = await openPage({ width, height });
    try {
        return await h.page.evaluate(() => {
            const T = window.__VarloTest, r = document.getElementById("analyzer").getBoundingClientRect(), s = T.currentScale();
            return { x: r.left + T.freqToX(1000) * s, y: r.top + T.dbToY(0) * s, scale: s };
        });
    } finally {
        await h.close();
    }
}

function noiseClient(env) {
    const source = fileURLToPath(new URL("noise-client.c", import.meta.url));
    const binary = join(tmpdir(), `varlo-noise-client-${process.pid}`);
    run("cc", ["-O2", "-o", binary, source, "-ljack", "-lm"]);
    return start(binary, ["varlo-noise"], { env, stdin: "pipe" });
}

const s = await startJalvSession(process.argv[3] ? { bundle: process.argv[3] } : {});
let noise = null;
try {
    const page = s.geometry(s.windows.page);
    console.log(`jalv with the editor: page window ${page.width} x ${page.height}, ${seconds} s per measurement`);
    await sleep(5000); // the page loaded, the spare helper started

    report("idle, silent input", await measure(s, seconds * 1000));

    noise = noiseClient(s.env);
    await waitFor(() => noise.stdout.includes("ready") || noise.exit, { what: "the noise client" });
    const ports = run("jack_lsp", [], { env: s.env }).stdout.split("\n").filter(Boolean);
    const inputs = ports.filter((p) => /^Varlo:/i.test(p) && /in/i.test(p));
    const outs = ports.filter((p) => p.startsWith("varlo-noise:"));
    for (let i = 0; i < Math.min(inputs.length, outs.length); i++) run("jack_connect", [outs[i], inputs[i]], { env: s.env });
    await sleep(2000);
    report(`moving spectrum (${inputs.length} inputs)`, await measure(s, seconds * 1000));

    await s.minimise();
    await sleep(2000);
    report("minimised, moving spectrum", await measure(s, seconds * 1000));
    await s.restore();
    // The page came back in a new window.
    s.windows = await waitFor(() => s.findWindows(), { timeoutMs: 60000, what: "the page shown again" });
    await sleep(3000);
    report("restored, moving spectrum", await measure(s, seconds * 1000));

    // Drag band II's node up and down for a while: one xdotool run moves the
    // pointer every 10 ms (starting a program per step would be the bottleneck).
    const node = await nodePosition(page.width, page.height);
    const counter = await s.frameCounter();
    const at = (y) => ["mousemove", "--window", String(s.windows.page), String(Math.round(node.x)), String(Math.round(y))];
    const moves = seconds * 100;
    const chain = [];
    for (let i = 1; i <= moves; i++) chain.push(...at(node.y - 120 * Math.sin(i * 0.02) * node.scale), "sleep", "0.01");
    xdotool(s.display, at(node.y));
    xdotool(s.display, ["mousedown", "1"]);
    const c0 = counter.count(), t0 = Date.now();
    await start("xdotool", chain, { env: s.env }).ended;
    await sleep(200);
    const dragFrames = counter.count() - c0, dragSeconds = (Date.now() - t0) / 1000;
    const steps = moves;
    xdotool(s.display, ["mouseup", "1"]);
    await counter.stop();
    console.log(`${"node drag (moving spectrum)".padEnd(28)} ${(dragFrames / dragSeconds).toFixed(1)} drawings/s for ${(steps / dragSeconds).toFixed(0)} pointer moves/s`);
} finally {
    if (noise) await stop(noise);
    await s.stop();
}
